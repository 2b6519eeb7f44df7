#pragma once

#include "JackLibrary.h"
#include "processor/PublishedRecord.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <semaphore.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace juce::qorvane_standalone
{

// The standalone program's JACK device: a client of the server named after
// the program, with a port in_N for each channel of the server's client chosen
// as input device and out_N for each channel of the output device. Opening
// connects the ports of the channels asked for; from then on the active
// channels are the connected ports, whoever connects them.
//
// libjack shows a connection to a reading only once the server has switched
// to a graph that holds it, a cycle or more after jack_connect returned (later
// still on an asynchronous server beside a slow client), and a reading of the
// graph cannot tell a connection not yet switched in from one removed
// meanwhile, so:
// - a pair of ports the device connected itself counts as connected until a
//   reading begun after that jack_connect shows the pair, or until libjack
//   reports that the pair was disconnected after its making (a pair another
//   client had made first counts as made as the device asked for it); from
//   then on the readings alone decide;
// - the connections are read on libjack's notification thread whenever the
//   server says it has switched graphs, which takes in a patchbay's changes;
//   each port's connections come from one read, so a reading made as the
//   server switches shows a pair only with its port connected;
// - the device asks for the server's notices (graph order, connections,
//   xruns) only while it is open: the server writes every notice to every
//   client that asked and waits once a client's queue is full, and a client
//   that is closing has stopped reading its queue before the server takes in
//   the close. A reading in progress as the device closes stops at the next
//   port.
//
// Threads. Message thread: everything AudioIODevice declares, and taking in
// the readings, the disconnections and a server's shutdown, which libjack's
// threads announce through a pipe the message loop watches. JACK's process
// thread: the cycle, without a lock or an allocation; the channel sets reach it
// as published records, the callback as an atomic pointer. Nothing on the
// message thread waits for the server beyond single libjack calls; stop waits
// for the process thread only when that is inside the callback being stopped
// (the rest of one cycle), since no call may reach a callback once stop has
// returned.
//
// libjack runs its threads with asynchronous cancellation and ends them with
// pthread_cancel inside jack_deactivate and jack_client_close. While one of
// them is inside the device that cancel is held off; it acts as the thread
// leaves, in libjack's frames (see the entry points in the .cpp).
class JackAudioDevice : public AudioIODevice
{
public:
    // Ports beyond this many on either side are not offered.
    static constexpr size_t maxChannels = 256;

    JackAudioDevice (const JackLibrary& library, const String& inputClientName, const String& outputClientName,
                     std::function<void()> onActiveChannelsChanged);
    ~JackAudioDevice() override;

    StringArray getOutputChannelNames() override;
    StringArray getInputChannelNames() override;
    Array<double> getAvailableSampleRates() override;
    Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    String open (const BigInteger& wantedInputs, const BigInteger& wantedOutputs, double, int) override;
    void close() override;
    bool isOpen() override;
    void start (AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    BigInteger getActiveOutputChannels() const override;
    BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;

    const String inputClientName, outputClientName;

    // Tests: told on JACK's process thread as each cycle enters the device's
    // work, before anything else it does there, and as it leaves, after
    // everything else; libjack's cancel is held off all the while.
    struct CycleObserver
    {
        virtual ~CycleObserver() = default;
        virtual void cycleBegins() noexcept = 0;
        virtual void cycleEnds() noexcept = 0;
    };

    static void setCycleObserverForTests (CycleObserver* observer) noexcept;

private:
    struct ChannelSet
    {
        std::bitset<maxChannels> inputs, outputs;

        bool operator== (const ChannelSet& other) const noexcept   { return inputs == other.inputs && outputs == other.outputs; }
        bool operator!= (const ChannelSet& other) const noexcept   { return ! operator== (other); }
    };

    // Which ports showed a connection, which showed the pair the device
    // connects at opening, and the number of the reading: readings are
    // numbered as they begin.
    struct GraphReading
    {
        std::uint64_t number = 0;
        ChannelSet connected, pairsConnected;
    };

    // A pair the device connected at opening and no reading has shown yet.
    struct OwnConnection
    {
        std::uint64_t readingsBefore = 0;   // readings begun before its jack_connect returned
        std::uint64_t noticesBefore = 0;    // notices numbered before its jack_connect was called
        bool madeBefore = false;            // another client had made the pair already (EEXIST)
    };

    enum class Connecting { made, madeBefore, failed };

    // What libjack's port-connect callback told of a port's pair: the numbers
    // of the last connection and the last disconnection heard of. Notices are
    // numbered as they come; the server sends them in the order it made the
    // changes.
    struct PairNotices
    {
        std::atomic<std::uint64_t> connected { 0 }, disconnected { 0 };
    };

    // What the pipe's callback reaches while the device lives.
    struct WakeTarget
    {
        JackAudioDevice* device = nullptr;
    };

    bool makeWakePipe();
    bool openClient();
    void closeClient();
    void takeInNews();
    void followConnections();
    void setActiveChannels (const ChannelSet& channels);
    ChannelSet channelsConnectedNow();
    Connecting connectPorts (const char* source, const char* destination);
    void askForNotices (bool shouldAsk);
    int latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const;
    void wakeMessageThread();

    // What libjack's threads do inside the device, between the entry points'
    // hold and release of libjack's cancel. Kept out of line: an entry point's
    // own frame then has nothing an unwind could not pass.
    [[gnu::noinline]] void process (jack_nframes_t numFrames) noexcept;
    [[gnu::noinline]] void readGraph();
    [[gnu::noinline]] void hearPairChange (jack_port_id_t a, jack_port_id_t b, bool connected);
    [[gnu::noinline]] void hearShutDown();

    // The entry points libjack calls, on its process and notification threads.
    static int processEntry (jack_nframes_t numFrames, void* device);
    static int graphOrderChanged (void* device);
    static int xrunOccurred (void* device);
    static void portConnectionChanged (jack_port_id_t a, jack_port_id_t b, int connected, void* device);
    static void serverShutDown (jack_status_t, const char*, void* device);

    const JackLibrary& jack;
    const std::function<void()> activeChannelsChanged;

    // Message thread, apart from what the comments say.
    jack_client_t* client = nullptr;   // null once its server has gone
    std::vector<JackLibrary::Port> sourcePorts, destinationPorts;   // the server's, one per channel
    std::vector<jack_port_t*> sourceHandles, destinationHandles;    // the same ports; read by libjack's threads while the client lives
    std::vector<jack_port_t*> inputPorts, outputPorts;              // ours; read by libjack's threads while the client lives
    std::vector<std::optional<OwnConnection>> ownInputs, ownOutputs;
    std::uint64_t readingsBeforeOpening = 0;
    std::atomic<bool> deviceOpen { false };
    String lastError;
    ChannelSet active;
    BigInteger activeInputs, activeOutputs;   // the same, for AudioIODevice's callers

    // JACK's process thread only.
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;

    // From the message thread to the process thread.
    PublishedRecord<ChannelSet> processChannels;
    std::atomic<AudioIODeviceCallback*> callback { nullptr };

    // Whether the process thread is inside the callback, and whether stop
    // waits for it to leave (then it posts processLeft).
    enum ProcessState : int { outsideCallback, insideCallback, insideCallbackAwaited };
    std::atomic<int> processState { outsideCallback };
    sem_t processLeft;

    // From the message thread to the notification thread: false from the
    // moment the device begins to close until it opens again.
    std::atomic<bool> readingWanted { false };

    // From the notification thread to the message thread.
    PublishedRecord<GraphReading> readings;
    std::atomic<std::uint64_t> readingsBegun { 0 };
    std::array<PairNotices, maxChannels> inputNotices, outputNotices;
    std::atomic<std::uint64_t> noticesBegun { 0 };
    std::atomic<bool> serverGone { false };
    std::atomic<int> xrunsSinceOpening { 0 };

    int wakeReadEnd = -1, wakeWriteEnd = -1;
    bool wakeRegistered = false;
    std::shared_ptr<WakeTarget> wakeTarget;

    static std::atomic<CycleObserver*> cycleObserver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDevice)
};

} // namespace juce::qorvane_standalone
