// The program's JACK device on its own, on a private JACK server: what its
// process cycle does on JACK's thread, the names it takes from the server, the
// connections it counts as active while the server has not switched to them,
// and a close whose cancel meets a cycle in progress.

#include "FailingPipes.h"
#include "HeldJackCycle.h"
#include "StandaloneTestSupport.h"

#include "RealtimeGuard.h"
#include "processor/WellFormedUtf8.h"
#include "standalone/JackAudioDevice.h"
#include "standalone/JackAudioDeviceType.h"
#include "standalone/JackLibrary.h"

#include <jack/jack.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

using namespace StandaloneTest;
using juce::qorvane_standalone::JackAudioDevice;
using juce::qorvane_standalone::JackAudioDeviceType;
using juce::qorvane_standalone::JackLibrary;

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

    // Counts, on JACK's process thread, what the device's work in every whole
    // cycle does to the heap and to locks.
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

    // Polls without running the message loop, for waits inside the device's
    // own calls.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; ++waited)
        {
            if (condition())
                return true;

            usleep (1000);
        }

        return condition();
    }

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

TEST_F (JackDeviceOnAServer, OpeningFailsWithAnErrorWhenItsWakePipeCannotBeMade)
{
    // Out of file descriptors: without its pipe the device would never hear
    // that its server went away, and would stay "open" on a dead client.
    const ScopedFailingPipes noPipes;
    ASSERT_NO_FATAL_FAILURE (createDevice ("system", "system"));
    ASSERT_GT (noPipes.getRefusals(), 0) << "the device made no pipe";
    EXPECT_TRUE (device->getLastError().isNotEmpty()) << "the device manager would take the device as good";

    juce::BigInteger first;
    first.setBit (0);
    const auto error = device->open (first, first, 48000.0, 256);
    EXPECT_TRUE (error.contains ("JACK") && error.contains ("Too many open files")) << "open said \"" << error << "\"";
    EXPECT_FALSE (device->isOpen());
    EXPECT_EQ (device->getLastError(), error);
}

//==============================================================================
namespace
{
    // libjack's functions as the device gets them, with seams: the device's
    // own jack_connect waits until a cycle of the device is held (the server
    // cannot switch to a new graph while a cycle of a client is in progress);
    // the test delivers a reading of the graph whenever it likes, in turn with
    // libjack's notification thread, and can have the server switch graphs
    // after the first port of such a reading is read; it can act between the
    // device's activation and its own connections; and the port-connect
    // notices the device hears are counted.
    struct GraphSeam
    {
        static JackLibrary make (HeldJackCycle& cycle)
        {
            real = JackLibrary::get();
            hold = &cycle;
            relayed.store (0);
            connectNotices.store (0);

            auto seam = *real;
            seam.connect = connectOnceHeld;
            seam.activate = activateThenAct;
            seam.portGetConnections = readThenSwitch;
            seam.setGraphOrderCallback = takeGraphOrderCallback;
            seam.setPortConnectCallback = takePortConnectCallback;
            return seam;
        }

        // A reading begun now, on the calling thread.
        static void deliverReading()
        {
            const std::lock_guard<std::mutex> turn (lock);

            if (deviceCallback != nullptr)
                deviceCallback (deviceArgument);
        }

        // The same, with switchGraphs called (on this thread) once the
        // reading's first port has been read; the message thread (this one)
        // then takes the reading in before libjack's next reading can come.
        static void deliverReadingAcrossASwitch (std::function<void()> switchGraphs)
        {
            const std::lock_guard<std::mutex> turn (lock);
            afterFirstRead = std::move (switchGraphs);

            if (deviceCallback != nullptr)
                deviceCallback (deviceArgument);

            afterFirstRead = nullptr;
            pumpFor (50);
        }

        static int connectOnceHeld (jack_client_t* client, const char* source, const char* destination)
        {
            if (! hold->waitUntilHeld (30000))
                return -1;

            return real->connect (client, source, destination);
        }

