#pragma once

#include <algorithm>
#include <array>
#include <cmath>

// Note lengths of the TIME delay's divisions, in quarter notes, by the index of
// `delayRackDivision`. Triplets are stored with six decimals on purpose: synced
// times are computed from exactly these values.
namespace DelayDivisions
{
    constexpr std::array<double, 14> beats { 4.0, 3.0, 2.0, 1.333333, 1.5, 1.0, 0.666667,
                                             0.75, 0.5, 0.333333, 0.375, 0.25, 0.166667, 0.125 };

    constexpr double minimumMilliseconds = 20.0;
    constexpr double maximumMilliseconds = 2000.0;

    inline double beatsFor (int division) noexcept
    {
        if (division < 0)
            return 4.0;

        return beats[(size_t) std::min (division, (int) beats.size() - 1)];
    }

    // The synced delay time at a tempo, within the delay's 20 .. 2000 ms.
    inline double syncedMilliseconds (double tempoBpm, int division) noexcept
    {
        return std::clamp (60000.0 / tempoBpm * beatsFor (division), minimumMilliseconds, maximumMilliseconds);
    }
}
