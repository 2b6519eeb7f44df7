/*
 * Holds QORVANE's parameter vocabulary as compile-time data: the enums that classify a row, the
 * Range record with its constexpr makers, and the row macros that everything else expands.
 * QORVANE_PARAMETERS is expanded twice in this header, once for the Param enum and once for the
 * descriptors array, in the same order, so a Param value is always its row's index into
 * descriptors. The developer reverb rows sit in their own macro so the snapshot can expand them
 * with its field macro while the table expands them as full rows. Nothing here allocates or runs
 * at load time.
 */
#pragma once

#include <array>
#include <cstddef>

// The one table of QORVANE's parameters. Every row is written once here; the
// layout, the raw value table, the snapshot's sources and the tests' expectations
// are all generated from it, so an ID string is never typed twice.
//
// Row: X (group, ID, display name, kind, range, default, text, automation)
//   range    one of the makers below (values in parameter units)
//   default  in parameter units; booleans 0 or 1; choices and integers an index
//   text     the value-text style (see ParameterTextStyle)

namespace ParameterSpec
{
    // One enumerator per entry of groups below, in the same order; each row's first argument names
    // one of them and is pasted after Group:: when descriptors is built, so a misspelled group
    // fails to compile.
    enum class Group { general, amps, delay, reverb, chorus, pedals, cabs, eq, advanced };
    // Set by each row's fourth argument. In the rows below every boolean uses toggle(), every
    // choice uses choice (...), and the only integer rows, the two cabinet indices, use
    // cabIndex().
    enum class Kind { floating, boolean, choice, integer };
    // notAutomatable goes to the reverb developer rows (through QORVANE_DEV_AS_PARAMETER), the
    // audible length debug switch, both cabinet indices and the three filter frequencies of the
    // advanced group; every other row is automatable.
    enum class Automation { automatable, notAutomatable };

    // Tells a reader of Range how to interpret shapeValue: a centre value for centred, the skew
    // itself for fixedSkew, and nothing meaningful for the other shapes.
    enum class RangeShape
    {
        // linear() always stores shapeValue 1, so a linear row carries a neutral skew without a
        // separate flag.
        linear,      // skew 1
        // For delayRackTime, 20 to 2000 centred at 500, the formula of
        // ParameterRanges::skewForCentre gives ln 0.5 / ln (480 / 1980), about 0.49, so half
        // travel lands on 500 ms instead of the linear midpoint of 1010 ms.
        centred,     // skew puts `shapeValue` at mid travel
        // A skew below 1 gives the low end of the range more of the travel; both EQ filter rows
        // use 0.3, so their low frequencies get the wider share.
        fixedSkew,   // skew is `shapeValue`
        // The ends come from chorusRate(), 0.1 and 5 Hz, the same numbers ParameterRanges.cpp
        // holds as constants for its own conversion functions.
        chorusRate,  // own conversion functions
        // cabIndex() stores 1 .. 1 with interval 1; the real end depends on the number of factory
        // cabinets, which ParameterLayout::create receives at run time, so it cannot be a row
        // value. The cab2Index default of 2 stays inside 1 .. max (2, n) even when n is 1.
        cabIndex,    // 1 .. number of factory cabinets
        // Booleans and choices get start 0, end 1 and interval 1 from toggle() and choice(); a
        // choice row's options come from its Choices value, not from these numbers.
        none         // booleans and choices
    };

    // Names the option list of a choice row and is none for every other row; the defaults of the
    // two choice rows, 5 for delayRackDivision and 0 for monoStereoMode, are indices into their
    // lists.
    enum class Choices { none, delayDivision, monoStereo };

    // A literal aggregate, so the makers below and the descriptors array can be constexpr; its
    // member defaults describe a continuous 0 .. 1 range with no shape and no options.
    struct Range
    {
        // Values are in parameter units; an interval of 0 is how a continuous range is written, as
        // in ampKnob() and chorusRate().
        float start = 0.0f, end = 1.0f, interval = 0.0f;
        // Rows never set this directly; they pass a maker call as their range argument and the
        // maker chooses the shape.
        RangeShape shape = RangeShape::none;
        // Its unit depends on shape: centred stores a value in parameter units, fixedSkew a
        // dimensionless skew.
        float shapeValue = 0.0f;
        // Only choice() sets anything other than none.
        Choices choices = Choices::none;
    };

