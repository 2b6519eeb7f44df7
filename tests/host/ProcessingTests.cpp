#include "HostedQorvane.h"

#include <gtest/gtest.h>

#include <cmath>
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
}
