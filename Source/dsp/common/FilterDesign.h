#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// Every biquad the product designs goes through here: the bilinear-transform
// designs of the usual analogue prototypes (high-pass, low-pass, band-pass
// with 0 dB at its centre, peak, shelves; the shapes of
// juce::dsp::IIR::ArrayCoefficients), with two guarantees.
//
// No design reaches half the sample rate: there tan (pi f / rate) turns
// negative and the filter unstable. Hosts do run at 8 and 11.025 kHz, and
// validators at 1,234.5678 Hz; a design asked for above 0.45 of the rate is
// made there.
//
// Every design keeps its poles strictly inside the unit circle once in single
// precision. A low corner at a high rate (10-40 Hz at 192-384 kHz) puts its
// poles within a few millionths of z = 1, closer than one step of a float at
// a1 (near -2): computed in float, or merely rounded to the nearest float, the
// feedback pair lands on or beyond the circle and the filter runs away. So the
// design is computed in double, and the feedback pair rounded to the nearest
// floats that keep the poles inside. Where that takes a step from the nearest,
// the poles sit where the nearest stable float pair puts them: higher than
// asked and less damped, with the numerator left as designed. The filter stays
// stable but changes its shape: a 10 Hz high-pass at 384 kHz acts at about
// 20 Hz with some 4 dB of peak there, a 10 Hz low-pass loses some 13 dB at DC.
// Only corners under about 20 Hz at 176.4 kHz and above are moved so; no
// caller designs one there (the amplifier's lowest corner is 20 Hz).
//
// The makers return b0, b1, b2, a0, a1, a2 with a0 = 1, so that a filter's
// own division by a0 leaves them as they are; gains are linear. Nothing here
// allocates; any thread may call it.
namespace FilterDesign
{
    constexpr float highestFraction = 0.45f;   // of the sample rate

    // JUCE's own Q where a maker is called without one.
    constexpr float butterworthQ = (float) 0.70710678118654752440L;

    // The frequency a design at `sampleRate` is made at.
    inline float heldFrequency (double sampleRate, float frequencyHz) noexcept
    {
        return juce::jmin (frequencyHz, highestFraction * (float) sampleRate);
    }

    // A design in double, divided by a0.
    struct Design
    {
        double b0, b1, b2, a1, a2;
    };

    // z^2 + a1 z + a2 has both roots strictly inside the unit circle. With a1
    // and a2 floats, the sums are exact in double.
    inline bool polesInside (float a1, float a2) noexcept
    {
        const double p = a1, q = a2;
        return std::abs (q) < 1.0 && 1.0 + p + q > 0.0 && 1.0 - p + q > 0.0;
    }

    // The design in single precision: the feed-forward coefficients rounded to
    // the nearest float, the feedback pair to the nearest one whose poles lie
    // inside. Rounding to the nearest misses 1 + a1 + a2 > 0 only where that
    // margin is under a step of a1, that is with a pole near z = 1 and a1 near
    // -(1 + a2), no smaller than a2; one step of a1 then restores it. The same
    // holds for 1 - a1 + a2 near z = -1. The limit on steps only guards
    // against a design that is unstable in itself (a negative Q).
    inline std::array<float, 6> toFloat (const Design& d) noexcept
    {
        constexpr int mostSteps = 8;
        float a2 = (float) d.a2;

        if (a2 >= 1.0f)
            a2 = std::nextafter (1.0f, 0.0f);
        else if (a2 <= -1.0f)
            a2 = std::nextafter (-1.0f, 0.0f);

        float a1 = (float) d.a1;

        for (int step = 0; step < mostSteps && ! (1.0 + (double) a1 + (double) a2 > 0.0); ++step)
            a1 = std::nextafter (a1, 2.0f);

        for (int step = 0; step < mostSteps && ! (1.0 - (double) a1 + (double) a2 > 0.0); ++step)
            a1 = std::nextafter (a1, -2.0f);

        jassert (! (std::isfinite (a1) && std::isfinite (a2)) || polesInside (a1, a2));
        return { (float) d.b0, (float) d.b1, (float) d.b2, 1.0f, a1, a2 };
    }

    namespace Detail
    {
        constexpr double pi = juce::MathConstants<double>::pi;

        // The prewarped corner of the second-order designs: K = tan (pi f / rate).
        inline double prewarped (double sampleRate, float frequencyHz) noexcept
        {
            return std::tan (pi * (double) heldFrequency (sampleRate, frequencyHz) / sampleRate);
        }

