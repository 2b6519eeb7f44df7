/*
 * Checks byte strings against well-formed UTF-8 and repairs them. sequenceLength judges the one
 * sequence at a lead byte, and check walks a buffer with it, stopping at the first bad sequence.
 * toString converts only bytes that pass. repaired copies good sequences and puts U+FFFD in place
 * of each bad part, skipping badLength bytes. Each loop copies or skips ASCII bytes itself before
 * it calls sequenceLength.
 */
#include "WellFormedUtf8.h"

#include <cstring>

namespace
{
    bool isContinuation (unsigned char b) noexcept { return (b & 0xc0u) == 0x80u; }
}

std::size_t WellFormedUtf8::sequenceLength (const unsigned char* bytes, std::size_t available,
                                            std::size_t& badLength) noexcept
{
    // The default of 1 is what every early return below leaves, so a bad lead or a bad second byte
    // is replaced on its own.
    badLength = 1;
    if (available == 0)
        return 0;

    const auto lead = bytes[0];
    if (lead < 0x80u)
        return 1;

    // The range of the second byte depends on the lead: it rules out the
    // overlong forms (E0, F0), the surrogates (ED) and code points past
    // U+10FFFF (F4). Leads C0, C1 and F5..FF start no well-formed sequence.
    std::size_t length = 0;
    // Example: E0 followed by 0x9F falls below secondLow 0xA0, which would be an overlong
    // three-byte form, so 0 is returned with badLength 1.
    unsigned char secondLow = 0x80u, secondHigh = 0xbfu;

    if (lead >= 0xc2u && lead <= 0xdfu)       length = 2;
    else if (lead == 0xe0u)                   { length = 3; secondLow = 0xa0u; }
    else if (lead >= 0xe1u && lead <= 0xecu)  length = 3;
    else if (lead == 0xedu)                   { length = 3; secondHigh = 0x9fu; }
    else if (lead >= 0xeeu && lead <= 0xefu)  length = 3;
    else if (lead == 0xf0u)                   { length = 4; secondLow = 0x90u; }
    else if (lead >= 0xf1u && lead <= 0xf3u)  length = 4;
    else if (lead == 0xf4u)                   { length = 4; secondHigh = 0x8fu; }
    else
        return 0;

    // With badLength still 1, the caller reads this second byte again as a lead, so a good
    // character after a bad lead is not swallowed.
    if (available < 2 || bytes[1] < secondLow || bytes[1] > secondHigh)
        return 0;

    for (std::size_t i = 2; i < length; ++i)
    {
        // Example: E2 82 followed by 'A' gives badLength 2, so both bytes become one replacement
        // and 'A' is read next. A sequence cut off by the end of the buffer is handled the same
        // way.
        if (i >= available || ! isContinuation (bytes[i]))
        {
            badLength = i;
            return 0;
        }
    }

    return length;
}

bool WellFormedUtf8::check (const char* bytes, std::size_t length) noexcept
{
    // A null pointer counts as well-formed only when no bytes are asked for.
    if (bytes == nullptr)
        return length == 0;

    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    std::size_t i = 0, bad = 0;

    while (i < length)
    {
        if (p[i] < 0x80u)
        {
            ++i;
            continue;
        }

        const auto n = sequenceLength (p + i, length - i, bad);
        if (n == 0)
            return false;
        // n is 1 to 4 here, so the loop always moves forward.
        i += n;
    }

    return true;
}

bool WellFormedUtf8::check (const char* nulTerminated) noexcept
{
    return nulTerminated == nullptr || check (nulTerminated, std::strlen (nulTerminated));
}

bool WellFormedUtf8::check (const juce::MemoryBlock& bytes) noexcept
{
    return check (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

std::optional<juce::String> WellFormedUtf8::toString (const char* bytes, std::size_t length)
{
    if (! check (bytes, length))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, static_cast<int> (length));
}

std::optional<juce::String> WellFormedUtf8::toString (const char* nulTerminated)
{
    // Null gives an empty string, not nothing.
    if (nulTerminated == nullptr)
        return juce::String();

    return toString (nulTerminated, std::strlen (nulTerminated));
}

std::string WellFormedUtf8::repaired (const char* bytes, std::size_t length, bool* replaced)
{
    if (replaced != nullptr)
        *replaced = false;

    std::string out;
    if (bytes == nullptr || length == 0)
        return out;

    // The output is longer than the input only where a bad part shorter than three bytes becomes
    // the three-byte replacement.
    out.reserve (length);
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    std::size_t i = 0, bad = 0;

    while (i < length)
    {
        if (p[i] < 0x80u)
        {
            out.push_back (static_cast<char> (p[i++]));
            continue;
        }

        if (const auto n = sequenceLength (p + i, length - i, bad); n != 0)
        {
            out.append (bytes + i, n);
            i += n;
            continue;
        }

        out.append (replacementCharacter);
        // bad is at least 1, so the loop always moves forward.
        i += bad;

        if (replaced != nullptr)
            *replaced = true;
    }

    return out;
}

juce::String WellFormedUtf8::repairedString (const char* bytes, std::size_t length, bool* replaced)
{
    const auto text = repaired (bytes, length, replaced);
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}
