/*
 * Runs the audio processor end to end through processBlock in gtest cases, plus direct checks of
 * the cabinet equaliser's design helpers and its switching. Most cases use twin() to build a
 * second processor with the same bus layout and parameter values, change one stage on one of the
 * two, feed both the same input with run(), and compare them sample for sample or with the
 * single-bin measure levelDb. run() cuts long vectors into host blocks and wraps them in buffers
 * that point into the vectors, so the output replaces the input in place. settle() feeds silence
 * so that warm-up and switch-on fades are over before anything is measured.
 */
#include "ProcessorFixture.h"

#include "dsp/rack/ReverbRackUnit.h"
#include "processor/CabinetEqualiser.h"
#include "processor/EmbeddedResources.h"

#include <cmath>
#include <numeric>

// The road through the processor with the whole chain in it. Where a test is
// about one stage after the amplifier (equaliser, UNMUD, output gain, limiter),
// it compares two processors that differ only in that stage: everything before
// it is deterministic and the same, so the difference is the stage's own.

namespace
{
    // Default sample rate for the helpers and for every test that prepares without naming a rate.
    constexpr double rate = 48000.0;

    // Level of a sine at a frequency in a buffer region (single-bin correlation), in dB.
    double levelDb (const float* x, int n, double frequency, double sampleRate = rate)
    {
        // Correlates the region against a cosine and a sine at the frequency and turns the
        // magnitude into the amplitude of a matching sine. For example, a 0.5 sine over n samples
        // gives a magnitude near 0.25 n, so 2 × 0.25 n / n = 0.5, which is about -6.02 dB. Silence
        // gives log10 (0), or -infinity. Tests compare two regions at the same frequency and
        // position, so any leakage from a partial cycle is the same in both and cancels in the
        // difference.
        double re = 0.0, im = 0.0;

        for (int i = 0; i < n; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate;
            re += x[i] * std::cos (phase);
            im += x[i] * std::sin (phase);
        }

        return 20.0 * std::log10 (2.0 * std::sqrt (re * re + im * im) / n);
    }

    // Returns the largest absolute difference between neighbouring samples in [from, to). from is
    // raised to at least 1 so that x[i - 1] stays inside the vector. to must not pass x.size().
    float largestStep (const std::vector<float>& x, size_t from, size_t to)
    {
        float step = 0.0f;
        for (size_t i = juce::jmax ((size_t) 1, from); i < to; ++i)
            step = juce::jmax (step, std::abs (x[i] - x[i - 1]));
        return step;
    }
}

// Fixture helpers. The parameters and bus layout are set first, then the processor is prepared,
// then audio is run through it.
class ProcessorBlockTest : public ProcessorFixture
{
protected:
    // Prepares only the fixture's own processor. Twins prepare themselves inside twin().
    void prepare (int blockSize, double sampleRate = rate)
    {
        processor->prepareToPlay (sampleRate, blockSize);
    }

    // A second processor with the same parameter values, prepared like the first.
    std::unique_ptr<QorvaneAudioProcessor> twin (int blockSize, double sampleRate = rate)
    {
        // The cast assumes createPluginFilter builds a QorvaneAudioProcessor. The layout is copied
        // before prepareToPlay so that the twin is prepared for the same channels.
        std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        other->setBusesLayout (processor->getBusesLayout());

        // Values are copied by parameter index as normalised values, at the moment twin() is
        // called. Later setValue calls on the fixture do not reach the twin. Tests depend on this:
        // they set the shared values, make the twin, and only then change the stage under test.
        for (auto* p : processor->getParameters())
            other->getParameters()[p->getParameterIndex()]->setValueNotifyingHost (p->getValue());

        other->prepareToPlay (sampleRate, blockSize);
        return other;
    }

    // Sets a parameter on any processor, not only the fixture's. It converts a plain value, such
    // as a gain in dB, to the 0..1 range before notifying.
    static void setOn (QorvaneAudioProcessor& p, Param id, float value)
    {
        auto* parameter = p.getValueTreeState().getParameter (ParameterSpec::idOf (id));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Feeds a signal through a processor in host blocks of blockSize; left and right in place.
    static void run (QorvaneAudioProcessor& p, std::vector<float>& left, std::vector<float>& right, int blockSize)
    {
        juce::MidiBuffer midi;
        const int total = (int) left.size();
        // Two channels are used if either side is stereo. With mono in and mono out, only the left
        // vector is processed and the right one is left as it was.
        const int channels = p.getTotalNumOutputChannels() >= 2 || p.getTotalNumInputChannels() >= 2 ? 2 : 1;

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = juce::jmin (blockSize, total - start);
            // The buffer wraps the vectors' own memory, so processBlock writes its output straight
            // into left and right. The last block may be short: 24000 samples in 256-sample blocks
            // are 93 full blocks and one block of 192.
            float* pointers[] { left.data() + start, right.data() + start };
            juce::AudioBuffer<float> buffer (pointers, channels, n);
            p.processBlock (buffer, midi);
        }
    }

    // Same as the static run, applied to the fixture's processor.
    void run (std::vector<float>& left, std::vector<float>& right, int blockSize)
    {
        run (*processor, left, right, blockSize);
    }

    // A sine of the given amplitude starting at phase 0. The tests use the same phase rule so that
    // twins and measurements line up.
    static std::vector<float> sine (double frequency, int n, float amplitude = 0.5f, double sampleRate = rate)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
        return x;
    }

    // Runs silence through the warm-up blocks so that settings are settled.
    static void settle (QorvaneAudioProcessor& p, int blockSize = 256, int blocks = 40)
    {
        // With the defaults this is 256 × 40 = 10240 samples of silence, and the output is thrown
        // away.
        std::vector<float> l ((size_t) (blockSize * blocks)), r ((size_t) (blockSize * blocks));
        run (p, l, r, blockSize);
    }

    // Settles the fixture's processor.
    void settle (int blockSize = 256, int blocks = 40) { settle (*processor, blockSize, blocks); }
};

