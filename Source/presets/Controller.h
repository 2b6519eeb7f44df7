#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyrnox::presets
{
    // The preset controller: scan, select, save and delete presets, and the bar
    // and list that show them.
    class Controller
    {
    public:
        // Look and timing of the preset bar, the preset list and the shared popup
        // menu. The defaults are the editor's values.
        struct Style
        {
            juce::Colour background     { 0xff383838 };
            juce::Colour outlineColour  { juce::Colours::transparentBlack };
            float outlineWidth          = 0.0f;   // 0 draws no outline
            float cornerRadius          = 12.0f;
            juce::Colour textColour     { 0xfff2f0e9 };
            juce::Colour extraColour1   { juce::Colours::transparentBlack };
            juce::Colour extraColour2   { juce::Colours::transparentBlack };
            juce::Colour extraColour3   { juce::Colours::transparentBlack };
            juce::Colour extraColour4   { juce::Colours::transparentBlack };
            juce::Colour extraColour5   { juce::Colours::white };
            juce::Colour menuAccent     { 0xff4c4c4c };  // popup card colour
            juce::Colour menuSelected   { 0xff1c1c1c };  // current and selected rows
            juce::Colour menuHover      { 0xff8e8e8e };  // hovered row
            juce::Colour menuSeparator  { juce::Colours::black };
            int rowHeight               = 28;     // pixels
            int maxVisibleRows          = 15;
            int extraInt                = 150;
            int reopenGuardMs           = 220;    // a new open request is ignored this long after a close by the bar's button
            float flashPeakAlpha        = 0.4f;
            int flashFadeInMs           = 50;
            int flashFadeOutMs          = 300;
            float extraFloat1           = 21.0f;
            float extraFloat2           = 21.0f;
        };
    };
}
