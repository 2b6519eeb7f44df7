#include "LiteReverbCore.h"

#include "RackMath.h"
#include "RackVector.h"
#include "dsp/common/QuietTail.h"
#include "parameters/DecayKnobMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float halfRoot2 = 0.70710677f;        // 1/sqrt 2 as a float
    constexpr double rampSeconds = 0.02;
    constexpr float stateLimit = 8.0f;
    constexpr float maximumAllpassGain = 0.999f;
    constexpr float allpassRingShare = 0.5f;
    constexpr float minimumRingSeconds = 0.025f;
    constexpr float softLimitCeiling = 6.0f;
    constexpr float softLimitKnee = 1.5f;
    constexpr float dcPole = 0.9997f;
    constexpr float randomSmoothing = 0.00025f;
    constexpr double randomPeriodSeconds = 0.11;
    constexpr int minimumRandomPeriod = 64;
    constexpr uint32_t randomSalt = 0x91f3u;
    constexpr int layoutSeedSteps = 1023;

    // The all-passes whose gain a control scales, each by base + span x a
    // control from 0 to 1 (early diffusion, late diffusion, voicing or the
    // tail's diffusion).
    struct AllpassScale
    {
        float base, span;

        constexpr float at (float control) const noexcept { return base + span * control; }
    };

    constexpr AllpassScale inputAp1Scale { 0.82f, 0.23f };
    constexpr AllpassScale inputAp2Scale { 0.86f, 0.22f };
    constexpr AllpassScale inputAp3Scale { 0.78f, 0.34f };
    constexpr AllpassScale loopAp2Scale { 0.86f, 0.24f };
    constexpr AllpassScale loopAp3Scale { 0.84f, 0.28f };
    constexpr AllpassScale sideAp1Scale { 0.95f, 0.13f };
    constexpr AllpassScale sideAp2Scale { 0.92f, 0.18f };
    constexpr AllpassScale tailAp1Scale { 0.9f, 0.18f };
    constexpr AllpassScale tailAp2Scale { 0.88f, 0.18f };

    // The largest gain scale any all-pass takes (1 for those no control
    // scales). The quiet rule's estimate of how long the all-passes hold a
    // signal takes its gains from here, so a scale raised above the others
    // raises the estimate with it instead of making it fall short.
    constexpr double maximumAllpassScale = std::max ({ 1.0, (double) inputAp1Scale.at (1.0f), (double) inputAp2Scale.at (1.0f),
                                                       (double) inputAp3Scale.at (1.0f), (double) loopAp2Scale.at (1.0f),
                                                       (double) loopAp3Scale.at (1.0f), (double) sideAp1Scale.at (1.0f),
                                                       (double) sideAp2Scale.at (1.0f), (double) tailAp1Scale.at (1.0f),
                                                       (double) tailAp2Scale.at (1.0f) });

    // The longest reads the clamps of the settings allow: loop length 500 ms
    // (the loop taps stop at 350 ms, the season taps at 220 ms) and the tail
    // extension's delay 480 ms. The lines hold that and a margin, so a reset
    // clears about 1 s of samples instead of the 23 s a fixed ten-second loop
    // would hold; no read the settings can ask for is clipped.
    constexpr float longestLoopReadSeconds = 0.5f;
    constexpr float longestTailReadSeconds = 0.48f;
    constexpr int lineMargin = 16;
    constexpr int allpassMargin = 24;
    constexpr int minimumAllpassSize = 16;

    // Offsets of the per-instance layout draws.
    constexpr uint32_t loopTapOffset = 4609u;
    constexpr uint32_t earlyTapOffset = 4613u;
    constexpr uint32_t seasonTapOffset = 4618u;
    constexpr uint32_t signOffset = 4625u;
    constexpr std::array<float, 4> loopTapSpread { 0.05f, 0.05f, 0.06f, 0.06f };
    constexpr float earlyTapSpread = 0.09f;
    constexpr std::array<float, 4> seasonTapSpread { 0.08f, 0.08f, 0.045f, 0.045f };

    // The decay law's gain span: 0.7 .. 0.98 per pass.
    constexpr float decayGainLow = 0.7f;
    constexpr float decayGainHigh = 0.98f;
    constexpr float highCeilingLimit = 0.968f;
    constexpr float lowCeilingLimit = 0.974f;

    inline float clamp8 (float x) noexcept
    {
        if (std::abs (x) <= stateLimit)
            return x;

        return std::isfinite (x) ? (x < 0.0f ? -stateLimit : stateLimit) : 0.0f;
    }

    // Rounds a state through 0.1 so that no denormal residue survives (this
    // relies on IEEE arithmetic: the build never uses fast math). For a value
    // already within +-8.
    inline float flushLimited (float x) noexcept
    {
        return (x + 0.1f) - 0.1f;
    }


    // Limits four values at once exactly as clamp8 does one.
   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    inline __m128 clamp8Quad (__m128 x) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        const __m128 finite = _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max()));
        const __m128 limited = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-stateLimit)), _mm_set1_ps (stateLimit));
        return _mm_and_ps (finite, limited);
    }
   #endif

    inline void limitRun (float* x, int count) noexcept
    {
        int n = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        for (; n + 4 <= count; n += 4)
            _mm_storeu_ps (x + n, clamp8Quad (_mm_loadu_ps (x + n)));
       #endif

        for (; n < count; ++n)
            x[n] = clamp8 (x[n]);
    }

    // The longest run the stereo stages process at once.
    constexpr int longestRun = 128;

    // clamp8 of each value.
    inline void limitRunTo (const float* in, float* out, int count) noexcept
    {
        int n = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        for (; n + 4 <= count; n += 4)
            _mm_storeu_ps (out + n, clamp8Quad (_mm_loadu_ps (in + n)));
       #endif

        for (; n < count; ++n)
            out[n] = clamp8 (in[n]);
    }

    // clamp8 of a value known to be finite.
    inline float clampFinite8 (float x) noexcept
    {
        return std::min (std::max (x, -stateLimit), stateLimit);
    }

    inline float reverbSoftLimit (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0.0f;

        const float c = x < -softLimitCeiling ? -softLimitCeiling : (x > softLimitCeiling ? softLimitCeiling : x);
        const float magnitude = std::abs (c);

        if (magnitude <= softLimitKnee)
            return c;

        const float e = magnitude - softLimitKnee;
        const float limited = softLimitKnee + e / (1.0f + 0.35f * e);
        return c < 0.0f ? -limited : limited;
    }

   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    // reverbSoftLimit of four values.
    inline __m128 softLimitQuad (__m128 x) noexcept
    {
        const __m128 sign = _mm_set1_ps (-0.0f);
        const __m128 finite = _mm_cmple_ps (_mm_andnot_ps (sign, x), _mm_set1_ps (std::numeric_limits<float>::max()));
        const __m128 c = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-softLimitCeiling)), _mm_set1_ps (softLimitCeiling));
        const __m128 magnitude = _mm_andnot_ps (sign, c);
        const __m128 e = _mm_sub_ps (magnitude, _mm_set1_ps (softLimitKnee));
        const __m128 limited = _mm_add_ps (_mm_set1_ps (softLimitKnee),
                                           _mm_div_ps (e, _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.35f), e))));
        const __m128 bent = _mm_or_ps (limited, _mm_and_ps (c, sign));
        const __m128 inside = _mm_cmple_ps (magnitude, _mm_set1_ps (softLimitKnee));
        const __m128 result = _mm_or_ps (_mm_and_ps (inside, c), _mm_andnot_ps (inside, bent));
        return _mm_and_ps (finite, result);
    }
   #endif

    // The states x1 and y1 are always finite here (they only ever take clamped
    // values), so the step needs no test of its own state.
    inline float reverbDcBlock (float& x1, float& y1, float input) noexcept
    {
        const float x = clamp8 (input);
        const float y = clamp8 (x - x1 + dcPole * y1);
        x1 = x;
        y1 = flushLimited (y);
        return y;
    }

    // As above, the state is finite by construction.
    inline float onePoleStep (float& state, float coefficient, float input) noexcept
    {
        // State and limited input lie within +-8 and the coefficient below 1,
        // so the new state does too.
        state = flushLimited (state + coefficient * (clamp8 (input) - state));
        return state;
    }

    // reverbDcBlock over a run; out may be in. The limit inside the recursion
    // sees only finite values (limited input, finite states).
    inline void dcBlockRun (float& x1, float& y1, const float* in, float* out, int count, bool softLimitFirst = false) noexcept
    {
        // The input limited (after reverbSoftLimit where asked: the DC blocker
        // of what the soft limit gives).
        float limited[longestRun];
        int n0 = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        if (softLimitFirst)
            for (; n0 + 4 <= count; n0 += 4)
                _mm_storeu_ps (limited + n0, clamp8Quad (softLimitQuad (_mm_loadu_ps (in + n0))));
       #endif

        if (softLimitFirst)
            for (; n0 < count; ++n0)
                limited[n0] = clamp8 (reverbSoftLimit (in[n0]));
        else
            limitRunTo (in, limited, count);

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        // Single-lane SSE arithmetic: the limit as min and max, without branches.
        const __m128 pole = _mm_set_ss (dcPole), flush = _mm_set_ss (0.1f);
        const __m128 low = _mm_set_ss (-stateLimit), high = _mm_set_ss (stateLimit);
        __m128 previous = _mm_set_ss (x1), state = _mm_set_ss (y1);

        for (int n = 0; n < count; ++n)
        {
            const __m128 x = _mm_load_ss (limited + n);
            const __m128 y = _mm_min_ss (_mm_max_ss (_mm_add_ss (_mm_sub_ss (x, previous), _mm_mul_ss (pole, state)), low), high);
            previous = x;
            _mm_store_ss (out + n, y);
            state = _mm_sub_ss (_mm_add_ss (y, flush), flush);
        }

        x1 = _mm_cvtss_f32 (previous);
        y1 = _mm_cvtss_f32 (state);
       #else
        float previous = x1, state = y1;

        for (int n = 0; n < count; ++n)
        {
            const float y = clampFinite8 (limited[n] - previous + dcPole * state);
            previous = limited[n];
            out[n] = y;
            state = flushLimited (y);
        }

        x1 = previous;
        y1 = state;
       #endif
    }

    // onePoleStep over a run: out[n] is the state after in[n]; out may be in.
    inline void onePoleRun (float& state, float coefficient, const float* in, float* out, int count) noexcept
    {
        limitRunTo (in, out, count);
        float s = state;

        for (int n = 0; n < count; ++n)
        {
            s = flushLimited (s + coefficient * (out[n] - s));
            out[n] = s;
        }

        state = s;
    }

    // Two onePoleRuns side by side in one register (each lane the same arithmetic).
    inline void onePolePairRun (float& stateA, float coefficientA, const float* inA, float* outA,
                                float& stateB, float coefficientB, const float* inB, float* outB, int count) noexcept
    {
       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        limitRunTo (inA, outA, count);
        limitRunTo (inB, outB, count);
        const __m128 c = _mm_setr_ps (coefficientA, coefficientB, 0.0f, 0.0f);
        const __m128 flush = _mm_set1_ps (0.1f);
        __m128 s = _mm_setr_ps (stateA, stateB, 0.0f, 0.0f);

        for (int n = 0; n < count; ++n)
        {
            const __m128 x = _mm_unpacklo_ps (_mm_load_ss (outA + n), _mm_load_ss (outB + n));
            s = _mm_sub_ps (_mm_add_ps (_mm_add_ps (s, _mm_mul_ps (c, _mm_sub_ps (x, s))), flush), flush);
            _mm_store_ss (outA + n, s);
            _mm_store_ss (outB + n, _mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        stateA = _mm_cvtss_f32 (s);
        stateB = _mm_cvtss_f32 (_mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1)));
       #else
        onePoleRun (stateA, coefficientA, inA, outA, count);
        onePoleRun (stateB, coefficientB, inB, outB, count);
       #endif
    }

    // The loop's band split and the tail's damping: onePoleRun of the high band
    // over x, of the low band over the high band's output, and of the damping
    // over y, the three recursions side by side in one register, the low band
    // a sample behind the high band it filters.
    inline void loopBandsRun (float& high, float highCoefficient, float& low, float lowCoefficient,
                              float& damping, float dampingCoefficient, const float* x, float* highOut,
                              float* lowOut, const float* y, float* dampedOut, int count) noexcept
    {
       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        limitRunTo (x, highOut, count);
        limitRunTo (y, dampedOut, count);

        // The first high-band and damping samples, before the low band has any.
        high = flushLimited (high + highCoefficient * (highOut[0] - high));
        highOut[0] = high;
        damping = flushLimited (damping + dampingCoefficient * (dampedOut[0] - damping));
        dampedOut[0] = damping;

        const __m128 c = _mm_setr_ps (highCoefficient, lowCoefficient, dampingCoefficient, 0.0f);
        const __m128 flush = _mm_set1_ps (0.1f);
        const __m128 lowest = _mm_set1_ps (-stateLimit), highest = _mm_set1_ps (stateLimit);
        __m128 state = _mm_setr_ps (high, low, damping, 0.0f);

        for (int n = 1; n < count; ++n)
        {
            // The low band's input is the high band's last state: limited as
            // every input is (the others already are, so it leaves them alone).
            const __m128 in = _mm_movelh_ps (_mm_unpacklo_ps (_mm_load_ss (highOut + n), state), _mm_load_ss (dampedOut + n));
            const __m128 limited = _mm_min_ps (_mm_max_ps (in, lowest), highest);
            state = _mm_sub_ps (_mm_add_ps (_mm_add_ps (state, _mm_mul_ps (c, _mm_sub_ps (limited, state))), flush), flush);
            _mm_store_ss (highOut + n, state);
            _mm_store_ss (lowOut + n - 1, _mm_shuffle_ps (state, state, _MM_SHUFFLE (1, 1, 1, 1)));
            _mm_store_ss (dampedOut + n, _mm_movehl_ps (state, state));
        }

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, state);
        high = lanes[0];
        damping = lanes[2];
        low = flushLimited (lanes[1] + lowCoefficient * (clamp8 (highOut[count - 1]) - lanes[1]));
        lowOut[count - 1] = low;
       #else
        onePoleRun (high, highCoefficient, x, highOut, count);
        onePoleRun (low, lowCoefficient, highOut, lowOut, count);
        onePoleRun (damping, dampingCoefficient, y, dampedOut, count);
       #endif
    }

   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    // Four of readFractionalAt's reads, with the line's storage, index mask and
    // upper delay limit (size - 3) handed in: a loop keeps them in registers.
    forcedinline __m128 readModulatedQuad (const float* buffer, __m128i mask, __m128 upper, __m128i index, const float* delays) noexcept
    {
        // readFractionalAt's limits: a NaN or anything below 1 reads at 1.
        const __m128 d = _mm_min_ps (_mm_max_ps (_mm_loadu_ps (delays), _mm_set1_ps (1.0f)), upper);
        const __m128i whole = _mm_cvttps_epi32 (d);
        const __m128 fraction = _mm_sub_ps (d, _mm_cvtepi32_ps (whole));
        const __m128i newest = _mm_and_si128 (_mm_sub_epi32 (index, whole), mask);
        alignas (16) uint32_t newer[4];
        _mm_store_si128 ((__m128i*) newer, newest);

        // Each read takes a sample and the one before it: one load of the pair
        // unless the pair wraps round the storage.
        __m128 pairs01, pairs23;

        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (newest, _mm_setzero_si128())) == 0)
        {
            const float* data = buffer - 1;
            pairs01 = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (data + newer[0])), (const __m64*) (data + newer[1]));
            pairs23 = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (data + newer[2])), (const __m64*) (data + newer[3]));
        }
        else
        {
            const uint32_t wrap = (uint32_t) _mm_cvtsi128_si32 (mask);
            const auto pairAt = [buffer, wrap] (uint32_t i) { return _mm_setr_ps (buffer[(i - 1) & wrap], buffer[i], 0.0f, 0.0f); };
            pairs01 = _mm_movelh_ps (pairAt (newer[0]), pairAt (newer[1]));
            pairs23 = _mm_movelh_ps (pairAt (newer[2]), pairAt (newer[3]));
        }

        const __m128 a = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (3, 1, 3, 1));
        const __m128 b = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (2, 0, 2, 0));
        return _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), fraction));
    }
   #endif

    inline uint32_t integerHash (uint32_t x) noexcept
    {
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x;
    }

    inline float passesToSixty (float gain) noexcept
    {
        return -3.0f / std::log10 (gain);
    }

    inline float wrapUnit (float phase) noexcept
    {
        if (phase >= 1.0f) phase -= 1.0f;
        if (phase < 0.0f) phase += 1.0f;
        return phase;
    }

    inline int allpassSize (float seconds, float sr) noexcept
    {
        return std::max (minimumAllpassSize, (int) std::ceil (seconds * sr) + allpassMargin);
    }
}

