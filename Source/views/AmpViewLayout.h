#pragma once

#include "parameters/ParameterTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// The amps tab's design: every control of the page, the parameter it drives on
// each amplifier model and where it sits, in view coordinates (the page is
// 992 x 576; the editor's y is the view's y + 144). The view builds, binds and
// lays itself out from these tables, and the image tool draws both amp faces
// from them, so a painted knob, lamp or icon lies exactly under its control.
namespace AmpViewLayout
{
    constexpr int width = 992, height = 576;

    //==============================================================================
    // Knobs: 48 x 48, one row per model. Their x positions are columns of 16 px
    // (8.5, 13, 18 ... on the 777, 13, 17, 21 ... on the 7170).
    constexpr int knobSize = 48;
    constexpr int kleanKnobY = 336;
    constexpr int amp7170KnobY = 352;

    // The view sets no rotary angles, so the knobs turn through juce::Slider's
    // default arc (radians, 0 at twelve o'clock, clockwise); the faces print
    // their scales along it.
    constexpr float knobArcStart = juce::MathConstants<float>::pi * 1.2f;
    constexpr float knobArcEnd   = juce::MathConstants<float>::pi * 2.8f;

    struct Knob
    {
        Param klean, amp7170;
        int kleanX, amp7170X;
        const char* kleanTooltip;     // nullptr: no tooltip
        const char* amp7170Tooltip;
        const char* kleanLabel;       // what each face prints under the knob
        const char* amp7170Label;
    };

    constexpr std::array<Knob, 9> knobs {{
        { Param::kleanVol1,      Param::amp7170Gain,     136, 208, "777 Vol1", "7170 Gain",  "Vol 1",    "Gain" },
        { Param::kleanVol2,      Param::amp7170Bloom,    208, 272, "777 Vol2", "7170 Bloom", "Vol 2",    "Bloom" },
        { Param::kleanBass,      Param::amp7170Bass,     288, 336, nullptr,    nullptr,      "Bass",     "Bass" },
        { Param::kleanMid,       Param::amp7170Mid,      360, 400, nullptr,    nullptr,      "Middle",   "Mid" },
        { Param::kleanTreble,    Param::amp7170Treble,   432, 464, nullptr,    nullptr,      "Treble",   "Treble" },
        { Param::kleanMaster,    Param::amp7170Master,   528, 528, nullptr,    nullptr,      "Master",   "Master" },
        { Param::ampKleanOutput, Param::amp7170Output,   600, 592, "Amp Output (post power amp)", "Amp Output (post power amp)",
                                                                                             "Output",   "Output" },
        { Param::kleanPresence,  Param::amp7170Presence, 688, 656, nullptr,    nullptr,      "Presence", "Presence" },
        { Param::kleanDepth,     Param::amp7170Depth,    776, 720, nullptr,    nullptr,      "Depth",    "Depth" },
    }};

    inline Param knobParameter (const Knob& k, bool use7170)    { return use7170 ? k.amp7170 : k.klean; }

    inline juce::Rectangle<int> knobBounds (const Knob& k, bool use7170)
    {
        return use7170 ? juce::Rectangle<int> (k.amp7170X, amp7170KnobY, knobSize, knobSize)
                       : juce::Rectangle<int> (k.kleanX, kleanKnobY, knobSize, knobSize);
    }

    //==============================================================================
    // The power lamp, which is also the click area of the amp section's bypass
    // (tabBypassAmp): the 777's jewel lamp, lit while the amp plays; the 7170's
    // power and "all on" lamps, the second one dark while the amp is bypassed.
    inline const juce::Rectangle<int> kleanLamp   { 832, 240, 128, 160 };
    inline const juce::Rectangle<int> amp7170Lamp { 768, 304, 144, 112 };

    inline juce::Rectangle<int> lampBounds (bool use7170) { return use7170 ? amp7170Lamp : kleanLamp; }

    //==============================================================================
    // The bottom row: the "+"/"-" button that opens the advanced card to its
    // right, and the invisible model switch over the other model's icon.
    inline const juce::Rectangle<int> advancedButton { 48, 516, 40, 40 };
    inline const juce::Rectangle<int> modelSwitch    { 864, 516, 80, 40 };

    //==============================================================================
    // The advanced card: one row of text toggles, as wide as their labels.
    constexpr int cardX = 96;
    constexpr int cardHeight = 40;             // the card's y is the advanced button's
    constexpr int cardMargin = 16;             // before the first toggle and after the last
    constexpr int toggleGap = 8;
    constexpr int toggleHeight = 24;
    constexpr int togglePadding = 16;          // a toggle is its label's width plus this
    constexpr float toggleFontHeight = 18.0f;  // Montserrat Medium: what the labels are measured in

    struct Toggle
    {
        const char* text;
        Param klean, amp7170;
    };

    // In the card's order, left to right.
    constexpr std::array<Toggle, 6> toggles {{
        { "HPF",    Param::kleanHPF,         Param::amp7170HPF },
        { "TIGHT",  Param::kleanDjent,       Param::amp7170Djent },
        { "BRIGHT", Param::kleanBright,      Param::amp7170Bright },
        { "SAG",    Param::kleanSagOn,       Param::amp7170SagOn },
        { "6L6",    Param::kleanPowerAmp6L6, Param::amp7170PowerAmp6L6 },
        { "SAFE",   Param::safeMode,         Param::safeMode },
    }};

    constexpr size_t powerAmpToggle = 4;
    constexpr size_t safeToggle = 5;

    // The power-amp toggle reads "6L6" or "EL84" and is always as wide as the
    // wider one, so the row does not move when it changes.
    constexpr const char* powerAmpOnText  = "6L6";
    constexpr const char* powerAmpOffText = "EL84";

    inline Param toggleParameter (const Toggle& t, bool use7170) { return use7170 ? t.amp7170 : t.klean; }
}