        static int activateThenAct (jack_client_t* client)
        {
            const auto result = real->activate (client);

            if (result == 0 && afterActivation != nullptr)
                afterActivation();

            return result;
        }

        // Called only inside the device's graph callback, under the lock.
        static const char** readThenSwitch (const jack_port_t* port)
        {
            auto* names = real->portGetConnections (port);

            if (auto switchGraphs = std::exchange (afterFirstRead, nullptr))
                switchGraphs();

            return names;
        }

        static int takeGraphOrderCallback (jack_client_t* client, JackGraphOrderCallback callback, void* argument)
        {
            {
                const std::lock_guard<std::mutex> turn (lock);
                deviceCallback = callback;
                deviceArgument = argument;
            }

            return real->setGraphOrderCallback (client, callback != nullptr ? relay : nullptr, nullptr);
        }

        static int takePortConnectCallback (jack_client_t* client, JackPortConnectCallback callback, void* argument)
        {
            devicePortCallback.store (callback);
            devicePortArgument.store (argument);
            return real->setPortConnectCallback (client, callback != nullptr ? relayPortNotice : nullptr, nullptr);
        }

        static void relayPortNotice (jack_port_id_t a, jack_port_id_t b, int connected, void*)
        {
            if (auto* callback = devicePortCallback.load())
                callback (a, b, connected, devicePortArgument.load());

            if (connected != 0)
                connectNotices.fetch_add (1);
        }

        // On libjack's notification thread, whose cancel is asynchronous: one
        // acting while the lock is held would end the test program. Deferred
        // while it is held; a cancel sent meanwhile acts as the type comes
        // back, after the lock is let go.
        static int relay (void*)
        {
            int previousType = PTHREAD_CANCEL_ASYNCHRONOUS;
            pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, &previousType);
            int result = 0;

            {
                const std::lock_guard<std::mutex> turn (lock);

                if (deviceCallback != nullptr)
                {
                    relayed.fetch_add (1);
                    result = deviceCallback (deviceArgument);
                }
            }

            pthread_setcanceltype (previousType, nullptr);
            return result;
        }

        static inline const JackLibrary* real = nullptr;
        static inline HeldJackCycle* hold = nullptr;
        static inline std::mutex lock;
        static inline JackGraphOrderCallback deviceCallback = nullptr;
        static inline void* deviceArgument = nullptr;
        static inline std::function<void()> afterFirstRead;   // under the lock
        static inline std::function<void()> afterActivation;  // the test's thread
        static inline std::atomic<JackPortConnectCallback> devicePortCallback { nullptr };
        static inline std::atomic<void*> devicePortArgument { nullptr };
        static inline std::atomic<int> relayed { 0 };          // readings libjack asked for
        static inline std::atomic<int> connectNotices { 0 };   // connections the device heard of
    };
}