//==============================================================================
float onePoleCoefficient (float frequencyHz, float sampleRate) noexcept
{
    const float f = juce::jlimit (20.0f, 20000.0f, frequencyHz);
    return juce::jlimit (0.001f, 0.999f, 1.0f - std::exp (-twoPi * f / std::max (sampleRate, 1.0f)));
}

int LiteReverbCore::seedIndexFor (float layoutSeed) noexcept
{
    const float scaled = juce::jlimit (0.0f, 1.0f, layoutSeed) * (float) layoutSeedSteps;
    return juce::jlimit (0, layoutSeedSteps, (int) std::nearbyint (scaled));
}

float LiteReverbCore::hashToUnit (uint32_t x) noexcept
{
    const uint32_t h = integerHash (x);
    return (float) (h & 0xffffffu) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

LiteReverbCore::LoopGains LiteReverbCore::computeLoopGains (const Settings& s, double rate) noexcept
{
    LoopGains result;
    const float sr = (float) std::max (rate, 1.0);
    const float d = juce::jlimit (0.0f, 1.0f, s.decayAmount);

    // Shaped decay B: equal steps of the knob in passes-to-60-dB, bent so that
    // the middle of the knob lands on 0.5.
    const float nLow = passesToSixty (decayGainLow);
    const float nSpan = passesToSixty (decayGainHigh) - nLow;
    const float g = juce::jlimit (0.0001f, 0.9999f, decayGainLow + (decayGainHigh - decayGainLow) * d);
    const float v = juce::jlimit (0.0f, 1.0f, (passesToSixty (g) - nLow) / nSpan);
    const float gm = decayGainLow + (decayGainHigh - decayGainLow) * 0.5f;
    const float u = juce::jlimit (0.0001f, 0.9999f, (passesToSixty (gm) - nLow) / nSpan);
    const float shaped = v <= u ? 0.5f * std::pow (std::max (v / u, 0.0f), 0.82f)
                                : 0.5f + 0.5f * std::pow (std::max ((v - u) / (1.0f - u), 0.0f), 1.2f);

    // One pass round the loop: the loop line and the three allpasses inside it
    // (an allpass delays the signal by its length on average), so that the
    // knob's decay time is the one the network really takes.
    const float msToSeconds = 0.001f;
    const float loopLineSeconds = juce::jlimit (20.0f, 500.0f, s.loopMs) * msToSeconds;
    const float allpassSeconds = (juce::jlimit (0.5f, 180.0f, s.loopAp1Ms)
                                + juce::jlimit (0.5f, 220.0f, s.loopAp2Ms)
                                + juce::jlimit (0.5f, 260.0f, s.loopAp3Ms)) * msToSeconds;
    const float loopSamples = (loopLineSeconds + allpassSeconds) * sr;
    const float tau = std::max (loopSamples / sr, 0.001f);

    const float seconds = mapDecayKnobToSeconds (d, s.decayMinSeconds, s.decayMidSeconds, s.decayMaxSeconds);
    const float damping = juce::jlimit (0.0f, 1.0f, s.damping);

    const float highSeconds = std::max (seconds * (1.0f + 0.1f * shaped) * (0.96f + 0.12f * (1.0f - damping)), 0.05f);
    const float highGain = std::pow (10.0f, -3.0f * tau / highSeconds);

    const float bass = 1.0f + std::pow (d, 0.65f) * (juce::jlimit (0.25f, 4.0f, s.bassMult) - 1.0f);
    const float lowMultiplier = juce::jlimit (0.25f, 4.0f, bass);
    const float lowSeconds = std::max (lowMultiplier * seconds * (1.02f + 0.12f * shaped), 0.05f);
    const float lowGain = std::pow (10.0f, -3.0f * tau / lowSeconds);

    const auto limitBelowFirst = [] (float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); };

    const float floorGain = juce::jlimit (0.0f, 0.95f, s.feedbackFloor);
    const float ceiling = limitBelowFirst (s.feedbackCeiling, floorGain + 0.01f, highCeilingLimit) - 0.01f * damping;
    const float highCeiling = limitBelowFirst (ceiling, floorGain + 0.01f, highCeilingLimit);
    const float lowCeiling = limitBelowFirst (highCeiling + 0.006f * shaped, highCeiling, lowCeilingLimit);

    result.shapedDecay = shaped;
    result.decaySeconds = seconds;
    result.loopSeconds = tau;
    result.highBand = limitBelowFirst (highGain, floorGain, highCeiling);
    result.lowBand = limitBelowFirst (lowGain, floorGain, lowCeiling);

    const auto sixtyDbSeconds = [tau] (float gain) { return gain > 0.0f ? -3.0f * tau / std::log10 (gain) : 0.0f; };
    result.highBandSeconds = sixtyDbSeconds (result.highBand);
    result.lowBandSeconds = sixtyDbSeconds (result.lowBand);
    return result;
}

//==============================================================================
void LiteReverbCore::ReverbDelayLine::allocate (int newSize)
{
    // The storage is a power of two so that indices wrap with a mask; the line
    // still behaves as one of `size` samples (reads are limited to size - 3).
    // The stereo stages write up to a scratch run ahead before reading, so the
    // storage also holds that much beyond the line's own length.
    size = std::max (newSize, 4);
    const int capacity = juce::nextPowerOfTwo (size + StereoScratch::length);
    std::vector<float> fresh ((size_t) capacity, 0.0f);
    buffer.swap (fresh);
    mask = capacity - 1;
    writeIndex = 0;
}

void LiteReverbCore::ReverbDelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

void LiteReverbCore::ReverbDelayLine::readRun (int firstIndex, Tap tap, float* out, int count) const noexcept
{
    const float fraction = tap.fraction;
    int done = 0;

    while (done < count)
    {
        const int newer = (firstIndex + done - tap.whole) & mask;

        if (newer == 0)
        {
            const float a = buffer[0];
            out[done++] = a + (buffer[(size_t) mask] - a) * fraction;
            continue;
        }

        const int run = std::min (count - done, mask + 1 - newer);
        const float* a = buffer.data() + newer;
        const float* b = a - 1;
        float* o = out + done;
        int n = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 f = _mm_set1_ps (fraction);

        for (; n + 4 <= run; n += 4)
        {
            const __m128 newerSamples = _mm_loadu_ps (a + n);
            _mm_storeu_ps (o + n, _mm_add_ps (newerSamples, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (b + n), newerSamples), f)));
        }
       #endif

        for (; n < run; ++n)
            o[n] = a[n] + (b[n] - a[n]) * fraction;

        done += run;
    }
}

