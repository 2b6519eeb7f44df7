#include "JackServer.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

extern char** environ;

namespace StandaloneTest
{

namespace
{
    void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

    using Clock = std::chrono::steady_clock;

    bool timedOut (Clock::time_point start, int timeoutMs)
    {
        return Clock::now() - start > std::chrono::milliseconds (timeoutMs);
    }

    // A client that never starts a server of its own and names its server
    // explicitly, so the environment of the test process does not matter.
    jack_client_t* openClient (const std::string& clientName, const std::string& serverName)
    {
        jack_status_t status {};
        const auto optionsWanted = (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName);
        return jack_client_open (clientName.c_str(), optionsWanted, &status, serverName.c_str());
    }

    std::string uniqueClientName (const char* stem)
    {
        static std::atomic<int> counter { 0 };
        return std::string (stem) + std::to_string ((int) getpid()) + "_" + std::to_string (++counter);
    }

    // libjack prints every failed connection attempt; the polling loops here
    // expect many while a server starts.
    void silenceJackErrors()
    {
        static std::once_flag once;
        std::call_once (once, [] { jack_set_error_function ([] (const char*) {}); jack_set_info_function ([] (const char*) {}); });
    }
}

//==============================================================================
ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start (const std::vector<std::string>& argv,
                          const std::vector<std::string>& extraEnvironment,
                          const std::string& logFile)
{
    if (argv.empty())
        return false;

    // Everything the child needs is built before fork: after it, in a process
    // with threads, only async-signal-safe calls are allowed.
    std::vector<std::string> envStrings;

    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto key = entry.substr (0, entry.find ('='));
        bool replaced = false;

        for (auto& extra : extraEnvironment)
            if (extra.substr (0, extra.find ('=')) == key)
                replaced = true;

        if (! replaced)
            envStrings.push_back (entry);
    }

    for (auto& extra : extraEnvironment)
        envStrings.push_back (extra);

    std::vector<char*> envp, args;

    for (auto& e : envStrings)
        envp.push_back (const_cast<char*> (e.c_str()));

    envp.push_back (nullptr);

    for (auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));

    args.push_back (nullptr);

    const int logFd = logFile.empty() ? open ("/dev/null", O_WRONLY | O_CLOEXEC)
                                      : open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    const pid_t parent = getpid();
    const pid_t child = fork();

    if (child < 0)
    {
        if (logFd >= 0)
            ::close (logFd);

        return false;
    }

    if (child == 0)
    {
        if (logFd >= 0)
        {
            dup2 (logFd, 1);
            dup2 (logFd, 2);
        }

        // Its own process group, so that a stray signal to the test's group
        // does not reach it and it does not hold the test's terminal.
        setpgid (0, 0);

        // A test process that dies (a crash, a death test's child) takes the
        // child with it, and the child holds none of its descriptors: a
        // server left running would keep its name taken, and a pipe it held
        // would keep a reader waiting for its end. The signal follows the
        // thread that forked, not the process: start a server from a thread
        // that outlives it.
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (getppid() != parent)
            _exit (127);

        syscall (SYS_close_range, 3U, ~0U, 0U);
        execvpe (args[0], args.data(), envp.data());
        _exit (127);
    }

    if (logFd >= 0)
        ::close (logFd);

    pid = child;
    return true;
}

bool ChildProcess::isRunning()
{
    if (pid <= 0)
        return false;

    int status = 0;
    const auto result = waitpid (pid, &status, WNOHANG);

    if (result == pid)
    {
        pid = -1;
        return false;
    }

    return result == 0;
}

bool ChildProcess::waitForExit (int timeoutMs, int* status)
{
    if (pid <= 0)
        return true;

    const auto start = Clock::now();

    for (;;)
    {
        int s = 0;
        const auto result = waitpid (pid, &s, WNOHANG);

        if (result == pid || result < 0)
        {
            if (status != nullptr)
                *status = s;

            pid = -1;
            return true;
        }

        if (timedOut (start, timeoutMs))
            return false;

        sleepMs (10);
    }
}

