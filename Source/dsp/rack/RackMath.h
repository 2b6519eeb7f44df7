#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
 #include <emmintrin.h>
#endif

// Sine and hyperbolic tangent for the rack's per-sample modulation and
// saturation, a few times cheaper than the C library's and within about 1e-7 of
// it (absolute): far below anything the modulation or the output can show. The
// array forms run four values at a time where SSE2 is there, and give the same
// result for a value whatever the length of the array it comes in. Pure,
// allocation-free, any thread. They rely on IEEE arithmetic (no fast math).
struct RackMath
{
    static float sine (float x) noexcept
    {
        float out;
        sine (&x, &out, 1);
        return out;
    }

    static float tanh (float x) noexcept
    {
        float out;
        tanhOfLimited (&x, &out, 1, std::numeric_limits<float>::max());
        return out;
    }

    static void sine (const float* in, float* out, int count) noexcept
    {
        forEachQuad (in, out, count, [] (const float* x, float* y) { sineQuad (x, y); });
    }

    // tanh of each value limited to +-limit, a non-finite value taken as 0.
    static void tanhOfLimited (const float* in, float* out, int count, float limit) noexcept
    {
        forEachQuad (in, out, count, [limit] (const float* x, float* y) { tanhQuad (x, y, limit); });
    }

private:
    // Four at a time; a short tail goes through the same arithmetic padded.
    template <typename Function>
    static void forEachQuad (const float* in, float* out, int count, Function&& function) noexcept
    {
        int i = 0;

        for (; i + 4 <= count; i += 4)
            function (in + i, out + i);

        if (i < count)
        {
            float x[4] {}, y[4];
            std::copy (in + i, in + count, x);
            function (x, y);
            std::copy (y, y + (count - i), out + i);
        }
    }

    static constexpr float inverseTwoPi = 0.15915494309189535f;
    static constexpr float twoPiHigh = 6.28318548202514648f;    // 2 pi rounded to float
    static constexpr float twoPiLow = -1.7484555e-7f;           // the rest of 2 pi
    static constexpr float pi = 3.14159265358979324f;
    static constexpr float halfPi = 1.57079632679489662f;

    // Taylor series to the 11th power on [-pi/2, pi/2]: error below 6e-10.
    static constexpr float s3 = -1.6666667e-1f, s5 = 8.3333333e-3f, s7 = -1.9841270e-4f,
                           s9 = 2.7557319e-6f, s11 = -2.5052108e-8f;

    // e^r on [-ln2/2, ln2/2], to the 6th power.
    static constexpr float e2 = 0.5f, e3 = 1.6666667e-1f, e4 = 4.1666668e-2f, e5 = 8.3333338e-3f, e6 = 1.3888889e-3f;
    static constexpr float log2e = 1.44269504088896341f;
    static constexpr float ln2High = 0.693145751953125f;
    static constexpr float ln2Low = 1.428606765330187e-6f;

