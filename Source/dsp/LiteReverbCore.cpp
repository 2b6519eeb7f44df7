/*
 * Runs a stereo and a mono algorithmic reverb. The input is DC-blocked, driven, predelayed and
 * low-passed, then goes through three diffusion allpasses into early-reflection taps and a
 * recirculating loop (a line and three allpasses with two-band damping), then into a tail
 * extension with a line of its own. The result is decoded to mid and side, widened, toned,
 * saturated and mixed with the dry signal. update() turns the settings into clamped ramp targets
 * and block-rate coefficients. prepare(), which the constructor already calls once, sizes every
 * line for the sample rate and is where all line memory is allocated. Both processing paths share
 * the same lines, filter states, LFO phases and random drift, and the stereo path works over runs
 * of samples when no ramp moves and one sample at a time otherwise.
 */
#include "LiteReverbCore.h"

#include "RackMath.h"
#include "parameters/DecayKnobMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float halfRoot2 = 0.70710677f;        // 1/sqrt 2 as a float
    // Every parameter ramp takes 20 ms; prepare() re-applies this length for each new sample rate.
    constexpr double rampSeconds = 0.02;
    // This is the bound of every filter, line and allpass state, and the limit handed to
    // RackMath::tanhOfLimited before the dry/wet mix.
    constexpr float stateLimit = 8.0f;
    constexpr float maximumAllpassGain = 0.999f;
    // processStereo never runs its stages over fewer samples than this, except for the last run of
    // a block; an allpass whose fixed tap is shorter than the run then steps through that run
    // sample by sample.
    constexpr int minimumRun = 16;
    // These two set the gain limit of the loop allpasses in update(): each may ring for at most
    // half the decay time, and never for less than 25 ms.
    constexpr float allpassRingShare = 0.5f;
    constexpr float minimumRingSeconds = 0.025f;
    // reverbSoftLimit clips its input to ±6 and passes magnitudes up to the 1.5 knee unchanged, so
    // its output never exceeds about 3.25 (6 gives 1.5 + 4.5 / 2.575).
    constexpr float softLimitCeiling = 6.0f;
    constexpr float softLimitKnee = 1.5f;
    // This is the pole of the DC blockers; at 48 kHz, (1 - 0.9997) × 48000 / 2π puts the corner
    // near 2.3 Hz.
    constexpr float dcPole = 0.9997f;
    // The random drift moves toward its target by this share per sample, a time constant of 1 /
    // 0.00025 = 4000 samples (about 83 ms at 48 kHz).
    constexpr float randomSmoothing = 0.00025f;
    // A new random target is drawn every 0.11 s, which is 5280 samples at 48 kHz and never fewer
    // than 64 samples.
    constexpr double randomPeriodSeconds = 0.11;
    constexpr int minimumRandomPeriod = 64;
    constexpr uint32_t randomSalt = 0x91f3u;
    // layoutSeed in 0..1 is rounded to one of 1024 seed indices, 0..1023.
    constexpr int layoutSeedSteps = 1023;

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

    // Values outside ±8 go to the nearer bound, but NaN and both infinities give 0 rather than ±8.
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
   #if defined (__SSE2__)
    inline __m128 clamp8Quad (__m128 x) noexcept
    {
        // Clearing the sign bit gives |x|. The compare is false for infinities and NaN, so the
        // final AND turns those lanes into 0, as clamp8 does.
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        const __m128 finite = _mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max()));
        const __m128 limited = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-stateLimit)), _mm_set1_ps (stateLimit));
        return _mm_and_ps (finite, limited);
    }
   #endif

    // This clamps count values in place, four at a time when SSE2 is available and the remainder
    // one by one.
    inline void limitRun (float* x, int count) noexcept
    {
        int n = 0;

       #if defined (__SSE2__)
        for (; n + 4 <= count; n += 4)
            _mm_storeu_ps (x + n, clamp8Quad (_mm_loadu_ps (x + n)));
       #endif

        for (; n < count; ++n)
            x[n] = clamp8 (x[n]);
    }

    // This returns 0 for NaN or infinity; otherwise the curve is odd-symmetric, linear up to the
    // knee and compressed above it.
    inline float reverbSoftLimit (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0.0f;

        const float c = x < -softLimitCeiling ? -softLimitCeiling : (x > softLimitCeiling ? softLimitCeiling : x);
        const float magnitude = std::abs (c);

        if (magnitude <= softLimitKnee)
            return c;

        // Above the knee the excess e is squeezed to e / (1 + 0.35 e): x = 3 gives e = 1.5 and an
        // output of 1.5 + 1.5 / 1.525 ≈ 2.48.
        const float e = magnitude - softLimitKnee;
        const float limited = softLimitKnee + e / (1.0f + 0.35f * e);
        return c < 0.0f ? -limited : limited;
    }

    // The states x1 and y1 are always finite here (they only ever take clamped
    // values), so the step needs no test of its own state.
    inline float reverbDcBlock (float& x1, float& y1, float input) noexcept
    {
        // This is a one-zero, one-pole high-pass, y = x - x1 + 0.9997 y1; a constant input dies
        // out of y by the factor 0.9997 per sample.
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

    // xor-shifts and odd multiplications are each invertible on 32 bits, so this mixer maps
    // distinct inputs to distinct outputs and spreads every input bit over the word.
    inline uint32_t integerHash (uint32_t x) noexcept
    {
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x;
    }

    // A gain g per pass reaches -60 dB after n passes, where g^n = 10^-3, so n = -3 / log10 g; 0.7
    // gives about 19.4 passes and 0.98 about 342.
    inline float passesToSixty (float gain) noexcept
    {
        return -3.0f / std::log10 (gain);
    }

    // This wraps by one period only, so the phase must lie in [-1, 2); the LFO increments stay far
    // below one period per sample.
    inline float wrapUnit (float phase) noexcept
    {
        if (phase >= 1.0f) phase -= 1.0f;
        if (phase < 0.0f) phase += 1.0f;
        return phase;
    }

    // The allpass line holds up to `seconds` plus a 24-sample margin, and at least 16 samples; 30
    // ms at 48 kHz gives 1440 + 24 = 1464.
    inline int allpassSize (float seconds, float sr) noexcept
    {
        return std::max (minimumAllpassSize, (int) std::ceil (seconds * sr) + allpassMargin);
    }
}

//==============================================================================
float onePoleCoefficient (float frequencyHz, float sampleRate) noexcept
{
    // This matches a one-pole low-pass to a cutoff, c = 1 - e^(-2πf/sr); 1 kHz at 48 kHz gives 1 -
    // e^-0.1309 ≈ 0.123. The result is held in 0.001..0.999, so the step always moves but never
    // passes its input.
    const float f = juce::jlimit (20.0f, 20000.0f, frequencyHz);
    return juce::jlimit (0.001f, 0.999f, 1.0f - std::exp (-twoPi * f / std::max (sampleRate, 1.0f)));
}

int LiteReverbCore::seedIndexFor (float layoutSeed) noexcept
{
    // For example, 0.25 scales to 255.75 and rounds to 256; the index is limited to 0..1023 after
    // rounding.
    const float scaled = juce::jlimit (0.0f, 1.0f, layoutSeed) * (float) layoutSeedSteps;
    return juce::jlimit (0, layoutSeedSteps, (int) std::nearbyint (scaled));
}

