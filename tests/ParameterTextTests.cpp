/*
 * Tests ParameterText's conversions between parameter values and the texts a host shows and
 * accepts. It uses fixed tables of values to texts and texts to values, texts with no usable
 * number, and the two-state switch texts. A sweep then shows that every shown text reads back to
 * the same text, and a last pair of tests checks the decay curve's inverse. Functions are passed
 * as plain function pointers; the FN macro fills a row's name and pointer from one mention, so a
 * failure names the function that produced it.
 */
#include "parameters/ParameterText.h"
#include "parameters/DecayKnobMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using FloatToText = juce::String (*) (float, int);
using TextToFloat = float (*) (const juce::String&);
using BoolToText = juce::String (*) (bool, int);

// Any maximum length: every function ignores it, and a host may pass 2 as easily as 1024.
constexpr int anyLength = 2;

// One formatting row: the function's name for the trace, the function, its input and the exact
// text expected.
struct ToTextCase
{
    const char* function;
    FloatToText toText;
    float value;
    const char* expected;
};

// One parsing row; tolerance chooses between an absolute and an ulp comparison in expectValue.
struct FromTextCase
{
    const char* function;
    TextToFloat fromText;
    const char* text;
    float expected;
    float tolerance; // 0: equal within a few ulps
};

// Stringises the name for the row's first field and gives the qualified function for its second;
// undefined at the end of the namespace.
#define FN(f) #f, ParameterText::f

TEST (ParameterTextFormat, ValuesShowAsTheirTexts)
{
    // Worked: the knob percentage is value x 10, so 7.25 gives 72.5, rounded to the even 72, and
    // 7.75 gives 77.5, rounded to 78; 10.5 and -1 are first limited to the 0 .. 10 travel.
    const std::vector<ToTextCase> cases {
        // x 10 then rounded, an exact half to the even neighbour; limited to the knob's travel.
        { FN (knobPercentToText), 5.0f, "50 %" },
        { FN (knobPercentToText), 7.25f, "72 %" },
        { FN (knobPercentToText), 7.75f, "78 %" },
        { FN (knobPercentToText), 10.5f, "100 %" },
        { FN (knobPercentToText), -1.0f, "0 %" },

        { FN (inputGainToText), -0.04f, "0.0 dB" },
        { FN (inputGainToText), 0.04f, "0.0 dB" },
        { FN (inputGainToText), 0.06f, "0.1 dB" },
        { FN (inputGainToText), -0.05f, "-0.1 dB" },
        { FN (inputGainToText), -6.0f, "-6.0 dB" },

        // Only the input gain hides the sign of a value that rounds to zero.
        { FN (decibelToText), -0.04f, "-0.0 dB" },
        { FN (decibelToText), 12.0f, "12.0 dB" },

        { FN (gateThresholdToText), 0.0f, "OFF" },
        { FN (gateThresholdToText), -0.05f, "OFF" },
        { FN (gateThresholdToText), -0.06f, "-0.1 dB" },
        { FN (gateThresholdToText), -40.0f, "-40.0 dB" },

        { FN (percentToText), 0.125f, "12 %" },
        { FN (percentToText), 0.375f, "38 %" },
        { FN (percentToText), 1.0f, "100 %" },
        { FN (percentToText), 1.5f, "150 %" },

        { FN (wholeMillisecondsToText), 22.4f, "22 ms" },
        { FN (wholeMillisecondsToText), 250.5f, "250 ms" },
        { FN (wholeMillisecondsToText), 251.5f, "252 ms" },

        { FN (millisecondsToText), 3.38f, "3.38 ms" },
        { FN (millisecondsOneDecimalToText), 90.0f, "90.0 ms" },
        { FN (secondsToText), 4.5f, "4.50 s" },
        { FN (hertzToText), 0.15f, "0.15 Hz" },

        // Below 1000 truncated, never rounded up to a "1000 Hz" that the kHz form should show.
        { FN (frequencyToText), 30.0f, "30 Hz" },
        { FN (frequencyToText), 999.9f, "999 Hz" },
        { FN (frequencyToText), 1000.0f, "1.00 kHz" },
        { FN (frequencyToText), 2500.0f, "2.50 kHz" },
        { FN (frequencyToText), 20000.0f, "20.00 kHz" },

        // The decay text always speaks of the 0.1 / 3 / 10 s curve; the knob is limited to 0 .. 1.
        { FN (decaySecondsToText), 0.0f, "0.10 s" },
        { FN (decaySecondsToText), 0.25f, "1.23 s" },
        { FN (decaySecondsToText), 0.5f, "3.00 s" },
        { FN (decaySecondsToText), 1.0f, "10.00 s" },
        { FN (decaySecondsToText), -0.5f, "0.10 s" },
        { FN (decaySecondsToText), 1.5f, "10.00 s" },

        { FN (multiplierToText), 1.6f, "1.60x" },
        { FN (twoDecimalsToText), -0.68f, "-0.68" },
        { FN (threeDecimalsToText), 0.78f, "0.780" },
    };

    // Each row calls its function with anyLength and compares the whole text.
    for (const auto& c : cases)
    {
        // Names the function and value on any failure in this iteration.
        SCOPED_TRACE (std::string (c.function) + " (" + std::to_string (c.value) + ")");
        EXPECT_EQ (c.toText (c.value, anyLength), juce::String (c.expected));
    }
}

