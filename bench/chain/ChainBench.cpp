// The whole processor as a host drives it: created through createPluginFilter,
// its buses set, prepared, then fed the guitar performance in host-sized blocks.
// Reports every case's cost as a fraction of one core and as a real-time
// factor, the dearest single callbacks against their block's duration, what an
// instance costs to create and prepare, and the memory it holds; a summary at
// the end sets the figures against the product's budgets.
//
// Every processBlock call is timed by this thread's CPU clock, so time the
// scheduler gives to other processes is not counted; the wall clock is kept
// beside it. The cases the budgets are judged on run more repeats, taking
// turns round by round, so that a passing disturbance falls on all of them.
//
//   qorvane_chain_bench                 every case (a few minutes)
//   qorvane_chain_bench --quick         the same cases on shorter audio
//   qorvane_chain_bench --case 'worst*' cases whose name matches (wildcards)
//   qorvane_chain_bench --list          the cases, without running them
//   qorvane_chain_bench --render DIR    each case's output written to DIR, and
//   qorvane_chain_bench --compare DIR   compared with what DIR holds: an
//                                       optimisation must leave it identical
//     [--tolerance X]                   (or, for a deliberate reordering of
//                                       sums, within X of it)
//   valgrind --tool=callgrind --instr-atstart=no qorvane_chain_bench --callgrind
//                                       one second of the comparable chain (or
//                                       --case default, worst, worst-777),
//                                       instrumented without set-up or warm-up
//     [--block N] [--seconds S]         in blocks of N samples (128 by default),
//                                       S seconds of audio (1 by default)
//
// Runs on the main thread, which stands in for both of a host's threads: the
// message thread's work (the first tick, impulse-response loads) is called
// directly between blocks, never while a timed block runs.

#include "../BudgetSummary.h"
#include "processor/EmbeddedResources.h"
#include "processor/FactoryPresets.h"
#include "processor/QorvaneAudioProcessor.h"
#include "parameters/ParameterTable.h"

#include "GuitarPhrase.h"

#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
 #include <valgrind/valgrind.h>
 #define QORVANE_CHAIN_BENCH_CALLGRIND 1
#else
 #define QORVANE_CHAIN_BENCH_CALLGRIND 0
 #define CALLGRIND_START_INSTRUMENTATION
 #define CALLGRIND_STOP_INSTRUMENTATION
 #define RUNNING_ON_VALGRIND 0
