/*
 * Checks that processBlock neither allocates nor takes a lock while parameters, transport, tuner,
 * cabinets, user responses and whole states change around it, and that its output stays finite and
 * bounded. RealtimeGuard::Scope counts the heap calls, frees and locks made on its own thread
 * while it lives, and counts are asserted only when RealtimeGuard::countsAreChecked says they are
 * taken. Two short tests run random automation and per-parameter changes; a parameterised session
 * plays every factory preset through six layout and limiter cases; a table of cases checks the
 * guard itself. Everything a host's message thread would do runs on the same thread between
 * blocks, outside any scope.
 */
#include "ProcessorFixture.h"
#include "RealtimeGuard.h"

#include "GuitarPhrase.h"
#include "dsp/cab/UserIRLoader.h"
#include "processor/EmbeddedResources.h"
#include "processor/FactoryPresets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>

#include <pthread.h>
#include <semaphore.h>

class ProcessorRealtimeTest : public ProcessorFixture {};

// The audio thread's calls allocate nothing and take no lock, whatever the
// parameters do between blocks.
TEST_F (ProcessorRealtimeTest, BlocksAllocateNothingAndTakeNoLock)
{
    FakePlayHead head;
    // The play head's playing flag and tempo are changed between blocks and read by the processor
    // during them.
    processor->setPlayHead (&head);

    juce::MemoryBlock otherState;
    {
        // A second instance with two parameters changed gives a state that differs from the
        // defaults; the inner scope destroys it before any block runs.
        std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        other->getValueTreeState().getParameter ("eq2k")->setValueNotifyingHost (0.9f);
        other->getValueTreeState().getParameter ("cabEqBypass")->setValueNotifyingHost (0.0f);
        other->getStateInformation (otherState);
    }

    // A fixed seed gives the same parameters, values and block lengths on every run.
    std::mt19937 random (7);
    const auto automatable = [this]
    {
        std::vector<juce::AudioProcessorParameter*> list;
        for (auto* p : processor->getParameters())
            if (p->isAutomatable())
                list.push_back (p);
        return list;
    }();

    // Preparing for 256 and then for 64 without a release, while block lengths reach 1024, runs
    // blocks far longer than prepared in both passes.
    for (const int maximumBlock : { 256, 64 })
    {
        processor->prepareToPlay (48000.0, maximumBlock);
        processor->startTuner();
        // The tuner mute is off in the first pass and on in the second, so both tuner paths are
        // counted.
        processor->setTunerMute (maximumBlock == 64);

        // Allocated once at the largest length; the setSize calls below happen outside the guard.
        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        RealtimeGuard::Counts total;

        for (int block = 0; block < 400; ++block)
        {
            // Between blocks: automation jumps, the transport, a restore now and then.
            auto* p = automatable[(size_t) (random() % automatable.size())];
            // A value in 0 to 1 in thousandths, both ends included.
            p->setValueNotifyingHost ((float) (random() % 1001) / 1000.0f);
            // Stopped for blocks 0 to 49, playing for 50 to 99, and so on.
            head.playing = (block / 50) % 2 == 1;
            // The tempo cycles 80, 90, ... 140.
            head.bpm = 80.0 + (block % 7) * 10.0;

            // Restores at blocks 0, 97, 194, 291 and 388.
            if (block % 97 == 0)
                processor->setStateInformation (otherState.getData(), (int) otherState.getSize());

            // New cabinets, loaded as the editor's tick does, for the audio thread to crossfade to.
            if (block % 23 == 0)
            {
                // Slot 1 on even blocks, slot 2 on odd; a multiple of 1/24 gives 25 evenly spaced
                // positions from 0 to 1.
                p = processor->getValueTreeState().getParameter (block % 2 == 0 ? "cab1Index" : "cab2Index");
                p->setValueNotifyingHost ((float) (random() % 25) / 24.0f);
            }

            processor->serviceEditorTick();

            // From 1 to 1024 samples, so most blocks differ from both prepared sizes.
            const int n = 1 + (int) (random() % 1024);
            buffer.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (block * 1024 + i)));

            {
                // Only processBlock runs inside the scope, so the loading and restores above are
                // never counted.
                RealtimeGuard::Scope guard;
                processor->processBlock (buffer, midi);
                const auto c = guard.counts();
                total.allocations += c.allocations;
                total.locks += c.locks;
            }

            // ASSERT ends the test at the first block with a non-finite sample.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, n)));
        }

        // Without counting, the loop still checked finite output; only the totals are skipped.
        if (RealtimeGuard::countsAreChecked())
        {
            EXPECT_EQ (total.allocations, 0) << "maximum block " << maximumBlock;
            EXPECT_EQ (total.locks, 0) << "maximum block " << maximumBlock;
        }
    }

    processor->stopTuner();
    processor->setPlayHead (nullptr);
}

