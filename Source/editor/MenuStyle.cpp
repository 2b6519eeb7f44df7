/*
 * Draws the pieces shared by the list menus. It builds a card style from one accent colour,
 * strokes a tick glyph and a folder glyph in white with rounded joins, and provides a
 * look-and-feel that strips a CallOutBox down to nothing so only the card shows. Glyph coordinates
 * are proportions of the target box, so each glyph scales with the box it is given.
 */
#include "MenuStyle.h"

namespace vyrnox::presets
{
    CardStyle makeMenuStyle (juce::Colour accent)
    {
        CardStyle style;
        // The key shadow is a plain dark drop shadow, while the ambient shadow is tinted from the
        // accent so that the menu glows in its own colour.
        style.keyShadowColour      = juce::Colours::black.withAlpha ((juce::uint8) 0x4c);
        style.keyShadowRadius      = 36;
        style.keyShadowSpread      = 5.0f;
        style.keyShadowOffsetY     = 10.0f;
        style.ambientShadowColour  = accent.brighter (0.24f).withAlpha ((juce::uint8) 0x24);
        style.ambientShadowRadius  = 24;
        style.ambientShadowSpread  = 2.0f;
        style.ambientShadowOffsetY = 2.0f;
        // The top of the fill (alpha 0xe6) is a little more opaque than the bottom (alpha 0xd6),
        // and it runs from the brightened accent down to the darkened one.
        style.fillTop              = accent.brighter (0.16f).withAlpha ((juce::uint8) 0xe6);
        style.fillBottom           = accent.darker (0.24f).withAlpha ((juce::uint8) 0xd6);
        style.outline              = juce::Colours::white.withAlpha ((juce::uint8) 0x2e);
        style.sheen                = juce::Colours::white.withAlpha ((juce::uint8) 0x08);
        style.bottomShade          = juce::Colours::black.withAlpha ((juce::uint8) 0x2e);
        style.cornerRadius         = 18.0f;
        style.outlineThickness     = 1.0f;
        return style;
    }

    void drawMenuTickGlyph (juce::Graphics& g, juce::Rectangle<float> box)
    {
        const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();

        juce::Path tick;
        // The tick has three points: a short stroke down to the vertex, then a longer one up to
        // the top right. For a 20x20 box at the origin, the points are (3,11), (8,16) and (17,4).
        tick.startNewSubPath (x + 0.15f * w, y + 0.55f * h);
        tick.lineTo (x + 0.40f * w, y + 0.80f * h);
        tick.lineTo (x + 0.85f * w, y + 0.20f * h);

        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawMenuFolderGlyph (juce::Graphics& g, juce::Rectangle<float> box, float alpha)
    {
        // s is the side of the largest square centred in the box, and d and f are that square's
        // left and top edges. For a 30x20 box at (0,0), s = 20, d = 5 and f = 0.
        const float s = juce::jmin (box.getWidth(), box.getHeight());
        const float d = box.getX() + (box.getWidth() - s) / 2.0f;
        const float f = box.getY() + (box.getHeight() - s) / 2.0f;
        // The corner radius is capped at 3 px. For s = 20, 0.18 * 20 = 3.6, so c = 3.
        const float c = juce::jmin (0.18f * s, 3.0f);
        // The shoulder sits a third of the way down and marks the top of the folder body; the tab
        // rises above it between 10% and 75% across.
        const float shoulder = f + 0.33f * s;

        juce::Path folder;
        folder.startNewSubPath (d + c, shoulder);
        folder.lineTo (d + 0.10f * s, shoulder);
        folder.lineTo (d + 0.20f * s, f + 0.18f * s);
        folder.lineTo (d + 0.65f * s, f + 0.18f * s);
        folder.lineTo (d + 0.75f * s, shoulder);

        // The body runs clockwise from the right shoulder, and each corner is rounded with a
        // quadratic curve through the square's corner.
        folder.lineTo (d + s - c, shoulder);
        folder.quadraticTo (d + s, shoulder, d + s, shoulder + c);
        folder.lineTo (d + s, f + s - c);
        folder.quadraticTo (d + s, f + s, d + s - c, f + s);

        folder.lineTo (d + c, f + s);
        folder.quadraticTo (d, f + s, d, f + s - c);
        folder.lineTo (d, shoulder + c);
        folder.quadraticTo (d, shoulder, d + c, shoulder);

        // The alpha is clamped, so values outside 0..1 give fully clear or fully white.
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.strokePath (folder, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    int TransparentCalloutLnf::getCallOutBoxBorderSize (const juce::CallOutBox&)
    {
        // With no border, the menu card fills the callout box without a margin.
        return 0;
    }

    // An empty body, so the callout draws neither a background nor an arrow.
    void TransparentCalloutLnf::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&)
    {
    }
}
