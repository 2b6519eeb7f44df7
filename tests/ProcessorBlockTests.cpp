#include "ProcessorFixture.h"

#include "processor/CabinetEqualiser.h"

#include <cmath>
#include <numeric>

namespace
{
    constexpr double rate = 48000.0;

    // Level of a sine at a frequency in a buffer region (single-bin correlation), in dB.
    double levelDb (const float* x, int n, double frequency)
    {
        double re = 0.0, im = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / rate;
            re += x[i] * std::cos (phase);
            im += x[i] * std::sin (phase);
        }

        return 20.0 * std::log10 (2.0 * std::sqrt (re * re + im * im) / n);
    }
}

class ProcessorBlockTest : public ProcessorFixture
{
protected:
    void prepare (int blockSize)
    {
        processor->prepareToPlay (rate, blockSize);
    }

    // Feeds a signal through the processor in host blocks of blockSize; left and right inputs given.
    void run (std::vector<float>& left, std::vector<float>& right, int blockSize)
    {
        juce::MidiBuffer midi;
        const int total = (int) left.size();

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = juce::jmin (blockSize, total - start);
            float* channels[] { left.data() + start, right.data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            processor->processBlock (buffer, midi);
        }
    }

    static std::vector<float> sine (double frequency, int n, float amplitude = 0.5f)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
        return x;
    }

    // Runs silence through the warm-up blocks so that settings are settled.
    void settle (int blockSize = 256, int blocks = 40)
    {
        std::vector<float> l ((size_t) (blockSize * blocks)), r ((size_t) (blockSize * blocks));
        run (l, r, blockSize);
    }
};

TEST_F (ProcessorBlockTest, DefaultInstancePassesTheSignalBitForBit)
{
    prepare (256);
    auto left = sine (440.0, 4096), right = sine (1000.0, 4096);
    const auto l0 = left, r0 = right;
    run (left, right, 256);

    EXPECT_EQ (left, l0);
    EXPECT_EQ (right, r0);
}

TEST_F (ProcessorBlockTest, ChannelPathsFollowTheMonoStereoSwitch)
{
    prepare (256);
    const int n = 2048;

    // MO: each channel has its own path.
    auto left = sine (300.0, n);
    std::vector<float> right ((size_t) n, 0.0f);
    const auto original = left;
    run (left, right, 256);
    EXPECT_EQ (left, original);
    EXPECT_EQ (std::accumulate (right.begin(), right.end(), 0.0f, [] (float a, float b) { return a + std::abs (b); }), 0.0f);

    // ST: one path hears half the sum, both outputs carry it.
    setValue (Param::monoStereoMode, 1.0f);
    auto l2 = sine (300.0, n), r2 = sine (500.0, n);
    const auto l2in = l2, r2in = r2;
    run (l2, r2, 256);

    for (size_t i = 0; i < (size_t) n; ++i)
    {
        ASSERT_EQ (l2[i], r2[i]);
        ASSERT_FLOAT_EQ (l2[i], (l2in[i] + r2in[i]) * 0.5f);
    }
}

TEST_F (ProcessorBlockTest, MonoInputFeedsBothOutputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor->setBusesLayout (layout));
    prepare (128);

    auto left = sine (220.0, 1024);
    std::vector<float> right ((size_t) 1024, 0.3f);
    const auto original = left;
    run (left, right, 128);

    EXPECT_EQ (left, original);
    EXPECT_EQ (right, original);
}

TEST_F (ProcessorBlockTest, LongHostBlocksEqualShortOnesAfterWarmUp)
{
    // Equaliser, limiter and an output gain in the chain, so that chunking matters.
    for (auto [p, v] : { std::pair { Param::cabEqBypass, 0.0f }, { Param::eq1k, 6.0f }, { Param::eq125, -4.0f },
                         { Param::cabEqHPF, 120.0f }, { Param::safeMode, 1.0f }, { Param::outputGain, 3.0f } })
        setValue (p, v);

    const int n = 48000;
    auto input = sine (1000.0, n, 0.9f);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] += 0.3f * (float) std::sin (0.013 * i * i / n);

    prepare (256);
    auto l1 = input, r1 = input;
    run (l1, r1, 256);

    std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    for (auto* p : processor->getParameters())
        other->getParameters()[p->getParameterIndex()]->setValueNotifyingHost (p->getValue());

    std::swap (processor, other);
    prepare (256);
    auto l2 = input, r2 = input;
    run (l2, r2, 1024);
    std::swap (processor, other);

    EXPECT_EQ (l1, l2);
    EXPECT_EQ (r1, r2);
}