// A host delivers automation on the audio thread, inside its process call: the
// processor's listener may only touch atomics there. JUCE 7 itself takes two
// locks on that road, the parameter's listener lock and the tree state
// adapter's listener-list lock, beyond the processor's reach; anything more, or
// any allocation, comes from the processor's own listener.
TEST_F (ProcessorRealtimeTest, AutomationOnTheAudioThreadAllocatesNothing)
{
    // Per change, at most this many locks are allowed, and no allocation.
    constexpr long juceOwnLocksPerChange = 2;

    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();

    // Includes both ends of the normalised range and two values between.
    for (const float value : { 0.83f, 0.0f, 1.0f, 0.37f })
    {
        for (auto* parameter : processor->getParameters())
        {
            // The id serves only the failure message.
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
            RealtimeGuard::Counts counts;

            {
                // The change and the block share one scope, as a host would deliver them inside
                // its process call, so the processor's listener is counted with the block.
                RealtimeGuard::Scope guard;
                parameter->setValueNotifyingHost (value);
                processor->processBlock (buffer, midi);
                counts = guard.counts();
            }

            if (RealtimeGuard::countsAreChecked())
            {
                EXPECT_EQ (counts.allocations, 0) << id << " to " << value;
                EXPECT_LE (counts.locks, juceOwnLocksPerChange) << id << " to " << value;
            }
        }
    }
}

//==============================================================================
// A whole session as a host and a player would make it: every factory preset
// in turn, automation jumps and sweeps over every parameter, cabinet and user
// impulse-response changes, the tuner, the tab bypasses, restores, new sample
// rates and block sizes, and a transport that starts, stops and changes tempo.
// Only processBlock runs under the guard; everything else happens between
// blocks on this thread, where a host's message thread would do it.
namespace
{
    // The safety limiter's ceiling, 10^(-0.00015): nothing louder leaves the
    // processor while the limiter is on.
    constexpr float limiterCeiling = 0.99965467f;

    // With the limiter off nothing caps the level by design: input +30 dB, the
    // amp's output +30 dB, a cabinet +10 dB, the equaliser +12 dB and the output
    // +30 dB all stack. The guitar through every factory preset under random
    // automation peaks below 20 in every case below; a filter or feedback loop
    // that runs away passes 1e3 within milliseconds, and inf soon after.
    constexpr float unlimitedBound = 1000.0f;

    // With 35 presets this gives 1260 blocks per session.
    constexpr int blocksPerPreset = 36;
    // Sizes the session buffer: the longest block hostBlockLength returns is 3 times the maximum,
    // 6144 at 2048, within 3 * 2048 + 1.
    constexpr int largestMaximumBlock = 2048;

    struct Preparation
    {
        double sampleRate;
        int maximumBlock;
        bool releaseFirst; // some hosts release before preparing again, some do not
    };

    struct SessionCase
    {
        const char* name;
        int inputs, outputs;
        bool limiterHeldOn; // else the limiter switch is automated with the rest
        std::vector<Preparation> preparations;
        // Seeds every random choice of the session: shuffles, values, sweep lengths, block lengths
        // and user-response slots.
        unsigned seed;
    };

