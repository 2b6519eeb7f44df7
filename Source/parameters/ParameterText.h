#pragma once

#include <juce_core/juce_core.h>

// Value texts of the parameters and their parsers. Every function is pure and
// may run on any thread a host or the editor asks from. No parser ever returns
// a non-finite value: a text whose number is not finite reads as having none.
namespace ParameterText
{
    // The number at the start of a text (0 when there is none or it is not finite).
    float numberOfText (const juce::String& text);

    // Float value-to-text; the maximum length is ignored.
    juce::String knobPercentToText (float value, int maxLength);
    juce::String decibelToText (float value, int maxLength);
    juce::String inputGainToText (float value, int maxLength);
    juce::String gateThresholdToText (float value, int maxLength);
    juce::String percentToText (float value, int maxLength);
    juce::String wholeMillisecondsToText (float value, int maxLength);
    juce::String millisecondsToText (float value, int maxLength);
    juce::String millisecondsOneDecimalToText (float value, int maxLength);
    juce::String secondsToText (float value, int maxLength);
    juce::String decaySecondsToText (float value, int maxLength);
    juce::String hertzToText (float value, int maxLength);
    juce::String frequencyToText (float value, int maxLength);
    juce::String multiplierToText (float value, int maxLength);
    juce::String twoDecimalsToText (float value, int maxLength);
    juce::String threeDecimalsToText (float value, int maxLength);

    // Text-to-value.
    float plainFromText (const juce::String& text);
    float percentFromText (const juce::String& text);
    float feedbackPercentFromText (const juce::String& text);
    float knobPercentFromText (const juce::String& text);
    float gateThresholdFromText (const juce::String& text);
    float decaySecondsFromText (const juce::String& text);
    float frequencyFromText (const juce::String& text);
    float multiplierFromText (const juce::String& text);

    // A fraction typed either as shown ("50 %": a percentage) or as the raw
    // value ("0.5"); used where the value text is a percentage but a typed
    // plain number has always meant the raw value.
    float percentOrPlainFromText (const juce::String& text);

    // Boolean value-to-text.
    juce::String ampModelToText (bool value, int maxLength);
    juce::String powerAmpTubeToText (bool value, int maxLength);
    juce::String modulationTypeToText (bool value, int maxLength);
    juce::String stereoModeToText (bool value, int maxLength);
    juce::String chorusPlacementToText (bool value, int maxLength);
    juce::String driveVoicingToText (bool value, int maxLength);
    juce::String phaseToText (bool value, int maxLength);
    juce::String eqBypassToText (bool value, int maxLength);

    // Reads a switch's own two texts back (ignoring case and surrounding white
    // space); any other text falls back to the usual on/off/yes/no/true/false
    // words and finally to a number (non-zero is true).
    bool boolFromOwnText (const juce::String& text, const juce::String& trueText, const juce::String& falseText);
}