int ChildProcess::stop (int signal, int graceMs)
{
    if (pid <= 0)
        return -1;

    ::kill (pid, signal);

    int status = 0;

    if (! waitForExit (graceMs, &status))
    {
        ::kill (pid, SIGKILL);
        waitForExit (30000, &status);
    }

    pid = -1;
    return status;
}

void ChildProcess::kill()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGKILL);
    waitForExit (30000);
    pid = -1;
}

//==============================================================================
JackServer::JackServer (const std::string& stemIn)
    : stem (stemIn)
{
    silenceJackErrors();
}

JackServer::~JackServer()
{
    stop();
}

namespace
{
    // jackd servers that start at the same moment race for JACK's shared
    // memory registry: the losers exit at once or never answer. Tests run in parallel, so
    // starts are taken one at a time through a lock file, and retried.
    // A server that answers at all does so within a fraction of a second on
    // an idle machine, and within seconds on a busy one (eight busy loops on
    // eight cores kept every start past three seconds).
    constexpr int attemptTimeoutMs = 30000;

    // Servers running side by side share JACK's registry and its locks, and
    // then a good part of all client opens fail at random; one server at a
    // time across all test processes keeps every open sure. (CTest also runs
    // these tests one at a time through a resource lock; this covers test
    // programs started by hand or by another build.)
    constexpr int maxConcurrentServers = 1;
    constexpr int slotWaitMs = 600000;

    // One of the slots, held through a lock file for the life of a server.
    int acquireServerSlot (int& slotNumber)
    {
        const auto start = Clock::now();

        while (! timedOut (start, slotWaitMs))
        {
            for (int slot = 0; slot < maxConcurrentServers; ++slot)
            {
                const auto path = "/tmp/qorvane-test-jackd-slot-" + std::to_string (slot) + ".lock";
                const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

                if (fd < 0)
                    continue;

                if (flock (fd, LOCK_EX | LOCK_NB) == 0)
                {
                    slotNumber = slot;
                    return fd;
                }

                ::close (fd);
            }

            sleepMs (100);
        }

        return -1;
    }

    class ScopedStartLock
    {
    public:
        ScopedStartLock() : fd (::open ("/tmp/qorvane-test-jackd-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666))
        {
            if (fd >= 0)
                flock (fd, LOCK_EX);
        }

        ~ScopedStartLock()
        {
            if (fd >= 0)
            {
                flock (fd, LOCK_UN);
                ::close (fd);
            }
        }

    private:
        int fd;
    };
}

bool JackServer::start (int sampleRate, int period, int timeoutMs)
{
    closeControlClient();
    rate = sampleRate;
    periodSize = period;

    if (slotFd < 0)
    {
        int slot = -1;
        slotFd = acquireServerSlot (slot);

        if (slotFd < 0)
            return false;

        name = stem + "slot" + std::to_string (slot);
    }

    // The time-out runs from when this start has the lock.
    const ScopedStartLock lock;
    const auto startTime = Clock::now();

    while (! timedOut (startTime, timeoutMs))
    {
        // Synchronous mode unless asked otherwise: every cycle waits for all
        // clients, so a loaded machine delays the graph instead of skipping a
        // late client.
        std::vector<std::string> argv { "jackd", "-n", name, "--no-realtime" };

        if (synchronous)
            argv.push_back ("--sync");

        for (const char* argument : { "-t", "5000", "-d", "dummy" })
            argv.push_back (argument);

        for (const auto& argument : { std::string ("-r"), std::to_string (sampleRate), std::string ("-p"), std::to_string (period) })
            argv.push_back (argument);

        if (! process.start (argv))
            return false;

        const auto attemptStart = Clock::now();

        while (process.isRunning() && ! timedOut (attemptStart, attemptTimeoutMs))
        {
            // The first client that gets in stays, as the control client.
            if (auto* client = openClient (uniqueClientName ("control"), name))
            {
                const std::lock_guard<std::mutex> hold (controlLock);
                controlClient = client;
                return true;
            }

            sleepMs (50);
        }

        // It exited early or never answered: again, with a new process.
        process.stop (SIGKILL, 1000);
        sleepMs (100);
    }

    process.stop();
    return false;
}

// The control client leaves first, as it would from a server that stays: the
// server's end then finds only the program's clients.
void JackServer::stop()
{
    closeControlClient();
    process.stop (SIGTERM, 5000);
    releaseSlot();
}

// The control client still leaves first: the program hears of a client
// leaving, then of the server's crash.
void JackServer::kill()
{
    closeControlClient();
    process.kill();
    releaseSlot();
}

jack_client_t* JackServer::getControlClient() const
{
    const std::lock_guard<std::mutex> hold (controlLock);
    return controlClient;
}

void JackServer::closeControlClient()
{
    const std::lock_guard<std::mutex> hold (controlLock);

    if (controlClient != nullptr)
    {
        jack_client_close (controlClient);
        controlClient = nullptr;
    }
}

void JackServer::releaseSlot()
{
    if (slotFd >= 0)
    {
        flock (slotFd, LOCK_UN);
        ::close (slotFd);
        slotFd = -1;
    }
}

void JackServer::makeDefaultForThisProcess() const
{
    setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
}

std::vector<std::string> JackServer::listPorts (const std::string& pattern) const
{
    std::vector<std::string> result;

    if (auto* client = getControlClient())
    {
        if (const char** ports = jack_get_ports (client, pattern.empty() ? nullptr : pattern.c_str(), nullptr, 0))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                result.emplace_back (*p);

            jack_free (ports);
        }
    }

