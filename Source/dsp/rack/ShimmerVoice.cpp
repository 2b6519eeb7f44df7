/*
 * Shifts a band-limited signal up in pitch with two rotating taps on a short delay line. The input
 * is high-passed and written to the line. Two taps, half a cycle apart, read it back at delays
 * that sweep across the window; sin² weights crossfade the two reads, and a low-pass ends the
 * chain. The per-sample process and the chunked process both advance the same line, filters and
 * phases. The chunked path splits runs into 2048-sample pieces that fit the scratch rows allocated
 * in prepare, which must come first.
 */
#include "ShimmerVoice.h"

#include "RackMath.h"
#include "RackVector.h"

#include <cmath>

namespace
{
    // Line capacity: at 48 kHz, ceil (0.12 x 48000) + 64 = 5824 samples, more than the 4320 that
    // the longest 90 ms window needs.
    constexpr double lineSeconds = 0.12;
    constexpr int lineMarginSamples = 64;
    // Chunk length of the block path; each scratch row holds this many samples.
    constexpr int preparedBlockSize = 2048;
    // A resonance of 1/sqrt(2) gives the band edges a flat, Butterworth-like response.
    constexpr float bandResonance = 0.70710678f;
    // At or below this amount the output is zero, but the line is still written so it holds
    // current input when the amount rises.
    constexpr float silentAmount = 1.0e-5f;
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr int chunkRows = 7;   // filtered input, two phases, two delays, two taps
    // Keeps the crossfade divisor away from zero. With the taps half a cycle apart, sin²(pi a) +
    // cos²(pi a) = 1, so the floor only matters if the phases drift or turn NaN.
    constexpr float weightFloor = 1.0e-4f;

    // (wA tapA + wB tapB) / max (wA + wB, floor) x amount, with w = sin^2.
    inline void crossfadeTaps (const float* sinA, const float* sinB, const float* tapA, const float* tapB,
                               float amount, float* out, int count) noexcept
    {
        // Four samples per step with SSE where available; the scalar loop below finishes the
        // remainder, or the whole run otherwise.
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 floor = _mm_set1_ps (weightFloor), scale = _mm_set1_ps (amount);

        for (; i + 4 <= count; i += 4)
        {
            const __m128 sa = _mm_loadu_ps (sinA + i), sb = _mm_loadu_ps (sinB + i);
            const __m128 wa = _mm_mul_ps (sa, sa), wb = _mm_mul_ps (sb, sb);
            const __m128 sum = _mm_add_ps (_mm_mul_ps (wa, _mm_loadu_ps (tapA + i)), _mm_mul_ps (wb, _mm_loadu_ps (tapB + i)));
            // juce::jmax (x, floor): x unless it is below the floor (a NaN passes).
            const __m128 divisor = _mm_max_ps (floor, _mm_add_ps (wa, wb));
            _mm_storeu_ps (out + i, _mm_mul_ps (_mm_div_ps (sum, divisor), scale));
        }
       #endif

        for (; i < count; ++i)
        {
            const float wa = sinA[i] * sinA[i], wb = sinB[i] * sinB[i];
            out[i] = (wa * tapA[i] + wb * tapB[i]) / juce::jmax (wa + wb, weightFloor) * amount;
        }
    }
}

ShimmerVoice::ShimmerVoice() = default;

int ShimmerVoice::capacityFor (double rate) noexcept
{
    // Capacity from the longest window time, plus a fixed margin for interpolation.
    return (int) std::ceil (lineSeconds * rate) + lineMarginSamples;
}

void ShimmerVoice::prepare (double newSampleRate)
{
    // The rate is held at 1 Hz or more, so windowSamples and the filter cutoffs never divide by
    // zero.
    sampleRate = juce::jmax (newSampleRate, 1.0);

    line.prepare (capacityFor (sampleRate), 1);
    // Seven rows of 2048 samples, allocated here so processChunk never allocates.
    scratch.assign ((size_t) (chunkRows * preparedBlockSize), 0.0f);

    // A fixed octave: a ratio of 2 is 2^(12/12).
    semitones = 12.0f;
    ratio = 2.0f;
    // Recomputes windowSamples at the new rate from the stored window; the default 42 ms becomes
    // 2016 samples at 48 kHz.
    setWindowMs (windowMs);
    setBand (220.0f, 4800.0f);
    reset();
    // Set after reset, so a prepared voice is audible at full amount.
    amount = 1.0f;
}