float LiteReverbCore::hashToUnit (uint32_t x) noexcept
{
    // Only the low 24 bits are kept, which a float holds exactly, and they are mapped to [-1, 1):
    // 0 gives -1 and 0x800000 gives 0.
    const uint32_t h = integerHash (x);
    return (float) (h & 0xffffffu) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

// This derives the per-pass loop gains of the high and low bands from the decay knob, damping,
// bass multiplier and the loop's pass time, then holds them between feedbackFloor and a ceiling.
// The returned seconds are the 60 dB times that the held gains really give.
LiteReverbCore::LoopGains LiteReverbCore::computeLoopGains (const Settings& s, double rate) noexcept
{
    LoopGains result;
    const float sr = (float) std::max (rate, 1.0);
    const float d = juce::jlimit (0.0f, 1.0f, s.decayAmount);

    // Shaped decay B: equal steps of the knob in passes-to-60-dB, bent so that
    // the middle of the knob lands on 0.5.
    const float nLow = passesToSixty (decayGainLow);
    // nLow ≈ 19.4 and nSpan ≈ 322.5 passes. The knob's middle, g = 0.84, takes about 39.6 passes,
    // so u ≈ 0.063. The lower branch stretches v in [0, u] onto [0, 0.5] and the upper one
    // stretches the rest onto [0.5, 1], so d = 0, 0.5 and 1 give shaped values of 0, 0.5 and 1.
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
    // loopSamples / sr gives the seconds back, so tau is one pass in seconds, at least 1 ms.
    const float tau = std::max (loopSamples / sr, 0.001f);

    const float seconds = mapDecayKnobToSeconds (d, s.decayMinSeconds, s.decayMidSeconds, s.decayMaxSeconds);
    const float damping = juce::jlimit (0.0f, 1.0f, s.damping);

    // Less damping lengthens the high band's time by a factor from 0.96 up to 1.08, and a longer
    // shaped decay lengthens it by up to 10 %.
    const float highSeconds = std::max (seconds * (1.0f + 0.1f * shaped) * (0.96f + 0.12f * (1.0f - damping)), 0.05f);
    // This is the gain per pass that loses 60 dB in highSeconds: tau = 0.1 s and highSeconds = 2 s
    // give 10^-0.15 ≈ 0.708.
    const float highGain = std::pow (10.0f, -3.0f * tau / highSeconds);

    // At d = 0 the low band keeps the knob's time whatever bassMult is; bassMult takes effect
    // through d^0.65 as the decay rises, reaching its full value at d = 1.
    const float bass = 1.0f + std::pow (d, 0.65f) * (juce::jlimit (0.25f, 4.0f, s.bassMult) - 1.0f);
    const float lowMultiplier = juce::jlimit (0.25f, 4.0f, bass);
    const float lowSeconds = std::max (lowMultiplier * seconds * (1.02f + 0.12f * shaped), 0.05f);
    const float lowGain = std::pow (10.0f, -3.0f * tau / lowSeconds);

    // Unlike juce::jlimit, this accepts lo > hi and then returns lo, because the lower bound is
    // tested first.
    const auto limitBelowFirst = [] (float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); };

    // The floor is at most 0.95, so floor + 0.01 never exceeds 0.96 and always stays below the
    // 0.968 limit.
    const float floorGain = juce::jlimit (0.0f, 0.95f, s.feedbackFloor);
    // Full damping lowers the ceiling by 0.01; the next line then holds it again at least 0.01
    // above the floor.
    const float ceiling = limitBelowFirst (s.feedbackCeiling, floorGain + 0.01f, highCeilingLimit) - 0.01f * damping;
    const float highCeiling = limitBelowFirst (ceiling, floorGain + 0.01f, highCeilingLimit);
    // At full shaped decay the low band may sit up to 0.006 above the high band's ceiling, but
    // never above 0.974.
    const float lowCeiling = limitBelowFirst (highCeiling + 0.006f * shaped, highCeiling, lowCeilingLimit);

    result.shapedDecay = shaped;
    result.decaySeconds = seconds;
    result.loopSeconds = tau;
    result.highBand = limitBelowFirst (highGain, floorGain, highCeiling);
    result.lowBand = limitBelowFirst (lowGain, floorGain, lowCeiling);

    // The held gains stay at or below 0.974, so log10 never reaches 0 and the times stay finite.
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
    // The capacity is the next power of two at or above size plus the scratch run length, so
    // wrapping an index is a single & mask.
    const int capacity = juce::nextPowerOfTwo (size + StereoScratch::length);
    std::vector<float> fresh ((size_t) capacity, 0.0f);
    buffer.swap (fresh);
    mask = capacity - 1;
    // allocate() replaces the buffer with a zeroed one and restarts the write position; it
    // allocates, and here only prepare() calls it.
    writeIndex = 0;
}

void LiteReverbCore::ReverbDelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

// This fills count samples of one tap. Output n sits whole + fraction samples behind position
// firstIndex + n: it blends the sample at that slot with the one before it, weighted by fraction.
void LiteReverbCore::ReverbDelayLine::readRun (int firstIndex, Tap tap, float* out, int count) const noexcept
{
    const float fraction = tap.fraction;
    int done = 0;

    while (done < count)
    {
        // newer is the slot `whole` samples behind position firstIndex + done, wrapped into the
        // power-of-two buffer.
        const int newer = (firstIndex + done - tap.whole) & mask;

        // At slot 0 the older neighbour is the buffer's last slot, so this one sample is done on
        // its own.
        if (newer == 0)
        {
            const float a = buffer[0];
            out[done++] = a + (buffer[(size_t) mask] - a) * fraction;
            continue;
        }

        // The run stops at the buffer's end, so a and b = a - 1 index plain memory without
        // masking; newer is at least 1 here, so b stays inside the buffer.
        const int run = std::min (count - done, mask + 1 - newer);
        const float* a = buffer.data() + newer;
        const float* b = a - 1;
        float* o = out + done;

        for (int n = 0; n < run; ++n)
            o[n] = a[n] + (b[n] - a[n]) * fraction;

        done += run;
    }
}

void LiteReverbCore::ReverbDelayLine::writeRun (const float* values, int count) noexcept
{
    int done = 0;

    while (done < count)
    {
        // The copy goes in at most two pieces: up to the buffer's end, then from slot 0.
        const int run = std::min (count - done, mask + 1 - writeIndex);
        std::copy (values + done, values + done + run, buffer.begin() + writeIndex);
        done += run;
        writeIndex = (writeIndex + run) & mask;
    }
}

void LiteReverbCore::ReverbAllpass::processRun (float* samples, int count, float g, Tap tap) noexcept
{
    // A tap shorter than the run would read samples that this same run writes, so each sample then
    // goes through processTap in order.
    if (tap.whole < count)
    {
        for (int n = 0; n < count; ++n)
            samples[n] = processTap (samples[n], g, tap);

        return;
    }

    // Every read of the run reaches back before it, so all of them can come first.
    float delayed[StereoScratch::length];
    // Sample n reads `whole` samples behind writeIndex + n, where the line would stand just before
    // sample n is written.
    readRun (writeIndex, tap, delayed, count);
    finishRun (samples, delayed, count, g);
}

