#pragma once

// Real JACK for the standalone tests: a server on the dummy driver under a name
// of its own (tests run in parallel), child processes started and stopped by
// their pids, jack_metro as the guitar and an in-process JACK client as the
// ear. Plain POSIX and libjack; no JUCE.

#include <sys/types.h>

#include <jack/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace StandaloneTest
{

// A process started with fork/exec; stopped (SIGTERM, then SIGKILL after a
// grace period) by its pid when the object goes.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    // extraEnvironment: "NAME=value" entries added to (or replacing in) this
    // process's environment. Output goes to logFile when it is not empty.
    bool start (const std::vector<std::string>& argv,
                const std::vector<std::string>& extraEnvironment = {},
                const std::string& logFile = {});

    bool isRunning();
    pid_t getPid() const noexcept { return pid; }

    // Orderly stop: the signal, then up to graceMs for the exit, then SIGKILL.
    // Returns the exit status as waitpid gives it, or -1 when nothing ran.
    int stop (int signal = 15, int graceMs = 5000);

    // SIGKILL at once, and reap.
    void kill();

    // Waits up to timeoutMs for the process to end by itself; true when it did.
    bool waitForExit (int timeoutMs, int* status = nullptr);

private:
    pid_t pid = -1;
};

// jackd -n NAME --no-realtime --sync -d dummy -r RATE -p PERIOD. One runs at a
// time across all test processes (client opens fail at random while several
// servers run); another waits for its turn.
class JackServer
{
public:
    // The name, given by start, is stem + the number of the slot the server
    // holds: unique among the servers running at once, and the same for the
    // next server in that slot, which so takes over the registry entry that
    // a killed one leaves behind (JACK frees entries only by name).
    explicit JackServer (const std::string& stem = "qorvanetest");
    ~JackServer();

    // Starts the server and waits until a client can connect to it. Starts
    // of parallel tests take turns; the time-out counts from this one's turn.
    bool start (int sampleRate = 48000, int period = 256, int timeoutMs = 30000);

    // The servers start in synchronous mode (--sync), each cycle waiting for
    // every client; false gives the next start JACK's own default, in which a
    // late client does not hold the cycle up and the graph may change late.
    void setSynchronous (bool shouldBeSynchronous) noexcept   { synchronous = shouldBeSynchronous; }

    // SIGTERM and reap; SIGKILL when it lingers.
    void stop();

    // SIGKILL, as a crashing server would go.
    void kill();

    const std::string& getName() const noexcept { return name; }
    pid_t getPid() const noexcept { return process.getPid(); }
    int getSampleRate() const noexcept { return rate; }
    int getPeriod() const noexcept { return periodSize; }

    // "JACK_DEFAULT_SERVER=NAME", for the environment of client processes.
    std::string environmentEntry() const { return "JACK_DEFAULT_SERVER=" + name; }

    // Points libjack clients of this process (JUCE's JACK driver among them)
    // at this server.
    void makeDefaultForThisProcess() const;

    // Every port name of the server matching the regular expression (empty
    // pattern: all).
    std::vector<std::string> listPorts (const std::string& pattern = {}) const;

    // Polls listPorts until a port matching the pattern exists.
    bool waitForPort (const std::string& pattern, int timeoutMs) const;

    // jack_connect, through the server's control client (below).
    bool connect (const std::string& source, const std::string& destination) const;

    // jack_disconnect, the same way; true when the two show as apart (waited
    // for, up to 30 s: the server shows a change once it has switched to it).
    bool disconnect (const std::string& source, const std::string& destination) const;

    // Waits up to timeoutMs until the two ports show as connected.
    bool waitForConnection (const std::string& source, const std::string& destination, int timeoutMs) const;

private:
    void releaseSlot();

    // The one client of ours that lists, connects and watches: opened as the
    // server starts, closed as it stops. libjack ends a closing client's
    // notification thread by an asynchronous cancel, which can land while
    // that thread holds libjack's global lock for another client's arrival or
    // departure; every later close in the process then waits for that lock
    // for ever. A client per query met that as the program under test
    // started its own clients. The thread that starts and stops the server
    // is the one that queries it.
    jack_client_t* getControlClient() const;
    void closeControlClient();

    std::string stem, name;
    ChildProcess process;
    mutable std::mutex controlLock;
    jack_client_t* controlClient = nullptr;
    int rate = 0, periodSize = 0;
    bool synchronous = true;
    int slotFd = -1;
};

// jack_metro, the guitar: clicks of a sine burst at the given tempo.
class JackMetronome
{
public:
    bool start (const JackServer& server, const std::string& clientName,
                int bpm = 240, double frequencyHz = 330.0, double amplitude = 0.5, int durationMs = 60);
    void stop() { process.stop(); }

    // The metronome's output port, once it exists ("" before).
    std::string getOutputPort (const JackServer& server, int timeoutMs = 30000) const;

private:
    ChildProcess process;
    std::string name;
};

// The ear: a JACK client of this process with numInputs input ports that
// records whatever arrives, all ports from the same cycles, into preallocated
// memory (maxSeconds at the server's rate).
class JackEar
{
public:
    JackEar();
    ~JackEar();

    bool open (const JackServer& server, const std::string& clientName, int numInputs, double maxSeconds);
    void close();

    // Connects a source port to the ear's input index, and waits (up to 30 s)
    // until the connection shows, so that a recording begun after it hears it.
    bool connectInput (const std::string& sourcePort, int index);

    // Starts or stops keeping samples; in between, every input is recorded
    // from the same cycle on.
    void setRecording (bool shouldRecord);

    // A copy of what input index has kept so far.
    std::vector<float> getRecorded (int index) const;
    size_t getNumRecorded() const;

    void clear();

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// Level in dBFS of a signal's RMS (-inf for silence).
double rmsDb (const float* samples, size_t count);
double peakDb (const float* samples, size_t count);

} // namespace StandaloneTest