void LiteReverbCore::ReverbDelayLine::writeRun (const float* values, int count) noexcept
{
    int done = 0;

    while (done < count)
    {
        const int run = std::min (count - done, mask + 1 - writeIndex);
        std::copy (values + done, values + done + run, buffer.begin() + writeIndex);
        done += run;
        writeIndex = (writeIndex + run) & mask;
    }
}

void LiteReverbCore::ReverbAllpass::processRun (float* samples, int count, float g, Tap tap) noexcept
{
    // Every read of a piece no longer than the delay reaches back before the
    // piece, so its reads can come first. Pieces of whole quads where the delay
    // allows.
    const int piece = tap.whole >= 4 ? (tap.whole & ~3) : std::max (1, tap.whole);
    float delayed[StereoScratch::length];

    for (int start = 0; start < count; start += piece)
    {
        const int length = std::min (piece, count - start);

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        // Reads and writes each in one stretch of storage (they cannot overlap:
        // the piece is no longer than the delay): the reads go straight into
        // the arithmetic, four at a time.
        const float* newer = stretchFor (writeIndex, tap, length);

        if (newer != nullptr && (length & 3) == 0 && writeIndex + length <= mask + 1)
        {
            const __m128 f = _mm_set1_ps (tap.fraction), gain4 = _mm_set1_ps (g);
            const __m128 low = _mm_set1_ps (-stateLimit), high = _mm_set1_ps (stateLimit);
            float* in = samples + start;
            float* line = buffer.data() + writeIndex;

            for (int n = 0; n < length; n += 4)
            {
                const __m128 a = _mm_loadu_ps (newer + n);
                const __m128 read = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (newer + n - 1), a), f));
                const __m128 x = clamp8Quad (_mm_loadu_ps (in + n));
                const __m128 v = _mm_min_ps (_mm_max_ps (_mm_sub_ps (read, _mm_mul_ps (gain4, x)), low), high);
                _mm_storeu_ps (line + n, _mm_min_ps (_mm_max_ps (_mm_add_ps (_mm_mul_ps (gain4, v), x), low), high));
                _mm_storeu_ps (in + n, v);
            }

            writeIndex = (writeIndex + length) & mask;
            continue;
        }
       #endif

        readRun (writeIndex, tap, delayed, length);
        finishRun (samples + start, delayed, length, g);
    }
}

void LiteReverbCore::ReverbAllpass::processModulatedRun (float* samples, const float* delays, int count, float g) noexcept
{
    float delayed[StereoScratch::length];

    // Without a NaN among the delays: pieces no longer than the shortest delay
    // (as limited by the read), whose reads all reach back before the piece.
    if (! RackVector::anyNaN (delays, count))
    {
        const float shortest = std::min (RackVector::minimum (delays, count), (float) (size - 3));

        if (shortest >= 1.0f)
        {
            const int reach = (int) shortest;
            const int piece = reach >= 4 ? (reach & ~3) : reach;

            for (int start = 0; start < count; start += piece)
            {
                const int length = std::min (piece, count - start);

               #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
                // The writes in one stretch of storage: the reads go straight
                // into the arithmetic (no read reaches the stretch).
                if ((length & 3) == 0 && writeIndex + length <= mask + 1)
                {
                    const __m128 gain4 = _mm_set1_ps (g);
                    const __m128 low = _mm_set1_ps (-stateLimit), high = _mm_set1_ps (stateLimit);
                    const __m128i wrap = _mm_set1_epi32 (mask);
                    const __m128 upper = _mm_set1_ps ((float) (size - 3));
                    __m128i index = _mm_add_epi32 (_mm_set1_epi32 (writeIndex), _mm_setr_epi32 (0, 1, 2, 3));
                    const float* storage = buffer.data();
                    float* in = samples + start;
                    float* line = buffer.data() + writeIndex;

                    for (int n = 0; n < length; n += 4)
                    {
                        const __m128 read = readModulatedQuad (storage, wrap, upper, index, delays + start + n);
                        index = _mm_add_epi32 (index, _mm_set1_epi32 (4));
                        const __m128 x = clamp8Quad (_mm_loadu_ps (in + n));
                        const __m128 v = _mm_min_ps (_mm_max_ps (_mm_sub_ps (read, _mm_mul_ps (gain4, x)), low), high);
                        _mm_storeu_ps (line + n, _mm_min_ps (_mm_max_ps (_mm_add_ps (_mm_mul_ps (gain4, v), x), low), high));
                        _mm_storeu_ps (in + n, v);
                    }

                    writeIndex = (writeIndex + length) & mask;
                    continue;
                }
               #endif

                readModulatedRun (writeIndex, delays + start, delayed, length);
                finishRun (samples + start, delayed, length, g);
            }

            return;
        }
    }

    // The shortest delay as std::min folds it: a NaN counts only in first place.
    float shortest = delays[0];

    for (int n = 1; n < count; ++n)
        shortest = std::min (shortest, delays[n]);

    if (! (shortest >= (float) count) || (float) (size - 3) < (float) count)
    {
        for (int k = 0; k < count; ++k)
            samples[k] = processAt (samples[k], g, delays[k]);

        return;
    }

    readModulatedRun (writeIndex, delays, delayed, count);
    finishRun (samples, delayed, count, g);
}


void LiteReverbCore::ReverbDelayLine::readModulatedRun (int firstIndex, const float* delays, float* out, int count) const noexcept
{
    int n = 0;

   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    const __m128i wrap = _mm_set1_epi32 (mask);
    const __m128 upper = _mm_set1_ps ((float) (size - 3));
    __m128i index = _mm_add_epi32 (_mm_set1_epi32 (firstIndex), _mm_setr_epi32 (0, 1, 2, 3));

    for (; n + 4 <= count; n += 4)
    {
        _mm_storeu_ps (out + n, readModulatedQuad (buffer.data(), wrap, upper, index, delays + n));
        index = _mm_add_epi32 (index, _mm_set1_epi32 (4));
    }
   #endif

    for (; n < count; ++n)
        out[n] = readFractionalAt (firstIndex + n, delays[n]);
}

void LiteReverbCore::ReverbAllpass::finishRun (float* samples, const float* delayed, int count, float g) noexcept
{
    // The values go straight into the line unless they wrap round its storage.
    float written[StereoScratch::length];
    const bool direct = writeIndex + count <= mask + 1;
    float* target = direct ? buffer.data() + writeIndex : written;
    int n = 0;

   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    const __m128 gain4 = _mm_set1_ps (g);

    const __m128 low = _mm_set1_ps (-stateLimit), high = _mm_set1_ps (stateLimit);

    // The line holds limited values only, so a read from it is finite, and so
    // is everything after the input's limit: there the limit is min and max.
    const auto step = [gain4, low, high] (const float* in, const float* read, float* out, float* line)
    {
        const __m128 a = clamp8Quad (_mm_loadu_ps (in));
        const __m128 v = _mm_min_ps (_mm_max_ps (_mm_sub_ps (_mm_loadu_ps (read), _mm_mul_ps (gain4, a)), low), high);
        _mm_storeu_ps (line, _mm_min_ps (_mm_max_ps (_mm_add_ps (_mm_mul_ps (gain4, v), a), low), high));
        _mm_storeu_ps (out, v);
    };

    for (; n + 4 <= count; n += 4)
        step (samples + n, delayed + n, samples + n, target + n);

    if (n < count)
    {
        // The last few through the same arithmetic, padded.
        float in[4] {}, read[4] {}, out[4], line[4];

        for (int i = n; i < count; ++i)
        {
            in[i - n] = samples[i];
            read[i - n] = delayed[i];
        }

        step (in, read, out, line);

        for (int i = n; i < count; ++i)
        {
            samples[i] = out[i - n];
            target[i] = line[i - n];
        }
    }
   #else
    for (; n < count; ++n)
    {
        const float a = limitState (samples[n]);
        const float v = limitState (delayed[n] - g * a);
        target[n] = limitState (g * v + a);
        samples[n] = v;
    }
   #endif

    if (direct)
        writeIndex = (writeIndex + count) & mask;
    else
        writeRun (written, count);
}

//==============================================================================
void LiteReverbCore::jumpLengthRampsToTargets() noexcept
{
    ramps[loopLengthRamp].setAtOnce (loopLengthSamples);

    for (int k = 0; k < 4; ++k)
    {
        ramps[(size_t) (loopTap1Ramp + k)].setAtOnce (loopTapSamples[(size_t) k]);
        ramps[(size_t) (seasonTap1Ramp + k)].setAtOnce (seasonTapSamples[(size_t) k]);
    }

    for (int k = 0; k < 5; ++k)
        ramps[(size_t) (earlyTap1Ramp + k)].setAtOnce (earlyTapSamples[(size_t) k]);

    for (int k = 0; k < 3; ++k)
        ramps[(size_t) (tailDelay1Ramp + k)].setAtOnce (tailDelaySamples[(size_t) k]);
}

//==============================================================================
LiteReverbCore::LiteReverbCore()
{
    // Starting points of the first length ramps; the update below replaces them.
    jumpLengthRampsToTargets();

    prepare (44100.0);
    setSettings (Settings {});
}

LiteReverbCore::~LiteReverbCore() = default;

void LiteReverbCore::prepare (double newSampleRate)
{
    sampleRate = std::max (newSampleRate, 1.0);
    const float sr = (float) sampleRate;

    for (auto& ramp : ramps)
    {
        const float target = ramp.getTargetValue();
        ramp.prepare (sampleRate, rampSeconds);
        ramp.setAtOnce (target);
    }

    predelayLine.allocate ((int) std::ceil (0.26f * sr) + lineMargin);
    earlyTapLine.allocate ((int) std::ceil (0.1f * sr) + lineMargin);
    loopLine.allocate ((int) std::ceil (longestLoopReadSeconds * sr) + lineMargin);
    tailLine.allocate ((int) std::ceil (longestTailReadSeconds * sr) + lineMargin);

    for (auto* ap : { &inputAp1, &inputAp2, &inputAp3 })
        ap->allocate (allpassSize (0.03f, sr));

    earlyAp.allocate (allpassSize (0.018f, sr));
    loopAp1.allocate (allpassSize (0.188f, sr));
    loopAp2.allocate (allpassSize (0.228f, sr));
    loopAp3.allocate (allpassSize (0.268f, sr));
    sideAp1.allocate (allpassSize (0.024f, sr));
    sideAp2.allocate (allpassSize (0.012f, sr));
    sideAp3.allocate (allpassSize (0.024f, sr));
    tailAp1.allocate (allpassSize (0.14f, sr));
    tailAp2.allocate (allpassSize (0.18f, sr));

    // What the input lines hold reaches the output only after them; anything
    // inside the loops is heard at once and then again on every pass.
    longestPass = predelayLine.size + earlyTapLine.size + inputAp1.size + inputAp2.size + inputAp3.size;

    seedIndex = seedIndexFor (settings.layoutSeed);
    drawLayout();
    reset();
    update();
}

void LiteReverbCore::setSettings (const Settings& newSettings) noexcept
{
    // The same record again (the owner hands one over every block) would set
    // every target and value to what it already is.
    if (updateRepeats && std::memcmp (&newSettings, &settings, sizeof (Settings)) == 0)
        return;

    const int previousSeed = seedIndexFor (settings.layoutSeed);
    settings = newSettings;
    seedIndex = seedIndexFor (settings.layoutSeed);

    if (seedIndex != previousSeed)
        drawLayout();

    update();
}

