#include "parameters/ParameterText.h"

#include "parameters/DecayKnobMapping.h"

#include <cmath>

// All arithmetic here is single precision on purpose: the texts a host shows
// must not depend on whether a value took a detour through double.
namespace ParameterText
{
namespace
{
    // The decay text always speaks of the factory curve, whatever the reverb's
    // developer parameters currently hold for its three times.
    constexpr float decayMinSeconds = 0.1f;
    constexpr float decayMidSeconds = 3.0f;
    constexpr float decayMaxSeconds = 10.0f;

    constexpr float knobMax = 10.0f;
    constexpr float feedbackMin = 0.01f;
    constexpr float feedbackMax = 1.5f;

    juce::String withDecimals (float value, int decimals, const char* suffix)
    {
        return juce::String (value, decimals) + suffix;
    }

    juce::String rounded (float value, const char* suffix)
    {
        // roundToInt sends an exact half to the even neighbour: 72.5 -> 72, 73.5 -> 74.
        return juce::String (juce::roundToInt (value)) + suffix;
    }

    juce::String choose (bool value, const char* trueText, const char* falseText)
    {
        return value ? juce::String (trueText) : juce::String (falseText);
    }
}

float numberOfText (const juce::String& text)
{
    // getFloatValue reads "nan" and "inf", and a double beyond the float range
    // ("1e39") becomes inf on conversion; none of these is a usable value.
    const float number = text.getFloatValue();
    return std::isfinite (number) ? number : 0.0f;
}

//==============================================================================
juce::String knobPercentToText (float value, int)
{
    return rounded (juce::jlimit (0.0f, knobMax, value) * 10.0f, " %");
}

juce::String decibelToText (float value, int)
{
    // Fixed notation keeps the sign of a small negative value: -0.04 shows "-0.0 dB".
    return withDecimals (value, 1, " dB");
}

juce::String inputGainToText (float value, int)
{
    return withDecimals (std::abs (value) < 0.05f ? 0.0f : value, 1, " dB");
}

juce::String gateThresholdToText (float value, int)
{
    // 0 dB, the top of the range, is the gate switched off; the margin keeps a
    // value a hair below it from showing as "-0.0 dB".
    if (value >= -0.05f)
        return "OFF";

    return withDecimals (value, 1, " dB");
}

juce::String percentToText (float value, int)
{
    return rounded (value * 100.0f, " %");
}

juce::String wholeMillisecondsToText (float value, int)
{
    return rounded (value, " ms");
}

juce::String millisecondsToText (float value, int)
{
    return withDecimals (value, 2, " ms");
}

juce::String millisecondsOneDecimalToText (float value, int)
{
    return withDecimals (value, 1, " ms");
}

juce::String secondsToText (float value, int)
{
    return withDecimals (value, 2, " s");
}

juce::String decaySecondsToText (float value, int)
{
    const float knob = juce::jlimit (0.0f, 1.0f, value);
    return withDecimals (mapDecayKnobToSeconds (knob, decayMinSeconds, decayMidSeconds, decayMaxSeconds), 2, " s");
}

juce::String hertzToText (float value, int)
{
    return withDecimals (value, 2, " Hz");
}

juce::String frequencyToText (float value, int)
{
    if (value >= 1000.0f)
        return withDecimals (value / 1000.0f, 2, " kHz");

    // Truncated, not rounded: 999.9 Hz must not show as "1000 Hz" below the kHz switch.
    return juce::String (static_cast<int> (value)) + " Hz";
}

juce::String multiplierToText (float value, int)
{
    return withDecimals (value, 2, "x");
}

juce::String twoDecimalsToText (float value, int)
{
    return juce::String (value, 2);
}

juce::String threeDecimalsToText (float value, int)
{
    return juce::String (value, 3);
}

//==============================================================================
float plainFromText (const juce::String& text)
{
    return numberOfText (text);
}

float percentFromText (const juce::String& text)
{
    return numberOfText (text) * 0.01f;
}

float feedbackPercentFromText (const juce::String& text)
{
    // Limited here, not only by the range: no typed value may reach zero feedback.
    return juce::jlimit (feedbackMin, feedbackMax, numberOfText (text) * 0.01f);
}

float knobPercentFromText (const juce::String& text)
{
    // Accepts both what the knob shows ("75 %") and a knob value ("7.5"); a bare
    // number above the knob's travel can only be meant as a percentage.
    const auto trimmed = text.trim();
    float x = numberOfText (trimmed);

    if (trimmed.containsChar ('%') || x > knobMax)
        x *= 0.1f;

    return juce::jlimit (0.0f, knobMax, x);
}

float gateThresholdFromText (const juce::String& text)
{
    if (text.trim().compareIgnoreCase ("OFF") == 0)
        return 0.0f;

    return numberOfText (text);
}

float decaySecondsFromText (const juce::String& text)
{
    // The inverse of mapDecayKnobToSeconds for the factory times, in the same
    // single-precision steps so that a shown time reads back to its knob.
    const float seconds = juce::jlimit (decayMinSeconds, decayMaxSeconds, numberOfText (text));
    const float logRatio = std::log (decayMaxSeconds / decayMinSeconds);
    const float middle = juce::jlimit (0.01f, 0.99f, std::log (decayMidSeconds / decayMinSeconds) / logRatio);

    float exponent = std::log (middle) / std::log (0.5f);

    if (! std::isfinite (exponent) || exponent < 0.05f)
        exponent = 1.0f;

    const float position = juce::jlimit (0.0f, 1.0f, std::log (seconds / decayMinSeconds) / logRatio);
    return juce::jlimit (0.0f, 1.0f, std::pow (position, 1.0f / exponent));
}

float frequencyFromText (const juce::String& text)
{
    // Suffixes are counted in characters, not bytes, so any text before them survives intact.
    const auto t = text.trim().toLowerCase();

    if (t.endsWith ("khz"))
    {
        // A number that fits a float may still overflow once it is in Hz.
        const float hertz = numberOfText (t.dropLastCharacters (3)) * 1000.0f;
        return std::isfinite (hertz) ? hertz : 0.0f;
    }

    if (t.endsWith ("hz"))
        return numberOfText (t.dropLastCharacters (2));

    return numberOfText (t);
}

float multiplierFromText (const juce::String& text)
{
    // Only the lower-case x that multiplierToText writes ends the number.
    const int xIndex = text.indexOfChar ('x');
    return numberOfText (xIndex < 0 ? text : text.substring (0, xIndex));
}

float percentOrPlainFromText (const juce::String& text)
{
    const float number = numberOfText (text);
    return text.containsChar ('%') ? number * 0.01f : number;
}

//==============================================================================
juce::String ampModelToText (bool value, int)        { return choose (value, "7170", "777"); }
juce::String powerAmpTubeToText (bool value, int)    { return choose (value, "6L6", "EL84"); }
juce::String modulationTypeToText (bool value, int)  { return choose (value, "Vibrato", "Chorus"); }
juce::String stereoModeToText (bool value, int)      { return choose (value, "Stereo", "Mono"); }
juce::String chorusPlacementToText (bool value, int) { return choose (value, "Post", "Pre"); }
juce::String driveVoicingToText (bool value, int)    { return choose (value, "Vintage", "Modern"); }
juce::String phaseToText (bool value, int)           { return choose (value, "Flip", "Normal"); }

// True bypasses the equaliser, so true reads "Off".
juce::String eqBypassToText (bool value, int)        { return choose (value, "Off", "On"); }

bool boolFromOwnText (const juce::String& text, const juce::String& trueText, const juce::String& falseText)
{
    // A switch's own texts come first: the EQ bypass shows "Off" for true, and
    // the amp model's "777" must not read as a non-zero number.
    const auto trimmed = text.trim();

    if (trimmed.equalsIgnoreCase (trueText))
        return true;

    if (trimmed.equalsIgnoreCase (falseText))
        return false;

    // The words and number rule of juce::AudioParameterBool's own parser.
    const auto lower = trimmed.toLowerCase();

    if (lower == "on" || lower == "yes" || lower == "true")
        return true;

    if (lower == "off" || lower == "no" || lower == "false")
        return false;

    return trimmed.getIntValue() != 0;
}
}
