// The engine as a whole: silence, hostile settings, the model switch, the amp
// bypass, fresh starts, chunking while presence and depth move, and the
// real-time rules of the audio thread.

#include "AmpChannelEngineTestSupport.h"
#include "RealtimeGuard.h"

#include <cstring>

using namespace AmpTest;

namespace
{
    struct Setting
    {
        const char* name;
        ParameterSnapshot (*make) (bool model7170);
    };

    const Setting settings[] = { { "defaults", defaults },
                                 { "maximum", everythingAtMaximum },
                                 { "minimum", everythingAtMinimum } };

    class EngineSettingTest : public ::testing::TestWithParam<std::tuple<bool, int>>
    {
    protected:
        bool model7170() const { return std::get<0> (GetParam()); }
        const Setting& setting() const { return settings[std::get<1> (GetParam())]; }
    };

    std::string settingName (const ::testing::TestParamInfo<std::tuple<bool, int>>& info)
    {
        return std::string (std::get<0> (info.param) ? "model7170_" : "model777_") + settings[std::get<1> (info.param)].name;
    }
}

// Zeros in give zeros out, exactly, with every stage running; also after a
// reset that follows loud noise.
TEST_P (EngineSettingTest, SilenceGivesExactSilence)
{
    Rig rig (setting().make (model7170()));

    for (int pass = 0; pass < 2; ++pass)
    {
        const auto out = rig.run (std::vector<float> (48000, 0.0f), 256);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << "pass " << pass << " sample " << i;

        rig.run (noise (1.0, 0.5), 256);
        rig.engine->reset();
        rig.update();
    }
}

