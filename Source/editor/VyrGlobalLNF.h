#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyrnox::presets
{
    // The program's base look: JUCE's V4 dark scheme with the product's popup,
    // text-field and text-button colours, and fonts that resolve to the embedded
    // typefaces. Set on individual components only, never as JUCE's default.
    class VyrGlobalLNF : public juce::LookAndFeel_V4
    {
    public:
        VyrGlobalLNF();

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getPopupMenuFont() override;
        juce::Font getLabelFont (juce::Label&) override;
    };
}
