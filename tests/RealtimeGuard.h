#pragma once

#include <atomic>

// Counts heap allocations and mutex locks made by the current thread while a
// RealtimeGuard::Scope is alive. The test executable replaces the global
// operator new and interposes pthread's mutex and condition calls, so anything
// JUCE or the standard library does on the audio path is seen.
namespace RealtimeGuard
{
    struct Counts
    {
        long allocations = 0;
        long locks = 0;
    };

    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Counts counts() const noexcept;

    private:
        Scope* previous;
    };
}
