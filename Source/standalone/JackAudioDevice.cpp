#include "JackAudioDevice.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace juce::qorvane_standalone
{

namespace
{
    // The server sees the program under its name; its ports are in_1, in_2,
    // ... and out_1, out_2, ...
    constexpr const char* clientName = JucePlugin_Name;

    std::vector<jack_port_t*> registerPorts (const JackLibrary& jack, jack_client_t* client,
                                             size_t count, const char* stem, unsigned long flags)
    {
        std::vector<jack_port_t*> ports;

        for (size_t i = 0; i < count; ++i)
        {
            const auto name = stem + String ((int) i + 1);
            auto* port = jack.portRegister (client, name.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);

            if (port == nullptr)
                break;

            ports.push_back (port);
        }

        return ports;
    }

    StringArray shortNames (const std::vector<JackLibrary::Port>& ports, size_t count)
    {
        StringArray names;

        for (size_t i = 0; i < count; ++i)
            names.add (ports[i].shortName);

        return names;
    }

    BigInteger toBigInteger (const std::bitset<JackAudioDevice::maxChannels>& bits)
    {
        BigInteger result;

        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i])
                result.setBit ((int) i);

        return result;
    }

    // libjack starts its threads with asynchronous cancellation and ends them
    // with pthread_cancel, which then acts at whatever instruction the thread
    // is at: an unwind that reaches a noexcept frame, or lands mid-instruction
    // in a frame with destructors, ends the program. While one of libjack's
    // threads is inside the device, the cancel is held off.
    //
    // Deferred first: glibc then sends no signal for a new cancel. Then off as
    // well. Neither stops a signal sent just before: glibc's handler acts on
    // it whenever the thread's type reads asynchronous, and every
    // cancellation point (write, the sleeps inside libjack's own calls) sets
    // that type around its system call, whatever the state. A cancel can so
    // still act at a cancellation point inside: the process cycle reaches
    // none, and the notification thread's work reaches them only where an
    // unwind may pass, holding nothing the closing device still needs.
    struct CancelHold
    {
        int type = PTHREAD_CANCEL_DEFERRED, state = PTHREAD_CANCEL_ENABLE;
    };

    CancelHold holdCancel()
    {
        CancelHold previous;
        pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, &previous.type);
        pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previous.state);
        return previous;
    }

    // A cancel that came meanwhile acts inside the last call, as the unwind of
    // a forced exit from the caller's frame: call this only where an unwind
    // may pass (never in a noexcept function or a destructor), with nothing
    // left to do after it. Nothing stays deferred: libjack waits for its next
    // cycle in a loop that is no cancellation point, and a thread left deferred
    // there would never end.
    void releaseCancel (CancelHold previous)
    {
        pthread_setcancelstate (previous.state, nullptr);
        pthread_setcanceltype (previous.type, nullptr);
    }
}

std::atomic<JackAudioDevice::CycleObserver*> JackAudioDevice::cycleObserver { nullptr };

void JackAudioDevice::setCycleObserverForTests (CycleObserver* observer) noexcept
{
    cycleObserver.store (observer);
}

JackAudioDevice::JackAudioDevice (const JackLibrary& library, const String& inputName, const String& outputName,
                                  std::function<void()> onActiveChannelsChanged)
    : AudioIODevice (outputName.isNotEmpty() ? outputName : inputName, "JACK"),
      inputClientName (inputName),
      outputClientName (outputName),
      jack (library),
      activeChannelsChanged (std::move (onActiveChannelsChanged)),
      wakeTarget (std::make_shared<WakeTarget>())
{
    sem_init (&processLeft, 0, 0);
    wakeTarget->device = this;

    // Without the pipe the device would never hear of its server's shutdown:
    // it stays closed, and the manager shows lastError.
    if (makeWakePipe())
        openClient();
}

