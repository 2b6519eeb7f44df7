/*
 * Tests ParameterSnapshot, the record the processor fills from its parameter tree. It covers the
 * record's own defaults before any read, what a fresh tree gives, and how the amp model switch
 * chooses which parameters fill the shared amp fields. It also covers how non-finite values,
 * indices and booleans are converted, and how tab bypasses, voicing values and the bus layout
 * override parameters. The fixture's refreshed() runs updateSnapshot and returns the processor's
 * record, so each check sees the tree exactly as the preceding setValue or setRaw left it. The
 * last test pins the order of the raw parameter table.
 */
#include "ProcessorFixture.h"

#include "parameters/RawParameterTable.h"
#include "support/ParameterHost.h"

#include <limits>

using namespace ParameterSpec;

class ParameterSnapshotTest : public ProcessorFixture
{
protected:
    // Returns a reference into the processor; the next refresh overwrites it, so tests that keep a
    // record across refreshes copy it instead.
    const ParameterSnapshot& refreshed()
    {
        processor->updateSnapshot (false);
        return processor->getSnapshot();
    }
};

// A record never updated keeps its own field defaults, which need not be the layout's: feedback is
// 0.3 here but 0.5 from a fresh tree.
TEST (ParameterSnapshotRecord, ConstructsAtItsDefaults)
{
    const ParameterSnapshot s;

    EXPECT_FALSE (s.channelSwitch);
    EXPECT_FALSE (s.pointersResolved);
    EXPECT_EQ (ParameterSnapshot::numSources, 152) << "one pointer per source, both of each amplifier pair";

    // No tree has been read, so no pointer is set.
    for (auto* pointer : s.parameterPointers)
        EXPECT_EQ (pointer, nullptr);

    EXPECT_FLOAT_EQ (s.hpfInputNew, 140.0f);
    EXPECT_FLOAT_EQ (s.delayRackFeedback, 0.3f);
    EXPECT_FLOAT_EQ (s.reverbRackDevLiteDamping, 0.3f);
    EXPECT_FLOAT_EQ (s.reverbRackDevLiteLayoutSeed, 1.0f);
    EXPECT_FLOAT_EQ (s.s1Gain, 2.3f);
    EXPECT_EQ (s.midPosition, 4);
    EXPECT_EQ (s.delayRackDivision, 5);
    EXPECT_FLOAT_EQ (s.hostTempoBpm, 120.0f);
}

TEST_F (ParameterSnapshotTest, FreshTreeReadsItsLayoutDefaults)
{
    const auto& s = refreshed();

    // After one update from the full tree, every pointer is found.
    EXPECT_TRUE (s.pointersResolved);

    for (auto* pointer : s.parameterPointers)
        EXPECT_NE (pointer, nullptr);

    EXPECT_TRUE (s.channelSwitch);
    EXPECT_FLOAT_EQ (s.ampBass, 5.0f);
    EXPECT_FLOAT_EQ (s.qorDriveDb, 18.0f);
    EXPECT_FLOAT_EQ (s.qorAmount, 0.5f);
    EXPECT_FLOAT_EQ (s.delayRackFeedback, 0.5f);
    EXPECT_FLOAT_EQ (s.reverbRackDevLiteDamping, 0.5f);
    EXPECT_EQ (s.cab1Index, 1);
    EXPECT_EQ (s.cab2Index, 2);
    EXPECT_TRUE (s.ampHpf);
    EXPECT_TRUE (s.ampPowerAmp6L6);
    EXPECT_TRUE (s.chorusRackPrePost);
    EXPECT_FALSE (s.monoStereoMode);
    EXPECT_FLOAT_EQ (s.ampSagAmount, 0.0f) << "7170 without SAG";
}

// With the switch at 0, the shared fields come from the klean parameters: bass 2, and sag 7 with
// its sag switch on or 4 with it off. At 1 they come from the 7170 ones: bass 8 and sag 6.
TEST_F (ParameterSnapshotTest, AmplifierFieldsFollowTheSelectedModel)
{
    setValue (Param::kleanBass, 2.0f);
    setValue (Param::amp7170Bass, 8.0f);
    setValue (Param::kleanSagOn, 1.0f);

    setValue (Param::channelSwitch, 0.0f);
    EXPECT_FLOAT_EQ (refreshed().ampBass, 2.0f);
    EXPECT_FLOAT_EQ (refreshed().ampSagAmount, 7.0f);

    setValue (Param::kleanSagOn, 0.0f);
    EXPECT_FLOAT_EQ (refreshed().ampSagAmount, 4.0f);

    setValue (Param::channelSwitch, 1.0f);
    EXPECT_FLOAT_EQ (refreshed().ampBass, 8.0f);
    setValue (Param::amp7170SagOn, 1.0f);
    EXPECT_FLOAT_EQ (refreshed().ampSagAmount, 6.0f);

    setValue (Param::ampKleanOutput, -4.0f);
    setValue (Param::amp7170Output, 3.0f);
    EXPECT_FLOAT_EQ (refreshed().ampKleanOutput, -4.0f) << "both outputs, whichever model runs";
    EXPECT_FLOAT_EQ (refreshed().amp7170Output, 3.0f);
}