TEST_F (ProcessorBlockTest, EqualiserMeetsItsDesignAtBandsAndCorners)
{
    struct Row { Param p; float value; double frequency; double expectedDb; };
    const Row rows[] {
        { Param::eq1k,     6.0f,     1000.0, 6.0 },
        { Param::eq250,   -9.0f,     250.0,  -9.0 },
        { Param::eq4k,    12.0f,     4000.0, 12.0 },
        { Param::cabEqHPF, 200.0f,   200.0,  -3.0103 },
        { Param::cabEqLPF, 5000.0f,  5000.0, -3.0103 },
    };

    for (const auto& row : rows)
    {
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        setValue (Param::cabEqBypass, 0.0f);
        setValue (Param::cabEqHPF, 20.0f);
        setValue (Param::cabEqLPF, 20000.0f);
        setValue (row.p, row.value);
        prepare (512);
        settle (512);

        const int n = 48000;
        auto left = sine (row.frequency, n), right = sine (row.frequency, n);
        run (left, right, 512);

        // The far corners at 20 Hz and 18 kHz add a little at the band centres; the corners alone are tight.
        const double measured = levelDb (left.data() + n / 2, n / 2, row.frequency) - levelDb (sine (row.frequency, n).data() + n / 2, n / 2, row.frequency);
        EXPECT_NEAR (measured, row.expectedDb, 0.1) << ParameterSpec::idOf (row.p);
        EXPECT_EQ (left, right);
    }
}

TEST (CabinetEqualiserDesign, BandQFollowsGain)
{
    const auto& b = CabinetEqualiser::bands;
    struct Row { int band; float gain, q; };
    const Row rows[] { { 4, 12.0f, 0.85f }, { 4, -12.0f, 1.25f }, { 4, 6.0f, 0.725f }, { 4, 0.0f, 0.6f },
                       { 7, -12.0f, 0.98f }, { 7, 12.0f, 1.0f }, { 0, 12.0f, 0.6f }, { 0, -12.0f, 0.9f },
                       { 0, 30.0f, 0.6f } };

    for (const auto& row : rows)
        EXPECT_NEAR (CabinetEqualiser::bandQ (b[(size_t) row.band], row.gain), row.q, 1.0e-5f) << row.band << " " << row.gain;

    EXPECT_FLOAT_EQ (CabinetEqualiser::lowPassDesignFrequency (44100.0, 20000.0f), 18000.0f);
    EXPECT_FLOAT_EQ (CabinetEqualiser::lowPassDesignFrequency (32000.0, 20000.0f), 14400.0f);
    EXPECT_FLOAT_EQ (CabinetEqualiser::lowPassDesignFrequency (48000.0, 500.0f), 1000.0f);
}

TEST_F (ProcessorBlockTest, EqualiserSwitchesInAndOutWithoutSteps)
{
    setValue (Param::eq125, 12.0f);
    prepare (256);

    const int n = 256 * 94;
    auto left = sine (125.0, n), right = sine (125.0, n);
    const auto dry = left;

    // Switch in after a while, out again later, with parameter changes landing on block edges.
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += 256)
    {
        if (start == 4096) setValue (Param::cabEqBypass, 0.0f);
        if (start == 12288) setValue (Param::tabBypassCab, 1.0f);

        float* channels[] { left.data() + start, right.data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, 256);
        processor->processBlock (buffer, midi);
    }

    float largestStep = 0.0f;
    for (size_t i = 1; i < (size_t) n; ++i)
        largestStep = juce::jmax (largestStep, std::abs (left[i] - left[i - 1]));

    // A 125 Hz sine at 0.5 moves at most 0.0082 per sample; boosted by 12 dB, four times that.
    EXPECT_LT (largestStep, 0.04f);
    EXPECT_GT (levelDb (left.data() + 8192, 4096, 125.0) - levelDb (dry.data() + 8192, 4096, 125.0), 11.0);

    for (size_t i = 20000; i < (size_t) n; ++i)
        ASSERT_EQ (left[i], dry[i]) << "switched out, the signal is dry again";
}

