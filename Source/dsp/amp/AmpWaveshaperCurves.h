#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The static, memoryless transfer curves of the amplifier chain. The five
// one-argument curves go into juce::dsp::WaveShaper members as plain function
// pointers; the others take the drive that their stage computes. Every curve
// maps 0 to exactly 0, so silence stays silence and no stage adds a DC offset at
// rest. Pure functions: any thread, no state, no allocation. Always inlined:
// the loops that call them only vectorise with the curve in their body.
#if defined (__GNUC__)
 #define AMP_CURVE_INLINE [[gnu::always_inline]] static inline
#else
 #define AMP_CURVE_INLINE static inline
#endif

struct AmpWaveshaperCurves
{
    // min (v, limit) for v, limit >= 0, done on the bit patterns (which order
    // like the values there): no branch, so loops around it still vectorise.
    // A NaN lands on the limit.
    AMP_CURVE_INLINE float minNonNegative (float v, float limit) noexcept
    {
        std::int32_t vBits, limitBits;
        std::memcpy (&vBits, &v, sizeof (vBits));
        std::memcpy (&limitBits, &limit, sizeof (limitBits));
        const std::int32_t smaller = std::min (vBits, limitBits);
        float result;
        std::memcpy (&result, &smaller, sizeof (result));
        return result;
    }

    // tanh for single floats, within a few ulp of the true value and exactly 0
    // at 0. Inline and free of branches so that loops over it vectorise; libm's
    // tanhf goes through expm1f and was half the cost of the 7170 chain.
    // tanh (a) = -m / (2 + m) with m = e^(-2a) - 1, and e^y - 1 = 2^k (e^r - 1) + (2^k - 1)
    // for y = k ln 2 + r, |r| <= ln 2 / 2, which keeps full precision near 0.
    AMP_CURVE_INLINE float fastTanh (float x) noexcept
    {
        const float a = minNonNegative (std::abs (x), tanhSaturation);
        const float y = -2.0f * a;
        const int k = (int) (y * log2e - 0.5f);                          // round (y / ln 2), y <= 0
        const float kf = (float) k;
        const float r = (y - kf * ln2High) - kf * ln2Low;
        const float erMinus1 = r * (1.0f + r * (1.0f / 2.0f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f
                                 + r * (1.0f / 720.0f + r * (1.0f / 5040.0f + r * (1.0f / 40320.0f))))))));
        const std::int32_t bits = (k + 127) << 23;
        float scale;
        std::memcpy (&scale, &bits, sizeof (scale));
        const float m = scale * erMinus1 + (scale - 1.0f);
        return std::copysign (-m / (2.0f + m), x);
    }

    // Odd rational stand-in for tanh: 0.7778 at 1, 1 at 3 (slope 0 there), and
    // slowly rising again beyond |u| = 3 (slope tends to 1/9). Nothing clamps it.
    AMP_CURVE_INLINE float rationalTanh (float u) noexcept
    {
        const float u2 = u * u;
        return u * (u2 + 27.0f) / (9.0f * u2 + 27.0f + 1.0e-6f);
    }

    // A biased, asymmetric triode: 0 at 0, negative swings larger than positive
    // ones (k = 1: -0.887 at -1, +0.751 at +1).
    AMP_CURVE_INLINE float biasedTriode (float x, float k) noexcept
    {
        const float a = triodeInputScale * k;
        return triodeOutputScale * (rationalTanh (a * (x + triodeBias)) - rationalTanh (a * triodeBias));
    }

    // SHI's clipper. The polynomial is only monotonic on [-1, 1] (beyond about
    // 3.86 it falls and flips sign), so its input is limited to [-1, 1] first:
    // loud peaks stay at full scale with their own polarity.
    AMP_CURVE_INLINE float shiClipCurve (float x) noexcept
    {
        const float u = std::copysign (minNonNegative (std::abs (x), 1.0f), x);
        const float y = u + 0.6f * u * std::abs (u) - 0.2f * u * u * u; // odd, same sign as u
        return std::copysign (minNonNegative (std::abs (y), 1.0f), y);
    }

    AMP_CURVE_INLINE float bloomTanhCurve (float x) noexcept { return fastTanh (bloomDrive * x); }

    AMP_CURVE_INLINE float biasedTriodeCurve08 (float x) noexcept { return biasedTriode (x, 0.8f); }
    AMP_CURVE_INLINE float biasedTriodeCurve15 (float x) noexcept { return biasedTriode (x, 1.5f); }
    AMP_CURVE_INLINE float biasedTriodeCurve10 (float x) noexcept { return biasedTriode (x, 1.0f); }

    // EL84 side of the power tube: tanh (rationalTanh (1.12 d x) + 0.05) - tanh (0.05),
    // d the power-tube drive. Written with tanh's addition theorem,
    // tanh (r + b) - tanh (b) = tanh (r) (1 - tanh^2 b) / (1 + tanh (r) tanh (b)),
    // which is the same curve with one tanh per sample and an exact 0 at 0.
    AMP_CURVE_INLINE float powerTubeCurve (float x, float d) noexcept
    {
        const float t = fastTanh (rationalTanh (powerTubeInputScale * d * x));
        return t * (1.0f - powerTubeBiasTanh * powerTubeBiasTanh) / (1.0f + t * powerTubeBiasTanh);
    }

    static constexpr float tanhSaturation = 9.0f;   // tanh (9) rounds to 1 in float
    static constexpr float log2e = 1.44269504f;
    static constexpr float ln2High = 0.693145751953125f; // ln 2 in two parts (Cody and Waite)
    static constexpr float ln2Low = 1.42860677e-6f;

    static constexpr float triodeInputScale = 1.22f;
    static constexpr float triodeBias = 0.085f;
    static constexpr float triodeOutputScale = 0.955f;
    static constexpr float bloomDrive = 1.1f;
    static constexpr float powerTubeInputScale = 1.12f;
    static constexpr float powerTubeBias = 0.05f;
    static constexpr float powerTubeBiasTanh = 0.049958374f; // tanh (0.05)
};
