// The amplifier's static transfer curves: their documented values, zero at
// rest, and the SHI clipper's polarity for loud peaks.

#include "dsp/amp/AmpWaveshaperCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{
    using Curves = AmpWaveshaperCurves;

    struct CurvePoint
    {
        std::string name;
        // A std::function slot lets plain curve functions and lambdas that fix a drive argument
        // share one row type.
        std::function<float (float)> curve;
        // A tolerance of 0 makes EXPECT_NEAR demand an exact match, which the rows at the
        // clipper's ends use.
        float x, expected, tolerance;
    };

    // Some expected values are computed rather than written as literals. The powerTubeCurve row
    // builds its value from rationalTanh itself, and the shiClipCurve(-0.25) row spells its value
    // out as a sum of terms in x, x squared and x cubed.
    const std::vector<CurvePoint> curvePoints = {
        { "rationalTanh(1)", Curves::rationalTanh, 1.0f, 0.7778f, 1.0e-4f },
        { "rationalTanh(2)", Curves::rationalTanh, 2.0f, 0.9841f, 1.0e-4f },
        { "rationalTanh(3)", Curves::rationalTanh, 3.0f, 1.0f, 1.0e-6f },
        { "rationalTanh(6)", Curves::rationalTanh, 6.0f, 1.077f, 1.0e-3f },
        { "rationalTanh(10)", Curves::rationalTanh, 10.0f, 1.370f, 1.0e-3f },
        { "rationalTanh(-2)", Curves::rationalTanh, -2.0f, -0.9841f, 1.0e-4f },
        { "biasedTriode(-1, 1)", [] (float x) { return Curves::biasedTriode (x, 1.0f); }, -1.0f, -0.887f, 1.0e-3f },
        { "biasedTriode(1, 1)", [] (float x) { return Curves::biasedTriode (x, 1.0f); }, 1.0f, 0.751f, 1.0e-3f },
        { "biasedTriodeCurve08(2)", Curves::biasedTriodeCurve08, 2.0f, 0.863f, 1.0e-3f },
        { "biasedTriodeCurve08(-1)", Curves::biasedTriodeCurve08, -1.0f, -0.773f, 1.0e-3f },
        { "biasedTriodeCurve10(-1)", Curves::biasedTriodeCurve10, -1.0f, -0.887f, 1.0e-3f },
        { "shiClipCurve(1)", Curves::shiClipCurve, 1.0f, 1.0f, 0.0f },
        { "shiClipCurve(-1)", Curves::shiClipCurve, -1.0f, -1.0f, 0.0f },
        { "shiClipCurve(0.5)", Curves::shiClipCurve, 0.5f, 0.625f, 1.0e-6f },
        { "shiClipCurve(-0.25)", Curves::shiClipCurve, -0.25f, -0.25f + 0.6f * -0.0625f + 0.2f * 0.015625f, 1.0e-6f },
        { "shiClipCurve(5)", Curves::shiClipCurve, 5.0f, 1.0f, 0.0f },
        { "shiClipCurve(-40)", Curves::shiClipCurve, -40.0f, -1.0f, 0.0f },
        { "bloomTanhCurve(0.5)", Curves::bloomTanhCurve, 0.5f, (float) std::tanh (0.55), 3.0e-7f },
        { "powerTubeCurve(0.3, 2)", [] (float x) { return Curves::powerTubeCurve (x, 2.0f); }, 0.3f,
          (float) (std::tanh (Curves::rationalTanh (1.12f * 2.0f * 0.3f) + 0.05) - std::tanh (0.05)), 1.0e-6f },
    };

    class CurvePointTest : public ::testing::TestWithParam<CurvePoint> {};
}

TEST_P (CurvePointTest, MatchesItsDocumentedValue)
{
    const auto& p = GetParam();
    // Streaming the row's name makes a failure identify which curve and input missed.
    EXPECT_NEAR (p.curve (p.x), p.expected, p.tolerance) << p.name;
}