// A reading of the graph begun after the device's own jack_connect returned
// can still come before the server switches to the graph that holds the
// connection (another program changing the graph at that moment sets one
// off), or while it switches. The connections the device made itself stay
// active through it; one that another client removes before the server ever
// shows it is taken in, also when that client had made it before the device
// asked for it.
TEST_F (JackDeviceOnAServer, OwnConnectionsStayActiveUntilTheServerShowsThemOrReportsThemRemoved)
{
    struct Case { const char* name; bool readAcrossTheSwitch, inputMadeFirstByAnother, inputRemovedByAnother; };
    const Case cases[] = {
        { "left as made",                                          false, false, false },
        { "input removed by another client",                      false, false, true },
        { "read as the server switches",                          true,  false, false },
        { "input made first by another client, then removed",     false, true,  true },
    };

    auto* patchbay = openNamedClient (server, "patchbay");
    ASSERT_NE (patchbay, nullptr);
    clients.push_back (patchbay);

    HeldJackCycle cycle;
    const auto seam = GraphSeam::make (cycle);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int changes = 0;
        auto own = std::make_unique<JackAudioDevice> (seam, "system", "system", [&changes] { ++changes; });

        // A failed assertion leaves the case with a cycle of the device held:
        // let it go before the device closes, which waits for it.
        struct ReleaseHeldCycle
        {
            HeldJackCycle& held;
            ~ReleaseHeldCycle() { held.release(); GraphSeam::afterActivation = nullptr; }
        } releaseHeldCycle { cycle };

        // A patchbay connects the first input once the device is active and
        // before the device's own jack_connect (which then finds it made),
        // and the device hears of it first.
        bool madeFirst = false;

        if (c.inputMadeFirstByAnother)
        {
            GraphSeam::afterActivation = [&]
            {
                const auto noticesHeard = GraphSeam::connectNotices.load();
                madeFirst = cycle.waitUntilHeld (30000)
                         && jack_connect (patchbay, "system:capture_1", "QORVANE:in_1") == 0
                         && waitUntil ([&] { return GraphSeam::connectNotices.load() > noticesHeard; }, 30000);
            };
        }

        juce::BigInteger firstInput, bothOutputs;
        firstInput.setBit (0);
        bothOutputs.setRange (0, 2, true);
        cycle.holdNextCycle (HeldJackCycle::Until::released);
        ASSERT_EQ (own->open (firstInput, bothOutputs, 48000.0, 256), juce::String());
        ASSERT_TRUE (cycle.waitUntilHeld (0)) << "the device connected while no cycle was held";
        ASSERT_EQ (madeFirst, c.inputMadeFirstByAnother) << "the patchbay did not connect the input first";
        EXPECT_EQ (own->getActiveInputChannels().toInteger(), 0b01);
        EXPECT_EQ (own->getActiveOutputChannels().toInteger(), 0b11);

        if (c.inputRemovedByAnother)
        {
            ASSERT_EQ (jack_disconnect (patchbay, "system:capture_1", "QORVANE:in_1"), 0);
        }

        auto* capture = jack_port_by_name (patchbay, "system:capture_1");
        auto* firstOut = jack_port_by_name (patchbay, "QORVANE:out_1");
        auto* secondOut = jack_port_by_name (patchbay, "QORVANE:out_2");
        ASSERT_TRUE (capture != nullptr && firstOut != nullptr && secondOut != nullptr);

        const auto serverShowsTheOpening = [&]
        {
            return jack_port_connected_to (firstOut, "system:playback_1") && jack_port_connected_to (secondOut, "system:playback_2")
                && (jack_port_connected_to (capture, "QORVANE:in_1") != 0) == ! c.inputRemovedByAnother;
        };

        // Readings libjack asks for once the test's reading has ended begin
        // after the server switched.
        auto readingsAsked = GraphSeam::relayed.load();

        if (c.readAcrossTheSwitch)
        {
            // The first input is read from the graph before the switch, the
            // rest from the graph after it.
            bool switched = false;
            GraphSeam::deliverReadingAcrossASwitch ([&]
            {
                cycle.release();
                switched = waitUntil (serverShowsTheOpening, 30000);
            });
            ASSERT_TRUE (switched) << "the server did not switch during the reading";
        }
        else
        {
            // Begun after every jack_connect of the opening returned, and
            // before the server switched: a cycle of the device is still held.
            GraphSeam::deliverReading();
            readingsAsked = GraphSeam::relayed.load();
        }

        cycle.release();

        // The server switches and libjack reads the graph again.
        ASSERT_TRUE (pumpUntil ([&] { return GraphSeam::relayed.load() > readingsAsked && serverShowsTheOpening(); }, 30000))
            << "the server never showed the opening's connections";
        const auto cyclesSoFar = cycle.getCyclesEnded();
        ASSERT_TRUE (pumpUntil ([&] { return cycle.getCyclesEnded() >= cyclesSoFar + 4; }, 30000));

        const auto inputs = c.inputRemovedByAnother ? 0b00 : 0b01;
        EXPECT_TRUE (pumpUntil ([&] { return own->getActiveInputChannels().toInteger() == inputs; }, 30000))
            << "active inputs " << own->getActiveInputChannels().toInteger();
        EXPECT_EQ (own->getActiveOutputChannels().toInteger(), 0b11);
        EXPECT_EQ (changes, c.inputRemovedByAnother ? 1 : 0) << "the active channels changed and changed back";

        own->close();
    }
}

