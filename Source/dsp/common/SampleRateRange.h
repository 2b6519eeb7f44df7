#pragma once

// The sample rates the product works at: a host's rate and a user impulse
// response's alike. Below the lowest no engine has room for its filters; the
// highest keeps every line length and sample count the engines derive from a
// rate well inside an int. Anything else (no rate, infinity, a NaN) is refused
// where it comes in.
namespace SampleRateRange
{
    constexpr double lowest = 1000.0;     // Hz
    constexpr double highest = 768000.0;  // Hz

    constexpr bool contains (double rate) noexcept
    {
        // Written so that a NaN, which compares false with everything, is outside.
        return rate >= lowest && rate <= highest;
    }
}