    // Lets gtest name a failing case by its name rather than by its bytes.
    void PrintTo (const SessionCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    // Each case has four preparations; with 35 presets, presetsPerPreparation is (35 + 3) / 4 = 9,
    // so prepares happen at presets 0, 9, 18 and 27.
    const std::vector<SessionCase> sessionCases {
        { "StereoLimited",       2, 2, true,  { { 48000.0, 256, false }, { 44100.0, 2048, true }, { 96000.0, 32, false }, { 48000.0, 1024, false } }, 11 },
        { "StereoFree",          2, 2, false, { { 96000.0, 512, true }, { 48000.0, 64, false }, { 44100.0, 128, false }, { 48000.0, 2048, true } }, 12 },
        { "MonoToStereoLimited", 1, 2, true,  { { 44100.0, 64, false }, { 96000.0, 1024, false }, { 48000.0, 32, true }, { 44100.0, 512, false } }, 13 },
        { "MonoToStereoFree",    1, 2, false, { { 48000.0, 2048, false }, { 44100.0, 256, true }, { 96000.0, 128, false }, { 48000.0, 32, false } }, 14 },
        { "MonoLimited",         1, 1, true,  { { 96000.0, 256, false }, { 48000.0, 128, true }, { 44100.0, 2048, false }, { 96000.0, 64, false } }, 15 },
        { "MonoFree",            1, 1, false, { { 44100.0, 32, false }, { 96000.0, 2048, false }, { 48000.0, 512, true }, { 44100.0, 1024, false } }, 16 },
    };

    // The guitar, rendered once per sample rate.
    const std::vector<float>& phraseAt (double sampleRate)
    {
        // Shared by every case in the process; operator[] makes an empty entry on first use, which
        // the check below fills, and the returned reference stays valid as other rates are added.
        static std::map<double, std::vector<float>> rendered;
        auto& phrase = rendered[sampleRate];

        if (phrase.empty())
            phrase = GuitarPhrase::render (sampleRate);

        return phrase;
    }

    struct NamedState
    {
        juce::String name;
        juce::MemoryBlock bytes;
    };

    // Matches each listed preset to the embedded file with the same relative path, after turning
    // backslashes into slashes and trimming; an entry with no match adds nothing, and the caller's
    // count of 35 catches that.
    std::vector<NamedState> factoryPresetStates (const juce::String& rootTag)
    {
        const auto resources = getEmbeddedResources (".vyr");
        std::vector<NamedState> states;

        for (const auto& entry : FactoryPresets::getList (rootTag))
            for (const auto& resource : resources)
                if (resource.fileName.replaceCharacter ('\\', '/').trim() == entry.relativePath)
                    states.push_back ({ entry.bank + "/" + entry.fileName, { resource.data, (size_t) resource.size } });

        return states;
    }

    // A decaying noise burst, as a measured cabinet or room response looks.
    juce::File writeResponse (const juce::File& folder, const juce::String& name, double rate, int channels,
                              double seconds, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        // For example, 0.05 s at 48000 Hz gives 2400 samples.
        const int length = (int) (seconds * rate);
        juce::AudioBuffer<float> response (channels, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                response.setSample (ch, i, 0.8f * noise (random) * std::exp (-6.0f * (float) i / (float) length));

        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        // The writer takes ownership of the stream once it is made, so the stream is released here
        // and deleted by hand only when no writer is made.
        auto* stream = file.createOutputStream().release();
        // 24-bit samples, no metadata.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, (unsigned int) channels, 24, {}, 0));

        if (writer == nullptr)
            delete stream;
        else
            writer->writeFromAudioSampleBuffer (response, 0, length);

        return file;
    }

    int hostBlockLength (std::mt19937& random, int maximumBlock)
    {
        // Rolls 0-7 give an empty block, 8-15 one sample, 16-25 the maximum, 26-45 longer than
        // prepared, 46-99 from 2 to the maximum minus one.
        const int roll = (int) (random() % 100);

        if (roll < 8)  return 0;
        if (roll < 16) return 1;
        if (roll < 26) return maximumBlock;
        // Between maximum + 1 and 3 * maximum: at 64, from 65 to 192.
        if (roll < 46) return maximumBlock + 1 + (int) (random() % (unsigned) (2 * maximumBlock)); // longer than prepared
        // jmax keeps the modulus positive for maximums of 2 or less.
        return 2 + (int) (random() % (unsigned) juce::jmax (1, maximumBlock - 2));
    }
}

class ProcessorSessionTest : public ProcessorFixture,
                             public ::testing::WithParamInterface<SessionCase>
{
};

TEST_P (ProcessorSessionTest, EveryPresetAndChangeStaysRealtimeSafeFiniteAndBounded)
{
    const auto& session = GetParam();
    std::mt19937 random (session.seed);
    // From 0 to 1 in 100001 steps.
    const auto uniform = [&random] { return (float) (random() % 100001) / 100000.0f; };

    // The buses a host asks for, before its first prepare.
    auto layout = processor->getBusesLayout();
    // canonicalChannelSet maps 1 to mono and 2 to stereo.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (session.inputs);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (session.outputs);
    ASSERT_TRUE (processor->checkBusesLayoutSupported (layout));
    ASSERT_TRUE (processor->setBusesLayout (layout));
    // Two channels for mono to stereo, where channel 1 exists only as an output.
    const int bufferChannels = juce::jmax (session.inputs, session.outputs);

    FakePlayHead head;
    processor->setPlayHead (&head);

    // The tree state's root type selects which preset list applies.
    const auto presets = factoryPresetStates (processor->getValueTreeState().state.getType().toString());
    // The count also fixes the session length and the preparation split above.
    ASSERT_EQ (presets.size(), 35u);

    // The user's responses: files in the temporary home, loaded as the cabinet
    // selector loads them, in two different banks.
    const auto folder = home->getFile().getChildFile ("Impulses");
    folder.createDirectory();
    // Three responses differing in rate, channel count and length, from 50 ms to 1.5 s.
    const juce::StringArray responsePaths {
        writeResponse (folder, "Small Room.wav", 48000.0, 1, 0.05, 1).getFullPathName(),
        writeResponse (folder, "Wide Cab.wav", 44100.0, 2, 0.3, 2).getFullPathName(),
        writeResponse (folder, "Long Hall.wav", 96000.0, 1, 1.5, 3).getFullPathName() };
    // The second bank holds two of the same files in the other order, so their slot numbers change
    // between banks.
    const juce::StringArray otherBankPaths { responsePaths[2], responsePaths[0] };
    int banksInstalled = 0;

    const auto installBank = [&]
    {
        // Each call alternates between the two banks.
        auto loaded = loadUserIRFiles ((banksInstalled++ % 2) == 0 ? responsePaths : otherBankPaths);
        ASSERT_FALSE (loaded.irs.empty());
        processor->setUserIRBank (std::move (loaded.irs));
    };

    // What moves: automatable parameters in jumps and sweeps, each in a shuffled
    // rotation so that every one of them moves; the rest (the advanced page and
    // the reverb's developer panel) in jumps of their own.
    std::vector<juce::RangedAudioParameter*> automatable, others;

    for (int i = 0; i < ParameterSpec::numParameters; ++i)
    {
        const auto p = static_cast<Param> (i);

        // The cabinet indexes move on their own schedule below; a held limiter must keep the value
        // afterRestore sets.
        if (p == Param::cab1Index || p == Param::cab2Index || (session.limiterHeldOn && p == Param::safeMode))
            continue;

        const bool isAutomatable = ParameterSpec::descriptor (p).automation == ParameterSpec::Automation::automatable;
        (isAutomatable ? automatable : others).push_back (&param (p));
    }

    // Jumps and sweeps each walk their own shuffled permutation, so every automatable parameter is
    // jumped once per automatable.size() blocks.
    std::vector<size_t> jumpOrder (automatable.size()), sweepOrder (automatable.size());

    for (size_t i = 0; i < automatable.size(); ++i)
        jumpOrder[i] = sweepOrder[i] = i;

    std::shuffle (jumpOrder.begin(), jumpOrder.end(), random);
    std::shuffle (sweepOrder.begin(), sweepOrder.end(), random);

    // A linear ramp from the parameter's value when the sweep starts to a random target; step runs
    // from 0 to length inclusive, so the last step lands on the target exactly.
    struct Sweep
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float from = 0.0f, to = 0.0f;
        int length = 0, step = 0;
    } sweep;

    size_t jumps = 0, sweeps = 0, otherJumps = 0;
    std::set<juce::RangedAudioParameter*> moved;

    const Param tabBypasses[] { Param::tabBypassPedals, Param::tabBypassAmp, Param::tabBypassCab, Param::tabBypassSfx };

    // A restore brings its own safeMode value, so held sessions set the limiter back on after each
    // one.
    const auto afterRestore = [&]
    {
        if (session.limiterHeldOn)
            setValue (Param::safeMode, 1.0f);
    };

    // Allocated once for the longest block; each block shrinks it with avoidReallocating.
    juce::AudioBuffer<float> buffer (bufferChannels, 3 * largestMaximumBlock + 1);
    juce::MidiBuffer midi;
    juce::MemoryBlock savedState;
    RealtimeGuard::Counts total;
    // firstFault keeps only the first counted block's story; later faults add to the totals alone.
    juce::String firstFault, lastRestore = "layout defaults";
    float sessionPeak = 0.0f, unlimitedPeak = 0.0f;
    size_t phrasePosition = 0;
    const std::vector<float>* phrase = nullptr;
    double rate = 0.0;
    int maximumBlock = 0;
    long samples = 0;

    // Ceiling division: (35 + 4 - 1) / 4 = 9.
    const int presetsPerPreparation = (int) ((presets.size() + session.preparations.size() - 1) / session.preparations.size());
    const int totalBlocks = (int) presets.size() * blocksPerPreset;

    for (int block = 0; block < totalBlocks; ++block)
    {
        juce::String events;

        // A new rate and block size now and then; the next preset at a steady pace.
        if (block % blocksPerPreset == 0)
        {
            const int presetIndex = block / blocksPerPreset;

            if (presetIndex % presetsPerPreparation == 0)
            {
                // presetIndex / 9 runs 0 to 3 for presets 0 to 34, one index per preparation.
                const auto& preparation = session.preparations[(size_t) (presetIndex / presetsPerPreparation)];

                if (preparation.releaseFirst)
                    processor->releaseResources();

                rate = preparation.sampleRate;
                maximumBlock = preparation.maximumBlock;
                processor->prepareToPlay (rate, maximumBlock);
                // The rendered guitar for the new rate, from its start.
                phrase = &phraseAt (rate);
                phrasePosition = 0;
                events << "prepare " << rate << "/" << maximumBlock << "; ";
            }

            const auto& preset = presets[(size_t) presetIndex];
            // Each preset is restored after any prepare due at the same block.
            processor->setStateInformation (preset.bytes.getData(), (int) preset.bytes.getSize());
            afterRestore();
            lastRestore = preset.name;
            events << "preset " << preset.name << "; ";

            // A preset brings no user responses: every other one, the user loads some again.
            if (presetIndex % 2 == 1)
                installBank();
        }

        // Automation: one jump, one step of a sweep.
        {
            auto* p = automatable[jumpOrder[jumps++ % jumpOrder.size()]];
            p->setValueNotifyingHost (uniform());
            moved.insert (p);
            events << "jump " << p->getParameterID() << "; ";
        }

        // A new sweep starts when there is none or the last one passed its target, from the
        // parameter's current value so that it starts without a jump.
        if (sweep.parameter == nullptr || sweep.step > sweep.length)
        {
            sweep.parameter = automatable[sweepOrder[sweeps++ % sweepOrder.size()]];
            sweep.from = sweep.parameter->getValue();
            sweep.to = uniform();
            sweep.length = 3 + (int) (random() % 10);
            sweep.step = 0;
        }

        // For example, length 4 from 0.2 to 0.6 gives 0.2, 0.3, 0.4, 0.5 and 0.6 over five blocks.
        sweep.parameter->setValueNotifyingHost (sweep.from + (sweep.to - sweep.from) * (float) sweep.step++ / (float) sweep.length);
        moved.insert (sweep.parameter);
        events << "sweep " << sweep.parameter->getParameterID() << "; ";

        // Every third block, the non-automatable parameters jump in a fixed rotation.
        if (block % 3 == 1)
        {
            auto* p = others[otherJumps++ % others.size()];
            p->setValueNotifyingHost (uniform());
            events << "jump " << p->getParameterID() << "; ";
        }

        // Cabinets and user responses, chosen as the editor chooses them.
        if (block % 7 == 3)
        {
            // Blocks 3, 10, 17, ... alternate in parity, so both slots change.
            const auto cab = block % 2 == 0 ? Param::cab1Index : Param::cab2Index;
            param (cab).setValueNotifyingHost (uniform());
            events << "cabinet; ";
        }

        if (block % 11 == 5)
        {
            // Slot 1 or 2; one time in four it is cleared, otherwise it gets response 1, 2 or 3.
            const int slot = 1 + (int) (random() % 2);

            if (random() % 4 == 0)
                processor->clearUserIR (slot);
            else
                processor->selectUserIR (slot, 1 + (int) (random() % 3));

            events << "user response; ";
        }

        // Blocks 20, 73, 126, ...: a bank installed in the middle of a preset, not just at its
        // start.
        if (block % 53 == 20)
        {
            installBank();
            events << "user bank; ";
        }

        // The tuner and its mute.
        if (block % 29 == 0)
        {
            // The tuner starts or stops every 29 blocks.
            if (processor->isTunerRunning())
                processor->stopTuner();
            else
                processor->startTuner();

            events << "tuner; ";
        }

        // Flips the mute every 17 blocks, starting from the atomic's current value.
        if (block % 17 == 8)
            processor->setTunerMute (! processor->muteWhileTuning.load());

        // The tab bypasses, one after another.
        if (block % 5 == 2)
        {
            // (block / 5) % 4 steps through pedals, amp, cabinet and effects in turn; each toggle
            // reads the tab's current state.
            auto& bypass = param (tabBypasses[(block / 5) % 4]);
            bypass.setValueNotifyingHost (bypass.getValue() > 0.5f ? 0.0f : 1.0f);
            events << "tab bypass; ";
        }

        // The transport.
        if (block % 9 == 0)
            head.playing = ! head.playing;

        // A tempo from 40 to 240 BPM.
        if (block % 13 == 6)
            head.bpm = 40.0 + 200.0 * uniform();

        // A state of this very session, user responses included, saved and restored later.
        if (block % 41 == 10)
            processor->getStateInformation (savedState);

        if (block % 41 == 30 && savedState.getSize() > 0)
        {
            processor->setStateInformation (savedState.getData(), (int) savedState.getSize());
            afterRestore();
            lastRestore = "saved session state";
            events << "restore; ";
        }

        // The message thread's own work: the editor's tick loads new cabinets, the
        // updater does what the audio thread asked for.
        processor->serviceEditorTick();

        // Run directly every 19 blocks, so the updater's work lands at a known point between
        // blocks.
        if (block % 19 == 0)
            processor->handleAsyncUpdate();

        // The host's block: the guitar on every input, anything on an output-only channel.
        const int n = hostBlockLength (random, maximumBlock);
        buffer.setSize (bufferChannels, n, false, false, true);

        for (int i = 0; i < n; ++i)
        {
            // The phrase wraps at its end; a second input channel reads 29 samples ahead at 0.8,
            // so the two channels differ.
            const float x = (*phrase)[phrasePosition];
            const float later = (*phrase)[(phrasePosition + 29) % phrase->size()];
            phrasePosition = (phrasePosition + 1) % phrase->size();

            buffer.setSample (0, i, x);

            if (bufferChannels > 1)
                buffer.setSample (1, i, session.inputs > 1 ? 0.8f * later : 0.5f);
        }

        // Read before the block, as the limiter switch stands for it; in free sessions the switch
        // is automated, so only the wide bound applies.
        const bool limited = param (Param::safeMode).getValue() > 0.5f && session.limiterHeldOn;
        RealtimeGuard::Counts counts;

        {
            RealtimeGuard::Scope guard;
            processor->processBlock (buffer, midi);
            counts = guard.counts();
        }

        total.allocations += counts.allocations;
        total.locks += counts.locks;

        // The message names the block, its length, the preparation, the last restore and the
        // changes made just before it.
        if ((counts.allocations != 0 || counts.locks != 0) && firstFault.isEmpty())
            firstFault << "block " << block << " (" << n << " samples at " << rate << "/" << maximumBlock
                       << ", after " << lastRestore << "): " << (int) counts.allocations << " allocations, "
                       << (int) counts.locks << " locks; before it: " << events;

        // Only output channels are checked: one in mono sessions.
        for (int ch = 0; ch < session.outputs; ++ch)
        {
            const float* y = buffer.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (y[i])) << "channel " << ch << " sample " << i << " of block " << block
                                                   << " after " << lastRestore << "; before it: " << events;
                const float magnitude = std::abs (y[i]);
                sessionPeak = juce::jmax (sessionPeak, magnitude);

                // Under the limiter every sample must stay at or below the ceiling; otherwise the
                // peak is recorded for the report.
                if (limited)
                    ASSERT_LE (magnitude, limiterCeiling) << "block " << block << " after " << lastRestore << "; before it: " << events;
                else
                    unlimitedPeak = juce::jmax (unlimitedPeak, magnitude);

                // Both kinds of session must stay below the runaway bound.
                ASSERT_LE (magnitude, unlimitedBound) << "block " << block << " after " << lastRestore << "; before it: " << events;
            }
        }