//==============================================================================
namespace
{
    // libjack's notification thread loads a notice's callback, tests it, and
    // loads its argument only then: a callback unset in between is called with
    // the argument it was unset with. This seam plays that at every unset of a
    // notice's callback, on the unsetting thread.
    struct NoticeInFlightSeam
    {
        static JackLibrary make()
        {
            auto seam = *JackLibrary::get();
            seam.setGraphOrderCallback = setGraphOrder;
            seam.setXRunCallback = setXRun;
            seam.setPortConnectCallback = setPortConnect;
            lateNotices.store (0);
            return seam;
        }

        static int setGraphOrder (jack_client_t* client, JackGraphOrderCallback callback, void* argument)
        {
            if (callback == nullptr)
                callLate (std::exchange (graphOrder, nullptr), argument);
            else
                graphOrder = callback;

            return JackLibrary::get()->setGraphOrderCallback (client, callback, argument);
        }

        static int setXRun (jack_client_t* client, JackXRunCallback callback, void* argument)
        {
            if (callback == nullptr)
                callLate (std::exchange (xrun, nullptr), argument);
            else
                xrun = callback;

            return JackLibrary::get()->setXRunCallback (client, callback, argument);
        }

        static int setPortConnect (jack_client_t* client, JackPortConnectCallback callback, void* argument)
        {
            if (callback == nullptr)
            {
                if (auto* late = std::exchange (portConnect, nullptr))
                {
                    lateNotices.fetch_add (1);
                    late (0, 1, 1, argument);
                }
            }
            else
            {
                portConnect = callback;
            }

            return JackLibrary::get()->setPortConnectCallback (client, callback, argument);
        }

        static void callLate (int (*late) (void*), void* argument)
        {
            if (late != nullptr)
            {
                lateNotices.fetch_add (1);
                late (argument);
            }
        }

        static inline JackGraphOrderCallback graphOrder = nullptr;
        static inline JackXRunCallback xrun = nullptr;
        static inline JackPortConnectCallback portConnect = nullptr;
        static inline std::atomic<int> lateNotices { 0 };
    };
}

// The device stops asking for the server's notices as it closes, while
// libjack's notification thread may be dispatching one: that notice still
// reaches the device, and does nothing. Opened again, the device asks anew and
// follows another program's connections.
TEST_F (JackDeviceOnAServer, ANoticeInFlightAsTheDeviceClosesFindsItAndOpenedAgainItFollowsTheGraph)
{
    const auto seam = NoticeInFlightSeam::make();
    int changes = 0;
    auto own = std::make_unique<JackAudioDevice> (seam, "system", "system", [&changes] { ++changes; });
    PlainCallback callback;

    juce::BigInteger firstInput, bothOutputs;
    firstInput.setBit (0);
    bothOutputs.setRange (0, 2, true);

    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        ASSERT_EQ (own->open (firstInput, bothOutputs, 48000.0, 256), juce::String());
        own->start (&callback);

        const auto changesBefore = changes;
        ASSERT_TRUE (server.connect ("system:capture_2", "QORVANE:in_2"));
        EXPECT_TRUE (pumpUntil ([&] { return own->getActiveInputChannels().toInteger() == 0b11; }, 30000))
            << "active inputs " << own->getActiveInputChannels().toInteger();
        EXPECT_GT (changes, changesBefore);

        const auto lateBefore = NoticeInFlightSeam::lateNotices.load();
        const auto blocks = callback.blocks.load();
        ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > blocks; }, 30000));
        own->close();
        EXPECT_EQ (NoticeInFlightSeam::lateNotices.load(), lateBefore + 3) << "the seam met no notice to deliver";
        EXPECT_FALSE (own->isOpen());
    }
}