// setRaw writes the stored value directly, so non-finite values reach the update. Each broken
// field reads the record's own default (0.25, 0, 0.3 and 0 here). Once the value is finite again
// the next update reads it, so nothing is held over.
TEST_F (ParameterSnapshotTest, BrokenValuesReadAsTheFieldDefaultForThatUpdateOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    setRaw (Param::delayRackMix, nan);
    setRaw (Param::cab2Delay, inf);
    setRaw (Param::reverbRackDevLiteDamping, -inf);
    setRaw (Param::channelSwitch, nan);
    setRaw (Param::qorAmount, nan);

    // A copy, since the later refresh would change a reference.
    auto s = refreshed();
    EXPECT_FLOAT_EQ (s.delayRackMix, 0.25f);
    EXPECT_FLOAT_EQ (s.cab2Delay, 0.0f);
    EXPECT_FLOAT_EQ (s.reverbRackDevLiteDamping, 0.3f);
    EXPECT_TRUE (s.channelSwitch) << "a broken model switch means the 7170";
    EXPECT_FLOAT_EQ (s.qorAmount, 0.0f);

    setRaw (Param::delayRackMix, 0.75f);
    EXPECT_FLOAT_EQ (refreshed().delayRackMix, 0.75f);
}

// Worked rows: 2.5 gives 2 and 3.5 gives 4 under halves-to-even, and a huge value is limited to
// 1000000000 rather than overflowing an int.
TEST_F (ParameterSnapshotTest, IndicesRoundHalvesToEven)
{
    const std::pair<float, int> rows[] { { 2.5f, 2 }, { 3.5f, 4 }, { 2.49f, 2 }, { 2.51f, 3 }, { 1.0e30f, 1000000000 } };

    for (const auto& [raw, expected] : rows)
    {
        setRaw (Param::cab1Index, raw);
        EXPECT_EQ (refreshed().cab1Index, expected) << raw;
    }

    setRaw (Param::delayRackDivision, 6.5f);
    EXPECT_EQ (refreshed().delayRackDivision, 6);
}

TEST_F (ParameterSnapshotTest, BooleansAreStrictlyAboveHalf)
{
    // Exactly 0.5 is off; only values above it switch on.
    setRaw (Param::safeMode, 0.5f);
    EXPECT_FALSE (refreshed().safeMode);
    setRaw (Param::safeMode, 0.5001f);
    EXPECT_TRUE (refreshed().safeMode);
}

// Every switch below is set on, then the three tab bypasses force the effects' on switches off in
// the record while the parameters stay at 1; clearing the effects tab brings the delay back on the
// next update.
TEST_F (ParameterSnapshotTest, TabBypassesOverrideTheirSwitches)
{
    for (auto p : { Param::delayRackOn, Param::reverbRackOn, Param::chorusRackOn, Param::tsDriveMode,
                    Param::dynaCompMode, Param::qorOn, Param::overdrivePedalVintageMode })
        setValue (p, 1.0f);

    setValue (Param::tabBypassSfx, 1.0f);
    setValue (Param::tabBypassPedals, 1.0f);
    setValue (Param::tabBypassCab, 1.0f);

    const auto& s = refreshed();
    EXPECT_FALSE (s.delayRackOn);
    EXPECT_FALSE (s.reverbRackOn);
    EXPECT_FALSE (s.chorusRackOn);
    EXPECT_FALSE (s.tsDriveMode);
    EXPECT_FALSE (s.dynaCompMode);
    EXPECT_FALSE (s.qorOn);
    EXPECT_TRUE (s.overdrivePedalVintageMode) << "the voicing switch is no on switch";
    EXPECT_TRUE (s.cabBypass);

    setValue (Param::tabBypassSfx, 0.0f);
    EXPECT_TRUE (refreshed().delayRackOn);
}

