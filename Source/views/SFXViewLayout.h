#pragma once

#include "parameters/ParameterTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where everything on the effects page sits, in pixels of the 992 x 576 page.
// The page builds, binds and lays out its controls from these tables, and the
// image tool draws the rack picture from them (at twice the size), so every
// painted knob, switch and lamp lies exactly under its control.
namespace SFXViewLayout
{
    constexpr int pageWidth = 992, pageHeight = 576;

    struct Box
    {
        int x, y, width, height;

        juce::Rectangle<int> toRectangle() const { return { x, y, width, height }; }
        juce::Rectangle<float> toFloat() const   { return toRectangle().toFloat(); }
    };

    //==============================================================================
    // The three 19-inch units, top to bottom.
    enum class Rack { time, flood, circle };

    struct RackUnit
    {
        Rack rack;
        const char* name;       // printed on the unit and the unit's knob picture
        const char* subtitle;
        Box panel;              // the whole front plate, rack ears included
    };

    constexpr int earWidth = 36;  // each end of a front plate: the ear with its two screw slots

    constexpr std::array<RackUnit, 3> rackUnits {{
        { Rack::time,   "TIME",   "STEREO DELAY",  { 24,  42, 944, 156 } },
        { Rack::flood,  "FLOOD",  "SHIMMER REVERB", { 24, 202, 944, 156 } },
        { Rack::circle, "CIRCLE", "CHORUS",         { 24, 362, 944, 156 } },
    }};

    //==============================================================================
    // Knobs, in the order of their value overlays.
    enum class Knob
    {
        delayTime, delayFeedback, delayModDepth, delayMix, delayLevel,
        reverbPredelay, reverbDecay, reverbHighPass, reverbLowPass, reverbMix, reverbShimmer,
        chorusRate, chorusDepth, chorusMix
    };

    // What a knob's value overlay shows (always the parameter's current value).
    enum class KnobText
    {
        delayTime,          // the division's name when synced, else whole milliseconds and "ms"
        feedbackPercent,    // value x 100 and "%" (1 to 150)
        proportionPercent,  // the value's place in its range x 100 and "%"
        decibels,           // one decimal and "dB"
        wholeMilliseconds,  // "ms"
        decaySeconds,       // the parameter's own seconds, two decimals and "s"
        wholeHertz,         // "hz"
        hertzTwoDecimals    // "hz"
    };

    // The toolkit's default rotary arc, in JUCE's angles (0 = twelve o'clock).
    constexpr float defaultArcStart = 1.2f * juce::MathConstants<float>::pi;
    constexpr float defaultArcEnd   = 2.8f * juce::MathConstants<float>::pi;

    // The delay time knob turns 270 degrees, -3pi/4 .. 3pi/4 written positive.
    constexpr float delayTimeArcStart = 1.25f * juce::MathConstants<float>::pi;
    constexpr float delayTimeArcEnd   = 2.75f * juce::MathConstants<float>::pi;

    constexpr int knobSize = 80;

    struct KnobRow
    {
        Knob knob;
        Param param;             // the delay time knob edits delayRackDivision too, when synced
        Rack rack;               // and so its look: each unit has its own knob picture
        Box bounds;
        const char* label;
        KnobText text;
        float arcStart, arcEnd;  // as drawn on the scale around the knob
    };

    constexpr std::array<KnobRow, 14> knobs {{
        { Knob::delayTime,      Param::delayRackTime,      Rack::time,   { 280, 88, knobSize, knobSize }, "TIME",      KnobText::delayTime,         delayTimeArcStart, delayTimeArcEnd },
        { Knob::delayFeedback,  Param::delayRackFeedback,  Rack::time,   { 360, 88, knobSize, knobSize }, "FEEDBACK",  KnobText::feedbackPercent,   defaultArcStart, defaultArcEnd },
        { Knob::delayModDepth,  Param::delayRackModDepth,  Rack::time,   { 520, 88, knobSize, knobSize }, "DEPTH",     KnobText::proportionPercent, defaultArcStart, defaultArcEnd },
        { Knob::delayMix,       Param::delayRackMix,       Rack::time,   { 664, 88, knobSize, knobSize }, "MIX",       KnobText::proportionPercent, defaultArcStart, defaultArcEnd },
        { Knob::delayLevel,     Param::delayRackLevel,     Rack::time,   { 744, 88, knobSize, knobSize }, "LEVEL",     KnobText::decibels,          defaultArcStart, defaultArcEnd },
        { Knob::reverbPredelay, Param::reverbRackPredelay, Rack::flood,  { 248, 248, knobSize, knobSize }, "PRE-DELAY", KnobText::wholeMilliseconds, defaultArcStart, defaultArcEnd },
        { Knob::reverbDecay,    Param::reverbRackDecay,    Rack::flood,  { 344, 248, knobSize, knobSize }, "DECAY",     KnobText::decaySeconds,      defaultArcStart, defaultArcEnd },
        { Knob::reverbHighPass, Param::reverbRackHpf,      Rack::flood,  { 536, 248, knobSize, knobSize }, "LOW CUT",   KnobText::wholeHertz,        defaultArcStart, defaultArcEnd },
        { Knob::reverbLowPass,  Param::reverbRackLpf,      Rack::flood,  { 632, 248, knobSize, knobSize }, "HIGH CUT",  KnobText::wholeHertz,        defaultArcStart, defaultArcEnd },
        { Knob::reverbMix,      Param::reverbRackMix,      Rack::flood,  { 728, 248, knobSize, knobSize }, "MIX",       KnobText::proportionPercent, defaultArcStart, defaultArcEnd },
        { Knob::reverbShimmer,  Param::reverbRackShimmer,  Rack::flood,  { 440, 248, knobSize, knobSize }, "SHIMMER",   KnobText::proportionPercent, defaultArcStart, defaultArcEnd },
        { Knob::chorusRate,     Param::chorusRackRate,     Rack::circle, { 328, 408, knobSize, knobSize }, "RATE",      KnobText::hertzTwoDecimals,  defaultArcStart, defaultArcEnd },
        { Knob::chorusDepth,    Param::chorusRackDepth,    Rack::circle, { 456, 408, knobSize, knobSize }, "DEPTH",     KnobText::proportionPercent, defaultArcStart, defaultArcEnd },
        { Knob::chorusMix,      Param::chorusRackMix,      Rack::circle, { 584, 408, knobSize, knobSize }, "MIX",       KnobText::proportionPercent, defaultArcStart, defaultArcEnd },
    }};