void LiteReverbCore::ReverbAllpass::processModulatedRun (float* samples, const float* delays, int count, float g) noexcept
{
    // The shortest delay decides whether every read of the run reaches back before it.
    float shortest = delays[0];

    for (int n = 1; n < count; ++n)
        shortest = std::min (shortest, delays[n]);

    // Processing falls back to per-sample steps in three cases: a delay is shorter than the run, a
    // delay is NaN (the negated compare catches it), or the line is so short that reads limited to
    // size - 3 could land inside the run.
    if (! (shortest >= (float) count) || (float) (size - 3) < (float) count)
    {
        for (int n = 0; n < count; ++n)
            samples[n] = processAt (samples[n], g, delays[n]);

        return;
    }

    float delayed[StereoScratch::length];

    // Each read is taken at the write position that sample n will have, so the result equals
    // processing sample by sample.
    for (int n = 0; n < count; ++n)
        delayed[n] = readFractionalAt (writeIndex + n, delays[n]);

    finishRun (samples, delayed, count, g);
}

// This is a Schroeder allpass on delayed values that are already read: the output is v = delayed -
// g·a, and the line receives a + g·v, each value limited to ±8. The whole run is written only
// after all the reads, which the callers allow only when no read falls inside the run.
void LiteReverbCore::ReverbAllpass::finishRun (float* samples, const float* delayed, int count, float g) noexcept
{
    float written[StereoScratch::length];
    int n = 0;

   #if defined (__SSE2__)
    const __m128 gain4 = _mm_set1_ps (g);

    for (; n + 4 <= count; n += 4)
    {
        const __m128 a = clamp8Quad (_mm_loadu_ps (samples + n));
        const __m128 v = clamp8Quad (_mm_sub_ps (_mm_loadu_ps (delayed + n), _mm_mul_ps (gain4, a)));
        _mm_storeu_ps (written + n, clamp8Quad (_mm_add_ps (_mm_mul_ps (gain4, v), a)));
        _mm_storeu_ps (samples + n, v);
    }
   #endif

    for (; n < count; ++n)
    {
        const float a = limitState (samples[n]);
        const float v = limitState (delayed[n] - g * a);
        written[n] = limitState (g * v + a);
        samples[n] = v;
    }

    writeRun (written, count);
}

//==============================================================================
void LiteReverbCore::jumpLengthRampsToTargets() noexcept
{
    // This sets all 17 length ramps (loop length, four loop taps, four season taps, five early
    // taps, three tail delays) to the sample counts of the last update(), with no glide.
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

    // prepare() allocates for 44.1 kHz and resets the state; setSettings then applies the default
    // Settings, so a new object already has lines and targets.
    prepare (44100.0);
    setSettings (Settings {});
}

LiteReverbCore::~LiteReverbCore() = default;

void LiteReverbCore::prepare (double newSampleRate)
{
    sampleRate = std::max (newSampleRate, 1.0);
    const float sr = (float) sampleRate;

    // Each ramp is re-timed for the new rate and then stands at its target.
    for (auto& ramp : ramps)
    {
        const float target = ramp.getTargetValue();
        ramp.prepare (sampleRate, rampSeconds);
        ramp.setAtOnce (target);
    }

    // Each line covers the longest read its settings allow plus lineMargin: the predelay up to 250
    // ms, the early taps up to 40 ms, and the loop and tail limits given above.
    predelayLine.allocate ((int) std::ceil (0.26f * sr) + lineMargin);
    earlyTapLine.allocate ((int) std::ceil (0.1f * sr) + lineMargin);
    loopLine.allocate ((int) std::ceil (longestLoopReadSeconds * sr) + lineMargin);
    tailLine.allocate ((int) std::ceil (longestTailReadSeconds * sr) + lineMargin);

    // The input allpasses hold 30 ms, the upper limit that update() puts on
    // inputAp1Ms..inputAp3Ms.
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

    // drawLayout must come before update(), which multiplies the tap times by the layout factors.
    seedIndex = seedIndexFor (settings.layoutSeed);
    drawLayout();
    reset();
    update();
}

// This copies the settings, redraws the layout only when the rounded seed index changes, and
// recomputes every target without allocating. Seeds that round to the same index share one layout.
void LiteReverbCore::setSettings (const Settings& newSettings) noexcept
{
    const int previousSeed = seedIndexFor (settings.layoutSeed);
    settings = newSettings;
    seedIndex = seedIndexFor (settings.layoutSeed);

    if (seedIndex != previousSeed)
        drawLayout();

    update();
}

// Each factor is 1 + spread × a hash value in [-1, 1): the first loop tap lands in [0.95, 1.05) of
// its set time, and an early tap lands in [0.91, 1.09). Every draw hashes its offset plus the seed
// index.
void LiteReverbCore::drawLayout() noexcept
{
    const auto draw = [this] (uint32_t offset) { return hashToUnit (offset + (uint32_t) seedIndex); };

    for (size_t k = 0; k < 4; ++k)
        layout.loopTap[k] = 1.0f + loopTapSpread[k] * draw (loopTapOffset + (uint32_t) k);

    for (size_t k = 0; k < 5; ++k)
        layout.earlyTap[k] = 1.0f + earlyTapSpread * draw (earlyTapOffset + (uint32_t) k);

    for (size_t k = 0; k < 4; ++k)
        layout.seasonTap[k] = 1.0f + seasonTapSpread[k] * draw (seasonTapOffset + (uint32_t) k);

    // By operator precedence this reads (1 + draw) >= 1, so the sign is +1 when the draw is 0 or
    // above and -1 otherwise.
    for (size_t k = 0; k < 4; ++k)
        layout.sign[k] = 1.0f + draw (signOffset + (uint32_t) k) >= 1.0f ? 1.0f : -1.0f;
}

// This silences every line, allpass, filter state and the modulation. Ramp values and targets are
// kept, except the length ramps, which jump to their targets. It neither allocates nor throws.
void LiteReverbCore::reset() noexcept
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

    randomTarget = smoothedRandom = 0.0f;
    randomCounter = 0;
    lfoPhase1 = 0.0f;
    // The second LFO starts 0.23 of a cycle after the first.
    lfoPhase2 = 0.23f;
    // At 48 kHz this is lround(5280) = 5280 samples between random targets.
    randomPeriod = std::max (minimumRandomPeriod, (int) std::lround (randomPeriodSeconds * sampleRate));

    // Lengths jump to those of the last update; every other ramp keeps moving.
    jumpLengthRampsToTargets();
}

