#pragma once

// A cycle of the program's JACK device held on JACK's process thread, for the
// tests of what meets a cycle in progress. Installed as the device's cycle
// observer, it blocks the next cycle that enters the device once asked to, at
// the start of the part in which the device holds libjack's cancel off, until
// the test lets it go or (when asked) until libjack cancels the held thread:
// this program defines pthread_cancel, which calls the real one and then lets
// a cycle held for the cancel go. libjack's own call reaches it, since the
// test program links libjack.
//
// The hold is a raw futex wait: no cancellation point (a semaphore or a
// condition wait would act on a deferred cancel), and a signal interrupts it
// (a cancel acting by signal acts inside it, as it would anywhere in the
// cycle). Nothing here sleeps.

#include "standalone/JackAudioDevice.h"

#include <pthread.h>

#include <atomic>

namespace StandaloneTest
{

class HeldJackCycle : public juce::qorvane_standalone::JackAudioDevice::CycleObserver
{
public:
    HeldJackCycle();
    ~HeldJackCycle() override;

    enum class Until { released, cancelled };

    // The next cycle that enters the device stays there until release, or
    // until libjack's pthread_cancel for its thread has been sent.
    void holdNextCycle (Until until);

    // Waits (any thread, up to timeoutMs) until a cycle is held; true when one is.
    bool waitUntilHeld (int timeoutMs);

    void release();

    // Whether the last held cycle was let go by a cancel sent to its thread.
    bool wasCancelled() const noexcept   { return cancelled.load(); }

    long getCyclesEnded() const noexcept { return cyclesEnded.load(); }

    void cycleBegins() noexcept override;
    void cycleEnds() noexcept override;

    // Called by this program's pthread_cancel after the real one.
    static void cancelSent (pthread_t thread) noexcept;

private:
    std::atomic<bool> armed { false }, releaseOnCancel { false }, cancelled { false };
    std::atomic<int> held { 0 }, gate { 0 };   // futex words
    std::atomic<pthread_t> heldThread {};
    std::atomic<long> cyclesEnded { 0 };

    static std::atomic<HeldJackCycle*> current;
};

} // namespace StandaloneTest