TEST_F (ProcessorBlockTest, LimiterHoldsTheCeiling)
{
    setValue (Param::safeMode, 1.0f);
    setValue (Param::outputGain, 12.0f);
    prepare (256);

    auto left = sine (997.0, 48000, 1.0f), right = sine (50.0, 48000, 1.0f);
    run (left, right, 256);

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_LE (std::abs (left[i]), 0.999655f);
        ASSERT_LE (std::abs (right[i]), 0.999655f);
    }

    // Below the threshold the limiter lets the signal through once its gain has recovered.
    setValue (Param::outputGain, 0.0f);
    auto quiet = sine (440.0, 96000, 0.5f), quietRight = sine (440.0, 96000, 0.5f);
    const auto original = quiet;
    run (quiet, quietRight, 256);
    EXPECT_NEAR (quiet[90000], original[90000], 1.0e-5f);
}

TEST_F (ProcessorBlockTest, OutputGainStepsGlideToTheirLevel)
{
    prepare (256);
    settle();

    for (float db : { -6.0f, 6.0f, -20.0f })
    {
        setValue (Param::outputGain, db);
        auto left = sine (1000.0, 9600), right = sine (1000.0, 9600);
        const auto dry = left;
        run (left, right, 256);

        EXPECT_NEAR (levelDb (left.data() + 4800, 4800, 1000.0) - levelDb (dry.data() + 4800, 4800, 1000.0), db, 0.01);
    }

    setValue (Param::outputGain, -30.0f);
    auto left = sine (1000.0, 9600), right = sine (1000.0, 9600);
    run (left, right, 256);
    EXPECT_NEAR (std::abs (left[9000]), 0.0f, 0.02f);
}

TEST_F (ProcessorBlockTest, TailLengthFollowsTheRack)
{
    struct Row { const char* name; std::vector<std::pair<Param, float>> values; double seconds; };
    const Row rows[] {
        { "nothing on", {}, 0.0 },
        { "room", { { Param::shortRoomMix, 0.1f } }, 1.0 },
        { "reverb at decay 0", { { Param::reverbRackOn, 1.0f }, { Param::reverbRackDecay, 0.0f } }, 0.2 + 0.022 + 0.1 },
        { "reverb with shimmer", { { Param::reverbRackOn, 1.0f }, { Param::reverbRackDecay, 0.0f }, { Param::reverbRackShimmer, 1.0f },
                                   { Param::reverbRackPredelay, 200.0f } }, 0.9 + 0.2 + 0.2 + 0.1 },
        { "delay, 250 ms at 50 %", { { Param::delayRackOn, 1.0f } }, 0.25 * 11 },
        { "middle and maximum raised", { { Param::reverbRackOn, 1.0f }, { Param::reverbRackDecay, 0.5f },
                                         { Param::reverbRackDevLiteDecayMinSeconds, 3.0f }, { Param::reverbRackDevLiteDecayMidSeconds, 0.2f },
                                         { Param::reverbRackDevLiteDecayMaxSeconds, 1.0f } },
          0.2 + 0.022 + 3.01 + (3.0 - 2.0 * (0.15 / 0.65)) * std::pow (0.15 / 0.65, 2.0) * 0.77 * 0.45 * 0.45 * 4.5 },
        { "delay, 2 s self-oscillating", { { Param::delayRackOn, 1.0f }, { Param::delayRackTime, 2000.0f },
                                           { Param::delayRackFeedback, 1.5f } }, 30.0 },
        { "delay synced 1/4 at 120", { { Param::delayRackOn, 1.0f }, { Param::delayRackSync, 1.0f }, { Param::delayRackDivision, 5.0f },
                                       { Param::delayRackFeedback, 0.25f } }, 0.5 * (1 + 5) },
    };

    for (const auto& row : rows)
    {
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));

        for (const auto& [p, v] : row.values)
            setValue (p, v);

        EXPECT_NEAR (processor->getTailLengthSeconds(), row.seconds, 1.0e-3) << row.name;
    }

    // Decay 1 with the tail extension: core 10 s plus the extension term.
    processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    setValue (Param::reverbRackOn, 1.0f);
    setValue (Param::reverbRackDecay, 1.0f);
    EXPECT_NEAR (processor->getTailLengthSeconds(), 0.2 + 0.022 + 10.0 + 0.77 * 0.45 * 0.45 * 4.5, 1.0e-3);
}

