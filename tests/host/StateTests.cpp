#include "HostedQorvane.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qorvane::host
{
    namespace
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 256;

        juce::AudioProcessorParameter* findByName (juce::AudioProcessor& p, const juce::String& name)
        {
            for (auto* parameter : p.getParameters())
                if (parameter->getName (1024) == name)
                    return parameter;

            return nullptr;
        }

        float processSine (juce::AudioProcessor& p, int blocks)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            float peak = 0.0f;

            for (int b = 0; b < blocks; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.25f * (float) std::sin (0.03 * (b * blockSize + i)));

                p.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float x = buffer.getSample (ch, i);
                        peak = std::isfinite (x) ? juce::jmax (peak, std::abs (x)) : std::numeric_limits<float>::infinity();
                    }
            }

            return peak;
        }
    }

    // What a host stores in a project comes back in a new instance unchanged, and
    // saving that instance again gives the very same bytes.
    TEST (HostedState, RoundTripsThroughANewInstance)
    {
        juce::String error;
        const auto first = createInstance (sampleRate, blockSize, error);
        ASSERT_NE (first, nullptr) << error;

        const std::pair<const char*, float> edits[] { { "777 Amp Bass", 0.8f }, { "TIME Delay Division", 9.0f / 13.0f },
                                                      { "EQ 1 kHz", 0.75f }, { "MO/ST", 1.0f } };

        for (const auto& [name, value] : edits)
        {
            auto* parameter = findByName (*first, name);
            ASSERT_NE (parameter, nullptr) << name;
            parameter->setValueNotifyingHost (value);
        }

        juce::MemoryBlock state;
        first->getStateInformation (state);
        ASSERT_GT (state.getSize(), 8u);
        EXPECT_EQ (std::memcmp (state.getData(), "VC2!", 4), 0);

        const auto second = createInstance (sampleRate, blockSize, error);
        ASSERT_NE (second, nullptr) << error;
        second->setStateInformation (state.getData(), (int) state.getSize());

        for (const auto& [name, value] : edits)
            EXPECT_NEAR (findByName (*second, name)->getValue(), findByName (*first, name)->getValue(), 1.0e-6f) << name;

        juce::MemoryBlock again;
        second->getStateInformation (again);
        EXPECT_EQ (again, state);

        second->prepareToPlay (sampleRate, blockSize);
        const float peak = processSine (*second, 40);
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_GT (peak, 0.0f);
        second->releaseResources();
    }

    TEST (HostedState, HostileBytesLeaveTheInstanceRunning)
    {
        juce::String error;
        const auto instance = createInstance (sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (sampleRate, blockSize);

        juce::XmlElement broken ("QorvaneParameters");
        for (const char* id : { "cab1Delay", "outputGain", "eq2k", "inputGain" })
        {
            auto* param = broken.createNewChildElement ("PARAM");
            param->setAttribute ("id", id);
            param->setAttribute ("value", "nan");
        }

        juce::MemoryBlock nanState;
        juce::AudioProcessor::copyXmlToBinary (broken, nanState);

        const char garbage[] = "VC2!\x10\x00\x00\x00<not xml at all";
        instance->setStateInformation (garbage, (int) sizeof (garbage));
        EXPECT_TRUE (std::isfinite (processSine (*instance, 10)));

        instance->setStateInformation (nanState.getData(), (int) nanState.getSize());

        for (auto* parameter : instance->getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (100);

        EXPECT_TRUE (std::isfinite (processSine (*instance, 10)));
        instance->releaseResources();
    }
}
