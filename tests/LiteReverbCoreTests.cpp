#include "SfxRackTestSupport.h"

#include "dsp/rack/LiteReverbCore.h"
#include "parameters/DecayKnobMapping.h"

using namespace RackTest;

namespace
{
    // The core's settings exactly as the FLOOD unit builds them for a decay knob
    // position, with every developer value at the layout's default.
    LiteReverbCore::Settings settingsForKnob (float knob)
    {
        Host host;
        useDeveloperDefaults (host.snapshot);
        host.snapshot.reverbRackOn = true;
        host.snapshot.reverbRackDecay = knob;
        host.snapshot.reverbRackMix = 1.0f;
        auto left = std::vector<float> ((size_t) samples (0.3), 0.0f), right = left;
        host.run (left, right);
        return host.rack.getReverb().getCoreSettings();
    }

    void runCore (LiteReverbCore& core, std::vector<float>& left, std::vector<float>& right, int blockSize)
    {
        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
            core.processStereo (left.data() + start, right.data() + start, (int) std::min ((size_t) blockSize, left.size() - start));
    }

    // Decay time of the core's wet output after a short noise burst.
    double measuredRt60 (const LiteReverbCore::Settings& settings)
    {
        LiteReverbCore core;
        core.prepare (rate);
        core.setSettings (settings);

        const int burst = samples (0.02);
        auto left = noise (14.0, 0.25f, 3);
        std::fill (left.begin() + burst, left.end(), 0.0f);
        auto right = left;
        runCore (core, left, right, block);
        return rt60Seconds (left, right, burst);
    }

    LiteReverbCore::Settings rackLike()
    {
        LiteReverbCore::Settings s;
        s.preDelayMs = 0.0f;
        return s;
    }
}

//==============================================================================
namespace
{
    struct KnobCase { float knob; };

    std::ostream& operator<< (std::ostream& out, const KnobCase& c) { return out << "knob " << c.knob; }
}

class LiteReverbCoreDecay : public ::testing::TestWithParam<KnobCase> {};

// The decay knob keeps the promise of its own text: the network's measured
// RT60 lies within a factor of 1.5 of the seconds the knob shows, and the
// tail length the processor reports (the slower band's 60 dB time) is never
// shorter than the real tail.
TEST_P (LiteReverbCoreDecay, MeasuredDecayMatchesTheKnobText)
{
    const float knob = GetParam().knob;
    const double promised = mapDecayKnobToSeconds (knob, 0.1f, 3.0f, 10.0f);
    const auto settings = settingsForKnob (knob);
    const double measured = measuredRt60 (settings);
    const double reported = LiteReverbCore::computeLoopGains (settings, rate).lowBandSeconds;

    std::printf ("decay knob %.2f: text %.2f s, measured RT60 %.2f s (x%.2f), low band %.2f s\n",
                 knob, promised, measured, measured / promised, reported);
    EXPECT_GT (measured, promised / 1.5);
    EXPECT_LT (measured, promised * 1.5);
    EXPECT_GE (reported, measured * 0.95);
}

INSTANTIATE_TEST_SUITE_P (Knob, LiteReverbCoreDecay,
                          ::testing::Values (KnobCase { 0.1f }, KnobCase { 0.3f }, KnobCase { 0.5f },
                                             KnobCase { 0.7f }, KnobCase { 1.0f }));

TEST (LiteReverbCore, DecayRisesWithTheKnob)
{
    double previous = 0.0;

    for (float knob : { 0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 1.0f })
    {
        const double measured = measuredRt60 (settingsForKnob (knob));
        EXPECT_GT (measured, previous * 1.1) << "knob " << knob;
        previous = measured;
    }
}

//==============================================================================
namespace
{
    struct CurveCase { float knob, minimum, middle, maximum, expected; };

    std::ostream& operator<< (std::ostream& out, const CurveCase& c) { return out << "knob " << c.knob << " on " << c.minimum << " / " << c.middle << " / " << c.maximum << " s"; }
}

class DecayKnobCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P (DecayKnobCurve, PassesThroughItsThreePoints)
{
    const auto c = GetParam();
    EXPECT_NEAR (mapDecayKnobToSeconds (c.knob, c.minimum, c.middle, c.maximum), c.expected, 0.0015f);
}