TEST_F (ProcessorBlockTest, TransportStartIsSeenOnceAndTheSyncedTempoGlides)
{
    FakePlayHead head;
    processor->setPlayHead (&head);
    setValue (Param::delayRackOn, 1.0f);
    setValue (Param::delayRackSync, 1.0f);
    prepare (256);
    settle (256, 4);

    std::vector<float> l (1024), r (1024);
    head.playing = true;
    head.bpm = 90.0;

    run (l, r, 1024);
    EXPECT_TRUE (processor->getSnapshot().hostIsPlaying);
    EXPECT_FALSE (processor->getSnapshot().transportStarted) << "a 1024-sample block runs as chunks: only its first chunk sees the start";

    float previous = processor->getSnapshot().hostTempoBpm;
    EXPECT_LT (previous, 120.0f);
    EXPECT_GT (previous, 90.0f) << "the tempo glides over 0.3 s";

    std::vector<float> l256 (256), r256 (256);
    int starts = 0;
    for (int b = 0; b < 60; ++b)
    {
        run (l256, r256, 256);
        starts += processor->getSnapshot().transportStarted ? 1 : 0;
        EXPECT_LE (processor->getSnapshot().hostTempoBpm, previous);
        previous = processor->getSnapshot().hostTempoBpm;
    }

    EXPECT_EQ (starts, 0);
    EXPECT_FLOAT_EQ (previous, 90.0f);

    head.playing = false;
    run (l256, r256, 256);
    head.playing = true;
    run (l256, r256, 256);
    EXPECT_TRUE (processor->getSnapshot().transportStarted);
    run (l256, r256, 256);
    EXPECT_FALSE (processor->getSnapshot().transportStarted);

    // A tempo of 0 keeps the last usable one.
    head.bpm = 0.0;
    for (int b = 0; b < 80; ++b)
        run (l256, r256, 256);
    EXPECT_FLOAT_EQ (processor->getSnapshot().hostTempoBpm, 90.0f);

    processor->setPlayHead (nullptr);
}

TEST_F (ProcessorBlockTest, MetersFollowLevelAndFallWhenAudioStops)
{
    setValue (Param::inputGain, -6.0f);
    prepare (256);

    std::vector<float> l ((size_t) 256, 1.0f), r ((size_t) 256, 1.0f);
    run (l, r, 256);
    EXPECT_NEAR (processor->inputMeter.load(), 0.9f, 1.0e-4f);

    std::vector<float> quiet ((size_t) 256, 0.001f), quietR ((size_t) 256, 0.001f);
    processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    prepare (256);
    run (quiet, quietR, 256);
    EXPECT_EQ (processor->outputMeter.load(), 0.0f);

    run (l, r, 256);
    EXPECT_GT (processor->outputMeter.load(), 0.99f);

    processor->serviceEditorTick();
    processor->serviceEditorTick();
    EXPECT_GT (processor->outputMeter.load(), 0.99f) << "one quiet tick is no stall";

    processor->serviceEditorTick();
    EXPECT_LT (processor->outputMeter.load(), 0.99f);

    for (int i = 0; i < 200; ++i)
        processor->serviceEditorTick();

    EXPECT_EQ (processor->outputMeter.load(), 0.0f);
    EXPECT_EQ (processor->inputMeter.load(), 0.0f);
}

TEST_F (ProcessorBlockTest, WarmUpAndDirtyFlagsAreTakenPerHostBlock)
{
    prepare (256);

    int warm = 0;
    while (processor->consumeWarmUpBlock())
        ++warm;

    EXPECT_EQ (warm, 16);
    processor->requestWarmUp();
    processor->releaseResources();
    EXPECT_FALSE (processor->consumeWarmUpBlock());
}

