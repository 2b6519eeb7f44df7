#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

// Two blocks of the same bytes. MemoryBlock's own comparison hands memcmp the
// null data of an empty block, which it must not be given.
inline bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize()
        && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}
