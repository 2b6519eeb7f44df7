#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// What the synthetic guitars share: their noise and the pick that starts a
// string. Both renderers are deterministic, so the arithmetic here must not
// change: the benchmark's and the tests' phrase is made from it.
namespace GuitarSynthesis
{
    constexpr double pi = 3.14159265358979323846;

    // Plain 32-bit xorshift: the same noise everywhere.
    struct Noise
    {
        uint32_t state;

        double next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (double) state / 2147483648.0 - 1.0;
        }
    };

    // The pick: a one-period burst of noise, low-passed at cutoffHz (how hard
    // it strikes) and combed by where on the string it strikes (0..1), written
    // into line[0 .. length) without offset and peaking at velocity.
    inline void writePickBurst (std::vector<double>& line, int length, double cutoffHz, double rate,
                                double position, double velocity, Noise& noise)
    {
        const double smoothing = std::exp (-2.0 * pi * cutoffHz / rate);
        std::vector<double> burst ((size_t) length);
        double smoothed = 0.0;

        for (auto& s : burst)
        {
            smoothed = smoothing * smoothed + (1.0 - smoothing) * noise.next();
            s = smoothed;
        }

        const int combDelay = std::max (1, (int) std::lround (position * length));
        double mean = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double combed = burst[(size_t) i] - (i >= combDelay ? burst[(size_t) (i - combDelay)] : 0.0);
            line[(size_t) i] = combed;
            mean += combed;
        }

        mean /= length;
        double peak = 1.0e-9;

        for (int i = 0; i < length; ++i)
            peak = std::max (peak, std::abs (line[(size_t) i] -= mean));

        for (int i = 0; i < length; ++i)
            line[(size_t) i] *= velocity / peak;
    }
}
