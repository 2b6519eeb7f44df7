#include "parameters/ParameterRanges.h"

#include <algorithm>
#include <cmath>

namespace ParameterRanges
{
namespace
{
    // Where the chorus rate's two linear halves meet, in Hz; fixed, not derived
    // from the range, so the slow half keeps its resolution whatever the ends.
    constexpr float chorusRateMiddleHz = 0.5f;

    constexpr float chorusRateStartHz = 0.1f;
    constexpr float chorusRateEndHz = 5.0f;
}

float chorusRateFrom0to1 (float start, float end, float proportion)
{
    const float c = proportion < 0.0f ? 0.0f : std::min (proportion, 1.0f);

    if (c <= 0.5f)
        return start + (chorusRateMiddleHz - start) * c * 2.0f;

    return chorusRateMiddleHz + (end - chorusRateMiddleHz) * (c - 0.5f) * 2.0f;
}

float chorusRateTo0to1 (float start, float end, float value)
{
    const float d = value < start ? start : (value > end ? end : value);

    if (d <= chorusRateMiddleHz)
        return (d - start) * 0.5f / (chorusRateMiddleHz - start);

    return 0.5f + (d - chorusRateMiddleHz) * 0.5f / (end - chorusRateMiddleHz);
}

float chorusRateSnap (float, float, float value)
{
    // Hundredths of a hertz, a half rounding away from zero; deliberately not
    // limited, the range does that.
    return std::round (value * 100.0f) * 0.01f;
}

juce::NormalisableRange<float> makeChorusRateRange()
{
    return { chorusRateStartHz, chorusRateEndHz, chorusRateFrom0to1, chorusRateTo0to1, chorusRateSnap };
}

juce::NormalisableRange<float> makeKnobRange (float start, float end, float centre)
{
    juce::NormalisableRange<float> range (start, end, 0.0f);
    range.setSkewForCentre (centre == 1.0f ? (start + end) * 0.5f : centre);
    return range;
}

float skewForCentre (float start, float end, float centre)
{
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}
}