    return result;
}

bool JackServer::waitForPort (const std::string& pattern, int timeoutMs) const
{
    const auto startTime = Clock::now();

    while (! timedOut (startTime, timeoutMs))
    {
        if (! listPorts (pattern).empty())
            return true;

        sleepMs (50);
    }

    return false;
}

bool JackServer::connect (const std::string& source, const std::string& destination) const
{
    auto* client = getControlClient();

    if (client == nullptr)
        return false;

    const auto result = jack_connect (client, source.c_str(), destination.c_str());
    return result == 0 || result == EEXIST;
}

bool JackServer::disconnect (const std::string& source, const std::string& destination) const
{
    auto* client = getControlClient();

    if (client == nullptr)
        return false;

    jack_disconnect (client, source.c_str(), destination.c_str());
    const auto* port = jack_port_by_name (client, source.c_str());

    // A change shows once the server has switched to the new graph, which a
    // server in asynchronous mode puts off while a late client still runs.
    const auto start = Clock::now();
    auto apart = false;

    while (port != nullptr && ! (apart = ! jack_port_connected_to (port, destination.c_str())) && ! timedOut (start, 30000))
        sleepMs (5);

    return apart;
}

bool JackServer::waitForConnection (const std::string& source, const std::string& destination, int timeoutMs) const
{
    auto* client = getControlClient();

    if (client == nullptr)
        return false;

    // The port may not exist yet: it is looked up again on every turn.
    const auto start = Clock::now();
    auto connected = false;

    while (! connected && ! timedOut (start, timeoutMs))
    {
        const auto* port = jack_port_by_name (client, source.c_str());
        connected = port != nullptr && jack_port_connected_to (port, destination.c_str());

        if (! connected)
            sleepMs (20);
    }

    return connected;
}

//==============================================================================
bool JackMetronome::start (const JackServer& server, const std::string& clientName,
                           int bpm, double frequencyHz, double amplitude, int durationMs)
{
    name = clientName;
    return process.start ({ "jack_metro", "-n", clientName, "-b", std::to_string (bpm),
                            "-f", std::to_string (frequencyHz), "-A", std::to_string (amplitude),
                            "-D", std::to_string (durationMs) },
                          { server.environmentEntry() });
}

std::string JackMetronome::getOutputPort (const JackServer& server, int timeoutMs) const
{
    const auto pattern = "^" + name + ":";

    if (! server.waitForPort (pattern, timeoutMs))
        return {};

    auto ports = server.listPorts (pattern);
    return ports.empty() ? std::string() : ports.front();
}

//==============================================================================
struct JackEar::Impl
{
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ports;
    std::vector<std::vector<float>> memory;
    std::atomic<size_t> written { 0 };
    std::atomic<bool> recording { false };
    size_t capacity = 0;

    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<Impl*> (arg);