//==============================================================================
namespace
{
    constexpr int heldCloseRounds = 5;

    // Rounds of a close whose cancel meets a cycle in progress, on a server of
    // its own in JACK's default asynchronous mode (a synchronous server would
    // wait for the held cycle before the deactivation could finish): a cycle
    // that began after stop() returned is held inside the device until
    // libjack's cancel for its thread has been sent. Returns what went wrong,
    // empty when nothing did; a cancel acting inside the device ends the
    // process instead.
    std::string closeWhileACycleIsHeld()
    {
        JackServer server;
        server.setSynchronous (false);

        if (! server.start())
            return "jackd did not start";

        // A close that hangs fails the test instead of holding up the run.
        alarm (120);
        server.makeDefaultForThisProcess();
        JackAudioDeviceType type;
        type.scanForDevices();

        // Before the device: on an early return it still runs them as it goes.
        HeldJackCycle cycle;
        PlainCallback callback;
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", "system"));

        if (device == nullptr)
            return "no device for the server's system ports";

        juce::BigInteger firstInput, bothOutputs;
        firstInput.setBit (0);
        bothOutputs.setRange (0, 2, true);

        const auto playsAWhile = [&]
        {
            const auto blocks = callback.blocks.load();
            return pumpUntil ([&] { return callback.blocks.load() >= blocks + 8; }, 30000);
        };

        for (int round = 1; round <= heldCloseRounds + 1; ++round)
        {
            const auto inRound = " (round " + std::to_string (round) + ")";

            if (const auto error = device->open (firstInput, bothOutputs, 48000.0, 256); error.isNotEmpty())
                return "open failed: " + error.toStdString() + inRound;

            device->start (&callback);

            if (! playsAWhile())
                return "the callback did not run" + inRound;

            device->stop();

            if (round > heldCloseRounds)
                break;   // the device opened, played and stopped again after the held closes

            cycle.holdNextCycle (HeldJackCycle::Until::cancelled);

            if (! cycle.waitUntilHeld (30000))
                return "no cycle came after stop" + inRound;

            device->close();

            if (! cycle.wasCancelled())
                return "libjack's cancel never reached the held cycle" + inRound;

            if (device->isOpen())
                return "the device is open after close" + inRound;
        }

        device->close();
        device.reset();
        server.stop();
        return {};
    }
}

TEST (JackDeviceClosing, ACancelSentWhileACycleIsInsideTheDeviceNeitherAbortsNorHangs)
{
    // A cancel acting inside the device aborts the process it acts in: the
    // rounds run in a child process of their own.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT ({
        const auto problem = closeWhileACycleIsHeld();
        std::fprintf (stderr, "%s\n", problem.c_str());
        std::fflush (stderr);
        std::_Exit (problem.empty() ? 0 : 1);
    }, ::testing::ExitedWithCode (0), "");
}

//==============================================================================
namespace
{
    constexpr int busyGraphRounds = 200;
    constexpr unsigned secondsAllowedPerClose = 20;

    // libjack's reads of a graph with a change pending first wait about a
    // period: a long one keeps the device's readings long beside a busy graph.
    constexpr int busyGraphPeriod = 1024;

    // Another program changing the graph every 2 ms: it connects a pair of
    // the server's own ports and disconnects it again, on a thread and
    // through a client of its own.
    class GraphTraffic
    {
    public:
        ~GraphTraffic() { stop(); }

