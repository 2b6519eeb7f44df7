/*
 * Implements the single-producer, single-consumer ring. Each side loads the other side's position
 * with acquire, copies in at most two memcpy calls split at the buffer's end, then publishes its
 * own position with release. Positions wrap by subtracting capacity, and the buffer never grows
 * after construction.
 */
#include "TunerInputFifo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int TunerInputFifo::capacityForSampleRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return minimumCapacity;

    // x 9 / 20 rather than x 0.45: exact for whole-number rates, so a half
    // really is a half and rounds to even (nearbyint under the default mode).
    const double exact = sampleRate * 9.0 / 20.0;
    const double rounded = std::nearbyint (exact);

    // Rates whose capacity would reach 2^30 are capped there, which keeps the int cast in range.
    if (rounded >= (double) (1 << 30))
        return 1 << 30;

    return std::max (minimumCapacity, (int) rounded);
}

TunerInputFifo::TunerInputFifo (int capacityInFloats)
    : capacity (std::max (minimumCapacity, capacityInFloats)),
      buffer ((size_t) capacity, 0.0f)
{
}

int TunerInputFifo::write (const float* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0)
        return 0;

    const int r = readPosition.load (std::memory_order_acquire);
    const int w = writePosition.load (std::memory_order_relaxed);

    // Free slots, for example with capacity 10: r = 5, w = 3 gives 2, and r = 3, w = 5 gives -2 +
    // 10 = 8. Storing at most free - 1 keeps one slot empty, so w == r can only mean an empty
    // ring.
    int free = r - w;
    if (w >= r)
        free += capacity;

    const int n = std::max (0, std::min (free - 1, count));

    // The first copy runs to the end of the buffer and the second wraps to the start; without a
    // wrap the second copies zero bytes.
    const int firstPart = std::min (n, capacity - w);
    std::memcpy (buffer.data() + w, samples, (size_t) firstPart * sizeof (float));
    std::memcpy (buffer.data(), samples + firstPart, (size_t) (n - firstPart) * sizeof (float));

    int newWrite = w + n;
    if (newWrite >= capacity)
        newWrite -= capacity;

    writePosition.store (newWrite, std::memory_order_release);

    // A short write counts one overflow event, however many samples it loses.
    if (count > n)
    {
        droppedSamples.fetch_add (count - n, std::memory_order_relaxed);
        overflowEvents.fetch_add (1, std::memory_order_relaxed);
    }

    return n;
}

int TunerInputFifo::read (float* destination, int maxCount) noexcept
{
    if (destination == nullptr || maxCount <= 0)
        return 0;

    const int w = writePosition.load (std::memory_order_acquire);
    const int r = readPosition.load (std::memory_order_relaxed);

    // Waiting samples, for example with capacity 10: w = 2, r = 7 gives -5 + 10 = 5.
    int available = w - r;
    if (w < r)
        available += capacity;

    const int n = std::min (available, maxCount);

    const int firstPart = std::min (n, capacity - r);
    std::memcpy (destination, buffer.data() + r, (size_t) firstPart * sizeof (float));
    std::memcpy (destination + firstPart, buffer.data(), (size_t) (n - firstPart) * sizeof (float));

    int newRead = r + n;
    if (newRead >= capacity)
        newRead -= capacity;

    // Published after the copy: only then may the producer reuse these slots.
    readPosition.store (newRead, std::memory_order_release);
    return n;
}

void TunerInputFifo::discardWaitingSamples() noexcept
{
    // Moving the read position up to the write position empties the ring; only the consumer may
    // call this, since it stores readPosition.
    readPosition.store (writePosition.load (std::memory_order_acquire), std::memory_order_release);
}

int TunerInputFifo::getNumWaiting() const noexcept
{
    const int w = writePosition.load (std::memory_order_acquire);
    const int r = readPosition.load (std::memory_order_acquire);
    // The same wrap rule as read(), built from two separate loads, so the count may already be
    // stale.
    return w >= r ? w - r : w - r + capacity;
}

void TunerInputFifo::resetCounters() noexcept
{
    droppedSamples.store (0, std::memory_order_relaxed);
    overflowEvents.store (0, std::memory_order_relaxed);
}
