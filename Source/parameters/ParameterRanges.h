#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The range makers of the parameter layout and the one range with conversion
// functions of its own, the chorus rate's (two linear halves meeting at 0.5 Hz).
namespace ParameterRanges
{
    float chorusRateFrom0to1 (float start, float end, float proportion);
    float chorusRateTo0to1 (float start, float end, float value);
    float chorusRateSnap (float start, float end, float value);

    juce::NormalisableRange<float> makeChorusRateRange();

    // Continuous range with centre at mid travel; a centre of exactly 1 means
    // "no centre" (the midpoint is used, so the range is linear).
    juce::NormalisableRange<float> makeKnobRange (float start, float end, float centre);

    // Skew that puts centre at mid travel: ln 0.5 / ln ((centre - start) / (end - start)).
    float skewForCentre (float start, float end, float centre);
}
