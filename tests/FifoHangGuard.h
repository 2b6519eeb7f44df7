#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Watches a load on this thread: should it hang in the open of the FIFO, the
// guard gives the FIFO a writer after a generous while, so that the open
// returns, and reports that it had to.
class FifoHangGuard
{
public:
    explicit FifoHangGuard (const juce::File& fifo)
        : path (fifo.getFullPathName()),
          watcher ([this]
          {
              if (done.wait (30000))
                  return;

              hung = true;

              while (! done.wait (50))
              {
                  const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK);

                  if (fd >= 0)
                      ::close (fd);
              }
          })
    {
    }

    ~FifoHangGuard()   { finish(); }

    // True when the guard had to step in.
    bool finish()
    {
        done.signal();

        if (watcher.joinable())
            watcher.join();

        return hung;
    }

private:
    juce::String path;
    juce::WaitableEvent done { true };
    std::atomic<bool> hung { false };
    std::thread watcher;
};