// This maps every setting to a limited ramp target or, for the values that change only at block
// boundaries, straight into a member. The processing code then relies on the ranges set here.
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
    // Damping 0 gives 0.97 and damping 1 gives 0.25; computeStereoConstants scales this into the
    // loop's high-band filter coefficient.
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
    // Voicing lifts the early mix by up to 0.1 on top of a -0.02 offset, and the sum is limited to
    // 0..1.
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
    // Full decay, full shaped decay and full send give (0.58 + 0.14) × 1 × 1 = 0.72, the top of
    // the limit.
    target (tailSendRamp, juce::jlimit (0.0f, 0.72f, (0.58f + 0.14f * shaped) * unit (s.tailExtSend) * (0.4f + 0.6f * d)));
    target (tailMixRamp, juce::jlimit (0.0f, 0.75f, unit (s.tailExtMix) * (0.4f + 0.6f * d) * (0.7f + 0.18f * shaped)));
    // The tail's feedback per pass comes from its own RT60. A 480 ms delay with tailExtRt60 at 0.4
    // s gives 10^-3.6, which is raised to 0.03; a 240 ms delay with 2 s gives about 0.44, which is
    // lowered to 0.28.
    target (tailFeedbackRamp, juce::jlimit (0.03f, 0.28f,
                                            std::pow (10.0f, -3.0f * std::max (tailJ / sr, 0.001f)
                                                                 / juce::jlimit (0.4f, 20.0f, s.tailExtRt60))));

    loopLengthSamples = msToSamples (juce::jlimit (20.0f, 500.0f, s.loopMs));

    const std::array<float, 4> loopTapMs { s.tapLMs, s.tapRMs, s.tap3Ms, s.tap4Ms };
    // The layout factor scales each tap time before the limit, so every tap still lies within
    // 1..350 ms.
    for (size_t k = 0; k < 4; ++k)
        loopTapSamples[k] = msToSamples (juce::jlimit (1.0f, 350.0f, layout.loopTap[k] * loopTapMs[k]));

    const std::array<float, 5> earlyMs { s.earlyTap1Ms, s.earlyTap2Ms, s.earlyTap3Ms, s.earlyTap4Ms, s.earlyTap5Ms };
    for (size_t k = 0; k < 5; ++k)
        earlyTapSamples[k] = msToSamples (juce::jlimit (0.1f, 40.0f, layout.earlyTap[k] * earlyMs[k]));

    seasonTapSamples[0] = msToSamples (juce::jlimit (0.5f, 220.0f, layout.seasonTap[0] * s.seasonTapMs));
    seasonTapSamples[1] = msToSamples (juce::jlimit (0.5f, 220.0f, layout.seasonTap[1] * s.seasonTap2Ms));
    // Taps three and four follow taps one and two: a seasonTapMs of 100 gives 63 + 5.5 = 68.5 ms
    // before its layout factor.
    seasonTapSamples[2] = msToSamples (juce::jlimit (0.5f, 220.0f, (0.63f * s.seasonTapMs + 5.5f) * layout.seasonTap[2]));
    seasonTapSamples[3] = msToSamples (juce::jlimit (0.5f, 220.0f, (0.57f * s.seasonTap2Ms + 7.1f) * layout.seasonTap[3]));

    // The three tail taps read at 1, 0.62 and 0.84 times the tail delay, which is at least 60 ms.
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

    // Early diffusion 0..1 moves the early allpass from 1.3 to 5.2 ms and its gain from 0.2 to
    // 0.62.
    earlyAp.delay = atLeastOne (msToSamples (1.3f + 3.9f * early));
    earlyAp.gain = juce::jlimit (-0.999f, 0.999f, 0.2f + 0.42f * early);
    earlyApModDepth = msToSamples (0.1f + 0.48f * depth);

    // computeStereoConstants limits these gains again by the gainLimit set below. With a 100 ms
    // delay and a 1 s decay, |g| <= 10^(-3 × 0.1 / 0.5) ≈ 0.251, so a set gain of 0.7 acts as
    // 0.251.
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

    // The modulation depths are in samples; `depth` is the mod-depth setting times 0.65.
    loopAp1ModDepth = msToSamples ((0.2f + 1.1f * depth) * s.loopAp1ModMs);
    loopAp3ModDepth = msToSamples ((0.2f + 1.15f * depth) * s.loopAp3ModMs);

    sideAp1.delay = atLeastOne (msToSamples (juce::jlimit (0.1f, 24.0f, s.sideApMs)));
    sideAp1.gain = juce::jlimit (-0.95f, 0.95f, s.sideApGain);
    sideAp2.delay = atLeastOne (msToSamples (juce::jlimit (0.1f, 12.0f, s.sideAp2Ms)));
    sideAp2.gain = juce::jlimit (-0.9f, 0.9f, s.sideAp2Gain);
    sideAp3.delay = atLeastOne (msToSamples (juce::jlimit (0.1f, 20.0f, s.sideAp3Ms)));
    sideAp3.gain = juce::jlimit (-0.9f, 0.9f, s.sideAp3Gain);
    sideAp3ModDepth = msToSamples (0.05f + 0.2f * depth);
    // sideScale1/2 and tailScale1/2 multiply the set allpass gains when computeStereoConstants
    // builds them.
    sideScale1 = 0.95f + 0.13f * voicing;
    sideScale2 = 0.92f + 0.18f * voicing;

    tailAp1.delay = atLeastOne (msToSamples (38.0f + 28.0f * tailDiffusion));
    tailAp1.gain = juce::jlimit (-0.999f, 0.999f, 0.48f + 0.3f * tailDiffusion);
    tailAp2.delay = atLeastOne (msToSamples (57.0f + 35.0f * tailDiffusion));
    tailAp2.gain = juce::jlimit (-0.999f, 0.999f, 0.42f + 0.31f * tailDiffusion);
    tailScale1 = 0.9f + 0.18f * tailDiffusion;
    tailScale2 = 0.88f + 0.18f * tailDiffusion;
    tailModDepth = msToSamples (0.02f + 0.08f * depth);
    // Tail damping and shaped decay together set the tail's one-pole coefficient, held within
    // 0.03..0.45.
    tailDampingCoefficient = juce::jlimit (0.03f, 0.45f, (0.08f + 0.2f * unit (s.tailExtDamping)) * (1.0f + 0.18f * shaped));

    earlyGains = { unit (s.earlyGainA), unit (s.earlyGainB), unit (s.earlyGainC), unit (s.earlyGainD), unit (s.earlyGainE) };
    earlyPolarity = juce::jlimit (-1.0f, 1.0f, s.earlyPolarity);

    float mixA = juce::jlimit (0.0f, 0.9f, s.seasonMix);
    float mixB = juce::jlimit (0.0f, 0.9f, s.seasonMix2);

    // The two season mixes may sum to at most 0.95: 0.8 and 0.6 are scaled by 0.95 / 1.4 to about
    // 0.543 and 0.407.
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
    // With sideTone 0.5, tailTone 0.5 and no brightness, the side low-pass sits at 9800 - 8700 ×
    // 0.5 = 5450 Hz.
    sideFilterCoefficient = onePoleCoefficient (9800.0f - 8700.0f * (0.55f * sideTone + 0.45f * (1.0f - tailTone)) + 1200.0f * brightness, sr);
    outputFilterCoefficient = onePoleCoefficient (14500.0f - 12800.0f * (0.55f * outputTone + 0.45f * (1.0f - tailTone)) + 2200.0f * brightness, sr);
    // Aperture 0..1 moves its low-pass corner from 2.5 to 5.5 kHz.
    apertureFilterCoefficient = onePoleCoefficient (2500.0f + 3000.0f * unit (s.aperture), sr);
}

// These return the targets, not the current ramp values, so they reflect a settings change at
// once.
float LiteReverbCore::getHighBandLoopGainTarget() const noexcept   { return ramps[highGainRamp].getTargetValue(); }
float LiteReverbCore::getLowBandLoopGainTarget() const noexcept    { return ramps[lowGainRamp].getTargetValue(); }
float LiteReverbCore::getTailFeedbackTarget() const noexcept       { return ramps[tailFeedbackRamp].getTargetValue(); }