TEST_F (ProcessorBlockTest, SilenceInGivesExactSilenceOut)
{
    // Switches the drive, compressor, QOR, UNMUD and safe modes on, so that each of these stages
    // is in the path while silence runs.
    for (auto p : { Param::dynaCompMode, Param::tsDriveMode, Param::qorOn, Param::unmudOn, Param::safeMode })
        setValue (p, 1.0f);

    setValue (Param::cabEqBypass, 0.0f);
    setValue (Param::shortRoomMix, 0.5f);
    prepare (256);

    // One second at 48 kHz. The check below uses exact equality, so any stage that let a small
    // offset or noise through to the output would fail it.
    std::vector<float> left ((size_t) 48000, 0.0f), right ((size_t) 48000, 0.0f);
    run (left, right, 256);

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], 0.0f) << i;
        ASSERT_EQ (right[i], 0.0f) << i;
    }
}

TEST_F (ProcessorBlockTest, ChannelPathsFollowTheMonoStereoSwitch)
{
    prepare (256);
    const int n = 24000;

    // MO: each channel has its own engine; a signal on the left stays on the left.
    auto left = sine (300.0, n);
    std::vector<float> right ((size_t) n, 0.0f);
    run (left, right, 256);
    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.01f);
    // The right output must sum to exactly zero: with two engines, nothing from the left may leak
    // into the right.
    EXPECT_EQ (std::accumulate (right.begin(), right.end(), 0.0f, [] (float a, float b) { return a + std::abs (b); }), 0.0f);

    // ST: one engine hears half the sum, and both outputs carry exactly its output,
    // which is what a mono input of that half sum gives.
    processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    setValue (Param::monoStereoMode, 1.0f);
    prepare (256);
    auto l2 = sine (300.0, n), r2 = sine (500.0, n);
    std::vector<float> half ((size_t) n);
    for (size_t i = 0; i < (size_t) n; ++i)
        half[i] = (l2[i] + r2[i]) * 0.5f;

    // The reference is made after ST is set and the fixture is prepared, so it also runs one
    // engine.
    auto reference = twin (256);
    run (l2, r2, 256);

    auto h2 = half;
    run (*reference, half, h2, 256); // both inputs carry the half sum: ST averages it back to itself

    for (size_t i = 0; i < (size_t) n; ++i)
        ASSERT_EQ (l2[i], r2[i]) << i;

    // Only the second half is compared to the reference. Both outputs were already required above
    // to be bit-equal to each other.
    for (size_t i = (size_t) n / 2; i < (size_t) n; ++i)
        ASSERT_EQ (l2[i], half[i]) << i;
}

// Switched while a note plays, the mode reaches the other path: two engines
// keep a left-only signal on the left, one engine gives both sides the same.
TEST_F (ProcessorBlockTest, MonoStereoSwitchMidStreamEndsInTheOtherPath)
{
    // Each case switches in one direction: from ST to MO, then from MO to ST.
    struct Case { float from, to; };
    const int n = 24000;

    for (const auto& c : { Case { 1.0f, 0.0f }, Case { 0.0f, 1.0f } })
    {
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        setValue (Param::monoStereoMode, c.from);
        prepare (256);

        auto left = sine (300.0, n);
        std::vector<float> right ((size_t) n, 0.0f);
        // The first n samples play in the starting mode. The next 2n play after the switch, and
        // only their last n are checked, so the first n samples after the switch are left for the
        // change to complete.
        run (left, right, 256);

        setValue (Param::monoStereoMode, c.to);
        left = sine (300.0, 2 * n);
        right.assign ((size_t) (2 * n), 0.0f);
        run (left, right, 256);

        const float leftPeak = *std::max_element (left.begin() + n, left.end());
        ASSERT_GT (leftPeak, 0.01f);

        // Two engines: the right side only has to stay below 1e-4 of the left peak rather than be
        // exactly zero. One engine: both sides must match bit for bit.
        if (c.to == 0.0f)
        {
            for (size_t i = (size_t) n; i < (size_t) (2 * n); ++i)
                ASSERT_LT (std::abs (right[i]), 1.0e-4f * leftPeak) << "MO, sample " << i;
        }
        else
        {
            for (size_t i = (size_t) n; i < (size_t) (2 * n); ++i)
                ASSERT_EQ (left[i], right[i]) << "ST, sample " << i;
        }
    }
}

TEST_F (ProcessorBlockTest, MonoInputFeedsBothOutputs)
{
    // With a mono input bus and a stereo output bus, run() still hands over two channels because
    // the outputs are stereo.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor->setBusesLayout (layout));
    prepare (128);

    auto left = sine (220.0, 4096);
    // The right channel starts at a constant 0.3. If it comes out equal to the left output, the
    // processor has overwritten it with the mono result.
    std::vector<float> right ((size_t) 4096, 0.3f);
    run (left, right, 128);

    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.01f);
    EXPECT_EQ (left, right);
}

TEST_F (ProcessorBlockTest, LongHostBlocksEqualShortOnesAfterWarmUp)
{
    // Most stages are switched on so that every one of them must give the same result however the
    // host cuts the blocks.
    for (auto [p, v] : { std::pair { Param::cabEqBypass, 0.0f }, { Param::eq1k, 6.0f }, { Param::eq125, -4.0f },
                         { Param::cabEqHPF, 120.0f }, { Param::safeMode, 1.0f }, { Param::outputGain, 3.0f },
                         { Param::tsDriveMode, 1.0f }, { Param::unmudOn, 1.0f }, { Param::cab2On, 0.0f } })
        setValue (p, v);

    const int n = 48000;
    auto input = sine (1000.0, n, 0.9f);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] += 0.3f * (float) std::sin (0.013 * i * i / n);

    // The twin is prepared for 256-sample blocks but is fed 1024-sample blocks. Bit-equal results
    // show that the long blocks are processed as prepared-size chunks with the same outcome.
    auto other = twin (256);
    prepare (256);

    auto l1 = input, r1 = input;
    run (l1, r1, 256);

    auto l2 = input, r2 = input;
    run (*other, l2, r2, 1024);

    EXPECT_EQ (l1, l2);
    EXPECT_EQ (r1, r2);
}

