#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// One result of the tuner's analysis, as the tuner view shows it.
struct TunerReading
{
    bool hasPitch = false;
    float frequencyHz = 0.0f;   // the frequency detected in this window
    int32_t midiNote = 0;       // the note shown, A4 = 69
    float cents = 0.0f;         // smoothed deviation from midiNote
    float confidence = 0.0f;    // 0..1
    float level = 0.0f;         // 0..1: the window's RMS from -69..0 dBFS
    double timeSeconds = 0.0;   // Time::getMillisecondCounterHiRes() / 1000 when made
};

static_assert (std::is_trivially_copyable_v<TunerReading>);

// The tuner's published result: two slots and the index of the newer one. The
// engine's thread is the only writer; any other thread may read, and a reader
// never blocks the writer. Each publication has a number; a slot's stamp is
// twice the number of the publication it holds (odd while being written), so a
// reader copies exactly the publication it found announced, sees when the
// writer overtook it and copies again: a reading is always whole, and later
// reads never return older readings. Nothing here allocates or locks.
class TunerReadingBuffer
{
public:
    // Writer (the engine's thread): fills the idle slot, then announces it.
    void publish (const TunerReading& reading) noexcept
    {
        const uint64_t number = publicationCount.load (std::memory_order_relaxed) + 1;
        const auto target = (uint32_t) (number & 1u);
        auto& slot = slots[target];

        Words words {};
        std::memcpy (words.data(), &reading, sizeof (TunerReading));

        slot.stamp.store (2 * number - 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (size_t i = 0; i < numWords; ++i)
            slot.words[i].store (words[i], std::memory_order_relaxed);

        slot.stamp.store (2 * number, std::memory_order_release);
        publishedIndex.store (target, std::memory_order_release);
        publicationCount.store (number, std::memory_order_release);
    }

    // Readers (the editor's timer, tests): a copy of the newest whole reading.
    TunerReading read() const noexcept
    {
        for (;;)
        {
            const uint64_t number = publicationCount.load (std::memory_order_acquire);
            const auto& slot = slots[number & 1u];

            const uint64_t before = slot.stamp.load (std::memory_order_acquire);
            if (before != 2 * number)
                continue;   // already being rewritten by a later publication

            Words words;
            for (size_t i = 0; i < numWords; ++i)
                words[i] = slot.words[i].load (std::memory_order_relaxed);

            std::atomic_thread_fence (std::memory_order_acquire);

            if (slot.stamp.load (std::memory_order_relaxed) == before)
            {
                TunerReading reading;
                std::memcpy (static_cast<void*> (&reading), words.data(), sizeof (TunerReading));
                return reading;
            }
        }
    }

    std::atomic<uint32_t> publishedIndex { 0 };     // 0 or 1: the slot of the newest reading
    std::atomic<uint64_t> publicationCount { 0 };   // readings published so far

private:
    static constexpr size_t numWords = (sizeof (TunerReading) + sizeof (uint64_t) - 1) / sizeof (uint64_t);
    using Words = std::array<uint64_t, numWords>;

    struct Slot
    {
        std::atomic<uint64_t> stamp { 0 };
        std::array<std::atomic<uint64_t>, numWords> words {};   // zero: a default reading
    };

    std::array<Slot, 2> slots;
};