// A zero tolerance compares within a few ulps; a positive one compares absolutely, for parsers
// that go through a curve.
void expectValue (const FromTextCase& c)
{
    SCOPED_TRACE (std::string (c.function) + " (\"" + c.text + "\")");
    const float value = c.fromText (c.text);

    if (c.tolerance > 0.0f)
        EXPECT_NEAR (value, c.expected, c.tolerance);
    else
        EXPECT_FLOAT_EQ (value, c.expected);
}

TEST (ParameterTextParse, TextsReadAsTheirValues)
{
    // Knob-percent parsing treats a number up to 10 as a knob value and one above 10 as a
    // percentage, so "7.5" and "10" stay while "75" and "10.5" are divided by 10. A percent sign
    // always means a percentage ("5%" gives 0.5), and the result is limited to 0 .. 10. Feedback
    // is limited to 0.01 .. 1.5. A frequency is multiplied by 1000 only for a "kHz" suffix in any
    // case, so "2.5k" stays 2.5.
    const std::vector<FromTextCase> cases {
        { FN (plainFromText), "-6.0 dB", -6.0f, 0 },
        { FN (plainFromText), "  12.5 ms", 12.5f, 0 },

        // A percentage of travel and a knob value are both accepted.
        { FN (knobPercentFromText), "75 %", 7.5f, 0 },
        { FN (knobPercentFromText), "75", 7.5f, 0 },
        { FN (knobPercentFromText), "7.5", 7.5f, 0 },
        { FN (knobPercentFromText), "5%", 0.5f, 0 },
        { FN (knobPercentFromText), " 5 % ", 0.5f, 0 },
        { FN (knobPercentFromText), "10", 10.0f, 0 },
        { FN (knobPercentFromText), "10.5", 1.05f, 0 },
        { FN (knobPercentFromText), "150", 10.0f, 0 },
        { FN (knobPercentFromText), "150 %", 10.0f, 0 },
        { FN (knobPercentFromText), "-3", 0.0f, 0 },

        { FN (gateThresholdFromText), "off", 0.0f, 0 },
        { FN (gateThresholdFromText), " OFF ", 0.0f, 0 },
        { FN (gateThresholdFromText), "-30 dB", -30.0f, 0 },
        { FN (gateThresholdFromText), "gate", 0.0f, 0 },

        { FN (percentFromText), "50 %", 0.5f, 0 },
        { FN (percentFromText), "12", 0.12f, 0 },

        { FN (feedbackPercentFromText), "200", 1.5f, 0 },
        { FN (feedbackPercentFromText), "0", 0.01f, 0 },
        { FN (feedbackPercentFromText), "-20 %", 0.01f, 0 },
        { FN (feedbackPercentFromText), "50", 0.5f, 0 },

        // Percent when written as one, the raw value otherwise (the range limits "50").
        { FN (percentOrPlainFromText), "50 %", 0.5f, 0 },
        { FN (percentOrPlainFromText), "12%", 0.12f, 0 },
        { FN (percentOrPlainFromText), "0.5", 0.5f, 0 },
        { FN (percentOrPlainFromText), "50", 50.0f, 0 },

        { FN (frequencyFromText), "2.5 kHz", 2500.0f, 0 },
        { FN (frequencyFromText), "2.5KHZ", 2500.0f, 0 },
        { FN (frequencyFromText), " 2.50 kHz ", 2500.0f, 0 },
        { FN (frequencyFromText), "800 Hz", 800.0f, 0 },
        { FN (frequencyFromText), "800hz", 800.0f, 0 },
        { FN (frequencyFromText), "1200", 1200.0f, 0 },
        { FN (frequencyFromText), "2.5k", 2.5f, 0 },
        { FN (frequencyFromText), "kHz", 0.0f, 0 },
        { FN (frequencyFromText), "Hz", 0.0f, 0 },

        { FN (decaySecondsFromText), "3 s", 0.5f, 1.0e-5f },
        { FN (decaySecondsFromText), "1", 0.2049f, 1.0e-4f },
        { FN (decaySecondsFromText), "0.1 s", 0.0f, 0 },
        { FN (decaySecondsFromText), "0.05", 0.0f, 0 },
        { FN (decaySecondsFromText), "10 s", 1.0f, 0 },
        { FN (decaySecondsFromText), "20", 1.0f, 0 },

        // The number before the first lower-case x.
        { FN (multiplierFromText), "1.60x", 1.6f, 0 },
        { FN (multiplierFromText), "1.6", 1.6f, 0 },
        { FN (multiplierFromText), "x2", 0.0f, 0 },
    };

    // Each row is checked in its own trace.
    for (const auto& c : cases)
        expectValue (c);
}