void LiteReverbCore::drawLayout() noexcept
{
    const auto draw = [this] (uint32_t offset) { return hashToUnit (offset + (uint32_t) seedIndex); };

    for (size_t k = 0; k < 4; ++k)
        layout.loopTap[k] = 1.0f + loopTapSpread[k] * draw (loopTapOffset + (uint32_t) k);

    for (size_t k = 0; k < 5; ++k)
        layout.earlyTap[k] = 1.0f + earlyTapSpread * draw (earlyTapOffset + (uint32_t) k);

    for (size_t k = 0; k < 4; ++k)
        layout.seasonTap[k] = 1.0f + seasonTapSpread[k] * draw (seasonTapOffset + (uint32_t) k);

    for (size_t k = 0; k < 4; ++k)
        layout.sign[k] = 1.0f + draw (signOffset + (uint32_t) k) >= 1.0f ? 1.0f : -1.0f;
}

void LiteReverbCore::clearSignals() noexcept
{
    for (auto* line : { &predelayLine, &earlyTapLine, &loopLine, &tailLine })
        line->clear();

    for (auto* ap : { &inputAp1, &inputAp2, &inputAp3, &earlyAp, &loopAp1, &loopAp2, &loopAp3,
                      &sideAp1, &sideAp2, &sideAp3, &tailAp1, &tailAp2 })
        ap->clear();

    inputDcX = inputDcY = inputLowPass = 0.0f;
    loopLowPass1 = loopLowPass2 = loopDcX = loopDcY = 0.0f;
    tailLowPass = tailDcX = tailDcY = 0.0f;
    sideLowPass = outputLowPassL = outputLowPassR = apertureLowPassL = apertureLowPassR = 0.0f;
}

void LiteReverbCore::reset() noexcept
{
    clearSignals();

    randomTarget = smoothedRandom = 0.0f;
    randomCounter = 0;
    lfoPhase1 = 0.0f;
    lfoPhase2 = 0.23f;
    randomPeriod = std::max (minimumRandomPeriod, (int) std::lround (randomPeriodSeconds * sampleRate));

    // Lengths jump to those of the last update; every other ramp keeps moving.
    jumpLengthRampsToTargets();
}

void LiteReverbCore::update() noexcept
{
    const auto& s = settings;
    const float sr = (float) sampleRate;
    const auto msToSamples = [sr] (float ms) { return ms * 0.001f * sr; };
    const auto unit = [] (float x) { return juce::jlimit (0.0f, 1.0f, x); };

    const float d = unit (s.decayAmount);
    const auto gains = computeLoopGains (s, sampleRate);
    const float shaped = gains.shapedDecay;
    const float depth = 0.65f * unit (s.modDepth);
    const float voicing = unit (s.voicing);
    const float tailTone = unit (s.tailTone);

    const float tailDelayMs = juce::jlimit (60.0f, 480.0f, s.tailExtDelayMs);
    const float tailJ = msToSamples (tailDelayMs);

    const auto target = [this] (Ramp r, float value) { ramps[(size_t) r].setTarget (value); };

    target (dryRamp, unit (s.dry));
    target (wetRamp, unit (s.wet));
    target (highGainRamp, gains.highBand);
    target (lowGainRamp, gains.lowBand);
    target (dampingRamp, 0.97f - 0.72f * unit (s.damping));
    target (predelayRamp, msToSamples (juce::jlimit (0.0f, 250.0f, s.preDelayMs)));
    target (widthRamp, juce::jlimit (0.0f, 2.0f, s.width));
    target (attackRamp, unit (s.attack));
    target (earlyDiffusionRamp, unit (s.earlyDiffusion));
    target (lateDiffusionRamp, unit (s.lateDiffusion));
    target (modRateRamp, unit (s.modRate));
    target (modDepthRamp, depth);
    target (bassXoverRamp, unit (s.bassXover));
    target (inputToneRamp, unit (s.inputTone));
    target (tailToneRamp, tailTone);
    target (voicingRamp, voicing);
    target (earlyMixRamp, unit (s.earlyMix + 0.1f * voicing - 0.02f));
    target (seasonSideRamp, unit (s.hadamardFlavor + 0.16f * voicing - 0.04f));
    target (outputPolarityRamp, juce::jlimit (-1.0f, 1.0f, s.outputPolarity));
    const float sideTone = unit (s.sideTone + 0.08f * voicing + 0.02f);
    target (sideToneRamp, sideTone);
    const float outputTone = unit (s.outputTone + 0.08f * voicing);
    target (outputToneRamp, outputTone);
    target (apertureRamp, unit (s.aperture));
    target (inputDriveRamp, juce::jlimit (0.5f, 2.0f, s.inputDrive));
    target (decayShapeRamp, std::pow (shaped, 1.1f));
    target (tailSendRamp, juce::jlimit (0.0f, 0.72f, (0.58f + 0.14f * shaped) * unit (s.tailExtSend) * (0.4f + 0.6f * d)));
    target (tailMixRamp, juce::jlimit (0.0f, 0.75f, unit (s.tailExtMix) * (0.4f + 0.6f * d) * (0.7f + 0.18f * shaped)));
    target (tailFeedbackRamp, juce::jlimit (0.03f, 0.28f,
                                            std::pow (10.0f, -3.0f * std::max (tailJ / sr, 0.001f)
                                                                 / juce::jlimit (0.4f, 20.0f, s.tailExtRt60))));

    loopLengthSamples = msToSamples (juce::jlimit (20.0f, 500.0f, s.loopMs));

    const std::array<float, 4> loopTapMs { s.tapLMs, s.tapRMs, s.tap3Ms, s.tap4Ms };
    for (size_t k = 0; k < 4; ++k)
        loopTapSamples[k] = msToSamples (juce::jlimit (1.0f, 350.0f, layout.loopTap[k] * loopTapMs[k]));

    const std::array<float, 5> earlyMs { s.earlyTap1Ms, s.earlyTap2Ms, s.earlyTap3Ms, s.earlyTap4Ms, s.earlyTap5Ms };
    for (size_t k = 0; k < 5; ++k)
        earlyTapSamples[k] = msToSamples (juce::jlimit (0.1f, 40.0f, layout.earlyTap[k] * earlyMs[k]));

    seasonTapSamples[0] = msToSamples (juce::jlimit (0.5f, 220.0f, layout.seasonTap[0] * s.seasonTapMs));
    seasonTapSamples[1] = msToSamples (juce::jlimit (0.5f, 220.0f, layout.seasonTap[1] * s.seasonTap2Ms));
    seasonTapSamples[2] = msToSamples (juce::jlimit (0.5f, 220.0f, (0.63f * s.seasonTapMs + 5.5f) * layout.seasonTap[2]));
    seasonTapSamples[3] = msToSamples (juce::jlimit (0.5f, 220.0f, (0.57f * s.seasonTap2Ms + 7.1f) * layout.seasonTap[3]));

    tailDelaySamples = { tailJ, 0.62f * tailJ, 0.84f * tailJ };

    target (loopLengthRamp, loopLengthSamples);

    for (int k = 0; k < 4; ++k)
    {
        target ((Ramp) (loopTap1Ramp + k), loopTapSamples[(size_t) k]);
        target ((Ramp) (seasonTap1Ramp + k), seasonTapSamples[(size_t) k]);
    }

    for (int k = 0; k < 5; ++k)
        target ((Ramp) (earlyTap1Ramp + k), earlyTapSamples[(size_t) k]);

    for (int k = 0; k < 3; ++k)
        target ((Ramp) (tailDelay1Ramp + k), tailDelaySamples[(size_t) k]);

    // Values that change at the block boundary, unramped.
    const float early = unit (s.earlyDiffusion);
    const float tailDiffusion = unit (s.tailExtDiffusion);
    const auto atLeastOne = [] (float samples) { return std::max (samples, 1.0f); };

    bandwidthCoefficient = juce::jlimit (0.22f, 0.995f, s.bandwidth);

    inputAp1.delay = atLeastOne (msToSamples (juce::jlimit (0.05f, 30.0f, s.inputAp1Ms)));
    inputAp1.gain = juce::jlimit (-0.95f, 0.95f, s.inputAp1Gain);
    inputAp2.delay = atLeastOne (msToSamples (juce::jlimit (0.05f, 30.0f, s.inputAp2Ms)));
    inputAp2.gain = juce::jlimit (-0.95f, 0.95f, s.inputAp2Gain);
    inputAp3.delay = atLeastOne (msToSamples (juce::jlimit (0.05f, 30.0f, s.inputAp3Ms)));
    inputAp3.gain = juce::jlimit (-0.95f, 0.95f, s.inputAp3Gain);

    earlyAp.delay = atLeastOne (msToSamples (1.3f + 3.9f * early));
    earlyAp.gain = juce::jlimit (-0.999f, 0.999f, 0.2f + 0.42f * early);
    earlyApModDepth = msToSamples (0.1f + 0.48f * depth);

    loopAp1.delay = atLeastOne (msToSamples (juce::jlimit (0.5f, 180.0f, s.loopAp1Ms)));
    loopAp1.gain = juce::jlimit (-0.95f, 0.95f, s.loopAp1Gain);
    loopAp2.delay = atLeastOne (msToSamples (juce::jlimit (0.5f, 220.0f, s.loopAp2Ms)));
    loopAp2.gain = juce::jlimit (-0.95f, 0.95f, s.loopAp2Gain);
    loopAp3.delay = atLeastOne (msToSamples (juce::jlimit (0.5f, 260.0f, s.loopAp3Ms)));
    loopAp3.gain = juce::jlimit (-0.95f, 0.95f, s.loopAp3Gain);
    // No loop allpass rings on its own for longer than half the knob's decay
    // time, so that short decays stay short (three in a row ring longer than
    // one): |g| <= 10^(-3 x delay / (T / 2)).
    for (auto* ap : { &loopAp1, &loopAp2, &loopAp3 })
        ap->gainLimit = juce::jmin (maximumAllpassGain,
                                    std::pow (10.0f, -3.0f * (ap->delay / sr) / std::max (allpassRingShare * gains.decaySeconds, minimumRingSeconds)));

    loopAp1ModDepth = msToSamples ((0.2f + 1.1f * depth) * s.loopAp1ModMs);
    loopAp3ModDepth = msToSamples ((0.2f + 1.15f * depth) * s.loopAp3ModMs);

    sideAp1.delay = atLeastOne (msToSamples (juce::jlimit (0.1f, 24.0f, s.sideApMs)));
    sideAp1.gain = juce::jlimit (-0.95f, 0.95f, s.sideApGain);
    sideAp2.delay = atLeastOne (msToSamples (juce::jlimit (0.1f, 12.0f, s.sideAp2Ms)));
    sideAp2.gain = juce::jlimit (-0.9f, 0.9f, s.sideAp2Gain);
    sideAp3.delay = atLeastOne (msToSamples (juce::jlimit (0.1f, 20.0f, s.sideAp3Ms)));
    sideAp3.gain = juce::jlimit (-0.9f, 0.9f, s.sideAp3Gain);
    sideAp3ModDepth = msToSamples (0.05f + 0.2f * depth);
    sideScale1 = sideAp1Scale.at (voicing);
    sideScale2 = sideAp2Scale.at (voicing);

    tailAp1.delay = atLeastOne (msToSamples (38.0f + 28.0f * tailDiffusion));
    tailAp1.gain = juce::jlimit (-0.999f, 0.999f, 0.48f + 0.3f * tailDiffusion);
    tailAp2.delay = atLeastOne (msToSamples (57.0f + 35.0f * tailDiffusion));
    tailAp2.gain = juce::jlimit (-0.999f, 0.999f, 0.42f + 0.31f * tailDiffusion);
    tailScale1 = tailAp1Scale.at (tailDiffusion);
    tailScale2 = tailAp2Scale.at (tailDiffusion);
    tailModDepth = msToSamples (0.02f + 0.08f * depth);
    tailDampingCoefficient = juce::jlimit (0.03f, 0.45f, (0.08f + 0.2f * unit (s.tailExtDamping)) * (1.0f + 0.18f * shaped));

    earlyGains = { unit (s.earlyGainA), unit (s.earlyGainB), unit (s.earlyGainC), unit (s.earlyGainD), unit (s.earlyGainE) };
    earlyPolarity = juce::jlimit (-1.0f, 1.0f, s.earlyPolarity);

    float mixA = juce::jlimit (0.0f, 0.9f, s.seasonMix);
    float mixB = juce::jlimit (0.0f, 0.9f, s.seasonMix2);

    if (mixA + mixB > 0.95f)
    {
        const float scale = 0.95f / (mixA + mixB);
        mixA *= scale;
        mixB *= scale;
    }

    seasonMix1 = mixA;
    seasonMix2 = mixB;
    seasonPolarity = juce::jlimit (-1.0f, 1.0f, s.seasonPolarity);

    const float brightness = std::pow (shaped, 1.2f);
    sideFilterCoefficient = onePoleCoefficient (9800.0f - 8700.0f * (0.55f * sideTone + 0.45f * (1.0f - tailTone)) + 1200.0f * brightness, sr);
    outputFilterCoefficient = onePoleCoefficient (14500.0f - 12800.0f * (0.55f * outputTone + 0.45f * (1.0f - tailTone)) + 2200.0f * brightness, sr);
    apertureFilterCoefficient = onePoleCoefficient (2500.0f + 3000.0f * unit (s.aperture), sr);

    // A target that is not a number restarts its ramp each time it is set, so
    // then the update is not a repeat.
    updateRepeats = std::none_of (ramps.begin(), ramps.end(), [] (const LinearRamp& r) { return std::isnan (r.getTargetValue()); });
}

