#include "HostedQorvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Every allocation in this process, the bundle's included, goes through these.
// Only those made on a thread that asked for counting are recorded. The whole
// family is replaced, the nothrow, aligned and sized forms too, so that every
// block is taken and given back by the same pair (the standard library asks
// for nothrow blocks and frees them with the plain delete).
namespace
{
    thread_local bool countingOnThisThread = false;
    thread_local std::vector<std::size_t>* allocationSizes = nullptr;

    void record (std::size_t size)
    {
        if (countingOnThisThread && allocationSizes != nullptr)
        {
            countingOnThisThread = false;   // the record itself may allocate
            allocationSizes->push_back (size);
            countingOnThisThread = true;
        }
    }

    void* allocate (std::size_t size) noexcept
    {
        record (size);
        return std::malloc (size > 0 ? size : 1);
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
    {
        record (size);
        void* p = nullptr;
        const auto a = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
        return posix_memalign (&p, a, size > 0 ? size : 1) == 0 ? p : nullptr;
    }

    void* allocateOrThrow (void* p)
    {
        if (p == nullptr)
            throw std::bad_alloc();

        return p;
    }
}

void* operator new (std::size_t size)                                           { return allocateOrThrow (allocate (size)); }
void* operator new[] (std::size_t size)                                         { return allocateOrThrow (allocate (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept           { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept         { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a)                       { return allocateOrThrow (allocateAligned (size, a)); }
void* operator new[] (std::size_t size, std::align_val_t a)                     { return allocateOrThrow (allocateAligned (size, a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }

void operator delete (void* p) noexcept                                         { std::free (p); }
void operator delete[] (void* p) noexcept                                       { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                            { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                          { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                  { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                     { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept          { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept        { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace qorvane::host
{
    // After the first block a host's process call must not allocate. JUCE 7.0.5's
    // VST3 wrapper does, once per call and outside the plug-in's processBlock: it
    // copies the input bus's channel mapping, whose index list is a
    // std::vector<int> (ClientBufferMapperData::setUpInputChannels in
    // juce_VST3Common.h, "const auto mapping = map[busIndex];"), 8 bytes for a
    // stereo input. No layout, setting or call order avoids that copy; anything
    // beyond it is ours.
    TEST (HostedAllocation, ProcessCallsAllocateNothingButTheWrappersMappingCopy)
    {
        juce::String error;
        const auto instance = createInstance (48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::vector<std::size_t> sizes;
        sizes.reserve (4096);
        constexpr int blocks = 200;

        const auto processBlocks = [&] (int count, bool counted)
        {
            for (int b = 0; b < count; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (b * 256 + i + 40 * ch)));

                allocationSizes = counted ? &sizes : nullptr;
                countingOnThisThread = counted;
                instance->processBlock (buffer, midi);
                countingOnThisThread = false;
                allocationSizes = nullptr;
            }
        };

        // The first block may set things up.
        processBlocks (1, false);

        // The rack and the delay running, and a parameter moving between blocks.
        int switchedOn = 0;

        for (auto* parameter : instance->getParameters())
        {
            const auto name = parameter->getName (64);

            if (name == "TIME Delay Power" || name == "FLOOD Reverb Power" || name == "CIRCLE Chorus Power")
            {
                parameter->setValueNotifyingHost (1.0f);
                ++switchedOn;
            }
        }

        ASSERT_EQ (switchedOn, 3);

        processBlocks (blocks, true);

        EXPECT_LE (sizes.size(), (size_t) blocks) << "more than one allocation a process call";

        for (const auto size : sizes)
            EXPECT_EQ (size, 2 * sizeof (int)) << "an allocation that is not the wrapper's mapping copy";

        instance->releaseResources();
    }
}
