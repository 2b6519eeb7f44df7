#include "dsp/cab/UnmudProcessor.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    std::vector<float> sine (size_t n, double hz, double rate, float amplitude)
    {
        std::vector<float> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate);
        return x;
    }

    // The level of one frequency in a stretch of signal, by correlation with
    // a sine and a cosine over whole periods.
    float levelAt (const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
    {
        double s = 0.0, c = 0.0;
        for (size_t i = from; i < to; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * hz * (double) i / rate;
            s += x[i] * std::sin (w);
            c += x[i] * std::cos (w);
        }
        return (float) (2.0 * std::sqrt (s * s + c * c) / (double) (to - from));
    }

    float toDb (float ratio) { return 20.0f * std::log10 (ratio); }

    // Runs the processor block by block with the owner's settings before every block.
    std::vector<float> run (UnmudProcessor& unmud, std::vector<float> x, bool on, float thresholdDb, int block = 256,
                            float* deepestReported = nullptr)
    {
        for (size_t start = 0; start < x.size(); start += (size_t) block)
        {
            unmud.setParameters (on, thresholdDb);
            const int n = (int) std::min ((size_t) block, x.size() - start);
            unmud.process (x.data() + start, n);
            if (deepestReported != nullptr && unmud.gainReductionDb > UnmudProcessor::idleReductionDb)
                *deepestReported = std::min (*deepestReported, unmud.gainReductionDb);
        }
        return x;
    }
}

// The static curve: 4:1 above the 4 dB knee, the knee's parabola inside it,
// never more than the limit.
TEST (UnmudProcessor, CutCurve)
{
    struct Case { float overDb; float maxCut; float kneeDb; float expected; };
    const Case cases[] {
        { 10.0f, 6.0f, 4.0f, 6.0f },           // 7.5 dB by the ratio, held at the 6 dB limit
        { 1.0f,  6.0f, 4.0f, 0.84375f },       // inside the knee: (1 + 2)^2 x 0.75 / 8
        { -2.0f, 6.0f, 4.0f, 0.0f },           // the knee's lower edge
        { 2.0f,  6.0f, 4.0f, 1.5f },           // the knee's upper edge meets the line
        { 4.0f,  6.0f, 4.0f, 3.0f },
        { 6.0f,  2.0f, 4.0f, 2.0f },           // a smaller limit
        { 3.0f,  6.0f, 0.0f, 2.25f },          // no knee
        { -1.0f, 6.0f, 0.0f, 0.0f },
        { 20.0f, 0.0f, 4.0f, 0.0f },           // no room to cut
    };

    for (const auto& c : cases)
        EXPECT_NEAR (UnmudProcessor::computeCutDb (-12.0f + c.overDb, -12.0f, c.kneeDb, c.maxCut), c.expected, 1e-5f)
            << c.overDb << " dB over";
}

// A loud low note well above the threshold is cut by the full 6 dB at its
// frequency; the reported reduction says so.
TEST (UnmudProcessor, LoudLowToneIsCutBySixDecibels)
{
    struct Case { double rate; double hz; };
    const Case cases[] { { 48000.0, 120.0 }, { 44100.0, 120.0 }, { 96000.0, 120.0 }, { 200.0, 90.0 } };

    for (const auto& c : cases)
    {
        UnmudProcessor unmud;
        unmud.prepare (c.rate);

        const auto n = (size_t) (2.0 * c.rate);
        const auto x = sine (n, c.hz, c.rate, 0.9f);
        float deepest = 0.0f;
        const auto y = run (unmud, x, true, -24.0f, 64, &deepest);

        const size_t from = n / 2;
        const size_t periods = (size_t) ((double) (n - from) * c.hz / c.rate);
        const size_t to = from + (size_t) ((double) periods * c.rate / c.hz);
        EXPECT_NEAR (toDb (levelAt (y, from, to, c.hz, c.rate) / levelAt (x, from, to, c.hz, c.rate)), -6.0f, 0.05f) << c.rate;
        EXPECT_NEAR (unmud.gainReductionDb, -6.0f, 1e-4f);
        EXPECT_NEAR (deepest, -6.0f, 1e-4f);
    }
}

// Between threshold and limit the cut follows the curve for the detector's
// level: the measured attenuation at 120 Hz matches the reported cut.
TEST (UnmudProcessor, ModerateToneIsCutByTheCurve)
{
    for (const float threshold : { -6.0f, -9.0f, -12.0f })
    {
        UnmudProcessor unmud;
        unmud.prepare (48000.0);

        const auto x = sine (96000, 120.0, 48000.0, 0.7f);
        const auto y = run (unmud, x, true, threshold);
        const float detectorDb = toDb (unmud.getDetectorLevel());
        const float curve = UnmudProcessor::computeCutDb (detectorDb, threshold, 4.0f, 6.0f);

        ASSERT_GT (curve, 0.3f) << threshold;
        ASSERT_LT (curve, 5.8f) << threshold;
        const float measured = -toDb (levelAt (y, 48000, 96000, 120.0, 48000.0) / levelAt (x, 48000, 96000, 120.0, 48000.0));
        EXPECT_NEAR (measured, curve, 0.35f) << threshold;   // the envelope ripples with the rectified sine
    }
}

