#pragma once

#include "dsp/common/FilterDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

#if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
 #include <emmintrin.h>
#endif

// The per-sample filters of the rack's units, written out inline so that a
// sample costs no call: a biquad with juce::dsp::IIR::Filter's transposed
// direct form II and a state-variable filter (low-pass or high-pass output)
// with juce::dsp::StateVariableTPTFilter's topology-preserving structure, with
// the same arithmetic as those classes.
// Designing and processing allocate nothing; any thread may design, the audio
// thread processes. Biquad designs come from FilterDesign; the state-variable
// filter holds its own cutoff below half the rate as FilterDesign does.
struct RackBiquad
{
    // b0, b1, b2, a1, a2, normalised by a0 as juce::dsp::IIR::Coefficients stores them.
    std::array<float, 5> c { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float s0 = 0.0f, s1 = 0.0f;

    void setDesign (const std::array<float, 6>& b) noexcept
    {
        const float a0 = 1.0f / b[3];
        c = { b[0] * a0, b[1] * a0, b[2] * a0, b[4] * a0, b[5] * a0 };
    }

    void reset() noexcept   { s0 = s1 = 0.0f; }

    float process (float x) noexcept
    {
        const float y = c[0] * x + s0;
        s0 = c[1] * x - c[3] * y + s1;
        s1 = c[2] * x - c[4] * y;
        return y;
    }

    // process() over a run in place, the state held in registers.
    void processRun (float* samples, int count) noexcept
    {
        const float b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
        float z0 = s0, z1 = s1;

        for (int i = 0; i < count; ++i)
        {
            const float x = samples[i];
            const float y = b0 * x + z0;
            z0 = b1 * x - a1 * y + z1;
            z1 = b2 * x - a2 * y;
            samples[i] = y;
        }

        s0 = z0;
        s1 = z1;
    }

    // Two biquads over their own runs in place, side by side in one register
    // (each lane does process()'s arithmetic).
    static void processPair (RackBiquad& first, float* a, RackBiquad& second, float* b, int count) noexcept
    {
       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const auto pair = [&] (int k) { return _mm_setr_ps (first.c[(size_t) k], second.c[(size_t) k], 0.0f, 0.0f); };
        const __m128 b0 = pair (0), b1 = pair (1), b2 = pair (2), a1 = pair (3), a2 = pair (4);
        __m128 z0 = _mm_setr_ps (first.s0, second.s0, 0.0f, 0.0f);
        __m128 z1 = _mm_setr_ps (first.s1, second.s1, 0.0f, 0.0f);

        for (int i = 0; i < count; ++i)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (a + i), _mm_load_ss (b + i));
            const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), z0);
            z0 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), z1);
            z1 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
            _mm_store_ss (a + i, y);
            _mm_store_ss (b + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        alignas (16) float state[4];
        _mm_store_ps (state, z0);
        first.s0 = state[0];
        second.s0 = state[1];
        _mm_store_ps (state, z1);
        first.s1 = state[0];
        second.s1 = state[1];
       #else
        first.processRun (a, count);
        second.processRun (b, count);
       #endif
    }
};

struct RackSvf
{
    float g = 0.0f, r2 = 1.41421356f, h = 1.0f;
    float s1 = 0.0f, s2 = 0.0f;

    // Past half the rate tan () turns negative and the filter unstable: a
    // cutoff above 0.45 of the rate is set there.
    void setCutoff (double sampleRate, float cutoffHz, float resonance) noexcept
    {
        const float held = FilterDesign::heldFrequency (sampleRate, cutoffHz);
        g = (float) std::tan (juce::MathConstants<double>::pi * held / sampleRate);
        r2 = (float) (1.0 / resonance);
        h = (float) (1.0 / (1.0 + r2 * g + g * g));
    }

    void reset() noexcept   { s1 = s2 = 0.0f; }

    float process (float x) noexcept
    {
        const float yHP = h * (x - s1 * (g + r2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return yLP;
    }

    // The high-pass output of the same step.
    float processHighPass (float x) noexcept
    {
        const float yHP = h * (x - s1 * (g + r2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return yHP;
    }

    // processHighPass() over a run, out may be in.
    void processHighPassRun (const float* in, float* out, int count) noexcept
    {
        const float gain = g, damping = g + r2, scale = h;
        float z1 = s1, z2 = s2;

        for (int i = 0; i < count; ++i)
        {
            const float yHP = scale * (in[i] - z1 * damping - z2);
            const float yBP = yHP * gain + z1;
            z1 = yHP * gain + yBP;
            const float yLP = yBP * gain + z2;
            z2 = yBP * gain + yLP;
            out[i] = yHP;
        }

        s1 = z1;
        s2 = z2;
    }

    // process() over a run in place, the state held in registers.
    void processRun (float* samples, int count) noexcept
    {
        const float gain = g, damping = g + r2, scale = h;
        float z1 = s1, z2 = s2;

        for (int i = 0; i < count; ++i)
        {
            const float yHP = scale * (samples[i] - z1 * damping - z2);
            const float yBP = yHP * gain + z1;
            z1 = yHP * gain + yBP;
            const float yLP = yBP * gain + z2;
            z2 = yBP * gain + yLP;
            samples[i] = yLP;
        }

        s1 = z1;
        s2 = z2;
    }

    // Two filters over their own runs in place, side by side in one register
    // (each lane does process()'s arithmetic).
    static void processPair (RackSvf& first, float* a, RackSvf& second, float* b, int count) noexcept
    {
       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 gain = _mm_setr_ps (first.g, second.g, 0.0f, 0.0f);
        const __m128 damping = _mm_setr_ps (first.g + first.r2, second.g + second.r2, 0.0f, 0.0f);
        const __m128 scale = _mm_setr_ps (first.h, second.h, 0.0f, 0.0f);
        __m128 z1 = _mm_setr_ps (first.s1, second.s1, 0.0f, 0.0f);
        __m128 z2 = _mm_setr_ps (first.s2, second.s2, 0.0f, 0.0f);

        for (int i = 0; i < count; ++i)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (a + i), _mm_load_ss (b + i));
            const __m128 yHP = _mm_mul_ps (scale, _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (z1, damping)), z2));
            const __m128 yBP = _mm_add_ps (_mm_mul_ps (yHP, gain), z1);
            z1 = _mm_add_ps (_mm_mul_ps (yHP, gain), yBP);
            const __m128 yLP = _mm_add_ps (_mm_mul_ps (yBP, gain), z2);
            z2 = _mm_add_ps (_mm_mul_ps (yBP, gain), yLP);
            _mm_store_ss (a + i, yLP);
            _mm_store_ss (b + i, _mm_shuffle_ps (yLP, yLP, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        alignas (16) float state[4];
        _mm_store_ps (state, z1);
        first.s1 = state[0];
        second.s1 = state[1];
        _mm_store_ps (state, z2);
        first.s2 = state[0];
        second.s2 = state[1];
       #else
        first.processRun (a, count);
        second.processRun (b, count);
       #endif
    }
};
