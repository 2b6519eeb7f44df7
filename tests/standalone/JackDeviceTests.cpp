// The program's JACK device on its own, on a private JACK server: what its
// process cycle does on JACK's thread, and the names it takes from the server.

#include "StandaloneTestSupport.h"

#include "RealtimeGuard.h"
#include "processor/WellFormedUtf8.h"
#include "standalone/JackAudioDevice.h"
#include "standalone/JackAudioDeviceType.h"

#include <jack/jack.h>

#include <atomic>
#include <optional>

using namespace StandaloneTest;
using juce::qorvane_standalone::JackAudioDevice;
using juce::qorvane_standalone::JackAudioDeviceType;

namespace
{
    // A callback that does nothing a real-time thread must not: it plays a
    // constant and counts.
    struct PlainCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOutputs; ++ch)
                std::fill (outputs[ch], outputs[ch] + numSamples, 0.25f);

            blocks.fetch_add (1);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override   { starts.fetch_add (1); }
        void audioDeviceStopped() override                            { stops.fetch_add (1); }

        std::atomic<int> blocks { 0 }, starts { 0 }, stops { 0 };
    };

    // Counts, on JACK's process thread, what every whole cycle of the device
    // does to the heap and to locks, from libjack's entry into the device on.
    struct GuardedCycles : JackAudioDevice::CycleObserver
    {
        void cycleBegins() noexcept override
        {
            scope.emplace();
        }

        void cycleEnds() noexcept override
        {
            const auto counts = scope->counts();
            scope.reset();
            allocations.fetch_add (counts.allocations);
            locks.fetch_add (counts.locks);
            cycles.fetch_add (1);
        }

        std::optional<RealtimeGuard::Scope> scope;   // the process thread's
        std::atomic<long> allocations { 0 }, locks { 0 }, cycles { 0 };
    };

    jack_client_t* openNamedClient (const JackServer& server, const char* name)
    {
        jack_status_t status {};
        return jack_client_open (name, (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName),
                                 &status, server.getName().c_str());
    }
}

class JackDeviceOnAServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.start()) << "jackd did not start";
        server.makeDefaultForThisProcess();
    }

    void TearDown() override
    {
        JackAudioDevice::setCycleObserverForTests (nullptr);
        device.reset();

        for (auto* client : clients)
            jack_client_close (client);

        server.stop();
    }

    void createDevice (const juce::String& output, const juce::String& input)
    {
        type.scanForDevices();
        device.reset (type.createDevice (output, input));
        ASSERT_NE (device, nullptr);
    }

    // Waits for this many more of the device's cycles.
    bool cyclesPass (long count)
    {
        const auto target = cycles.cycles.load() + count;
        return pumpUntil ([&] { return cycles.cycles.load() >= target; }, 30000);
    }

    JackServer server;
    JackAudioDeviceType type;
    std::unique_ptr<juce::AudioIODevice> device;
    GuardedCycles cycles;
    std::vector<jack_client_t*> clients;
};

