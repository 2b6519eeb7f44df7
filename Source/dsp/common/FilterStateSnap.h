#pragma once

#include <cmath>

// Ends a recursive filter's ring in exact zeros without kicking it. JUCE's
// snapToZero sets each state value within +-1e-8 to 0 on its own; while the
// others still ring, a value passing zero is then cut short, which feeds the
// filter a step of up to 1e-8. Once per block that is harmless, but a host's
// blocks of a sample or two snap after every sample, and a section whose poles
// lie near z = 1 turns those steps back into a ring that never dies away.
// Snapped together, the values reach zero only once all of them are spent, and
// a silent input then gives exact zeros from there on.
//
// As JUCE's rule has it, a NaN is never kept: it becomes 0 at every snap.
namespace FilterStateSnap
{
    // JUCE's snapToZero limit.
    constexpr float limit = 1.0e-8f;

    template <typename T>
    inline bool isBeyond (T value, T within) noexcept
    {
        return value < -within || value > within;
    }

    // All of a filter's state values become 0 once none lies beyond +-within.
    template <typename T, typename... Rest>
    inline void snapTogether (T within, T& first, Rest&... rest) noexcept
    {
        const bool ringing = isBeyond (first, within) || (isBeyond (static_cast<T> (rest), within) || ...);
        const auto settle = [ringing] (auto& value) noexcept
        {
            if (! ringing || std::isnan (value))
                value = 0;
        };

        settle (first);
        (settle (rest), ...);
    }
}
