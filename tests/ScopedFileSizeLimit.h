#pragma once

#include <csignal>

#include <sys/resource.h>

// No file of this process may grow past limit bytes while it lives: a write
// past it takes what fits and then fails, as on a disk that fills up (a limit
// of 0: every write fails, as on a full disk). SIGXFSZ is ignored meanwhile, so
// the write returns its short count instead of ending the process.
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t limit)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = limit;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