        samples += n;
    }

    processor->stopTuner();
    processor->setPlayHead (nullptr);

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (total.allocations, 0) << firstFault;
        EXPECT_EQ (total.locks, 0) << firstFault;
    }

    // The session really played: every automatable parameter moved, and sound came out.
    EXPECT_EQ (moved.size(), automatable.size());
    // Guards against a session that passes by producing silence.
    EXPECT_GT (sessionPeak, 0.05f);
    // Recorded in gtest's XML output, not checked.
    RecordProperty ("samples", (int) samples);
    RecordProperty ("unlimitedPeak", juce::String (unlimitedPeak, 3).toStdString());
}

INSTANTIATE_TEST_SUITE_P (Processor, ProcessorSessionTest, ::testing::ValuesIn (sessionCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The guard itself: each way a thread can touch the heap or a lock is seen, and
// what touches neither counts nothing.
namespace
{
    using RealtimeGuard::Counts;

    // Keeps the optimiser from removing an allocation whose result goes unused.
    void keep (const void* p)
    {
        // An empty assembly statement that takes p as an input and clobbers memory, so the
        // compiler must treat the allocation as used.
        asm volatile ("" : : "r" (p) : "memory");
    }

    struct GuardCase
    {
        const char* name;
        // Returns the counts of a scope it opened itself, so any setup outside that scope is not
        // counted.
        Counts (*measure)();   // sets up, then does the one thing under a scope
        Counts expected;
        bool exactly;          // else at least; an expected zero is always exact
    };

    void PrintTo (const GuardCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    template <typename Action>
    Counts guarded (Action&& action)
    {
        // The counts are read while the scope is still open.
        RealtimeGuard::Scope guard;
        action();
        return guard.counts();
    }

    const timespec longAgo { 0, 0 };   // an absolute deadline already passed: a timed wait returns at once

    struct alignas (64) WideBlock
    {
        // Sixteen floats aligned to 64 bytes exceed the default new alignment, so new and delete
        // take the aligned overloads.
        float values[16];
    };

    // Traced: the outer scope sees one malloc, the first inner scope a malloc and a free (two heap
    // calls, one free), the second a lock and, through its innermost scope, one more free; the
    // outer total is 4 heap calls, 2 frees and 1 lock.
    Counts nestedScopes()
    {
        static std::mutex mutex;
        void* first = nullptr;
        void* second = nullptr;
        RealtimeGuard::Scope outer;
        first = std::malloc (16);
        keep (first);

        {
            RealtimeGuard::Scope inner;
            second = std::malloc (32);
            keep (second);
            std::free (first);
            // A free counts as a heap call as well as a free.
            EXPECT_EQ (inner.counts().allocations, 2);
            EXPECT_EQ (inner.counts().frees, 1);
            EXPECT_EQ (inner.counts().locks, 0);
        }

        {
            RealtimeGuard::Scope inner;
            mutex.lock();
            mutex.unlock();
            EXPECT_EQ (inner.counts().allocations, 0);
            EXPECT_EQ (inner.counts().locks, 1);

            RealtimeGuard::Scope innermost;
            std::free (second);
            EXPECT_EQ (innermost.counts().allocations, 1);
            // The innermost scope's free also shows in the scope around it.
            EXPECT_EQ (inner.counts().allocations, 1);
        }

        return outer.counts();
    }

    const std::vector<GuardCase> guardCases {
        // The heap, through JUCE.
        { "HeapBlockMalloc", [] {
              juce::HeapBlock<float> block;
              // The block outlives the scope, so only its allocation is counted.
              const auto c = guarded ([&] { block.malloc (4096); keep (block.get()); });
              keep (block.get());
              return c;
          }, { 1, 0, 0 }, false },
        { "HeapBlockFree", [] {
              juce::HeapBlock<float> block (4096);
              keep (block.get());
              return guarded ([&] { block.free(); });
          }, { 1, 1, 0 }, false },
        { "AudioBufferGrowingSetSize", [] {
              juce::AudioBuffer<float> buffer (2, 256);
              return guarded ([&] { buffer.setSize (2, 4096, false, false, true); });
          }, { 2, 1, 0 }, false },
        // JUCE 7's constructor allocates 8 bytes less than setSize asks for the
        // same shape, so a buffer shrunk with avoidReallocating and grown back to
        // its constructed size reallocates.
        { "AudioBufferRegrowingToItsConstructedSize", [] {
              juce::AudioBuffer<float> buffer (2, 4096);
              buffer.setSize (2, 1024, false, false, true);
              return guarded ([&] { buffer.setSize (2, 4096, false, false, true); });
          }, { 2, 1, 0 }, false },

        // The C heap.
        { "Malloc", [] {
              void* p = nullptr;
              const auto c = guarded ([&] { p = std::malloc (100); keep (p); });
              std::free (p);
              return c;
          }, { 1, 0, 0 }, true },
        { "Calloc", [] {
              void* p = nullptr;
              const auto c = guarded ([&] { p = std::calloc (10, 10); keep (p); });
              std::free (p);
              return c;
          }, { 1, 0, 0 }, true },
        { "Realloc", [] {
              void* p = std::malloc (100);
              keep (p);
              const auto c = guarded ([&] { p = std::realloc (p, 100000); keep (p); });
              std::free (p);
              return c;
          }, { 1, 0, 0 }, true },
        { "Free", [] {
              void* p = std::malloc (100);
              keep (p);
              // A free counts once as a heap call and once as a free.
              return guarded ([&] { std::free (p); });
          }, { 1, 1, 0 }, true },
        { "PosixMemalign", [] {
              void* p = nullptr;
              const auto c = guarded ([&] { EXPECT_EQ (posix_memalign (&p, 64, 100), 0); keep (p); });
              std::free (p);
              return c;
          }, { 1, 0, 0 }, true },
        { "AlignedAlloc", [] {
              void* p = nullptr;
              const auto c = guarded ([&] { p = std::aligned_alloc (64, 128); keep (p); });
              std::free (p);
              return c;
          }, { 1, 0, 0 }, true },

        // operator new and delete.
        { "NewAndDeleteArray", [] {
              // new[] and delete[] are one heap call each, and the delete also one free.
              return guarded ([] { auto* p = new int[100]; keep (p); delete[] p; });
          }, { 2, 1, 0 }, true },
        { "NewAndDeleteAligned", [] {
              return guarded ([] { auto* p = new WideBlock(); keep (p); delete p; });
          }, { 2, 1, 0 }, true },
        { "DeleteAlone", [] {
              // The string is made before the scope, so only its deletion is inside it.
              auto p = std::make_unique<juce::String> ("made before the scope");
              return guarded ([&] { p.reset(); });
          }, { 1, 1, 0 }, false },

        // The standard library.
        { "VectorGrowth", [] {
              std::vector<int> v;
              v.reserve (4);
              // A capacity of 4 grows several times over 100 pushes: at least two heap calls and
              // one free.
              return guarded ([&] { for (int i = 0; i < 100; ++i) v.push_back (i); keep (v.data()); });
          }, { 2, 1, 0 }, false },
        { "StringGrowth", [] {
              std::string s (100, 'x');
              // Appending 1000 characters to 100 outgrows the string's storage.
              return guarded ([&] { s.append (1000, 'y'); keep (s.data()); });
          }, { 2, 1, 0 }, false },

        // Mutexes.
        { "StdMutex", [] {
              std::mutex m;
              // Locking counts once; unlocking adds nothing.
              return guarded ([&] { m.lock(); m.unlock(); });
          }, { 0, 0, 1 }, true },
        { "JuceCriticalSection", [] {
              juce::CriticalSection lock;
              return guarded ([&] { const juce::ScopedLock sl (lock); });
          }, { 0, 0, 1 }, true },
        { "MutexTryLock", [] {
              std::mutex m;
              // An attempt counts even when it only tries.
              return guarded ([&] { if (m.try_lock()) m.unlock(); });
          }, { 0, 0, 1 }, true },
        { "MutexTimedLock", [] {
              pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
              // The deadline has passed, so the timed lock takes the free mutex or returns at
              // once.
              return guarded ([&] { if (pthread_mutex_timedlock (&m, &longAgo) == 0) pthread_mutex_unlock (&m); });
          }, { 0, 0, 1 }, true },

        // Read-write locks.
        { "SharedMutexShared", [] {
              std::shared_mutex m;
              return guarded ([&] { m.lock_shared(); m.unlock_shared(); });
          }, { 0, 0, 1 }, true },
        { "SharedMutexExclusive", [] {
              std::shared_mutex m;
              return guarded ([&] { m.lock(); m.unlock(); });
          }, { 0, 0, 1 }, true },
        { "RwLockTryAndTimed", [] {
              pthread_rwlock_t l = PTHREAD_RWLOCK_INITIALIZER;
              // Four attempts, two shared and two exclusive, count four locks.
              return guarded ([&] {
                  if (pthread_rwlock_tryrdlock (&l) == 0) pthread_rwlock_unlock (&l);
                  if (pthread_rwlock_trywrlock (&l) == 0) pthread_rwlock_unlock (&l);
                  if (pthread_rwlock_timedrdlock (&l, &longAgo) == 0) pthread_rwlock_unlock (&l);
                  if (pthread_rwlock_timedwrlock (&l, &longAgo) == 0) pthread_rwlock_unlock (&l);
              });
          }, { 0, 0, 4 }, true },

        // Semaphores.
        { "SemaphoreWait", [] {
              sem_t s;
              sem_init (&s, 0, 1);
              // A semaphore wait counts as a lock.
              const auto c = guarded ([&] { sem_wait (&s); });
              sem_destroy (&s);
              return c;
          }, { 0, 0, 1 }, true },
        { "SemaphoreTryAndTimedWait", [] {
              sem_t s;
              sem_init (&s, 0, 1);
              // trywait takes the one count; timedwait finds none and returns at once past its
              // deadline; both count.
              const auto c = guarded ([&] { sem_trywait (&s); sem_timedwait (&s, &longAgo); });
              sem_destroy (&s);
              return c;
          }, { 0, 0, 2 }, true },

        // Condition waits, with deadlines already passed.
        { "ConditionTimedWait", [] {
              pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
              pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
              pthread_mutex_lock (&m);
              // The mutex is locked before the scope, as a condition wait needs it held.
              const auto c = guarded ([&] { pthread_cond_timedwait (&condition, &m, &longAgo); });
              pthread_mutex_unlock (&m);
              return c;
          }, { 0, 0, 1 }, true },
        { "StdConditionWaitFor", [] {
              std::mutex m;
              std::condition_variable condition;
              std::unique_lock<std::mutex> held (m);
              // A zero wait still counts at least one lock.
              return guarded ([&] { condition.wait_for (held, std::chrono::milliseconds (0)); });
          }, { 0, 0, 1 }, false },
        { "JuceWaitableEventWait", [] {
              juce::WaitableEvent event;
              // Counted as at least two locks.
              return guarded ([&] { event.wait (0); });
          }, { 0, 0, 2 }, false },

        // Scopes add up: an outer scope counts what its inner scopes saw.
        { "NestedScopes", nestedScopes, { 4, 2, 1 }, true },

        // Nothing to count.
        { "ArithmeticLoop", [] {
              volatile float sum = 0.0f;
              // volatile keeps the loop from being removed; sin and arithmetic touch neither the
              // heap nor a lock.
              return guarded ([&] { for (int i = 0; i < 10000; ++i) sum = sum + std::sin ((float) i); });
          }, { 0, 0, 0 }, true },
        { "AudioBufferSetSizeWithinItsAllocation", [] {
              // Every shape below fits in 2 * 4096 samples: 2 x 1024, 1 x 4096, 2 x 4000, and 2 x
              // 3 keeping its content.
              juce::AudioBuffer<float> buffer (2, 4096);
              return guarded ([&] {
                  buffer.setSize (2, 1024, false, false, true);
                  buffer.setSize (1, 4096, false, false, true);
                  buffer.setSize (2, 4000, false, false, true);
                  buffer.setSize (2, 3, true, false, true);
              });
          }, { 0, 0, 0 }, true },
        { "AudioBufferRegrowingToASizeSetSizeMade", [] {
              // Sized by setSize rather than the constructor, the buffer grows back to 4096 in
              // place, unlike the regrowing case above.
              juce::AudioBuffer<float> buffer;
              buffer.setSize (2, 4096);
              buffer.setSize (2, 64, false, false, true);
              return guarded ([&] { buffer.setSize (2, 4096, false, true, true); });
          }, { 0, 0, 0 }, true },
        { "AnotherThreadsAllocationsAndLocks", [] {
              // go lets the other thread start only once the scope is open, and done keeps the
              // scope open until that thread has finished.
              std::atomic<bool> go { false }, done { false };
              std::thread other ([&] {
                  while (! go.load())
                      std::this_thread::yield();

                  std::mutex m;
                  for (int i = 0; i < 100; ++i)
                  {
                      const std::lock_guard<std::mutex> lock (m);
                      std::vector<int> v (1000, i);
                      keep (v.data());
                  }

                  done = true;
              });

              const auto c = guarded ([&] {
                  go = true;
                  while (! done.load())
                      std::this_thread::yield();
              });

              other.join();
              return c;
          }, { 0, 0, 0 }, true },
    };
}

class RealtimeGuardItself : public ::testing::TestWithParam<GuardCase> {};

TEST_P (RealtimeGuardItself, CountsWhatTheThreadDoes)
{
    // Skips the test, rather than failing it, when the guard does not count.
    QORVANE_SKIP_UNLESS_THE_GUARD_COUNTS();

    const auto& c = GetParam();
    const auto counts = c.measure();

    const auto check = [&c] (long seen, long expected, const char* what)
    {
        // Inexact cases must reach their expected count; an expected zero still has to be met
        // exactly.
        if (c.exactly || expected == 0)
            EXPECT_EQ (seen, expected) << what;
        else
            EXPECT_GE (seen, expected) << what;
    };

    check (counts.allocations, c.expected.allocations, "heap calls");
    check (counts.frees, c.expected.frees, "frees");
    check (counts.locks, c.expected.locks, "locks");
}

INSTANTIATE_TEST_SUITE_P (RealtimeGuard, RealtimeGuardItself, ::testing::ValuesIn (guardCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The traces a developer asks for: a line and a backtrace on stderr for each
// counted event of the kind named, nothing for the other kind.
TEST (RealtimeGuardTrace, PrintsEachCountedEventOfTheKindAsked)
{
    QORVANE_SKIP_UNLESS_THE_GUARD_COUNTS();

    struct Trace
    {
        const char* variable;
        std::vector<const char*> printed, notPrinted;
    };

    // Each variable selects one kind: allocations print the malloc with its 4321-byte size and the
    // free; locks print std::mutex's lock as pthread_mutex_lock.
    const Trace traces[] {
        { "QORVANE_TRACE_ALLOCATIONS", { "RealtimeGuard: malloc, 4321 bytes", "RealtimeGuard: free" }, { "RealtimeGuard: pthread" } },
        { "QORVANE_TRACE_LOCKS", { "RealtimeGuard: pthread_mutex_lock" }, { "RealtimeGuard: malloc", "RealtimeGuard: free" } },
    };

    for (const auto& trace : traces)
    {
        SCOPED_TRACE (trace.variable);
        // Set before the scope and removed after the capture, so each pass sees only its own
        // variable.
        std::mutex m;
        ::setenv (trace.variable, "1", 1);
        ::testing::internal::CaptureStderr();

        {
            RealtimeGuard::Scope guard;
            void* p = std::malloc (4321);
            keep (p);
            m.lock();
            m.unlock();
            std::free (p);
        }

        const auto output = ::testing::internal::GetCapturedStderr();
        ::unsetenv (trace.variable);

        for (const auto* line : trace.printed)
            EXPECT_NE (output.find (line), std::string::npos) << line << " missing from: " << output;

        for (const auto* line : trace.notPrinted)
            EXPECT_EQ (output.find (line), std::string::npos) << line << " printed in: " << output;

        // "[0x" marks an address line of the backtrace.
        EXPECT_NE (output.find ("[0x"), std::string::npos) << "no backtrace in: " << output;
    }
}
