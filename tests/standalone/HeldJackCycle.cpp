/*
 * Holds one JACK cycle on two futex words: the held cycle sets held and wakes the test waiting on
 * it, then waits on gate until release sets it. holdNextCycle resets the state and arms a single
 * hold, taken by the first cycleBegins to disarm it. cancelSent, called by this program's
 * pthread_cancel, finds the live instance through current and releases it when the hold ends on a
 * cancel and the cancelled thread is the held one.
 */
#include "HeldJackCycle.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>

namespace StandaloneTest
{

namespace
{
    static_assert (sizeof (std::atomic<int>) == sizeof (int) && std::atomic<int>::is_always_lock_free,
                   "a futex word is a plain int");

    int* wordOf (std::atomic<int>& word) noexcept
    {
        return reinterpret_cast<int*> (&word);
    }

    // Returns when woken, when the word no longer holds expected, on a signal,
    // or after timeoutMs (negative: never).
    void futexWait (std::atomic<int>& word, int expected, int timeoutMs = -1) noexcept
    {
        // 100 ms gives {0 s, 100000000 ns}; 2500 ms gives {2 s, 500000000 ns}.
        timespec timeout { timeoutMs / 1000, (long) (timeoutMs % 1000) * 1000000L };
        syscall (SYS_futex, wordOf (word), FUTEX_WAIT_PRIVATE, expected, timeoutMs >= 0 ? &timeout : nullptr, nullptr, 0);
    }

    void futexWakeAll (std::atomic<int>& word) noexcept
    {
        syscall (SYS_futex, wordOf (word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
}

std::atomic<HeldJackCycle*> HeldJackCycle::current { nullptr };

HeldJackCycle::HeldJackCycle()
{
    current.store (this);
    juce::qorvane_standalone::JackAudioDevice::setCycleObserverForTests (this);
}

HeldJackCycle::~HeldJackCycle()
{
    release();
    juce::qorvane_standalone::JackAudioDevice::setCycleObserverForTests (nullptr);
    current.store (nullptr);
}

void HeldJackCycle::holdNextCycle (Until until)
{
    gate.store (0);
    held.store (0);
    cancelled.store (false);
    releaseOnCancel.store (until == Until::cancelled);
    // Armed last, so a cycle that disarms it sees the reset words and mode.
    armed.store (true);
}

bool HeldJackCycle::waitUntilHeld (int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    // Waits in 100 ms slices, so the deadline is checked even with no wake.
    while (held.load() == 0 && Clock::now() < deadline)
        futexWait (held, 0, 100);

    return held.load() != 0;
}

void HeldJackCycle::release()
{
    armed.store (false);
    gate.store (1);
    futexWakeAll (gate);
}

void HeldJackCycle::cycleBegins() noexcept
{
    // The exchange lets only one cycle take each arming.
    if (! armed.exchange (false))
        return;

    // Stored before held, so a cancelSent that sees held compares with this thread.
    heldThread.store (pthread_self());
    held.store (1);
    futexWakeAll (held);

    // Looped: the wait also returns on a signal or a spurious wake, and at once when gate is
    // already 1.
    while (gate.load() == 0)
        futexWait (gate, 0);
}

void HeldJackCycle::cycleEnds() noexcept
{
    cyclesEnded.fetch_add (1);
}

void HeldJackCycle::cancelSent (pthread_t thread) noexcept
{
    auto* hold = current.load();

    if (hold == nullptr || hold->held.load() == 0 || ! hold->releaseOnCancel.load()
        || ! pthread_equal (hold->heldThread.load(), thread))
        return;

    hold->cancelled.store (true);
    hold->release();
}

} // namespace StandaloneTest

// libjack ends its threads with pthread_cancel; a held cycle learns of it only
// once the real call has sent the cancel.
extern "C" int pthread_cancel (pthread_t thread)
{
    using Cancel = int (*) (pthread_t);
    static const auto real = reinterpret_cast<Cancel> (dlsym (RTLD_NEXT, "pthread_cancel"));

    const auto result = real (thread);
    StandaloneTest::HeldJackCycle::cancelSent (thread);
    return result;
}
