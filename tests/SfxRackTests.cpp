#include "SfxRackTestSupport.h"

#include "RealtimeGuard.h"

using namespace RackTest;

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    enum Unit { delayUnit = 1, chorusUnit = 2, reverbUnit = 4 };

    void switchUnits (ParameterSnapshot& s, int units)
    {
        s.delayRackOn = (units & delayUnit) != 0;
        s.chorusRackOn = (units & chorusUnit) != 0;
        s.reverbRackOn = (units & reverbUnit) != 0;
    }

    std::string unitName (int units)
    {
        std::string name;
        if (units & delayUnit)  name += "TIME ";
        if (units & chorusUnit) name += "CIRCLE ";
        if (units & reverbUnit) name += "FLOOD ";
        return name;
    }
}

//==============================================================================
namespace
{
    struct SyncCase { float tempo; int division; double expectedMs; };

    std::ostream& operator<< (std::ostream& out, const SyncCase& c) { return out << c.tempo << " BPM, division " << c.division; }
}

class SfxRackSyncedTime : public ::testing::TestWithParam<SyncCase> {};

// The synced delay time: 60000 / tempo x the division's quarter notes, within
// 20 .. 2000 ms; an unusable tempo (not above 1 BPM, or not finite) falls back
// to 120 BPM when none was seen before.
TEST_P (SfxRackSyncedTime, FollowsTempoAndDivision)
{
    const auto c = GetParam();
    Host host;
    host.snapshot.delayRackOn = true;
    host.snapshot.delayRackSync = true;
    host.snapshot.delayRackDivision = c.division;
    host.snapshot.hostTempoBpm = c.tempo;
    host.rack.setParameters (host.snapshot, host.spec);

    EXPECT_NEAR (host.rack.getDelayTimeMs(), c.expectedMs, 1.0e-6);
    EXPECT_FLOAT_EQ (host.rack.getDelay().getTimeTarget(), (float) c.expectedMs);
}

INSTANTIATE_TEST_SUITE_P (Table, SfxRackSyncedTime, ::testing::Values (
    SyncCase { 120.0f, 5, 500.0 },          // 1/4 at 120 BPM: 24000 samples
    SyncCase { 100.0f, 7, 450.0 },          // 1/8D at 100 BPM: 21600 samples
    SyncCase { 60.0f, 0, 2000.0 },          // 1/1 at 60 BPM is 4000 ms, held at 2000
    SyncCase { 300.0f, 13, 25.0 },          // 1/32 at 300 BPM
    SyncCase { 400.0f, 13, 20.0 },          // 1/32 at 400 BPM is 18.75 ms, held at 20
    SyncCase { 120.0f, 3, 666.6665 },       // 1/2T uses the stored 1.333333
    SyncCase { 120.0f, 14, 62.5 },          // a division beyond the table reads as 1/32
    SyncCase { 0.0f, 5, 500.0 },            // unusable tempos fall back to 120 BPM
    SyncCase { -90.0f, 5, 500.0 },
    SyncCase { notANumber, 5, 500.0 },
    SyncCase { infinity, 5, 500.0 }));

TEST (SfxRack, AnUnusableTempoKeepsTheLastUsableOne)
{
    Host host;
    host.snapshot.delayRackOn = true;
    host.snapshot.delayRackSync = true;
    host.snapshot.delayRackDivision = 5;

    for (const float tempo : { 90.0f, 0.0f, notANumber, -1.0f, 1.0f })
    {
        host.snapshot.hostTempoBpm = tempo;
        host.rack.setParameters (host.snapshot, host.spec);
        EXPECT_NEAR (host.rack.getDelayTimeMs(), 60000.0 / 90.0, 1.0e-6) << tempo;
    }

    // prepare and reset forget it.
    host.rack.reset();
    host.snapshot.hostTempoBpm = 0.0f;
    host.rack.setParameters (host.snapshot, host.spec);
    EXPECT_NEAR (host.rack.getDelayTimeMs(), 500.0, 1.0e-6);
}

namespace
{
    struct FreeCase { float ms; double expectedMs; };

    std::ostream& operator<< (std::ostream& out, const FreeCase& c) { return out << c.ms << " ms"; }
}

class SfxRackFreeTime : public ::testing::TestWithParam<FreeCase> {};