double LiteReverbCore::samplesPerTenfoldFall() const noexcept
{
    // While a ramp glides, the larger of its ends.
    const auto larger = [this] (Ramp r)
    {
        const auto& ramp = ramps[(size_t) r];
        return (double) std::max (ramp.getCurrentValue(), ramp.getTargetValue());
    };

    // The largest gain an all-pass takes (at the largest gain scale), and the
    // longest it holds a signal: its delay (with the swing of its modulation)
    // times (1 + g) / (1 - g) at the frequencies it rings at.
    const auto allpassGain = [] (const ReverbAllpass& ap)
    {
        return std::min ((double) ap.gainLimit, std::abs ((double) ap.gain) * maximumAllpassScale);
    };

    const auto allpassHold = [&allpassGain] (const ReverbAllpass& ap, double swing)
    {
        const double g = allpassGain (ap);
        return ((double) ap.delay + swing) * (1.0 + g) / (1.0 - g);
    };

    // Left to itself an all-pass keeps g of what it holds on each pass round its line.
    const auto allpassFall = [&allpassGain] (const ReverbAllpass& ap, double swing)
    {
        return QuietTail::samplesPerTenfoldFall (allpassGain (ap), (double) ap.delay + swing);
    };

    // The loop: a pass through its line and its three all-passes keeps at most
    // the larger band gain (the damping low-passes, the soft limits and the DC
    // blocker give at most 1); at the frequencies the all-passes ring at, the
    // pass takes their longest hold.
    const double loopPass = larger (loopLengthRamp) + allpassHold (loopAp1, loopAp1ModDepth)
                          + allpassHold (loopAp2, 0.0) + allpassHold (loopAp3, loopAp3ModDepth) + 1.0;
    double slowest = QuietTail::samplesPerTenfoldFall (std::max (larger (highGainRamp), larger (lowGainRamp)), loopPass);

    // The tail extension's loop: its line's first tap and its two all-passes.
    const double tailPass = larger (tailDelay1Ramp) + allpassHold (tailAp1, tailModDepth)
                          + allpassHold (tailAp2, tailModDepth) + 1.0;
    slowest = std::max (slowest, QuietTail::samplesPerTenfoldFall (larger (tailFeedbackRamp), tailPass));

    for (const auto* ap : { &inputAp1, &inputAp2, &inputAp3, &loopAp2, &sideAp1, &sideAp2 })
        slowest = std::max (slowest, allpassFall (*ap, 0.0));

    slowest = std::max ({ slowest, allpassFall (earlyAp, earlyApModDepth), allpassFall (loopAp1, loopAp1ModDepth),
                          allpassFall (loopAp3, loopAp3ModDepth), allpassFall (sideAp3, sideAp3ModDepth),
                          allpassFall (tailAp1, tailModDepth), allpassFall (tailAp2, tailModDepth) });

    // The DC blockers keep 0.9997 of their state a sample; every one-pole
    // state keeps at most 0.999.
    return std::max (slowest, QuietTail::samplesPerTenfoldFall ((double) dcPole, 1.0));
}

float LiteReverbCore::getHighBandLoopGainTarget() const noexcept   { return ramps[highGainRamp].getTargetValue(); }
float LiteReverbCore::getLowBandLoopGainTarget() const noexcept    { return ramps[lowGainRamp].getTargetValue(); }
float LiteReverbCore::getTailFeedbackTarget() const noexcept       { return ramps[tailFeedbackRamp].getTargetValue(); }

size_t LiteReverbCore::getLineMemoryBytes() const noexcept
{
    size_t total = 0;

    for (auto* line : { &predelayLine, &earlyTapLine, &loopLine, &tailLine })
        total += line->buffer.size();

    for (auto* ap : { &inputAp1, &inputAp2, &inputAp3, &earlyAp, &loopAp1, &loopAp2, &loopAp3,
                      &sideAp1, &sideAp2, &sideAp3, &tailAp1, &tailAp2 })
        total += ap->buffer.size();

    return total * sizeof (float);
}

//==============================================================================
bool LiteReverbCore::anyRampMoving() const noexcept
{
    for (const auto& ramp : ramps)
        if (ramp.isMoving())
            return true;

    return false;
}

void LiteReverbCore::readRamps (std::array<float, numRamps>& values, bool advance, bool mono) noexcept
{
    for (size_t k = 0; k < (size_t) numRamps; ++k)
    {
        const bool heldInMono = k == widthRamp || k == earlyDiffusionRamp || k == lateDiffusionRamp || k == voicingRamp
                             || k == seasonSideRamp || k == outputPolarityRamp || k == sideToneRamp
                             || k == loopTap2Ramp || k == loopTap4Ramp || k == earlyTap3Ramp;

        values[k] = advance && ! (mono && heldInMono) ? ramps[k].getNextValue() : ramps[k].getCurrentValue();
    }
}

void LiteReverbCore::nextRandom() noexcept
{
    if (++randomCounter >= randomPeriod)
    {
        randomCounter = 0;
        const float phase = wrapUnit (lfoPhase1);
        const auto n = (uint32_t) std::nearbyint (phase * 65535.0f);
        const uint32_t x = ((uint32_t) seedIndex << 16) ^ n ^ randomSalt;
        randomTarget = hashToUnit (x);
    }

    smoothedRandom += (randomTarget - smoothedRandom) * randomSmoothing;
}

//==============================================================================
LiteReverbCore::Tap LiteReverbCore::ReverbDelayLine::tapFor (float delaySamples) const noexcept
{
    const float upper = (float) (size - 3);
    float d = delaySamples;

    if (! (d >= 1.0f))
        d = 1.0f;
    else if (d > upper)
        d = upper;

    Tap tap;
    tap.whole = (int) d;
    tap.fraction = d - (float) tap.whole;
    return tap;
}

void LiteReverbCore::computeStereoConstants (const std::array<float, numRamps>& v, StereoConstants& k) const noexcept
{
    const float sr = (float) sampleRate;
    const float h = halfRoot2;
    const auto gainFor = [] (const ReverbAllpass& ap, float scale) { return juce::jlimit (-ap.gainLimit, ap.gainLimit, ap.gain * scale); };

    k.increment1 = (0.07f + 0.78f * v[modRateRamp]) / sr;
    k.increment2 = (0.11f + 1.1f * v[modRateRamp]) / sr;
    k.modDepth = v[modDepthRamp];
    k.inputDrive = v[inputDriveRamp];
    k.predelayOn = v[predelayRamp] > 0.5f;
    k.predelay = v[predelayRamp];
    k.inputLowPass = juce::jlimit (0.2f, 0.995f, (0.7f + 0.46f * v[inputToneRamp]) * bandwidthCoefficient);

    const float ed = v[earlyDiffusionRamp];
    k.inputGain[0] = gainFor (inputAp1, inputAp1Scale.at (ed));
    k.inputGain[1] = gainFor (inputAp2, inputAp2Scale.at (ed));
    k.inputGain[2] = gainFor (inputAp3, inputAp3Scale.at (ed));
    k.inputTap[0] = inputAp1.tapFor (inputAp1.delay);
    k.inputTap[1] = inputAp2.tapFor (inputAp2.delay);
    k.inputTap[2] = inputAp3.tapFor (inputAp3.delay);

    for (int t = 0; t < 5; ++t)
        k.earlyTap[(size_t) t] = earlyTapLine.tapFor (v[(size_t) (earlyTap1Ramp + t)]);

    const float attack = v[attackRamp];
    const float voicing = v[voicingRamp];
    const float a = 1.18f - 0.4f * attack;
    const float w = 0.1f * (0.11f + 0.25f * voicing);
    const float gA = earlyGains[0], gB = earlyGains[1], gC = earlyGains[2], gD = earlyGains[3], gE = earlyGains[4];
    k.earlyLeft = { a * gA, a * (gB + w), a * 0.6f * gC, a * gD, a * gE };
    k.earlyRight = { a * 0.42f * gB, a * (gA - w), a * gC, -a * earlyPolarity * layout.sign[0] * gD, a * 0.85f * gE };
    k.earlyGain = gainFor (earlyAp, 1.0f);

    for (int t = 0; t < 4; ++t)
    {
        k.loopTap[(size_t) t] = loopLine.tapFor (v[(size_t) (loopTap1Ramp + t)]);
        k.seasonTap[(size_t) t] = loopLine.tapFor (v[(size_t) (seasonTap1Ramp + t)]);
    }

    k.loopLengthTap = loopLine.tapFor (v[loopLengthRamp]);
    k.season2 = seasonPolarity * layout.sign[1];
    k.season4 = layout.sign[2];

    const float shape = v[decayShapeRamp];
    const float mixIn = 0.08f - 0.08f * shape;
    k.loopKeep = 1.0f - mixIn;
    k.loopSeason = mixIn * h;
    k.highCoefficient = juce::jlimit (0.08f, 0.995f, (1.12f - 0.26f * v[tailToneRamp]) * v[dampingRamp] * (1.0f + 0.16f * shape));
    k.lowCoefficient = juce::jlimit (0.001f, 0.995f, 0.01f + 0.21f * v[bassXoverRamp]);
    k.highGain = v[highGainRamp];
    k.lowGain = v[lowGainRamp];

    const float ld = v[lateDiffusionRamp];
    k.loopGain[0] = gainFor (loopAp1, 1.0f);
    k.loopGain[1] = gainFor (loopAp2, loopAp2Scale.at (ld));
    k.loopGain[2] = gainFor (loopAp3, loopAp3Scale.at (ld));
    k.loopAp2Tap = loopAp2.tapFor (loopAp2.delay);

    k.tailTap[0] = tailLine.tapFor (v[tailDelay1Ramp]);
    k.tailTap[1] = tailLine.tapFor (v[tailDelay2Ramp]);
    k.tailTap[2] = tailLine.tapFor (v[tailDelay3Ramp]);
    k.tailFeedback = v[tailFeedbackRamp];
    k.tailSend = v[tailSendRamp];
    k.tailGain[0] = gainFor (tailAp1, tailScale1);
    k.tailGain[1] = gainFor (tailAp2, tailScale2);

    const float earlyMix = v[earlyMixRamp];
    const float tailMix = v[tailMixRamp];
    k.earlyMid = 0.5f * (0.72f - 0.28f * attack) * earlyMix;
    k.earlySide = 0.5f * (0.9f - 0.28f * attack) * earlyMix;
    k.tailMix = tailMix;
    k.tailSide = 0.15f * tailMix;
    k.seasonSide = v[seasonSideRamp];
    k.sideQ = (0.08f + 0.12f * voicing) * layout.sign[0];
    k.tailSign = layout.sign[3];
    k.voicing = voicing;

    k.sideGain[0] = gainFor (sideAp1, sideScale1);
    k.sideGain[1] = gainFor (sideAp3, 1.0f);
    k.sideGain[2] = gainFor (sideAp2, sideScale2);
    k.sideTap1 = sideAp1.tapFor (sideAp1.delay);
    k.sideTap2 = sideAp2.tapFor (sideAp2.delay);

    k.sideTone = v[sideToneRamp];
    const float width = v[widthRamp];
    k.crossBlend = (0.35f + 0.65f * width * 0.5f) * v[outputPolarityRamp];
    k.width = juce::jlimit (0.0f, 2.0f, width);
    k.outputTone = v[outputToneRamp];
    k.aperture = 0.18f * v[apertureRamp];
    k.dry = v[dryRamp];
    k.wet = v[wetRamp];
}

