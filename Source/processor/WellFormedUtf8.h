#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

// Bytes that come from outside (directory entries, host states, preset and
// settings files, JACK's port names) are checked here before any juce::String
// walks them. JUCE keeps bytes that are not UTF-8 as they are, and its UTF-8
// walk then trusts every lead byte, stepping past the end of a name that ends
// in one; its own validity check also lets overlong forms through, so that
// "\xc0\xaf" would read as '/'.
//
// Well-formed means RFC 3629: the shortest form only, no surrogate
// (U+D800..U+DFFF), nothing above U+10FFFF. A NUL byte is well-formed here;
// callers that need none check for it themselves. Any thread; allocates only
// where it returns a new string.
struct WellFormedUtf8
{
    static constexpr const char* replacementCharacter = "\xef\xbf\xbd";   // U+FFFD

    static bool check (const char* bytes, std::size_t length) noexcept;
    static bool check (const char* nulTerminated) noexcept;
    static bool check (const juce::MemoryBlock& bytes) noexcept;

    // The bytes as a juce::String when they are well-formed, else nothing.
    static std::optional<juce::String> toString (const char* bytes, std::size_t length);
    static std::optional<juce::String> toString (const char* nulTerminated);

    // The bytes with each ill-formed sequence replaced by U+FFFD: every
    // maximal part of a sequence that could still have become well-formed is
    // one replacement, every other bad byte one of its own (the Unicode
    // Standard's recommended practice, so that a reader never swallows a good
    // character after a bad lead byte). `replaced` tells whether anything was.
    static std::string repaired (const char* bytes, std::size_t length, bool* replaced = nullptr);
    static juce::String repairedString (const char* bytes, std::size_t length, bool* replaced = nullptr);

    // Length in bytes of the well-formed sequence that starts at `bytes`
    // (1 to 4), or 0 when none does: then the length of the maximal part to
    // replace is given in `badLength` (at least 1).
    static std::size_t sequenceLength (const unsigned char* bytes, std::size_t available,
                                       std::size_t& badLength) noexcept;
};
