/*
 * Tests for TunerReadingBuffer, which holds two TunerReading slots and a publishedIndex naming the
 * last one written; publish alternates slots and read returns a copy of the newest reading. The
 * checks cover the all-zero initial state and the alternating index. They also cover whole,
 * never-backwards reads while another thread publishes, and that neither call allocates nor locks.
 */
#include "dsp/tuner/TunerReadingBuffer.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    // Every field derived from one number, so a reading mixed from two
    // publications shows.
    TunerReading readingNumber (int i)
    {
        // Each field is a different function of i, so isWhole can rebuild the expected reading
        // from midiNote alone and catch fields from two publications; i = 3 gives hasPitch true, 3
        // Hz, -3 cents, confidence 0.003 and 1.5 s.
        TunerReading r;
        r.hasPitch = (i % 2) == 1;
        r.frequencyHz = (float) i;
        r.midiNote = i;
        r.cents = (float) -i;
        r.confidence = (float) (i % 1000) / 1000.0f;
        r.level = (float) (i % 977) / 977.0f;
        r.timeSeconds = (double) i * 0.5;
        return r;
    }

    bool isWhole (const TunerReading& r)
    {
        const int i = r.midiNote;
        const auto expected = readingNumber (i);
        return r.hasPitch == expected.hasPitch && r.frequencyHz == expected.frequencyHz && r.cents == expected.cents
            && r.confidence == expected.confidence && r.level == expected.level && r.timeSeconds == expected.timeSeconds;
    }
}

TEST (TunerReadingBuffer, StartsAtZeroAndReturnsTheNewestReading)
{
    TunerReadingBuffer buffer;
    const auto initial = buffer.read();
    EXPECT_FALSE (initial.hasPitch);
    EXPECT_EQ (initial.frequencyHz, 0.0f);
    EXPECT_EQ (initial.midiNote, 0);
    EXPECT_EQ (initial.cents, 0.0f);
    EXPECT_EQ (initial.confidence, 0.0f);
    EXPECT_EQ (initial.level, 0.0f);
    EXPECT_EQ (initial.timeSeconds, 0.0);
    // The index starts at slot 0, so the first publication lands in slot 1 and the index then
    // follows i % 2.
    EXPECT_EQ (buffer.publishedIndex.load(), 0u);

    for (int i = 1; i <= 5; ++i)
    {
        const auto r = readingNumber (i);
        buffer.publish (r);
        EXPECT_EQ (buffer.publishedIndex.load(), (uint32_t) (i % 2));   // the slots alternate

        const auto back = buffer.read();
        EXPECT_EQ (back.hasPitch, r.hasPitch);
        EXPECT_EQ (back.frequencyHz, r.frequencyHz);
        EXPECT_EQ (back.midiNote, r.midiNote);
        EXPECT_EQ (back.cents, r.cents);
        EXPECT_EQ (back.confidence, r.confidence);
        EXPECT_EQ (back.level, r.level);
        EXPECT_EQ (back.timeSeconds, r.timeSeconds);
    }
}

// A reader that copies while the writer publishes as fast as it can never sees
// half of one reading and half of another, and never goes back in time.
TEST (TunerReadingBuffer, ConcurrentReadsAreAlwaysWholeAndInOrder)
{
    TunerReadingBuffer buffer;
    constexpr int last = 300000;
    std::atomic<bool> writerDone { false };

    std::thread writer ([&]
    {
        for (int i = 1; i <= last; ++i)
            buffer.publish (readingNumber (i));
        writerDone = true;
    });

    int previous = 0, torn = 0, backwards = 0;
    long copies = 0;

    for (;;)
    {
        // Loading writerDone before the copy means the final copy starts after the last publish,
        // so previous must end at last.
        const bool finished = writerDone.load();
        const auto r = buffer.read();
        ++copies;
        if (! isWhole (r)) ++torn;
        // midiNote equals the publication number, so a drop means an older reading was seen after
        // a newer one.
        if (r.midiNote < previous) ++backwards;
        previous = r.midiNote;
        if (finished)
            break;
    }

    writer.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (previous, last);
    EXPECT_GT (copies, 1);
}

TEST (TunerReadingBuffer, PublishAndReadAllocateNothingAndTakeNoLock)
{
    TunerReadingBuffer buffer;
    RealtimeGuard::Scope guard;

    for (int i = 0; i < 1000; ++i)
    {
        buffer.publish (readingNumber (i));
        // A read straight after a publish returns that same reading.
        EXPECT_EQ (buffer.read().midiNote, i);
    }

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (guard.counts().allocations, 0);
        EXPECT_EQ (guard.counts().locks, 0);
    }
}
