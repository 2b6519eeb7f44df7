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
namespace RealtimeGuard
{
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
