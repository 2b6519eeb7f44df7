// The holder playing live on a real JACK server: the metronome as the guitar
// into QORVANE's input, an ear on QORVANE's outputs.

#include "StandaloneTestSupport.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <cmath>
#include <thread>

#include <jack/jack.h>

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

//==============================================================================
// A server whose cycles come late, as a busy machine's do: beside the holder
// runs a client whose every cycle takes 40 ms, and the server (started with
// --sync) waits for it. libjack shows a new connection only once the server
// has switched to the new graph at the start of a cycle, and waits for that
// just over one period (5.3 ms here) at most, so a driver that reads its
// ports' connections at once, or as soon as it is told of them, takes
// connected ports for unconnected ones: the player would lose an output or its
// input, the set-up would keep the loss, and a device with no output left
// would be handed to the processor as a layout it refuses (an assertion fails
// the test).
class HolderBesideASlowJackClient : public HolderOnJack
{
protected:
    void SetUp() override
    {
        HolderOnJack::SetUp();
        jack_status_t status {};
        slowClient = jack_client_open ("slow", JackNoStartServer, &status);
        ASSERT_NE (slowClient, nullptr);
        jack_set_process_callback (slowClient, [] (jack_nframes_t, void*)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            return 0;
        }, nullptr);
        ASSERT_EQ (jack_activate (slowClient), 0);
    }

    void TearDown() override
    {
        if (slowClient != nullptr)
        {
            jack_deactivate (slowClient);
            jack_client_close (slowClient);
        }

        HolderOnJack::TearDown();
    }

    void expectEveryChannelActive (const char* when)
    {
        SCOPED_TRACE (when);
        auto& manager = holder->deviceManager;
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);

        EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 0b11);
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
        EXPECT_EQ (manager.getAudioDeviceSetup().outputChannels.toInteger(), 0b11) << "the set-up keeps both outputs";
        EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels, device->getActiveInputChannels());
        EXPECT_EQ (holder->processor->getTotalNumInputChannels(), 1);
        EXPECT_EQ (holder->processor->getTotalNumOutputChannels(), 2);
    }

    void playsBothOutputsAndItsInputFromTheFirstStart()
    {
        ASSERT_NO_FATAL_FAILURE (startHolder());
        expectEveryChannelActive ("as the device starts");

        pumpFor (500);
        expectEveryChannelActive ("several of the server's cycles later");

        // The user picks the other input: the device opens again.
        auto& manager = holder->deviceManager;
        auto setup = manager.getAudioDeviceSetup();
        setup.inputChannels.clear();
        setup.inputChannels.setBit (1);
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
        expectEveryChannelActive ("after the device opened again");
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels().toInteger(), 0b10);
    }

    jack_client_t* slowClient = nullptr;
};

TEST_F (HolderBesideASlowJackClient, PlaysBothOutputsAndItsInputFromTheFirstStart)
{
    playsBothOutputsAndItsInputFromTheFirstStart();
}

// The same beside a server in JACK's default, asynchronous mode, as a player's
// usually runs: a cycle does not wait for the late client, and the server
// switches to a new graph only at a cycle the old one has finished, so a
// connection can show many of the holder's own cycles after it was made.
class HolderBesideASlowJackClientOnAnAsynchronousServer : public HolderBesideASlowJackClient
{
protected:
    void SetUp() override
    {
        server.setSynchronous (false);
        HolderBesideASlowJackClient::SetUp();
    }
};

TEST_F (HolderBesideASlowJackClientOnAnAsynchronousServer, PlaysBothOutputsAndItsInputFromTheFirstStart)
{
    playsBothOutputsAndItsInputFromTheFirstStart();

    // The input unpatched and patched again elsewhere (a patchbay): the
    // device follows each change once the server has switched to it, however
    // many of the device's own cycles that took.
    auto* device = holder->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (server.disconnect ("system:capture_2", "QORVANE:in_2"));
    EXPECT_TRUE (pumpUntil ([&] { return device->getActiveInputChannels().isZero(); }, 30000))
        << "the input still shows as connected";
    ASSERT_TRUE (server.connect ("system:capture_2", "QORVANE:in_2"));
    EXPECT_TRUE (pumpUntil ([&] { return device->getActiveInputChannels().toInteger() == 0b10; }, 30000))
        << "the input shows as unconnected";
    EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 0b11);
}