// The stereo network runs stage by stage over a run of samples: every stage
// keeps its own lines and filter states and only hands values forward (input,
// diffusion, early reflections, loop, tail, output), so running one stage over
// many samples before the next gives exactly the sample-by-sample result while
// letting the processor overlap the samples of a stage. With moving ramps the
// runs are one sample long and the constants are rebuilt for each.
void LiteReverbCore::runStereoStages (const StereoConstants& k, StereoScratch& w, const float* inL, const float* inR,
                                      float* outL, float* outR, int count) noexcept
{
    const float h = halfRoot2;

    // Modulation.
    for (int n = 0; n < count; ++n)
    {
        nextRandom();
        w.random[n] = smoothedRandom;
        lfoPhase1 = wrapUnit (lfoPhase1 + k.increment1);
        lfoPhase2 = wrapUnit (lfoPhase2 + k.increment2);
        w.phase1[n] = lfoPhase1;
        w.phase2[n] = lfoPhase2;
    }

    for (int n = 0; n < count; ++n)
    {
        w.phase1[n] = twoPi * w.phase1[n];
        w.phase2[n] = twoPi * w.phase2[n] + 0.65f * w.random[n];
    }

    RackMath::sine (w.phase1, w.s1, count);
    RackMath::sine (w.phase2, w.s2, count);

    for (int n = 0; n < count; ++n)
        w.phase2[n] = w.phase1[n] + 0.37f * w.s2[n] + 0.31f;

    RackMath::sine (w.phase2, w.s3, count);

    // Input: DC blocker, drive, predelay, bandwidth. The predelay is read after
    // the run's writes, each read as the line stood right after its own.
    static_assert (StereoScratch::length <= longestRun);

    for (int n = 0; n < count; ++n)
        w.diffused[n] = (inR[n] + inL[n]) * 0.5f;

    dcBlockRun (inputDcX, inputDcY, w.diffused, w.diffused, count);

    const float drive = k.inputDrive;

    for (int n = 0; n < count; ++n)
        w.diffused[n] *= drive;

    predelayLine.writeRun (w.diffused, count);
    earlyTapLine.writeRun (w.diffused, count);

    if (k.predelayOn)
    {
        const int firstIndex = predelayLine.writeIndex - count + 1;

        for (int n = 0; n < count; ++n)
            w.diffused[n] = predelayLine.readNearestAt (firstIndex + n, k.predelay);
    }

    onePoleRun (inputLowPass, k.inputLowPass, w.diffused, w.diffused, count);

    // Input diffusion.
    inputAp1.processRun (w.diffused, count, k.inputGain[0], k.inputTap[0]);
    inputAp2.processRun (w.diffused, count, k.inputGain[1], k.inputTap[1]);
    inputAp3.processRun (w.diffused, count, k.inputGain[2], k.inputTap[2]);

    // Early reflections. The tap line was written for the whole run above; the
    // read for sample n sees the line as it stood right after that sample.
    {
        const int firstIndex = earlyTapLine.writeIndex - count + 1;
        bool summed = false;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        // Where every tap reads one stretch of storage: all five taps of four
        // samples at once, summed in registers (in the taps' order, from 0).
        {
            std::array<const float*, 5> newer {};
            bool stretches = (count & 3) == 0;

            for (size_t t = 0; t < 5; ++t)
            {
                newer[t] = earlyTapLine.stretchFor (firstIndex, k.earlyTap[t], count);
                stretches = stretches && newer[t] != nullptr;
            }

            if (stretches)
            {
                __m128 f[5], leftGain[5], rightGain[5];

                for (size_t t = 0; t < 5; ++t)
                {
                    f[t] = _mm_set1_ps (k.earlyTap[t].fraction);
                    leftGain[t] = _mm_set1_ps (k.earlyLeft[t]);
                    rightGain[t] = _mm_set1_ps (k.earlyRight[t]);
                }

                for (int n = 0; n < count; n += 4)
                {
                    __m128 sum = _mm_setzero_ps(), difference = _mm_setzero_ps();

                    for (size_t t = 0; t < 5; ++t)
                    {
                        const __m128 a = _mm_loadu_ps (newer[t] + n);
                        const __m128 tap = clamp8Quad (_mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (newer[t] + n - 1), a), f[t])));
                        sum = _mm_add_ps (sum, _mm_mul_ps (leftGain[t], tap));
                        difference = _mm_add_ps (difference, _mm_mul_ps (rightGain[t], tap));
                    }

                    _mm_storeu_ps (w.earlySum + n, sum);
                    _mm_storeu_ps (w.earlyDifference + n, difference);
                }

                summed = true;
            }
        }
       #endif

        if (! summed)
        {
            // A tap's reads wrap round the line: tap by tap.
            std::fill (w.earlySum, w.earlySum + count, 0.0f);
            std::fill (w.earlyDifference, w.earlyDifference + count, 0.0f);

            for (size_t t = 0; t < 5; ++t)
            {
                earlyTapLine.readRun (firstIndex, k.earlyTap[t], w.tap, count);
                limitRun (w.tap, count);
                const float left = k.earlyLeft[t], right = k.earlyRight[t];

                for (int n = 0; n < count; ++n)
                {
                    w.earlySum[n] += left * w.tap[n];          // left sum, for now
                    w.earlyDifference[n] += right * w.tap[n];  // right sum, for now
                }
            }
        }

        const float earlyDepth = earlyApModDepth, earlyDelay = earlyAp.delay;

        for (int n = 0; n < count; ++n)
        {
            w.tap[n] = (w.earlySum[n] - w.earlyDifference[n]) * 0.5f;
            w.delays[n] = std::max (w.s3[n] * earlyDepth + earlyDelay, 1.0f);
        }

        limitRun (w.tap, count);
        earlyAp.processModulatedRun (w.tap, w.delays, count, k.earlyGain);

        for (int n = 0; n < count; ++n)
        {
            const float earlyL = w.earlySum[n], earlyR = w.earlyDifference[n], q = w.tap[n];
            w.earlySum[n] = (earlyL + 0.4f * q) + (earlyR - 0.4f * q);
            w.earlyDifference[n] = (earlyL + 0.4f * q) - (earlyR - 0.4f * q);
        }
    }

    // The loop. Its taps all reach back beyond the run when the loop is longer
    // than the run, so they are read first; the loop and tail lines only ever
    // hold limited values (their writes pass a DC blocker's limit), so their
    // reads need no limit of their own.
    bool tapsBeforeRun = k.loopLengthTap.whole >= count;

    for (size_t t = 0; t < 4; ++t)
        tapsBeforeRun = tapsBeforeRun && k.loopTap[t].whole >= count && k.seasonTap[t].whole >= count;

    const float season2 = k.season2, season4 = k.season4, mix1 = seasonMix1, mix2 = seasonMix2;
    const float loopKeep = k.loopKeep, loopSeason = k.loopSeason;
    bool combined = false;

    if (tapsBeforeRun)
    {
        const int firstIndex = loopLine.writeIndex;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        // Where every tap reads one stretch of storage: the nine reads of four
        // samples go straight into the sums and differences below.
        const std::array<Tap, 9> taps { k.loopTap[0], k.loopTap[1], k.loopTap[2], k.loopTap[3], k.loopLengthTap,
                                        k.seasonTap[0], k.seasonTap[1], k.seasonTap[2], k.seasonTap[3] };
        std::array<const float*, 9> newer {};
        bool stretches = (count & 3) == 0;

        for (size_t t = 0; t < taps.size(); ++t)
        {
            newer[t] = loopLine.stretchFor (firstIndex, taps[t], count);
            stretches = stretches && newer[t] != nullptr;
        }

        if (stretches)
        {
            __m128 f[9];

            for (size_t t = 0; t < taps.size(); ++t)
                f[t] = _mm_set1_ps (taps[t].fraction);

            const __m128 hq = _mm_set1_ps (h), s2 = _mm_set1_ps (season2), s4 = _mm_set1_ps (season4);
            const __m128 m1 = _mm_set1_ps (mix1), m2 = _mm_set1_ps (mix2);
            const __m128 keep = _mm_set1_ps (loopKeep), season = _mm_set1_ps (loopSeason);
            const __m128 seasonShare = _mm_set1_ps (0.7f * h), crossShare = _mm_set1_ps (0.3f);

            for (int n = 0; n < count; n += 4)
            {
                const auto read = [&] (size_t t)
                {
                    const __m128 a = _mm_loadu_ps (newer[t] + n);
                    return _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (newer[t] + n - 1), a), f[t]));
                };

                const __m128 a1 = read (0), a2 = read (1), a3 = read (2), a4 = read (3), a0 = read (4);
                const __m128 B1 = read (5), B3 = read (7);
                const __m128 b2 = _mm_mul_ps (s2, read (6));
                const __m128 b4 = _mm_mul_ps (s4, read (8));
                const __m128 P = _mm_mul_ps (hq, _mm_add_ps (B3, b4));

                _mm_storeu_ps (w.tapSum12 + n, _mm_add_ps (a1, a2));
                _mm_storeu_ps (w.tapSum34 + n, _mm_add_ps (a3, a4));
                _mm_storeu_ps (w.tapDifference12 + n, _mm_sub_ps (a1, a2));
                _mm_storeu_ps (w.tapDifference34 + n, _mm_sub_ps (a3, a4));
                _mm_storeu_ps (w.seasonLeft + n, _mm_mul_ps (hq, _mm_add_ps (_mm_mul_ps (m1, B1), _mm_mul_ps (m2, b2))));
                _mm_storeu_ps (w.seasonRight + n, _mm_mul_ps (hq, _mm_sub_ps (_mm_mul_ps (m1, B1), _mm_mul_ps (m2, b2))));
                _mm_storeu_ps (w.seasonP + n, P);
                _mm_storeu_ps (w.seasonQ + n, _mm_mul_ps (hq, _mm_sub_ps (B3, b4)));
                const __m128 fold = _mm_add_ps (_mm_mul_ps (seasonShare, _mm_add_ps (B1, b2)), _mm_mul_ps (crossShare, P));
                _mm_storeu_ps (w.loopIn + n, _mm_add_ps (_mm_mul_ps (keep, a0), _mm_mul_ps (season, fold)));
            }

            combined = true;
        }
        else
       #endif
        {
            loopLine.readRun (firstIndex, k.loopTap[0], w.a1, count);
            loopLine.readRun (firstIndex, k.loopTap[1], w.a2, count);
            loopLine.readRun (firstIndex, k.loopTap[2], w.a3, count);
            loopLine.readRun (firstIndex, k.loopTap[3], w.a4, count);
            loopLine.readRun (firstIndex, k.loopLengthTap, w.a0, count);
            loopLine.readRun (firstIndex, k.seasonTap[0], w.b1, count);
            loopLine.readRun (firstIndex, k.seasonTap[1], w.b2, count);
            loopLine.readRun (firstIndex, k.seasonTap[2], w.b3, count);
            loopLine.readRun (firstIndex, k.seasonTap[3], w.b4, count);
        }
    }
    else
    {
        // Short taps: read sample by sample, interleaved with the loop's writes.
        for (int n = 0; n < count; ++n)
        {
            w.a1[n] = loopLine.read (k.loopTap[0]);
            w.a2[n] = loopLine.read (k.loopTap[1]);
            w.a3[n] = loopLine.read (k.loopTap[2]);
            w.a4[n] = loopLine.read (k.loopTap[3]);
            w.a0[n] = loopLine.read (k.loopLengthTap);
            w.b1[n] = loopLine.read (k.seasonTap[0]);
            w.b2[n] = loopLine.read (k.seasonTap[1]);
            w.b3[n] = loopLine.read (k.seasonTap[2]);
            w.b4[n] = loopLine.read (k.seasonTap[3]);

            loopSample (k, w, n);
            loopLine.write (w.loopOut[n]);
        }
    }

    for (int n = 0; n < count && ! combined; ++n)
    {
        const float B1 = w.b1[n], B3 = w.b3[n];
        const float b2 = season2 * w.b2[n];
        const float b4 = season4 * w.b4[n];
        const float P = h * (B3 + b4);

        w.tapSum12[n] = w.a1[n] + w.a2[n];
        w.tapSum34[n] = w.a3[n] + w.a4[n];
        w.tapDifference12[n] = w.a1[n] - w.a2[n];
        w.tapDifference34[n] = w.a3[n] - w.a4[n];
        w.seasonLeft[n] = h * (mix1 * B1 + mix2 * b2);
        w.seasonRight[n] = h * (mix1 * B1 - mix2 * b2);
        w.seasonP[n] = P;
        w.seasonQ[n] = h * (B3 - b4);
        w.loopIn[n] = loopKeep * w.a0[n] + loopSeason * (0.7f * h * (B1 + b2) + 0.3f * P);
    }

    // The first tail tap reaches back at least 60 ms, beyond any run.
    const bool tailBeforeRun = k.tailTap[0].whole >= count;

    if (tailBeforeRun)
        tailLine.readRun (tailLine.writeIndex, k.tailTap[0], w.tap, count);

    if (tapsBeforeRun)
    {
        // The band split (high band in a1, low band in a2) and the soft limits;
        // the tail's damping (into tailIn) runs beside the first filter.
        if (tailBeforeRun)
        {
            loopBandsRun (loopLowPass1, k.highCoefficient, loopLowPass2, k.lowCoefficient, tailLowPass, tailDampingCoefficient,
                          w.loopIn, w.a1, w.a2, w.tap, w.tailIn, count);
        }
        else
        {
            onePoleRun (loopLowPass1, k.highCoefficient, w.loopIn, w.a1, count);
            onePoleRun (loopLowPass2, k.lowCoefficient, w.a1, w.a2, count);
        }

        // softLimit (diffused + softLimit ((hi - lo) x high gain + lo x low gain)).
        const float highGain = k.highGain, lowGain = k.lowGain;
        int b = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 highQuad = _mm_set1_ps (highGain), lowQuad = _mm_set1_ps (lowGain);

        for (; b + 4 <= count; b += 4)
        {
            const __m128 hi = _mm_loadu_ps (w.a1 + b), lo = _mm_loadu_ps (w.a2 + b);
            const __m128 bands = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (hi, lo), highQuad), _mm_mul_ps (lo, lowQuad));
            _mm_storeu_ps (w.loopIn + b, softLimitQuad (_mm_add_ps (_mm_loadu_ps (w.diffused + b), softLimitQuad (bands))));
        }
       #endif

        for (; b < count; ++b)
        {
            const float hi = w.a1[b], lo = w.a2[b];
            w.loopIn[b] = reverbSoftLimit (w.diffused[b] + reverbSoftLimit ((hi - lo) * highGain + lo * lowGain));
        }

        // The loop's allpasses, each over the whole run.
        const float modDepth = k.modDepth, depth1 = loopAp1ModDepth, delay1 = loopAp1.delay;
        const float depth3 = loopAp3ModDepth, delay3 = loopAp3.delay;

        for (int n = 0; n < count; ++n)
            w.delays[n] = std::max ((0.18f * w.random[n] + w.s1[n]) * modDepth * depth1 + delay1, 1.0f);

        loopAp1.processModulatedRun (w.loopIn, w.delays, count, k.loopGain[0]);
        loopAp2.processRun (w.loopIn, count, k.loopGain[1], k.loopAp2Tap);

        for (int n = 0; n < count; ++n)
            w.delays[n] = std::max ((0.63f * w.s2[n] - 0.11f * w.random[n]) * modDepth * depth3 + delay3, 1.0f);

        loopAp3.processModulatedRun (w.loopIn, w.delays, count, k.loopGain[2]);

        if (tailBeforeRun)
        {
            // The loop's DC blocker and the tail's input, whose recursions overlap.
            dcBlockRun (loopDcX, loopDcY, w.loopIn, w.loopOut, count, true);

            const float tailFeedback = k.tailFeedback, tailSend = k.tailSend;
            int t = 0;

           #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
            const __m128 feedbackQuad = _mm_set1_ps (tailFeedback), sendQuad = _mm_set1_ps (tailSend);

            for (; t + 4 <= count; t += 4)
                _mm_storeu_ps (w.tailIn + t, softLimitQuad (_mm_add_ps (_mm_mul_ps (_mm_loadu_ps (w.tailIn + t), feedbackQuad),
                                                                        _mm_mul_ps (_mm_loadu_ps (w.loopOut + t), sendQuad))));
           #endif

            for (; t < count; ++t)
                w.tailIn[t] = reverbSoftLimit (w.tailIn[t] * tailFeedback + w.loopOut[t] * tailSend);

            loopLine.writeRun (w.loopOut, count);

            const float tailDepth = tailModDepth, tailDelay1 = tailAp1.delay, tailDelay2 = tailAp2.delay;

            for (int n = 0; n < count; ++n)
                w.delays[n] = std::max (0.17f * w.s1[n] * tailDepth + tailDelay1, 1.0f);

            tailAp1.processModulatedRun (w.tailIn, w.delays, count, k.tailGain[0]);

            for (int n = 0; n < count; ++n)
                w.delays[n] = std::max (0.11f * w.s2[n] * 0.75f * tailDepth + tailDelay2, 1.0f);

            tailAp2.processModulatedRun (w.tailIn, w.delays, count, k.tailGain[1]);

            dcBlockRun (tailDcX, tailDcY, w.tailIn, w.tailIn, count, true);
            tailLine.writeRun (w.tailIn, count);
        }
        else
        {
            // A first tail tap within the run: sample by sample, each read after
            // the writes before it.
            for (int n = 0; n < count; ++n)
            {
                w.loopOut[n] = reverbDcBlock (loopDcX, loopDcY, reverbSoftLimit (w.loopIn[n]));
                tailSample (k, w, n, w.loopOut[n], false);
            }

            loopLine.writeRun (w.loopOut, count);
        }
    }
    else
    {
        for (int n = 0; n < count; ++n)
            tailSample (k, w, n, w.loopOut[n], tailBeforeRun);
    }

    // The tail's later taps are read after the run's writes, as each sample saw
    // the line after its own write.
    {
        const int firstIndex = tailLine.writeIndex - count + 1;
        tailLine.readRun (firstIndex, k.tailTap[1], w.tail2, count);
        tailLine.readRun (firstIndex, k.tailTap[2], w.tail3, count);
    }

    // Mid and side.
    {
        const float earlyMid = k.earlyMid, tailMix = k.tailMix, seasonSide = k.seasonSide, sideQ = k.sideQ;
        const float earlySide = k.earlySide, tailSide = k.tailSide, tailSign = k.tailSign;

        for (int n = 0; n < count; ++n)
        {
            const float T2 = w.tail2[n], T3 = w.tail3[n];
            w.mid[n] = 0.38183767f * w.tapSum12[n] + 0.19798990f * w.tapSum34[n] + 0.12f * w.seasonLeft[n] + 0.06f * w.seasonP[n]
                     + earlyMid * w.earlySum[n] + tailMix * (0.62f * T2 + 0.38f * T3);
            w.side[n] = 0.41012192f * w.tapDifference12[n] + 0.18384776f * w.tapDifference34[n]
                      + seasonSide * (0.44f * w.seasonRight[n] + 0.26f * w.seasonQ[n])
                      + sideQ * w.seasonQ[n] + earlySide * w.earlyDifference[n] + tailSide * (T2 - tailSign * T3);
        }
    }

    // Side diffusion: z1 in `side`, z2 then z3 in `tap`.
    sideAp1.processRun (w.side, count, k.sideGain[0], k.sideTap1);
    const float sideModDepth = k.modDepth, sideDepth = sideAp3ModDepth, sideDelay = sideAp3.delay;

    for (int n = 0; n < count; ++n)
    {
        w.tap[n] = w.side[n];
        w.delays[n] = std::max (0.22f * sideModDepth * w.s3[n] * sideDepth + sideDelay, 1.0f);
    }

    sideAp3.processModulatedRun (w.tap, w.delays, count, k.sideGain[1]);

    for (int n = 0; n < count; ++n)
        w.tap[n] = 0.26f * w.tap[n] + 0.74f * w.side[n];

    sideAp2.processRun (w.tap, count, k.sideGain[2], k.sideTap2);

    const float voicing = k.voicing;

    for (int n = 0; n < count; ++n)
    {
        const float z1 = w.side[n];
        w.side[n] = z1 + voicing * (0.32f * w.tap[n] + 0.68f * z1 - z1);
    }

    // Side tone, width, output tone, aperture: each filter over the run, the
    // arithmetic between them four samples at a time (a0 and a1 hold the
    // filters' outputs; L goes in mid, R in side).
    onePoleRun (sideLowPass, sideFilterCoefficient, w.side, w.a0, count);

    const float sideTone = k.sideTone, crossBlend = k.crossBlend, width = k.width;
    const float outputTone = k.outputTone, aperture = k.aperture;

    for (int n = 0; n < count; ++n)
    {
        const float sidePrime = w.side[n];
        const float Sf = (1.0f - sideTone) * sidePrime + sideTone * w.a0[n] + 0.05f * crossBlend * w.seasonRight[n];
        const float Mf = w.mid[n] + 0.018f * crossBlend * w.seasonLeft[n];
        w.mid[n] = Mf + width * Sf;
        w.side[n] = Mf - width * Sf;
    }

    onePolePairRun (outputLowPassL, outputFilterCoefficient, w.mid, w.a0,
                    outputLowPassR, outputFilterCoefficient, w.side, w.a1, count);

    for (int n = 0; n < count; ++n)
    {
        w.mid[n] = (1.0f - outputTone) * w.mid[n] + outputTone * w.a0[n];
        w.side[n] = (1.0f - outputTone) * w.side[n] + outputTone * w.a1[n];
    }

    onePolePairRun (apertureLowPassL, apertureFilterCoefficient, w.mid, w.a0,
                    apertureLowPassR, apertureFilterCoefficient, w.side, w.a1, count);

    for (int n = 0; n < count; ++n)
    {
        w.mid[n] = w.mid[n] + aperture * (w.mid[n] - w.a0[n]);
        w.side[n] = w.side[n] + aperture * (w.side[n] - w.a1[n]);
    }

    // Saturation and mix.
    RackMath::tanhOfLimited (w.mid, w.mid, count, stateLimit);
    RackMath::tanhOfLimited (w.side, w.side, count, stateLimit);

    const float dry = k.dry, wet = k.wet;

    for (int n = 0; n < count; ++n)
    {
        const float dryL = inL[n], dryR = inR[n];
        outL[n] = dry * dryL + wet * w.mid[n];
        outR[n] = dry * dryR + wet * w.side[n];
    }
}

