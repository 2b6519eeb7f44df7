#include "dsp/amp/AmpChannelEngine.h"
#include "dsp/common/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using Design = std::function<std::array<float, 6> (double, float, float)>;
    constexpr float q = 0.707f, boost = 4.0f, cut = 0.25f;

    // Every biquad shape the product designs, at a rate, a frequency and a Q.
    const std::pair<const char*, Design> shapes[] {
        { "high-pass", [] (double rate, float hz, float withQ) { return FilterDesign::makeHighPass (rate, hz, withQ); } },
        { "low-pass", [] (double rate, float hz, float withQ) { return FilterDesign::makeLowPass (rate, hz, withQ); } },
        { "band-pass", [] (double rate, float hz, float withQ) { return FilterDesign::makeBandPass (rate, hz, withQ); } },
        { "peak, boost", [] (double rate, float hz, float withQ) { return FilterDesign::makePeakFilter (rate, hz, withQ, boost); } },
        { "peak, cut", [] (double rate, float hz, float withQ) { return FilterDesign::makePeakFilter (rate, hz, withQ, cut); } },
        { "low shelf", [] (double rate, float hz, float withQ) { return FilterDesign::makeLowShelf (rate, hz, withQ, boost); } },
        { "high shelf", [] (double rate, float hz, float withQ) { return FilterDesign::makeHighShelf (rate, hz, withQ, cut); } },
    };

    // The feedback coefficients as every filter of the product holds them:
    // divided by a0 through its single-precision reciprocal.
    struct Feedback
    {
        float a1, a2;

        explicit Feedback (const std::array<float, 6>& c)
        {
            const float a0Inverse = 1.0f / c[3];
            a1 = c[4] * a0Inverse;
            a2 = c[5] * a0Inverse;
        }

        // z^2 + a1 z + a2 has both roots strictly inside the unit circle. The
        // sums of two floats and 1 are exact in double.
        bool polesInside() const
        {
            return std::isfinite (a1) && std::isfinite (a2)
                && std::abs ((double) a2) < 1.0 && 1.0 + (double) a1 + (double) a2 > 0.0 && 1.0 - (double) a1 + (double) a2 > 0.0;
        }
    };

    std::string describe (const char* shape, float hz, double rate, const Feedback& f)
    {
        std::ostringstream text;
        text << std::setprecision (9) << shape << ", " << hz << " Hz at " << rate << " Hz: a1 " << f.a1 << ", a2 " << f.a2
             << " (1 + a1 + a2 = " << 1.0 + (double) f.a1 + (double) f.a2 << ")";
        return text.str();
    }
}

// Every shape asked for frequencies past half the rate of a low session (the
// delay's 7 kHz at 8 kHz, a 20 kHz corner at a validator's 1,234.5678 Hz):
// the design is made below Nyquist, so its poles stay inside the unit circle.
TEST (FilterDesign, EveryShapePastHalfTheRateStaysStable)
{
    for (const double rate : { 1234.5678, 8000.0, 11025.0, 14000.0 })
    {
        for (const float hz : { 7000.0f, 20000.0f })
        {
            for (const auto& [name, design] : shapes)
            {
                const Feedback f (design (rate, hz, q));
                EXPECT_TRUE (f.polesInside()) << describe (name, hz, rate, f);
            }
        }
    }
}

// Every shape at every rate from 1 to 384 kHz (each 500 Hz, and the studio
// and odd rates), at frequencies from 10 Hz up past half the rate: the poles
// of every design it gives lie strictly inside the unit circle.
TEST (FilterDesign, EveryShapeAtEveryRateKeepsItsPolesInside)
{
    std::vector<double> rates { 1234.5678, 11025.0, 12345.678, 22050.0, 44100.0, 88200.0, 176400.0, 352800.0 };

    for (int rate = 1000; rate <= 384000; rate += 500)
        rates.push_back (rate);

    int failures = 0;

    for (const double rate : rates)
    {
        for (float hz = 10.0f; hz < 30000.0f; hz *= 1.0625f)
        {
            for (const auto& [name, design] : shapes)
            {
                const Feedback f (design (rate, hz, q));

                if (! f.polesInside() && ++failures <= 20)
                    ADD_FAILURE() << describe (name, hz, rate, f);
            }
        }
    }

    EXPECT_EQ (failures, 0);
}

// Low corners at the highest rates: the poles lie within a few millionths of
// z = 1, closer than one step of single precision at a1 (about -2) can place
// them, so a design computed or rounded carelessly lands on or beyond the unit
// circle. Every shape from 10 to 40 Hz keeps its poles strictly inside, and
// its impulse response, run for 10 s as the product's filters run it (JUCE's
// transposed form, and the amplifier's direct form), stays finite and dies
// away: its last second lies 120 dB under its first.
class FilterDesignAtHighRate : public ::testing::TestWithParam<double> {};