void ShimmerVoice::reset() noexcept
{
    line.reset();
    bandHighPass.reset();
    bandLowPass.reset();
    phaseA = 0.0f;
    // B starts half a cycle after A, so its sin² weight is A's complement and one tap fades in as
    // the other fades out.
    phaseB = 0.5f;
}

void ShimmerVoice::setBand (float lowHz, float highHz) noexcept
{
    // For example, setBand (2900, 2500) keeps low at 2900 and raises high to max (3100, 2500) =
    // 3100.
    bandLow = juce::jlimit (40.0f, 3000.0f, lowHz);
    // The lower bound wins when the two cross.
    bandHigh = juce::jmax (bandLow + 200.0f, juce::jmin (highHz, 12000.0f));
    // At low sample rates the filters hold their cutoffs below Nyquist themselves.
    bandHighPass.setCutoff (sampleRate, bandLow, bandResonance);
    bandLowPass.setCutoff (sampleRate, bandHigh, bandResonance);
}

void ShimmerVoice::setWindowMs (float ms) noexcept
{
    windowMs = juce::jlimit (16.0f, 90.0f, ms);
    // For example, 42 ms at 48 kHz is 2016 samples; the floor keeps at least 16 samples at very
    // low rates.
    windowSamples = juce::jmax (16.0f, windowMs * 0.001f * (float) sampleRate);
}

// The base step, 1/(4w), runs one phase cycle every four windows. The pitch needs the delay to
// change by |r - 1| samples per sample, which is a step of |r - 1|/w. At r = 2 and w = 2016 the
// sweep is about 0.000496, larger than the base of about 0.000124, so it is used. The step is
// capped at 0.25 and made negative below a ratio of 1.
float ShimmerVoice::phaseIncrement() const noexcept
{
    const float w = windowSamples;
    const float r = ratio;
    const float sweep = std::abs (r - 1.0f) / w;
    float increment = 1.0f / (4.0f * w);

    if (! (increment > sweep))
        increment = juce::jmin (0.25f, sweep);

    if (r < 1.0f)
        increment = -increment;

    return increment;
}

namespace
{
    // Keeps the phase in [0, 1): a tiny negative phase such as -1e-9 gives 1 - 1e-9, which rounds
    // to 1.0f and is mapped to 0.
    inline float wrapPhase (float phase) noexcept
    {
        phase -= std::floor (phase);
        return phase >= 1.0f ? 0.0f : phase;
    }
}

float ShimmerVoice::process (float input) noexcept
{
    // Non-finite input enters the filter as zero, so the filter state stays finite.
    const float a = bandHighPass.processHighPass (std::isfinite (input) ? input : 0.0f);
    line.pushSample (0, a);

    if (amount <= silentAmount)
    {
        line.popSample (0, 0.0f, true);   // keeps the read position in step
        return 0.0f;
    }

    const float w = windowSamples;
    const float r = ratio;
    const float increment = phaseIncrement();

    phaseA = wrapPhase (phaseA + increment);
    phaseB = wrapPhase (phaseB + increment);

    // The sweep span is at least 2 samples, even for windows under 4 samples.
    const float span = juce::jmax (2.0f, w - 2.0f);
    // For an upward shift the delay falls as the phase rises: phase 0 reads span + 1 samples back
    // and phase near 1 reads 1 back. A steadily shrinking delay reads faster than it writes, which
    // raises the pitch.
    const auto tapDelay = [r, span] (float phase) { return (r >= 1.0f ? (1.0f - phase) : phase) * span + 1.0f; };

    // Only the second read passes true, the flag the silent path uses to keep the read position in
    // step, so the position moves once per sample.
    const float tapA = line.popSample (0, tapDelay (phaseA), false);
    const float tapB = line.popSample (0, tapDelay (phaseB), true);

    const float sinA = RackMath::sine (pi * phaseA);
    const float sinB = RackMath::sine (pi * phaseB);
    const float weightA = sinA * sinA;
    const float weightB = sinB * sinB;
    // Normalised by the sum of the weights, which is about 1 when the taps are half a cycle apart.
    const float y = (weightA * tapA + weightB * tapB) / juce::jmax (weightA + weightB, weightFloor) * amount;

    return bandLowPass.process (y);
}

void ShimmerVoice::process (const float* input, float* output, int numSamples) noexcept
{
    // Runs of any length are cut into chunks no longer than the scratch rows.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int count = juce::jmin (preparedBlockSize, numSamples - start);
        processChunk (input + start, output + start, count);
    }
}

