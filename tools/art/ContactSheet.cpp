/*
 * Lays rendered images out on one review sheet. makeContactSheet first fixes the width: at least
 * 2400, and more if a cell plus margins needs it. It then walks the items once, placing cells on
 * shelves and opening a titled section whenever the page name changes. It sizes the image only
 * once every position is known, then paints the titles and then the cells. A page's items must be
 * consecutive, or that page gets more than one section.
 */
#include "ContactSheet.h"

#include "ArtKit.h"

namespace
{
    constexpr int margin = 40;
    constexpr int gap = 32;                  // between cells
    constexpr int innerGap = 20;             // between an image at 2x and at 1x
    constexpr int captionHeight = 52;
    constexpr int pageTitleHeight = 56;
    constexpr int minimumSheetWidth = 2400;

    const juce::Colour frameColour { 0xff3a3a3a };
    const juce::Colour nameColour  { 0xfff2f0e9 };
    const juce::Colour sizeColour  { 0xff9a9a9a };

    juce::Font nameFont()  { return ArtKit::font (ArtKit::Face::montserratBold, 20.0f); }
    juce::Font sizeFont()  { return ArtKit::font (ArtKit::Face::montserratMedium, 16.0f); }

    // Gives, for example, "121 x 121 px, shown at 81 x 81".
    juce::String sizeText (const ArtEntry& e)
    {
        return juce::String (e.pixelWidth()) + " x " + juce::String (e.pixelHeight()) + " px, shown at "
             + juce::String (e.shownWidth) + " x " + juce::String (e.shownHeight);
    }

    // Wide enough for both images and the caption.
    juce::Point<int> cellSize (const SheetItem& item)
    {
        const auto& e = *item.entry;
        const auto caption = juce::jmax (nameFont().getStringWidthFloat (e.fileName),
                                         sizeFont().getStringWidthFloat (sizeText (e)));
        // The width is the 2x image, the inner gap and the 1x copy, or the wider caption line if
        // that is longer. The 96 x 96 knob sample shown at 48 gives 96 + 20 + 48 = 164.
        return { juce::jmax (e.pixelWidth() + innerGap + e.shownWidth, (int) std::ceil (caption)),
                 captionHeight + e.pixelHeight() };
    }

    struct Placement
    {
        // Points into the caller's items. These outlive it because placing and drawing both happen
        // within one call.
        const SheetItem* item;
        juce::Point<int> position;
    };

    struct Title
    {
        juce::String text;
        int y;
    };

    void drawFrame (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (frameColour);
        // Expanded by 2 and drawn 2 thick, the frame lies just outside the image and leaves its
        // pixels uncovered.
        g.drawRect (area.expanded (2), 2);
    }

    void drawCell (juce::Graphics& g, const SheetItem& item, juce::Point<int> at)
    {
        const auto& e = *item.entry;

        g.setFont (nameFont());
        g.setColour (nameColour);
        // The wide 2000 box keeps long names from being clipped or squeezed; cellSize has already
        // reserved their width.
        g.drawText (e.fileName, at.x, at.y, 2000, 24, juce::Justification::centredLeft, false);

        g.setFont (sizeFont());
        g.setColour (sizeColour);
        g.drawText (sizeText (e), at.x, at.y + 24, 2000, 20, juce::Justification::centredLeft, false);

        const juce::Rectangle<int> full (at.x, at.y + captionHeight, e.pixelWidth(), e.pixelHeight());
        drawFrame (g, full);
        g.drawImageAt (item.image, full.getX(), full.getY());

        const juce::Rectangle<int> shown (full.getRight() + innerGap, full.getY(), e.shownWidth, e.shownHeight);
        drawFrame (g, shown);
        // The same pixels, resampled down into the 1x rectangle using the high quality set on the
        // sheet.
        g.drawImage (item.image, shown.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}

juce::Image makeContactSheet (const std::vector<SheetItem>& items)
{
    int width = minimumSheetWidth;

    // Widening the sheet for its widest cell means every cell fits in an empty row.
    for (const auto& item : items)
        width = juce::jmax (width, cellSize (item).x + 2 * margin);

    // Shelves: cells left to right, a new row when one does not fit, a new
    // titled section for every page.
    std::vector<Placement> placements;
    std::vector<Title> titles;
    int x = margin, y = margin, rowHeight = 0;
    juce::String page;

    for (const auto& item : items)
    {
        const auto size = cellSize (item);

        // This branch also runs for the first item, which opens the first section. The gap goes
        // only between sections.
        if (placements.empty() || item.pageName != page)
        {
            y += rowHeight + (placements.empty() ? 0 : gap);
            titles.push_back ({ item.pageName.toUpperCase(), y });
            y += pageTitleHeight;
            x = margin;
            rowHeight = 0;
            page = item.pageName;
        }
        else if (x + size.x > width - margin)
        {
            y += rowHeight + gap;
            x = margin;
            rowHeight = 0;
        }

        placements.push_back ({ &item, { x, y } });
        x += size.x + gap;
        rowHeight = juce::jmax (rowHeight, size.y);
    }

    // With no items, y stays at margin and rowHeight at 0, so the height is 2 * margin, or 80.
    const auto height = y + rowHeight + margin;

    juce::Image sheet (juce::Image::RGB, width, juce::jmax (height, 2 * margin), true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.fillAll (ArtKit::Colours::sheetBackground);

    // Titles sit in the pageTitleHeight band that was reserved above each section's first row, so
    // no cell overlaps them.
    for (const auto& title : titles)
    {
        g.setFont (ArtKit::font (ArtKit::Face::jostBlack, 34.0f).withExtraKerningFactor (0.06f));
        g.setColour (nameColour);
        g.drawText (title.text, margin, title.y, width - 2 * margin, 40, juce::Justification::centredLeft, false);
    }

    for (const auto& p : placements)
        drawCell (g, *p.item, p.position);

    return sheet;
}
