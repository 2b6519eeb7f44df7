/*
 * Replaces V4 drawing for dialog controls. Scroll bars are 10 wide, and each shows only a thumb
 * inset by 2 on every side, filled in half-transparent white. Text fields fill a rounded rectangle
 * and draw an outline only while focus is inside them. Buttons, labels and popup menus use fixed
 * Montserrat Medium sizes, and menu items have fixed heights. A function-local static provides the
 * shared instance.
 */
#include "VyrQorDialogLookAndFeel.h"

#include "EmbeddedFonts.h"

namespace
{
    constexpr float fieldCornerRadius = 12.0f;
    constexpr float thumbCornerRadius = 3.0f;
    constexpr int thumbInset = 2;
}

void VyrQorDialogLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                             bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                             bool, bool)
{
    // With no thumb to draw, nothing is painted, not even a track.
    if (thumbSize < 1)
        return;

    // Example: a vertical bar at x 0, width 10, with its thumb at 40 and size 30, gives along
    // 42..68 (length 26) and across 2..8 (length 6). The thumb rectangle is then (2, 42, 6, 26).
    // jmax keeps lengths from going negative for very small thumbs or bars.
    const auto along  = juce::Range<int>::withStartAndLength (thumbStartPosition + thumbInset,
                                                              juce::jmax (0, thumbSize - 2 * thumbInset));
    const auto across = isScrollbarVertical
                          ? juce::Range<int>::withStartAndLength (x + thumbInset, juce::jmax (0, width - 2 * thumbInset))
                          : juce::Range<int>::withStartAndLength (y + thumbInset, juce::jmax (0, height - 2 * thumbInset));

    const auto thumb = isScrollbarVertical
                         ? juce::Rectangle<int> (across.getStart(), along.getStart(), across.getLength(), along.getLength())
                         : juce::Rectangle<int> (along.getStart(), across.getStart(), along.getLength(), across.getLength());

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (thumb.toFloat(), thumbCornerRadius);
}

int VyrQorDialogLookAndFeel::getDefaultScrollbarWidth()
{
    return 10;
}

juce::Font VyrQorDialogLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMontserratMediumFont (16.0f);
}

void VyrQorDialogLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, fieldCornerRadius);
}

void VyrQorDialogLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The editor's caret and text live in child components, which hold the
    // focus while the user types.
    if (! editor.hasKeyboardFocus (true))
        return;

    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, fieldCornerRadius, 2.0f);
}

juce::Font VyrQorDialogLookAndFeel::getPopupMenuFont()
{
    return makeMontserratMediumFont (18.0f);
}

void VyrQorDialogLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                         int& idealWidth, int& idealHeight)
{
    // The base call still computes idealWidth from the text; only the height is replaced, with 10
    // for separators and 28 for items.
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    idealHeight = isSeparator ? 10 : 28;
}

juce::Font VyrQorDialogLookAndFeel::getLabelFont (juce::Label&)
{
    return makeMontserratMediumFont (16.0f);
}

VyrQorDialogLookAndFeel& getVyrQorDialogLookAndFeel()
{
    static VyrQorDialogLookAndFeel instance;
    return instance;
}