INSTANTIATE_TEST_SUITE_P (Cases, DecayKnobCurve, ::testing::Values (
    CurveCase { 0.0f, 0.1f, 3.0f, 10.0f, 0.1f },
    CurveCase { 0.25f, 0.1f, 3.0f, 10.0f, 1.233f },
    CurveCase { 0.5f, 0.1f, 3.0f, 10.0f, 3.0f },
    CurveCase { 0.75f, 0.1f, 3.0f, 10.0f, 5.803f },
    CurveCase { 1.0f, 0.1f, 3.0f, 10.0f, 10.0f },
    CurveCase { -1.0f, 0.1f, 3.0f, 10.0f, 0.1f },
    CurveCase { 2.0f, 0.1f, 3.0f, 10.0f, 10.0f },
    CurveCase { 0.0f, 0.01f, 3.0f, 10.0f, 0.05f },      // minimum at least 0.05 s
    CurveCase { 1.0f, 1.0f, 1.0f, 1.02f, 1.05f }));     // maximum at least minimum + 0.05 s

//==============================================================================
// The decay law: the shaped decay passes 0, 0.5 and 1; each band's loop gain
// gives its 60 dB time over one pass of the whole loop (line and allpasses);
// the ceilings and the floor hold.
TEST (LiteReverbCoreDecayLaw, ShapedDecayPassesItsPoints)
{
    for (const auto& [position, shaped] : std::vector<std::pair<float, float>> { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } })
    {
        auto s = rackLike();
        s.decayAmount = position;
        EXPECT_NEAR (LiteReverbCore::computeLoopGains (s, rate).shapedDecay, shaped, 1.0e-5f) << position;
    }
}

TEST (LiteReverbCoreDecayLaw, BandTimesFollowTheKnobOverTheWholeLoop)
{
    auto s = rackLike();
    s.decayAmount = 0.5f;
    s.feedbackCeiling = 0.968f;
    s.damping = 0.3f;
    s.bassMult = 1.6f;
    const auto g = LiteReverbCore::computeLoopGains (s, rate);

    const double loopSeconds = (57.0 + 36.5 + 30.0 + 73.0) * 0.001;
    EXPECT_NEAR (g.loopSeconds, loopSeconds, 1.0e-4);
    EXPECT_NEAR (g.decaySeconds, 3.0, 1.0e-4);

    // T_hi = T (1 + 0.1 B) (0.96 + 0.12 (1 - damping)); T_lo = m T (1.02 + 0.12 B).
    const double shaped = 0.5;
    const double highSeconds = 3.0 * (1.0 + 0.1 * shaped) * (0.96 + 0.12 * 0.7);
    const double m = 1.0 + std::pow (0.5, 0.65) * 0.6;
    const double lowSeconds = m * 3.0 * (1.02 + 0.12 * shaped);
    EXPECT_NEAR (g.highBand, std::pow (10.0, -3.0 * loopSeconds / highSeconds), 1.0e-4);
    EXPECT_NEAR (g.lowBand, std::pow (10.0, -3.0 * loopSeconds / lowSeconds), 1.0e-4);
    EXPECT_NEAR (g.highBandSeconds, highSeconds, 1.0e-3);
    EXPECT_NEAR (g.lowBandSeconds, lowSeconds, 1.0e-3);
}

namespace
{
    struct CeilingCase { float ceiling, floor, damping, decay, maximumHigh, maximumLow, minimum; };

    std::ostream& operator<< (std::ostream& out, const CeilingCase& c) { return out << "ceiling " << c.ceiling << ", floor " << c.floor; }
}

class LiteReverbCoreCeilings : public ::testing::TestWithParam<CeilingCase> {};