TEST_F (ProcessorBlockTest, MonoOutputRunsTheOneChannelPath)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor->setBusesLayout (layout));

    setValue (Param::cabEqBypass, 0.0f);
    setValue (Param::eq1k, -6.0f);
    prepare (256);
    settle (256);

    auto x = sine (1000.0, 24000);
    const auto dry = x;
    juce::MidiBuffer midi;

    for (int start = 0; start < 24000; start += 256)
    {
        float* channels[] { x.data() + start };
        juce::AudioBuffer<float> buffer (channels, 1, juce::jmin (256, 24000 - start));
        processor->processBlock (buffer, midi);
    }

    EXPECT_NEAR (levelDb (x.data() + 12000, 12000, 1000.0) - levelDb (dry.data() + 12000, 12000, 1000.0), -6.0, 0.1);
}

TEST_F (ProcessorBlockTest, EmptyAndOddBlocksAreHarmless)
{
    prepare (64);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> empty (2, 0);
    processor->processBlock (empty, midi);
    int warm = 0;
    while (processor->consumeWarmUpBlock())
        ++warm;
    EXPECT_EQ (warm, 16) << "a block of no samples takes no warm-up block";

    juce::AudioBuffer<float> noChannels (0, 1000);
    processor->processBlock (noChannels, midi);

    // A host block four times the prepared size is split into chunks in place.
    auto left = sine (440.0, 256), right = sine (440.0, 256);
    const auto original = left;
    float* channels[] { left.data(), right.data() };
    juce::AudioBuffer<float> longBlock (channels, 2, 256);
    processor->processBlock (longBlock, midi);
    EXPECT_EQ (left, original);
}

TEST_F (ProcessorBlockTest, EqualiserIsRedesignedForANewSampleRate)
{
    setValue (Param::cabEqBypass, 0.0f);
    setValue (Param::cabEqHPF, 20.0f);
    setValue (Param::cabEqLPF, 5000.0f);
    prepare (512);
    settle (512);

    processor->releaseResources();
    processor->prepareToPlay (96000.0, 512);

    // At 96 kHz the corner must still sit at 5 kHz: -3 dB there.
    const int n = 96000;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5000.0 * i / 96000.0);

    run (left, right, 512);

    double re = 0.0, im = 0.0;
    for (int i = n / 2; i < n; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * 5000.0 * i / 96000.0;
        re += left[(size_t) i] * std::cos (phase);
        im += left[(size_t) i] * std::sin (phase);
    }

    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / (n / 2);
    EXPECT_NEAR (20.0 * std::log10 (amplitude / 0.5), -3.0103, 0.05);
}

TEST_F (ProcessorBlockTest, UnmudCutsTheLowMidsAndShowsIt)
{
    setValue (Param::unmudOn, 1.0f);
    prepare (256);

    struct Row { double frequency; bool cut; };
    for (const auto& row : { Row { 120.0, true }, Row { 1000.0, false } })
    {
        auto left = sine (row.frequency, 48000, 0.9f), right = sine (row.frequency, 48000, 0.9f);
        const auto dry = left;
        run (left, right, 256);

        const double change = levelDb (left.data() + 24000, 24000, row.frequency) - levelDb (dry.data() + 24000, 24000, row.frequency);

        if (row.cut)
        {
            EXPECT_LT (change, -1.0) << row.frequency;
            EXPECT_GT (processor->unmudActivity.load(), 0.5f) << change;
        }
        else
        {
            EXPECT_NEAR (change, 0.0, 0.05) << row.frequency;
        }
    }

    // Off again: the cut releases without a step and the indicator falls to 0.
    setValue (Param::unmudOn, 0.0f);
    auto left = sine (120.0, 48000, 0.9f), right = sine (120.0, 48000, 0.9f);
    run (left, right, 256);

    float largestStep = 0.0f;
    for (size_t i = 1; i < left.size(); ++i)
        largestStep = juce::jmax (largestStep, std::abs (left[i] - left[i - 1]));

    EXPECT_LT (largestStep, 0.9f * 2.0f * juce::MathConstants<float>::pi * 120.0f / 48000.0f * 1.05f);
    EXPECT_LT (processor->unmudActivity.load(), 0.01f);
}