void ShimmerVoice::processChunk (const float* input, float* output, int n) noexcept
{
    // The scratch splits into seven consecutive rows of 2048 samples each.
    float* filtered = scratch.data();
    float* phasesA = filtered + preparedBlockSize;
    float* phasesB = phasesA + preparedBlockSize;
    float* delayA = phasesB + preparedBlockSize;
    float* delayB = delayA + preparedBlockSize;
    float* tapA = delayB + preparedBlockSize;
    float* tapB = tapA + preparedBlockSize;

    // The band's high-pass over the cleaned input.
    RackVector::finiteOr (input, 0.0f, filtered, n);
    bandHighPass.processHighPassRun (filtered, filtered, n);

    // The loops below advance a cursor over the line's state, and store writes its positions back
    // to the line.
    auto cursor = line.cursor (0);

    if (amount <= silentAmount)
    {
        for (int i = 0; i < n; ++i)
        {
            cursor.push (filtered[i]);
            cursor.pop (0.0f);   // keeps the read position in step
            output[i] = 0.0f;
        }

        line.store (cursor);
        return;
    }

    // The taps' phases (a recursion), then their delays.
    const float w = windowSamples;
    const float r = ratio;
    const float increment = phaseIncrement();
    float a = phaseA, b = phaseB;
    int done = 0;

   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    // Both phases side by side: wrapPhase with the floor taken as the truncation
    // less one where that lies above the value (exact for any phase near 0..1).
    {
        // The two phases share one SSE register, and each iteration advances both by one step.
        const __m128 step = _mm_set1_ps (increment), one = _mm_set1_ps (1.0f);
        __m128 phases = _mm_setr_ps (a, b, 0.0f, 0.0f);

        for (; done < n; ++done)
        {
            const __m128 x = _mm_add_ps (phases, step);
            const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
            // Truncation rounds toward zero, so where the truncated value lies above x (a negative
            // x) one is subtracted to get the floor. For example, x = -0.25 truncates to 0, the
            // floor becomes -1, and the fraction is 0.75.
            const __m128 below = _mm_sub_ps (truncated, _mm_and_ps (_mm_cmpgt_ps (truncated, x), one));
            const __m128 fraction = _mm_sub_ps (x, below);
            // A fraction that rounds to 1 is zeroed, as wrapPhase does.
            phases = _mm_andnot_ps (_mm_cmpge_ps (fraction, one), fraction);
            _mm_store_ss (phasesA + done, phases);
            _mm_store_ss (phasesB + done, _mm_shuffle_ps (phases, phases, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        a = _mm_cvtss_f32 (phases);
        b = _mm_cvtss_f32 (_mm_shuffle_ps (phases, phases, _MM_SHUFFLE (1, 1, 1, 1)));
    }
   #endif

    // Finishes the phases when SSE is absent; after the SSE loop it runs no iterations.
    for (; done < n; ++done)
    {
        a = wrapPhase (a + increment);
        b = wrapPhase (b + increment);
        phasesA[done] = a;
        phasesB[done] = b;
    }

    phaseA = a;
    phaseB = b;

    const float span = juce::jmax (2.0f, w - 2.0f);
    const bool up = r >= 1.0f;

    for (int i = 0; i < n; ++i)
    {
        // The same delay mapping as tapDelay in the per-sample path.
        delayA[i] = (up ? (1.0f - phasesA[i]) : phasesA[i]) * span + 1.0f;
        delayB[i] = (up ? (1.0f - phasesB[i]) : phasesB[i]) * span + 1.0f;
    }

    // The line: each sample written, then read by both taps.
    for (int i = 0; i < n; ++i)
    {
        cursor.push (filtered[i]);
        // Both taps read after the same push; peek leaves the position and pop advances it,
        // matching the per-sample path's false and true flags.
        tapA[i] = cursor.peek (delayA[i]);
        tapB[i] = cursor.pop (delayB[i]);
    }

    line.store (cursor);

    // The sin^2 windows and their crossfade (the phase rows become the sines).
    for (int i = 0; i < n; ++i)
    {
        // The phase rows become angles in place and then sines, reusing scratch for the crossfade
        // weights.
        phasesA[i] = pi * phasesA[i];
        phasesB[i] = pi * phasesB[i];
    }

    RackMath::sine (phasesA, phasesA, n);
    RackMath::sine (phasesB, phasesB, n);
    crossfadeTaps (phasesA, phasesB, tapA, tapB, amount, output, n);

    // The low-pass runs in place over the output, as in the per-sample path.
    bandLowPass.processRun (output, n);
}
