#include "HostedQorvane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace qorvane::host
{
    namespace
    {
        constexpr double sampleRate = 48000.0;
        constexpr int maximumBlockSize = 256;

        // A guitar-level stereo sine, continuous across blocks; left and right differ so
        // that a swapped or duplicated channel would still be a sine.
        struct StereoSine
        {
            void fill (juce::AudioBuffer<float>& buffer)
            {
                constexpr double leftHz = 220.0, rightHz = 330.0;
                constexpr float amplitude = 0.25f;   // -12 dBFS

                for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
                {
                    const auto t = (double) position / sampleRate;
                    buffer.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * leftHz * t));
                    buffer.setSample (1, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * rightHz * t));
                }
            }

            juce::int64 position = 0;
        };

        // Noise peaking at -10 dBFS on both channels, continuous across blocks.
        struct Noise
        {
            void fill (juce::AudioBuffer<float>& buffer)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, 0.316f * (2.0f * random.nextFloat() - 1.0f));
            }

            juce::Random random { 46 };
        };

        float peakOf (const juce::AudioBuffer<float>& buffer)
        {
            float peak = 0.0f;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float x = buffer.getSample (ch, i);
                    peak = std::isfinite (x) ? juce::jmax (peak, std::abs (x)) : std::numeric_limits<float>::infinity();
                }

            return peak;
        }

        int countNonFinite (const juce::AudioBuffer<float>& buffer)
        {
            int count = 0;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        ++count;

            return count;
        }
    }

    TEST (HostedProcessing, ProducesFiniteAudioAndReportsNoLatency)
    {
        juce::String error;
        const auto instance = createInstance (sampleRate, maximumBlockSize, error);
        ASSERT_NE (instance, nullptr) << error;

        instance->prepareToPlay (sampleRate, maximumBlockSize);

        // A host calls process from its audio thread, with any block size up to the
        // prepared one; these cover a full block, a single sample and odd sizes.
        const int blockSizes[] = { maximumBlockSize, 1, 255, 64, 17, maximumBlockSize, 128 };
        constexpr int passes = 8;
        int nonFinite = 0;

        std::thread audioThread ([&]
        {
            StereoSine sine;
            juce::AudioBuffer<float> buffer (2, maximumBlockSize);
            juce::MidiBuffer midi;

            for (int pass = 0; pass < passes; ++pass)
            {
                for (const auto size : blockSizes)
                {
                    buffer.setSize (2, size, false, false, true);
                    sine.fill (buffer);
                    midi.clear();
                    instance->processBlock (buffer, midi);
                    nonFinite += countNonFinite (buffer);
                }
            }
        });

        audioThread.join();
        EXPECT_EQ (nonFinite, 0);

        // JUCE's host reads the latency just before it activates the plug-in, and the
        // plug-in prepares itself on activation: a latency set while preparing reaches
        // the host only later, through the message loop. Preparing again, as a host does
        // when the sample rate changes, reads what the first preparation left.
        instance->releaseResources();
        instance->prepareToPlay (sampleRate, maximumBlockSize);
        EXPECT_EQ (instance->getLatencySamples(), 0);

        instance->releaseResources();
    }

    // The Limiter switched on while the host's bypass is on, by its parameter or
    // by a restored state, holds from the very first block after the bypass:
    // no block ran to fade it in, and a safety limiter that faded in then would
    // let through the burst it was switched on to stop.
    TEST (HostedProcessing, LimiterSwitchedOnDuringTheBypassHoldsFromTheFirstBlockAfterIt)
    {
        constexpr float limiterCeiling = 0.999655f;

        for (const bool byState : { false, true })
        {
            SCOPED_TRACE (byState ? "switched on by a restored state" : "switched on by its parameter");

            juce::String error;
            const auto instance = createInstance (sampleRate, maximumBlockSize, error);
            ASSERT_NE (instance, nullptr) << error;

            auto* output = findParameter (*instance, "Output");
            auto* limiter = findParameter (*instance, "Limiter");
            auto* bypass = instance->getBypassParameter();
            ASSERT_NE (output, nullptr);
            ASSERT_NE (limiter, nullptr);
            ASSERT_NE (bypass, nullptr);

            // The state a host would restore: Output +30 dB, the Limiter on,
            // saved while bypassed (JUCE's client keeps the bypass in it).
            juce::MemoryBlock limitedState;

            if (byState)
            {
                const auto other = createInstance (sampleRate, maximumBlockSize, error);
                ASSERT_NE (other, nullptr) << error;

                for (auto* p : { findParameter (*other, "Output"), findParameter (*other, "Limiter"), other->getBypassParameter() })
                    p->setValueNotifyingHost (1.0f);

                other->getStateInformation (limitedState);
            }

            instance->prepareToPlay (sampleRate, maximumBlockSize);
            output->setValueNotifyingHost (1.0f);   // +30 dB

            Noise noise;
            juce::AudioBuffer<float> buffer (2, maximumBlockSize), input (2, maximumBlockSize);
            juce::MidiBuffer midi;

            const auto play = [&] (int blocks, bool expectInputBack)
            {
                float peak = 0.0f;

                for (int b = 0; b < blocks; ++b)
                {
                    noise.fill (input);
                    buffer.makeCopyOf (input, true);
                    midi.clear();
                    instance->processBlock (buffer, midi);
                    peak = juce::jmax (peak, peakOf (buffer));

                    if (! expectInputBack)
                        continue;

                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch),
                                                sizeof (float) * (size_t) maximumBlockSize), 0) << "bypassed block " << b;
                }

                return peak;
            };

            // Unlimited, the noise comes out far over full scale.
            EXPECT_GT (play (40, false), 2.0f);

            bypass->setValueNotifyingHost (1.0f);
            play (4, true);

            if (byState)
                instance->setStateInformation (limitedState.getData(), (int) limitedState.getSize());
            else
                limiter->setValueNotifyingHost (1.0f);

            play (4, true);

            bypass->setValueNotifyingHost (0.0f);
            const float peak = play (40, false);
            EXPECT_LE (peak, limiterCeiling);
            EXPECT_GT (peak, 0.9f) << "the processor's sound should reach the limiter";

            instance->releaseResources();
        }
    }
}
