#include "SfxRackTestSupport.h"

using namespace RackTest;

namespace
{
    // A TIME-only rack: no modulation, the mix all echo, the feedback at its
    // smallest, so the output is the echo alone.
    void echoOnly (ParameterSnapshot& s)
    {
        s.delayRackOn = true;
        s.delayRackMix = 1.0f;
        s.delayRackFeedback = 0.01f;
        s.delayRackModDepth = 0.0f;
        s.delayRackStereoMode = false;
    }

    // What the echo low-pass (7 kHz, Q 0.707) makes of a signal: the reference
    // an echo is compared with, so that lags measure the line alone.
    std::vector<float> throughEchoLowPass (const std::vector<float>& x)
    {
        juce::dsp::StateVariableTPTFilter<float> filter;
        filter.prepare ({ rate, 1, 1 });
        filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter.setResonance (0.707f);
        filter.setCutoffFrequency (7000.0f);
        std::vector<float> y (x.size());

        for (size_t i = 0; i < x.size(); ++i)
            y[i] = filter.processSample (0, x[i]);

        return y;
    }
}

//==============================================================================
namespace
{
    struct LagCase { const char* what; bool synced; float tempo; int division; float freeMs; bool stereo; double left, right; };

    std::ostream& operator<< (std::ostream& out, const LagCase& c) { return out << c.what; }
}

class DelayRackUnitLag : public ::testing::TestWithParam<LagCase> {};

// Echo lags by cross-correlation against the input as the echo low-pass
// shapes it (that filter adds its own 1.5 samples of group delay): free 250 ms
// is 12000 samples; synced 120 BPM 1/4 is 24000 and 100 BPM 1/8D is 21600; in
// stereo mode the right echo comes 8 ms (384 samples) after the left.
TEST_P (DelayRackUnitLag, EchoArrivesOnTime)
{
    const auto c = GetParam();
    Host host;
    echoOnly (host.snapshot);
    host.snapshot.delayRackSync = c.synced;
    host.snapshot.delayRackDivision = c.division;
    host.snapshot.delayRackTime = c.freeMs;
    host.snapshot.delayRackStereoMode = c.stereo;
    host.tempo = c.tempo;

    std::vector<float> input ((size_t) (c.right + samples (0.5)), 0.0f);
    const auto burst = noise (0.02, 0.5f, 21);
    std::copy (burst.begin(), burst.end(), input.begin() + samples (0.1));

    auto [left, right] = host.runMono (input);
    const auto reference = throughEchoLowPass (input);

    EXPECT_NEAR (lagOf (reference, left, (int) c.left - 500, (int) c.left + 500), c.left, 1.0) << c.what;
    EXPECT_NEAR (lagOf (reference, right, (int) c.right - 500, (int) c.right + 500), c.right, 1.0) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, DelayRackUnitLag, ::testing::Values (
    LagCase { "free 250 ms", false, 120.0f, 5, 250.0f, false, 12000.0, 12000.0 },
    LagCase { "free 250 ms, stereo", false, 120.0f, 5, 250.0f, true, 12000.0, 12384.0 },
    LagCase { "free 2000 ms, the longest", false, 120.0f, 5, 2000.0f, false, 96000.0, 96000.0 },
    LagCase { "free 20 ms, the shortest", false, 120.0f, 5, 20.0f, true, 960.0, 1344.0 },
    LagCase { "120 BPM 1/4", true, 120.0f, 5, 250.0f, false, 24000.0, 24000.0 },
    LagCase { "100 BPM 1/8D", true, 100.0f, 7, 250.0f, false, 21600.0, 21600.0 },
    LagCase { "tempo 0 is 120 BPM", true, 0.0f, 5, 250.0f, false, 24000.0, 24000.0 },
    LagCase { "NaN tempo is 120 BPM", true, std::numeric_limits<float>::quiet_NaN(), 5, 250.0f, false, 24000.0, 24000.0 }));

//==============================================================================
namespace
{
    struct RepeatCase { float feedback; double dbPerRepeat; double tolerance; };

