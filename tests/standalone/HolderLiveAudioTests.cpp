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

    // The patched output heard against the first, one server period at a
    // time. On an asynchronous server a cycle of the holder that runs late can
    // still be under way while the ear reads its ports: the ear then hears
    // that cycle half made, the first output mid-chain and the second still
    // cleared. A period heard whole carries the same processed guitar on both.
    struct PatchedOutputHearing
    {
        int sounding = 0;   // periods in which the first output plays
        int carried = 0;    // those of them in which the patched output plays within 6 dB of it
    };

    PatchedOutputHearing hearPatchedOutput (const std::vector<float>& first, const std::vector<float>& second, int period)
    {
        PatchedOutputHearing hearing;
        const auto length = (size_t) period;

        for (size_t start = 0; start + length <= std::min (first.size(), second.size()); start += length)
        {
            if (peakDb (first.data() + start, length) < -60.0)
                continue;

            ++hearing.sounding;

            // A silent period reads -inf dB: never within 6 dB.
            if (std::abs (rmsDb (second.data() + start, length) - rmsDb (first.data() + start, length)) <= 6.0)
                ++hearing.carried;
        }

        return hearing;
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
    // Records the guitar and both outputs of QORVANE from the same cycles,
    // after a time in which the holder would have made a sound.
    void listen (JackEar& ear)
    {
        ASSERT_TRUE (ear.open (server, "ear", 3, listenSeconds + 1.0));
        ASSERT_TRUE (ear.connectInput (guitarPort, 0));
        ASSERT_TRUE (ear.connectInput ("QORVANE:out_1", 1));
        ASSERT_TRUE (ear.connectInput ("QORVANE:out_2", 2));

        pumpFor (300);
        ear.setRecording (true);
        const auto wanted = (size_t) (listenSeconds * server.getSampleRate());
        ASSERT_TRUE (pumpUntil ([&] { return ear.getNumRecorded() >= wanted; }, 30000));
        ear.setRecording (false);
    }
};

TEST_F (HolderLiveAudio, LiveOutputsCarryTheProcessedGuitar)
{
    startHolder();
    holder->shouldMuteInput = false;
    ASSERT_NO_FATAL_FAILURE (startGuitar());

    // The ear records the guitar from before the holder hears it: the
    // processor's whole input since its silence is then on record.
    JackEar ear;
    ASSERT_TRUE (ear.open (server, "ear", 3, listenSeconds + 1.0));
    ASSERT_TRUE (ear.connectInput (guitarPort, 0));
    ASSERT_TRUE (ear.connectInput ("QORVANE:out_1", 1));
    ASSERT_TRUE (ear.connectInput ("QORVANE:out_2", 2));
    ASSERT_TRUE (pumpUntil ([&] { return ! holder->muteInput.load(); }, 30000)) << "the unmute did not reach the audio thread";
    ear.setRecording (true);
    ASSERT_TRUE (server.connect (guitarPort, "QORVANE:in_1"));

    const auto firstSound = [&]
    {
        const auto heard = ear.getRecorded (1);
        const auto loud = std::find_if (heard.begin(), heard.end(), [] (float x) { return std::abs (x) > 1.0e-4f; });
        return loud == heard.end() ? -1L : (long) (loud - heard.begin());
    };

    ASSERT_TRUE (pumpUntil ([&] { return firstSound() >= 0; }, 30000)) << "no sound came out";
    const auto wanted = (size_t) (listenSeconds * server.getSampleRate());
    ASSERT_TRUE (pumpUntil ([&] { return ear.getNumRecorded() >= wanted; }, 30000));
    ear.setRecording (false);

    const auto guitar = ear.getRecorded (0);
    ASSERT_GT (rmsDb (guitar.data(), guitar.size()), -40.0) << "the metronome did not play";

    // The holder heard the guitar from the cycle in which the server switched
    // to the connection: the block of the first sound out, or one a little
    // earlier when the first samples it heard were too soft to come out.
    const auto period = server.getPeriod();
    const auto firstBlock = firstSound() / period;
    double best = INFINITY;

    for (auto block = std::max (0L, firstBlock - 2); block <= firstBlock; ++block)
    {
        auto heardByTheHolder = guitar;
        std::fill (heardByTheHolder.begin(), heardByTheHolder.begin() + block * period, 0.0f);
        // The processor settles in the silence the holder heard from its
        // start: a few seconds of it stand for that.
        const auto expected = renderReference (*holder->processor, heardByTheHolder, server.getSampleRate(), period,
                                               (int) (3.0 * server.getSampleRate()) / period);

        double worst = -INFINITY;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto heard = ear.getRecorded (ch + 1);
            worst = std::max (worst, residualDb (heard, expected[(size_t) ch]));
        }

        best = std::min (best, worst);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto heard = ear.getRecorded (ch + 1);
        EXPECT_GT (rmsDb (heard.data(), heard.size()), -50.0) << "output " << ch + 1;
    }

    EXPECT_LT (best, -40.0) << "the outputs are not the processor's render of the input";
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