TEST_F (ProcessorBlockTest, EqualiserMeetsItsDesignAtBandsAndCorners)
{
    struct Row { Param p; float value; double frequency; double expectedDb; };
    // Three band gains and the two corners. -3.0103 dB is half power, the level a filter corner is
    // designed to have.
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
        // High-pass at its lowest and low-pass at its highest, so that in each row only the
        // parameter under test shapes the measured tone.
        setValue (Param::cabEqHPF, 20.0f);
        setValue (Param::cabEqLPF, 20000.0f);
        setValue (row.p, row.value);

        // The twin keeps cabEqBypass as it was when copied. Only the fixture has it set to 0
        // afterwards, so the two processors differ by the equaliser alone.
        auto dry = twin (512);              // the same chain with the equaliser out
        setValue (Param::cabEqBypass, 0.0f);
        prepare (512);

        const int n = 48000;
        // A 0.05 amplitude keeps the tone low, and only the second half of each second is
        // measured.
        auto left = sine (row.frequency, n, 0.05f), right = left;
        auto dryLeft = left, dryRight = right;
        run (left, right, 512);
        run (*dry, dryLeft, dryRight, 512);

        // The far corners at 20 Hz and 18 kHz add a little at the band centres; the corners alone are tight.
        const double measured = levelDb (left.data() + n / 2, n / 2, row.frequency) - levelDb (dryLeft.data() + n / 2, n / 2, row.frequency);
        EXPECT_NEAR (measured, row.expectedDb, 0.1) << ParameterSpec::idOf (row.p);
    }
}

TEST (CabinetEqualiserDesign, BandQFollowsGain)
{
    const auto& b = CabinetEqualiser::bands;
    struct Row { int band; float gain, q; };
    // For band 4 the Q rises from 0.6 at 0 dB through 0.725 at +6 dB to 0.85 at +12 dB, and
    // reaches 1.25 at -12 dB. Band 0 at +30 dB gives the same 0.6 as at +12 dB, which covers a
    // gain beyond ±12.
    const Row rows[] { { 4, 12.0f, 0.85f }, { 4, -12.0f, 1.25f }, { 4, 6.0f, 0.725f }, { 4, 0.0f, 0.6f },
                       { 7, -12.0f, 0.98f }, { 7, 12.0f, 1.0f }, { 0, 12.0f, 0.6f }, { 0, -12.0f, 0.9f },
                       { 0, 30.0f, 0.6f } };

    for (const auto& row : rows)
        EXPECT_NEAR (CabinetEqualiser::bandQ (b[(size_t) row.band], row.gain), row.q, 1.0e-5f) << row.band << " " << row.gain;

    // The design frequency is not always the knob's value. A 20 kHz setting becomes 18 kHz at 44.1
    // kHz and 14.4 kHz (0.45 of the rate) at 32 kHz, and a 500 Hz setting becomes 1000 Hz at 48
    // kHz.
    EXPECT_FLOAT_EQ (CabinetEqualiser::lowPassDesignFrequency (44100.0, 20000.0f), 18000.0f);
    EXPECT_FLOAT_EQ (CabinetEqualiser::lowPassDesignFrequency (32000.0, 20000.0f), 14400.0f);
    EXPECT_FLOAT_EQ (CabinetEqualiser::lowPassDesignFrequency (48000.0, 500.0f), 1000.0f);

    // The high-pass's lowest setting is designed as set up to 96 kHz; above, its
    // corner rises with the rate, where single precision would put a pole on z = 1.
    for (const double r : { 44100.0, 48000.0, 96000.0 })
        EXPECT_EQ (CabinetEqualiser::highPassDesignFrequency (r, 20.0f), 20.0f) << r;

    // From 192 kHz to 384 kHz the lowest corner roughly doubles, from 29.8 Hz to 59.7 Hz. A 400 Hz
    // setting is kept as set even at 384 kHz.
    EXPECT_NEAR (CabinetEqualiser::highPassDesignFrequency (192000.0, 20.0f), 29.8f, 0.1f);
    EXPECT_NEAR (CabinetEqualiser::highPassDesignFrequency (384000.0, 20.0f), 59.7f, 0.1f);
    EXPECT_EQ (CabinetEqualiser::highPassDesignFrequency (384000.0, 400.0f), 400.0f);
}