    std::ostream& operator<< (std::ostream& out, const RepeatCase& c) { return out << "feedback " << c.feedback; }
}

class DelayRackUnitRepeats : public ::testing::TestWithParam<RepeatCase> {};

// Each repeat comes back 0.98 x feedback as loud (up to unity feedback):
// -6.2 dB per repeat at 0.5, -0.18 dB at 1.0.
TEST_P (DelayRackUnitRepeats, LevelDropsByTheLoopCoefficient)
{
    const auto c = GetParam();
    Host host;
    echoOnly (host.snapshot);
    host.snapshot.delayRackFeedback = c.feedback;

    const double period = 0.25;
    std::vector<float> input ((size_t) samples (2.0), 0.0f);
    const auto tone = sine (1000.0, 0.04, 0.001f);
    std::copy (tone.begin(), tone.end(), input.begin());

    auto [left, right] = host.runMono (input);
    std::vector<double> levels;

    for (int repeat = 3; repeat <= 6; ++repeat)
        levels.push_back (levelDb (left, samples (repeat * period + 0.01), samples (0.02), 1000.0));

    for (size_t k = 1; k < levels.size(); ++k)
        EXPECT_NEAR (levels[k] - levels[k - 1], c.dbPerRepeat, c.tolerance) << "repeat " << k + 3;
}

INSTANTIATE_TEST_SUITE_P (Table, DelayRackUnitRepeats, ::testing::Values (
    RepeatCase { 0.5f, 20.0 * std::log10 (0.49), 0.05 },
    RepeatCase { 1.0f, 20.0 * std::log10 (0.98), 0.02 }));

// Feedback 1.5 oscillates but stays bounded: 20 s of full-scale noise give a
// finite echo that the limiter holds at -0.01 dBFS, and it keeps ringing.
TEST (DelayRackUnit, SelfOscillationStaysBounded)
{
    Host host;
    echoOnly (host.snapshot);
    host.snapshot.delayRackFeedback = 1.5f;
    host.snapshot.delayRackModDepth = 0.5f;
    host.snapshot.delayRackStereoMode = true;

    auto input = noise (21.0, 1.0f, 22);
    std::fill (input.begin() + samples (20.0), input.end(), 0.0f);
    auto [left, right] = host.runMono (input);

    // Once the switch has faded in (15 ms) the output is the echo alone.
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;

        if ((int) i >= samples (0.02))
        {
            ASSERT_LE (std::abs (left[i]), 0.9990f) << i;
            ASSERT_LE (std::abs (right[i]), 0.9990f) << i;
        }
    }

    EXPECT_GT (rms (left, samples (20.5), samples (0.5)), 0.1);
}

//==============================================================================
namespace
{
    struct LevelCase { float levelDb; };

    std::ostream& operator<< (std::ostream& out, const LevelCase& c) { return out << c.levelDb << " dB"; }
}

class DelayRackUnitLevel : public ::testing::TestWithParam<LevelCase> {};

