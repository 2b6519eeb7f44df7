/*
 * Replaces pipe2 for the test program: while any ScopedFailingPipes lives, the shared scope count
 * is above zero, so each call fails with EMFILE and is counted; otherwise the call passes on.
 */
#include "FailingPipes.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace
{
    std::atomic<int> failingScopes { 0 }, refusals { 0 };
}

namespace StandaloneTest
{

ScopedFailingPipes::ScopedFailingPipes()   { failingScopes.fetch_add (1); }
ScopedFailingPipes::~ScopedFailingPipes()  { failingScopes.fetch_sub (1); }
int ScopedFailingPipes::getRefusals() const noexcept { return refusals.load(); }

} // namespace StandaloneTest

extern "C" int pipe2 (int fds[2], int flags) noexcept
{
    if (failingScopes.load() > 0)
    {
        refusals.fetch_add (1);
        errno = EMFILE;
        return -1;
    }

    using Pipe2 = int (*) (int*, int);
    // Looked up once, on the first call passed on.
    static const auto real = reinterpret_cast<Pipe2> (dlsym (RTLD_NEXT, "pipe2"));
    return real (fds, flags);
}