// This counts each buffer's power-of-two capacity, scratch reserve included, rather than the
// lines' nominal sizes.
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
    // While any ramp moves, processStereo runs one sample at a time and rebuilds its constants for
    // each.
    for (const auto& ramp : ramps)
        if (ramp.isMoving())
            return true;

    return false;
}

// This reads every ramp into `values` and steps each one a sample when advance is set. In mono,
// the listed ramps are read without stepping, so they pause mid-glide; while one of them is paused
// mid-glide, anyRampMoving stays true.
void LiteReverbCore::readRamps (std::array<float, numRamps>& values, bool advance, bool mono) noexcept
{
    for (size_t k = 0; k < (size_t) numRamps; ++k)
    {
        const bool heldInMono = k == widthRamp || k == earlyDiffusionRamp || k == lateDiffusionRamp || k == voicingRamp
                             || k == seasonSideRamp || k == outputPolarityRamp || k == sideToneRamp
                             || k == loopTap2Ramp || k == loopTap4Ramp || k == earlyTap3Ramp;

        // Without advance, every ramp is only read, so reading the values twice in a row leaves
        // them unchanged.
        values[k] = advance && ! (mono && heldInMono) ? ramps[k].getNextValue() : ramps[k].getCurrentValue();
    }
}

void LiteReverbCore::nextRandom() noexcept
{
    // Every randomPeriod samples, a new target hashes the seed index, the first LFO phase
    // quantised to 16 bits, and the salt; different seeds therefore drift differently.
    if (++randomCounter >= randomPeriod)
    {
        randomCounter = 0;
        const float phase = wrapUnit (lfoPhase1);
        const auto n = (uint32_t) std::nearbyint (phase * 65535.0f);
        const uint32_t x = ((uint32_t) seedIndex << 16) ^ n ^ randomSalt;
        randomTarget = hashToUnit (x);
    }

    // The output moves 0.025 % of the way to its target each sample, so the jumps of the target
    // reach the modulation only as slow drifts.
    smoothedRandom += (randomTarget - smoothedRandom) * randomSmoothing;
}