    //==============================================================================
    // Switches and lamps.
    enum class Switch
    {
        delayPower, delayModMode, delayStereoMode, delaySync,
        reverbPower,
        chorusPower, chorusPosition
    };

    // What the picture over a switch shows, and so what the background under it
    // must show in the other state.
    enum class SwitchLook
    {
        power,         // toggle lever up and a red lamp lit while on; the background has it down and dark
        stereoMode,    // toggle lever at MONO, shown while off; the background has it at STEREO
        modMode,       // toggle lever at CHO (off) or VIB (on), one picture for each; always one shows
        syncLamp,      // a lit amber lamp while on; the background has the lamp dark
        positionLamp   // a lit green lamp while on (POST); the background has the lamp dark
    };

    struct SwitchRow
    {
        Switch control;
        Param param;
        Rack rack;
        Box bounds;
        SwitchLook look;
        const char* label;       // over the switch
        const char* offMark;     // printed beside the lever's or lamp's off position ("" for none)
        const char* onMark;      // and its on position
    };

    constexpr std::array<SwitchRow, 7> switches {{
        { Switch::delayPower,      Param::delayRackOn,         Rack::time,   { 848, 96, 64, 80 },  SwitchLook::power,        "POWER",  "", "" },
        { Switch::delayModMode,    Param::delayRackModMode,    Rack::time,   { 448, 96, 64, 80 },  SwitchLook::modMode,      "MOD",    "CHO", "VIB" },
        { Switch::delayStereoMode, Param::delayRackStereoMode, Rack::time,   { 600, 96, 64, 80 },  SwitchLook::stereoMode,   "OUTPUT", "MONO", "STEREO" },
        { Switch::delaySync,       Param::delayRackSync,       Rack::time,   { 208, 96, 64, 80 },  SwitchLook::syncLamp,     "SYNC",   "", "" },
        { Switch::reverbPower,     Param::reverbRackOn,        Rack::flood,  { 848, 256, 64, 80 }, SwitchLook::power,        "POWER",  "", "" },
        { Switch::chorusPower,     Param::chorusRackOn,        Rack::circle, { 848, 408, 64, 80 }, SwitchLook::power,        "POWER",  "", "" },
        { Switch::chorusPosition,  Param::chorusRackPrePost,   Rack::circle, { 696, 408, 80, 80 }, SwitchLook::positionLamp, "POST",   "", "" },
    }};

    //==============================================================================
    // The pictures, by resource name, at their pixel sizes.
    struct Picture
    {
        const char* resource;
        int width, height;
    };

    constexpr Picture background           { "QOR_RACK_BG_png",              1984, 1152 };
    constexpr Picture reverbSwitchOn       { "QOR_RACK_REV_SWITCH_ON_png",   128, 160 };
    constexpr Picture delaySwitchOn        { "QOR_RACK_DLY_SWITCH_ON_png",   128, 160 };
    constexpr Picture chorusSwitchOn       { "QOR_RACK_CHO_SWITCH_ON_png",   128, 160 };
    constexpr Picture delayStereoMode      { "QOR_RACK_DLY_SWITCH_MS_png",   128, 160 };
    constexpr Picture delaySyncLampOn      { "QOR_RACK_DLY_LED_SYNC_ON_png", 160, 160 };
    constexpr Picture delayModChorus       { "QOR_RACK_DLY__CHO_png",        160, 160 };
    constexpr Picture delayModVibrato      { "QOR_RACK_DLY__VIB_png",        160, 160 };
    constexpr Picture chorusPositionLampOn { "QOR_RACK_CHO_LED_ON_png",      160, 160 };
    constexpr Picture delayKnob            { "QOR_RACK_DLY_KNOB_png",        120, 120 };
    constexpr Picture reverbKnob           { "QOR_RACK_REV_KNOB_png",        120, 120 };
    constexpr Picture chorusKnob           { "QOR_RACK_CHO_KNOB_png",        120, 120 };

    //==============================================================================
    constexpr const KnobRow& rowOf (Knob k)       { return knobs[static_cast<size_t> (k)]; }
    constexpr const SwitchRow& rowOf (Switch s)   { return switches[static_cast<size_t> (s)]; }
    constexpr const RackUnit& unitOf (Rack r)     { return rackUnits[static_cast<size_t> (r)]; }

    // The rows are in enum order, so rowOf can index them.
    constexpr bool rowsInOrder()
    {
        for (size_t i = 0; i < knobs.size(); ++i)
            if (static_cast<size_t> (knobs[i].knob) != i)
                return false;

        for (size_t i = 0; i < switches.size(); ++i)
            if (static_cast<size_t> (switches[i].control) != i)
                return false;

        for (size_t i = 0; i < rackUnits.size(); ++i)
            if (static_cast<size_t> (rackUnits[i].rack) != i)
                return false;

        return true;
    }

    static_assert (rowsInOrder());
}