TEST_F (JackDeviceOnAServer, ItsCyclesTakeNoLockAndAllocateNothingThroughAChangeAStopAndAStart)
{
    ASSERT_NO_FATAL_FAILURE (createDevice ("system", "system"));
    PlainCallback callback;
    JackAudioDevice::setCycleObserverForTests (&cycles);

    juce::BigInteger firstInput, bothOutputs;
    firstInput.setBit (0);
    bothOutputs.setRange (0, 2, true);
    ASSERT_EQ (device->open (firstInput, bothOutputs, 48000.0, 256), juce::String());
    device->start (&callback);
    ASSERT_TRUE (cyclesPass (20));
    EXPECT_GT (callback.blocks.load(), 0);

    // Another program patches the second input in, then out again: the
    // device follows, stopping and starting its callback each time.
    ASSERT_TRUE (server.connect ("system:capture_2", "QORVANE:in_2"));
    ASSERT_TRUE (pumpUntil ([&] { return device->getActiveInputChannels().toInteger() == 0b11; }, 30000));
    ASSERT_TRUE (cyclesPass (20));
    ASSERT_TRUE (server.disconnect ("system:capture_2", "QORVANE:in_2"));
    ASSERT_TRUE (pumpUntil ([&] { return device->getActiveInputChannels().toInteger() == 0b01; }, 30000));
    ASSERT_TRUE (cyclesPass (20));

    device->stop();
    const auto blocksWhenStopped = callback.blocks.load();
    ASSERT_TRUE (cyclesPass (20));
    EXPECT_EQ (callback.blocks.load(), blocksWhenStopped) << "the callback was called after stop returned";

    device->start (&callback);
    ASSERT_TRUE (cyclesPass (20));
    EXPECT_GT (callback.blocks.load(), blocksWhenStopped);
    EXPECT_GE (callback.starts.load(), 4) << "the first start, one after each change and the last";
    EXPECT_EQ (callback.stops.load(), callback.starts.load() - 1);

    JackAudioDevice::setCycleObserverForTests (nullptr);
    device->close();

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (cycles.allocations.load(), 0) << "heap calls on JACK's process thread";
        EXPECT_EQ (cycles.locks.load(), 0) << "locks on JACK's process thread";
    }
}

// jackd accepts client and port names that are not UTF-8. The type offers
// only clients and the device only ports whose whole names are well-formed;
// a name that ends inside a character is never walked as text (under
// AddressSanitizer a read past it is a report).
TEST_F (JackDeviceOnAServer, PortsNamedInBytesThatAreNotUtf8AreLeftOutAndTheRestOffered)
{
    struct Client { const char* name; std::vector<std::pair<const char*, unsigned long>> ports; };
    const std::vector<Client> others {
        { "Caf\xe9",   { { "out\xc3", JackPortIsOutput }, { "in", JackPortIsInput } } },
        { "mixed",     { { "out\xc3", JackPortIsOutput }, { "left", JackPortIsOutput },
                         { "in\xed\xa0\x80", JackPortIsInput }, { "right", JackPortIsInput } } },
    };

    for (const auto& other : others)
    {
        auto* client = openNamedClient (server, other.name);
        ASSERT_NE (client, nullptr) << "the server refused a client";
        clients.push_back (client);

        for (const auto& [name, flags] : other.ports)
            ASSERT_NE (jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, flags, 0), nullptr);

        ASSERT_EQ (jack_activate (client), 0);
    }

    type.scanForDevices();

    for (const bool inputs : { true, false })
    {
        const auto names = type.getDeviceNames (inputs);
        SCOPED_TRACE (inputs ? "input devices" : "output devices");
        EXPECT_TRUE (names.contains ("system"));
        EXPECT_TRUE (names.contains ("mixed"));
        EXPECT_EQ (names.size(), 2) << names.joinIntoString (", ");
    }

    ASSERT_NO_FATAL_FAILURE (createDevice ("mixed", "mixed"));
    EXPECT_EQ (device->getInputChannelNames(), juce::StringArray ("left"));
    EXPECT_EQ (device->getOutputChannelNames(), juce::StringArray ("right"));

    juce::BigInteger first;
    first.setBit (0);
    ASSERT_EQ (device->open (first, first, 48000.0, 256), juce::String());

    auto* mixed = clients.back();
    auto* left = jack_port_by_name (mixed, "mixed:left");
    ASSERT_NE (left, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return jack_port_connected_to (left, "QORVANE:in_1") != 0; }, 30000))
        << "the device's first input is not the well-formed port";
    EXPECT_EQ (device->getActiveInputChannels().toInteger(), 1);
    EXPECT_EQ (device->getActiveOutputChannels().toInteger(), 1);

    // With a client whose name is not UTF-8 among its own, jackd took some
    // fifty seconds to let the clients and the device close here: the server
    // goes first, at once.
    server.kill();
}