// A patchbay at work while the program plays: the user has switched the
// second output off, and another program connects that port to a listener.
// The device plays it once the server has switched to the graph that holds
// the connection (an asynchronous server beside the slow client switches
// late), and gives it up again when the patchbay takes it away.
class HolderPatchedByAnotherProgram : public HolderBesideASlowJackClientOnAnAsynchronousServer {};

TEST_F (HolderPatchedByAnotherProgram, PlaysAnOutputItWasNotAskedForWhileItIsConnected)
{
    ASSERT_NO_FATAL_FAILURE (startHolder());
    auto& manager = holder->deviceManager;
    auto setup = manager.getAudioDeviceSetup();
    setup.outputChannels.clear();
    setup.outputChannels.setBit (0);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getActiveOutputChannels().toInteger(), 0b01);
    ASSERT_EQ (holder->processor->getTotalNumOutputChannels(), 1);

    holder->shouldMuteInput = false;
    ASSERT_NO_FATAL_FAILURE (connectGuitar());

    JackEar ear;
    ASSERT_TRUE (ear.open (server, "ear", 2, listenSeconds + 1.0));
    ASSERT_TRUE (ear.connectInput ("QORVANE:out_1", 0));
    ASSERT_TRUE (server.connect ("QORVANE:out_2", "ear:in_2"));

    EXPECT_TRUE (pumpUntil ([&] { return device->getActiveOutputChannels().toInteger() == 0b11; }, 30000))
        << "the patched output is not played";
    EXPECT_TRUE (pumpUntil ([&] { return holder->processor->getTotalNumOutputChannels() == 2; }, 30000));

    // A loaded machine can keep the holder late for much of a window: the ear
    // listens again, at most three times, until it heard most periods whole.
    const auto wanted = (size_t) (listenSeconds * server.getSampleRate());
    std::vector<float> first;
    PatchedOutputHearing hearing;

    for (int window = 0; window < 3; ++window)
    {
        ear.clear();
        ear.setRecording (true);
        ASSERT_TRUE (pumpUntil ([&] { return ear.getNumRecorded() >= wanted; }, 30000));
        ear.setRecording (false);

        first = ear.getRecorded (0);
        hearing = hearPatchedOutput (first, ear.getRecorded (1), server.getPeriod());

        if (hearing.carried * 4 >= hearing.sounding * 3)
            break;
    }

    ASSERT_GT (rmsDb (first.data(), first.size()), -50.0) << "the first output is silent: no guitar came through";
    ASSERT_GE (hearing.sounding, 50) << "too little of the guitar came through to judge by";
    EXPECT_GE (hearing.carried * 4, hearing.sounding * 3)
        << "the patched output does not carry the processed guitar: it played as the first output in "
        << hearing.carried << " of the " << hearing.sounding << " periods in which that played";

    ASSERT_TRUE (server.disconnect ("QORVANE:out_2", "ear:in_2"));
    EXPECT_TRUE (pumpUntil ([&] { return device->getActiveOutputChannels().toInteger() == 0b01; }, 30000))
        << "the output is still played after the patchbay took it away";
    EXPECT_TRUE (pumpUntil ([&] { return holder->processor->getTotalNumOutputChannels() == 1; }, 30000));
}