    // Every maker fills Range positionally in member order (start, end, interval, shape,
    // shapeValue, choices), so reordering Range's float members would swap values in all of them
    // without a compile error.
    constexpr Range linear (float start, float end, float interval) { return { start, end, interval, RangeShape::linear, 1.0f, Choices::none }; }
    // The centre must lie strictly between start and end for the skew's logarithm to be defined;
    // each centred row does. reverbRackPredelay's centre of 100 in 0 .. 200 is the midpoint, so
    // its skew works out to ln 0.5 / ln 0.5 = 1, a linear range.
    constexpr Range centred (float start, float end, float interval, float centre) { return { start, end, interval, RangeShape::centred, centre, Choices::none }; }
    // The fourth argument is stored as the skew as given, not derived from a centre value.
    constexpr Range fixedSkew (float start, float end, float interval, float skew) { return { start, end, interval, RangeShape::fixedSkew, skew, Choices::none }; }
    // The interval is 0; ParameterRanges has its own snap function for this range, rounding to
    // hundredths of a hertz, so 0.154 becomes 0.15.
    constexpr Range chorusRate() { return { 0.1f, 5.0f, 0.0f, RangeShape::chorusRate, 0.0f, Choices::none }; }
    // Both cabinet index rows use this; with interval 1 the value stays a whole cabinet number,
    // and the snapshot rounds it into an int32_t field.
    constexpr Range cabIndex() { return { 1.0f, 1.0f, 1.0f, RangeShape::cabIndex, 0.0f, Choices::none }; }
    // Every boolean row uses this; the snapshot reads a stored value above 0.5 as true, so 0 and 1
    // are the only values meant.
    constexpr Range toggle() { return { 0.0f, 1.0f, 1.0f, RangeShape::none, 0.0f, Choices::none }; }
    // The list decides which options a row offers; the row's default is an index into it, such as
    // 5 for delayRackDivision.
    constexpr Range choice (Choices list) { return { 0.0f, 1.0f, 1.0f, RangeShape::none, 0.0f, list }; }

    // Makers for the rows that repeat.
    constexpr Range ampKnob() { return linear (0.0f, 10.0f, 0.0f); }
    // Unlike ampKnob(), which is continuous, pedal knobs step by 0.01 over the same 0 .. 10
    // travel, which gives 1001 positions.
    constexpr Range pedalKnob() { return linear (0.0f, 10.0f, 0.01f); }
    // Both amp output rows use this: -30 .. 30 dB in 0.1 dB steps, 601 positions, with the default
    // of 0 dB in the middle.
    constexpr Range ampOutput() { return linear (-30.0f, 30.0f, 0.1f); }
    // All eight EQ band rows share -12 .. 12 dB in 0.1 dB steps, 241 positions with 0 dB at the
    // centre.
    constexpr Range eqBand() { return linear (-12.0f, 12.0f, 0.1f); }

    // Picked by each row's seventh argument and pasted after TextStyle::, so every name used in a
    // row must exist here; the developer rows use percent, twoDecimals, threeDecimals, multiplier,
    // seconds, milliseconds and millisecondsOneDecimal.
    enum class TextStyle
    {
        // Rows that take the text their parameter class gives by default, such as the plain power
        // switches and the cabinet levels.
        classDefault,
        // floats: value-to-text and text-to-value
        knobPercent, inputGain, decibel, gateThreshold, wholeMilliseconds, feedbackPercent,
        // decaySeconds, percentOrPlain and hertz each serve a single row (reverb decay, SHI
        // amount, chorus rate), as do inputGain, gateThreshold and feedbackPercent on the line
        // above.
        percent, percentOrPlain, decaySeconds, frequency, hertz, milliseconds,
        // millisecondsOneDecimal serves only the Tail Ext Delay row, and seconds, multiplier,
        // twoDecimals and threeDecimals only developer rows.
        millisecondsOneDecimal, seconds, multiplier, twoDecimals, threeDecimals,
        // switches with texts of their own
        ampModel, powerAmpTube, modulationType, stereoMode, chorusPlacement, driveVoicing, phase, eqBypass
    };
}