TEST_P (LiteReverbCoreCeilings, LoopGainsStayInTheirBounds)
{
    const auto c = GetParam();
    auto s = rackLike();
    s.feedbackCeiling = c.ceiling;
    s.feedbackFloor = c.floor;
    s.damping = c.damping;
    s.decayAmount = c.decay;
    const auto g = LiteReverbCore::computeLoopGains (s, rate);
    EXPECT_LE (g.highBand, c.maximumHigh + 1.0e-6f);
    EXPECT_LE (g.lowBand, c.maximumLow + 1.0e-6f);
    EXPECT_GE (g.highBand, c.minimum - 1.0e-6f);
    EXPECT_GE (g.lowBand, c.minimum - 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Cases, LiteReverbCoreCeilings, ::testing::Values (
    CeilingCase { 2.0f, 0.0f, 0.0f, 1.0f, 0.968f, 0.974f, 0.0f },     // never above 0.968 / 0.974
    CeilingCase { 0.85f, 0.0f, 0.3f, 1.0f, 0.847f, 0.8530f, 0.0f },   // ceiling less 0.01 x damping
    CeilingCase { 0.5f, 0.95f, 0.0f, 0.0f, 0.96f, 0.96f, 0.95f }));   // a floor of 0.95 lifts both to 0.96

// A floor of 0.95 lifts both ceilings to 0.96: a long decay sits on them, a
// short one on the floor.
TEST (LiteReverbCoreDecayLaw, FloorOfNinetyFiveLiftsBothCeilingsToNinetySix)
{
    struct Case { float position, high, low; };

    // At full decay the low ceiling sits 0.006 x B (B = 1) above the high one.
    for (const auto& c : { Case { 1.0f, 0.96f, 0.966f }, Case { 0.0f, 0.95f, 0.95f } })
    {
        auto s = rackLike();
        s.feedbackFloor = 0.95f;
        s.feedbackCeiling = 0.5f;
        s.damping = 0.0f;
        s.decayMaxSeconds = 60.0f;      // a raw gain above the ceilings at full decay
        s.decayAmount = c.position;
        const auto g = LiteReverbCore::computeLoopGains (s, rate);
        EXPECT_NEAR (g.highBand, c.high, 1.0e-6f) << c.position;
        EXPECT_NEAR (g.lowBand, c.low, 1.0e-6f) << c.position;
    }
}

//==============================================================================
TEST (LiteReverbCoreLayout, SeedsThatRoundAlikeGiveTheSameLayout)
{
    EXPECT_EQ (LiteReverbCore::seedIndexFor (0.5f), LiteReverbCore::seedIndexFor (0.5004f));
    EXPECT_NE (LiteReverbCore::seedIndexFor (0.5f), LiteReverbCore::seedIndexFor (0.51f));

    LiteReverbCore a, b, c;
    auto s = rackLike();
    s.layoutSeed = 0.5f;
    a.setSettings (s);
    s.layoutSeed = 0.5004f;
    b.setSettings (s);
    s.layoutSeed = 0.9f;
    c.setSettings (s);

    bool anyDifferent = false;

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (a.getLoopTapFactor (k), b.getLoopTapFactor (k));
        EXPECT_NEAR (a.getLoopTapFactor (k), 1.0f, 0.0601f);
        EXPECT_TRUE (a.getLayoutSign (k) == 1.0f || a.getLayoutSign (k) == -1.0f);
        anyDifferent = anyDifferent || a.getLoopTapFactor (k) != c.getLoopTapFactor (k);
    }

    EXPECT_TRUE (anyDifferent);
}

TEST (LiteReverbCore, SeasonMixesAreScaledToNinetyFivePercentTogether)
{
    LiteReverbCore core;
    auto s = rackLike();
    s.seasonMix = 0.9f;
    s.seasonMix2 = 0.9f;
    core.setSettings (s);
    EXPECT_NEAR (core.getSeasonMix (0), 0.475f, 1.0e-6f);
    EXPECT_NEAR (core.getSeasonMix (1), 0.475f, 1.0e-6f);
}

// The lines hold what their longest reads need, not ten seconds, and those
// reads still reach: a 500 ms loop sounds different from a 490 ms one, and a
// 480 ms tail extension from a 470 ms one.
TEST (LiteReverbCore, LinesAreSizedToTheirLongestRead)
{
    {
        LiteReverbCore core;
        core.prepare (rate);
        EXPECT_LT (core.getLineMemoryBytes(), (size_t) 1200 * 1024);
    }

    struct Case { float loopMs, tailMs; };
    std::vector<std::vector<float>> outputs;

    for (const auto& c : { Case { 490.0f, 480.0f }, Case { 500.0f, 480.0f }, Case { 500.0f, 470.0f } })
    {
        LiteReverbCore core;
        auto s = rackLike();
        s.loopMs = c.loopMs;
        s.tailExtDelayMs = c.tailMs;
        s.decayAmount = 0.9f;
        core.setSettings (s);
        core.prepare (rate);

        auto left = std::vector<float> ((size_t) samples (2.0), 0.0f);
        addBurst (left, 0, 1000.0, 0.5f);
        auto right = left;
        runCore (core, left, right, block);
        outputs.push_back (left);
    }

    const auto largestDifference = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        float d = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d;
    };

    EXPECT_GT (largestDifference (outputs[0], outputs[1]), 1.0e-4f);
    EXPECT_GT (largestDifference (outputs[1], outputs[2]), 1.0e-4f);
}

//==============================================================================
// Silence in gives exact silence out, in both variants.
TEST (LiteReverbCore, SilenceStaysSilent)
{
    LiteReverbCore core;
    core.prepare (rate);
    core.setSettings (rackLike());
    auto left = std::vector<float> (4096, 0.0f), right = left, mono = left;
    runCore (core, left, right, block);
    core.processMono (mono.data(), (int) mono.size());

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], 0.0f);
        ASSERT_EQ (right[i], 0.0f);
        ASSERT_EQ (mono[i], 0.0f);
    }
}

