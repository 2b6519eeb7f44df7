#include "ProcessorFixture.h"
#include "RealtimeGuard.h"

#include "GuitarPhrase.h"
#include "dsp/UserIRLoader.h"
#include "processor/EmbeddedResources.h"
#include "processor/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <set>

class ProcessorRealtimeTest : public ProcessorFixture {};

// The audio thread's calls allocate nothing and take no lock, whatever the
// parameters do between blocks.
TEST_F (ProcessorRealtimeTest, BlocksAllocateNothingAndTakeNoLock)
{
    FakePlayHead head;
    processor->setPlayHead (&head);

    juce::MemoryBlock otherState;
    {
        std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        other->getValueTreeState().getParameter ("eq2k")->setValueNotifyingHost (0.9f);
        other->getValueTreeState().getParameter ("cabEqBypass")->setValueNotifyingHost (0.0f);
        other->getStateInformation (otherState);
    }

    std::mt19937 random (7);
    const auto automatable = [this]
    {
        std::vector<juce::AudioProcessorParameter*> list;
        for (auto* p : processor->getParameters())
            if (p->isAutomatable())
                list.push_back (p);
        return list;
    }();

    for (const int maximumBlock : { 256, 64 })
    {
        processor->prepareToPlay (48000.0, maximumBlock);
        processor->startTuner();
        processor->setTunerMute (maximumBlock == 64);

        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        RealtimeGuard::Counts total;

        for (int block = 0; block < 400; ++block)
        {
            // Between blocks: automation jumps, the transport, a restore now and then.
            auto* p = automatable[(size_t) (random() % automatable.size())];
            p->setValueNotifyingHost ((float) (random() % 1001) / 1000.0f);
            head.playing = (block / 50) % 2 == 1;
            head.bpm = 80.0 + (block % 7) * 10.0;

            if (block % 97 == 0)
                processor->setStateInformation (otherState.getData(), (int) otherState.getSize());

            // New cabinets, loaded as the editor's tick does, for the audio thread to crossfade to.
            if (block % 23 == 0)
            {
                p = processor->getValueTreeState().getParameter (block % 2 == 0 ? "cab1Index" : "cab2Index");
                p->setValueNotifyingHost ((float) (random() % 25) / 24.0f);
            }

            processor->serviceEditorTick();

            const int n = 1 + (int) (random() % 1024);
            buffer.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (block * 1024 + i)));

            {
                RealtimeGuard::Scope guard;
                processor->processBlock (buffer, midi);
                const auto c = guard.counts();
                total.allocations += c.allocations;
                total.locks += c.locks;
            }

            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, n)));
        }

        EXPECT_EQ (total.allocations, 0) << "maximum block " << maximumBlock;
        EXPECT_EQ (total.locks, 0) << "maximum block " << maximumBlock;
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
    constexpr long juceOwnLocksPerChange = 2;

    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();

    for (const float value : { 0.83f, 0.0f, 1.0f, 0.37f })
    {
        for (auto* parameter : processor->getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
            RealtimeGuard::Counts counts;

            {
                RealtimeGuard::Scope guard;
                parameter->setValueNotifyingHost (value);
                processor->processBlock (buffer, midi);
                counts = guard.counts();
            }

            EXPECT_EQ (counts.allocations, 0) << id << " to " << value;
            EXPECT_LE (counts.locks, juceOwnLocksPerChange) << id << " to " << value;
        }
    }
}

