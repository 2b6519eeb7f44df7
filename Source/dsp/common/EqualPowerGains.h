#pragma once

#include <algorithm>
#include <cmath>

// Dry and wet gains of an equal-power mix for a wet share 0..1: the summed
// power of two uncorrelated signals stays constant across the travel. A share
// that is not a number counts as 0. Pure; any thread; no allocation.
struct EqualPowerGains
{
    float dry = 1.0f;
    float wet = 0.0f;

    static EqualPowerGains forShare (float share) noexcept
    {
        constexpr float quarterTurn = 1.5707963267948966f;
        const float angle = (share > 0.0f ? std::min (share, 1.0f) : 0.0f) * quarterTurn;
        return { std::cos (angle), std::sin (angle) };
    }
};