// The equaliser on its own: switching in and out crossfades, and out it is dry.
TEST (CabinetEqualiserSwitch, CrossfadesInAndOutWithoutSteps)
{
    // The equaliser is driven directly with one channel and 256-sample blocks, outside the
    // processor.
    CabinetEqualiser eq;
    CabinetEqualiser::Settings settings;
    settings.bandGainsDb[1] = 12.0f;          // 125 Hz boosted
    eq.prepare (rate, 256, settings);

    std::atomic<bool> dirty { true };
    // 94 blocks, or 24064 samples. The equaliser is switched in for the blocks starting at 4096
    // through 12032, which ends at sample 12288.
    const int n = 256 * 94;
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 125.0 * i / rate);
    const auto dry = x;

    for (int start = 0; start < n; start += 256)
    {
        settings.switchedIn = start >= 4096 && start < 12288;
        float* channel = x.data() + start;
        juce::AudioBuffer<float> buffer (&channel, 1, 256);
        eq.process (buffer, 256, 1, settings, dirty);
    }

    // A 125 Hz sine at 0.5 moves at most 0.0082 per sample; boosted by 12 dB, four times that.
    EXPECT_LT (largestStep (x, 0, (size_t) n), 0.04f);
    // Measured over samples 8192 to 12288, inside the switched-in span, where the 12 dB boost must
    // show at least 11 dB.
    EXPECT_GT (levelDb (x.data() + 8192, 4096, 125.0) - levelDb (dry.data() + 8192, 4096, 125.0), 11.0);

    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ (x[i], dry[i]) << "switched out, the signal is dry";

    // From sample 14000 on the output must be the dry input again. The fade out therefore has at
    // most 1712 samples, about 36 ms, to finish after the switch-out at 12288.
    for (size_t i = 14000; i < (size_t) n; ++i)
        ASSERT_EQ (x[i], dry[i]) << "switched out again, the signal is dry again";
}

TEST_F (ProcessorBlockTest, LimiterHoldsTheCeiling)
{
    // Safe mode switches the limiter on. +12 dB of output gain on full-scale sines drives it hard,
    // and every sample must stay under the ceiling.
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
    setValue (Param::outputGain, -24.0f);
    auto unlimited = twin (256);
    setOn (*unlimited, Param::safeMode, 0.0f);
    settle (*unlimited);

    auto quiet = sine (440.0, 96000, 0.5f), quietRight = quiet;
    auto reference = quiet, referenceRight = quiet;
    run (quiet, quietRight, 256);
    run (*unlimited, reference, referenceRight, 256);
    // Sample 90000, near the end of two seconds, is checked. The reference's level there shows the
    // signal is under full scale, and the limited output must match it within 1e-5.
    EXPECT_LT (std::abs (reference[90000]), 0.99f);
    EXPECT_NEAR (quiet[90000], reference[90000], 1.0e-5f);
}

// The Limiter's crossfade moves only while blocks run. Switched on while none
// runs (released, or under the host's bypass) it holds from the first sample
// that follows; switched on while blocks run it fades in over 23 ms.
TEST_F (ProcessorBlockTest, LimiterSwitchedWhileNoBlockRunsStartsAtItsNewState)
{
    enum class Between { release, bypass, playing };
    const std::pair<Between, const char*> cases[] { { Between::release, "released and prepared again" },
                                                    { Between::bypass, "under the host's bypass" },
                                                    { Between::playing, "while blocks run" } };
    // The same ceiling as in LimiterHoldsTheCeiling.
    constexpr float ceiling = 0.999655f;
    constexpr int block = 256;

    const auto peakOf = [] (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
    {
        float p = 0.0f;
        for (size_t i = from; i < to; ++i)
            p = juce::jmax (p, std::abs (a[i]), std::abs (b[i]));
        return p;
    };

    for (const auto& [between, name] : cases)
    {
        SCOPED_TRACE (name);
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        // +30 dB with the limiter off is checked next to push the output far over full scale,
        // above 1.5.
        setValue (Param::outputGain, 30.0f);
        setValue (Param::safeMode, 0.0f);
        prepare (block);

        auto left = sine (997.0, 24000, 1.0f), right = sine (50.0, 24000, 1.0f);
        run (left, right, block);
        ASSERT_GT (peakOf (left, right, 0, left.size()), 1.5f) << "unlimited, the sine goes far over full scale";

        if (between == Between::release)
        {
            processor->releaseResources();
            setValue (Param::safeMode, 1.0f);
            prepare (block);
        }
        else if (between == Between::bypass)
        {
            juce::AudioBuffer<float> bypassed (2, block);
            juce::MidiBuffer midi;

            // Four bypassed blocks, with safe mode switched on before the third, so that the
            // switch falls between bypassed blocks.
            for (int b = 0; b < 4; ++b)
            {
                if (b == 2)
                    setValue (Param::safeMode, 1.0f);

                bypassed.clear();
                processor->processBlockBypassed (bypassed, midi);
            }
        }
        else
        {
            setValue (Param::safeMode, 1.0f);
        }

        left = sine (997.0, 24000, 1.0f);
        right = sine (50.0, 24000, 1.0f);
        run (left, right, block);

        // 23 ms at 48 kHz is 1104 samples. One more gives 1105, the first sample the ceiling must
        // hold in every case.
        const size_t fade = (size_t) (0.023 * rate) + 1;

        // Only the case switched on while playing may go over the ceiling inside the fade, and it
        // must reach above 1.2 there.
        if (between == Between::playing)
            EXPECT_GT (peakOf (left, right, 0, fade), 1.2f) << "switched on while playing, the limiter fades in";
        else
            EXPECT_LE (peakOf (left, right, 0, fade), ceiling);

        EXPECT_LE (peakOf (left, right, fade, left.size()), ceiling);
    }
}

TEST_F (ProcessorBlockTest, LimiterBelowItsThresholdLeavesTheSignalUntouched)
{
    // Quiet from the start, the limiter's gain never leaves 1: the output is
    // the unlimited one, bit for bit.
    setValue (Param::outputGain, -24.0f);
    // The twin is copied with safe mode off. Only then is the fixture switched on, so the two
    // differ only in the limiter.
    setValue (Param::safeMode, 0.0f);
    auto unlimited = twin (256);
    setValue (Param::safeMode, 1.0f);
    prepare (256);

    auto left = sine (440.0, 48000, 0.5f), right = sine (97.0, 48000, 0.5f);
    auto refLeft = left, refRight = right;
    run (left, right, 256);
    run (*unlimited, refLeft, refRight, 256);

    const auto peak = [] (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = juce::jmax (p, std::abs (v));
        return p;
    };

    // These checks confirm the reference is audible yet stays under 0.9. Bit-equal outputs are
    // only meaningful if the limiter's threshold was never reached.
    ASSERT_GT (peak (refLeft), 0.01f);
    ASSERT_LT (juce::jmax (peak (refLeft), peak (refRight)), 0.9f);
    EXPECT_EQ (left, refLeft);
    EXPECT_EQ (right, refRight);
}

TEST_F (ProcessorBlockTest, OutputGainStepsGlideToTheirLevel)
{
    prepare (256);
    // The twin keeps the default output gain. Only the fixture's gain changes in the loop, and
    // both keep their state from one row to the next.
    auto reference = twin (256);

    for (float db : { -6.0f, 6.0f, -20.0f })
    {
        setValue (Param::outputGain, db);
        // 9600 samples are 0.2 s. Only the last 4800 are measured, so each glide must be within
        // 0.01 dB of its level after 0.1 s. The rows step by -6, then +12, then -26 dB from where
        // the last one ended.
        auto left = sine (1000.0, 9600, 0.05f), right = left;
        auto refLeft = left, refRight = right;
        run (left, right, 256);
        run (*reference, refLeft, refRight, 256);

        EXPECT_NEAR (levelDb (left.data() + 4800, 4800, 1000.0) - levelDb (refLeft.data() + 4800, 4800, 1000.0), db, 0.01);
    }
}

TEST_F (ProcessorBlockTest, MonoOutputRunsTheOneChannelPath)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor->setBusesLayout (layout));

    // The twin is copied before the equaliser is switched in, so only the fixture applies the 1
    // kHz cut of -6 dB.
    setValue (Param::eq1k, -6.0f);
    auto dry = twin (256);
    setValue (Param::cabEqBypass, 0.0f);
    prepare (256);

    auto x = sine (1000.0, 24000, 0.05f), unused = x;
    auto y = x, unusedToo = x;
    // With mono in and out, run() processes one channel. The right-hand vectors are passed only to
    // fill the argument.
    run (x, unused, 256);
    run (*dry, y, unusedToo, 256);

    EXPECT_NEAR (levelDb (x.data() + 12000, 12000, 1000.0) - levelDb (y.data() + 12000, 12000, 1000.0), -6.0, 0.1);
}