// With the wet ramp at 0 the output is dry x input exactly.
TEST (LiteReverbCore, WetAtZeroLeavesTheDryTermOnly)
{
    LiteReverbCore core;
    core.prepare (rate);
    auto s = rackLike();
    s.wet = 0.0f;
    s.dry = 0.5f;
    core.setSettings (s);
    core.prepare (rate);   // the ramps rest on their targets

    const auto input = noise (0.2, 0.5f, 9);
    auto left = input, right = input;
    runCore (core, left, right, block);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (left[i], 0.5f * input[i]);
}

// Width 0 gives identical channels; width 2 leaves them different.
TEST (LiteReverbCore, WidthZeroIsMono)
{
    for (const float width : { 0.0f, 2.0f })
    {
        LiteReverbCore core;
        auto s = rackLike();
        s.width = width;
        core.setSettings (s);
        core.prepare (rate);

        auto left = noise (0.5, 0.3f, 4), right = noise (0.5, 0.3f, 5);
        runCore (core, left, right, block);

        double difference = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            difference = std::max (difference, (double) std::abs (left[i] - right[i]));

        if (width == 0.0f)
            EXPECT_EQ (difference, 0.0);
        else
            EXPECT_GT (difference, 1.0e-3);
    }
}

// The mono variant does not hear the stereo controls.
TEST (LiteReverbCore, MonoVariantIgnoresTheStereoControls)
{
    std::vector<std::vector<float>> outputs;

    for (const float width : { 0.3f, 1.9f })
    {
        LiteReverbCore core;
        auto s = rackLike();
        s.width = width;
        s.sideTone = width * 0.5f;
        s.outputPolarity = width - 1.0f;
        s.tapRMs = 100.0f * width;
        core.setSettings (s);
        core.prepare (rate);

        auto mono = noise (0.5, 0.3f, 6);
        core.processMono (mono.data(), (int) mono.size());
        outputs.push_back (mono);
    }

    EXPECT_EQ (outputs[0], outputs[1]);
}

// The stereo network gives the same samples whatever the block size: its
// stage-by-stage runs are exactly the sample-by-sample network, with long
// delays (read ahead of a run) and with delays shorter than a run.
TEST (LiteReverbCore, OutputDoesNotDependOnTheBlockSize)
{
    for (const bool shortDelays : { false, true })
    {
        std::vector<std::vector<float>> outputs;

        for (const int blockSize : { 1, 7, 64, 128, 500 })
        {
            LiteReverbCore core;
            auto s = rackLike();

            if (shortDelays)
            {
                s.loopMs = 21.0f;
                s.seasonTapMs = 0.6f;     // a season tap of a few samples
                s.inputAp1Ms = 0.1f;      // an allpass shorter than a run
                s.sideApMs = 0.2f;
            }

            core.setSettings (s);
            core.prepare (rate);

            auto left = noise (0.6, 0.4f, 7), right = noise (0.6, 0.4f, 8);
            runCore (core, left, right, blockSize);
            left.insert (left.end(), right.begin(), right.end());
            outputs.push_back (left);
        }

        for (size_t k = 1; k < outputs.size(); ++k)
            EXPECT_EQ (outputs[k], outputs[0]) << "short delays " << shortDelays << ", block size case " << k;
    }
}

// Non-finite and huge input bursts give finite output, and the network sounds
// normally again afterwards.
TEST (LiteReverbCore, RecoversFromHostileInput)
{
    LiteReverbCore core;
    auto s = rackLike();
    core.setSettings (s);
    core.prepare (rate);

    auto left = sine (440.0, 3.0, 0.3f), right = left;
    const float hostile[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    for (int i = samples (0.5); i < samples (0.6); ++i)
        left[(size_t) i] = right[(size_t) i] = hostile[i % 5];

    runCore (core, left, right, block);

    // The dry term is 0 x input, which a non-finite input sample makes NaN at
    // that very sample; everything else is finite.
    for (size_t i = 0; i < left.size(); ++i)
    {
        const bool burst = (int) i >= samples (0.5) && (int) i < samples (0.6) && ! std::isfinite (hostile[i % 5]);

        if (! burst)
        {
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
        }
    }

    EXPECT_GT (rms (left, samples (2.0), samples (1.0)), 0.01);
    EXPECT_LT (peak (left, samples (2.0), samples (1.0)), 1.0f);
}