// The name generator turns each row's label into a test name, because parameter names may only
// hold letters, digits and underscores. It swaps every other character for '_' and appends the row
// index so names stay unique; "rationalTanh(1)" at index 0 becomes "rationalTanh_1__0".
INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, CurvePointTest, ::testing::ValuesIn (curvePoints),
                          [] (const auto& info)
                          {
                              std::string name;
                              // The cast to unsigned char keeps std::isalnum defined for
                              // characters with the high bit set.
                              for (char c : info.param.name)
                                  name += std::isalnum ((unsigned char) c) ? c : '_';
                              return name + "_" + std::to_string (info.index);
                          });

// Silence stays silence through every curve: exactly 0, not a rounding residue.
TEST (AmpChannelEngineCurves, EveryCurveMapsZeroToExactlyZero)
{
    for (float drive : { 0.5f, 1.0f, 1.7f, 6.0f })
    {
        EXPECT_EQ (Curves::powerTubeCurve (0.0f, drive), 0.0f);
        EXPECT_EQ (Curves::biasedTriode (0.0f, drive), 0.0f);
        EXPECT_EQ (Curves::rationalTanh (drive * 0.0f), 0.0f);
    }

    // Every curve in this list must take and return a single float so that the braced list can
    // deduce one function-pointer type.
    for (auto curve : { Curves::shiClipCurve, Curves::bloomTanhCurve, Curves::biasedTriodeCurve08,
                        Curves::biasedTriodeCurve15, Curves::biasedTriodeCurve10, Curves::fastTanh })
        EXPECT_EQ (curve (0.0f), 0.0f);
}

// SHI's clipper never falls and never flips a peak's polarity, however hard
// the drive pushes it (the bare polynomial folds back beyond 3.86).
TEST (AmpChannelEngineCurves, ShiClipIsMonotonicAndKeepsPolarity)
{
    // Seeding previous with the curve's own value at the start makes the first monotonicity check
    // pass trivially.
    float previous = Curves::shiClipCurve (-100.0f);

    for (float x = -100.0f; x <= 100.0f; x += 0.001f)
    {
        const float y = Curves::shiClipCurve (x);
        ASSERT_GE (y, previous) << "at " << x;
        ASSERT_LE (std::abs (y), 1.0f);

        // Inputs within 1e-6 of zero are skipped for the polarity check, since a product that
        // small can round to 0.
        if (std::abs (x) > 1.0e-6f)
            ASSERT_GT (y * x, 0.0f) << "polarity flipped at " << x;

        previous = y;
    }
}

// The inline tanh is within a few ulp of the real one everywhere, keeps its
// precision on small signals and saturates exactly.
TEST (AmpChannelEngineCurves, FastTanhFollowsTanh)
{
    double worstAbsolute = 0.0, worstRelative = 0.0;

    for (float x = -30.0f; x <= 30.0f; x += 3.0e-4f)
    {
        const double expected = std::tanh ((double) x);
        const double error = std::abs (Curves::fastTanh (x) - expected);
        worstAbsolute = std::max (worstAbsolute, error);

        // Relative error is only taken away from zero, where dividing by a tiny tanh would blow
        // up. The loop at 243 covers small inputs instead.
        if (std::abs (x) > 1.0e-3f)
            worstRelative = std::max (worstRelative, error / std::abs (expected));
    }

    // Multiplying by 1.05 sweeps from 1e-30 up to 1 geometrically, about 1400 points, so tiny
    // signals get as many checks as large ones.
    for (float x = 1.0e-30f; x < 1.0f; x *= 1.05f)
        worstRelative = std::max (worstRelative, std::abs (Curves::fastTanh (x) - std::tanh ((double) x)) / std::tanh ((double) x));

    EXPECT_LT (worstAbsolute, 3.0e-7);
    EXPECT_LT (worstRelative, 5.0e-7);
    EXPECT_EQ (Curves::fastTanh (50.0f), 1.0f);
    EXPECT_EQ (Curves::fastTanh (-1.0e30f), -1.0f);
    // An exact match here requires the curve to be odd-symmetric to the bit, not merely close.
    EXPECT_EQ (Curves::fastTanh (-0.3f), -Curves::fastTanh (0.3f));
}