// libjack's threads must not wait for the message thread, and its shutdown
// callback may do no more than a signal handler could: they write a byte to
// the pipe, and the message loop calls takeInNews.
bool JackAudioDevice::makeWakePipe()
{
    int ends[2] = { -1, -1 };

    if (pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        lastError = "Could not open the JACK device: " + String (std::strerror (errno));
        return false;
    }

    wakeReadEnd = ends[0];
    wakeWriteEnd = ends[1];

    if (MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        LinuxEventLoop::registerFdCallback (wakeReadEnd, [target = wakeTarget] (int)
        {
            if (auto* device = target->device)
                device->takeInNews();
        });

        wakeRegistered = true;
    }

    return true;
}

JackAudioDevice::~JackAudioDevice()
{
    close();
    closeClient();
    wakeTarget->device = nullptr;

    if (wakeRegistered)
        LinuxEventLoop::unregisterFdCallback (wakeReadEnd);

    for (auto end : { wakeReadEnd, wakeWriteEnd })
        if (end >= 0)
            ::close (end);

    sem_destroy (&processLeft);
}

bool JackAudioDevice::openClient()
{
    jack_status_t status {};
    client = jack.clientOpen (clientName, JackNoStartServer, &status);

    if (client == nullptr)
        return false;

    serverGone.store (false);

    sourcePorts = jack.listAudioPorts (client, JackPortIsOutput);
    destinationPorts = jack.listAudioPorts (client, JackPortIsInput);

    const auto ownedBy = [] (std::vector<JackLibrary::Port>& ports, const String& owner)
    {
        ports.erase (std::remove_if (ports.begin(), ports.end(), [&] (auto& port) { return port.client != owner; }), ports.end());

        if (ports.size() > maxChannels)
            ports.resize (maxChannels);
    };

    ownedBy (sourcePorts, inputClientName);
    ownedBy (destinationPorts, outputClientName);

    inputPorts = registerPorts (jack, client, sourcePorts.size(), "in_", JackPortIsInput);
    outputPorts = registerPorts (jack, client, destinationPorts.size(), "out_", JackPortIsOutput);
    sourcePorts.resize (inputPorts.size());
    destinationPorts.resize (outputPorts.size());

    const auto handlesOf = [this] (const std::vector<JackLibrary::Port>& ports)
    {
        std::vector<jack_port_t*> handles;

        for (auto& port : ports)
            handles.push_back (jack.portByName (client, port.name.c_str()));

        return handles;
    };

    sourceHandles = handlesOf (sourcePorts);
    destinationHandles = handlesOf (destinationPorts);

    inputBuffers.assign (inputPorts.size(), nullptr);
    outputBuffers.assign (outputPorts.size(), nullptr);
    ownInputs.assign (inputPorts.size(), std::nullopt);
    ownOutputs.assign (outputPorts.size(), std::nullopt);

    // Every callback is set while the client is inactive, as libjack asks,
    // and only once the ports they read exist; those of the notices, at each
    // opening.
    jack.setProcessCallback (client, processEntry, this);
    jack.onInfoShutdown (client, serverShutDown, this);
    return true;
}

// The server sends a notice only to a client with a callback for it, and
// libjack takes a callback only while the client is inactive. The argument
// stays the device: libjack's notification thread, still running after the
// deactivation, loads a callback and only then its argument, so a notice it
// was dispatching as the callbacks are unset is called with the new one.
void JackAudioDevice::askForNotices (bool shouldAsk)
{
    jack.setGraphOrderCallback (client, shouldAsk ? graphOrderChanged : nullptr, this);
    jack.setXRunCallback (client, shouldAsk ? xrunOccurred : nullptr, this);
    jack.setPortConnectCallback (client, shouldAsk ? portConnectionChanged : nullptr, this);
}

// Also ends libjack's threads for this client, so that none of them reaches
// the device afterwards.
void JackAudioDevice::closeClient()
{
    // The client stays set until libjack's threads have ended: they read it.
    if (client != nullptr)
    {
        jack.clientClose (client);
        client = nullptr;
    }

    inputPorts.clear();
    outputPorts.clear();
    sourceHandles.clear();
    destinationHandles.clear();
}

