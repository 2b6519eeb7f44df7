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

    // At low sample rates (8 kHz, a validator's 1,234.5678 Hz) a pickup's
    // resonance or a body mode can lie past half the rate, where a biquad
    // design turns unstable: every design is made at 0.45 of the rate at most.
    // At 44.1 kHz and above every frequency used lies below that, so the
    // samples there are unchanged.
    constexpr double highestDesignFraction = 0.45;

    inline double heldFrequency (double hz, double rate)
    {
        return std::min (hz, highestDesignFraction * rate);
    }

    // A string's pitch held where its loop, `shortestPeriod` samples long
    // (delay line, loss filter and tuning all-pass), can still be tuned: above
    // it the all-pass would need a negative fraction and turn unstable. At
    // 44.1 kHz and above every note played lies far below.
    inline double playableFrequency (double hz, double rate, double shortestPeriod)
    {
        return std::min (hz, rate / shortestPeriod);
    }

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