TEST (RealtimeGuardItself, SeesAllocationsAndLocks)
{
    RealtimeGuard::Scope guard;
    std::vector<int> allocated (100, 3);
    EXPECT_EQ (allocated[99], 3);
    juce::CriticalSection lock;
    { const juce::ScopedLock sl (lock); }

    EXPECT_GE (guard.counts().allocations, 1);
    EXPECT_GE (guard.counts().locks, 1);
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

    constexpr int blocksPerPreset = 36;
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
        unsigned seed;
    };

    void PrintTo (const SessionCase& c, std::ostream* out)
    {
        *out << c.name;
    }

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
        const int length = (int) (seconds * rate);
        juce::AudioBuffer<float> response (channels, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                response.setSample (ch, i, 0.8f * noise (random) * std::exp (-6.0f * (float) i / (float) length));

        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        auto* stream = file.createOutputStream().release();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, (unsigned int) channels, 24, {}, 0));

        if (writer == nullptr)
            delete stream;
        else
            writer->writeFromAudioSampleBuffer (response, 0, length);

        return file;
    }

    int hostBlockLength (std::mt19937& random, int maximumBlock)
    {
        const int roll = (int) (random() % 100);

        if (roll < 8)  return 0;
        if (roll < 16) return 1;
        if (roll < 26) return maximumBlock;
        if (roll < 46) return maximumBlock + 1 + (int) (random() % (unsigned) (2 * maximumBlock)); // longer than prepared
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
    const auto uniform = [&random] { return (float) (random() % 100001) / 100000.0f; };

    // The buses a host asks for, before its first prepare.
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (session.inputs);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (session.outputs);
    ASSERT_TRUE (processor->checkBusesLayoutSupported (layout));
    ASSERT_TRUE (processor->setBusesLayout (layout));
    const int bufferChannels = juce::jmax (session.inputs, session.outputs);

    FakePlayHead head;
    processor->setPlayHead (&head);

    const auto presets = factoryPresetStates (processor->getValueTreeState().state.getType().toString());
    ASSERT_GE (presets.size(), 30u);

    // The user's responses: files in the temporary home, loaded as the cabinet
    // selector loads them, in two different banks.
    const auto folder = home->getFile().getChildFile ("Impulses");
    folder.createDirectory();
    const juce::StringArray responsePaths {
        writeResponse (folder, "Small Room.wav", 48000.0, 1, 0.05, 1).getFullPathName(),
        writeResponse (folder, "Wide Cab.wav", 44100.0, 2, 0.3, 2).getFullPathName(),
        writeResponse (folder, "Long Hall.wav", 96000.0, 1, 1.5, 3).getFullPathName() };
    const juce::StringArray otherBankPaths { responsePaths[2], responsePaths[0] };
    int banksInstalled = 0;

    const auto installBank = [&]
    {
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

        if (p == Param::cab1Index || p == Param::cab2Index || (session.limiterHeldOn && p == Param::safeMode))
            continue;

        const bool isAutomatable = ParameterSpec::descriptor (p).automation == ParameterSpec::Automation::automatable;
        (isAutomatable ? automatable : others).push_back (&param (p));
    }

    std::vector<size_t> jumpOrder (automatable.size()), sweepOrder (automatable.size());

    for (size_t i = 0; i < automatable.size(); ++i)
        jumpOrder[i] = sweepOrder[i] = i;

    std::shuffle (jumpOrder.begin(), jumpOrder.end(), random);
    std::shuffle (sweepOrder.begin(), sweepOrder.end(), random);

    struct Sweep
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float from = 0.0f, to = 0.0f;
        int length = 0, step = 0;
    } sweep;

    size_t jumps = 0, sweeps = 0, otherJumps = 0;
    std::set<juce::RangedAudioParameter*> moved;

    const Param tabBypasses[] { Param::tabBypassPedals, Param::tabBypassAmp, Param::tabBypassCab, Param::tabBypassSfx };

    const auto afterRestore = [&]
    {
        if (session.limiterHeldOn)
            setValue (Param::safeMode, 1.0f);
    };

    juce::AudioBuffer<float> buffer (bufferChannels, 3 * largestMaximumBlock + 1);
    juce::MidiBuffer midi;
    juce::MemoryBlock savedState;
    RealtimeGuard::Counts total;
    juce::String firstFault, lastRestore = "layout defaults";
    float sessionPeak = 0.0f, unlimitedPeak = 0.0f;
    size_t phrasePosition = 0;
    const std::vector<float>* phrase = nullptr;
    double rate = 0.0;
    int maximumBlock = 0;
    long samples = 0;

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
                const auto& preparation = session.preparations[(size_t) (presetIndex / presetsPerPreparation)];

                if (preparation.releaseFirst)
                    processor->releaseResources();

                rate = preparation.sampleRate;
                maximumBlock = preparation.maximumBlock;
                processor->prepareToPlay (rate, maximumBlock);
                phrase = &phraseAt (rate);
                phrasePosition = 0;
                events << "prepare " << rate << "/" << maximumBlock << "; ";
            }

            const auto& preset = presets[(size_t) presetIndex];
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

        if (sweep.parameter == nullptr || sweep.step > sweep.length)
        {
            sweep.parameter = automatable[sweepOrder[sweeps++ % sweepOrder.size()]];
            sweep.from = sweep.parameter->getValue();
            sweep.to = uniform();
            sweep.length = 3 + (int) (random() % 10);
            sweep.step = 0;
        }

        sweep.parameter->setValueNotifyingHost (sweep.from + (sweep.to - sweep.from) * (float) sweep.step++ / (float) sweep.length);
        moved.insert (sweep.parameter);
        events << "sweep " << sweep.parameter->getParameterID() << "; ";

        if (block % 3 == 1)
        {
            auto* p = others[otherJumps++ % others.size()];
            p->setValueNotifyingHost (uniform());
            events << "jump " << p->getParameterID() << "; ";
        }

        // Cabinets and user responses, chosen as the editor chooses them.
        if (block % 7 == 3)
        {
            const auto cab = block % 2 == 0 ? Param::cab1Index : Param::cab2Index;
            param (cab).setValueNotifyingHost (uniform());
            events << "cabinet; ";
        }

        if (block % 11 == 5)
        {
            const int slot = 1 + (int) (random() % 2);

            if (random() % 4 == 0)
                processor->clearUserIR (slot);
            else
                processor->selectUserIR (slot, 1 + (int) (random() % 3));

            events << "user response; ";
        }

        if (block % 53 == 20)
        {
            installBank();
            events << "user bank; ";
        }

        // The tuner and its mute.
        if (block % 29 == 0)
        {
            if (processor->isTunerRunning())
                processor->stopTuner();
            else
                processor->startTuner();

            events << "tuner; ";
        }

        if (block % 17 == 8)
            processor->setTunerMute (! processor->muteWhileTuning.load());

        // The tab bypasses, one after another.
        if (block % 5 == 2)
        {
            auto& bypass = param (tabBypasses[(block / 5) % 4]);
            bypass.setValueNotifyingHost (bypass.getValue() > 0.5f ? 0.0f : 1.0f);
            events << "tab bypass; ";
        }

        // The transport.
        if (block % 9 == 0)
            head.playing = ! head.playing;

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

        if (block % 19 == 0)
            processor->handleAsyncUpdate();

        // The host's block: the guitar on every input, anything on an output-only channel.
        const int n = hostBlockLength (random, maximumBlock);
        buffer.setSize (bufferChannels, n, false, false, true);

        for (int i = 0; i < n; ++i)
        {
            const float x = (*phrase)[phrasePosition];
            const float later = (*phrase)[(phrasePosition + 29) % phrase->size()];
            phrasePosition = (phrasePosition + 1) % phrase->size();

            buffer.setSample (0, i, x);

            if (bufferChannels > 1)
                buffer.setSample (1, i, session.inputs > 1 ? 0.8f * later : 0.5f);
        }

        const bool limited = param (Param::safeMode).getValue() > 0.5f && session.limiterHeldOn;
        RealtimeGuard::Counts counts;

        {
            RealtimeGuard::Scope guard;
            processor->processBlock (buffer, midi);
            counts = guard.counts();
        }

        total.allocations += counts.allocations;
        total.locks += counts.locks;

        if ((counts.allocations != 0 || counts.locks != 0) && firstFault.isEmpty())
            firstFault << "block " << block << " (" << n << " samples at " << rate << "/" << maximumBlock
                       << ", after " << lastRestore << "): " << (int) counts.allocations << " allocations, "
                       << (int) counts.locks << " locks; before it: " << events;

        for (int ch = 0; ch < session.outputs; ++ch)
        {
            const float* y = buffer.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (y[i])) << "channel " << ch << " sample " << i << " of block " << block
                                                   << " after " << lastRestore << "; before it: " << events;
                const float magnitude = std::abs (y[i]);
                sessionPeak = juce::jmax (sessionPeak, magnitude);

                if (limited)
                    ASSERT_LE (magnitude, limiterCeiling) << "block " << block << " after " << lastRestore << "; before it: " << events;
                else
                    unlimitedPeak = juce::jmax (unlimitedPeak, magnitude);

                ASSERT_LE (magnitude, unlimitedBound) << "block " << block << " after " << lastRestore << "; before it: " << events;
            }
        }

        samples += n;
    }

    processor->stopTuner();
    processor->setPlayHead (nullptr);

    EXPECT_EQ (total.allocations, 0) << firstFault;
    EXPECT_EQ (total.locks, 0) << firstFault;

    // The session really played: every automatable parameter moved, and sound came out.
    EXPECT_EQ (moved.size(), automatable.size());
    EXPECT_GT (sessionPeak, 0.05f);
    RecordProperty ("samples", (int) samples);
    RecordProperty ("unlimitedPeak", juce::String (unlimitedPeak, 3).toStdString());
}

INSTANTIATE_TEST_SUITE_P (Processor, ProcessorSessionTest, ::testing::ValuesIn (sessionCases),
                          [] (const auto& info) { return std::string (info.param.name); });
