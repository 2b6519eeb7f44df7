#include "SfxRackTestSupport.h"

using namespace RackTest;

//==============================================================================
namespace
{
    struct HoldCase { float predelayMs; double holdSeconds; };

    std::ostream& operator<< (std::ostream& out, const HoldCase& c) { return out << "predelay " << c.predelayMs << " ms"; }
}

class ReverbRackUnitHoldOff : public ::testing::TestWithParam<HoldCase> {};

// Switched on from silence the unit starts cleared and holds its output at the
// dry input for the predelay (at least 10 ms); then the wet signal rises.
TEST_P (ReverbRackUnitHoldOff, OutputStaysDryForThePredelay)
{
    const auto c = GetParam();
    Host host;
    useDeveloperDefaults (host.snapshot);
    host.snapshot.reverbRackPredelay = c.predelayMs;
    host.snapshot.reverbRackMix = 0.5f;

    const auto input = noise (1.0, 0.5f, 41);
    const int onAt = samples (0.2);
    auto [left, right] = host.runWith (input, input, [&] (int start) { host.snapshot.reverbRackOn = start >= onAt; });

    const int holdBlocks = (int) (samples (c.holdSeconds) / block);

    for (int i = 0; i < onAt + holdBlocks * block; ++i)
        ASSERT_EQ (left[(size_t) i], input[(size_t) i]) << c.predelayMs << " ms, sample " << i;

    double wet = 0.0;
    for (int i = onAt + samples (c.holdSeconds + 0.05); i < onAt + samples (c.holdSeconds + 0.1); ++i)
        wet += std::abs (left[(size_t) i] - input[(size_t) i]);

    EXPECT_GT (wet, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Table, ReverbRackUnitHoldOff, ::testing::Values (
    HoldCase { 150.0f, 0.15 }, HoldCase { 0.0f, 0.01 }, HoldCase { 22.0f, 0.022 }));

//==============================================================================
// The wet corners follow the decay, and the shimmer band the corners:
// 100 Hz and 6000 Hz at decay 1 give 66 Hz and 7800 Hz, and 250 .. 3720 Hz.
// A corner is redesigned only when it has moved by more than 4 Hz (high-pass)
// or 8 Hz (low-pass), so it rests within that of its value.
TEST (ReverbRackUnit, CornersAndShimmerBandFollowTheControls)
{
    Host host;
    useDeveloperDefaults (host.snapshot);
    host.snapshot.reverbRackOn = true;
    host.snapshot.reverbRackHpf = 100.0f;
    host.snapshot.reverbRackLpf = 6000.0f;
    host.snapshot.reverbRackDecay = 1.0f;
    host.snapshot.reverbRackShimmer = 0.0f;

    const auto input = noise (0.6, 0.2f, 42);
    host.runWith (input, input, [] (int) {});

    const auto& reverb = host.rack.getReverb();
    EXPECT_NEAR (reverb.getWetHighPassCorner(), 66.0f, 4.0f);
    EXPECT_NEAR (reverb.getWetLowPassCorner(), 7800.0f, 8.0f);
    EXPECT_NEAR (reverb.getShimmerBandLow(), 250.0f, 0.01f);
    EXPECT_NEAR (reverb.getShimmerBandHigh(), 3720.0f, 0.1f);
}

//==============================================================================
namespace
{
    struct ShortDecayCase { float knob; float position; };

    std::ostream& operator<< (std::ostream& out, const ShortDecayCase& c) { return out << "knob " << c.knob; }
}

class ReverbRackUnitShortDecay : public ::testing::TestWithParam<ShortDecayCase> {};

// The bottom tenth of the decay knob is bent (0.1 x (d / 0.1)^3.2), and below a
// position of 0.1 the tail extension and the loop's ceiling shrink with
// s = (position / 0.1)^2.6.
TEST_P (ReverbRackUnitShortDecay, ShrinksTheTailExtension)
{
    const auto c = GetParam();
    Host host;
    useDeveloperDefaults (host.snapshot);
    host.snapshot.reverbRackOn = true;
    host.snapshot.reverbRackDecay = c.knob;

    const auto input = noise (0.5, 0.2f, 43);
    host.runWith (input, input, [] (int) {});

    const auto& reverb = host.rack.getReverb();
    EXPECT_NEAR (reverb.getDecayTarget(), c.position, 1.0e-5f);

    const auto& core = reverb.getCoreSettings();
    const float s = c.position >= 0.1f ? 1.0f : std::pow (c.position / 0.1f, 2.6f);
    EXPECT_NEAR (core.decayAmount, c.position, 1.0e-4f);
    EXPECT_NEAR (core.feedbackCeiling, std::min (0.85f, 0.015f + (0.85f - 0.015f) * s), 1.0e-4f);
    EXPECT_NEAR (core.tailExtSend, std::pow (s, 1.7f) * 0.45f, 1.0e-4f);
    EXPECT_NEAR (core.tailExtMix, std::pow (s, 1.85f) * 0.77f, 1.0e-4f);
    EXPECT_NEAR (core.tailExtRt60, 0.2f + (4.5f - 0.2f) * s, 1.0e-3f);
    EXPECT_NEAR (core.tailExtDamping, 0.42f + (0.2f - 0.42f) * s, 1.0e-4f);
    EXPECT_EQ (core.preDelayMs, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Table, ReverbRackUnitShortDecay, ::testing::Values (
    ShortDecayCase { 0.05f, 0.1f * std::pow (0.5f, 3.2f) },
    ShortDecayCase { 0.1f, 0.1f },
    ShortDecayCase { 0.6f, 0.6f }));

// What the processor's tail length follows: the slower band's 60 dB time of the
// network the unit builds from the snapshot, rising with the knob.
TEST (ReverbRackUnit, TailDecayFollowsTheBuiltNetwork)
{
    double previous = 0.0;

    for (const float knob : { 0.0f, 0.05f, 0.1f, 0.3f, 0.5f, 0.7f, 1.0f })
    {
        Host host;
        useDeveloperDefaults (host.snapshot);
        host.snapshot.reverbRackOn = true;
        host.snapshot.reverbRackDecay = knob;
        const auto input = noise (0.3, 0.2f, 44);
        host.runWith (input, input, [] (int) {});

        const float built = LiteReverbCore::computeLoopGains (host.rack.getReverb().getCoreSettings(), rate).lowBandSeconds;
        const float reported = ReverbRackUnit::tailDecaySeconds (host.snapshot);
        EXPECT_NEAR (reported, built, 1.0e-3f * built) << knob;
        EXPECT_GT (reported, previous) << knob;
        previous = reported;
    }
}

//==============================================================================
// With the shimmer sounding, a change of the shimmer band retunes the voices
// once they have faded; the extender keeps ringing through the retune, so the
// tail has no sample step larger than its own.
TEST (ReverbRackUnit, RetuningTheShimmerLeavesNoStep)
{
    Host host;
    useDeveloperDefaults (host.snapshot);
    host.snapshot.reverbRackOn = true;
    host.snapshot.reverbRackMix = 1.0f;
    host.snapshot.reverbRackShimmer = 1.0f;
    host.snapshot.reverbRackDecay = 0.8f;

    auto input = sine (330.0, 3.0, 0.5f);
    std::fill (input.begin() + samples (1.0), input.end(), 0.0f);
    const int changeAt = samples (1.2);
    auto [left, right] = host.runWith (input, input, [&] (int start)
    {
        host.snapshot.reverbRackHpf = start >= changeAt ? 600.0f : 100.0f;
    });

    for (const auto* channel : { &left, &right })
    {
        const float own = largestStep (*channel, samples (1.05), changeAt - samples (1.05));
        EXPECT_LE (largestStep (*channel, changeAt, samples (1.0)), 1.2f * own);
    }

    EXPECT_NEAR (host.rack.getReverb().getShimmerBandLow(), 800.0f, 0.01f);
}

// Switched off and on again before it went silent, the unit opens up from
// where its fade stands and keeps its tail: no step, no restart.
TEST (ReverbRackUnit, SwitchingBackOnDuringTheFadeKeepsTheTail)
{
    Host host;
    useDeveloperDefaults (host.snapshot);
    host.snapshot.reverbRackMix = 0.7f;
    host.snapshot.reverbRackShimmer = 0.4f;

    const auto input = sine (220.0, 2.0, 0.5f);
    const int offAt = samples (1.0), onAt = offAt + samples (0.005);
    auto [left, right] = host.runWith (input, input, [&] (int start)
    {
        host.snapshot.reverbRackOn = start < offAt || start >= onAt;
    });

    EXPECT_EQ (host.rack.getReverb().getHoldoff(), 0);
    const float own = largestStep (left, offAt - samples (0.4), samples (0.4));
    EXPECT_LE (largestStep (left, offAt - block, samples (0.3)), 1.2f * own);
}