StringArray JackAudioDevice::getOutputChannelNames()
{
    return client != nullptr ? shortNames (destinationPorts, outputPorts.size()) : StringArray();
}

StringArray JackAudioDevice::getInputChannelNames()
{
    return client != nullptr ? shortNames (sourcePorts, inputPorts.size()) : StringArray();
}

Array<double> JackAudioDevice::getAvailableSampleRates()
{
    Array<double> rates;

    if (client != nullptr)
        rates.add (getCurrentSampleRate());

    return rates;
}

Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    Array<int> sizes;

    if (client != nullptr)
        sizes.add (getCurrentBufferSizeSamples());

    return sizes;
}

// The server runs one rate and one buffer size; a device cannot choose.
int JackAudioDevice::getDefaultBufferSize()             { return getCurrentBufferSizeSamples(); }
int JackAudioDevice::getCurrentBufferSizeSamples()      { return client != nullptr ? (int) jack.getBufferSize (client) : 0; }
double JackAudioDevice::getCurrentSampleRate()          { return client != nullptr ? (double) jack.getSampleRate (client) : 0.0; }
int JackAudioDevice::getCurrentBitDepth()               { return 32; }
bool JackAudioDevice::isOpen()                          { return deviceOpen.load(); }
bool JackAudioDevice::isPlaying()                       { return callback.load() != nullptr; }
String JackAudioDevice::getLastError()                  { return lastError; }
BigInteger JackAudioDevice::getActiveOutputChannels() const   { return activeOutputs; }
BigInteger JackAudioDevice::getActiveInputChannels() const    { return activeInputs; }
int JackAudioDevice::getXRunCount() const noexcept      { return xrunsSinceOpening.load(); }
int JackAudioDevice::getOutputLatencyInSamples()        { return latencyOf (outputPorts, JackPlaybackLatency); }
int JackAudioDevice::getInputLatencyInSamples()         { return latencyOf (inputPorts, JackCaptureLatency); }

int JackAudioDevice::latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
{
    jack_nframes_t latency = 0;

    for (auto* port : ports)
    {
        jack_latency_range_t range {};
        jack.portGetLatencyRange (port, mode, &range);
        latency = std::max (latency, range.max);
    }

    return (int) latency;
}

String JackAudioDevice::open (const BigInteger& wantedInputs, const BigInteger& wantedOutputs, double, int)
{
    close();
    lastError.clear();

    if (wakeReadEnd < 0 && ! makeWakePipe())
        return lastError;

    // A server that shut down took the old client with it; a device opened
    // again (RESET AUDIO, the same device chosen anew) tries the server once
    // more.
    if (client == nullptr && ! openClient())
        return lastError = "No JACK client running";

    readingWanted.store (true);
    askForNotices (true);

    if (jack.activate (client) != 0)
        return lastError = "The JACK server did not take the program's client";

    xrunsSinceOpening.store (0);
    readingsBeforeOpening = readingsBegun.load();
    deviceOpen.store (true);

    const auto connectWanted = [this] (const BigInteger& wanted, std::vector<jack_port_t*>& ours,
                                       std::vector<JackLibrary::Port>& theirs,
                                       std::vector<std::optional<OwnConnection>>& own, bool ourPortIsSource)
    {
        for (size_t i = 0; i < ours.size(); ++i)
        {
            if (! wanted[(int) i])
                continue;

            const auto* ourName = jack.portName (ours[i]);
            const auto* theirName = theirs[i].name.c_str();
            OwnConnection connection;
            connection.noticesBefore = noticesBegun.load();
            const auto connecting = connectPorts (ourPortIsSource ? ourName : theirName,
                                                  ourPortIsSource ? theirName : ourName);

            if (connecting != Connecting::failed)
            {
                connection.readingsBefore = readingsBegun.load();
                connection.madeBefore = connecting == Connecting::madeBefore;
                own[i] = connection;
            }
        }
    };

    connectWanted (wantedInputs, inputPorts, sourcePorts, ownInputs, false);
    connectWanted (wantedOutputs, outputPorts, destinationPorts, ownOutputs, true);

    // The connections just made count from the first cycle on: no reading
    // can show them yet.
    setActiveChannels (channelsConnectedNow());
    return {};
}

