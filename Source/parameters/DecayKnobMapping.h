#pragma once

#include <algorithm>
#include <cmath>

// The reverb decay knob's curve: a power-shaped logarithmic map through a
// minimum (knob 0), a middle (knob 0.5) and a maximum (knob 1) time in seconds.
// Shared by the reverb core, the tail length and the knob's value text.
inline float mapDecayKnobToSeconds (float knob, float minSeconds, float midSeconds, float maxSeconds) noexcept
{
    const float lo = std::max (minSeconds, 0.05f);
    const float hi = std::max (maxSeconds, lo + 0.05f);
    const float mid = (lo + 0.01f > midSeconds) ? lo + 0.01f : std::min (hi - 0.01f, midSeconds);
    const float ratio = hi / lo;

    if (ratio <= 1.0001f)
        return lo;

    const float t = std::clamp (std::log (mid / lo) / std::log (ratio), 0.01f, 0.99f);
    float p = std::log (t) / std::log (0.5f);

    if (! std::isfinite (p) || p < 0.05f)
        p = 1.0f;

    const float k = std::clamp (knob, 0.0f, 1.0f);
    return lo * std::pow (ratio, std::pow (k, p));
}
