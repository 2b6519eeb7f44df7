#pragma once

#include "dsp/amp/AmpVoicingValues.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// The 7170 developer panel's design: its rows (text, the voicing field each
// edits, range and step, how the value reads) and where everything sits, in
// panel coordinates (the panel is as wide as the editor; its rows are fixed
// from the left and right edges). The panel builds and lays itself out from
// these tables.
namespace Amp7170DevPanelLayout
{
    //==============================================================================
    enum class ValueText
    {
        twoDecimals,            // 2.30
        percentOneDecimal,      // 12.5%
        wholeHertz              // 150 Hz
    };

    struct SliderRow
    {
        const char* name;
        float AmpVoicingValues::* field;
        double minimum, maximum, step;      // the slider's own range, in doubles so its steps land exactly
        ValueText text;
    };

    inline constexpr std::array<SliderRow, 11> sliderRows {{
        { "S1",              &AmpVoicingValues::s1Gain,        0.5,     4.0,    0.01, ValueText::twoDecimals },
        { "S2",              &AmpVoicingValues::s2Gain,        0.5,     4.0,    0.01, ValueText::twoDecimals },
        { "S3",              &AmpVoicingValues::s3Gain,        0.5,     4.0,    0.01, ValueText::twoDecimals },
        { "S4 Gain",         &AmpVoicingValues::s4Gain,        0.5,     4.0,    0.01, ValueText::twoDecimals },
        { "S4 Sat",          &AmpVoicingValues::s4Sat,         0.1,     7.0,    0.01, ValueText::twoDecimals },
        { "S0 Gain",         &AmpVoicingValues::s0Gain,        0.0,     100.0,  0.1,  ValueText::percentOneDecimal },
        { "HPF after S1",    &AmpVoicingValues::hpfAfterS1,    40.0,    400.0,  1.0,  ValueText::wholeHertz },
        { "LPF after S1",    &AmpVoicingValues::lpfAfterS1,    2000.0,  12000.0, 1.0, ValueText::wholeHertz },
        { "Inverter Gain",   &AmpVoicingValues::inverterGain,  0.25,    4.0,    0.01, ValueText::twoDecimals },
        { "Pre Bloom Mult",  &AmpVoicingValues::preBloomMult,  0.1,     1.0,    0.01, ValueText::twoDecimals },
        { "Post Bloom Mult", &AmpVoicingValues::postBloomMult, 0.1,     1.0,    0.01, ValueText::twoDecimals },
    }};

    // A switch between two words. Most switches change the sound; the cabinet
    // page's value texts do not, so that row tells the editor instead.
    struct ToggleRow
    {
        const char* name;
        bool AmpVoicingValues::* field;
        const char* offText;
        const char* onText;
        bool changesSound;
    };

    inline constexpr std::array<ToggleRow, 3> toggleRows {{
        { "S4 Stage",    &AmpVoicingValues::s4StageOn,        "OFF",       "ON",        true },
        { "Triode",      &AmpVoicingValues::newTriode,        "OLDtriode", "NEWtriode", true },
        { "Cab EQ Text", &AmpVoicingValues::cabEqTextVisible, "HIDE",      "SHOW",      false },
    }};

    // A button that steps through its choices and wraps round.
    struct ChoiceRow
    {
        const char* name;
        std::int32_t AmpVoicingValues::* field;
        std::array<const char*, 5> choices;     // the first numChoices are used
        int numChoices;
    };

    inline constexpr std::array<ChoiceRow, 2> choiceRows {{
        { "MID Position", &AmpVoicingValues::midPosition, { "PRE S3", "POST S3", "POST BLOOM", "POST PI", "POST PA" }, 5 },
        { "Treble Mode",  &AmpVoicingValues::trebleMode,  { "BELL", "SHELF", nullptr, nullptr, nullptr },              2 },
    }};

    inline constexpr int numRows = (int) (sliderRows.size() + toggleRows.size() + choiceRows.size());

    //==============================================================================
    // Geometry (w = the panel's width). Rows run down from firstRowY, sliders
    // first, then the switches, then the choices.
    inline constexpr float titleFontHeight = 15.0f, rowFontHeight = 12.0f;
    inline constexpr int margin = 12;
    inline constexpr int titleY = 6, titleHeight = 18;
    inline constexpr int firstRowY = 30, rowPitch = 24, rowHeight = 20;
    inline constexpr int nameWidth = 150;
    inline constexpr int controlX = 170, buttonWidth = 130;
    inline constexpr int sliderWidthLess = 290;                  // the slider is w - 290 wide
    inline constexpr int valueWidth = 100, valueRightInset = 112;    // the value text sits at w - 112

    // The slider's drag for its whole range, without and with Shift.
    inline constexpr int dragPixels = 950, fineDragPixels = 7600;

    inline constexpr int rowY (int row)                          { return firstRowY + row * rowPitch; }

    inline juce::Rectangle<int> titleBounds (int w)              { return { margin, titleY, w - 2 * margin, titleHeight }; }
    inline juce::Rectangle<int> nameBounds (int row)             { return { margin, rowY (row), nameWidth, rowHeight }; }
    inline juce::Rectangle<int> sliderBounds (int row, int w)    { return { controlX, rowY (row), w - sliderWidthLess, rowHeight }; }
    inline juce::Rectangle<int> buttonBounds (int row)           { return { controlX, rowY (row), buttonWidth, rowHeight }; }
    inline juce::Rectangle<int> valueBounds (int row, int w)     { return { w - valueRightInset, rowY (row), valueWidth, rowHeight }; }

    // Colours: a black card with a faint white rule along its bottom edge, and
    // dark buttons with white text.
    inline const juce::Colour background     = juce::Colours::black;
    inline const juce::Colour bottomRule     = juce::Colour (0x26ffffff);
    inline const juce::Colour buttonColour   = juce::Colour (0xff202020);
    inline const juce::Colour buttonOnColour = juce::Colour (0xff303030);
    inline const juce::Colour textColour     = juce::Colours::white;
}