#endif

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double benchRate = 48000.0;
    constexpr int benchBlock = 128;

    // Before the timed audio: past the processor's warm-up blocks, the cabinet
    // fade-in (50 ms) and crossfades (5 ms), and the switch-on ramps.
    constexpr double settleSeconds = 1.0;
    constexpr double callgrindSeconds = 1.0;

    // A second guitar on a stereo input plays the same performance this much later.
    constexpr double secondGuitarOffsetSeconds = 5.0;

    // The budgets the summary checks.
    constexpr double defaultBudget = 0.01;
    constexpr double comparableBudget = 0.015;
    constexpr double worstBudget = 0.03;
    constexpr double smallBlockRatioBudget = 2.0;
    constexpr double memoryBudgetMB = 16.0;
    constexpr double instantiateBudgetMs = 150.0;
    constexpr double instructionsPerSampleTarget = 2600.0; // the comparable chain, counted by callgrind

    // The cases the budgets are judged on run this many times the repeats of the others.
    constexpr int budgetRepeatFactor = 4;

    //==============================================================================
    double median (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;

        std::sort (v.begin(), v.end());
        const auto mid = v.size() / 2;
        return v.size() % 2 == 1 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
    }

    double minimum (const std::vector<double>& v)
    {
        return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end());
    }

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // The value below which the given share of v lies (the nearest rank).
    double percentile (std::vector<double> v, double share)
    {
        if (v.empty())
            return 0.0;

        const auto rank = (size_t) juce::jlimit (1.0, (double) v.size(), std::ceil (share * (double) v.size())) - 1;
        std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) rank, v.end());
        return v[rank];
    }

    double maximum (const std::vector<double>& v)
    {
        return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end());
    }

    //==============================================================================
    // This thread's CPU time: what the processor itself used, whatever else the
    // machine was running. On Linux a system call (a few hundred ns), so the
    // cost of the reads is measured once and taken off every call's time.
    int64_t threadCpuNanoseconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (int64_t) ts.tv_sec * 1000000000 + (int64_t) ts.tv_nsec;
    }

    int64_t wallNanoseconds()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    struct CallTime
    {
        int64_t cpu = 0, wall = 0; // ns
    };

    // Both clocks around one call, the wall clock inside the CPU clock so that
    // the wall time holds no system call.
    template <typename Call>
    CallTime timeCall (Call&& call)
    {
        const auto cpu0 = threadCpuNanoseconds();
        const auto wall0 = wallNanoseconds();
        call();
        const auto wall1 = wallNanoseconds();
        const auto cpu1 = threadCpuNanoseconds();
        return { cpu1 - cpu0, wall1 - wall0 };
    }

    // What the clock reads add to a timed call: the median over many empty calls.
    CallTime measureClockOverhead()
    {
        constexpr int calls = 20000;
        std::vector<double> cpu, wall;
        cpu.reserve (calls);
        wall.reserve (calls);

        for (int i = 0; i < calls; ++i)
        {
            const auto t = timeCall ([] {});
            cpu.push_back ((double) t.cpu);
            wall.push_back ((double) t.wall);
        }

        return { (int64_t) median (cpu), (int64_t) median (wall) };
    }

    // Bytes the allocator has handed out and not had back, every arena included.
    double heapBytesInUse()
    {
        const auto info = mallinfo2();
        return (double) info.uordblks + (double) info.hblkhd;
    }

    std::string withoutSpaces (juce::String s)
    {
        return s.replaceCharacter (' ', '_').toStdString();
    }

    //==============================================================================
    // A sound: the layout defaults, some parameters set by value, or a preset's bytes.
    struct Setting
    {
        Param param;
        float value; // parameter units; choices and integers as their index or number
    };

    struct Sound
    {
        std::string name;
        std::vector<Setting> settings;
        juce::MemoryBlock state;   // a factory preset, applied as a host restores
    };

    // The KAMI and RAIJU pedals, the 7170, both cabinets blended half and half,
    // and the delay, reverb and chorus: the chain other products are compared on.
    Sound comparableSound()
    {
        return { "comparable",
                 { { Param::dynaCompMode, 1.0f }, { Param::tsDriveMode, 1.0f }, { Param::channelSwitch, 1.0f },
                   { Param::tabBypassPedals, 0.0f }, { Param::tabBypassAmp, 0.0f }, { Param::tabBypassCab, 0.0f },
                   { Param::tabBypassSfx, 0.0f },
                   { Param::cab1On, 1.0f }, { Param::cab2On, 1.0f }, { Param::cabBypass, 0.0f }, { Param::cabBlend, 0.5f },
                   { Param::delayRackOn, 1.0f }, { Param::reverbRackOn, 1.0f }, { Param::chorusRackOn, 1.0f } },
                 {} };
    }

    // The two factory cabinets whose responses run longest at the bench's rate
    // once trimmed: the most partitions for the convolution.
    std::pair<int, int> longestCabinets()
    {
        const auto& catalogue = getFactoryCabIRs();
        std::vector<std::pair<int, int>> lengths; // (length, 1-based index)
        juce::WavAudioFormat wav;

        for (size_t i = 0; i < catalogue.size(); ++i)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (
                wav.createReaderFor (new juce::MemoryInputStream (catalogue[i].data, catalogue[i].size, false), true));

            if (reader == nullptr || reader->lengthInSamples <= 0)
                continue;

            juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
            const auto response = CabConvolverSlot::conditionResponse (samples.getReadPointer (0), samples.getNumSamples(),
                                                                       reader->sampleRate, benchRate);
            lengths.emplace_back ((int) response.size(), (int) i + 1);
        }

        std::stable_sort (lengths.begin(), lengths.end(), [] (auto a, auto b) { return a.first > b.first; });

        if (lengths.size() < 2)
            return { 1, 2 };

        return { lengths[0].second, lengths[1].second };
    }

    // Everything on at its most expensive: both models' gains and masters at
    // full with their bright, sag and tight switches in (the selected model
    // runs), the gate, all three pedals at full drive, both of the longest
    // cabinets with mic delays (fractional reads) and a phase flip, the room,
    // the cabinet equaliser with every band moved, UNMUD at its lowest
    // threshold, a modulated stereo delay, the reverb at full decay with full
    // shimmer, the chorus, and the limiter.
    Sound worstSound (bool model7170, std::pair<int, int> cabinets)
    {
        Sound s { model7170 ? "worst" : "worst-777", {}, {} };
        auto& v = s.settings;

        v.insert (v.end(), {
            { Param::channelSwitch, model7170 ? 1.0f : 0.0f },
            { Param::gateThreshold, -60.0f },
            { Param::kleanVol1, 10.0f }, { Param::kleanVol2, 10.0f }, { Param::kleanMaster, 10.0f },
            { Param::kleanPresence, 10.0f }, { Param::kleanDepth, 10.0f },
            { Param::kleanBright, 1.0f }, { Param::kleanSagOn, 1.0f }, { Param::kleanDjent, 1.0f }, { Param::kleanHPF, 1.0f },
            { Param::amp7170Gain, 10.0f }, { Param::amp7170Bloom, 10.0f }, { Param::amp7170Master, 10.0f },
            { Param::amp7170Presence, 10.0f }, { Param::amp7170Depth, 10.0f },
            { Param::amp7170Bright, 1.0f }, { Param::amp7170SagOn, 1.0f }, { Param::amp7170Djent, 1.0f }, { Param::amp7170HPF, 1.0f },
            { Param::dynaCompMode, 1.0f }, { Param::compPedalCompression, 10.0f },
            { Param::tsDriveMode, 1.0f }, { Param::overdrivePedalDrive, 10.0f }, { Param::overdrivePedalBite, 10.0f },
            { Param::qorOn, 1.0f }, { Param::qorDriveDb, 36.0f }, { Param::qorAmount, 1.0f },
            { Param::cab1Index, (float) cabinets.first }, { Param::cab2Index, (float) cabinets.second },
            { Param::cab1On, 1.0f }, { Param::cab2On, 1.0f }, { Param::cabBypass, 0.0f }, { Param::cabBlend, 0.5f },
            { Param::cab1Delay, 0.7f }, { Param::cab2Delay, 1.3f }, { Param::cab2PhaseFlip, 1.0f },
            { Param::shortRoomMix, 0.5f },
            { Param::cabEqBypass, 0.0f },
            { Param::eq60, 3.0f }, { Param::eq125, -2.0f }, { Param::eq250, 2.0f }, { Param::eq500, -3.0f },
            { Param::eq1k, 2.5f }, { Param::eq2k, -1.5f }, { Param::eq4k, 1.5f }, { Param::eq8k, -2.5f },
            { Param::unmudOn, 1.0f }, { Param::unmudThresh, -24.0f },
            { Param::delayRackOn, 1.0f }, { Param::delayRackModMode, 1.0f }, { Param::delayRackModDepth, 1.0f },
            { Param::delayRackStereoMode, 1.0f }, { Param::delayRackTime, 1000.0f }, { Param::delayRackFeedback, 0.9f },
            { Param::delayRackMix, 0.5f },
            { Param::reverbRackOn, 1.0f }, { Param::reverbRackShimmer, 1.0f }, { Param::reverbRackDecay, 1.0f },
            { Param::reverbRackMix, 0.5f },
            { Param::chorusRackOn, 1.0f }, { Param::chorusRackDepth, 1.0f }, { Param::chorusRackMix, 0.5f },
            { Param::safeMode, 1.0f },
            { Param::tabBypassPedals, 0.0f }, { Param::tabBypassAmp, 0.0f }, { Param::tabBypassCab, 0.0f },
            { Param::tabBypassSfx, 0.0f } });

        return s;
    }

    //==============================================================================
    enum class Layout { monoStereo, stereoMO, stereoST };

    const char* layoutName (Layout l)
    {
        return l == Layout::monoStereo ? "mono-stereo" : l == Layout::stereoMO ? "stereo-MO" : "stereo-ST";
    }

    struct Case
    {
        std::string group;   // what the summary looks up: sweep, preset, layout, oversize
        const Sound* sound = nullptr;
        double rate = benchRate;
        int hostBlock = benchBlock;
        int preparedBlock = benchBlock;
        Layout layout = Layout::monoStereo;
    };

    // The cases the summary judges budgets on (all at 48 kHz, prepared at the host's block).
    struct BudgetCase
    {
        const char* group;
        const char* name;
        int block;
        Layout layout;
    };

    constexpr BudgetCase budgetCases[] = {
        { "sweep", "default", 32, Layout::monoStereo },     { "sweep", "default", 128, Layout::monoStereo },
        { "sweep", "default", 512, Layout::monoStereo },    { "sweep", "comparable", 32, Layout::monoStereo },
        { "sweep", "comparable", 128, Layout::monoStereo }, { "sweep", "comparable", 512, Layout::monoStereo },
        { "sweep", "worst", 32, Layout::monoStereo },       { "sweep", "worst", 128, Layout::monoStereo },
        { "sweep", "worst", 512, Layout::monoStereo },      { "layout", "worst", 128, Layout::stereoMO },
        { "layout", "worst", 128, Layout::stereoST },       { "layout", "worst-777", 128, Layout::monoStereo },
        { "layout", "worst-777", 128, Layout::stereoMO },   { "layout", "worst-777", 128, Layout::stereoST },
    };

    bool isBudgetCase (const Case& c)
    {
        return c.rate == benchRate && c.preparedBlock == c.hostBlock
            && std::any_of (std::begin (budgetCases), std::end (budgetCases), [&c] (const BudgetCase& b)
                            { return c.group == b.group && c.sound->name == b.name && c.hostBlock == b.block && c.layout == b.layout; });
    }

    struct Result
    {
        Case c;
        std::string mode;   // MO or ST, read back from the processor; empty for a mono input
        int engines = 1;
        bool interleaved = false;
        std::vector<double> coreFractions;       // per repeat, by the thread's CPU time
        std::vector<double> wallCoreFractions;   // the same repeats by the wall clock

        // Single calls' CPU time over their block's duration: p99 and maximum over
        // every call of every repeat, and the smallest of the repeats' maxima. All
        // repeats play the same audio, so a call the processor itself makes dear
        // is in each of them, while a disturbance of the machine (on a virtual
        // machine the host's preemption still counts as the thread's CPU time)
        // would have to hit every repeat to raise callbackMaxMin.
        double callbackP99 = 0.0, callbackMax = 0.0, callbackMaxMin = 0.0;
    };

    struct Options
    {
        bool quick = false, list = false, callgrind = false;
        juce::String renderDir, compareDir;
        juce::String filter { "*" };
        int repeats = 0;        // 0: 5, or 3 when quick; the budget cases run budgetRepeatFactor times as many
        int callgrindBlock = benchBlock;
        double seconds = 0.0;   // per repeat; 0: one pass of the performance, or 4 s when quick
        double tolerance = 0.0; // --compare: the largest difference accepted; 0 asks for identical bits
    };

    //==============================================================================
    // The guitar performance at each rate, rendered once.
    const std::vector<float>& phraseAt (double rate)
    {
        static std::map<double, std::vector<float>> phrases;
        auto& p = phrases[rate];

        if (p.empty())
            p = GuitarPhrase::render (rate);

        return p;
    }

    // Fills a host buffer with the looped performance from offset on: channel 0
    // the guitar, channel 1 a second guitar on a stereo input, or silence
    // (which the processor clears anyway) on a mono one.
    void fillInput (juce::AudioBuffer<float>& buffer, double rate, int numSamples, bool stereoInput, size_t offset)
    {
        const auto& phrase = phraseAt (rate);
        const auto secondOffset = offset + (size_t) (secondGuitarOffsetSeconds * rate);

        for (int i = 0; i < numSamples; ++i)
        {
            buffer.setSample (0, i, phrase[(offset + (size_t) i) % phrase.size()]);
            buffer.setSample (1, i, stereoInput ? phrase[(secondOffset + (size_t) i) % phrase.size()] : 0.0f);
        }
    }

    // The host's calls, block by block over the buffer; each block a view into it.
    void processAll (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int numSamples, int hostBlock)
    {
        juce::MidiBuffer midi;
        auto* const* channels = buffer.getArrayOfWritePointers();
        const int numChannels = buffer.getNumChannels();

        for (int start = 0; start < numSamples; start += hostBlock)
        {
            juce::AudioBuffer<float> block (channels, numChannels, start, juce::jmin (hostBlock, numSamples - start));
            processor.processBlock (block, midi);
        }
    }

    struct PassTime
    {
        double cpuSeconds = 0.0, wallSeconds = 0.0;
    };

    // processAll with every call timed, so that nothing but processBlock runs
    // between the clock reads; each call's CPU time (the reads' own cost taken
    // off) goes to callSeconds, which holds a value for every block already.
    PassTime processAllTimed (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int numSamples,
                              int hostBlock, CallTime clockOverhead, double* callSeconds)
    {
        juce::MidiBuffer midi;
        auto* const* channels = buffer.getArrayOfWritePointers();
        const int numChannels = buffer.getNumChannels();
        int64_t cpuTotal = 0, wallTotal = 0;

        for (int start = 0; start < numSamples; start += hostBlock)
        {
            juce::AudioBuffer<float> block (channels, numChannels, start, juce::jmin (hostBlock, numSamples - start));
            const auto t = timeCall ([&] { processor.processBlock (block, midi); });
            const auto cpu = std::max<int64_t> (0, t.cpu - clockOverhead.cpu);
            cpuTotal += cpu;
            wallTotal += std::max<int64_t> (0, t.wall - clockOverhead.wall);
            *callSeconds++ = (double) cpu * 1.0e-9;
        }

        return { (double) cpuTotal * 1.0e-9, (double) wallTotal * 1.0e-9 };
    }

    int wholeBlocks (double seconds, double rate, int hostBlock)
    {
        const auto blocks = (int) std::ceil (seconds * rate / hostBlock);
        return juce::jmax (1, blocks) * hostBlock;
    }

    //==============================================================================
    // A processor made as a host makes one.
    std::unique_ptr<QorvaneAudioProcessor> createProcessor()
    {
        return std::unique_ptr<QorvaneAudioProcessor> (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    }

    void setParameter (QorvaneAudioProcessor& p, Param param, float value)
    {
        auto* parameter = p.getValueTreeState().getParameter (ParameterSpec::idOf (param));
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void applySound (QorvaneAudioProcessor& p, const Sound& sound)
    {
        if (sound.state.getSize() > 0)
            p.setStateInformation (sound.state.getData(), (int) sound.state.getSize());

        for (const auto& s : sound.settings)
            setParameter (p, s.param, s.value);
    }

    void applyLayout (QorvaneAudioProcessor& p, Layout layout)
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout == Layout::monoStereo ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        buses.outputBuses.add (juce::AudioChannelSet::stereo());
        const bool accepted = p.setBusesLayout (buses);
        jassertquiet (accepted);

        // Choice indices: 0 is MO, 1 is ST.
        if (layout == Layout::stereoMO)
            setParameter (p, Param::monoStereoMode, 0.0f);
        else if (layout == Layout::stereoST)
            setParameter (p, Param::monoStereoMode, 1.0f);
    }

    // What the message thread would have done by now: newly chosen cabinets
    // loaded, the asynchronous update run.
    void serviceMessageThread (QorvaneAudioProcessor& p)
    {
        p.serviceEditorTick();
        p.handleAsyncUpdate();
    }

    void prepare (QorvaneAudioProcessor& p, double rate, int preparedBlock)
    {
        p.setNonRealtime (false);
        p.setRateAndBufferSizeDetails (rate, preparedBlock);
        p.prepareToPlay (rate, preparedBlock);
    }

    // Plays settleSeconds of the performance with the message thread serviced
    // before and halfway, so that the state measured is the one that lasts.
    void settle (QorvaneAudioProcessor& p, juce::AudioBuffer<float>& scratch, double rate, int hostBlock, bool stereoInput)
    {
        const int half = wholeBlocks (settleSeconds * 0.5, rate, hostBlock);

        for (int pass = 0; pass < 2; ++pass)
        {
            serviceMessageThread (p);
            fillInput (scratch, rate, half, stereoInput, (size_t) (pass * half));
            processAll (p, scratch, half, hostBlock);
        }

        serviceMessageThread (p);
    }

    std::unique_ptr<QorvaneAudioProcessor> makeSettledProcessor (const Case& c, juce::AudioBuffer<float>& scratch)
    {
        auto p = createProcessor();
        p->timerCallback();   // the first tick (factory presets installed, the default loaded), before the host restores anything
        applySound (*p, *c.sound);
        applyLayout (*p, c.layout);
        prepare (*p, c.rate, c.preparedBlock);
        settle (*p, scratch, c.rate, c.hostBlock, c.layout != Layout::monoStereo);
        return p;
    }

    //==============================================================================
    // A case being measured: its settled processor, its buffer, and every
    // call's CPU time so far.
    struct RunningCase
    {
        RunningCase (const Case& c, double seconds, int repeats, CallTime overhead)
            : numSamples (wholeBlocks (seconds, c.rate, c.hostBlock)),
              buffer (2, juce::jmax (numSamples, wholeBlocks (settleSeconds, c.rate, c.hostBlock))),
              clockOverhead (overhead)
        {
            processor = makeSettledProcessor (c, buffer);
            result.c = c;

            auto* modeParameter = processor->getValueTreeState().getParameter (ParameterSpec::idOf (Param::monoStereoMode));
            const int modeIndex = juce::roundToInt (modeParameter->convertFrom0to1 (modeParameter->getValue()));

            // MO gives each side of a stereo input its own channel engine; ST, and any mono input, run one.
            if (stereoInput())
                result.mode = modeIndex == 0 ? "MO" : "ST";

            result.engines = stereoInput() && modeIndex == 0 ? 2 : 1;
            callSeconds.resize ((size_t) (repeats * (numSamples / c.hostBlock)));
        }

        bool stereoInput() const { return result.c.layout != Layout::monoStereo; }

        // Every repeat plays the same audio, from the start of the performance.
        void runRepeat()
        {
            const auto& c = result.c;
            const auto offset = (size_t) result.coreFractions.size() * (size_t) (numSamples / c.hostBlock);
            jassert (offset < callSeconds.size());

            fillInput (buffer, c.rate, numSamples, stereoInput(), 0);
            const auto t = processAllTimed (*processor, buffer, numSamples, c.hostBlock, clockOverhead, callSeconds.data() + offset);
            const double audioSeconds = (double) numSamples / c.rate;
            result.coreFractions.push_back (t.cpuSeconds / audioSeconds);
            result.wallCoreFractions.push_back (t.wallSeconds / audioSeconds);
        }

        Result finish()
        {
            processor->releaseResources();
            processor.reset();

            const double blockSeconds = result.c.hostBlock / result.c.rate;
            const auto callsPerRepeat = (size_t) (numSamples / result.c.hostBlock);
            callSeconds.resize (result.coreFractions.size() * callsPerRepeat);
            result.callbackP99 = percentile (callSeconds, 0.99) / blockSeconds;
            result.callbackMax = maximum (callSeconds) / blockSeconds;

            std::vector<double> repeatMaxima;

            for (size_t start = 0; start < callSeconds.size(); start += callsPerRepeat)
                repeatMaxima.push_back (*std::max_element (callSeconds.begin() + (std::ptrdiff_t) start,
                                                           callSeconds.begin() + (std::ptrdiff_t) (start + callsPerRepeat)));

            result.callbackMaxMin = minimum (repeatMaxima) / blockSeconds;
            return std::move (result);
        }

        int numSamples;
        juce::AudioBuffer<float> buffer;
        CallTime clockOverhead;
        std::unique_ptr<QorvaneAudioProcessor> processor;
        std::vector<double> callSeconds;
        Result result;
    };

    double secondsPerRepeat (const Options& options)
    {
        return options.seconds > 0.0 ? options.seconds : GuitarPhrase::lengthSeconds();
    }

    Result runCase (const Case& c, const Options& options, CallTime clockOverhead)
    {
        RunningCase running (c, secondsPerRepeat (options), options.repeats, clockOverhead);

        for (int repeat = 0; repeat < options.repeats; ++repeat)
            running.runRepeat();

        return running.finish();
    }

    // The budget cases side by side: each settled first, then one repeat of
    // each per round, so that whatever else the machine does falls on all alike.
    std::vector<Result> runInterleaved (const std::vector<Case>& cases, const Options& options, int repeats,
                                        CallTime clockOverhead)
    {
        std::vector<std::unique_ptr<RunningCase>> running;

        for (const auto& c : cases)
            running.push_back (std::make_unique<RunningCase> (c, secondsPerRepeat (options), repeats, clockOverhead));

        for (int round = 0; round < repeats; ++round)
            for (auto& r : running)
                r->runRepeat();

        std::vector<Result> results;

        for (auto& r : running)
        {
            results.push_back (r->finish());
            results.back().interleaved = true;
        }

        return results;
    }

    //==============================================================================
    // The output of a case, for checking that a faster engine sounds the same:
    // renderSeconds of the performance from its start, both channels interleaved.
    constexpr double renderSeconds = 3.0;

    std::string caseKey (const Case& c)
    {
        return withoutSpaces (juce::String (c.sound->name).replaceCharacter ('/', '_').replaceCharacter (':', '_'))
             + "_" + std::to_string ((int) c.rate) + "_" + std::to_string (c.hostBlock) + "_"
             + std::to_string (c.preparedBlock) + "_" + layoutName (c.layout);
    }

    std::vector<float> renderCase (const Case& c)
    {
        const int numSamples = wholeBlocks (renderSeconds, c.rate, c.hostBlock);
        juce::AudioBuffer<float> buffer (2, juce::jmax (numSamples, wholeBlocks (settleSeconds, c.rate, c.hostBlock)));
        auto p = makeSettledProcessor (c, buffer);
        fillInput (buffer, c.rate, numSamples, c.layout != Layout::monoStereo, 0);
        processAll (*p, buffer, numSamples, c.hostBlock);
        p->releaseResources();

        std::vector<float> out ((size_t) numSamples * 2);

        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) (2 * i + ch)] = buffer.getSample (ch, i);

        return out;
    }

    // Writes (or compares) every case; returns how many cases differ by more than
    // tolerance (any bit, when it is 0) or are missing.
    int renderOrCompare (const std::vector<Case>& cases, const juce::String& renderDir, const juce::String& compareDir,
                         double tolerance)
    {
        int differing = 0;
        const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile (renderDir.isNotEmpty() ? renderDir : compareDir);

        if (renderDir.isNotEmpty())
        {
            dir.createDirectory();
        }
        else if (! dir.isDirectory())
        {
            // A mistyped folder would otherwise report every case as missing.
            std::printf ("compare: no folder %s\n", dir.getFullPathName().toRawUTF8());
            return (int) cases.size();
        }

        for (const auto& c : cases)
        {
            const auto out = renderCase (c);
            const auto file = dir.getChildFile (caseKey (c) + ".f32");

            if (renderDir.isNotEmpty())
            {
                file.replaceWithData (out.data(), out.size() * sizeof (float));
                std::printf ("render case=%s file=%s\n", c.sound->name.c_str(), file.getFullPathName().toRawUTF8());
                continue;
            }

            juce::MemoryBlock expected;

            if (! file.loadFileAsData (expected) || expected.getSize() != out.size() * sizeof (float))
            {
                std::printf ("compare case=%s key=%s result=missing\n", c.sound->name.c_str(), caseKey (c).c_str());
                ++differing;
                continue;
            }

            const auto* reference = static_cast<const float*> (expected.getData());
            double largest = 0.0;
            size_t firstDifference = out.size();

            for (size_t i = 0; i < out.size(); ++i)
                if (std::memcmp (&out[i], &reference[i], sizeof (float)) != 0)
                {
                    firstDifference = std::min (firstDifference, i);
                    const double difference = std::abs ((double) out[i] - (double) reference[i]);

                    // A NaN where the other has a number (or the other NaN) is as far off as can be.
                    largest = std::isnan (difference) ? HUGE_VAL : std::max (largest, difference);
                }

            const bool identical = firstDifference == out.size();
            const bool within = identical || (tolerance > 0.0 && largest <= tolerance);
            differing += within ? 0 : 1;
            std::printf ("compare case=%s key=%s result=%s max_abs_diff=%.3g first_sample=%lld\n", c.sound->name.c_str(),
                         caseKey (c).c_str(), identical ? "identical" : within ? "within_tolerance" : "different", largest,
                         identical ? -1LL : (long long) (firstDifference / 2));
            std::fflush (stdout);
        }

        return differing;
    }

    // core_* over the repeats (min is the fastest repeat) by CPU time; rtf_* over
    // the same repeats (min is the slowest one, max the fastest); callback_* single
    // calls' CPU time over their block's duration (callback_max_min: the smallest
    // of the repeats' maxima); wall_core_* core_* by the wall clock.
    void printResult (const Result& r)
    {
        std::vector<double> realtimeFactors;

        for (const double f : r.coreFractions)
            realtimeFactors.push_back (f > 0.0 ? 1.0 / f : 0.0);

        const auto mode = r.mode.empty() ? std::string() : " mode=" + r.mode;

        std::printf ("case=%s group=%s rate=%d block=%d prepared=%d layout=%s%s engines=%d "
                     "core_min=%.6f core_median=%.6f rtf_min=%.1f rtf_median=%.1f rtf_max=%.1f "
                     "callback_p99=%.6f callback_max=%.6f callback_max_min=%.6f wall_core_min=%.6f wall_core_median=%.6f "
                     "repeats=%d interleaved=%s\n",
                     r.c.sound->name.c_str(), r.c.group.c_str(), (int) r.c.rate, r.c.hostBlock, r.c.preparedBlock,
                     layoutName (r.c.layout), mode.c_str(), r.engines, minimum (r.coreFractions), median (r.coreFractions),
                     minimum (realtimeFactors), median (realtimeFactors), maximum (realtimeFactors), r.callbackP99,
                     r.callbackMax, r.callbackMaxMin, minimum (r.wallCoreFractions), median (r.wallCoreFractions), (int) r.coreFractions.size(),
                     r.interleaved ? "yes" : "no");

        std::fflush (stdout);
    }

    //==============================================================================
    struct InstantiateResult
    {
        std::vector<double> createMs, prepareMs, totalMs, firstTickMs;
    };

    // Creation and first prepare of one instance, as a host does them, at 48 kHz
    // and 128 samples; the first repeat is also the process's first instance.
    InstantiateResult measureInstantiation (int repeats)
    {
        InstantiateResult r;

        for (int i = 0; i < repeats; ++i)
        {
            auto start = Clock::now();
            auto p = createProcessor();
            const double create = millisecondsSince (start);

            start = Clock::now();
            applyLayout (*p, Layout::monoStereo);
            prepare (*p, benchRate, benchBlock);
            const double prepared = millisecondsSince (start);

            start = Clock::now();
            p->timerCallback();
            r.firstTickMs.push_back (millisecondsSince (start));

            r.createMs.push_back (create);
            r.prepareMs.push_back (prepared);
            r.totalMs.push_back (create + prepared);
        }

        return r;
    }

    // What one prepared, settled instance keeps on the heap. A first instance at
    // the rate is made and dropped beforehand, so that what every instance
    // shares (catalogues, JUCE's singletons) is already there.
    std::vector<double> measureMemoryMB (double rate, int repeats, const Sound& sound)
    {
        Case c;
        c.sound = &sound;
        c.rate = rate;

        juce::AudioBuffer<float> scratch (2, wholeBlocks (settleSeconds, rate, benchBlock));
        phraseAt (rate);

        makeSettledProcessor (c, scratch).reset();

        std::vector<double> mb;

        for (int i = 0; i < repeats; ++i)
        {
            const double before = heapBytesInUse();
            auto p = makeSettledProcessor (c, scratch);
            const double after = heapBytesInUse();
            mb.push_back ((after - before) / (1024.0 * 1024.0));
        }

        return mb;
    }

    //==============================================================================
    // Every factory preset, in bank and file-name order, as its state bytes.
    std::vector<Sound> factoryPresetSounds (const juce::String& rootTag)
    {
        std::vector<Sound> sounds;
        const auto resources = getEmbeddedResources (".vyr");

        for (const auto& entry : FactoryPresets::getList (rootTag))
        {
            for (const auto& resource : resources)
            {
                if (resource.fileName.replaceCharacter ('\\', '/').trim() != entry.relativePath)
                    continue;

                Sound s;
                s.name = "preset:" + withoutSpaces (entry.bank + "/" + entry.fileName.upToLastOccurrenceOf (".", false, false));
                s.state.append (resource.data, (size_t) resource.size);
                sounds.push_back (std::move (s));
                break;
            }
        }

        return sounds;
    }

    //==============================================================================
    // The bench's own HOME for the processor's preset folder, removed at exit.
    struct TemporaryHome
    {
        TemporaryHome()
        {
            if (const char* h = std::getenv ("HOME"))
                previous = h;

            char pattern[] = "/tmp/qorvane-chain-bench-XXXXXX";

            if (const char* made = mkdtemp (pattern))
            {
                path = made;
                setenv ("HOME", made, 1);
            }
        }

        ~TemporaryHome()
        {
            if (! path.empty())
                juce::File (path).deleteRecursively();

            if (! previous.empty())
                setenv ("HOME", previous.c_str(), 1);
        }

        std::string path, previous;
    };

    //==============================================================================

    //==============================================================================
    // The comparable chain, or with --case (an exact name) default, worst or worst-777.
    int runCallgrind (const juce::String& filter, int block, double seconds, const std::string& programPath)
    {
        const Sound defaults { "default", {}, {} };
        const auto comparable = comparableSound();
        const Sound* sound = &comparable;
        std::optional<Sound> worst;

        if (filter.equalsIgnoreCase ("default"))
            sound = &defaults;
        else if (filter.equalsIgnoreCase ("worst") || filter.equalsIgnoreCase ("worst-777"))
            sound = &worst.emplace (worstSound (filter.equalsIgnoreCase ("worst"), longestCabinets()));
        else if (filter != "*" && ! filter.equalsIgnoreCase ("comparable"))
        {
            std::printf ("--callgrind runs one of default, comparable, worst, worst-777\n");
            return 2;
        }

        Case c;
        c.group = "callgrind";
        c.sound = sound;
        c.hostBlock = block;
        c.preparedBlock = block;

        const int numSamples = wholeBlocks (seconds > 0.0 ? seconds : callgrindSeconds, c.rate, c.hostBlock);
        juce::AudioBuffer<float> buffer (2, juce::jmax (numSamples, wholeBlocks (settleSeconds, c.rate, c.hostBlock)));
        auto p = makeSettledProcessor (c, buffer);
        fillInput (buffer, c.rate, numSamples, false, 0);

        CALLGRIND_START_INSTRUMENTATION;
        processAll (*p, buffer, numSamples, c.hostBlock);
        CALLGRIND_STOP_INSTRUMENTATION;

        std::printf ("callgrind case=%s rate=%d block=%d layout=%s samples=%d client_requests=%s\n",
                     sound->name.c_str(), (int) c.rate, c.hostBlock, layoutName (c.layout), numSamples,
                     QORVANE_CHAIN_BENCH_CALLGRIND ? "yes" : "no");

        if (! QORVANE_CHAIN_BENCH_CALLGRIND)
            std::printf ("note: built without <valgrind/callgrind.h>: run valgrind with --instr-atstart=yes, "
                         "and the count includes set-up and warm-up\n");

        std::printf ("instructions per sample = the Ir total of callgrind_annotate / %d\n", numSamples);

        BudgetSummary summary;
        summary.row (sound->name + ", 48k/" + std::to_string (block) + ": instructions per sample",
                     RUNNING_ON_VALGRIND ? "Ir total / " + std::to_string (numSamples) : std::string ("not under valgrind"),
                     sound == &comparable && block == benchBlock ? "<= " + std::to_string ((int) instructionsPerSampleTarget)
                                                                 : std::string ("-"),
                     std::nullopt);
        summary.print ("target (verdict on the median)", "measured: median (min)");

        if (! RUNNING_ON_VALGRIND)
            std::printf ("\nnothing was counted: run it as\n"
                         "  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=callgrind.out %s --callgrind\n",
                         programPath.c_str());

        p->releaseResources();
        return 0;
    }

    // The machine's run queue, for judging how far other work disturbed the timings.
    std::string loadAverage()
    {
        const auto text = juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
        return (text.isNotEmpty() ? text.toStdString() : std::string ("?")) + " on "
               + std::to_string (juce::SystemStats::getNumCpus()) + " cpus";
    }

    std::string percent (double fraction)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.3f %%", fraction * 100.0);
        return text;
    }

    std::string number (double v, const char* unit)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.2f %s", v, unit);
        return text;
    }

    const Result* findResult (const std::vector<Result>& results, const std::string& group, const std::string& name,
                              double rate, int block, Layout layout)
    {
        for (const auto& r : results)
            if (r.c.group == group && r.c.sound->name == name && r.c.rate == rate && r.c.hostBlock == block && r.c.layout == layout)
                return &r;

        return nullptr;
    }

    //==============================================================================
    void printUsage()
    {
        std::printf ("usage: qorvane_chain_bench [--quick] [--case PATTERN] [--list] [--repeats N] [--seconds S]\n"
                     "                           [--callgrind [--block N]]\n"
                     "                           [--render DIR | --compare DIR [--tolerance X]]\n"
                     "  --quick         3 repeats of 4 s instead of 5 passes of the 12 s performance\n"
                     "                  (the budget cases run %d times as many, taking turns)\n"
                     "  --case PATTERN  only cases whose name matches (wildcards * and ?, any case):\n"
                     "                  default, comparable, worst, worst-777, preset:BANK/NAME, instantiate, memory\n"
                     "  --list          print the cases and exit\n"
                     "  --repeats N     timed repeats per case\n"
                     "  --seconds S     audio per repeat\n"
                     "  --render DIR    write each case's output (3 s of the performance) to DIR\n"
                     "  --compare DIR   render again and compare with DIR: identical, or the largest difference\n"
                     "  --tolerance X   with --compare: a case passes when its largest difference is at most X\n"
                     "                  (default 0: identical bits)\n"
                     "  --callgrind     one second of the comparable chain (or --case default, worst, worst-777)\n"
                     "                  between callgrind's client requests\n"
                     "  --block N       with --callgrind: the host's block size (default %d); --seconds sets its length\n",
                     budgetRepeatFactor, benchBlock);
    }

    std::optional<Options> parseOptions (int argc, char** argv)
    {
        Options o;

        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];
            const bool hasValue = i + 1 < argc;

            if (a == "--quick")                      o.quick = true;
            else if (a == "--list")                  o.list = true;
            else if (a == "--callgrind")             o.callgrind = true;
            else if (a == "--render" && hasValue)    o.renderDir = argv[++i];
            else if (a == "--compare" && hasValue)   o.compareDir = argv[++i];
            else if (a == "--case" && hasValue)      o.filter = argv[++i];
            else if (a == "--repeats" && hasValue)   o.repeats = juce::jmax (1, std::atoi (argv[++i]));
            else if (a == "--seconds" && hasValue)   o.seconds = juce::jmax (0.01, std::atof (argv[++i]));
            else if (a == "--block" && hasValue)     o.callgrindBlock = std::atoi (argv[++i]);
            else if (a == "--tolerance" && hasValue)
            {
                char* end = nullptr;
                o.tolerance = std::strtod (argv[++i], &end);

                if (end == argv[i] || *end != 0 || ! (o.tolerance >= 0.0))
                    return std::nullopt;
            }
            else return std::nullopt;
        }

        if (o.tolerance > 0.0 && o.compareDir.isEmpty())
            return std::nullopt;

        // Both at once would render over one folder and report a comparison never made.
        if (o.renderDir.isNotEmpty() && o.compareDir.isNotEmpty())
            return std::nullopt;

        if (o.callgrindBlock != benchBlock && (! o.callgrind || o.callgrindBlock < 1 || o.callgrindBlock > 8192))
            return std::nullopt;

        if (o.repeats == 0)
            o.repeats = o.quick ? 3 : 5;

        if (o.seconds <= 0.0 && o.quick)
            o.seconds = 4.0;

        return o;
    }
}