TEST_F (ProcessorBlockTest, EmptyAndOddBlocksAreHarmless)
{
    prepare (64);
    juce::MidiBuffer midi;

    // A block of zero samples, then a drain of the warm-up counter: all 16 blocks set up by
    // prepare must still be pending.
    juce::AudioBuffer<float> empty (2, 0);
    processor->processBlock (empty, midi);
    int warm = 0;
    while (processor->consumeWarmUpBlock())
        ++warm;
    EXPECT_EQ (warm, 16) << "a block of no samples takes no warm-up block";

    // Channels but no samples above, now samples but no channels. Neither may fail.
    juce::AudioBuffer<float> noChannels (0, 1000);
    processor->processBlock (noChannels, midi);

    // A host block four times the prepared size is split into chunks in place.
    auto reference = twin (64);
    auto left = sine (440.0, 256), right = left;
    auto refLeft = left, refRight = right;
    run (left, right, 256);
    run (*reference, refLeft, refRight, 64);
    EXPECT_EQ (left, refLeft);
}

// The standalone's player hands the processor a buffer of max (device inputs,
// device outputs) channels even when the layout it asked for could not be set:
// a device with its outputs all off gives one channel, or none, to a mono-in,
// stereo-out processor.
TEST_F (ProcessorBlockTest, BuffersWithFewerChannelsThanTheLayoutPlayWhatIsThere)
{
    juce::AudioProcessor::BusesLayout monoInStereoOut;
    monoInStereoOut.inputBuses.add (juce::AudioChannelSet::mono());
    monoInStereoOut.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor->setBusesLayout (monoInStereoOut));

    juce::AudioProcessor::BusesLayout monoOut;
    monoOut.inputBuses.add (juce::AudioChannelSet::mono());
    monoOut.outputBuses.add (juce::AudioChannelSet::mono());

    struct Case { const char* name; bool twoEngines, rack; };
    for (const auto& c : { Case { "one engine", false, false }, Case { "two engines", true, false },
                           Case { "one engine, delay on", false, true } })
    {
        SCOPED_TRACE (c.name);
        // monoStereoMode 0 means two engines and 1 means one engine. The delay's stereo mode is
        // held at 0 in every case.
        setValue (Param::monoStereoMode, c.twoEngines ? 0.0f : 1.0f);
        setValue (Param::delayRackOn, c.rack ? 1.0f : 0.0f);
        setValue (Param::delayRackStereoMode, 0.0f);

        // p stays prepared for mono in and stereo out. monoTwin is laid out for mono out and
        // prepared again, giving the mono-out result to compare against.
        auto p = twin (256);
        auto monoTwin = twin (256);
        monoTwin->setBusesLayout (monoOut);
        monoTwin->prepareToPlay (rate, 256);

        auto x = sine (220.0, 12000, 0.2f), unused = x;
        auto y = x, unusedToo = x;
        juce::MidiBuffer midi;

        for (int start = 0; start < (int) x.size(); start += 256)
        {
            const int n = juce::jmin (256, (int) x.size() - start);
            float* one[] { x.data() + start };
            // Each block hands p a single channel even though its layout has two outputs.
            juce::AudioBuffer<float> buffer (one, 1, n);
            p->processBlock (buffer, midi);

            // No channels at all between the blocks: nothing to play, nothing touched.
            juce::AudioBuffer<float> none (0, n);
            p->processBlock (none, midi);
        }

        run (*monoTwin, y, unusedToo, 256);

        EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); }));
        // The one channel must carry the 220 Hz tone above -60 dB, measured over the second half.
        EXPECT_GT (levelDb (x.data() + 6000, 6000, 220.0), -60.0) << "the one channel plays";

        // With the delay on, only finiteness and level are checked. Without it, the one-channel
        // output must equal the mono-out layout bit for bit.
        if (! c.rack)
            EXPECT_EQ (x, y) << "one channel plays as a mono-out layout does";
    }
}

