#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/CardPainter.h"

namespace vyrnox::presets
{
    // The card of a list menu for one accent colour: a dark shadow, a faint
    // glow of the accent, and a body that runs from the accent brightened to
    // the accent darkened. The menus then set the corner radius to 12.
    CardStyle makeMenuStyle (juce::Colour accent);

    // The tick of the chosen row, stroked in white inside the box.
    void drawMenuTickGlyph (juce::Graphics&, juce::Rectangle<float> box);

    // A folder outline in the largest square centred in the box, white at the
    // alpha (clamped to 0..1).
    void drawMenuFolderGlyph (juce::Graphics&, juce::Rectangle<float> box, float alpha);

    // Makes a CallOutBox invisible (no border, no background), so that only the
    // menu's own card shows. Stateless; each user keeps one static instance.
    class TransparentCalloutLnf : public juce::LookAndFeel_V4
    {
    public:
        int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
        void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    };
}