// Each parser must return its own no-number value for every text: 0.01, its lower limit, for the
// feedback parser and 0 for all the others.
TEST (ParameterTextParse, TextsWithoutAUsableNumberTakeEachParsersNoNumberValue)
{
    // getFloatValue reads "nan", "inf" (also at the start of "Infinity") and
    // turns "1e39" into inf once it is a float: all of them are "no number".
    const std::vector<const char*> texts {
        "", "   ", "abc", "dB", " % ", "x", "kHz",
        "nan", "NaN dB", "-nan", "inf", "-inf", "Infinity", "inf %", "nan kHz", "inf Hz",
        "1e39", "-1e39", "1e39 kHz", "1e400",
    };

    struct Parser
    {
        const char* function;
        TextToFloat fromText;
        float noNumber;
    };

    const std::vector<Parser> parsers {
        { FN (plainFromText), 0.0f },
        { FN (percentFromText), 0.0f },
        { FN (percentOrPlainFromText), 0.0f },
        { FN (feedbackPercentFromText), 0.01f },
        { FN (knobPercentFromText), 0.0f },
        { FN (gateThresholdFromText), 0.0f },
        { FN (decaySecondsFromText), 0.0f },
        { FN (frequencyFromText), 0.0f },
        { FN (multiplierFromText), 0.0f },
    };

    // Nine parsers times twenty texts: 180 checks, each traced by function and text.
    for (const auto& p : parsers)
        for (auto* text : texts)
            expectValue ({ p.function, p.fromText, text, p.noNumber, 0 });

    // numberOfText itself gives 0 for a NaN and for a value that overflows a float, while 3.4e38,
    // still finite, passes through.
    EXPECT_EQ (ParameterText::numberOfText ("nan"), 0.0f);
    EXPECT_EQ (ParameterText::numberOfText ("-1e39 dB"), 0.0f);
    EXPECT_FLOAT_EQ (ParameterText::numberOfText ("3.4e38"), 3.4e38f);
}

// "1e38 kHz" is finite as read, but 1e38 x 1000 overflows a float, so it counts as no number; 3e34
// x 1000 = 3e37 still fits.
TEST (ParameterTextParse, AKilohertzNumberTooLargeInHertzReadsAsNoNumber)
{
    // Finite as kHz, infinite once multiplied into Hz.
    EXPECT_EQ (ParameterText::frequencyFromText ("1e38 kHz"), 0.0f);
    EXPECT_EQ (ParameterText::frequencyFromText ("-3e38kHz"), 0.0f);
    EXPECT_FLOAT_EQ (ParameterText::frequencyFromText ("3e34 kHz"), 3e37f);
}

//==============================================================================
struct SwitchTexts
{
    // One switch: its formatter and the two texts it must show.
    const char* function;
    BoolToText toText;
    const char* trueText;
    const char* falseText;
};