TEST_P (SfxRackFreeTime, IsTheKnobWithinItsRange)
{
    Host host;
    host.snapshot.delayRackTime = GetParam().ms;
    host.rack.setParameters (host.snapshot, host.spec);
    EXPECT_NEAR (host.rack.getDelayTimeMs(), GetParam().expectedMs, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Table, SfxRackFreeTime, ::testing::Values (
    FreeCase { 250.0f, 250.0 }, FreeCase { 5.0f, 20.0 }, FreeCase { 9000.0f, 2000.0 }, FreeCase { notANumber, 20.0 }));

//==============================================================================
// The tab bypass fades the whole rack to its input in 10 ms; from then on the
// output is the input, bit for bit.
TEST (SfxRack, TabBypassIsBitExactAfterItsFade)
{
    Host host;
    useDeveloperDefaults (host.snapshot);
    switchUnits (host.snapshot, delayUnit | chorusUnit | reverbUnit);
    host.snapshot.reverbRackShimmer = 0.5f;

    const auto input = noise (2.0, 0.5f, 11);
    const int switchAt = samples (1.0);
    auto [left, right] = host.runWith (input, input, [&] (int start)
    {
        if (start >= switchAt)
            host.snapshot.tabBypassSfx = true;
    });

    const int exactFrom = switchAt + samples (0.01) + block;

    for (int i = exactFrom; i < (int) input.size(); ++i)
    {
        ASSERT_EQ (left[(size_t) i], input[(size_t) i]) << i;
        ASSERT_EQ (right[(size_t) i], input[(size_t) i]) << i;
    }

    EXPECT_GT (largestStep (left, switchAt - block, exactFrom - switchAt + block), 0.0f);
    EXPECT_GT (rms (left, switchAt - samples (0.5), samples (0.4)), 0.0);
}

namespace
{
    struct OffCase { int unit; double fadeSeconds; };

    std::ostream& operator<< (std::ostream& out, const OffCase& c) { return out << unitName (c.unit); }
}

class SfxRackSwitchOff : public ::testing::TestWithParam<OffCase> {};

// Switching a unit off fades it out and then leaves the block untouched.
TEST_P (SfxRackSwitchOff, IsBitExactAfterTheFade)
{
    const auto c = GetParam();
    Host host;
    useDeveloperDefaults (host.snapshot);
    switchUnits (host.snapshot, c.unit);

    const auto input = noise (2.5, 0.5f, 12);
    const int switchAt = samples (1.2);
    auto [left, right] = host.runWith (input, input, [&] (int start)
    {
        if (start >= switchAt)
            switchUnits (host.snapshot, 0);
    });

    // Before the switch the unit changes the sound.
    double before = 0.0;
    for (int i = switchAt - samples (0.2); i < switchAt; ++i)
        before = std::max (before, (double) std::abs (left[(size_t) i] - input[(size_t) i]));
    EXPECT_GT (before, 1.0e-3) << unitName (c.unit);

    const int exactFrom = switchAt + samples (c.fadeSeconds) + 2 * block;

    for (int i = exactFrom; i < (int) input.size(); ++i)
    {
        ASSERT_EQ (left[(size_t) i], input[(size_t) i]) << unitName (c.unit) << i;
        ASSERT_EQ (right[(size_t) i], input[(size_t) i]) << unitName (c.unit) << i;
    }

    EXPECT_FALSE (host.rack.isActive (host.snapshot)) << unitName (c.unit);
}

INSTANTIATE_TEST_SUITE_P (Units, SfxRackSwitchOff, ::testing::Values (
    OffCase { delayUnit, 0.015 }, OffCase { chorusUnit, 0.02 }, OffCase { reverbUnit, 0.12 }));

//==============================================================================
namespace
{
    struct OnCase { int unit; double offSeconds; bool cleared; };

    std::ostream& operator<< (std::ostream& out, const OnCase& c) { return out << unitName (c.unit) << "off " << c.offSeconds << " s"; }
}

class SfxRackSwitchOn : public ::testing::TestWithParam<OnCase> {};

// Switched on again after it went silent, a unit starts cleared: with silence
// at the input the output is silence. The TIME delay is cleared however soon it
// comes back (a switch-on during its fade-out waits for the fade, then clears);
// the chorus and the reverb, switched back on before they went silent, carry on
// from where their fade stands, without a step.
TEST_P (SfxRackSwitchOn, ReplaysNoOldSound)
{
    const auto c = GetParam();
    Host host;
    useDeveloperDefaults (host.snapshot);
    host.snapshot.delayRackFeedback = 0.9f;
    host.snapshot.reverbRackDecay = 0.9f;
    switchUnits (host.snapshot, c.unit);

    auto input = sine (220.0, 3.0, 0.5f);
    const int offAt = samples (1.0), onAt = offAt + samples (c.offSeconds);

    if (c.cleared)
        std::fill (input.begin() + offAt, input.end(), 0.0f);

    auto [left, right] = host.runWith (input, input, [&] (int start)
    {
        switchUnits (host.snapshot, start >= offAt && start < onAt ? 0 : c.unit);
    });

    if (c.cleared)
    {
        const int silentFrom = std::max (onAt, offAt + samples (0.05)) + 2 * block;

        for (int i = silentFrom; i < (int) input.size(); ++i)
        {
            ASSERT_EQ (left[(size_t) i], 0.0f) << unitName (c.unit) << c.offSeconds << " s off, sample " << i;
            ASSERT_EQ (right[(size_t) i], 0.0f) << unitName (c.unit) << c.offSeconds << " s off, sample " << i;
        }
    }
    else
    {
        const float own = std::max (largestStep (input, 0, offAt), largestStep (left, offAt - samples (0.5), samples (0.5)));
        EXPECT_LE (largestStep (left, offAt - block, samples (0.5)), 1.2f * own) << unitName (c.unit);
    }
}

INSTANTIATE_TEST_SUITE_P (Units, SfxRackSwitchOn, ::testing::Values (
    OnCase { delayUnit, 0.3, true }, OnCase { delayUnit, 0.005, true },
    OnCase { chorusUnit, 0.3, true }, OnCase { chorusUnit, 0.005, false },
    OnCase { reverbUnit, 0.3, true }, OnCase { reverbUnit, 0.005, false }));

//==============================================================================
namespace
{
    struct EventCase { int units; const char* what; };

    std::ostream& operator<< (std::ostream& out, const EventCase& c) { return out << c.what; }
}

class SfxRackEvents : public ::testing::TestWithParam<EventCase> {};

// A transport start restarts the running units' fades without a click: no
// sample step larger than the sound's own (a 220 Hz tone with its echoes,
// chorus and reverb), and the start is heard (the output changes).
TEST_P (SfxRackEvents, TransportStartLeavesNoStep)
{
    const auto c = GetParam();
    const auto input = sine (220.0, 2.5, 0.5f);
    const int startAt = samples (1.5);
    std::vector<std::vector<float>> outputs;

    for (const bool withStart : { false, true })
    {
        Host host;
        useDeveloperDefaults (host.snapshot);
        switchUnits (host.snapshot, c.units);
        host.snapshot.delayRackMix = 0.5f;
        host.snapshot.reverbRackMix = 0.5f;
        host.snapshot.chorusRackMix = 0.6f;

        auto [left, right] = host.runWith (input, input, [&] (int start)
        {
            host.playing = withStart && start >= startAt;
        });

        outputs.push_back (left);
        outputs.push_back (right);
    }

    // The sound's own steps: the input's, and the output's over the same time
    // without a transport start.
    for (size_t k = 2; k < 4; ++k)
    {
        const float own = std::max (largestStep (input, 0, startAt), largestStep (outputs[k - 2], startAt - block, samples (0.5)));
        const float around = largestStep (outputs[k], startAt - block, samples (0.5));
        EXPECT_LE (around, 1.2f * own) << c.what << " channel " << k - 2;
    }

    float difference = 0.0f;
    for (size_t i = (size_t) startAt; i < outputs[0].size(); ++i)
        difference = std::max (difference, std::abs (outputs[2][i] - outputs[0][i]));

    EXPECT_GT (difference, 1.0e-3f) << c.what << ": the start was not acted on";
}

INSTANTIATE_TEST_SUITE_P (Units, SfxRackEvents, ::testing::Values (
    EventCase { delayUnit, "TIME" }, EventCase { chorusUnit, "CIRCLE" }, EventCase { reverbUnit, "FLOOD" },
    EventCase { delayUnit | chorusUnit | reverbUnit, "all" }));

// The start flag is acted on at its rising edge only: handed over twice in a
// block, or left standing for many blocks, it restarts the units once, and
// they come back.
TEST (SfxRack, ATransportStartIsSeenOnce)
{
    const auto input = sine (330.0, 2.0, 0.5f);
    const int startAt = samples (1.0);
    std::vector<std::vector<float>> outputs;

    for (const bool sticky : { false, true })
    {
        Host host;
        useDeveloperDefaults (host.snapshot);
        switchUnits (host.snapshot, delayUnit | chorusUnit | reverbUnit);
        host.snapshot.delayRackTime = 100.0f;
        host.setParametersPerBlock = sticky ? 2 : 1;
        host.holdTransportFlag = sticky;

        auto [left, right] = host.runWith (input, input, [&] (int start) { host.playing = start >= startAt; });
        outputs.push_back (left);
    }

    // Held or not, the output half a second after the start is the same.
    for (int i = startAt + samples (0.5); i < (int) input.size(); ++i)
        ASSERT_NEAR (outputs[1][(size_t) i], outputs[0][(size_t) i], 1.0e-6f) << i;

    // And the effects are back: the output is not the dry input.
    double wet = 0.0;
    for (int i = startAt + samples (0.5); i < (int) input.size(); ++i)
        wet += std::abs (outputs[1][(size_t) i] - input[(size_t) i]);
    EXPECT_GT (wet / samples (0.5), 0.01);
}

//==============================================================================
// Non-finite and huge input bursts give finite output with every unit on, and
// the rack sounds as before once they are over.
TEST (SfxRack, HostileInputGivesFiniteOutputAndRecovers)
{
    const float hostile[] { notANumber, infinity, -infinity, 1.0e30f, -1.0e30f };
    std::vector<std::vector<float>> outputs;

    for (const bool withBurst : { false, true })
    {
        Host host;
        useDeveloperDefaults (host.snapshot);
        switchUnits (host.snapshot, delayUnit | chorusUnit | reverbUnit);
        host.snapshot.reverbRackDecay = 0.3f;
        host.snapshot.reverbRackShimmer = 0.5f;

        auto input = sine (440.0, 9.0, 0.3f);

        if (withBurst)
            for (int i = samples (1.0); i < samples (1.1); ++i)
                input[(size_t) i] = hostile[(i / 7) % 5];

        auto [left, right] = host.runWith (input, input, [] (int) {});

        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;

        outputs.push_back (left);
    }

    const double clean = rms (outputs[0], samples (8.0), samples (1.0));
    const double after = rms (outputs[1], samples (8.0), samples (1.0));
    EXPECT_NEAR (20.0 * std::log10 (after / clean), 0.0, 1.0);
}

//==============================================================================
// A one-channel block: the rack runs on channel 0 alone.
TEST (SfxRack, ProcessesAMonoBlock)
{
    Host host;
    host.snapshot.delayRackOn = true;
    host.snapshot.delayRackMix = 1.0f;
    host.snapshot.delayRackModDepth = 0.0f;
    host.snapshot.delayRackStereoMode = false;
    host.spec.numChannels = 1;

    std::vector<float> x ((size_t) samples (0.6), 0.0f);
    addBurst (x, samples (0.05), 1000.0, 0.5f);
    const auto input = x;

    for (size_t start = 0; start < x.size(); start += block)
    {
        host.refresh();
        float* channels[] { x.data() + start };
        juce::dsp::AudioBlock<float> audio (channels, 1, std::min ((size_t) block, x.size() - start));
        host.rack.process (juce::dsp::ProcessContextReplacing<float> (audio), host.spec, host.snapshot);
    }

    EXPECT_NEAR (lagOf (input, x, 11000, 13000), 12001.5, 1.0);
}

//==============================================================================
// The audio thread's calls allocate nothing and take no lock, whatever the
// parameters, the transport and the tab bypass do between blocks.
TEST (SfxRack, AudioThreadCallsAllocateNothingAndTakeNoLock)
{
    Host host;
    useDeveloperDefaults (host.snapshot);
    std::mt19937 random (5);
    const auto chance = [&] (int percent) { return (int) (random() % 100) < percent; };
    const auto between = [&] (float lo, float hi) { return lo + (hi - lo) * (float) (random() % 1001) / 1000.0f; };

    auto input = noise (0.2, 0.5f, 14);
    input[100] = notANumber;
    input[200] = 1.0e30f;
    RealtimeGuard::Counts total;

    for (int round = 0; round < 600; ++round)
    {
        auto& s = host.snapshot;

        if (chance (10)) s.delayRackOn = ! s.delayRackOn;
        if (chance (10)) s.chorusRackOn = ! s.chorusRackOn;
        if (chance (10)) s.reverbRackOn = ! s.reverbRackOn;
        if (chance (5)) s.tabBypassSfx = ! s.tabBypassSfx;
        if (chance (10)) s.delayRackSync = ! s.delayRackSync;
        if (chance (10)) s.delayRackDivision = (int) (random() % 14);
        if (chance (10)) s.delayRackModMode = ! s.delayRackModMode;
        if (chance (10)) s.delayRackStereoMode = ! s.delayRackStereoMode;
        if (chance (10)) s.chorusRackPrePost = ! s.chorusRackPrePost;
        if (chance (10)) s.delayRackTime = between (20.0f, 2000.0f);
        if (chance (10)) s.delayRackFeedback = between (0.0f, 1.5f);
        if (chance (10)) s.reverbRackPredelay = between (0.0f, 200.0f);
        if (chance (10)) s.reverbRackHpf = between (20.0f, 2000.0f);
        if (chance (10)) s.reverbRackShimmer = between (0.0f, 1.0f);
        if (chance (10)) s.reverbRackDecay = between (0.0f, 1.0f);
        if (chance (5)) s.reverbRackDevLiteLayoutSeed = between (0.0f, 1.0f);
        if (chance (10)) host.playing = ! host.playing;
        if (chance (10)) host.tempo = between (40.0f, 240.0f);

        const int n = 1 + (int) (random() % block);
        auto left = std::vector<float> (input.begin(), input.begin() + n), right = left;

        RealtimeGuard::Scope guard;
        host.refresh();

        if (host.rack.isActive (host.snapshot))
        {
            float* channels[] { left.data(), right.data() };
            juce::dsp::AudioBlock<float> audio (channels, 2, (size_t) n);
            host.rack.process (juce::dsp::ProcessContextReplacing<float> (audio), host.spec, host.snapshot);
        }

        const auto c = guard.counts();
        total.allocations += c.allocations;
        total.locks += c.locks;
    }

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.locks, 0);
    }
}

