#pragma once

// A process out of file descriptors, as far as pipes go: while one of these
// lives, every pipe2 call of this program fails with EMFILE. The test program
// defines pipe2, which otherwise calls the real one.

namespace StandaloneTest
{

class ScopedFailingPipes
{
public:
    ScopedFailingPipes();
    ~ScopedFailingPipes();

    ScopedFailingPipes (const ScopedFailingPipes&) = delete;
    ScopedFailingPipes& operator= (const ScopedFailingPipes&) = delete;

    // The pipe2 calls refused so far.
    int getRefusals() const noexcept;
};

} // namespace StandaloneTest