// EEXIST: another client (a patchbay) made the pair first.
JackAudioDevice::Connecting JackAudioDevice::connectPorts (const char* source, const char* destination)
{
    const auto result = jack.connect (client, source, destination);

    if (result == 0)
        return Connecting::made;

    return result == EEXIST ? Connecting::madeBefore : Connecting::failed;
}

void JackAudioDevice::close()
{
    // A reading in progress stops at its next port, and no new one begins:
    // a client closing waits for its notification thread to leave the device.
    readingWanted.store (false);
    stop();

    const auto wasOpen = deviceOpen.exchange (false);

    // Deactivating disconnects every port of the client. Its notices stop
    // after it: while it runs, libjack's thread still reads them.
    if (client != nullptr && ! serverGone.load())
    {
        if (wasOpen)
            jack.deactivate (client);

        askForNotices (false);
    }

    std::fill (ownInputs.begin(), ownInputs.end(), std::nullopt);
    std::fill (ownOutputs.begin(), ownOutputs.end(), std::nullopt);
    active = {};
    processChannels.publish ({});
    activeInputs.clear();
    activeOutputs.clear();
}

void JackAudioDevice::start (AudioIODeviceCallback* incoming)
{
    if (incoming == nullptr)
    {
        stop();
        return;
    }

    if (! deviceOpen.load() || incoming == callback.load())
        return;

    stop();
    incoming->audioDeviceAboutToStart (this);
    callback.store (incoming);
}

void JackAudioDevice::stop()
{
    auto* previous = callback.exchange (nullptr);

    if (previous == nullptr)
        return;

    // The process thread marks itself inside before it loads the callback
    // (both sequentially consistent): either it already saw none, or it is
    // seen inside here, and then it posts once it has left.
    auto inside = (int) insideCallback;

    if (processState.compare_exchange_strong (inside, insideCallbackAwaited))
        while (sem_wait (&processLeft) != 0 && errno == EINTR) {}

    previous->audioDeviceStopped();
}

// Which ports count as connected now: those the newest reading of the graph
// shows, and those whose pair the device connected itself while no reading
// begun after that jack_connect has shown the pair and no disconnection of it
// has been heard of. A reading from before this opening knows nothing of it.
JackAudioDevice::ChannelSet JackAudioDevice::channelsConnectedNow()
{
    const auto& reading = readings.read();
    const auto current = reading.number > readingsBeforeOpening;

    ChannelSet connected;

    if (current)
        connected = reading.connected;

    const auto addOwn = [&reading] (std::vector<std::optional<OwnConnection>>& own,
                                    const std::array<PairNotices, maxChannels>& notices,
                                    const auto& pairsShown, auto& bits)
    {
        for (size_t i = 0; i < own.size(); ++i)
        {
            if (! own[i].has_value())
                continue;

            // A disconnection counts once the server has reported this
            // connection: one reported before it (the last closing's, heard
            // late) is older. A pair another client had made already is
            // reported no more: it counts as made as jack_connect was called.
            const auto made = notices[i].connected.load();
            const auto removed = notices[i].disconnected.load();
            const auto reported = own[i]->madeBefore || made > own[i]->noticesBefore;
            const auto shown = reading.number > own[i]->readingsBefore && pairsShown[i];
            const auto disconnected = reported && removed > made && removed > own[i]->noticesBefore;

            if (shown || disconnected)
                own[i].reset();
            else
                bits.set (i);
        }
    };

    addOwn (ownInputs, inputNotices, reading.pairsConnected.inputs, connected.inputs);
    addOwn (ownOutputs, outputNotices, reading.pairsConnected.outputs, connected.outputs);
    return connected;
}