        if (! self.recording.load())
            return 0;

        const auto start = self.written.load();
        const auto count = std::min ((size_t) frames, self.capacity - start);

        for (size_t i = 0; i < self.ports.size(); ++i)
        {
            auto* in = static_cast<const float*> (jack_port_get_buffer (self.ports[i], frames));
            std::memcpy (self.memory[i].data() + start, in, count * sizeof (float));
        }

        // A clear() meanwhile wins: the next window starts from nothing.
        auto expected = start;
        self.written.compare_exchange_strong (expected, start + count);
        return 0;
    }
};

JackEar::JackEar() : impl (std::make_unique<Impl>()) {}

JackEar::~JackEar()
{
    close();
}

bool JackEar::open (const JackServer& server, const std::string& clientName, int numInputs, double maxSeconds)
{
    close();

    impl->client = openClient (clientName, server.getName());

    if (impl->client == nullptr)
        return false;

    impl->capacity = (size_t) (maxSeconds * jack_get_sample_rate (impl->client));
    impl->memory.assign ((size_t) numInputs, std::vector<float> (impl->capacity, 0.0f));

    for (int i = 0; i < numInputs; ++i)
        impl->ports.push_back (jack_port_register (impl->client, ("in_" + std::to_string (i + 1)).c_str(),
                                                   JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

    jack_set_process_callback (impl->client, Impl::process, impl.get());
    return jack_activate (impl->client) == 0;
}

void JackEar::close()
{
    if (impl->client != nullptr)
    {
        jack_deactivate (impl->client);
        jack_client_close (impl->client);
        impl->client = nullptr;
    }

    impl->ports.clear();
}

bool JackEar::connectInput (const std::string& sourcePort, int index)
{
    if (impl->client == nullptr || index < 0 || index >= (int) impl->ports.size())
        return false;

    auto* port = impl->ports[(size_t) index];
    const auto result = jack_connect (impl->client, sourcePort.c_str(), jack_port_name (port));

    if (result != 0 && result != EEXIST)
        return false;

    // Heard from once the server has switched to the new graph: a recording
    // started before would begin with silence on this input only.
    const auto start = Clock::now();

    while (! jack_port_connected_to (port, sourcePort.c_str()))
    {
        if (timedOut (start, 30000))
            return false;

        sleepMs (5);
    }

    return true;
}

void JackEar::setRecording (bool shouldRecord)
{
    impl->recording.store (shouldRecord);
}

std::vector<float> JackEar::getRecorded (int index) const
{
    const auto count = impl->written.load();
    const auto& source = impl->memory.at ((size_t) index);
    return std::vector<float> (source.begin(), source.begin() + (long) count);
}

size_t JackEar::getNumRecorded() const
{
    return impl->written.load();
}

void JackEar::clear()
{
    impl->recording.store (false);
    impl->written.store (0);
}

//==============================================================================
double rmsDb (const float* samples, size_t count)
{
    double sum = 0.0;

    for (size_t i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];

    return count == 0 ? -INFINITY : 10.0 * std::log10 (sum / (double) count);
}

double peakDb (const float* samples, size_t count)
{
    double peak = 0.0;

    for (size_t i = 0; i < count; ++i)
        peak = std::max (peak, (double) std::abs (samples[i]));

    return 20.0 * std::log10 (peak);
}

} // namespace StandaloneTest
