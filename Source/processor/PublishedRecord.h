#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

// Hands whole copies of a plain record from one writer thread to one reader
// thread: the writer publishes a copy, the reader takes the newest copy
// published so far. Neither side waits, allocates or locks, and the reader
// never sees a mix of two copies.
//
// Three slots: the writer fills its own, then swaps it with the shared one and
// marks that fresh; the reader, when it finds the shared slot fresh, swaps it
// with its own. A slot belongs to exactly one side at any time, so each side
// reads and writes its slot freely; the acquire-release exchange on the shared
// index orders the copy before the hand-over.
//
// publish: the writer's thread only. read: the reader's thread only (it may
// move to another thread only where the two are ordered anyway, as prepare and
// processBlock are).
template <typename Record>
class PublishedRecord
{
    static_assert (std::is_trivially_copyable_v<Record>, "published by plain copy");

public:
    explicit PublishedRecord (const Record& initial = {}) noexcept
    {
        slots.fill (initial);
    }

    void publish (const Record& record) noexcept
    {
        slots[writerSlot] = record;
        writerSlot = shared.exchange (writerSlot | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    // The newest published copy, or the one read last when nothing new came.
    const Record& read() noexcept
    {
        if ((shared.load (std::memory_order_relaxed) & freshBit) != 0)
            readerSlot = shared.exchange (readerSlot, std::memory_order_acq_rel) & indexMask;

        return slots[readerSlot];
    }

private:
    static constexpr std::uint32_t freshBit = 4, indexMask = 3;

    std::array<Record, 3> slots;
    std::uint32_t writerSlot = 0;                  // the writer's own
    std::atomic<std::uint32_t> shared { 1 };       // the slot between the two, with freshBit
    std::uint32_t readerSlot = 2;                  // the reader's own

    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);
};
