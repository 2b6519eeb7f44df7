#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// The tuner's input ring: the audio thread writes the dry input into it, the
// tuner engine's thread reads it. One producer, one consumer, no lock.
//
// The constructor allocates (message thread, at prepare); write() and read()
// never allocate and never wait. One slot always stays free, so at most
// capacity - 1 samples wait. When a write does not fit whole, the newest
// samples are the ones lost, and they are counted; samples already waiting
// are never overwritten.
class TunerInputFifo
{
public:
    // The ring holds 0.45 s of input at the stream's sample rate.
    static constexpr double capacitySeconds = 0.45;
    static constexpr int minimumCapacity = 2;

    // round (0.45 x sampleRate) with halves to even (19845 at 44.1 kHz, 21600 at
    // 48 kHz); never below minimumCapacity.
    static int capacityForSampleRate (double sampleRate) noexcept;

    explicit TunerInputFifo (int capacityInFloats);

    // Producer (audio thread). Stores as many of the count samples as fit, in at
    // most two copies, then publishes the new write position. Returns the number
    // stored; the shortfall is added to droppedSamples and one overflow event is
    // counted.
    int write (const float* samples, int count) noexcept;

    // Consumer (engine thread). Copies up to maxCount waiting samples, oldest
    // first, then publishes the new read position. Returns the number copied.
    int read (float* destination, int maxCount) noexcept;

    // Consumer. Forgets every waiting sample (the stale input of an earlier
    // tuning session).
    void discardWaitingSamples() noexcept;

    // Either side. A snapshot: the other side may move it at once.
    int getNumWaiting() const noexcept;

    // Any thread: zeroes the overflow counters.
    void resetCounters() noexcept;

    const int capacity;
    std::atomic<int> readPosition { 0 };   // written by the consumer only
    std::atomic<int> writePosition { 0 };  // written by the producer only
    std::vector<float> buffer;
    std::atomic<int64_t> droppedSamples { 0 };
    std::atomic<int64_t> overflowEvents { 0 };
};
