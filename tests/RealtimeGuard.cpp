/*
 * Counts, per thread, the heap calls and lock or wait calls made while a RealtimeGuard::Scope is
 * open. Scopes form a thread-local stack linked through previous, with innermost at its head.
 * Replaced C allocation functions, global operator new and delete, and pthread and semaphore lock
 * functions each report to Recorder::record before doing the real work. record adds the event to
 * every open scope on the thread and may print a trace. The thread-local busy flag keeps the
 * guard's own lookups and tracing out of the counts.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

// glibc's allocator under the names it exports for allocators that wrap it.
// Forwarding to these (rather than to dlsym (RTLD_NEXT, "malloc")) keeps the
// wrappers free of dlsym, which itself allocates.
extern "C"
{
    // Every heap replacement below ends in one of these; operator new and delete reach them only
    // through malloc, posix_memalign and free.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
}

namespace RealtimeGuard
{
    namespace
    {
        // Head of this thread's stack of open scopes. While it is null the thread is unguarded,
        // and record returns at once.
        thread_local Scope* innermost = nullptr;
    }

    // Pushes this scope: it remembers the current head and then becomes the head. The destructor
    // restores the remembered head unconditionally, so scopes must end in the reverse order of
    // their construction.
    Scope::Scope() noexcept : previous (innermost)
    {
        innermost = this;
    }

    Scope::~Scope()
    {
        innermost = previous;
    }

    // Because record adds each event to every scope on the chain, an outer scope's totals include
    // what its inner scopes saw.
    Counts Scope::counts() const noexcept
    {
        return own;
    }
}

// The counting replacements: left out where a sanitizer owns the heap and the
// locks (see RealtimeGuard.h).
#if QORVANE_REALTIME_GUARD_COUNTS

namespace RealtimeGuard
{
    namespace
    {
        // Set while the guard does its own work (looking up a function, printing
        // a backtrace), so that what that work does is not counted.
        thread_local bool busy = false;

        // A free is also counted as an allocation, so Counts::allocations covers every heap call.
        enum class Event { allocation, free, lock };

        // Reads the environment on every counted event. The variable traces when it is set,
        // non-empty and its first character is not '0': "1" traces, while "0" and "00" do not.
        bool tracing (Event event) noexcept
        {
            const char* value = std::getenv (event == Event::lock ? "QORVANE_TRACE_LOCKS" : "QORVANE_TRACE_ALLOCATIONS");
            return value != nullptr && *value != '\0' && *value != '0';
        }

        void writeTrace (const char* what, std::size_t bytes) noexcept
        {
            char line[128];
            // snprintf returns the length the full line would have. The write below is capped at
            // 127 bytes, so a truncated line never reads past the buffer.
            const int length = bytes > 0 ? std::snprintf (line, sizeof (line), "RealtimeGuard: %s, %zu bytes\n", what, bytes)
                                         : std::snprintf (line, sizeof (line), "RealtimeGuard: %s\n", what);

            if (length > 0)
            {
                const auto written = ::write (STDERR_FILENO, line, (std::size_t) std::min (length, (int) sizeof (line) - 1));
                (void) written;
            }

            // Frames go straight to stderr through backtrace_symbols_fd, which writes to the
            // descriptor instead of building a string array.
            void* frames[32];
            backtrace_symbols_fd (frames, backtrace (frames, 32), STDERR_FILENO);
        }

        // The first backtrace loads the unwinder; do it before any test runs.
        [[maybe_unused]] __attribute__ ((constructor)) void loadTheUnwinder()
        {
            // The first backtrace can allocate while it loads the unwinder. Running it from a
            // static constructor keeps that work out of every scope.
            void* frame[1];
            backtrace (frame, 1);
        }

        // The next definition of a libc function, looked up once.
        void* next (std::atomic<void*>& cache, const char* name) noexcept
        {
            // The acquire load pairs with the release store below. Two threads racing on the first
            // call may each look the function up and store it.
            void* function = cache.load (std::memory_order_acquire);

            if (function == nullptr)
            {
                // Restores the earlier value instead of clearing it. next can run while busy is
                // already set, and clearing it would count the rest of that work.
                const bool wasBusy = busy;
                busy = true;
                function = dlsym (RTLD_NEXT, name);
                busy = wasBusy;
                cache.store (function, std::memory_order_release);
            }

            return function;
        }
    }

    // A friend of Scope, so it can reach each scope's own and previous fields.
    struct Recorder
    {
        static void record (Event event, const char* what, std::size_t bytes = 0) noexcept
        {
            if (innermost == nullptr || busy)
                return;

            // Every open scope is counted. For example, with an outer and an inner scope open, one
            // malloc makes allocations 1 in both.
            for (auto* scope = innermost; scope != nullptr; scope = scope->previous)
            {
                auto& counts = scope->own;

                if (event == Event::lock)
                {
                    ++counts.locks;
                }
                else
                {
                    ++counts.allocations;

                    // A free adds one to allocations and one to frees.
                    if (event == Event::free)
                        ++counts.frees;
                }
            }

            if (tracing (event))
            {
                // Heap calls and locks made inside snprintf or backtrace are neither counted nor
                // traced again.
                busy = true;
                writeTrace (what, bytes);
                busy = false;
            }
        }
    };
}

using RealtimeGuard::Event;
using RealtimeGuard::Recorder;

//==============================================================================
// The C heap. Every entry point glibc lets a program replace is replaced, so
// that JUCE's HeapBlock, the standard library and libc's own helpers (strdup,
// fopen) are all seen.
extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        // Counted before the call, so a malloc that fails still counts.
        Recorder::record (Event::allocation, "malloc", size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        // The product appears only in the trace line; the real calloc gets count and size
        // separately.
        Recorder::record (Event::allocation, "calloc", count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        // realloc of a non-null block to size 0 counts as a free. Any other call, including
        // realloc (nullptr, n), counts as an allocation.
        Recorder::record (p != nullptr && size == 0 ? Event::free : Event::allocation, "realloc", size);
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept
    {
        // free (nullptr) is not counted, so deleting a null pointer costs nothing.
        if (p != nullptr)
            Recorder::record (Event::free, "free");

        __libc_free (p);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        // Rejected before counting, with *result left untouched. On a 64-bit build, alignment 24
        // fails the power-of-two test and 4 fails the multiple-of-pointer-size test.
        if (alignment == 0 || alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        Recorder::record (Event::allocation, "posix_memalign", size);

        if (void* p = __libc_memalign (alignment, size))
        {
            *result = p;
            return 0;
        }

        return ENOMEM;
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        // Only a power of two is required here; posix_memalign also demands a multiple of the
        // pointer size.
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        {
            errno = EINVAL;
            return nullptr;
        }

        Recorder::record (Event::allocation, "aligned_alloc", size);
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        // memalign, valloc and pvalloc forward without checks; glibc's own functions decide what
        // to do with their arguments.
        Recorder::record (Event::allocation, "memalign", size);
        return __libc_memalign (alignment, size);
    }

    void* valloc (std::size_t size) noexcept
    {
        Recorder::record (Event::allocation, "valloc", size);
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size) noexcept
    {
        Recorder::record (Event::allocation, "pvalloc", size);
        return __libc_pvalloc (size);
    }
}

//==============================================================================
// operator new and delete go through the counted C heap above: each call is
// counted once, by the function that does the work.
namespace
{
    void* allocate (std::size_t size)
    {
        // A size of 0 becomes 1, so new always returns a distinct non-null pointer. std::malloc
        // here is the counted replacement above, so the call is counted there once.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        void* p = nullptr;
        // Alignment is raised to at least the pointer size to pass posix_memalign's check. For
        // example, align_val_t 4 becomes 8 on a 64-bit build.
        const auto a = std::max (static_cast<std::size_t> (alignment), sizeof (void*));

        if (posix_memalign (&p, a, size == 0 ? 1 : size) == 0)
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// The nothrow forms return null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
// Every delete ends in free, which counts a non-null pointer. The size and alignment are unused
// because glibc's free also releases aligned blocks.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

//==============================================================================
// Locks and waits: every form that can block, or that takes a lock when it can,
// is counted on a guarded thread; the real function does the work.
#define QORVANE_COUNTED_LOCK(function, parameters, arguments)                                        \
    int function parameters                                                                          \
    {                                                                                                \
        static std::atomic<void*> real { nullptr };                                                  \
        Recorder::record (Event::lock, #function);                                                   \
        return reinterpret_cast<decltype (&function)> (RealtimeGuard::next (real, #function)) arguments; \
    }

// Each macro line below defines one exported wrapper. A function-local atomic caches the next
// definition. The lock is recorded before the real call, so a failed try-lock or a timed-out wait
// still counts. The first call's dlsym runs with busy set and is not counted.
extern "C"
{
    QORVANE_COUNTED_LOCK (pthread_mutex_lock, (pthread_mutex_t* m), (m))
    QORVANE_COUNTED_LOCK (pthread_mutex_trylock, (pthread_mutex_t* m), (m))
    QORVANE_COUNTED_LOCK (pthread_mutex_timedlock, (pthread_mutex_t* m, const timespec* t), (m, t))
    QORVANE_COUNTED_LOCK (pthread_mutex_clocklock, (pthread_mutex_t* m, clockid_t c, const timespec* t), (m, c, t))

    QORVANE_COUNTED_LOCK (pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
    QORVANE_COUNTED_LOCK (pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
    QORVANE_COUNTED_LOCK (pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
    QORVANE_COUNTED_LOCK (pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
    QORVANE_COUNTED_LOCK (pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const timespec* t), (l, t))
    QORVANE_COUNTED_LOCK (pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const timespec* t), (l, t))
    QORVANE_COUNTED_LOCK (pthread_rwlock_clockrdlock, (pthread_rwlock_t* l, clockid_t c, const timespec* t), (l, c, t))
    QORVANE_COUNTED_LOCK (pthread_rwlock_clockwrlock, (pthread_rwlock_t* l, clockid_t c, const timespec* t), (l, c, t))

    QORVANE_COUNTED_LOCK (pthread_spin_lock, (pthread_spinlock_t* l), (l))
    QORVANE_COUNTED_LOCK (pthread_spin_trylock, (pthread_spinlock_t* l), (l))

    QORVANE_COUNTED_LOCK (pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
    QORVANE_COUNTED_LOCK (pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t), (c, m, t))
    QORVANE_COUNTED_LOCK (pthread_cond_clockwait, (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))

    QORVANE_COUNTED_LOCK (sem_wait, (sem_t* s), (s))
    QORVANE_COUNTED_LOCK (sem_trywait, (sem_t* s), (s))
    QORVANE_COUNTED_LOCK (sem_timedwait, (sem_t* s, const timespec* t), (s, t))
    QORVANE_COUNTED_LOCK (sem_clockwait, (sem_t* s, clockid_t c, const timespec* t), (s, c, t))
}

#undef QORVANE_COUNTED_LOCK

#endif // QORVANE_REALTIME_GUARD_COUNTS