TEST_F (ProcessorBlockTest, EqualiserIsRedesignedForANewSampleRate)
{
    setValue (Param::cabEqHPF, 20.0f);
    setValue (Param::cabEqLPF, 5000.0f);
    // The dry twin is prepared straight at 96 kHz with the equaliser still bypassed.
    auto dry = twin (512, 96000.0);
    setValue (Param::cabEqBypass, 0.0f);
    // The fixture first runs at 48 kHz with the 5 kHz low-pass in. It is then released and
    // prepared again at 96 kHz, so its filters must be designed for the new rate.
    prepare (512);
    settle (512);

    processor->releaseResources();
    processor->prepareToPlay (96000.0, 512);

    // At 96 kHz the corner must still sit at 5 kHz: -3 dB there.
    const int n = 96000;
    auto left = sine (5000.0, n, 0.05f, 96000.0), right = left;
    auto dryLeft = left, dryRight = right;
    run (left, right, 512);
    run (*dry, dryLeft, dryRight, 512);

    EXPECT_NEAR (levelDb (left.data() + n / 2, n / 2, 5000.0, 96000.0) - levelDb (dryLeft.data() + n / 2, n / 2, 5000.0, 96000.0),
                 -3.0103, 0.05);
}

TEST_F (ProcessorBlockTest, UnmudCutsTheLowMidsAndShowsIt)
{
    // The amplifier bypassed and the 777's input high-pass at its lowest, so
    // that a clean 120 Hz tone reaches UNMUD loud.
    setValue (Param::tabBypassAmp, 1.0f);
    setValue (Param::channelSwitch, 0.0f);
    setValue (Param::kleanHPF, 0.0f);
    // The twin is copied before UNMUD is switched on, so it is the reference with UNMUD off.
    auto off = twin (256);
    setValue (Param::unmudOn, 1.0f);
    prepare (256);

    struct Row { double frequency; bool cut; };
    for (const auto& row : { Row { 120.0, true }, Row { 1000.0, false } })
    {
        // Both processors keep their state from the 120 Hz row into the 1000 Hz row.
        auto left = sine (row.frequency, 48000, 0.9f), right = left;
        auto refLeft = left, refRight = right;
        run (left, right, 256);
        run (*off, refLeft, refRight, 256);

        const double change = levelDb (left.data() + 24000, 24000, row.frequency) - levelDb (refLeft.data() + 24000, 24000, row.frequency);

        if (row.cut)
        {
            EXPECT_LT (change, -1.0) << row.frequency;
            // The activity indicator must read above 0.5 while the 120 Hz tone is being cut.
            EXPECT_GT (processor->unmudActivity.load(), 0.5f) << change;
        }
        else
        {
            EXPECT_NEAR (change, 0.0, 0.05) << row.frequency;
        }
    }

    // Off again: the cut releases without a step and the indicator falls to 0.
    setValue (Param::unmudOn, 0.0f);
    auto left = sine (120.0, 48000, 0.9f), right = left;
    run (left, right, 256);

    // The bound is the largest step of the input sine, 0.9 × 2π × 120 / 48000 ≈ 0.01414, plus 5 %
    // (≈ 0.01484). Switching UNMUD off may not make the output move faster than that.
    EXPECT_LT (largestStep (left, 1, left.size()), 0.9f * 2.0f * juce::MathConstants<float>::pi * 120.0f / 48000.0f * 1.05f);
    EXPECT_LT (processor->unmudActivity.load(), 0.01f);
}