TEST_F (ParameterSnapshotTest, VoicingValuesReachTheRecordAndTheFiltersAreClamped)
{
    // Voicing fields reach the record only once publishAmpVoicing has run; the filter frequencies
    // are limited to 20 .. 20000 Hz, so 10 reads as 20 and 30000 as 20000.
    processor->ampVoicing.s1Gain = 4.0f;
    processor->ampVoicing.midPosition = 2;
    processor->ampVoicing.newTriode = false;
    processor->ampVoicing.hpfAfterS1 = 10.0f;
    processor->ampVoicing.lpfAfterS1 = 30000.0f;
    processor->publishAmpVoicing();

    auto s = refreshed();
    EXPECT_FLOAT_EQ (s.s1Gain, 4.0f);
    EXPECT_EQ (s.midPosition, 2);
    EXPECT_FALSE (s.newTriode);
    EXPECT_FLOAT_EQ (s.preampHighPassFreq, 20.0f);
    EXPECT_FLOAT_EQ (s.preampLowPassFreq, 20000.0f);

    // With the switch at 0, the preamp filters come from their parameters instead of the voicing:
    // 300 Hz as set, and 7500 Hz for the low pass, which the test leaves unset.
    setValue (Param::channelSwitch, 0.0f);
    setValue (Param::preampHighPassFreq, 300.0f);
    s = refreshed();
    EXPECT_FLOAT_EQ (s.preampHighPassFreq, 300.0f) << "the 777 keeps the parameters";
    EXPECT_FLOAT_EQ (s.preampLowPassFreq, 7500.0f);
}

TEST_F (ParameterSnapshotTest, MonoInMonoOutHasNoStereoEcho)
{
    // The fixture's default layout gives a stereo delay; a mono input with a mono output turns it
    // off.
    EXPECT_TRUE (refreshed().delayRackStereoMode);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // An assertion, since the check below means nothing if the layout was refused.
    ASSERT_TRUE (processor->setBusesLayout (mono));

    EXPECT_FALSE (refreshed().delayRackStereoMode);
}

// A tree without some of the snapshot's parameters: those fields keep their
// defaults, and the model switch reads as the 7170.
TEST (ParameterSnapshotRecord, MissingParametersReadAsDefaults)
{
    // This test builds its own host outside the fixture, so JUCE is set up here for its lifetime.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // A host whose tree holds a single float parameter defaulting to 9, so exactly one snapshot
    // pointer can resolve.
    ParameterHost bare (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "amp7170Bass", 0 }, "b", 0.0f, 10.0f, 9.0f));

    auto& tree = bare.state;

    ParameterSnapshot s;
    s.update (tree);

    EXPECT_TRUE (s.pointersResolved);
    EXPECT_TRUE (s.channelSwitch);
    // The missing model switch reads as 7170, so the one present parameter, the 7170 bass, fills
    // ampBass; every other field keeps its record default.
    EXPECT_FLOAT_EQ (s.ampBass, 9.0f);
    EXPECT_FLOAT_EQ (s.ampMid, 5.0f);
    EXPECT_FLOAT_EQ (s.delayRackMix, 0.25f);
    EXPECT_EQ (s.cab2Index, 2);

    int resolved = 0;
    for (auto* pointer : s.parameterPointers)
        resolved += pointer != nullptr ? 1 : 0;

    EXPECT_EQ (resolved, 1);
}

TEST_F (ParameterSnapshotTest, RawTableFollowsItsOwnOrder)
{
    // Entry i of the raw table must be the very atomic the tree hands out for the ID at order[i],
    // compared by address.
    for (size_t i = 0; i < RawParameter::order.size(); ++i)
    {
        const auto* expected = processor->getValueTreeState().getRawParameterValue (idOf (RawParameter::order[i]));
        ASSERT_NE (expected, nullptr);
        EXPECT_EQ (processor->getRawParameterValue ((int) i), expected) << i;
    }

    // Fixed positions in the order: an insertion or removal before any of them moves it and fails
    // here.
    const std::pair<int, Param> anchors[] {
        { 0, Param::inputGain }, { 7, Param::monoStereoMode }, { 33, Param::delayRackDivision },
        { 47, Param::reverbRackOn }, { 48, Param::reverbRackDevLiteDamping },
        { 113, Param::reverbRackDevLiteTailExtDiffusion }, { 114, Param::reverbRackDevAudibleLengthDebug },
        { 119, Param::chorusRackOn } };

    for (const auto& [index, p] : anchors)
        EXPECT_EQ (RawParameter::order[(size_t) index], p) << index;

    setValue (Param::chorusRackOn, 1.0f);
    // Index 119 is chorusRackOn per the anchors, and the table reads its live value.
    EXPECT_FLOAT_EQ (processor->getRawParameterValue (119)->load(), 1.0f);
}