        // The angle of the peak and shelf designs: w = 2 pi f / rate.
        inline double angle (double sampleRate, float frequencyHz) noexcept
        {
            return 2.0 * pi * (double) heldFrequency (sampleRate, frequencyHz) / sampleRate;
        }

        // The low shelf; the high shelf is its mirror about a quarter of the
        // rate (z to -z, cos w to -cos w), the odd coefficients changing sign.
        inline Design shelf (double sampleRate, float frequencyHz, float q, float gain, bool high) noexcept
        {
            const double w = angle (sampleRate, frequencyHz);
            const double a = std::sqrt (juce::jmax (0.0, (double) gain));
            const double c = high ? -std::cos (w) : std::cos (w);
            const double odd = high ? -1.0 : 1.0;
            const double beta = std::sin (w) * std::sqrt (a) / (double) q;
            const double up = a + 1.0, down = a - 1.0;
            const double scale = 1.0 / (up + down * c + beta);
            return { a * (up - down * c + beta) * scale, odd * 2.0 * a * (down - up * c) * scale,
                     a * (up - down * c - beta) * scale,
                     odd * -2.0 * (down + up * c) * scale, (up + down * c - beta) * scale };
        }

        // Poles of s^2 + s / Q + 1 after the bilinear transform, divided by
        // their a0 = 1 + K / Q + K^2; `scale` is 1 / a0.
        inline Design withSecondOrderPoles (double k, double q, double b0, double b1, double b2) noexcept
        {
            const double scale = 1.0 / (1.0 + k / q + k * k);
            return { b0 * scale, b1 * scale, b2 * scale, 2.0 * (k * k - 1.0) * scale, (1.0 - k / q + k * k) * scale };
        }
    }

    inline std::array<float, 6> makeHighPass (double sampleRate, float frequencyHz, float q) noexcept
    {
        // s^2 / (s^2 + s / Q + 1)
        const double k = Detail::prewarped (sampleRate, frequencyHz);
        return toFloat (Detail::withSecondOrderPoles (k, q, 1.0, -2.0, 1.0));
    }

    inline std::array<float, 6> makeLowPass (double sampleRate, float frequencyHz, float q) noexcept
    {
        // 1 / (s^2 + s / Q + 1)
        const double k = Detail::prewarped (sampleRate, frequencyHz);
        return toFloat (Detail::withSecondOrderPoles (k, q, k * k, 2.0 * k * k, k * k));
    }

    inline std::array<float, 6> makeBandPass (double sampleRate, float frequencyHz, float q) noexcept
    {
        // (s / Q) / (s^2 + s / Q + 1): 0 dB at the centre.
        const double k = Detail::prewarped (sampleRate, frequencyHz);
        const double b = k / (double) q;
        return toFloat (Detail::withSecondOrderPoles (k, q, b, 0.0, -b));
    }

    inline std::array<float, 6> makePeakFilter (double sampleRate, float frequencyHz, float q, float gain) noexcept
    {
        // (s^2 + s A / Q + 1) / (s^2 + s / (A Q) + 1), A^2 = gain at the centre.
        const double w = Detail::angle (sampleRate, frequencyHz);
        const double a = std::sqrt (juce::jmax (0.0, (double) gain));
        const double alpha = std::sin (w) / (2.0 * (double) q);
        const double c = -2.0 * std::cos (w);
        const double scale = 1.0 / (1.0 + alpha / a);
        return toFloat ({ (1.0 + alpha * a) * scale, c * scale, (1.0 - alpha * a) * scale,
                          c * scale, (1.0 - alpha / a) * scale });
    }

    inline std::array<float, 6> makeLowShelf (double sampleRate, float frequencyHz, float q, float gain) noexcept
    {
        // A (s^2 + s sqrt (A) / Q + A) / (A s^2 + s sqrt (A) / Q + 1), A^2 = gain below the corner.
        return toFloat (Detail::shelf (sampleRate, frequencyHz, q, gain, false));
    }

    inline std::array<float, 6> makeHighShelf (double sampleRate, float frequencyHz, float q, float gain) noexcept
    {
        // A (A s^2 + s sqrt (A) / Q + 1) / (s^2 + s sqrt (A) / Q + A), A^2 = gain above the corner.
        return toFloat (Detail::shelf (sampleRate, frequencyHz, q, gain, true));
    }
}