// The 66 developer parameters of the reverb core, in layout order. Their snapshot
// defaults (what a missing or non-finite value reads as) differ from the layout
// defaults in a few rows, as the snapshot has always had them.
// D (X, ID, display name, start, end, interval, default, snapshot default, text); X is passed
// through untouched so that D can expand a caller's row macro.
#define QORVANE_REVERB_DEV_PARAMETERS(D, X) \
    D (X, reverbRackDevLiteDamping,          "Reverb Dev Lite Damping",            0.0f,  1.0f,   0.01f,  0.5f,   0.3f,   percent) \
    D (X, reverbRackDevLiteWet,              "Reverb Dev Lite Wet",                0.0f,  1.0f,   0.01f,  1.0f,   1.0f,   percent) \
    D (X, reverbRackDevLiteDry,              "Reverb Dev Lite Dry",                0.0f,  1.0f,   0.01f,  0.0f,   0.0f,   percent) \
    D (X, reverbRackDevLiteWidth,            "Reverb Dev Lite Width",              0.0f,  2.0f,   0.01f,  1.8f,   1.8f,   twoDecimals) \
    D (X, reverbRackDevLiteAttack,           "Reverb Dev Lite Attack",             0.0f,  1.0f,   0.01f,  0.5f,   0.5f,   percent) \
    D (X, reverbRackDevLiteEarlyDiffusion,   "Reverb Dev Lite Early Diffusion",    0.0f,  1.0f,   0.01f,  0.72f,  0.72f,  percent) \
    D (X, reverbRackDevLiteLateDiffusion,    "Reverb Dev Lite Late Diffusion",     0.0f,  1.0f,   0.01f,  1.0f,   1.0f,   percent) \
    D (X, reverbRackDevLiteModRate,          "Reverb Dev Lite Mod Rate",           0.0f,  1.0f,   0.01f,  0.23f,  0.23f,  percent) \
    D (X, reverbRackDevLiteModDepth,         "Reverb Dev Lite Mod Depth",          0.0f,  1.0f,   0.01f,  0.6f,   0.6f,   percent) \
    D (X, reverbRackDevLiteBassMult,         "Reverb Dev Lite Bass Mult",          0.25f, 4.0f,   0.01f,  1.6f,   1.6f,   multiplier) \
    D (X, reverbRackDevLiteBassXover,        "Reverb Dev Lite Bass Xover",         0.0f,  1.0f,   0.01f,  0.34f,  0.34f,  percent) \
    D (X, reverbRackDevLiteInputTone,        "Reverb Dev Lite Input Tone",         0.0f,  1.0f,   0.01f,  0.62f,  0.62f,  percent) \
    D (X, reverbRackDevLiteTailTone,         "Reverb Dev Lite Tail Tone",          0.0f,  1.0f,   0.01f,  0.54f,  0.54f,  percent) \
    D (X, reverbRackDevLiteVoicing,          "Reverb Dev Lite Voicing",            0.0f,  1.0f,   0.01f,  1.0f,   0.5f,   percent) \
    D (X, reverbRackDevLiteLayoutSeed,       "Reverb Dev Lite Layout Seed",        0.0f,  1.0f,   0.01f,  0.5f,   1.0f,   percent) \
    D (X, reverbRackDevLiteAperture,         "Reverb Dev Lite Aperture",           0.0f,  1.0f,   0.01f,  1.0f,   1.0f,   percent) \
    D (X, reverbRackDevLiteInputDrive,       "Reverb Dev Lite Input Drive",        0.5f,  2.0f,   0.01f,  1.25f,  1.25f,  multiplier) \
    D (X, reverbRackDevLiteDecayMinSeconds,  "Reverb Dev Lite Decay Min Seconds",  0.05f, 3.0f,   0.01f,  0.1f,   0.1f,   seconds) \
    D (X, reverbRackDevLiteDecayMidSeconds,  "Reverb Dev Lite Decay Mid Seconds",  0.2f,  9.5f,   0.01f,  3.0f,   3.0f,   seconds) \
    D (X, reverbRackDevLiteDecayMaxSeconds,  "Reverb Dev Lite Decay Max Seconds",  1.0f,  10.0f,  0.01f,  10.0f,  10.0f,  seconds) \
    D (X, reverbRackDevLiteBandwidth,        "Reverb Dev Lite Bandwidth",          0.25f, 0.995f, 0.001f, 0.78f,  0.78f,  threeDecimals) \
    D (X, reverbRackDevLiteInputAp1Ms,       "Reverb Dev Lite Input AP1 Ms",       0.05f, 30.0f,  0.01f,  3.38f,  3.38f,  milliseconds) \
    D (X, reverbRackDevLiteInputAp1Gain,     "Reverb Dev Lite Input AP1 Gain",    -0.95f, 0.95f,  0.01f,  0.75f,  0.75f,  twoDecimals) \
    D (X, reverbRackDevLiteInputAp2Ms,       "Reverb Dev Lite Input AP2 Ms",       0.05f, 30.0f,  0.01f,  5.96f,  5.96f,  milliseconds) \
    D (X, reverbRackDevLiteInputAp2Gain,     "Reverb Dev Lite Input AP2 Gain",    -0.95f, 0.95f,  0.01f,  0.7f,   0.7f,   twoDecimals) \
    D (X, reverbRackDevLiteInputAp3Ms,       "Reverb Dev Lite Input AP3 Ms",       0.05f, 30.0f,  0.01f,  8.25f,  8.25f,  milliseconds) \
    D (X, reverbRackDevLiteInputAp3Gain,     "Reverb Dev Lite Input AP3 Gain",    -0.95f, 0.95f,  0.01f,  0.56f,  0.62f,  twoDecimals) \
    D (X, reverbRackDevLiteLoopMs,           "Reverb Dev Lite Loop Ms",            20.0f, 500.0f, 0.1f,   57.0f,  57.0f,  milliseconds) \
    D (X, reverbRackDevLiteTapLMs,           "Reverb Dev Lite Tap L Ms",           1.0f,  350.0f, 0.1f,   57.0f,  57.0f,  milliseconds) \
    D (X, reverbRackDevLiteTapRMs,           "Reverb Dev Lite Tap R Ms",           1.0f,  350.0f, 0.1f,   24.4f,  24.4f,  milliseconds) \
    D (X, reverbRackDevLiteLoopAp1Ms,        "Reverb Dev Lite Loop AP1 Ms",        0.5f,  160.0f, 0.01f,  37.57f, 37.57f, milliseconds) \
    D (X, reverbRackDevLiteLoopAp1Gain,      "Reverb Dev Lite Loop AP1 Gain",     -0.95f, 0.95f,  0.01f, -0.68f, -0.68f,  twoDecimals) \
    D (X, reverbRackDevLiteLoopAp2Ms,        "Reverb Dev Lite Loop AP2 Ms",        0.5f,  220.0f, 0.01f,  30.0f,  30.0f,  milliseconds) \
    D (X, reverbRackDevLiteLoopAp2Gain,      "Reverb Dev Lite Loop AP2 Gain",     -0.95f, 0.95f,  0.01f,  0.62f,  0.56f,  twoDecimals) \
    D (X, reverbRackDevLiteLoopAp3Ms,        "Reverb Dev Lite Loop AP3 Ms",        0.5f,  260.0f, 0.01f,  73.0f,  73.0f,  milliseconds) \
    D (X, reverbRackDevLiteLoopAp3Gain,      "Reverb Dev Lite Loop AP3 Gain",     -0.95f, 0.95f,  0.01f, -0.3f,  -0.3f,   twoDecimals) \
    D (X, reverbRackDevLiteLfoDepthMs,       "Reverb Dev Lite LFO Depth Ms",       0.0f,  4.0f,   0.01f,  1.5f,   1.5f,   milliseconds) \
    D (X, reverbRackDevLiteSideApMs,         "Reverb Dev Lite Side AP Ms",         0.1f,  24.0f,  0.01f,  2.25f,  2.25f,  milliseconds) \
    D (X, reverbRackDevLiteSideApGain,       "Reverb Dev Lite Side AP Gain",      -0.95f, 0.95f,  0.01f,  0.45f,  0.45f,  twoDecimals) \
    D (X, reverbRackDevLiteEarlyTap1Ms,      "Reverb Dev Lite Early Tap1 Ms",      0.1f,  40.0f,  0.01f,  1.88f,  1.88f,  milliseconds) \
    D (X, reverbRackDevLiteEarlyTap2Ms,      "Reverb Dev Lite Early Tap2 Ms",      0.1f,  40.0f,  0.01f,  4.1f,   4.1f,   milliseconds) \
    D (X, reverbRackDevLiteEarlyTap3Ms,      "Reverb Dev Lite Early Tap3 Ms",      0.1f,  40.0f,  0.01f,  6.96f,  6.96f,  milliseconds) \
    D (X, reverbRackDevLiteEarlyTap4Ms,      "Reverb Dev Lite Early Tap4 Ms",      0.1f,  40.0f,  0.01f,  8.6f,   8.6f,   milliseconds) \
    D (X, reverbRackDevLiteEarlyMix,         "Reverb Dev Lite Early Mix",          0.0f,  1.0f,   0.01f,  0.22f,  0.22f,  percent) \
    D (X, reverbRackDevLiteEarlyGainA,       "Reverb Dev Lite Early Gain A",       0.0f,  1.0f,   0.01f,  0.55f,  0.55f,  percent) \
    D (X, reverbRackDevLiteEarlyGainB,       "Reverb Dev Lite Early Gain B",       0.0f,  1.0f,   0.01f,  0.35f,  0.35f,  percent) \
    D (X, reverbRackDevLiteEarlyGainC,       "Reverb Dev Lite Early Gain C",       0.0f,  1.0f,   0.01f,  0.25f,  0.25f,  percent) \
    D (X, reverbRackDevLiteEarlyGainD,       "Reverb Dev Lite Early Gain D",       0.0f,  1.0f,   0.01f,  0.2f,   0.2f,   percent) \
    D (X, reverbRackDevLiteEarlyPolarity,    "Reverb Dev Lite Early Polarity",    -1.0f,  1.0f,   0.01f, -0.35f, -0.35f,  twoDecimals) \
    D (X, reverbRackDevLiteSeasonTapMs,      "Reverb Dev Lite Season Tap Ms",      0.5f,  220.0f, 0.01f,  29.91f, 29.91f, milliseconds) \
    D (X, reverbRackDevLiteSeasonMix,        "Reverb Dev Lite Season Mix",         0.0f,  0.9f,   0.01f,  0.48f,  0.48f,  percent) \
    D (X, reverbRackDevLiteSeasonTap2Ms,     "Reverb Dev Lite Season Tap2 Ms",     0.5f,  220.0f, 0.01f, 126.21f, 126.21f, milliseconds) \
    D (X, reverbRackDevLiteSeasonMix2,       "Reverb Dev Lite Season Mix2",        0.0f,  0.9f,   0.01f,  0.16f,  0.16f,  percent) \
    D (X, reverbRackDevLiteSeasonPolarity,   "Reverb Dev Lite Season Polarity",   -1.0f,  1.0f,   0.01f,  0.62f,  0.62f,  twoDecimals) \
    D (X, reverbRackDevLiteHadamardFlavor,   "Reverb Dev Lite Hadamard Flavor",    0.0f,  1.0f,   0.01f,  1.0f,   1.0f,   percent) \
    D (X, reverbRackDevLiteOutputPolarity,   "Reverb Dev Lite Output Polarity",   -1.0f,  1.0f,   0.01f,  0.1f,   0.1f,   twoDecimals) \
    D (X, reverbRackDevLiteSideTone,         "Reverb Dev Lite Side Tone",          0.0f,  1.0f,   0.01f,  0.15f,  0.15f,  percent) \
    D (X, reverbRackDevLiteOutputTone,       "Reverb Dev Lite Output Tone",        0.0f,  1.0f,   0.01f,  0.29f,  0.29f,  percent) \
    D (X, reverbRackDevLiteFeedbackFloor,    "Reverb Dev Lite Feedback Floor",     0.0f,  0.95f,  0.001f, 0.0f,   0.0f,   threeDecimals) \
    D (X, reverbRackDevLiteFeedbackCeiling,  "Reverb Dev Lite Feedback Ceiling",   0.2f,  0.955f, 0.001f, 0.85f,  0.85f,  threeDecimals) \
    D (X, reverbRackDevLiteTailExtSend,      "Reverb Dev Lite Tail Ext Send",      0.0f,  1.0f,   0.001f, 0.45f,  0.45f,  percent) \
    D (X, reverbRackDevLiteTailExtMix,       "Reverb Dev Lite Tail Ext Mix",       0.0f,  1.0f,   0.001f, 0.77f,  0.77f,  percent) \
    D (X, reverbRackDevLiteTailExtRt60,      "Reverb Dev Lite Tail Ext RT60",      0.5f,  10.0f,  0.01f,  4.5f,   4.5f,   seconds) \
    D (X, reverbRackDevLiteTailExtDamping,   "Reverb Dev Lite Tail Ext Damping",   0.0f,  1.0f,   0.001f, 0.2f,   0.2f,   percent) \
    D (X, reverbRackDevLiteTailExtDelayMs,   "Reverb Dev Lite Tail Ext Delay Ms",  60.0f, 480.0f, 0.1f,   90.0f,  90.0f,  millisecondsOneDecimal) \
    D (X, reverbRackDevLiteTailExtDiffusion, "Reverb Dev Lite Tail Ext Diffusion", 0.0f,  1.0f,   0.001f, 1.0f,   1.0f,   percent)