//==============================================================================
// A delay or reverb at a wet mix of 0 plays only the dry signal, so its quiet
// output says nothing of what its lines still hold: the lines are kept through
// a long silence, and a mix raised afterwards brings their tail in. With the mix
// up, the same silence ends in exact zeros once the tail has died away.
TEST (SfxRack, ALongSilenceClearsOnlyATailThatWasHeard)
{
    struct Case { int unit; double silentSeconds; bool wetThroughout; };
    const Case cases[] {
        { delayUnit, 1.5, false }, { reverbUnit, 1.5, false },
        { delayUnit, 30.0, true }, { reverbUnit, 30.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (unitName (c.unit) + (c.wetThroughout ? "wet throughout" : "dry, then wet"));
        Host host;
        useDeveloperDefaults (host.snapshot);
        host.snapshot.delayRackFeedback = 0.9f;
        host.snapshot.reverbRackDecay = 0.9f;
        switchUnits (host.snapshot, c.unit);

        const int stopAt = samples (0.5), wetFrom = stopAt + samples (c.silentSeconds);
        auto input = sine (220.0, 0.5 + c.silentSeconds + 1.0, 0.5f);
        std::fill (input.begin() + stopAt, input.end(), 0.0f);

        const auto [left, right] = host.runWith (input, input, [&] (int start)
        {
            const float mix = c.wetThroughout || start >= wetFrom ? 1.0f : 0.0f;
            host.snapshot.delayRackMix = host.snapshot.reverbRackMix = mix;
        });

        const int from = wetFrom + samples (0.1), length = samples (0.5);

        if (c.wetThroughout)
        {
            EXPECT_EQ (peak (left, from, length), 0.0f);
            EXPECT_EQ (peak (right, from, length), 0.0f);
        }
        else
        {
            EXPECT_GT (rms (left, from, length), 1.0e-4) << "the tail held while dry is gone";
        }
    }
}