    // tanh (9) is 1 to within 6e-8.
    static constexpr float saturated = 9.0f;

   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    static __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    static void sineQuad (const float* in, float* out) noexcept
    {
        const __m128 x = _mm_loadu_ps (in);
        const __m128 k = _mm_cvtepi32_ps (_mm_cvtps_epi32 (_mm_mul_ps (x, _mm_set1_ps (inverseTwoPi))));
        __m128 r = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, _mm_set1_ps (twoPiHigh))), _mm_mul_ps (k, _mm_set1_ps (twoPiLow)));

        // Fold into [-pi/2, pi/2].
        r = select (_mm_cmpgt_ps (r, _mm_set1_ps (halfPi)), _mm_sub_ps (_mm_set1_ps (pi), r), r);
        r = select (_mm_cmplt_ps (r, _mm_set1_ps (-halfPi)), _mm_sub_ps (_mm_set1_ps (-pi), r), r);

        const __m128 r2 = _mm_mul_ps (r, r);
        const __m128 r4 = _mm_mul_ps (r2, r2);
        const __m128 low = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (r2, _mm_add_ps (_mm_set1_ps (s3), _mm_mul_ps (r2, _mm_set1_ps (s5)))));
        const __m128 high = _mm_add_ps (_mm_set1_ps (s7), _mm_mul_ps (r2, _mm_add_ps (_mm_set1_ps (s9), _mm_mul_ps (r2, _mm_set1_ps (s11)))));
        _mm_storeu_ps (out, _mm_mul_ps (r, _mm_add_ps (low, _mm_mul_ps (_mm_mul_ps (r4, r2), high))));
    }

    static void tanhQuad (const float* in, float* out, float limit) noexcept
    {
        const __m128 signMask = _mm_set1_ps (-0.0f);
        const __m128 x = _mm_loadu_ps (in);
        const __m128 magnitude = _mm_andnot_ps (signMask, x);
        const __m128 finite = _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max()));
        const __m128 a = _mm_and_ps (finite, _mm_min_ps (_mm_min_ps (magnitude, _mm_set1_ps (limit)), _mm_set1_ps (saturated)));

        // e^(2a) = 2^k e^r.
        const __m128 twice = _mm_add_ps (a, a);
        const __m128i ki = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (twice, _mm_set1_ps (log2e)), _mm_set1_ps (0.5f)));
        const __m128 k = _mm_cvtepi32_ps (ki);
        const __m128 r = _mm_sub_ps (_mm_sub_ps (twice, _mm_mul_ps (k, _mm_set1_ps (ln2High))), _mm_mul_ps (k, _mm_set1_ps (ln2Low)));
        const __m128 r2 = _mm_mul_ps (r, r);
        const __m128 p = _mm_add_ps (_mm_add_ps (_mm_set1_ps (1.0f), r),
                                     _mm_mul_ps (r2, _mm_add_ps (_mm_add_ps (_mm_set1_ps (e2), _mm_mul_ps (r, _mm_set1_ps (e3))),
                                                                 _mm_mul_ps (r2, _mm_add_ps (_mm_add_ps (_mm_set1_ps (e4), _mm_mul_ps (r, _mm_set1_ps (e5))),
                                                                                             _mm_mul_ps (r2, _mm_set1_ps (e6)))))));
        const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (ki, _mm_set1_epi32 (127)), 23));
        const __m128 e = _mm_mul_ps (p, scale);

        const __m128 t = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (e, _mm_set1_ps (1.0f))));
        _mm_storeu_ps (out, _mm_or_ps (t, _mm_and_ps (_mm_and_ps (finite, x), signMask)));
    }
   #else
    static void sineQuad (const float* in, float* out) noexcept
    {
        for (int j = 0; j < 4; ++j)
        {
            const float x = in[j];
            const float k = std::nearbyint (x * inverseTwoPi);
            float r = (x - k * twoPiHigh) - k * twoPiLow;
            r = r > halfPi ? pi - r : r;
            r = r < -halfPi ? -pi - r : r;
            const float r2 = r * r;
            const float r4 = r2 * r2;
            const float low = 1.0f + r2 * (s3 + r2 * s5);
            const float high = s7 + r2 * (s9 + r2 * s11);
            out[j] = r * (low + r4 * r2 * high);
        }
    }

    static void tanhQuad (const float* in, float* out, float limit) noexcept
    {
        for (int j = 0; j < 4; ++j)
        {
            const float x = in[j];
            const bool finite = std::abs (x) <= std::numeric_limits<float>::max();
            const float a = finite ? std::min (std::min (std::abs (x), limit), saturated) : 0.0f;
            const float twice = a + a;
            const auto k = (int32_t) (twice * log2e + 0.5f);
            const float r = (twice - (float) k * ln2High) - (float) k * ln2Low;
            const float r2 = r * r;
            const float p = (1.0f + r) + r2 * ((e2 + r * e3) + r2 * ((e4 + r * e5) + r2 * e6));
            const uint32_t bits = (uint32_t) (k + 127) << 23;
            float scale;
            std::memcpy (&scale, &bits, sizeof (scale));
            const float t = 1.0f - 2.0f / (p * scale + 1.0f);
            out[j] = finite && x < 0.0f ? -t : t;
        }
    }
   #endif
};