TEST_F (ProcessorBlockTest, TailLengthFollowsTheRack)
{
    // The reverb's decay term is the core's own measured-law decay for the knob.
    const auto decay = [] (float knob)
    {
        ParameterSnapshot s;
        s.reverbRackDecay = knob;
        s.reverbRackDevLiteDamping = 0.5f;   // the layout's defaults where the snapshot's differ
        s.reverbRackDevLiteVoicing = 1.0f;
        s.reverbRackDevLiteLayoutSeed = 0.5f;
        s.reverbRackDevLiteInputAp3Gain = 0.56f;
        s.reverbRackDevLiteLoopAp2Gain = 0.62f;
        return (double) ReverbRackUnit::tailDecaySeconds (s);
    };

    // The stages add up in series: the amplifier's filters (50 ms), the
    // cabinets' longest response, then the chorus, the delay and the reverb.
    const auto& cabinets = getFactoryCabIRs();
    ASSERT_GE (cabinets.size(), 9u);
    // 50 ms for the amplifier, and the first factory cabinet's length as the default cabinet.
    const double amp = 0.05, cab = cabinets[0].seconds, chorus = 0.0359 * 7;
    ASSERT_GT (cab, 0.01);

    struct Row { const char* name; std::vector<std::pair<Param, float>> values; double seconds; };
    // Example: "delay, 250 ms at 50 %" expects amp + cab + 0.25 × 11 = amp + cab + 2.75 s. "delay
    // synced 1/4 at 120" expects 0.5 × (1 + 5) = 3 s. "second cabinet" takes std::max of the two
    // cabinet lengths rather than their sum. A self-oscillating delay adds a fixed 30 s.
    const Row rows[] {
        { "nothing on", {}, amp + cab },
        { "cabinets bypassed", { { Param::cabBypass, 1.0f } }, amp },
        { "cabinet tab bypassed", { { Param::tabBypassCab, 1.0f } }, amp },
        { "second cabinet", { { Param::cab2Index, 9.0f } }, amp + std::max (cab, cabinets[8].seconds) },
        { "room", { { Param::shortRoomMix, 0.1f } }, amp + 1.0 },
        { "chorus", { { Param::chorusRackOn, 1.0f } }, amp + cab + chorus },
        { "reverb at decay 0", { { Param::reverbRackOn, 1.0f }, { Param::reverbRackDecay, 0.0f } },
          amp + cab + 0.4 + 0.022 + 1.2 * decay (0.0f) },
        { "reverb with shimmer", { { Param::reverbRackOn, 1.0f }, { Param::reverbRackDecay, 0.0f }, { Param::reverbRackShimmer, 1.0f },
                                   { Param::reverbRackPredelay, 200.0f } }, amp + cab + 0.9 + 0.4 + 0.2 + 1.2 * decay (0.0f) },
        { "reverb at decay 1", { { Param::reverbRackOn, 1.0f }, { Param::reverbRackDecay, 1.0f } },
          amp + cab + 0.4 + 0.022 + 1.2 * (decay (1.0f) + 0.77 * 0.45 * 0.45 * 4.5) },
        { "delay, 250 ms at 50 %", { { Param::delayRackOn, 1.0f } }, amp + cab + 0.25 * 11 },
        { "delay, 2 s self-oscillating", { { Param::delayRackOn, 1.0f }, { Param::delayRackTime, 2000.0f },
                                           { Param::delayRackFeedback, 1.5f } }, amp + cab + 30.0 },
        { "delay synced 1/4 at 120", { { Param::delayRackOn, 1.0f }, { Param::delayRackSync, 1.0f }, { Param::delayRackDivision, 5.0f },
                                       { Param::delayRackFeedback, 0.25f } }, amp + cab + 0.5 * (1 + 5) },
        { "chorus and delay in series", { { Param::chorusRackOn, 1.0f }, { Param::delayRackOn, 1.0f } }, amp + cab + chorus + 0.25 * 11 },
        { "effects tab bypassed", { { Param::chorusRackOn, 1.0f }, { Param::delayRackOn, 1.0f }, { Param::reverbRackOn, 1.0f },
                                    { Param::tabBypassSfx, 1.0f } }, amp + cab },
    };

    for (const auto& row : rows)
    {
        // A fresh processor for each row, never prepared. The tail is read from parameter values
        // alone.
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));

        for (const auto& [p, v] : row.values)
            setValue (p, v);

        EXPECT_NEAR (processor->getTailLengthSeconds(), row.seconds, 1.0e-3) << row.name;
    }

    // A user's response of two seconds on the first cabinet rings two seconds.
    {
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        // One user response of 96000 samples at 48 kHz, which is 2 s long, with a single impulse
        // at its start.
        std::vector<AmpCore::UserIRBank::IR> irs (1);
        irs[0].samples.setSize (1, 96000);
        irs[0].samples.clear();
        irs[0].samples.setSample (0, 0, 1.0f);
        irs[0].sampleRate = 48000.0;
        irs[0].path = "/irs/long.wav";
        processor->setUserIRBank (std::move (irs));
        processor->selectUserIR (1, 1);
        EXPECT_NEAR (processor->getTailLengthSeconds(), amp + 2.0, 1.0e-3) << "user response";

        processor->selectUserIR (1, 2);
        // With a bank of one response, index 2 lies past it, and the expected tail returns to amp
        // + cab.
        EXPECT_NEAR (processor->getTailLengthSeconds(), amp + cab, 1.0e-3) << "an index past the bank plays nothing";
    }

    // The tail grows with the knob, as the reverb does.
    double previous = 0.0;
    for (float knob : { 0.1f, 0.3f, 0.5f, 0.7f, 1.0f })
    {
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        setValue (Param::reverbRackOn, 1.0f);
        setValue (Param::reverbRackDecay, knob);
        EXPECT_GT (processor->getTailLengthSeconds(), previous) << knob;
        previous = processor->getTailLengthSeconds();
    }
}

TEST_F (ProcessorBlockTest, TransportStartIsSeenOnceAndTheSyncedTempoGlides)
{
    FakePlayHead head;
    // The play head is a local object. It is detached at the end of the test so the processor
    // keeps no pointer to it.
    processor->setPlayHead (&head);
    setValue (Param::delayRackOn, 1.0f);
    setValue (Param::delayRackSync, 1.0f);
    prepare (256);
    // Four silent blocks run before the transport starts, so the start falls in the next block.
    settle (256, 4);

    std::vector<float> l (1024), r (1024);
    head.playing = true;
    head.bpm = 90.0;

    // A 1024-sample block on a processor prepared for 256 runs as four chunks. The snapshot shows
    // the last chunk, which no longer carries the start.
    run (l, r, 1024);
    EXPECT_TRUE (processor->getSnapshot().hostIsPlaying);
    EXPECT_FALSE (processor->getSnapshot().transportStarted) << "a 1024-sample block runs as chunks: only its first chunk sees the start";

    float previous = processor->getSnapshot().hostTempoBpm;
    // The tempo starts from above 90, and after 1024 samples (about 21 ms) it must lie between 120
    // and 90.
    EXPECT_LT (previous, 120.0f);
    EXPECT_GT (previous, 90.0f) << "the tempo glides over 0.3 s";

    std::vector<float> l256 (256), r256 (256);
    int starts = 0;
    // 60 blocks of 256 are 15360 samples, 0.32 s. The tempo may only fall, it must land exactly on
    // 90, and no block may report a new start.
    for (int b = 0; b < 60; ++b)
    {
        run (l256, r256, 256);
        starts += processor->getSnapshot().transportStarted ? 1 : 0;
        EXPECT_LE (processor->getSnapshot().hostTempoBpm, previous);
        previous = processor->getSnapshot().hostTempoBpm;
    }

    EXPECT_EQ (starts, 0);
    EXPECT_FLOAT_EQ (previous, 90.0f);

    // Stop, then play again: the first block after the restart reports the start, and the next one
    // does not.
    head.playing = false;
    run (l256, r256, 256);
    head.playing = true;
    run (l256, r256, 256);
    EXPECT_TRUE (processor->getSnapshot().transportStarted);
    run (l256, r256, 256);
    EXPECT_FALSE (processor->getSnapshot().transportStarted);

    // A tempo of 0 keeps the last usable one.
    head.bpm = 0.0;
    // 80 blocks with tempo 0. The snapshot must still read 90.
    for (int b = 0; b < 80; ++b)
        run (l256, r256, 256);
    EXPECT_FLOAT_EQ (processor->getSnapshot().hostTempoBpm, 90.0f);

    processor->setPlayHead (nullptr);
}