TEST_P (FilterDesignAtHighRate, LowCornersKeepTheirPolesInsideAndTheirResponsesDieAway)
{
    const double rate = GetParam();
    const int length = juce::roundToInt (10.0 * rate), second = juce::roundToInt (rate);
    constexpr int blockSize = 4096;
    constexpr double dieAwayRatio = 1.0e-6;

    juce::ScopedNoDenormals noDenormals;   // as on the audio thread
    std::vector<float> block ((size_t) blockSize);

    // Runs an impulse through `process` (a block in place) and checks its response.
    const auto expectDiesAway = [&] (const std::string& what, const std::function<void (float*, int)>& process)
    {
        double firstPeak = 0.0, lastPeak = 0.0;

        for (int start = 0; start < length; start += blockSize)
        {
            const int n = juce::jmin (blockSize, length - start);
            std::fill (block.begin(), block.end(), 0.0f);
            block[0] = start == 0 ? 1.0f : 0.0f;
            process (block.data(), n);

            for (int i = 0; i < n; ++i)
            {
                const float y = block[(size_t) i];

                if (! std::isfinite (y))
                {
                    ADD_FAILURE() << what << ": not finite from " << (double) (start + i) / rate << " s";
                    return;
                }

                if (start + i < second)
                    firstPeak = std::max (firstPeak, (double) std::abs (y));

                if (start + i >= length - second)
                    lastPeak = std::max (lastPeak, (double) std::abs (y));
            }
        }

        EXPECT_GT (firstPeak, 0.0) << what;
        EXPECT_LE (lastPeak, dieAwayRatio * firstPeak) << what << ": first second's peak " << firstPeak;
    };

    for (int hz = 10; hz <= 40; ++hz)
    {
        for (const auto& [name, design] : shapes)
        {
            const auto c = design (rate, (float) hz, q);
            const Feedback f (c);
            const auto what = describe (name, (float) hz, rate, f);
            EXPECT_TRUE (f.polesInside()) << what;

            juce::dsp::IIR::Filter<float> transposed (new juce::dsp::IIR::Coefficients<float> (c[0], c[1], c[2], c[3], c[4], c[5]));
            transposed.reset();
            expectDiesAway (what + ", transposed form", [&] (float* x, int n)
            {
                juce::dsp::AudioBlock<float> audio (&x, 1, (size_t) n);
                transposed.process (juce::dsp::ProcessContextReplacing<float> (audio));
            });

            AmpChannelEngine::Biquad direct;
            direct.setCoefficients (c);
            expectDiesAway (what + ", direct form", [&] (float* x, int n)
            {
                direct.process (x, n);
                direct.snapToZero();
            });
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, FilterDesignAtHighRate, ::testing::Values (176400.0, 192000.0, 352800.0, 384000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });

// The shapes themselves: each design's magnitude, at a spread of frequencies,
// within 1e-4 (0.001 dB in the pass band) of the same shape designed by JUCE's
// makers in double precision; within 0.5 % for a corner as low as 80 Hz, whose
// poles near z = 1 single-precision coefficients place less exactly. At the Q
// values the product designs with, from its broadest peaks to its notches: at
// 0.707 alone, 1/Q and 2Q differ by 0.03 %, and a design taking one for the
// other would pass. The shelves go up to Q 1 (the product's are 0.5 to 0.7;
// steeper ones overshoot, and their low corners leave the 0.5 % above Q 1).
TEST (FilterDesign, EveryShapeHasItsTextbookResponse)
{
    using Reference = juce::dsp::IIR::ArrayCoefficients<double>;
    using Maker = std::function<std::array<double, 6> (double, double, double)>;

    struct Shape
    {
        size_t index;
        Maker reference;
        float highestQ;
    };

    const Shape references[] {
        { 0, [] (double rate, double hz, double withQ) { return Reference::makeHighPass (rate, hz, withQ); }, 5.0f },
        { 1, [] (double rate, double hz, double withQ) { return Reference::makeLowPass (rate, hz, withQ); }, 5.0f },
        { 2, [] (double rate, double hz, double withQ) { return Reference::makeBandPass (rate, hz, withQ); }, 5.0f },
        { 3, [] (double rate, double hz, double withQ) { return Reference::makePeakFilter (rate, hz, withQ, boost); }, 5.0f },
        { 4, [] (double rate, double hz, double withQ) { return Reference::makePeakFilter (rate, hz, withQ, cut); }, 5.0f },
        { 5, [] (double rate, double hz, double withQ) { return Reference::makeLowShelf (rate, hz, withQ, boost); }, 1.0f },
        { 6, [] (double rate, double hz, double withQ) { return Reference::makeHighShelf (rate, hz, withQ, cut); }, 1.0f },
    };

    for (const float withQ : { 0.2f, 0.3f, 0.5f, 0.707f, 1.0f, 2.0f, 5.0f })
    {
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (const auto [hz, tolerance] : { std::pair (80.0f, 5.0e-3), std::pair (700.0f, 1.0e-4),
                                                std::pair (2500.0f, 1.0e-4), std::pair (12000.0f, 1.0e-4) })
            {
                for (const auto& [shape, reference, highestQ] : references)
                {
                    if (withQ > highestQ)
                        continue;

                    const auto& [name, design] = shapes[shape];
                    const auto c = design (rate, hz, withQ);
                    const auto r = reference (rate, (double) hz, (double) withQ);
                    const juce::dsp::IIR::Coefficients<double> ours (c[0], c[1], c[2], c[3], c[4], c[5]);
                    const juce::dsp::IIR::Coefficients<double> theirs (r[0], r[1], r[2], r[3], r[4], r[5]);

                    for (const double at : { 20.0, 100.0, 500.0, 1000.0, 3000.0, 10000.0, 0.45 * rate })
                    {
                        const double expected = theirs.getMagnitudeForFrequency (at, rate);
                        EXPECT_NEAR (ours.getMagnitudeForFrequency (at, rate), expected, tolerance * std::max (1.0, expected))
                            << name << ", Q " << withQ << ", " << hz << " Hz at " << rate << " Hz, at " << at << " Hz";
                    }
                }
            }
        }
    }
}