        bool start (const JackServer& server)
        {
            client = openNamedClient (server, "traffic");

            if (client == nullptr)
                return false;

            thread = std::thread ([this]
            {
                for (bool connect = true; ! stopping.load(); connect = ! connect)
                {
                    const auto result = connect ? jack_connect (client, "system:capture_2", "system:playback_2")
                                                : jack_disconnect (client, "system:capture_2", "system:playback_2");

                    if (result == 0)
                        changes.fetch_add (1);

                    usleep (2000);
                }
            });

            return true;
        }

        void stop()
        {
            stopping.store (true);

            if (thread.joinable())
                thread.join();

            if (client != nullptr)
                jack_client_close (client);

            client = nullptr;
        }

        long getChanges() const noexcept   { return changes.load(); }

    private:
        jack_client_t* client = nullptr;
        std::thread thread;
        std::atomic<bool> stopping { false };
        std::atomic<long> changes { 0 };
    };

    void reportAHungClose (int)
    {
        static const char text[] = "a close did not return within the time allowed\n";
        [[maybe_unused]] const auto written = write (STDERR_FILENO, text, sizeof (text) - 1);
        _exit (3);
    }

    // Rounds of opening, playing and closing a device (each a client of its
    // own, which the close lets go) on a server in JACK's default
    // asynchronous mode while another client changes the graph every 2 ms.
    // Returns what went wrong, empty when nothing did; a close that hangs
    // ends the process.
    std::string openPlayAndCloseBesideABusyGraph()
    {
        JackServer server;
        server.setSynchronous (false);

        if (! server.start (48000, busyGraphPeriod))
            return "jackd did not start";

        server.makeDefaultForThisProcess();
        std::signal (SIGALRM, reportAHungClose);

        GraphTraffic traffic;

        if (! traffic.start (server))
            return "the other client did not open";

        PlainCallback callback;
        juce::BigInteger firstInput, bothOutputs;
        firstInput.setBit (0);
        bothOutputs.setRange (0, 2, true);

        for (int round = 1; round <= busyGraphRounds; ++round)
        {
            const auto inRound = " (round " + std::to_string (round) + ")";
            int changes = 0;
            auto device = std::make_unique<JackAudioDevice> (*JackLibrary::get(), "system", "system",
                                                             [&changes] { ++changes; });

            if (const auto error = device->open (firstInput, bothOutputs, 48000.0, busyGraphPeriod); error.isNotEmpty())
                return "open failed: " + error.toStdString() + inRound;

            device->start (&callback);

            // The opening's channels stay active all the while it plays.
            bool steady = true;
            const auto blocks = callback.blocks.load();
            const auto played = pumpUntil ([&]
            {
                steady = steady && device->getActiveInputChannels().toInteger() == 0b01
                                && device->getActiveOutputChannels().toInteger() == 0b11;
                return callback.blocks.load() >= blocks + 8;
            }, 30000);

            if (! played)
                return "the callback did not run" + inRound;

            if (! steady || changes != 0)
                return "the active channels changed " + std::to_string (changes) + " times while it played" + inRound;

            alarm (secondsAllowedPerClose);
            device->close();
            device.reset();
            alarm (0);
        }

        if (traffic.getChanges() < busyGraphRounds)
            return "the other client changed the graph only " + std::to_string (traffic.getChanges()) + " times";

        traffic.stop();
        server.stop();
        return {};
    }
}

// The server writes its notices (graph order, connections, xruns) to every
// client that asked for them, and waits once a client's queue is full; a
// client that closes stops reading its queue before the server takes in the
// close. A close beside a busy graph must neither leave the server waiting on
// it nor wait on the graph itself.
TEST (JackDeviceClosing, ClosesBesideAClientChangingTheGraphEvery2msReturnAndNothingFlickers)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT ({
        const auto problem = openPlayAndCloseBesideABusyGraph();
        std::fprintf (stderr, "%s\n", problem.c_str());
        std::fflush (stderr);
        std::_Exit (problem.empty() ? 0 : 1);
    }, ::testing::ExitedWithCode (0), "");
}
