/*
 * Unit tests for TunerInputFifo, a fixed-size ring of float samples whose capacity comes from
 * capacityForSampleRate. The ring stores at most capacity minus one samples, keeps what already
 * waits when a write overflows, and tallies lost samples and overflowing writes in atomic
 * counters. The tests check the sizing rule, overflow accounting across wraps, and empty and null
 * calls. They also check that order survives irregular single-thread traffic and a two-thread
 * handover, and that write and read neither allocate nor lock under RealtimeGuard.
 */
#include "dsp/tuner/TunerInputFifo.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace
{
    // Returns count consecutive floats starting at first, e.g. ramp (3, 1.0f) gives 1, 2, 3, so
    // every sample's value tells where it sat in the stream.
    std::vector<float> ramp (int count, float first)
    {
        std::vector<float> values ((size_t) count);
        std::iota (values.begin(), values.end(), first);
        return values;
    }
}

TEST (TunerInputFifo, CapacityIsFortyFiveHundredthsOfASecondWithHalvesToEven)
{
    struct Case { double rate; int capacity; };
    const Case cases[] = {
        { 44100.0, 19845 },
        { 48000.0, 21600 },
        { 96000.0, 43200 },
        { 192000.0, 86400 },
        { 22050.0, 9922 },    // 9922.5: down to the even neighbour
        { 66150.0, 29768 },   // 29767.5: up to the even neighbour
        { 11025.0, 4961 },    // 4961.25
        { 0.0, TunerInputFifo::minimumCapacity },
        { -48000.0, TunerInputFifo::minimumCapacity },
        { std::numeric_limits<double>::quiet_NaN(), TunerInputFifo::minimumCapacity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // Capacity is 0.45 s of samples with exact halves rounded to even, e.g. 48000 x 0.45 =
        // 21600 and 22050 x 0.45 = 9922.5 giving 9922; zero, negative and NaN rates fall back to
        // minimumCapacity.
        EXPECT_EQ (TunerInputFifo::capacityForSampleRate (c.rate), c.capacity);

        TunerInputFifo fifo (TunerInputFifo::capacityForSampleRate (c.rate));
        EXPECT_EQ (fifo.capacity, c.capacity);
        // The buffer holds exactly capacity floats from construction, and a new fifo has nothing
        // waiting.
        EXPECT_EQ ((int) fifo.buffer.size(), c.capacity);
        EXPECT_EQ (fifo.getNumWaiting(), 0);
    }
}

// A write that does not fit stores what fits, loses the newest samples, counts
// them and one event, and never touches what already waits; the copies wrap.
TEST (TunerInputFifo, OverflowKeepsTheOldestSamplesAndCountsTheRest)
{
    struct Case
    {
        int capacity;
        int startOffset;   // read and write positions start here (tests the wrap)
        int waiting;       // already in the ring
        int count;         // then written
        // Equals capacity minus one minus waiting, capped by count, because one slot stays unused:
        // the empty 21600 ring stores 21599, and { 10, 0, 5, 10, 4 } stores 4 of 10.
        int expectedStored;
    };

    const Case cases[] = {
        { 21600, 0, 0, 21600, 21599 },   // the 48 kHz ring, empty
        { 21600, 20000, 0, 21600, 21599 },
        { 21600, 0, 0, 21599, 21599 },   // fits exactly
        { 10, 0, 5, 10, 4 },
        { 10, 7, 5, 10, 4 },
        { 10, 3, 9, 3, 0 },              // already full
        { 10, 9, 0, 9, 9 },
        { 2, 1, 0, 5, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "capacity " << c.capacity << " offset " << c.startOffset
                                           << " waiting " << c.waiting << " count " << c.count);

        TunerInputFifo fifo (c.capacity);
        std::vector<float> sink ((size_t) c.capacity);

        // Move both positions to the offset.
        const auto filler = ramp (c.startOffset, -1000.0f);
        // Writing and then reading startOffset filler samples leaves the ring empty with both
        // positions advanced, so the later copies begin mid-buffer and wrap; offset 7 in a 10-slot
        // ring writes at 7, 8, 9, 0, and so on.
        ASSERT_EQ (fifo.write (filler.data(), c.startOffset), c.startOffset);
        ASSERT_EQ (fifo.read (sink.data(), c.startOffset), c.startOffset);

        const auto old = ramp (c.waiting, 1.0f);
        ASSERT_EQ (fifo.write (old.data(), c.waiting), c.waiting);

        const auto incoming = ramp (c.count, 100000.0f);
        EXPECT_EQ (fifo.write (incoming.data(), c.count), c.expectedStored);

        const int lost = c.count - c.expectedStored;
        // Only samples that did not fit count as dropped, 6 in the { 10, 0, 5, 10, 4 } case, and
        // the whole write counts as one event however many it lost.
        EXPECT_EQ (fifo.droppedSamples.load(), lost);
        EXPECT_EQ (fifo.overflowEvents.load(), lost > 0 ? 1 : 0);
        EXPECT_EQ (fifo.getNumWaiting(), c.waiting + c.expectedStored);

        std::vector<float> out ((size_t) (c.waiting + c.expectedStored + 8));
        // Asking for 8 more than is waiting checks that read stops at what is there.
        ASSERT_EQ (fifo.read (out.data(), (int) out.size()), c.waiting + c.expectedStored);

        // Old samples come out first and unchanged, followed by the first expectedStored incoming
        // ones.
        for (int i = 0; i < c.waiting; ++i)
            ASSERT_EQ (out[(size_t) i], old[(size_t) i]) << "at " << i;
        for (int i = 0; i < c.expectedStored; ++i)
            ASSERT_EQ (out[(size_t) (c.waiting + i)], incoming[(size_t) i]) << "at " << i;
    }
}

TEST (TunerInputFifo, EveryOverflowingWriteIsOneEvent)
{
    TunerInputFifo fifo (100);
    const auto block = ramp (60, 0.0f);

    EXPECT_EQ (fifo.write (block.data(), 60), 60);
    // Capacity 100 leaves room for 99: after 60, only 39 fit and 21 are lost; the third write
    // stores nothing and loses all 60, giving 81 dropped over two events.
    EXPECT_EQ (fifo.write (block.data(), 60), 39);
    EXPECT_EQ (fifo.write (block.data(), 60), 0);
    EXPECT_EQ (fifo.droppedSamples.load(), 21 + 60);
    EXPECT_EQ (fifo.overflowEvents.load(), 2);

    // resetCounters zeroes both counters but leaves the 99 samples waiting; only
    // discardWaitingSamples empties the ring so a full block fits again.
    fifo.resetCounters();
    EXPECT_EQ (fifo.droppedSamples.load(), 0);
    EXPECT_EQ (fifo.overflowEvents.load(), 0);

    fifo.discardWaitingSamples();
    EXPECT_EQ (fifo.getNumWaiting(), 0);
    EXPECT_EQ (fifo.write (block.data(), 60), 60);
}

TEST (TunerInputFifo, NothingOrNullWritesAndReadsChangeNothing)
{
    TunerInputFifo fifo (16);
    float x = 1.0f;

    // A null source or a zero or negative count returns 0 and is not counted as an overflow;
    // reading an empty ring returns 0 and leaves the destination as it was.
    EXPECT_EQ (fifo.write (nullptr, 4), 0);
    EXPECT_EQ (fifo.write (&x, 0), 0);
    EXPECT_EQ (fifo.write (&x, -3), 0);
    EXPECT_EQ (fifo.droppedSamples.load(), 0);
    EXPECT_EQ (fifo.overflowEvents.load(), 0);
    EXPECT_EQ (fifo.read (nullptr, 4), 0);
    EXPECT_EQ (fifo.read (&x, 4), 0);
    EXPECT_EQ (x, 1.0f);
}

// Irregular writes and reads across many wraps hand over the stream unchanged.
TEST (TunerInputFifo, StreamPassesUnchangedAcrossWraps)
{
    TunerInputFifo fifo (257);
    std::mt19937 random (11);
    float nextWritten = 0.0f, nextExpected = 0.0f;
    std::vector<float> block (300), out (300);

    for (int round = 0; round < 5000; ++round)
    {
        // Bounding n by the free room keeps every write within capacity, so droppedSamples has to
        // stay 0.
        const int room = fifo.capacity - 1 - fifo.getNumWaiting();
        const int n = (int) (random() % (unsigned) (room + 1));
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = nextWritten++;
        ASSERT_EQ (fifo.write (block.data(), n), n);

        // Reads ask for 0 to 299 samples, more than the ring can hold, so both partial and
        // emptying reads happen.
        const int got = fifo.read (out.data(), (int) (random() % 300));
        for (int i = 0; i < got; ++i)
            ASSERT_EQ (out[(size_t) i], nextExpected++);
    }

    EXPECT_EQ (fifo.droppedSamples.load(), 0);
    // More than 100000 samples through a 257-slot ring means hundreds of wraps.
    EXPECT_GT (nextExpected, 100000.0f);
}

// One producer thread and one consumer thread: every sample arrives once and
// in order.
TEST (TunerInputFifo, ProducerAndConsumerThreadsHandOverEverySample)
{
    TunerInputFifo fifo (1000);
    constexpr int total = 2000000;   // whole numbers stay exact in a float up to 2^24

    std::thread producer ([&fifo]
    {
        std::vector<float> block (97);
        int next = 0;
        while (next < total)
        {
            // Only the consumer lowers the waiting count, so this room can only grow before the
            // write; a full ring makes the producer yield instead of writing.
            const int room = fifo.capacity - 1 - fifo.getNumWaiting();
            const int n = std::min ({ room, (int) block.size(), total - next });
            if (n == 0)
            {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = (float) (next + i);
            next += fifo.write (block.data(), n);
        }
    });

    std::vector<float> out (131);
    int expected = 0;
    bool inOrder = true;

    while (expected < total)
    {
        // The consumer reads up to 131 per call while the producer writes up to 97, so block
        // boundaries on the two sides seldom line up.
        const int got = fifo.read (out.data(), (int) out.size());
        if (got == 0)
            std::this_thread::yield();
        for (int i = 0; i < got; ++i)
            inOrder = inOrder && out[(size_t) i] == (float) expected++;
    }

    producer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (fifo.droppedSamples.load(), 0);
    EXPECT_EQ (fifo.overflowEvents.load(), 0);
}

TEST (TunerInputFifo, WritesAndReadsAllocateNothingAndTakeNoLock)
{
    TunerInputFifo fifo (TunerInputFifo::capacityForSampleRate (48000.0));
    const auto block = ramp (512, 0.0f);
    std::vector<float> out (700);

    // Allocation and lock counts are asserted only when countsAreChecked is true.
    RealtimeGuard::Scope guard;
    for (int i = 0; i < 200; ++i)
    {
        // Each round nets 212 samples, so the 21599-sample room fills around the hundredth round
        // and the writes after that take the overflow path.
        fifo.write (block.data(), 512);   // overflows now and then
        fifo.read (out.data(), 300);
    }
    fifo.resetCounters();
    fifo.discardWaitingSamples();

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (guard.counts().allocations, 0);
        EXPECT_EQ (guard.counts().locks, 0);
    }
}
