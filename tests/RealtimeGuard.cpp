#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace
{
    thread_local RealtimeGuard::Counts* active = nullptr;
    thread_local bool reentered = false;

    void countAllocation() noexcept
    {
        if (active != nullptr && ! reentered)
            ++active->allocations;
    }

    void countLock() noexcept
    {
        if (active != nullptr && ! reentered)
        {
            ++active->locks;

            if (std::getenv ("QORVANE_TRACE_LOCKS") != nullptr)
            {
                reentered = true;
                void* frames[32];
                backtrace_symbols_fd (frames, backtrace (frames, 32), 2);
                reentered = false;
            }
        }
    }

    void* allocate (std::size_t size)
    {
        countAllocation();

        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        countAllocation();
        void* p = nullptr;

        if (posix_memalign (&p, static_cast<std::size_t> (alignment), size == 0 ? 1 : size) == 0)
            return p;

        throw std::bad_alloc();
    }

    template <typename Function>
    Function realFunction (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
}

namespace RealtimeGuard
{
    thread_local Counts scopeCounts;
    thread_local Scope* innermost = nullptr;

    Scope::Scope() noexcept : previous (innermost)
    {
        innermost = this;
        scopeCounts = {};
        active = &scopeCounts;
    }

    Scope::~Scope()
    {
        innermost = previous;
        active = previous != nullptr ? &scopeCounts : nullptr;
    }

    Counts Scope::counts() const noexcept
    {
        return scopeCounts;
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { countAllocation(); return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { countAllocation(); return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// Locks taken on a guarded thread are counted; the real functions do the work.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        static auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        countLock();
        return real (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        countLock();
        return real (m);
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        static auto real = realFunction<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
        countLock();
        return real (c, m);
    }
}