// The level sets the echo and never the dry signal: switching the delay on
// changes the dry level only by the equal-power mix (cos 22.5 degrees at mix
// 0.25), whatever the level, and the echo follows the level in dB.
TEST_P (DelayRackUnitLevel, ScalesTheEchoNotTheDrySignal)
{
    const float level = GetParam().levelDb;

    {
        Host host;
        host.snapshot.delayRackTime = 500.0f;
        host.snapshot.delayRackMix = 0.25f;
        host.snapshot.delayRackLevel = level;
        host.snapshot.delayRackModDepth = 0.0f;

        const auto input = sine (1000.0, 1.0, 0.5f);
        const int onAt = samples (0.3);
        auto [left, right] = host.runWith (input, input, [&] (int start) { host.snapshot.delayRackOn = start >= onAt; });

        const double dry = levelDb (left, samples (0.1), samples (0.15), 1000.0);
        const double delayOn = levelDb (left, onAt + samples (0.05), samples (0.3), 1000.0);
        EXPECT_NEAR (dry, 20.0 * std::log10 (0.5), 0.01);
        EXPECT_NEAR (delayOn - dry, 20.0 * std::log10 (std::cos (0.25 * pi / 2.0)), 0.02) << level;
        EXPECT_LE (largestStep (left, onAt - block, samples (0.1)), 1.05f * largestStep (left, samples (0.1), samples (0.1)));
    }

    // The echo alone, against the same echo at 0 dB.
    std::vector<double> echoes;

    for (const float l : { 0.0f, level })
    {
        Host host;
        echoOnly (host.snapshot);
        host.snapshot.delayRackLevel = l;
        std::vector<float> input ((size_t) samples (0.5), 0.0f);
        const auto tone = sine (1000.0, 0.04, 0.05f);
        std::copy (tone.begin(), tone.end(), input.begin());
        auto [left, right] = host.runMono (input);
        echoes.push_back (levelDb (left, samples (0.26), samples (0.02), 1000.0));
    }

    EXPECT_NEAR (echoes[1] - echoes[0], level, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Table, DelayRackUnitLevel, ::testing::Values (LevelCase { -12.0f }, LevelCase { 0.0f }, LevelCase { 12.0f }));

//==============================================================================
// A division change while synced jumps by a crossfade: no sample step larger
// than the sound's own, from the change through the first echoes at the new
// time, and the echo then sits at the new division.
TEST (DelayRackUnit, DivisionChangeLeavesNoStep)
{
    Host host;
    host.snapshot.delayRackOn = true;
    host.snapshot.delayRackSync = true;
    host.snapshot.delayRackDivision = 5;     // 1/4 at 120 BPM: 500 ms
    host.snapshot.delayRackMix = 0.5f;
    host.snapshot.delayRackFeedback = 0.5f;

    const auto input = sine (220.0, 4.0, 0.5f);
    const int changeAt = samples (2.0);
    auto [left, right] = host.runWith (input, input, [&] (int start)
    {
        host.snapshot.delayRackDivision = start >= changeAt ? 8 : 5;   // to 1/8: 250 ms
    });

    // The sound's own steps: before the change and once the new echoes settle.
    for (const auto* channel : { &left, &right })
    {
        const float own = std::max (largestStep (*channel, changeAt - samples (0.5), samples (0.5)),
                                    largestStep (*channel, changeAt + samples (1.5), samples (0.5)));
        EXPECT_LE (largestStep (*channel, changeAt - block, samples (1.5)), 1.2f * own);
    }

    EXPECT_NEAR (host.rack.getDelay().getTargetDelaySamples(), 12000.0f, 2.0f);
}

//==============================================================================
namespace
{
    struct SaturateCase { float x; float expected; float tolerance; };

    std::ostream& operator<< (std::ostream& out, const SaturateCase& c) { return out << "x = " << c.x; }
}

class DelayRackUnitSaturate : public ::testing::TestWithParam<SaturateCase> {};

// The loop's saturator: nearly linear when small, odd, approaching 1 / 0.35
// when huge, 0 for a non-finite input.
TEST_P (DelayRackUnitSaturate, Curve)
{
    const auto c = GetParam();
    EXPECT_NEAR (DelayRackUnit::saturate (c.x), c.expected, c.tolerance) << c.x;
    EXPECT_NEAR (DelayRackUnit::saturate (-c.x), -c.expected, c.tolerance) << -c.x;
}

INSTANTIATE_TEST_SUITE_P (Table, DelayRackUnitSaturate, ::testing::Values (
    SaturateCase { 0.0f, 0.0f, 0.0f },
    SaturateCase { 0.001f, 0.00099965f, 1.0e-8f },
    SaturateCase { 1.0f, (28.0f / 36.0f) / (1.0f + 0.35f * 28.0f / 36.0f), 1.0e-6f },
    SaturateCase { 3.0f, (3.0f * 36.0f / 108.0f) / (1.0f + 0.35f * 1.0f), 1.0e-6f },
    SaturateCase { 1.0e30f, 1.0f / 0.35f, 1.0e-5f },
    SaturateCase { std::numeric_limits<float>::infinity(), 0.0f, 0.0f }));