//==============================================================================
int main (int argc, char** argv)
{
    const auto parsed = parseOptions (argc, argv);

    if (! parsed.has_value())
    {
        printUsage();
        return 2;
    }

    const auto options = *parsed;

    // The processor's preset folder goes under HOME: never a real user's.
    TemporaryHome home;

    if (home.path.empty())
    {
        std::fprintf (stderr, "no temporary HOME could be made under /tmp\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (options.callgrind)
        return runCallgrind (options.filter, options.callgrindBlock, options.seconds, argv[0]);

    const auto selected = [&options] (const std::string& name)
    {
        return juce::String (name).matchesWildcard (options.filter, true);
    };

    // Instantiation first, so that its first repeat is the process's first instance.
    std::optional<InstantiateResult> instantiation;

    if (! options.list && selected ("instantiate"))
    {
        instantiation = measureInstantiation (options.quick ? 4 : 10);
        const auto& r = *instantiation;
        std::printf ("case=instantiate rate=%d block=%d layout=mono-stereo create_ms_min=%.2f create_ms_median=%.2f "
                     "prepare_ms_min=%.2f prepare_ms_median=%.2f total_ms_min=%.2f total_ms_median=%.2f "
                     "first_instance_total_ms=%.2f first_tick_ms_median=%.2f repeats=%d\n",
                     (int) benchRate, benchBlock, minimum (r.createMs), median (r.createMs), minimum (r.prepareMs),
                     median (r.prepareMs), minimum (r.totalMs), median (r.totalMs), r.totalMs.front(),
                     median (r.firstTickMs), (int) r.totalMs.size());
        std::fflush (stdout);
    }

    // The sounds.
    const auto rootTag = createProcessor()->getValueTreeState().state.getType().toString();
    const Sound defaults { "default", {}, {} };
    const auto comparable = comparableSound();
    const auto cabinets = longestCabinets();
    const auto worst = worstSound (true, cabinets);
    const auto worst777 = worstSound (false, cabinets);
    const auto presets = factoryPresetSounds (rootTag);

    // The cases.
    std::vector<Case> cases;
    const auto add = [&] (const char* group, const Sound& sound, double rate, int block, int prepared, Layout layout)
    {
        if (selected (sound.name))
            cases.push_back ({ group, &sound, rate, block, prepared, layout });
    };

    for (const auto* sound : { &defaults, &comparable, &worst })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int block : { 32, 64, 128, 256, 512, 2048 })
                add ("sweep", *sound, rate, block, block, Layout::monoStereo);

    add ("layout", worst777, benchRate, benchBlock, benchBlock, Layout::monoStereo);

    for (const auto* sound : { &defaults, &comparable, &worst, &worst777 })
        for (const auto layout : { Layout::stereoMO, Layout::stereoST })
            add ("layout", *sound, benchRate, benchBlock, benchBlock, layout);

    // A host that sends more than it prepared for.
    for (const auto* sound : { &defaults, &comparable, &worst })
        add ("oversize", *sound, benchRate, 1024, 256, Layout::monoStereo);

    for (const auto& sound : presets)
        add ("preset", sound, benchRate, benchBlock, benchBlock, Layout::monoStereo);

    if (options.list)
    {
        for (const auto& c : cases)
            std::printf ("case=%s group=%s rate=%d block=%d prepared=%d layout=%s\n", c.sound->name.c_str(), c.group.c_str(),
                         (int) c.rate, c.hostBlock, c.preparedBlock, layoutName (c.layout));

        for (const char* special : { "instantiate", "memory" })
            if (selected (special))
                std::printf ("case=%s\n", special);

        return 0;
    }

    if (options.renderDir.isNotEmpty() || options.compareDir.isNotEmpty())
    {
        const int differing = renderOrCompare (cases, options.renderDir, options.compareDir, options.tolerance);

        if (options.compareDir.isNotEmpty() && options.tolerance > 0.0)
            std::printf ("%d of %d cases differ by more than %g\n", differing, (int) cases.size(), options.tolerance);
        else if (options.compareDir.isNotEmpty())
            std::printf ("%d of %d cases differ\n", differing, (int) cases.size());

        return differing == 0 ? 0 : 1;
    }

    const auto clockOverhead = measureClockOverhead();
    const int budgetRepeats = options.repeats * budgetRepeatFactor;

    std::printf ("# cabinets for the worst cases: %d and %d (longest responses); audio per repeat: %.1f s\n",
                 cabinets.first, cabinets.second, secondsPerRepeat (options));
    std::printf ("# each call timed by the thread's CPU clock (its reads' %lld ns taken off; the wall clock's %lld ns);\n"
                 "# the budget cases first, %d repeats taking turns, then the others with %d each\n",
                 (long long) clockOverhead.cpu, (long long) clockOverhead.wall, budgetRepeats, options.repeats);
    std::fflush (stdout);

    const auto loadAtStart = loadAverage();

    std::vector<Case> budgetRun, othersRun;

    for (const auto& c : cases)
        (isBudgetCase (c) ? budgetRun : othersRun).push_back (c);

    auto results = runInterleaved (budgetRun, options, budgetRepeats, clockOverhead);

    for (const auto& r : results)
        printResult (r);

    for (const auto& c : othersRun)
    {
        results.push_back (runCase (c, options, clockOverhead));
        printResult (results.back());
    }

    // Keyed by sound and rate.
    std::map<std::pair<std::string, int>, std::vector<double>> memory;

    if (selected ("memory"))
    {
        for (const auto& [sound, rate] : { std::pair { &defaults, 48000.0 }, std::pair { &worst, 48000.0 },
                                           std::pair { &defaults, 96000.0 } })
        {
            const auto mb = measureMemoryMB (rate, 3, *sound);
            memory[{ sound->name, (int) rate }] = mb;
            std::printf ("case=memory rate=%d block=%d layout=mono-stereo sound=%s mb_min=%.2f mb_median=%.2f repeats=%d\n",
                         (int) rate, benchBlock, sound->name.c_str(), minimum (mb), median (mb), (int) mb.size());
            std::fflush (stdout);
        }
    }

    //==============================================================================
    BudgetSummary summary;
    const auto coreRow = [&] (const std::string& label, const Result* r, double budget)
    {
        if (r == nullptr)
            summary.row (label, "not run", "<= " + percent (budget), std::nullopt);
        else
            summary.row (label, percent (median (r->coreFractions)) + " (min " + percent (minimum (r->coreFractions)) + ")",
                         "<= " + percent (budget), median (r->coreFractions) <= budget);
    };

    const auto at48 = [&] (const std::string& group, const std::string& name, int block, Layout layout)
    {
        return findResult (results, group, name, benchRate, block, layout);
    };

    coreRow ("default, 48k/128, mono-stereo (median core)", at48 ("sweep", "default", 128, Layout::monoStereo), defaultBudget);
    coreRow ("comparable, 48k/128, mono-stereo", at48 ("sweep", "comparable", 128, Layout::monoStereo), comparableBudget);
    coreRow ("worst 7170, 48k/128, mono-stereo", at48 ("sweep", "worst", 128, Layout::monoStereo), worstBudget);
    coreRow ("worst 7170, 48k/128, stereo MO (two engines)", at48 ("layout", "worst", 128, Layout::stereoMO), worstBudget);
    coreRow ("worst 7170, 48k/128, stereo ST (one engine)", at48 ("layout", "worst", 128, Layout::stereoST), worstBudget);
    coreRow ("worst 777, 48k/128, mono-stereo", at48 ("layout", "worst-777", 128, Layout::monoStereo), worstBudget);
    coreRow ("worst 777, 48k/128, stereo MO (two engines)", at48 ("layout", "worst-777", 128, Layout::stereoMO), worstBudget);
    coreRow ("worst 777, 48k/128, stereo ST (one engine)", at48 ("layout", "worst-777", 128, Layout::stereoST), worstBudget);

    for (const auto* name : { "default", "comparable", "worst" })
    {
        const auto* small = at48 ("sweep", name, 32, Layout::monoStereo);
        const auto* large = at48 ("sweep", name, 512, Layout::monoStereo);
        const std::string label = std::string (name) + ", 48k: per-sample cost at 32 / at 512";

        if (small == nullptr || large == nullptr)
        {
            summary.row (label, "not run", "<= 2.00 x", std::nullopt);
            continue;
        }

        const double ratio = median (small->coreFractions) / median (large->coreFractions);
        const double ratioOfMinima = minimum (small->coreFractions) / minimum (large->coreFractions);
        summary.row (label, number (ratio, "x") + " (min " + number (ratioOfMinima, "x") + ")", "<= 2.00 x",
                     ratio <= smallBlockRatioBudget);
    }

    // Callbacks: how much of its own block the dearest single calls take.
    for (const int block : { 32, 128 })
    {
        const auto* r = at48 ("sweep", "comparable", block, Layout::monoStereo);
        const auto label = "comparable, 48k/" + std::to_string (block) + ": one call / its block (no budget)";

        if (r == nullptr)
            summary.row (label, "not run", "-", std::nullopt);
        else
            summary.row (label, "p99 " + percent (r->callbackP99) + ", max " + percent (r->callbackMaxMin) + " (raw "
                                    + percent (r->callbackMax) + ")", "-", std::nullopt);
    }

    // Counted by callgrind in a run of its own: the program prints the command below.
    summary.row ("comparable, 48k/128: instructions per sample", "--callgrind (see below)",
                 "<= " + std::to_string ((int) instructionsPerSampleTarget), std::nullopt);

    const auto memoryRow = [&] (const std::string& label, const std::string& sound, int rate, bool budgeted)
    {
        const auto found = memory.find ({ sound, rate });

        if (found == memory.end())
            summary.row (label, "not run", budgeted ? "<= 16 MB" : "-", std::nullopt);
        else if (budgeted)
            summary.row (label, number (median (found->second), "MB"), "<= 16 MB", median (found->second) <= memoryBudgetMB);
        else
            summary.row (label, number (median (found->second), "MB"), "-", std::nullopt);
    };

    memoryRow ("memory per instance, default, 48k (median)", "default", 48000, true);
    memoryRow ("memory per instance, worst, 48k (median)", "worst", 48000, true);

    if (memory.count ({ "default", 96000 }) > 0)
        memoryRow ("memory per instance, default, 96k (median, no budget)", "default", 96000, false);

    if (instantiation.has_value())
    {
        summary.row ("instantiate + first prepare, 48k/128 (median)", number (median (instantiation->totalMs), "ms"),
                     "< 150 ms", median (instantiation->totalMs) < instantiateBudgetMs);
        summary.row ("  the process's first instance (no budget)", number (instantiation->totalMs.front(), "ms"), "-", std::nullopt);
    }
    else
    {
        summary.row ("instantiate + first prepare, 48k/128 (median)", "not run", "< 150 ms", std::nullopt);
    }

    // The dearest factory preset, for reference.
    const Result* dearest = nullptr;

    for (const auto& r : results)
        if (r.c.group == "preset" && (dearest == nullptr || median (r.coreFractions) > median (dearest->coreFractions)))
            dearest = &r;

    if (dearest != nullptr)
        summary.row ("dearest factory preset: " + dearest->c.sound->name.substr (7), percent (median (dearest->coreFractions)),
                     "-", std::nullopt);

    summary.print ("target (verdict on the median)", "measured: median (min)");

    std::printf ("\none call / its block: max is the smallest of the repeats' maxima, which a call the processor itself\n"
                 "makes dear reaches in every repeat; raw is the largest of all calls, the machine's disturbances included\n");

    std::printf ("\ninstructions per sample (the comparable chain, 48k/128, at most %d):\n"
                 "  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=callgrind.out %s --callgrind\n"
                 "  then the Ir total of callgrind_annotate callgrind.out over the samples it prints\n",
                 (int) instructionsPerSampleTarget, argv[0]);

    // CPU time leaves out what the scheduler gave to others, but a busy machine
    // still shares caches, memory bandwidth and clock speed with the bench.
    std::printf ("\nload average (1 min) at start %s, at end %s\n", loadAtStart.c_str(), loadAverage().c_str());
    return 0;
}
