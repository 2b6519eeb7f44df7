#pragma once

#include <cmath>
#include <limits>

#if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
 #include <emmintrin.h>
#endif

// Element-wise loops of the rack's units, four samples at a time where SSE2 is
// there. Every lane does exactly the scalar arithmetic (no fused or reordered
// operations), so a sample's result is the same whatever path computes it.
// Pure, allocation-free, any thread. They rely on IEEE arithmetic (no fast math).
namespace RackVector
{
   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    // All bits set in the lanes that hold a finite value.
    inline __m128 finiteMask (__m128 x) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        return _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max()));
    }

    inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }
   #endif

    // out[i] = x[i] if it is finite, otherwise fallback[i]. out may be x or fallback.
    inline void finiteOr (const float* x, const float* fallback, float* out, int count) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        for (; i + 4 <= count; i += 4)
        {
            const __m128 v = _mm_loadu_ps (x + i);
            _mm_storeu_ps (out + i, select (finiteMask (v), v, _mm_loadu_ps (fallback + i)));
        }
       #endif

        for (; i < count; ++i)
            out[i] = std::isfinite (x[i]) ? x[i] : fallback[i];
    }

    // out[i] = x[i] if it is finite, otherwise fallback. out may be x.
    inline void finiteOr (const float* x, float fallback, float* out, int count) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 f = _mm_set1_ps (fallback);

        for (; i + 4 <= count; i += 4)
        {
            const __m128 v = _mm_loadu_ps (x + i);
            _mm_storeu_ps (out + i, select (finiteMask (v), v, f));
        }
       #endif

        for (; i < count; ++i)
            out[i] = std::isfinite (x[i]) ? x[i] : fallback;
    }

    inline bool anyNaN (const float* x, int count) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        __m128 unordered = _mm_setzero_ps();

        for (; i + 4 <= count; i += 4)
        {
            const __m128 v = _mm_loadu_ps (x + i);
            unordered = _mm_or_ps (unordered, _mm_cmpunord_ps (v, v));
        }

        if (_mm_movemask_ps (unordered) != 0)
            return true;
       #endif

        for (; i < count; ++i)
            if (std::isnan (x[i]))
                return true;

        return false;
    }

    inline bool allFinite (const float* x, int count) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        __m128 finite = _mm_castsi128_ps (_mm_set1_epi32 (-1));

        for (; i + 4 <= count; i += 4)
            finite = _mm_and_ps (finite, finiteMask (_mm_loadu_ps (x + i)));

        if (_mm_movemask_ps (finite) != 0xf)
            return false;
       #endif

        for (; i < count; ++i)
            if (! std::isfinite (x[i]))
                return false;

        return true;
    }

    // True when some |x[i]| is above the threshold (a NaN is not).
    inline bool anyAbove (const float* x, int count, float threshold) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 t = _mm_set1_ps (threshold), sign = _mm_set1_ps (-0.0f);
        __m128 above = _mm_setzero_ps();

        for (; i + 4 <= count; i += 4)
            above = _mm_or_ps (above, _mm_cmpgt_ps (_mm_andnot_ps (sign, _mm_loadu_ps (x + i)), t));

        if (_mm_movemask_ps (above) != 0)
            return true;
       #endif

        for (; i < count; ++i)
            if (std::abs (x[i]) > threshold)
                return true;

        return false;
    }

    // The smallest of count (at least 1) values. A NaN may or may not win: use
    // it where a NaN gives the same result either way.
    inline float minimum (const float* x, int count) noexcept
    {
        int i = 1;
        float smallest = x[0];

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        if (count >= 4)
        {
            __m128 m = _mm_loadu_ps (x);

            for (i = 4; i + 4 <= count; i += 4)
                m = _mm_min_ps (m, _mm_loadu_ps (x + i));

            m = _mm_min_ps (m, _mm_movehl_ps (m, m));
            m = _mm_min_ss (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 1, 1, 1)));
            smallest = _mm_cvtss_f32 (m);
        }
       #endif

        for (; i < count; ++i)
            smallest = x[i] < smallest ? x[i] : smallest;

        return smallest;
    }

    // out[i] = juce::jlimit (low, high, first + slope * i): a block's ramp, as
    // RampEnds::at gives it, limited.
    inline void limitedRamp (float first, float slope, float low, float high, float* out, int count) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 f = _mm_set1_ps (first), k = _mm_set1_ps (slope);
        const __m128 lo = _mm_set1_ps (low), hi = _mm_set1_ps (high);
        __m128i index = _mm_setr_epi32 (0, 1, 2, 3);

        for (; i + 4 <= count; i += 4)
        {
            const __m128 v = _mm_add_ps (f, _mm_mul_ps (k, _mm_cvtepi32_ps (index)));
            // jlimit's order: below low gives low, else above high gives high.
            const __m128 upper = select (_mm_cmplt_ps (hi, v), hi, v);
            _mm_storeu_ps (out + i, select (_mm_cmplt_ps (v, lo), lo, upper));
            index = _mm_add_epi32 (index, _mm_set1_epi32 (4));
        }
       #endif

        for (; i < count; ++i)
        {
            const float v = first + slope * (float) i;
            out[i] = v < low ? low : (high < v ? high : v);
        }
    }
}