// Built once on first call; the function-local static gives every test one shared table.
const std::vector<SwitchTexts>& switchTexts()
{
    static const std::vector<SwitchTexts> texts {
        { FN (ampModelToText), "7170", "777" },
        { FN (powerAmpTubeToText), "6L6", "EL84" },
        { FN (modulationTypeToText), "Vibrato", "Chorus" },
        { FN (stereoModeToText), "Stereo", "Mono" },
        { FN (chorusPlacementToText), "Post", "Pre" },
        { FN (driveVoicingToText), "Vintage", "Modern" },
        { FN (phaseToText), "Flip", "Normal" },
        { FN (eqBypassToText), "Off", "On" },
    };
    return texts;
}

TEST (ParameterTextSwitch, EachSwitchShowsItsTwoTextsAndReadsThemBack)
{
    // For each switch the shown texts must match, and boolFromOwnText must read them back as
    // shown, in upper case, and in lower case padded with spaces or a tab.
    for (const auto& s : switchTexts())
    {
        SCOPED_TRACE (s.function);
        const auto shownTrue = s.toText (true, anyLength);
        const auto shownFalse = s.toText (false, anyLength);

        EXPECT_EQ (shownTrue, juce::String (s.trueText));
        EXPECT_EQ (shownFalse, juce::String (s.falseText));

        for (const auto& typed : { shownTrue, shownTrue.toUpperCase(), " " + shownTrue.toLowerCase() + "\t" })
            EXPECT_TRUE (ParameterText::boolFromOwnText (typed, shownTrue, shownFalse)) << typed;

        for (const auto& typed : { shownFalse, shownFalse.toUpperCase(), " " + shownFalse.toLowerCase() + " " })
            EXPECT_FALSE (ParameterText::boolFromOwnText (typed, shownTrue, shownFalse)) << typed;
    }
}