//==============================================================================
LiteReverbCore::Tap LiteReverbCore::ReverbDelayLine::tapFor (float delaySamples) const noexcept
{
    // This limits a delay to 1..size - 3 samples, treating NaN as 1, and splits it into whole and
    // fraction: 12.75 gives whole 12 and fraction 0.75.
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

// This turns one set of ramp values into everything runStereoStages holds fixed within a run:
// gains limited to each allpass's gainLimit, tap positions and mix weights. It runs once per block
// when no ramp moves and once per sample otherwise.
void LiteReverbCore::computeStereoConstants (const std::array<float, numRamps>& v, StereoConstants& k) const noexcept
{
    const float sr = (float) sampleRate;
    const float h = halfRoot2;
    const auto gainFor = [] (const ReverbAllpass& ap, float scale) { return juce::jlimit (-ap.gainLimit, ap.gainLimit, ap.gain * scale); };

    // The LFO rates, as cycles per sample, span 0.07..0.85 Hz for the first LFO and 0.11..1.21 Hz
    // for the second.
    k.increment1 = (0.07f + 0.78f * v[modRateRamp]) / sr;
    k.increment2 = (0.11f + 1.1f * v[modRateRamp]) / sr;
    k.modDepth = v[modDepthRamp];
    k.inputDrive = v[inputDriveRamp];
    // A predelay under half a sample skips the predelay read, so 0 ms adds no delay at all.
    k.predelayOn = v[predelayRamp] > 0.5f;
    k.predelay = v[predelayRamp];
    k.inputLowPass = juce::jlimit (0.2f, 0.995f, (0.7f + 0.46f * v[inputToneRamp]) * bandwidthCoefficient);

    const float ed = v[earlyDiffusionRamp];
    k.inputGain[0] = gainFor (inputAp1, 0.82f + 0.23f * ed);
    k.inputGain[1] = gainFor (inputAp2, 0.86f + 0.22f * ed);
    k.inputGain[2] = gainFor (inputAp3, 0.78f + 0.34f * ed);
    k.inputTap[0] = inputAp1.tapFor (inputAp1.delay);
    k.inputTap[1] = inputAp2.tapFor (inputAp2.delay);
    k.inputTap[2] = inputAp3.tapFor (inputAp3.delay);

    for (int t = 0; t < 5; ++t)
        k.earlyTap[(size_t) t] = earlyTapLine.tapFor (v[(size_t) (earlyTap1Ramp + t)]);

    const float attack = v[attackRamp];
    const float voicing = v[voicingRamp];
    // Attack 0 scales the early reflections by 1.18 and attack 1 scales them by 0.78.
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
    // At shaped decay 0, 8 % of the loop input comes from the season taps; at 1 none of it does.
    const float mixIn = 0.08f - 0.08f * shape;
    k.loopKeep = 1.0f - mixIn;
    k.loopSeason = mixIn * h;
    // This is the one-pole coefficient of the loop's high band; lower values take more highs out
    // on each pass.
    k.highCoefficient = juce::jlimit (0.08f, 0.995f, (1.12f - 0.26f * v[tailToneRamp]) * v[dampingRamp] * (1.0f + 0.16f * shape));
    k.lowCoefficient = juce::jlimit (0.001f, 0.995f, 0.01f + 0.21f * v[bassXoverRamp]);
    k.highGain = v[highGainRamp];
    k.lowGain = v[lowGainRamp];

    const float ld = v[lateDiffusionRamp];
    k.loopGain[0] = gainFor (loopAp1, 1.0f);
    k.loopGain[1] = gainFor (loopAp2, 0.86f + 0.24f * ld);
    k.loopGain[2] = gainFor (loopAp3, 0.84f + 0.28f * ld);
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
    // crossBlend runs from 0.35 to 1.0 as the width goes from 0 to 2 (0.35 + 0.325 × width),
    // signed by the output polarity.
    k.crossBlend = (0.35f + 0.65f * width * 0.5f) * v[outputPolarityRamp];
    k.width = juce::jlimit (0.0f, 2.0f, width);
    k.outputTone = v[outputToneRamp];
    // The aperture's high-frequency lift reaches 18 % at the full setting.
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
    // count must not exceed StereoScratch::length. The in and out arrays may be the same, because
    // each output sample is written only at the end, after its input has been read.
    const float h = halfRoot2;

    // Modulation.
    for (int n = 0; n < count; ++n)
    {
        // The LFO and random states step in time order, one sample at a time; only the sines below
        // run over the whole run.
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

    // phase2 is reused from here on: it holds the third LFO's phase, the first phase bent by the
    // second sine.
    for (int n = 0; n < count; ++n)
        w.phase2[n] = w.phase1[n] + 0.37f * w.s2[n] + 0.31f;

    RackMath::sine (w.phase2, w.s3, count);

    // Input: DC blocker, drive, predelay, bandwidth.
    for (int n = 0; n < count; ++n)
    {
        // The network is fed the mono sum of both channels.
        float x = reverbDcBlock (inputDcX, inputDcY, (inR[n] + inL[n]) * 0.5f) * k.inputDrive;
        predelayLine.write (x);
        earlyTapLine.write (x);

        // Both lines are written even without predelay, so turning the predelay on later finds a
        // filled line.
        if (k.predelayOn)
            x = predelayLine.readNearest (k.predelay);

        w.diffused[n] = onePoleStep (inputLowPass, k.inputLowPass, x);
    }

    // Input diffusion.
    inputAp1.processRun (w.diffused, count, k.inputGain[0], k.inputTap[0]);
    inputAp2.processRun (w.diffused, count, k.inputGain[1], k.inputTap[1]);
    inputAp3.processRun (w.diffused, count, k.inputGain[2], k.inputTap[2]);

    // Early reflections. The tap line was written for the whole run above; the
    // read for sample n sees the line as it stood right after that sample.
    {
        // firstIndex + n is the write position just after sample n was written.
        const int firstIndex = earlyTapLine.writeIndex - count + 1;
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

        for (int n = 0; n < count; ++n)
        {
            // The early allpass diffuses half the left-right difference of the summed reflections.
            w.tap[n] = (w.earlySum[n] - w.earlyDifference[n]) * 0.5f;
            w.delays[n] = std::max (w.s3[n] * earlyApModDepth + earlyAp.delay, 1.0f);
        }

        limitRun (w.tap, count);
        earlyAp.processModulatedRun (w.tap, w.delays, count, k.earlyGain);

        for (int n = 0; n < count; ++n)
        {
            const float earlyL = w.earlySum[n], earlyR = w.earlyDifference[n], q = w.tap[n];
            // earlySum ends as L + R, since the 0.4 q terms cancel, and earlyDifference ends as L
            // - R + 0.8 q.
            w.earlySum[n] = (earlyL + 0.4f * q) + (earlyR - 0.4f * q);
            w.earlyDifference[n] = (earlyL + 0.4f * q) - (earlyR - 0.4f * q);
        }
    }

    // The loop. Its taps all reach back beyond the run when the loop is longer
    // than the run, so they are read first; the loop and tail lines only ever
    // hold limited values (their writes pass a DC blocker's limit), so their
    // reads need no limit of their own.
    bool tapsBeforeRun = k.loopLengthTap.whole >= count;

    // All nine loop-line taps must reach back at least count samples for the whole-run reads
    // below.
    for (size_t t = 0; t < 4; ++t)
        tapsBeforeRun = tapsBeforeRun && k.loopTap[t].whole >= count && k.seasonTap[t].whole >= count;

    if (tapsBeforeRun)
    {
        // firstIndex is the write index before the run, so sample n reads what the per-sample
        // branch would read just before writing its own value.
        const int firstIndex = loopLine.writeIndex;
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
            // Reading, computing and writing strictly in order lets a tap shorter than the run see
            // the values this run has already written.
            loopLine.write (w.loopOut[n]);
        }
    }

    // These tap sums and season mixes feed the output. loopIn is used only by the whole-run branch
    // below; the per-sample branch formed its loop input inside loopSample.
    for (int n = 0; n < count; ++n)
    {
        const float B1 = w.b1[n], B3 = w.b3[n];
        const float b2 = k.season2 * w.b2[n];
        const float b4 = k.season4 * w.b4[n];
        // The layout signs, and the season polarity for b2, flip taps two and four before they are
        // paired.
        const float P = h * (B3 + b4);

        w.tapSum12[n] = w.a1[n] + w.a2[n];
        w.tapSum34[n] = w.a3[n] + w.a4[n];
        w.tapDifference12[n] = w.a1[n] - w.a2[n];
        w.tapDifference34[n] = w.a3[n] - w.a4[n];
        w.seasonLeft[n] = h * (seasonMix1 * B1 + seasonMix2 * b2);
        w.seasonRight[n] = h * (seasonMix1 * B1 - seasonMix2 * b2);
        w.seasonP[n] = P;
        w.seasonQ[n] = h * (B3 - b4);
        w.loopIn[n] = k.loopKeep * w.a0[n] + k.loopSeason * (0.7f * h * (B1 + b2) + 0.3f * P);
    }

    // The first tail tap reaches back at least 60 ms, beyond any run.
    const bool tailBeforeRun = k.tailTap[0].whole >= count;

    // This first tail tap is read once for the run and serves both the whole-run tail and the
    // per-sample tail below.
    if (tailBeforeRun)
        tailLine.readRun (tailLine.writeIndex, k.tailTap[0], w.tap, count);

    if (tapsBeforeRun)
    {
        for (int n = 0; n < count; ++n)
        {
            // These are the same steps as in loopSample: two one-pole stages split the loop input
            // into high and low bands, each band takes its per-pass gain, then the diffused input
            // is added and soft-limited.
            const float hi = onePoleStep (loopLowPass1, k.highCoefficient, w.loopIn[n]);
            const float lo = onePoleStep (loopLowPass2, k.lowCoefficient, hi);
            const float F = (hi - lo) * k.highGain + lo * k.lowGain;
            w.loopIn[n] = reverbSoftLimit (w.diffused[n] + reverbSoftLimit (F));
        }

        // The loop's allpasses, each over the whole run.
        for (int n = 0; n < count; ++n)
            w.delays[n] = std::max ((0.18f * w.random[n] + w.s1[n]) * k.modDepth * loopAp1ModDepth + loopAp1.delay, 1.0f);

        // The modulated delays stay at least one sample long; processModulatedRun falls back to
        // per-sample steps by itself when any delay is shorter than the run.
        loopAp1.processModulatedRun (w.loopIn, w.delays, count, k.loopGain[0]);
        loopAp2.processRun (w.loopIn, count, k.loopGain[1], k.loopAp2Tap);

        for (int n = 0; n < count; ++n)
            w.delays[n] = std::max ((0.63f * w.s2[n] - 0.11f * w.random[n]) * k.modDepth * loopAp3ModDepth + loopAp3.delay, 1.0f);

        loopAp3.processModulatedRun (w.loopIn, w.delays, count, k.loopGain[2]);

        if (tailBeforeRun)
        {
            // The loop's DC blocker and the tail's input, whose recursions overlap.
            for (int n = 0; n < count; ++n)
            {
                // The loop output W goes both into the loop line and, scaled by tailSend, into the
                // tail's input.
                const float W = reverbDcBlock (loopDcX, loopDcY, reverbSoftLimit (w.loopIn[n]));
                w.loopOut[n] = W;
                w.tailIn[n] = reverbSoftLimit (onePoleStep (tailLowPass, tailDampingCoefficient, w.tap[n]) * k.tailFeedback + W * k.tailSend);
            }

            // This is written after all of the run's reads, which is fine because every loop tap
            // reaches back beyond the run.
            loopLine.writeRun (w.loopOut, count);

            for (int n = 0; n < count; ++n)
                w.delays[n] = std::max (0.17f * w.s1[n] * tailModDepth + tailAp1.delay, 1.0f);

            tailAp1.processModulatedRun (w.tailIn, w.delays, count, k.tailGain[0]);

            for (int n = 0; n < count; ++n)
                w.delays[n] = std::max (0.11f * w.s2[n] * 0.75f * tailModDepth + tailAp2.delay, 1.0f);

            tailAp2.processModulatedRun (w.tailIn, w.delays, count, k.tailGain[1]);

            // The tail line is written only after both allpasses have finished the run; taps two
            // and three are read after this write.
            for (int n = 0; n < count; ++n)
                tailLine.write (reverbDcBlock (tailDcX, tailDcY, reverbSoftLimit (w.tailIn[n])));
        }
        else
        {
            // A first tail tap within the run: sample by sample, each read after
            // the writes before it.
            for (int n = 0; n < count; ++n)
            {
                // tailSample reads the first tail tap live, after the earlier samples of this run
                // have been written, because that tap may lie within the run.
                w.loopOut[n] = reverbDcBlock (loopDcX, loopDcY, reverbSoftLimit (w.loopIn[n]));
                tailSample (k, w, n, w.loopOut[n], false);
            }

            // The loop taps reach back beyond the run, so the loop line can still be written as
            // one run here.
            loopLine.writeRun (w.loopOut, count);
        }
    }
    else
    {
        // In this branch the loop line was already written sample by sample; the tail uses the
        // first tap read ahead whenever it reaches back beyond the run.
        for (int n = 0; n < count; ++n)
            tailSample (k, w, n, w.loopOut[n], tailBeforeRun);
    }

    // The tail's later taps are read after the run's writes, as each sample saw
    // the line after its own write.
    {
        // The tail line has been written for the whole run, so firstIndex + n is the position just
        // after sample n's write.
        const int firstIndex = tailLine.writeIndex - count + 1;
        tailLine.readRun (firstIndex, k.tailTap[1], w.tail2, count);
        tailLine.readRun (firstIndex, k.tailTap[2], w.tail3, count);
    }

    // Mid and side.
    for (int n = 0; n < count; ++n)
    {
        const float T2 = w.tail2[n], T3 = w.tail3[n];
        // Mid gathers the tap sums, the left season mix, the early sum and the later tail taps;
        // side gathers the tap differences, the season side terms, the early difference and the
        // tail difference.
        w.mid[n] = 0.38183767f * w.tapSum12[n] + 0.19798990f * w.tapSum34[n] + 0.12f * w.seasonLeft[n] + 0.06f * w.seasonP[n]
                 + k.earlyMid * w.earlySum[n] + k.tailMix * (0.62f * T2 + 0.38f * T3);
        w.side[n] = 0.41012192f * w.tapDifference12[n] + 0.18384776f * w.tapDifference34[n]
                  + k.seasonSide * (0.44f * w.seasonRight[n] + 0.26f * w.seasonQ[n])
                  + k.sideQ * w.seasonQ[n] + k.earlySide * w.earlyDifference[n] + k.tailSide * (T2 - k.tailSign * T3);
    }

    // Side diffusion: z1 in `side`, z2 then z3 in `tap`.
    sideAp1.processRun (w.side, count, k.sideGain[0], k.sideTap1);

    // z1 stays in `side` while z2 and then z3 are built in `tap`.
    for (int n = 0; n < count; ++n)
    {
        w.tap[n] = w.side[n];
        w.delays[n] = std::max (0.22f * k.modDepth * w.s3[n] * sideAp3ModDepth + sideAp3.delay, 1.0f);
    }

    sideAp3.processModulatedRun (w.tap, w.delays, count, k.sideGain[1]);

    for (int n = 0; n < count; ++n)
        w.tap[n] = 0.26f * w.tap[n] + 0.74f * w.side[n];

    sideAp2.processRun (w.tap, count, k.sideGain[2], k.sideTap2);

    for (int n = 0; n < count; ++n)
    {
        const float z1 = w.side[n];
        // This equals z1 + 0.32 × voicing × (z3 - z1): voicing 0 leaves z1, and voicing 1 gives
        // 0.68 z1 + 0.32 z3.
        w.side[n] = z1 + k.voicing * (0.32f * w.tap[n] + 0.68f * z1 - z1);
    }

    // Side tone, width, output tone, aperture.
    for (int n = 0; n < count; ++n)
    {
        const float sidePrime = w.side[n];
        const float sl = onePoleStep (sideLowPass, sideFilterCoefficient, sidePrime);
        // sideTone blends the side signal with its low-passed version, and a small share of the
        // right season mix is added.
        const float Sf = (1.0f - k.sideTone) * sidePrime + k.sideTone * sl + 0.05f * k.crossBlend * w.seasonRight[n];
        const float Mf = w.mid[n] + 0.018f * k.crossBlend * w.seasonLeft[n];
        // This converts mid-side to left-right: width 0 makes both channels Mf, width 1 gives M ±
        // S, and width 2 doubles the side.
        const float L = Mf + k.width * Sf;
        const float R = Mf - k.width * Sf;

        const float L1 = (1.0f - k.outputTone) * L + k.outputTone * onePoleStep (outputLowPassL, outputFilterCoefficient, L);
        const float R1 = (1.0f - k.outputTone) * R + k.outputTone * onePoleStep (outputLowPassR, outputFilterCoefficient, R);
        // From here on, mid and side hold left and right; the aperture adds back the part above
        // its low-pass, up to 18 %.
        w.mid[n] = L1 + k.aperture * (L1 - onePoleStep (apertureLowPassL, apertureFilterCoefficient, L1));
        w.side[n] = R1 + k.aperture * (R1 - onePoleStep (apertureLowPassR, apertureFilterCoefficient, R1));
    }

    // Saturation and mix.
    RackMath::tanhOfLimited (w.mid, w.mid, count, stateLimit);
    // Both channels go through RackMath::tanhOfLimited with the ±8 limit before the dry/wet mix.
    RackMath::tanhOfLimited (w.side, w.side, count, stateLimit);

    for (int n = 0; n < count; ++n)
    {
        const float dryL = inL[n], dryR = inR[n];
        // dryL and dryR are read before outL[n] and outR[n] are written, which lets the output
        // overwrite the input in place.
        outL[n] = k.dry * dryL + k.wet * w.mid[n];
        outR[n] = k.dry * dryR + k.wet * w.side[n];
    }
}

// One sample of the tail extension, fed with the loop's output W.
void LiteReverbCore::tailSample (const StereoConstants& k, const StereoScratch& w, int n, float W, bool firstTapRead) noexcept
{
    // With firstTapRead, the first tap read ahead for the run is used; otherwise the tail line is
    // read now, after the run's earlier writes.
    const float T1 = firstTapRead ? w.tap[n] : tailLine.read (k.tailTap[0]);
    const float e = reverbSoftLimit (onePoleStep (tailLowPass, tailDampingCoefficient, T1) * k.tailFeedback + W * k.tailSend);
    // The tail allpasses use the same modulated delays as the whole-run path, each at least one
    // sample.
    const float e1 = tailAp1.processAt (e, k.tailGain[0], std::max (0.17f * w.s1[n] * tailModDepth + tailAp1.delay, 1.0f));
    const float e2 = tailAp2.processAt (e1, k.tailGain[1], std::max (0.11f * w.s2[n] * 0.75f * tailModDepth + tailAp2.delay, 1.0f));
    // Writing here, per sample, means the next sample's live read already sees this value.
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
    // This matches the whole-run branch: the loop-length tap plus a share of the season taps.
    const float X = k.loopKeep * w.a0[n] + k.loopSeason * (0.7f * h * (w.b1[n] + b2) + 0.3f * P);
    const float hi = onePoleStep (loopLowPass1, k.highCoefficient, X);
    const float lo = onePoleStep (loopLowPass2, k.lowCoefficient, hi);
    const float F = (hi - lo) * k.highGain + lo * k.lowGain;
    const float G = reverbSoftLimit (w.diffused[n] + reverbSoftLimit (F));

    const float r = w.random[n];
    const float a1 = loopAp1.processAt (G, k.loopGain[0], std::max ((0.18f * r + w.s1[n]) * k.modDepth * loopAp1ModDepth + loopAp1.delay, 1.0f));
    const float a2 = loopAp2.processTap (a1, k.loopGain[1], k.loopAp2Tap);
    const float a3 = loopAp3.processAt (a2, k.loopGain[2], std::max ((0.63f * w.s2[n] - 0.11f * r) * k.modDepth * loopAp3ModDepth + loopAp3.delay, 1.0f));
    // The caller writes loopOut into the loop line before the next sample's reads.
    w.loopOut[n] = reverbDcBlock (loopDcX, loopDcY, reverbSoftLimit (a3));
}

void LiteReverbCore::processStereo (float* left, float* right, int numSamples) noexcept
{
    // A zero or negative length does nothing and leaves every state untouched.
    if (numSamples <= 0)
        return;

    // This flushes denormals for the block, on top of the flushLimited rounding inside the
    // filters.
    juce::ScopedNoDenormals noDenormals;

    std::array<float, numRamps> v;
    readRamps (v, false, false);
    StereoConstants k;
    computeStereoConstants (v, k);
    // The scratch lives on the stack for each call, so processing allocates nothing.
    StereoScratch scratch;

    if (! anyRampMoving())
    {
        // Runs as long as the shortest fixed allpass delay allows their reads to
        // come first (their results do not depend on the run length).
        int shortest = StereoScratch::length;

        // Only the fixed allpass taps set the run length. A shortest tap of 144 samples (3 ms at
        // 48 kHz) gives runs of 144 when the scratch holds that many; a 10-sample tap gives the
        // 16-sample minimum, and that allpass then steps within each run.
        for (const auto& tap : { k.inputTap[0], k.inputTap[1], k.inputTap[2], k.loopAp2Tap, k.sideTap1, k.sideTap2 })
            shortest = std::min (shortest, tap.whole);

        const int runLength = juce::jlimit (minimumRun, (int) StereoScratch::length, shortest);

        // The last run of a block takes whatever samples remain.
        for (int start = 0; start < numSamples; start += runLength)
        {
            const int count = std::min (runLength, numSamples - start);
            runStereoStages (k, scratch, left + start, right + start, left + start, right + start, count);
        }

        return;
    }

    // While ramps move, each sample advances them and rebuilds the constants, so every glide is
    // applied per sample.
    for (int i = 0; i < numSamples; ++i)
    {
        readRamps (v, true, false);
        computeStereoConstants (v, k);
        runStereoStages (k, scratch, left + i, right + i, left + i, right + i, 1);
    }
}

// This is the one-channel version of the network. It uses the same lines and states (the left
// output and aperture filters included) but has no side stages: it reads four early taps, loop
// taps one and three, the loop length and the season taps, and mixes them to one output.
void LiteReverbCore::processMono (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    const float sr = (float) sampleRate;
    // This is decided once per block, so ramps that finish mid-block keep being read every sample
    // until the block ends.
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
        x = inputAp1.process (x, 0.82f + 0.23f * ed, inputAp1.delay);
        x = inputAp2.process (x, 0.86f + 0.22f * ed, inputAp2.delay);
        const float diffused = inputAp3.process (x, 0.78f + 0.34f * ed, inputAp3.delay);

        // Early tap three is not read in mono.
        const float t1 = clamp8 (earlyTapLine.readFractional (v[earlyTap1Ramp]));
        const float t2 = clamp8 (earlyTapLine.readFractional (v[earlyTap2Ramp]));
        const float t4 = clamp8 (earlyTapLine.readFractional (v[earlyTap4Ramp]));
        const float t5 = clamp8 (earlyTapLine.readFractional (v[earlyTap5Ramp]));
        // The mono early sum uses fixed weights; only the fourth tap takes its set gain, and the
        // attack scales the sum between 1.18 and 0.78.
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
        // This is the stereo loopIn formula, with k standing for the season share that stereo
        // keeps in loopSeason.
        const float X = (1.0f - k) * A0 + k * h * (0.7f * h * (B1 + b2) + 0.3f * P);

        const float hi = onePoleStep (loopLowPass1, juce::jlimit (0.08f, 0.995f, (1.12f - 0.26f * v[tailToneRamp]) * v[dampingRamp] * (1.0f + 0.16f * shape)), X);
        const float lo = onePoleStep (loopLowPass2, juce::jlimit (0.001f, 0.995f, 0.01f + 0.21f * v[bassXoverRamp]), hi);
        const float F = (hi - lo) * v[highGainRamp] + lo * v[lowGainRamp];
        const float G = reverbSoftLimit (diffused + reverbSoftLimit (F));

        const float ld = v[lateDiffusionRamp];
        const float a1 = loopAp1.process (G, 1.0f, std::max ((0.18f * r + s1) * md * loopAp1ModDepth + loopAp1.delay, 1.0f));
        const float a2 = loopAp2.process (a1, 0.86f + 0.24f * ld, loopAp2.delay);
        const float a3 = loopAp3.process (a2, 0.84f + 0.28f * ld, std::max ((0.63f * s2 - 0.11f * r) * md * loopAp3ModDepth + loopAp3.delay, 1.0f));
        const float W = reverbDcBlock (loopDcX, loopDcY, reverbSoftLimit (a3));
        // The loop line is written before the tail reads, so W enters the tail in this same
        // sample.
        loopLine.write (W);

        const float T1 = clamp8 (tailLine.readFractional (v[tailDelay1Ramp]));
        const float e = reverbSoftLimit (onePoleStep (tailLowPass, tailDampingCoefficient, T1) * v[tailFeedbackRamp] + W * v[tailSendRamp]);
        const float e1 = tailAp1.process (e, tailScale1, std::max (0.17f * s1 * tailModDepth + tailAp1.delay, 1.0f));
        const float e2 = tailAp2.process (e1, tailScale2, std::max (0.11f * s2 * 0.75f * tailModDepth + tailAp2.delay, 1.0f));
        // The tail line is written before taps two and three are read, the same order the stereo
        // path keeps.
        tailLine.write (reverbDcBlock (tailDcX, tailDcY, reverbSoftLimit (e2)));
        const float T2 = clamp8 (tailLine.readFractional (v[tailDelay2Ramp]));
        const float T3 = clamp8 (tailLine.readFractional (v[tailDelay3Ramp]));

        // The mono mix combines loop taps one and three, the left season mix, P, the diffused
        // early reflection and the two later tail taps.
        const float Y = 0.64f * A1 + 0.24f * A3 + 0.12f * SL + 0.06f * P + v[earlyMixRamp] * q
                      + v[tailMixRamp] * (0.62f * T2 + 0.38f * T3);

        const float outputTone = v[outputToneRamp];
        const float Y1 = (1.0f - outputTone) * Y + outputTone * onePoleStep (outputLowPassL, outputFilterCoefficient, Y);
        const float Y2 = Y1 + 0.18f * v[apertureRamp] * (Y1 - onePoleStep (apertureLowPassL, apertureFilterCoefficient, Y1));

        // The output is the dry input plus the tanh of the wet signal after it is limited to ±8.
        samples[i] = v[dryRamp] * in + v[wetRamp] * RackMath::tanh (clamp8 (Y2));
    }
}