void JackAudioDevice::setActiveChannels (const ChannelSet& channels)
{
    // The callback hears of a new channel count as JUCE's devices tell it:
    // stopped, then started again.
    auto* running = callback.load();

    if (running != nullptr)
        stop();

    active = channels;
    processChannels.publish (channels);
    activeInputs = toBigInteger (channels.inputs);
    activeOutputs = toBigInteger (channels.outputs);

    if (running != nullptr)
        start (running);
}

void JackAudioDevice::followConnections()
{
    const auto connected = channelsConnectedNow();

    if (connected == active)
        return;

    setActiveChannels (connected);

    // Last, and through a copy: a listener (the device manager, finding the
    // device gone from the list) may delete this device.
    if (auto notify = activeChannelsChanged)
        notify();
}

// The system call itself, not write(): no cancellation point.
void JackAudioDevice::wakeMessageThread()
{
    const char byte = 0;
    [[maybe_unused]] const auto written = ::syscall (SYS_write, wakeWriteEnd, &byte, 1);
}

void JackAudioDevice::takeInNews()
{
    char bytes[64];

    while (::read (wakeReadEnd, bytes, sizeof (bytes)) > 0) {}

    if (serverGone.load() && client != nullptr)
    {
        // The device stops (its callback hears so), stays closed until it is
        // opened again, and lets the dead client go.
        close();
        closeClient();
        return;
    }

    if (deviceOpen.load())
        followConnections();
}

// The entry points: each holds libjack's cancel off before anything else and
// lets it act after everything else, in its own frame, which holds nothing an
// unwind could not pass (the work is out of line). A cancel sent meanwhile so
// acts as the thread leaves the device: the cycle always runs to its end,
// leaves processState outside and posts a stop waiting for it. One whose
// signal was already on its way may instead act at a cancellation point of
// the notification thread's work (inside libjack's calls), which is no
// noexcept frame and leaves nothing half-made that a later reading needs.
int JackAudioDevice::processEntry (jack_nframes_t numFrames, void* device)
{
    const auto held = holdCancel();
    static_cast<JackAudioDevice*> (device)->process (numFrames);
    releaseCancel (held);
    return 0;
}

// libjack's notification thread, after the server has switched graphs: the
// connections read here are those the process cycles now run with.
int JackAudioDevice::graphOrderChanged (void* device)
{
    const auto held = holdCancel();
    static_cast<JackAudioDevice*> (device)->readGraph();
    releaseCancel (held);
    return 0;
}

int JackAudioDevice::xrunOccurred (void* device)
{
    const auto held = holdCancel();
    static_cast<JackAudioDevice*> (device)->xrunsSinceOpening.fetch_add (1);
    releaseCancel (held);
    return 0;
}

void JackAudioDevice::portConnectionChanged (jack_port_id_t a, jack_port_id_t b, int connected, void* device)
{
    const auto held = holdCancel();
    static_cast<JackAudioDevice*> (device)->hearPairChange (a, b, connected != 0);
    releaseCancel (held);
}

// May run on any of libjack's threads, as a signal handler would.
void JackAudioDevice::serverShutDown (jack_status_t, const char*, void* device)
{
    const auto held = holdCancel();
    static_cast<JackAudioDevice*> (device)->hearShutDown();
    releaseCancel (held);
}

