/*
 * Checks the chorus-rate mapping between a 0 .. 1 knob position and a rate in Hz in both
 * directions, its snapping, and the range object built from these functions. It then checks the
 * knob range whose skew puts a chosen centre value at mid travel. All chorus tests share the same
 * 0.1 .. 5 Hz bounds, and each table test runs its rows through one function and names the failing
 * input.
 */
#include "parameters/ParameterRanges.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The bounds every chorus call receives; makeChorusRateRange is expected to carry the same two.
constexpr float chorusStart = 0.1f;
constexpr float chorusEnd = 5.0f;

// One table row: the input handed to a mapping and the value it must return.
struct Mapping
{
    float in;
    float out;
};

// Worked through: 0.0625 lies in the lower half, so 0.1 + (0.0625 / 0.5) * 0.4 = 0.15; 0.75 lies
// in the upper half, so 0.5 + (0.25 / 0.5) * 4.5 = 2.75.
TEST (ParameterRangesChorusRate, PositionsMapToRatesInTwoLinearHalves)
{
    // Lower half 0.1 .. 0.5 Hz, upper half 0.5 .. 5 Hz; positions outside 0 .. 1 are limited.
    const std::vector<Mapping> cases {
        { 0.0f, 0.1f }, { 0.0625f, 0.15f }, { 0.25f, 0.3f }, { 0.5f, 0.5f },
        { 0.75f, 2.75f }, { 1.0f, 5.0f }, { -0.2f, 0.1f }, { 1.5f, 5.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ParameterRanges::chorusRateFrom0to1 (chorusStart, chorusEnd, c.in), c.out) << "position " << c.in;
}

TEST (ParameterRangesChorusRate, RatesMapToPositionsAndOutOfRangeRatesAreLimited)
{
    // The same rows reversed, e.g. 0.15 Hz gives (0.15 - 0.1) / 0.4 * 0.5 = 0.0625; rates below
    // 0.1 or above 5 come back as 0 or 1. The tolerance is absolute because an ulp comparison
    // against 0 fails on any tiny residue.
    const std::vector<Mapping> cases {
        { 0.1f, 0.0f }, { 0.15f, 0.0625f }, { 0.3f, 0.25f }, { 0.5f, 0.5f },
        { 2.75f, 0.75f }, { 5.0f, 1.0f }, { 0.05f, 0.0f }, { 7.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ParameterRanges::chorusRateTo0to1 (chorusStart, chorusEnd, c.in), c.out, 1.0e-6f) << "rate " << c.in;
}

TEST (ParameterRangesChorusRate, BothDirectionsAreInversesAndMonotonic)
{
    // Below every possible rate, so the first strictly-greater check passes.
    float previousRate = -1.0f;

    for (int i = 0; i <= 1000; ++i)
    {
        // Computed from i rather than summed, giving 1001 exact steps from 0 to 1, the 0.5 join
        // between the halves included.
        const float position = (float) i / 1000.0f;
        const float rate = ParameterRanges::chorusRateFrom0to1 (chorusStart, chorusEnd, position);

        // Strictly greater: no two neighbouring positions may give the same rate, not even at the
        // join.
        EXPECT_GT (rate, previousRate) << "position " << position;
        EXPECT_NEAR (ParameterRanges::chorusRateTo0to1 (chorusStart, chorusEnd, rate), position, 1.0e-6f) << "position " << position;
        previousRate = rate;
    }
}

// Halves round away from zero, so 0.125 gives 0.13 and -0.125 gives -0.13; snapping never limits,
// so 0.03 and 7 pass through unchanged.
TEST (ParameterRangesChorusRate, SnapsToHundredthsRoundingHalvesAwayFromZeroWithoutLimiting)
{
    const std::vector<Mapping> cases {
        { 0.125f, 0.13f }, { 0.314f, 0.31f }, { -0.125f, -0.13f },
        { 0.135f, 0.14f }, { 0.15f, 0.15f },
        // Outside the range: the range limits, the snap does not.
        { 0.03f, 0.03f }, { 7.0f, 7.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ParameterRanges::chorusRateSnap (chorusStart, chorusEnd, c.in), c.out) << "rate " << c.in;
}

TEST (ParameterRangesChorusRate, TheRangeUsesItsOwnFunctions)
{
    // The range's bounds and its three conversion slots must give the same numbers as the free
    // functions tested above.
    const auto range = ParameterRanges::makeChorusRateRange();

    EXPECT_FLOAT_EQ (range.start, chorusStart);
    EXPECT_FLOAT_EQ (range.end, chorusEnd);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0625f), 0.15f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.75f), 2.75f);
    EXPECT_NEAR (range.convertTo0to1 (0.3f), 0.25f, 1.0e-6f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.314f), 0.31f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (0.125f), 0.13f);
}