// A developer row as a full parameter row.
#define QORVANE_DEV_AS_PARAMETER(X, id, name, lo, hi, step, def, snapDef, text) \
    X (reverb, id, name, floating, linear (lo, hi, step), def, text, notAutomatable)

// All 169 parameters in layout order (which is the host's index order).
#define QORVANE_PARAMETERS(X) \
    /* general */ \
    X (general,  inputGain,                 "Input",                       floating, linear (-30.0f, 30.0f, 0.01f),            0.0f,    inputGain,         automatable) \
    X (general,  outputGain,                "Output",                      floating, linear (-30.0f, 30.0f, 0.1f),             0.0f,    decibel,           automatable) \
    X (general,  gateThreshold,             "Gate",                        floating, linear (-100.0f, 0.0f, 0.1f),             0.0f,    gateThreshold,     automatable) \
    X (general,  tabBypassPedals,           "Pedals Bypass",               boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (general,  tabBypassAmp,              "Amps Bypass",                 boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (general,  tabBypassCab,              "Cabs Bypass",                 boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (general,  tabBypassSfx,              "Racks Bypass",                boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    /* amps */ \
    X (amps,     channelSwitch,             "Amp Selected",                boolean,  toggle(),                                 1.0f,    ampModel,          automatable) \
    X (amps,     kleanVol1,                 "777 Amp Vol1",                floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     kleanVol2,                 "777 Amp Vol2",                floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     kleanBass,                 "777 Amp Bass",                floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     kleanMid,                  "777 Amp Mid",                 floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     kleanTreble,               "777 Amp Treble",              floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     kleanMaster,               "777 Amp Master",              floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     kleanPresence,             "777 Amp Presence",            floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     kleanDepth,                "777 Amp Depth",               floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     ampKleanOutput,            "777 Amp Output",              floating, ampOutput(),                              0.0f,    decibel,           automatable) \
    X (amps,     kleanBright,               "777 Advanced Bright",         boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (amps,     kleanHPF,                  "777 Advanced HPF",            boolean,  toggle(),                                 1.0f,    classDefault,      automatable) \
    X (amps,     kleanSagOn,                "777 Advanced SAG",            boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (amps,     kleanDjent,                "777 Advanced Tight",          boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (amps,     amp7170Gain,               "7170 Amp Gain",               floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Bloom,              "7170 Amp Bloom",              floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Bass,               "7170 Amp Bass",               floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Mid,                "7170 Amp Mid",                floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Treble,             "7170 Amp Treble",             floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Master,             "7170 Amp Master",             floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Presence,           "7170 Amp Presence",           floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Depth,              "7170 Amp Depth",              floating, ampKnob(),                                5.0f,    knobPercent,       automatable) \
    X (amps,     amp7170Output,             "7170 Amp Output",             floating, ampOutput(),                              0.0f,    decibel,           automatable) \
    X (amps,     amp7170Bright,             "7170 Advanced Bright",        boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (amps,     amp7170HPF,                "7170 Advanced HPF",           boolean,  toggle(),                                 1.0f,    classDefault,      automatable) \
    X (amps,     amp7170SagOn,              "7170 Advanced SAG",           boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (amps,     amp7170Djent,              "7170 Advanced Tight",         boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (amps,     kleanPowerAmp6L6,          "777 Advanced Power Amp",      boolean,  toggle(),                                 1.0f,    powerAmpTube,      automatable) \
    X (amps,     amp7170PowerAmp6L6,        "7170 Advanced Power Amp",     boolean,  toggle(),                                 1.0f,    powerAmpTube,      automatable) \
    /* delay */ \
    X (delay,    delayRackSync,             "TIME Delay Sync",             boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (delay,    delayRackTime,             "TIME Delay Time",             floating, centred (20.0f, 2000.0f, 1.0f, 500.0f),   250.0f,  wholeMilliseconds, automatable) \
    X (delay,    delayRackFeedback,         "TIME Delay Feedback",         floating, linear (0.01f, 1.5f, 0.001f),             0.5f,    feedbackPercent,   automatable) \
    X (delay,    delayRackModMode,          "TIME Delay Modulation Type",  boolean,  toggle(),                                 0.0f,    modulationType,    automatable) \
    X (delay,    delayRackModDepth,         "TIME Delay Modulation Depth", floating, linear (0.0f, 1.0f, 0.01f),               0.5f,    percent,           automatable) \
    X (delay,    delayRackStereoMode,       "TIME Delay Mono or Stereo",   boolean,  toggle(),                                 1.0f,    stereoMode,        automatable) \
    X (delay,    delayRackMix,              "TIME Delay Mix",              floating, linear (0.0f, 1.0f, 0.01f),               0.25f,   percent,           automatable) \
    X (delay,    delayRackLevel,            "TIME Delay Level",            floating, linear (-12.0f, 12.0f, 0.1f),             0.0f,    decibel,           automatable) \
    X (delay,    delayRackOn,               "TIME Delay Power",            boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (delay,    delayRackDivision,         "TIME Delay Division",         choice,   choice (Choices::delayDivision),          5.0f,    classDefault,      automatable) \
    /* reverb */ \
    X (reverb,   reverbRackPredelay,        "FLOOD Reverb Predelay",       floating, centred (0.0f, 200.0f, 1.0f, 100.0f),     22.0f,   wholeMilliseconds, automatable) \
    X (reverb,   reverbRackDecay,           "FLOOD Reverb Decay",          floating, linear (0.0f, 1.0f, 0.01f),               0.5f,    decaySeconds,      automatable) \
    X (reverb,   reverbRackShimmer,         "FLOOD Reverb Shimmer",        floating, linear (0.0f, 1.0f, 0.01f),               0.0f,    percent,           automatable) \
    X (reverb,   reverbRackHpf,             "FLOOD Reverb HPF",            floating, centred (20.0f, 20000.0f, 1.0f, 500.0f),  100.0f,  frequency,         automatable) \
    X (reverb,   reverbRackLpf,             "FLOOD Reverb LPF",            floating, centred (20.0f, 20000.0f, 1.0f, 3000.0f), 6000.0f, frequency,         automatable) \
    X (reverb,   reverbRackMix,             "FLOOD Reverb Mix",            floating, linear (0.0f, 1.0f, 0.01f),               0.25f,   percent,           automatable) \
    QORVANE_REVERB_DEV_PARAMETERS (QORVANE_DEV_AS_PARAMETER, X) \
    X (reverb,   reverbRackDevAudibleLengthDebug, "Reverb Dev Audible Length Debug", boolean, toggle(),                        0.0f,    classDefault,      notAutomatable) \
    X (reverb,   reverbRackOn,              "FLOOD Reverb Power",          boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    /* chorus */ \
    X (chorus,   chorusRackRate,            "CIRCLE Chorus Rate",          floating, chorusRate(),                             0.15f,   hertz,             automatable) \
    X (chorus,   chorusRackDepth,           "CIRCLE Chorus Depth",         floating, linear (0.0f, 1.0f, 0.01f),               0.25f,   percent,           automatable) \
    X (chorus,   chorusRackMix,             "CIRCLE Chorus Mix",           floating, linear (0.0f, 1.0f, 0.01f),               0.5f,    percent,           automatable) \
    X (chorus,   chorusRackPrePost,         "CIRCLE Chorus Pre or Post",   boolean,  toggle(),                                 1.0f,    chorusPlacement,   automatable) \
    X (chorus,   chorusRackOn,              "CIRCLE Chorus Power",         boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    /* pedals */ \
    X (pedals,   compPedalCompression,      "KAMI Comp",                   floating, pedalKnob(),                              5.0f,    knobPercent,       automatable) \
    X (pedals,   compPedalOutput,           "KAMI Level",                  floating, linear (-16.0f, 16.0f, 0.1f),             0.0f,    classDefault,      automatable) \
    X (pedals,   dynaCompMode,              "KAMI Power",                  boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (pedals,   overdrivePedalDrive,       "RAIJU Drive",                 floating, pedalKnob(),                              5.0f,    knobPercent,       automatable) \
    X (pedals,   overdrivePedalTone,        "RAIJU Tone",                  floating, pedalKnob(),                              5.0f,    knobPercent,       automatable) \
    X (pedals,   overdrivePedalVolume,      "RAIJU Level",                 floating, linear (-12.0f, 12.0f, 0.1f),             0.0f,    classDefault,      automatable) \
    X (pedals,   overdrivePedalBite,        "RAIJU Bite",                  floating, pedalKnob(),                              5.0f,    knobPercent,       automatable) \
    X (pedals,   overdrivePedalVintageMode, "RAIJU Mode",                  boolean,  toggle(),                                 0.0f,    driveVoicing,      automatable) \
    X (pedals,   tsDriveMode,               "RAIJU Power",                 boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (pedals,   qorDriveDb,                "SHI Drive",                   floating, linear (0.0f, 36.0f, 0.01f),              18.0f,   decibel,           automatable) \
    X (pedals,   qorFreq,                   "SHI Frequency",               floating, centred (30.0f, 5000.0f, 1.0f, 1000.0f),  1000.0f, frequency,         automatable) \
    X (pedals,   qorAmount,                 "SHI Amount",                  floating, linear (0.0f, 1.0f, 0.001f),              0.5f,    percentOrPlain,    automatable) \
    X (pedals,   qorOn,                     "SHI Power",                   boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    /* cabs */ \
    X (cabs,     cab1Index,                 "Cab 1",                       integer,  cabIndex(),                               1.0f,    classDefault,      notAutomatable) \
    X (cabs,     cab2Index,                 "Cab 2",                       integer,  cabIndex(),                               2.0f,    classDefault,      notAutomatable) \
    X (cabs,     cab1On,                    "Cab 1 Power",                 boolean,  toggle(),                                 1.0f,    classDefault,      automatable) \
    X (cabs,     cab1PhaseFlip,             "Cab 1 Phase",                 boolean,  toggle(),                                 0.0f,    phase,             automatable) \
    X (cabs,     cab1Vol,                   "Cab 1 Level",                 floating, linear (-60.0f, 10.0f, 0.1f),             0.0f,    classDefault,      automatable) \
    X (cabs,     cab1Delay,                 "Cab 1 Delay",                 floating, linear (0.0f, 2.0f, 0.001f),              0.0f,    classDefault,      automatable) \
    X (cabs,     cab2On,                    "Cab 2 Power",                 boolean,  toggle(),                                 1.0f,    classDefault,      automatable) \
    X (cabs,     cab2PhaseFlip,             "Cab 2 Phase",                 boolean,  toggle(),                                 0.0f,    phase,             automatable) \
    X (cabs,     cab2Vol,                   "Cab 2 Level",                 floating, linear (-60.0f, 10.0f, 0.1f),             0.0f,    classDefault,      automatable) \
    X (cabs,     cab2Delay,                 "Cab 2 Delay",                 floating, linear (0.0f, 2.0f, 0.001f),              0.0f,    classDefault,      automatable) \
    X (cabs,     cabBlend,                  "Cab XY Blender",              floating, linear (0.0f, 1.0f, 0.01f),               0.0f,    classDefault,      automatable) \
    X (cabs,     shortRoomMix,              "Room Level",                  floating, linear (0.0f, 1.0f, 0.01f),               0.0f,    classDefault,      automatable) \
    X (cabs,     cabBypass,                 "Bypass Cabs",                 boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    /* eq */ \
    X (eq,       unmudOn,                   "UNMUD Power",                 boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (eq,       unmudThresh,               "UNMUD Threshold",             floating, linear (-24.0f, 0.0f, 0.1f),             -6.0f,    decibel,           automatable) \
    X (eq,       cabEqHPF,                  "EQ HPF",                      floating, fixedSkew (20.0f, 400.0f, 1.0f, 0.3f),    80.0f,   frequency,         automatable) \
    X (eq,       cabEqLPF,                  "EQ LPF",                      floating, fixedSkew (1000.0f, 20000.0f, 1.0f, 0.3f), 9000.0f, frequency,        automatable) \
    X (eq,       eq60,                      "EQ 60 Hz",                    floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       eq125,                     "EQ 125 Hz",                   floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       eq250,                     "EQ 250 Hz",                   floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       eq500,                     "EQ 500 Hz",                   floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       eq1k,                      "EQ 1 kHz",                    floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       eq2k,                      "EQ 2 kHz",                    floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       eq4k,                      "EQ 4 kHz",                    floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       eq8k,                      "EQ 8 kHz",                    floating, eqBand(),                                 0.0f,    decibel,           automatable) \
    X (eq,       cabEqBypass,               "EQ Power",                    boolean,  toggle(),                                 1.0f,    eqBypass,          automatable) \
    /* advanced */ \
    X (advanced, safeMode,                  "Limiter",                     boolean,  toggle(),                                 0.0f,    classDefault,      automatable) \
    X (advanced, hpfInputNew,               "Input Hi-pass",               floating, linear (10.0f, 1000.0f, 1.0f),            140.0f,  classDefault,      notAutomatable) \
    X (advanced, preampLowPassFreq,         "Preamp Low-pass",             floating, linear (1000.0f, 20000.0f, 1.0f),         7500.0f, classDefault,      notAutomatable) \
    X (advanced, preampHighPassFreq,        "Preamp Hi-pass",              floating, linear (10.0f, 1000.0f, 1.0f),            150.0f,  classDefault,      notAutomatable) \
    X (advanced, monoStereoMode,            "MO/ST",                       choice,   choice (Choices::monoStereo),             0.0f,    classDefault,      automatable)

// Parameter indices in layout order: Param::inputGain == 0 ... Param::monoStereoMode == 168.
enum class Param : int
{
   // This X keeps only the identifier and drops the rest through the variadic parameter, so the
   // enumerators follow row order and count ends up equal to the number of rows.
   #define X(group, id, ...) id,
    // The developer rows expand through QORVANE_DEV_AS_PARAMETER into this same X, so they take
    // the positions between reverbRackMix and reverbRackDevAudibleLengthDebug.
    QORVANE_PARAMETERS (X)
   #undef X
    count
};

namespace ParameterSpec
{
    // Derived from count rather than written out, so adding or removing a row changes it and the
    // size of descriptors together.
    constexpr int numParameters = static_cast<int> (Param::count);

    // One per row, its members in the order of the row's arguments, which is what lets the X below
    // brace-initialise it directly from a row.
    struct Descriptor
    {
        Group group;
        // Made by stringizing the row's identifier, so the ID string is always spelled exactly
        // like its Param enumerator; renaming an enumerator changes the ID string too.
        const char* id;
        // The row's display name as written in the row, a string literal.
        const char* name;
        Kind kind;
        // Built by the row's maker call, evaluated at compile time.
        Range range;
        float defaultValue;
        TextStyle text;
        Automation automation;
    };

    // Heading data for one group; rows refer to groups only by enumerator, never by these strings.
    struct GroupInfo
    {
        Group group;
        const char* id;
        const char* name;
    };

    // Entries follow the order of the Group enumerators, so entry i describes enumerator i; the
    // size of nine must change with the enum.
    constexpr std::array<GroupInfo, 9> groups {{
        { Group::general,  "general",  "General" },
        { Group::amps,     "amps",     "Amps" },
        { Group::delay,    "delay",    "Delay" },
        { Group::reverb,   "reverb",   "Reverb" },
        { Group::chorus,   "chorus",   "Chorus" },
        { Group::pedals,   "pedals",   "Pedals" },
        { Group::cabs,     "cabs",     "Cabs" },
        { Group::eq,       "eq",       "EQ" },
        { Group::advanced, "advanced", "Advanced" },
    }};

    // Expanded from the same QORVANE_PARAMETERS as Param, in the same order, so descriptors[i] is
    // the row of the enumerator whose value is i; a range maker that was not constexpr would fail
    // to compile here.
    constexpr std::array<Descriptor, numParameters> descriptors {{
       #define X(group, id, name, kind, range, def, text, automation) \
        { Group::group, #id, name, Kind::kind, range, def, TextStyle::text, Automation::automation },
        QORVANE_PARAMETERS (X)
       #undef X
    }};

    // Indexes by the enumerator's value, which equals its row position; being constexpr, it also
    // works in constant expressions.
    constexpr const Descriptor& descriptor (Param p) { return descriptors[static_cast<size_t> (p)]; }
    // Returns the stringized identifier, a string literal with static storage that stays valid for
    // the whole program; the snapshot looks up its parameters in the tree by this.
    constexpr const char* idOf (Param p) { return descriptor (p).id; }

    // True for each developer row and for the audible length debug switch, false for every other
    // row.
    constexpr bool isReverbDeveloperParameter (Param p)
    {
        switch (p)
        {
           // This D emits one case label per developer row and ignores every other argument.
           #define D(X, id, ...) case Param::id:
            // The second argument only feeds X through to D, which drops it here, so any token,
            // such as _, serves.
            QORVANE_REVERB_DEV_PARAMETERS (D, _)
           #undef D
            case Param::reverbRackDevAudibleLengthDebug:
                // The debug switch falls through to the same return as the developer cases.
                return true;
            default:
                // Covers every row outside the developer set, and Param::count as well.
                return false;
        }
    }
}