TEST_F (ProcessorBlockTest, MetersFollowLevelAndFallWhenAudioStops)
{
    setValue (Param::inputGain, -6.0f);
    prepare (256);

    // One full-scale block at -6 dB input gain must put the input meter at 0.9, within 1e-4.
    std::vector<float> l ((size_t) 256, 1.0f), r ((size_t) 256, 1.0f);
    run (l, r, 256);
    EXPECT_NEAR (processor->inputMeter.load(), 0.9f, 1.0e-4f);

    // The output meter reads the held peak of what leaves the processor.
    processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    setValue (Param::safeMode, 1.0f);
    setValue (Param::outputGain, 30.0f);
    prepare (256);
    // Ten blocks of sin (0.1 i), about 764 Hz, at full scale with +30 dB and the limiter on, so
    // the output sits at the limiter's ceiling.
    std::vector<float> loud ((size_t) 2560, 1.0f), loudR ((size_t) 2560, 1.0f);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = loudR[i] = (float) std::sin (0.1 * (double) i);
    run (loud, loudR, 256);
    EXPECT_GT (processor->outputMeter.load(), 0.99f);

    // Editor ticks with no audio. The output meter holds through two ticks and starts to fall on
    // the third. After 200 more, both meters must read exactly 0.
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

// With an input gain the input meter shows the level after it; when the audio
// stops it falls from there, without a jump by the gain.
TEST_F (ProcessorBlockTest, InputMeterFallsFromWhereItStoodWhenAudioStops)
{
    setValue (Param::inputGain, -12.0f);
    prepare (256);

    // One block at 0.5 with -12 dB input gain must read above 0.5 on the meter. Each of the next
    // six silent ticks must fall by less than 0.03 and never rise.
    std::vector<float> l ((size_t) 256, 0.5f), r ((size_t) 256, 0.5f);
    run (l, r, 256);
    const float playing = processor->inputMeter.load();
    ASSERT_GT (playing, 0.5f);

    float previous = playing;

    for (int tick = 0; tick < 6; ++tick)
    {
        processor->serviceEditorTick();
        const float now = processor->inputMeter.load();
        EXPECT_LE (now, previous) << "tick " << tick;
        EXPECT_GT (now, previous - 0.03f) << "tick " << tick << ": a fall of about 1.16 dB a tick, no jump";
        previous = now;
    }
}

TEST_F (ProcessorBlockTest, WarmUpAndDirtyFlagsAreTakenPerHostBlock)
{
    prepare (256);

    // Preparing sets up 16 warm-up blocks. A warm-up requested just before releaseResources must
    // not be pending afterwards.
    int warm = 0;
    while (processor->consumeWarmUpBlock())
        ++warm;

    EXPECT_EQ (warm, 16);
    processor->requestWarmUp();
    processor->releaseResources();
    EXPECT_FALSE (processor->consumeWarmUpBlock());
}

TEST_F (ProcessorBlockTest, TheRackRunsOnEveryPath)
{
    // The amplifier and cabinets bypassed, the delay at 250 ms and fully wet.
    for (auto [p, v] : { std::pair { Param::tabBypassAmp, 1.0f }, { Param::delayRackOn, 1.0f },
                         { Param::delayRackMix, 1.0f }, { Param::delayRackFeedback, 0.01f },
                         { Param::delayRackModDepth, 0.0f }, { Param::delayRackStereoMode, 0.0f } })
        setValue (p, v);

    juce::AudioProcessor::BusesLayout monoOut;
    monoOut.inputBuses.add (juce::AudioChannelSet::mono());
    monoOut.outputBuses.add (juce::AudioChannelSet::mono());

    // Path 0 is the mono-out layout, path 1 is one engine (set on the twin with setOn), and path 2
    // is two engines, the value copied from the fixture.
    for (const int path : { 0, 1, 2 })   // mono out, one engine, two engines
    {
        auto p = twin (256);

        if (path == 0)
            p->setBusesLayout (monoOut);
        if (path == 1)
            setOn (*p, Param::monoStereoMode, 1.0f);

        p->prepareToPlay (rate, 256);
        // 200 silent blocks, 51200 samples or about 1.07 s, before the impulse is sent.
        settle (*p, 256, 200); // past the switch-on fades

        const int n = 24000;
        std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
        // A 64-sample half-sine bump with a 0.5 peak at sample 32.
        for (int i = 0; i < 64; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::pi * i / 64.0);

        run (*p, left, right, 256);

        // The search starts at sample 1000, past the bump itself. The loudest sample must be the
        // repeat, 12000 samples (250 ms) plus 32 later, within 64, and louder than 0.05.
        const auto loudest = std::max_element (left.begin() + 1000, left.end(),
                                               [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const auto lag = (int) std::distance (left.begin(), loudest);
        EXPECT_NEAR (lag, 12000 + 32, 64) << "path " << path;
        EXPECT_GT (std::abs (*loudest), 0.05f) << "path " << path;
    }
}