// Full-scale noise and sines at the ends of the guitar's range stay finite and
// bounded whatever the settings.
TEST_P (EngineSettingTest, FullScaleSignalsGiveFiniteBoundedOutput)
{
    const auto s = setting().make (model7170());
    const float outputDb = model7170() ? s.amp7170Output : s.ampKleanOutput;
    const float bound = 40.0f * std::pow (10.0f, outputDb / 20.0f);

    const std::vector<std::vector<float>> signals = { noise (1.0, 1.0, 3), sine (82.4, 0.99, 1.0), sine (1000.0, 0.99, 1.0),
                                                      sine (9000.0, 0.99, 1.0) };

    for (size_t k = 0; k < signals.size(); ++k)
    {
        Rig rig (s);
        const auto out = rig.run (signals[k], 128);
        ASSERT_TRUE (allFinite (out)) << "signal " << k;
        EXPECT_LT (peak (out), bound) << "signal " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, EngineSettingTest,
                          ::testing::Combine (::testing::Bool(), ::testing::Range (0, 3)), settingName);

//==============================================================================
// After a prepare the engine starts in its settled state: the first block with
// signal equals what an engine that has idled on silence produces. Gain stages
// start at their targets and switches at their positions, no fade from 0.
TEST (AmpChannelEngineFrame, FirstBlockAfterPrepareHasNoFades)
{
    for (bool model7170 : { false, true })
    {
        for (int variant = 0; variant < 4; ++variant)
        {
            auto s = defaults (model7170);
            s.inputGain = 9.0f;
            s.ampKleanOutput = s.amp7170Output = -6.0f;
            s.ampHpf = variant % 2 == 0;
            s.ampPowerAmp6L6 = variant < 2;
            s.ampBright = variant == 1;
            s.ampDjent = variant == 3;
            s.s4StageOn = variant != 2;

            const auto input = sine (220.0, 0.2, 0.05);

            Rig fresh (s);
            const auto first = fresh.run (input, 256);

            Rig idled (s);
            idled.run (std::vector<float> (24000, 0.0f), 256);
            const auto later = idled.run (input, 256);

            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_NEAR (first[i], later[i], 1.0e-6f * (1.0f + std::abs (later[i])))
                    << (model7170 ? "7170" : "777") << " variant " << variant << " sample " << i;
        }
    }
}

// reset() and a second prepare both start the engine afresh: the same output,
// bit for bit, as an engine that was just made, with the same parameters.
TEST (AmpChannelEngineFrame, ResetAndPrepareAgainStartAfresh)
{
    for (bool model7170 : { false, true })
    {
        auto s = defaults (model7170);
        s.ampBass = 7.0f;
        s.ampMid = 2.5f;
        s.ampTreble = 8.0f;
        s.ampPresence = 6.0f;
        s.ampDepth = 3.0f;
        s.ampDjent = true;
        s.overdrivePedalTone = 3.0f;

        const auto input = concat (noise (0.3, 0.2, 5), sine (440.0, 0.3, 0.2));

        Rig reference (s);
        const auto expected = reference.run (input, 256);

        for (int way = 0; way < 2; ++way)
        {
            auto other = defaults (! model7170);
            Rig used (other);
            used.run (noise (0.8, 0.3, 9), 256);
            used.snapshot = s;
            used.update();
            used.run (noise (0.8, 0.3, 11), 256);

            if (way == 0)
                used.engine->reset();
            else
                used.engine->prepare ({ used.sampleRate, (juce::uint32) used.maxBlock, 1 });

            used.update();
            const auto out = used.run (input, 256);
            ASSERT_EQ (0, std::memcmp (out.data(), expected.data(), out.size() * sizeof (float)))
                << (model7170 ? "7170 " : "777 ") << (way == 0 ? "after reset" : "after prepare");
        }
    }
}

//==============================================================================
// A model switch fades the old model to exact silence within 30 ms plus one
// block, then the new model fades in; flipping back inside the 30 ms fades the
// old model out and in again without running the other one.
TEST (AmpChannelEngineFrame, ModelSwitchGoesThroughSilence)
{
    constexpr int block = 256;
    const double rate = 48000.0;
    const auto fadeSamples = (size_t) (0.03 * rate);

    for (bool from7170 : { false, true })
    {
        const auto input = sine (330.0, 0.3, 0.5);
        const size_t flipAt = 40 * block;

        Rig reference (defaults (from7170));
        const auto steady = reference.run (input, block);

        Rig rig (defaults (from7170));
        auto out = input;
        size_t firstZero = 0;

        for (size_t start = 0; start < out.size(); start += block)
        {
            if (start == flipAt)
            {
                rig.snapshot.channelSwitch = ! from7170;
                rig.snapshot.ampSagAmount = from7170 ? 4.0f : 0.0f;
                rig.update();
            }

            rig.process (out.data() + start, (int) std::min<size_t> (block, out.size() - start));

            if (start >= flipAt && firstZero == 0)
                for (size_t i = start; i < std::min (start + block, out.size()) && firstZero == 0; ++i)
                    if (out[i] == 0.0f)
                        firstZero = i;
        }

        ASSERT_GT (firstZero, flipAt);
        EXPECT_LE (firstZero - flipAt, fadeSamples + block);

        // Until the silence the old model only gets quieter, sample by sample.
        for (size_t i = flipAt; i < firstZero; ++i)
            ASSERT_LE (std::abs (out[i]), std::abs (steady[i]) + 1.0e-7f) << i;

        // From the first zero to the end of its block: silence.
        const size_t silenceEnd = (firstZero / block + 1) * block;
        for (size_t i = firstZero; i < silenceEnd; ++i)
            ASSERT_EQ (out[i], 0.0f) << i;

        EXPECT_EQ (rig.engine->isRunning7170(), ! from7170);
        EXPECT_GT (rms (out, silenceEnd + 4 * fadeSamples, 4800), 1.0e-3);
    }
}

TEST (AmpChannelEngineFrame, SwitchingBackWithinTheFadeNeverRunsTheOtherModel)
{
    constexpr int block = 256;

    for (bool model7170 : { false, true })
    {
        const auto input = sine (330.0, 0.3, 0.4);

        Rig reference (defaults (model7170));
        const auto steady = reference.run (input, block);

        Rig rig (defaults (model7170));
        auto out = input;

        for (size_t start = 0, b = 0; start < out.size(); start += block, ++b)
        {
            if (b == 30 || b == 32) // out, and back 10.7 ms later
            {
                rig.snapshot.channelSwitch = (b == 30) ? ! model7170 : model7170;
                rig.update();
            }

            rig.process (out.data() + start, (int) std::min<size_t> (block, out.size() - start));
            ASSERT_EQ (rig.engine->isRunning7170(), model7170);
        }

        // The output is the unswitched one scaled by a fade that dips and recovers.
        float deepest = 1.0f;

        for (size_t i = 30 * block; i < out.size(); ++i)
        {
            ASSERT_LE (std::abs (out[i]), std::abs (steady[i]) + 1.0e-7f) << i;

            if (std::abs (steady[i]) > 0.05f)
                deepest = std::min (deepest, out[i] / steady[i]);
        }

        EXPECT_LT (deepest, 0.8f);
        EXPECT_GT (deepest, 0.2f); // 10.7 ms into a 30 ms fade
        const size_t settled = 32 * block + (size_t) (0.03 * 48000) + block;
        EXPECT_EQ (0, std::memcmp (out.data() + settled, steady.data() + settled, (out.size() - settled) * sizeof (float)));
    }
}

//==============================================================================
// With the amp section bypassed and its fade finished, the output is exactly
// what the input stage, gate and pedals make: an engine that bypassed the amp
// from the start gives the same samples bit for bit, and with no pedal and no
// gate that is the input high-passed.
TEST (AmpChannelEngineFrame, AmpBypassPassesTheInputSectionExactly)
{
    for (bool model7170 : { false, true })
    {
        for (bool pedals : { false, true })
        {
            auto s = defaults (model7170);
            s.dynaCompMode = s.tsDriveMode = s.qorOn = pedals;
            s.qorAmount = 0.7f;
            s.gateThreshold = pedals ? -40.0f : 0.0f;
            const auto input = concat (sine (250.0, 0.4, 0.3), noise (0.5, 0.3, 2));

            auto bypassed = s;
            bypassed.tabBypassAmp = true;
            Rig always (bypassed);
            const auto expected = always.run (input, 128);

            Rig switched (s);
            auto out = input;
            const size_t switchAt = 128 * 40;
            for (size_t start = 0; start < switchAt; start += 128)
                switched.process (out.data() + start, 128);

            switched.snapshot.tabBypassAmp = true;
            switched.update();

            for (size_t start = switchAt; start < out.size(); start += 128)
                switched.process (out.data() + start, (int) std::min<size_t> (128, out.size() - start));

            const size_t settled = switchAt + (size_t) (0.023 * 48000) + 128;
            ASSERT_EQ (0, std::memcmp (out.data() + settled, expected.data() + settled, (out.size() - settled) * sizeof (float)))
                << (model7170 ? "7170" : "777") << (pedals ? " with pedals" : "");

            if (! pedals)
            {
                juce::dsp::IIR::Filter<float> highPass;
                highPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (48000.0, 180.0f, 0.707f);
                highPass.reset();

                for (size_t i = 0; i < input.size(); ++i)
                    ASSERT_NEAR (expected[i], highPass.processSample (input[i]), 1.0e-4f) << i; // two filter forms' rounding
            }
        }
    }
}

//==============================================================================
// While presence or depth moves, a long block is cut into 64-sample pieces:
// the output is then the same, bit for bit, as with a host that sends blocks of
// 64, including the block that brings the new value.
TEST (AmpChannelEngineFrame, PresenceAndDepthSweepsAreChunkedTo64Samples)
{
    struct Change { float presence, depth; };

    for (const Change change : { Change { 10.0f, 5.0f }, Change { 5.0f, 0.0f }, Change { 1.0f, 9.0f } })
    {
        auto s = defaults (true);
        const auto input = concat (sine (110.0, 0.3, 0.2), noise (0.3, 0.2, 4));

        std::vector<float> outputs[2];
        const int blocks[2] = { 512, 64 };

        for (int k = 0; k < 2; ++k)
        {
            Rig rig (s, 48000.0, 512);
            auto out = input;

            for (size_t start = 0; start < out.size(); start += (size_t) blocks[k])
            {
                if (start == 512 * 6)
                {
                    rig.snapshot.ampPresence = change.presence;
                    rig.snapshot.ampDepth = change.depth;
                    rig.update();
                }

                rig.process (out.data() + start, (int) std::min<size_t> ((size_t) blocks[k], out.size() - start));
            }

            outputs[k] = out;
        }

        // The ramp lasts 23 ms (three blocks of 512); compare it and a little beyond.
        const size_t end = 512 * 6 + 512 * 4;
        EXPECT_EQ (0, std::memcmp (outputs[0].data(), outputs[1].data(), end * sizeof (float)))
            << "presence " << change.presence << " depth " << change.depth;
    }
}

//==============================================================================
// The audio thread's calls allocate nothing and take no lock, through
// parameter jumps, model switches, bypasses and blocks of any length.
TEST (AmpChannelEngineFrame, ProcessAllocatesNothingAndTakesNoLock)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (const double rate : { 44100.0, 96000.0 })
    {
        AmpChannelEngine engine;
        engine.prepare ({ rate, 512, 1 });
        ParameterSnapshot s = everythingAtMaximum (true);
        engine.updateParameters (s, rate);

        std::vector<float> buffer (512);
        RealtimeGuard::Counts total;

        for (int b = 0; b < 600; ++b)
        {
            const int n = 1 + (int) (random() % 512);

            for (int i = 0; i < n; ++i)
                buffer[(size_t) i] = 0.8f * std::sin (0.05f * (float) (b * 512 + i)) + 0.1f * (unit (random) - 0.5f);

            const bool changeParameters = b % 3 == 0;

            if (changeParameters)
            {
                s.channelSwitch = (b / 40) % 2 == 1;
                s.ampSagAmount = s.channelSwitch ? 6.0f * (float) (b % 2) : 4.0f + 3.0f * (float) (b % 2);
                s.ampBass = 10.0f * unit (random);
                s.ampMid = 10.0f * unit (random);
                s.ampTreble = 10.0f * unit (random);
                s.ampPresence = 10.0f * unit (random);
                s.ampDepth = 10.0f * unit (random);
                s.ampMaster = 10.0f * unit (random);
                s.ampBright = unit (random) > 0.5f;
                s.ampDjent = unit (random) > 0.5f;
                s.ampHpf = unit (random) > 0.5f;
                s.ampPowerAmp6L6 = unit (random) > 0.5f;
                s.s4StageOn = unit (random) > 0.3f;
                s.midPosition = (int) (random() % 7) - 1;
                s.trebleMode = (int) (random() % 2);
                s.tabBypassAmp = (b / 25) % 4 == 3;
                s.dynaCompMode = unit (random) > 0.3f;
                s.tsDriveMode = unit (random) > 0.3f;
                s.qorOn = unit (random) > 0.3f;
                s.qorAmount = unit (random);
                s.qorFreq = 30.0f + 4970.0f * unit (random);
                s.gateThreshold = -100.0f * unit (random);
                s.preampLowPassFreq = 1000.0f + 19000.0f * unit (random);
            }

            float* channel = buffer.data();
            juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) n);

            // A release between blocks, as a host does it (the cabinet slots lock there).
            if (b == 300)
                engine.reset();

            RealtimeGuard::Scope guard;

            if (changeParameters || b == 300)
                engine.updateParameters (s, rate);

            engine.process (juce::dsp::ProcessContextReplacing<float> (block), s);

            const auto c = guard.counts();
            total.allocations += c.allocations;
            total.locks += c.locks;
        }

        if (RealtimeGuard::countsAreChecked())
        {
            EXPECT_EQ (total.allocations, 0) << rate;
            EXPECT_EQ (total.locks, 0) << rate;
        }
    }
}
