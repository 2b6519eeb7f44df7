#pragma once

// Counts what the current thread does to the heap and to locks while a
// RealtimeGuard::Scope is alive. The test executable interposes the C heap
// (malloc, calloc, realloc, free, the aligned forms), replaces the global
// operator new and delete, and interposes pthread's mutex, read-write lock,
// spin lock and condition waits and the POSIX semaphore waits, try- and
// timed forms included. Anything JUCE, the standard library or our code does
// on the audio path is seen; other threads are never counted.
//
// Scopes nest: an event counts in every scope open on the thread, so an outer
// scope's totals include everything its inner scopes saw.
//
// QORVANE_TRACE_ALLOCATIONS=1 and QORVANE_TRACE_LOCKS=1 print a line and a
// backtrace to stderr for every counted heap call or lock.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the heap and
// the locks: replacements of ours would bypass it. There the guard is compiled
// without them and counts nothing. A test that does nothing but count says it
// is skipped; a test that also plays audio, races threads or checks what comes
// out runs whole under the sanitizer and leaves out only its counting checks.

#include <gtest/gtest.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define QORVANE_REALTIME_GUARD_COUNTS 0
#else
 #define QORVANE_REALTIME_GUARD_COUNTS 1
#endif

// The first statement of a test that counts heap calls or locks: in a build
// whose guard counts nothing, the test is skipped rather than passed unchecked.
#define QORVANE_SKIP_UNLESS_THE_GUARD_COUNTS()                                                      \
    do                                                                                              \
    {                                                                                               \
        if (! RealtimeGuard::isCounting())                                                          \
            GTEST_SKIP() << "a sanitizer owns the heap and the locks in this build: the real-time " \
                            "guard counts nothing";                                                 \
    } while (false)

namespace RealtimeGuard
{
    // True when the guard sees the heap calls and locks of a guarded thread.
    constexpr bool isCounting() noexcept   { return QORVANE_REALTIME_GUARD_COUNTS != 0; }

    // Asked before a test's counting assertions, which run only when it is true:
    //
    //     if (RealtimeGuard::countsAreChecked())
    //         EXPECT_EQ (counts.allocations, 0);
    //
    // In a build whose guard counts nothing those assertions would pass on
    // zeros they never saw, so they are left out, and the test's result says so
    // in its "realtimeGuard" property; the rest of the test runs as everywhere.
    inline bool countsAreChecked()
    {
        if (isCounting())
            return true;

        ::testing::Test::RecordProperty ("realtimeGuard", "counting checks left out: a sanitizer owns the heap and the locks");
        return false;
    }

    struct Counts
    {
        long allocations = 0;   // every heap call: allocations, reallocations and frees
        long frees = 0;         // of those, the frees (a free on the audio thread is as bad)
        long locks = 0;         // lock, try-lock and timed-lock calls, condition and semaphore waits
    };

    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        Counts counts() const noexcept;

    private:
        friend struct Recorder;

        Counts own;
        Scope* previous;
    };
}