TEST (ParameterTextSwitch, OtherTextsFollowTheUsualWordsThenTheNumber)
{
    struct Case
    {
        const char* text;
        const char* trueText;
        const char* falseText;
        bool expected;
    };

    // Own texts are tried first, so "Off" means true for a switch whose true text is "Off". Next
    // come the words yes, true and on against no, false and off, in any case. Then a number, where
    // any non-zero value such as -2 is true; anything else, the empty text included, is false.
    const std::vector<Case> cases {
        // Own texts win over the number and word rules.
        { "777", "7170", "777", false },
        { "Off", "Off", "On", true },
        { "on", "Off", "On", false },

        { "on", "Flip", "Normal", true },
        { "YES", "Flip", "Normal", true },
        { " true ", "Flip", "Normal", true },
        { "off", "Flip", "Normal", false },
        { "No", "Post", "Pre", false },
        { "FALSE", "Post", "Pre", false },
        { "1", "Stereo", "Mono", true },
        { "-2", "Stereo", "Mono", true },
        { "0", "Stereo", "Mono", false },
        { "mono-ish", "Stereo", "Mono", false },
        { "", "Stereo", "Mono", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParameterText::boolFromOwnText (c.text, c.trueText, c.falseText), c.expected)
            << '"' << c.text << "\" with \"" << c.trueText << "\" / \"" << c.falseText << '"';
}

//==============================================================================
// What a host shows must read back, through the parser the parameter will use,
// to a value that shows the same text again.
struct RoundTrip
{
    // The pair's name for the failure message, the formatter, the parser and the sweep bounds.
    const char* pair;
    FloatToText toText;
    TextToFloat fromText;
    // Doubles, so the sweep points computed from them stay exact until the single conversion to
    // float.
    double first, last, step;
};

TEST (ParameterTextRoundTrip, EveryShownTextReadsBackToTheSameText)
{
    using namespace ParameterText;

    // Steps finer than the parameters' own, and not round, so that values near
    // every rounding boundary of the texts are visited.
    const std::vector<RoundTrip> pairs {
        { "knobPercent / knobPercentFrom", knobPercentToText, knobPercentFromText, 0.0, 10.0, 0.00037 },
        { "decibel / plain", decibelToText, plainFromText, -30.0, 36.0, 0.0013 },
        { "inputGain / plain", inputGainToText, plainFromText, -30.0, 30.0, 0.0013 },
        { "gateThreshold / gateThresholdFrom", gateThresholdToText, gateThresholdFromText, -100.0, 0.0, 0.0017 },
        { "percent / percentFrom", percentToText, percentFromText, 0.0, 1.0, 0.000037 },
        { "percent / feedbackPercentFrom", percentToText, feedbackPercentFromText, 0.01, 1.5, 0.000037 },
        { "percent / percentOrPlainFrom", percentToText, percentOrPlainFromText, 0.0, 1.0, 0.000037 },
        { "wholeMilliseconds / plain", wholeMillisecondsToText, plainFromText, 0.0, 2000.0, 0.13 },
        { "milliseconds / plain", millisecondsToText, plainFromText, 0.0, 500.0, 0.0077 },
        { "millisecondsOneDecimal / plain", millisecondsOneDecimalToText, plainFromText, 60.0, 480.0, 0.0031 },
        { "seconds / plain", secondsToText, plainFromText, 0.05, 10.0, 0.00013 },
        { "decaySeconds / decaySecondsFrom", decaySecondsToText, decaySecondsFromText, 0.0, 1.0, 0.00013 },
        { "hertz / plain", hertzToText, plainFromText, 0.1, 5.0, 0.000071 },
        { "frequency / frequencyFrom", frequencyToText, frequencyFromText, 20.0, 20000.0, 0.17 },
        { "multiplier / multiplierFrom", multiplierToText, multiplierFromText, 0.25, 4.0, 0.000071 },
        { "twoDecimals / plain", twoDecimalsToText, plainFromText, -1.0, 2.0, 0.000071 },
        { "threeDecimals / plain", threeDecimalsToText, plainFromText, 0.0, 1.0, 0.000071 },
    };

    for (const auto& p : pairs)
    {
        // Up to ten mismatches per pair are kept, so a broken pair fails once with examples rather
        // than thousands of times.
        juce::StringArray mismatches;

        // Ends only at the break below; the number of points depends on first, last and step.
        for (int i = 0;; ++i)
        {
            // first + i * step rather than repeated addition, so no error accumulates over tens of
            // thousands of steps.
            const auto value = static_cast<float> (p.first + i * p.step);

            // Compared in float, so a last value reached exactly is still checked.
            if (value > static_cast<float> (p.last))
                break;

            const auto shown = p.toText (value, anyLength);
            // The value read back need not equal the one shown; only its text must match. For
            // example, knob 7.26 shows "73 %", reads back as 7.3 and shows "73 %" again.
            const auto again = p.toText (p.fromText (shown), anyLength);

            if (again != shown && mismatches.size() < 10)
                mismatches.add (juce::String (value, 7) + ": \"" + shown + "\" -> \"" + again + "\"");
        }

        EXPECT_TRUE (mismatches.isEmpty()) << p.pair << "\n" << mismatches.joinIntoString ("\n");
    }
}

//==============================================================================
TEST (ParameterTextDecay, ParsingInvertsTheDecayCurve)
{
    // 101 knob positions from 0 to 1; each time in seconds, written with six decimals, must parse
    // back to its position within 1e-4.
    for (int step = 0; step <= 100; ++step)
    {
        const float knob = (float) step / 100.0f;
        // The same 0.1 / 3 / 10 s curve the decay texts use.
        const float seconds = mapDecayKnobToSeconds (knob, 0.1f, 3.0f, 10.0f);
        EXPECT_NEAR (ParameterText::decaySecondsFromText (juce::String (seconds, 6)), knob, 1.0e-4f) << seconds << " s";
    }
}

TEST (ParameterTextDecay, EveryKnobStepReadsBackFromItsTextToTheSameStep)
{
    // The decay knob moves in hundredths; typing the time it shows must land on
    // that same hundredth once the range snaps the value.
    for (int step = 0; step <= 100; ++step)
    {
        // Shown with two decimals, e.g. step 25 shows "1.23 s"; parsing must give a knob value
        // that rounds to the same hundredth, here 25.
        const auto shown = ParameterText::decaySecondsToText ((float) step / 100.0f, anyLength);
        EXPECT_EQ (juce::roundToInt (ParameterText::decaySecondsFromText (shown) * 100.0f), step) << shown;
    }
}

#undef FN
}