//==============================================================================
TEST (ParameterRangesKnob, ACentreOfOneOrTheMidpointGivesTheSameLinearRange)
{
    // A centre of 1 and a centre at the midpoint both leave the range linear, with no interval and
    // no symmetric skew.
    const auto noCentre = ParameterRanges::makeKnobRange (0.0f, 10.0f, 1.0f);
    const auto midpoint = ParameterRanges::makeKnobRange (0.0f, 10.0f, 5.0f);

    // Pointers to both ranges, so every assertion below runs once for each.
    for (const auto* range : { &noCentre, &midpoint })
    {
        EXPECT_FLOAT_EQ (range->start, 0.0f);
        EXPECT_FLOAT_EQ (range->end, 10.0f);
        EXPECT_EQ (range->interval, 0.0f);
        EXPECT_EQ (range->skew, 1.0f);
        EXPECT_FALSE (range->symmetricSkew);
        // Linear: 0 + 0.37 * 10 = 3.7.
        EXPECT_FLOAT_EQ (range->convertFrom0to1 (0.37f), 3.7f);
    }

    // 1 means "no centre" even where it would be a real centre.
    EXPECT_EQ (ParameterRanges::makeKnobRange (0.5f, 10.0f, 1.0f).skew, 1.0f);
}

// The tabled skews equal log(0.5) / log((centre - start) / (end - start)); for 0 .. 10 centred at
// 2.5 that is log 0.5 / log 0.25 = 0.5, and mid travel then gives 10 * 0.5^(1 / 0.5) = 2.5.
TEST (ParameterRangesKnob, TheCentreLandsAtMidTravel)
{
    struct Centred
    {
        float start, end, centre, skew;
    };

    // Skews as the layout's tables give them (delay time, SHI frequency, reverb filters, predelay).
    const std::vector<Centred> cases {
        { 0.0f, 10.0f, 2.5f, 0.5f },
        { 20.0f, 2000.0f, 500.0f, 0.48914f },
        { 30.0f, 5000.0f, 1000.0f, 0.42423f },
        { 20.0f, 20000.0f, 500.0f, 0.18590f },
        { 20.0f, 20000.0f, 3000.0f, 0.36428f },
        { 0.0f, 200.0f, 100.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " .. " + juce::String (c.end) + " centred at " + juce::String (c.centre));
        const auto range = ParameterRanges::makeKnobRange (c.start, c.end, c.centre);

        // The tabled skews have five decimals, hence a tolerance of a few units in the last one.
        EXPECT_NEAR (ParameterRanges::skewForCentre (c.start, c.end, c.centre), c.skew, 5.0e-6f);
        EXPECT_FLOAT_EQ (range.skew, ParameterRanges::skewForCentre (c.start, c.end, c.centre));
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // Relative tolerance: for a centre of 3000 Hz that is 0.03 Hz.
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), c.centre, c.centre * 1.0e-5f);
        // The ends hold for any skew, since 0 and 1 raised to any power are unchanged.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), c.start);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), c.end);
    }
}
}