// Away from the band, or below the threshold, nothing changes.
TEST (UnmudProcessor, ToneOutsideTheBandOrBelowTheThresholdIsUntouched)
{
    struct Case { double hz; float amplitude; float threshold; };
    const Case cases[] { { 1000.0, 0.5f, -6.0f }, { 1000.0, 1.0f, -6.0f }, { 120.0, 0.01f, -6.0f }, { 3000.0, 0.9f, -12.0f } };

    for (const auto& c : cases)
    {
        UnmudProcessor unmud;
        unmud.prepare (48000.0);
        const auto x = sine (48000, c.hz, 48000.0, c.amplitude);
        float deepest = 0.0f;
        const auto y = run (unmud, x, true, c.threshold, 256, &deepest);

        float worst = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs (y[i] - x[i]));

        EXPECT_LT (worst, 1e-5f * c.amplitude) << c.hz << " Hz";
        EXPECT_EQ (deepest, 0.0f) << c.hz << " Hz";   // never reported a cut
    }
}

// Switched off while cutting, the cut glides away without a step and the stage
// falls idle: nothing reported, no tail, the signal passes untouched.
TEST (UnmudProcessor, SwitchingOffReleasesTheCutSmoothly)
{
    UnmudProcessor unmud;
    unmud.prepare (48000.0);

    const auto x = sine (96000, 120.0, 48000.0, 0.9f);
    std::vector<float> first (x.begin(), x.begin() + 48000);
    std::vector<float> second (x.begin() + 48000, x.end());

    const auto cut = run (unmud, first, true, -24.0f);
    ASSERT_TRUE (unmud.isTailActive());

    std::vector<float> y = second;
    bool wasTail = true;
    for (size_t start = 0; start < y.size(); start += 128)
    {
        unmud.setParameters (false, -24.0f);

        // The owner keeps calling while a tail remains, then stops.
        if (wasTail)
            unmud.process (y.data() + start, 128);

        wasTail = unmud.isTailActive();
    }

    EXPECT_FALSE (unmud.isTailActive());
    EXPECT_EQ (unmud.gainReductionDb, UnmudProcessor::idleReductionDb);

    const float signalStep = 0.9f * juce::MathConstants<float>::twoPi * 120.0f / 48000.0f;
    float largestStep = std::abs (y[0] - cut.back());
    for (size_t i = 1; i < y.size(); ++i)
        largestStep = std::max (largestStep, std::abs (y[i] - y[i - 1]));
    EXPECT_LT (largestStep, 1.05f * signalStep);

    // Once idle the stage passes the signal and reports nothing.
    auto later = second;
    unmud.setParameters (false, -24.0f);
    unmud.process (later.data(), (int) later.size());
    EXPECT_EQ (later, second);
    EXPECT_EQ (unmud.gainReductionDb, UnmudProcessor::idleReductionDb);
}

// A loud low note after a quiet passage is found and cut.
TEST (UnmudProcessor, LoudNoteAfterQuietPassageIsCut)
{
    UnmudProcessor unmud;
    unmud.prepare (48000.0);

    float deepest = 0.0f;
    run (unmud, sine (48000, 120.0, 48000.0, 0.001f), true, -12.0f, 256, &deepest);
    EXPECT_EQ (deepest, 0.0f);

    const auto loud = sine (24000, 120.0, 48000.0, 0.9f);
    const auto y = run (unmud, loud, true, -12.0f, 256, &deepest);
    EXPECT_NEAR (deepest, -6.0f, 1e-4f);
    EXPECT_LT (levelAt (y, 12000, 24000, 120.0, 48000.0), 0.55f * 0.9f);
}

// The threshold is held to -24..0 dB.
TEST (UnmudProcessor, ThresholdIsClamped)
{
    const auto x = sine (48000, 120.0, 48000.0, 0.3f);

    const auto outputFor = [&] (float threshold)
    {
        UnmudProcessor unmud;
        unmud.prepare (48000.0);
        return run (unmud, x, true, threshold);
    };

    EXPECT_EQ (outputFor (-40.0f), outputFor (-24.0f));
    EXPECT_EQ (outputFor (6.0f), outputFor (0.0f));
    EXPECT_NE (outputFor (-24.0f), outputFor (0.0f));
}

// The audio-thread calls allocate nothing and take no lock.
TEST (UnmudProcessor, ProcessAllocatesNothingAndTakesNoLock)
{
    UnmudProcessor unmud;
    unmud.prepare (48000.0);
    auto x = sine (4096, 120.0, 48000.0, 0.9f);

    RealtimeGuard::Scope guard;
    for (int i = 0; i < 40; ++i)
    {
        unmud.setParameters (i % 10 < 6, -24.0f + (float) (i % 5));
        unmud.process (x.data(), (int) x.size());
        unmud.reset();
    }

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (guard.counts().allocations, 0);
        EXPECT_EQ (guard.counts().locks, 0);
    }
}
