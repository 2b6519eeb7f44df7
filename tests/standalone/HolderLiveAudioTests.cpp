// The holder playing live on a real JACK server: the metronome as the guitar
// into QORVANE's input, an ear on QORVANE's outputs.

#include "StandaloneTestSupport.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <cmath>

using namespace StandaloneTest;

namespace
{
    constexpr double listenSeconds = 2.0;

    // Renders the same input through a processor of its own, laid out and
    // prepared as the holder's and fed in the server's blocks, after the
    // silence the holder heard before the recording began.
    std::vector<std::vector<float>> renderReference (const juce::AudioProcessor& live,
                                                     const std::vector<float>& input,
                                                     double sampleRate,
                                                     int blockSize,
                                                     int numLeadingSilentBlocks)
    {
        auto processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
        processor->setBusesLayout (live.getBusesLayout());
        processor->prepareToPlay (sampleRate, blockSize);

        const auto numChannels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        const auto numOutputs = processor->getTotalNumOutputChannels();
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        std::vector<std::vector<float>> output ((size_t) numOutputs);

        for (int block = 0; block < numLeadingSilentBlocks; ++block)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }

        for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
        {
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, blockSize);
            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < numOutputs; ++ch)
                output[(size_t) ch].insert (output[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }

        processor->releaseResources();
        return output;
    }

    double residualDb (const std::vector<float>& heard, const std::vector<float>& expected)
    {
        const auto count = std::min (heard.size(), expected.size());
        std::vector<float> difference (count);

        for (size_t i = 0; i < count; ++i)
            difference[i] = heard[i] - expected[i];

        return rmsDb (difference.data(), count) - rmsDb (expected.data(), count);
    }
}

class HolderLiveAudio : public HolderOnJack
{
protected:
    // Records the guitar and both outputs of QORVANE from the same cycles.
    void listen (JackEar& ear)
    {
        ASSERT_TRUE (ear.open (server, "ear", 3, listenSeconds + 1.0));
        ASSERT_TRUE (ear.connectInput (guitarPort, 0));
        ASSERT_TRUE (ear.connectInput ("QORVANE:out_1", 1));
        ASSERT_TRUE (ear.connectInput ("QORVANE:out_2", 2));

        // Let connections and the mute settle before listening.
        pumpFor (300);
        ear.setRecording (true);
        const auto wanted = (size_t) (listenSeconds * server.getSampleRate());
        ASSERT_TRUE (pumpUntil ([&] { return ear.getNumRecorded() >= wanted; }, 15000));
        ear.setRecording (false);
    }
};

TEST_F (HolderLiveAudio, LiveOutputsCarryTheProcessedGuitar)
{
    startHolder();
    holder->shouldMuteInput = false;
    connectGuitar();

    JackEar ear;
    listen (ear);

    const auto guitar = ear.getRecorded (0);
    ASSERT_GT (rmsDb (guitar.data(), guitar.size()), -40.0) << "the metronome did not play";

    // The holder heard silence from its start until the metronome came; the
    // processor settles in it, so a few seconds of silence stand for it.
    const auto expected = renderReference (*holder->processor, guitar, server.getSampleRate(), server.getPeriod(),
                                           (int) (3.0 * server.getSampleRate()) / server.getPeriod());

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto heard = ear.getRecorded (ch + 1);
        SCOPED_TRACE ("output " + std::to_string (ch + 1));
        EXPECT_GT (rmsDb (heard.data(), heard.size()), -50.0);
        EXPECT_LT (residualDb (heard, expected[(size_t) ch]), -40.0) << "the output is not the processor's render of the input";
    }
}

TEST_F (HolderLiveAudio, MutedOutputsStaySilentWhileTheGuitarPlays)
{
    startHolder();
    ASSERT_TRUE ((bool) holder->shouldMuteInput.getValue()) << "a first start must be muted";
    connectGuitar();

    JackEar ear;
    listen (ear);

    const auto guitar = ear.getRecorded (0);
    ASSERT_GT (rmsDb (guitar.data(), guitar.size()), -40.0) << "the metronome did not play";

    for (int ch = 1; ch <= 2; ++ch)
    {
        const auto heard = ear.getRecorded (ch);
        EXPECT_LT (peakDb (heard.data(), heard.size()), -90.0) << "output " << ch;
    }
}