// One sample of the tail extension, fed with the loop's output W.
void LiteReverbCore::tailSample (const StereoConstants& k, const StereoScratch& w, int n, float W, bool firstTapRead) noexcept
{
    const float T1 = firstTapRead ? w.tap[n] : tailLine.read (k.tailTap[0]);
    const float e = reverbSoftLimit (onePoleStep (tailLowPass, tailDampingCoefficient, T1) * k.tailFeedback + W * k.tailSend);
    const float e1 = tailAp1.processAt (e, k.tailGain[0], std::max (0.17f * w.s1[n] * tailModDepth + tailAp1.delay, 1.0f));
    const float e2 = tailAp2.processAt (e1, k.tailGain[1], std::max (0.11f * w.s2[n] * 0.75f * tailModDepth + tailAp2.delay, 1.0f));
    tailLine.write (reverbDcBlock (tailDcX, tailDcY, reverbSoftLimit (e2)));
}

// One sample of the loop from its taps (already in the scratch) to the value
// that goes back into the loop line, for runs whose taps are too short to read
// ahead.
void LiteReverbCore::loopSample (const StereoConstants& k, StereoScratch& w, int n) noexcept
{
    const float h = halfRoot2;
    const float b2 = k.season2 * w.b2[n];
    const float P = h * (w.b3[n] + k.season4 * w.b4[n]);
    const float X = k.loopKeep * w.a0[n] + k.loopSeason * (0.7f * h * (w.b1[n] + b2) + 0.3f * P);
    const float hi = onePoleStep (loopLowPass1, k.highCoefficient, X);
    const float lo = onePoleStep (loopLowPass2, k.lowCoefficient, hi);
    const float F = (hi - lo) * k.highGain + lo * k.lowGain;
    const float G = reverbSoftLimit (w.diffused[n] + reverbSoftLimit (F));

    const float r = w.random[n];
    const float a1 = loopAp1.processAt (G, k.loopGain[0], std::max ((0.18f * r + w.s1[n]) * k.modDepth * loopAp1ModDepth + loopAp1.delay, 1.0f));
    const float a2 = loopAp2.processTap (a1, k.loopGain[1], k.loopAp2Tap);
    const float a3 = loopAp3.processAt (a2, k.loopGain[2], std::max ((0.63f * w.s2[n] - 0.11f * r) * k.modDepth * loopAp3ModDepth + loopAp3.delay, 1.0f));
    w.loopOut[n] = reverbDcBlock (loopDcX, loopDcY, reverbSoftLimit (a3));
}