void JackAudioDevice::process (jack_nframes_t numFrames) noexcept
{
    auto* observer = cycleObserver.load();

    if (observer != nullptr)
        observer->cycleBegins();

    // Inside first, then the callback, then the channels: a callback loaded
    // here is either the one stop waits for (and the channels are those it
    // started with, since new ones are published only after that wait) or one
    // started after the channels it was started with were published.
    processState.store (insideCallback);
    auto* current = callback.load();
    const auto& channels = processChannels.read();
    int numInputs = 0, numOutputs = 0;

    for (size_t i = 0; i < inputPorts.size(); ++i)
        if (channels.inputs[i])
            if (auto* buffer = static_cast<const float*> (jack.portGetBuffer (inputPorts[i], numFrames)))
                inputBuffers[(size_t) numInputs++] = buffer;

    // A port the device does not play sends silence: a patchbay can connect
    // it before the device hears of that.
    for (size_t i = 0; i < outputPorts.size(); ++i)
    {
        if (auto* buffer = static_cast<float*> (jack.portGetBuffer (outputPorts[i], numFrames)))
        {
            if (channels.outputs[i])
                outputBuffers[(size_t) numOutputs++] = buffer;
            else
                std::fill (buffer, buffer + numFrames, 0.0f);
        }
    }

    if (current != nullptr)
    {
        current->audioDeviceIOCallbackWithContext (inputBuffers.data(), numInputs, outputBuffers.data(), numOutputs,
                                                    (int) numFrames, {});
    }
    else
    {
        for (int i = 0; i < numOutputs; ++i)
            std::fill (outputBuffers[(size_t) i], outputBuffers[(size_t) i] + numFrames, 0.0f);
    }

    if (processState.exchange (outsideCallback) == insideCallbackAwaited)
        sem_post (&processLeft);

    if (observer != nullptr)
        observer->cycleEnds();
}

// One read per port: libjack takes a port's list of connections from one
// graph, so a port that shows its pair always shows as connected, even in a
// reading made while the server switches graphs. Each read first waits about
// a period while the server has a change pending: a reading stops, unheard,
// as soon as the device begins to close.
void JackAudioDevice::readGraph()
{
    GraphReading reading;
    reading.number = readingsBegun.fetch_add (1) + 1;

    const auto readPort = [this] (jack_port_t* port, const std::string& pairName, auto&& connected, auto&& pairShown)
    {
        const char** names = jack.portGetConnections (port);
        connected = names != nullptr && names[0] != nullptr;
        pairShown = false;

        if (names == nullptr)
            return;

        for (auto** other = names; *other != nullptr; ++other)
            if (pairName == *other)
                pairShown = true;

        jack.freeMemory (names);
    };

    for (size_t i = 0; i < inputPorts.size(); ++i)
    {
        if (! readingWanted.load())
            return;

        readPort (inputPorts[i], sourcePorts[i].name, reading.connected.inputs[i], reading.pairsConnected.inputs[i]);
    }

    for (size_t i = 0; i < outputPorts.size(); ++i)
    {
        if (! readingWanted.load())
            return;

        readPort (outputPorts[i], destinationPorts[i].name, reading.connected.outputs[i], reading.pairsConnected.outputs[i]);
    }

    readings.publish (reading);
    wakeMessageThread();
}

// libjack tells every client of every connection made or removed; only the
// pairs the device connects at opening are noted.
void JackAudioDevice::hearPairChange (jack_port_id_t a, jack_port_id_t b, bool connected)
{
    auto* first = jack.portById (client, a);
    auto* second = jack.portById (client, b);

    const auto isPair = [first, second] (jack_port_t* one, jack_port_t* other)
    {
        return one != nullptr && other != nullptr && ((first == one && second == other) || (first == other && second == one));
    };

    const auto note = [this, connected] (PairNotices& notices)
    {
        const auto number = noticesBegun.fetch_add (1) + 1;
        (connected ? notices.connected : notices.disconnected).store (number);
        wakeMessageThread();
    };

    for (size_t i = 0; i < inputPorts.size(); ++i)
        if (isPair (sourceHandles[i], inputPorts[i]))
            note (inputNotices[i]);

    for (size_t i = 0; i < outputPorts.size(); ++i)
        if (isPair (outputPorts[i], destinationHandles[i]))
            note (outputNotices[i]);
}

void JackAudioDevice::hearShutDown()
{
    serverGone.store (true);
    wakeMessageThread();
}

} // namespace juce::qorvane_standalone