void LiteReverbCore::processStereo (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    std::array<float, numRamps> v;
    readRamps (v, false, false);
    StereoConstants k;
    computeStereoConstants (v, k);
    auto& scratch = stereoScratch;

    if (! anyRampMoving())
    {
        // Runs as long as the scratch holds: every stage gives the same result
        // whatever the run length (the allpasses split a run where their reads
        // would reach into it).
        for (int start = 0; start < numSamples; start += StereoScratch::length)
        {
            const int count = std::min ((int) StereoScratch::length, numSamples - start);
            runStereoStages (k, scratch, left + start, right + start, left + start, right + start, count);
        }

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        readRamps (v, true, false);
        computeStereoConstants (v, k);
        runStereoStages (k, scratch, left + i, right + i, left + i, right + i, 1);
    }
}

void LiteReverbCore::processMono (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    const float sr = (float) sampleRate;
    const bool moving = anyRampMoving();
    std::array<float, numRamps> v;
    readRamps (v, false, true);

    const float signSeason2 = layout.sign[1], signSeason4 = layout.sign[2];
    const float gD = earlyGains[3];
    const float h = halfRoot2;

    for (int i = 0; i < numSamples; ++i)
    {
        if (moving)
            readRamps (v, true, true);

        const float in = samples[i];

        nextRandom();
        const float r = smoothedRandom;

        lfoPhase1 = wrapUnit (lfoPhase1 + (0.07f + 0.78f * v[modRateRamp]) / sr);
        lfoPhase2 = wrapUnit (lfoPhase2 + (0.11f + 1.1f * v[modRateRamp]) / sr);
        const float s1 = RackMath::sine (twoPi * lfoPhase1);
        const float s2 = RackMath::sine (twoPi * lfoPhase2 + 0.65f * r);
        const float s3 = RackMath::sine (twoPi * lfoPhase1 + 0.37f * s2 + 0.31f);
        const float md = v[modDepthRamp];

        float x = reverbDcBlock (inputDcX, inputDcY, in) * v[inputDriveRamp];
        predelayLine.write (x);
        earlyTapLine.write (x);

        if (v[predelayRamp] > 0.5f)
            x = predelayLine.readNearest (v[predelayRamp]);

        x = onePoleStep (inputLowPass, juce::jlimit (0.2f, 0.995f, (0.7f + 0.46f * v[inputToneRamp]) * bandwidthCoefficient), x);

        const float ed = v[earlyDiffusionRamp];
        x = inputAp1.process (x, inputAp1Scale.at (ed), inputAp1.delay);
        x = inputAp2.process (x, inputAp2Scale.at (ed), inputAp2.delay);
        const float diffused = inputAp3.process (x, inputAp3Scale.at (ed), inputAp3.delay);

        const float t1 = clamp8 (earlyTapLine.readFractional (v[earlyTap1Ramp]));
        const float t2 = clamp8 (earlyTapLine.readFractional (v[earlyTap2Ramp]));
        const float t4 = clamp8 (earlyTapLine.readFractional (v[earlyTap4Ramp]));
        const float t5 = clamp8 (earlyTapLine.readFractional (v[earlyTap5Ramp]));
        const float E = (1.18f - 0.4f * v[attackRamp]) * (0.55f * t1 + 0.35f * t2 + gD * t4 + 0.12f * t5);
        const float q = earlyAp.process (clamp8 (E), 1.0f, std::max (s3 * earlyApModDepth + earlyAp.delay, 1.0f));

        const float A1 = clamp8 (loopLine.readFractional (v[loopTap1Ramp]));
        const float A3 = clamp8 (loopLine.readFractional (v[loopTap3Ramp]));
        const float A0 = clamp8 (loopLine.readFractional (v[loopLengthRamp]));
        const float B1 = clamp8 (loopLine.readFractional (v[seasonTap1Ramp]));
        const float B2 = clamp8 (loopLine.readFractional (v[seasonTap2Ramp]));
        const float B3 = clamp8 (loopLine.readFractional (v[seasonTap3Ramp]));
        const float B4 = clamp8 (loopLine.readFractional (v[seasonTap4Ramp]));

        const float b2 = seasonPolarity * signSeason2 * B2;
        const float b4 = signSeason4 * B4;
        const float SL = h * (seasonMix1 * B1 + seasonMix2 * b2);
        const float P = h * (B3 + b4);

        const float shape = v[decayShapeRamp];
        const float k = 0.08f - 0.08f * shape;
        const float X = (1.0f - k) * A0 + k * h * (0.7f * h * (B1 + b2) + 0.3f * P);

        const float hi = onePoleStep (loopLowPass1, juce::jlimit (0.08f, 0.995f, (1.12f - 0.26f * v[tailToneRamp]) * v[dampingRamp] * (1.0f + 0.16f * shape)), X);
        const float lo = onePoleStep (loopLowPass2, juce::jlimit (0.001f, 0.995f, 0.01f + 0.21f * v[bassXoverRamp]), hi);
        const float F = (hi - lo) * v[highGainRamp] + lo * v[lowGainRamp];
        const float G = reverbSoftLimit (diffused + reverbSoftLimit (F));

        const float ld = v[lateDiffusionRamp];
        const float a1 = loopAp1.process (G, 1.0f, std::max ((0.18f * r + s1) * md * loopAp1ModDepth + loopAp1.delay, 1.0f));
        const float a2 = loopAp2.process (a1, loopAp2Scale.at (ld), loopAp2.delay);
        const float a3 = loopAp3.process (a2, loopAp3Scale.at (ld), std::max ((0.63f * s2 - 0.11f * r) * md * loopAp3ModDepth + loopAp3.delay, 1.0f));
        const float W = reverbDcBlock (loopDcX, loopDcY, reverbSoftLimit (a3));
        loopLine.write (W);

        const float T1 = clamp8 (tailLine.readFractional (v[tailDelay1Ramp]));
        const float e = reverbSoftLimit (onePoleStep (tailLowPass, tailDampingCoefficient, T1) * v[tailFeedbackRamp] + W * v[tailSendRamp]);
        const float e1 = tailAp1.process (e, tailScale1, std::max (0.17f * s1 * tailModDepth + tailAp1.delay, 1.0f));
        const float e2 = tailAp2.process (e1, tailScale2, std::max (0.11f * s2 * 0.75f * tailModDepth + tailAp2.delay, 1.0f));
        tailLine.write (reverbDcBlock (tailDcX, tailDcY, reverbSoftLimit (e2)));
        const float T2 = clamp8 (tailLine.readFractional (v[tailDelay2Ramp]));
        const float T3 = clamp8 (tailLine.readFractional (v[tailDelay3Ramp]));

        const float Y = 0.64f * A1 + 0.24f * A3 + 0.12f * SL + 0.06f * P + v[earlyMixRamp] * q
                      + v[tailMixRamp] * (0.62f * T2 + 0.38f * T3);

        const float outputTone = v[outputToneRamp];
        const float Y1 = (1.0f - outputTone) * Y + outputTone * onePoleStep (outputLowPassL, outputFilterCoefficient, Y);
        const float Y2 = Y1 + 0.18f * v[apertureRamp] * (Y1 - onePoleStep (apertureLowPassL, apertureFilterCoefficient, Y1));

        samples[i] = v[dryRamp] * in + v[wetRamp] * RackMath::tanh (clamp8 (Y2));
    }
}
