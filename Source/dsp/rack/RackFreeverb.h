/*
 * Runs a stereo Freeverb network: eight feedback combs per channel summed, then four all-passes in
 * series, mixed back with the dry signal through ramped gains. setParameters() turns the reverb
 * parameters into ramp targets and an input gain, and setSampleRate() sizes every delay line from
 * its tuning and restarts the ramps. processStereo() goes sample by sample while any ramp moves.
 * Otherwise it cuts the block into stretches that end at the nearest line wrap, runs each stretch
 * on raw buffer pointers, and then moves every line's position on by that stretch. The lines'
 * positions and the combs' low-pass memory carry state across calls and across both paths.
 */
#pragma once

#include "dsp/common/QuietTail.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

#if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
 #include <emmintrin.h>
#endif

// juce::Reverb (the Freeverb network: eight parallel combs and four series
// allpasses per channel) with exactly its arithmetic, ramps and buffer
// positions, so that it sounds bit for bit as that class does. While no ramp
// moves, a stereo sample runs its sixteen combs' recursions four at a time.
//
// setSampleRate() allocates (outside processing); setParameters(), reset() and
// processStereo() allocate nothing, lock nothing. No latency of its own.
class RackFreeverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    RackFreeverb()
    {
        // Parameters go first: the ramps' reset in setSampleRate() snaps each current value to its
        // target, so a new reverb starts settled at these settings rather than ramping from zero.
        setParameters (Parameters());
        setSampleRate (44100.0);
    }

    void setParameters (const Parameters& newParams) noexcept
    {
        // With the same scales as juce::Reverb, wetLevel 0.33 and width 1 give wet 0.99, wetGain1
        // 0.99 and wetGain2 0 (no crossfeed). Width 0 gives 0.495 to each, a mono wet mix.
        constexpr float wetScaleFactor = 3.0f;
        constexpr float dryScaleFactor = 2.0f;

        const float wet = newParams.wetLevel * wetScaleFactor;
        dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

        // The input gain jumps with no ramp. At 0 while frozen, no new input reaches the combs,
        // and a feedback of 1 keeps what they hold circulating.
        gain = isFrozen (newParams.freezeMode) ? 0.0f : 0.015f;
        parameters = newParams;
        updateDamping();
    }

    void setSampleRate (double sampleRate)
    {
        // Tunings are line lengths in samples at 44100 Hz, and the right channel's lines are 23
        // samples longer. At 48000 Hz the first left comb is 1116 * 48000 / 44100 = 1214.69,
        // truncated to 1214, and the first right comb is 1139 * 48000 / 44100 = 1239.
        static const short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
        static const short allPassTunings[] = { 556, 441, 341, 225 };
        const int stereoSpread = 23;

        // Whole hertz times a tuning, as juce::Reverb rounds them, but in 64
        // bits: above 1.3 MHz the product no longer fits an int.
        const auto wholeHertz = (juce::int64) sampleRate;
        const auto lineSize = [wholeHertz] (int tuning) { return (int) ((wholeHertz * tuning) / 44100); };

        for (int i = 0; i < numCombs; ++i)
        {
            comb[0][(size_t) i].setSize (lineSize (combTunings[i]));
            comb[1][(size_t) i].setSize (lineSize (combTunings[i] + stereoSpread));
        }

        for (int i = 0; i < numAllPasses; ++i)
        {
            allPass[0][(size_t) i].setSize (lineSize (allPassTunings[i]));
            allPass[1][(size_t) i].setSize (lineSize (allPassTunings[i] + stereoSpread));
        }

        const double smoothTime = 0.01;
        // A 0.01 s ramp is 441 steps at 44100 Hz. Each reset also places the current value at its
        // target, so any ramp in progress ends here.
        damping.reset (sampleRate, smoothTime);
        feedback.reset (sampleRate, smoothTime);
        dryGain.reset (sampleRate, smoothTime);
        wetGain1.reset (sampleRate, smoothTime);
        wetGain2.reset (sampleRate, smoothTime);
    }

    // Clears the lines; their positions stay where they are.
    void reset() noexcept
    {
        // The ramps and the input gain are left as they are; only buffers and comb low-pass
        // memories go to zero.
        for (auto& channel : comb)
            for (auto& c : channel)
                c.clear();

        for (auto& channel : allPass)
            for (auto& a : channel)
                a.clear();
    }

    // The samples within which the combs bring whatever they hold down
    // tenfold, or 0 while frozen. Each comb feeds back through a one-pole
    // low-pass whose gain is at most 1, so a pass round its line keeps at most
    // the feedback level of what it held; the longest line falls slowest, one
    // sample more per pass for the low-pass. The all-passes, at 0.5 per
    // shorter line, fall faster still.
    double samplesPerTenfoldFall() const noexcept
    {
        int longest = 0;

        for (const auto& channel : comb)
            for (const auto& c : channel)
                longest = juce::jmax (longest, c.size);

        // Takes the larger of the current and target feedback, so a rising ramp does not make the
        // estimate too short.
        const float loopGain = juce::jmax (feedback.getCurrentValue(), feedback.getTargetValue());
        // One sample is added to the longest line's length, for the delay the low-pass adds on
        // each pass round the loop.
        return QuietTail::samplesPerTenfoldFall ((double) loopGain, (double) (longest + 1));
    }

    void processStereo (float* left, float* right, int numSamples) noexcept
    {
        // A moving ramp changes its value every sample, which the stretch path (fixed targets)
        // cannot reproduce.
        if (damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing()
            || wetGain1.isSmoothing() || wetGain2.isSmoothing())
        {
            processEachSample (left, right, numSamples);
            return;
        }

        // Steady: the ramps hand out their targets. Stretches in which no line
        // wraps round, so that every line's position moves on by one a sample.
        for (int done = 0; done < numSamples;)
        {
            // A stretch is the room left before the nearest of all 24 lines wraps. For example, a
            // comb at index 1100 of size 1116 caps it at 16 samples.
            int stretch = numSamples - done;

            for (auto& channel : comb)
                for (auto& c : channel)
                    stretch = juce::jmin (stretch, c.size - c.index);

            for (auto& channel : allPass)
                for (auto& a : channel)
                    stretch = juce::jmin (stretch, a.size - a.index);

            // A stretch of zero would make no progress and loop forever, so the rest of the block
            // goes sample by sample instead.
            if (stretch <= 0)
            {
                processEachSample (left + done, right + done, numSamples - done);
                return;
            }

            processStretch (left + done, right + done, stretch);

            // No stretch runs past a line's end, so a position wraps at most to 0.
            for (auto& channel : comb)
                for (auto& c : channel)
                    c.index = c.index + stretch == c.size ? 0 : c.index + stretch;

            for (auto& channel : allPass)
                for (auto& a : channel)
                    a.index = a.index + stretch == a.size ? 0 : a.index + stretch;

            done += stretch;
        }
    }

private:
    enum { numCombs = 8, numAllPasses = 4, numChannels = 2 };

    // freezeMode is a float parameter, and anything at or above 0.5 counts as frozen.
    static bool isFrozen (float freezeMode) noexcept   { return freezeMode >= 0.5f; }

    // JUCE_UNDENORMALISE, as juce::Reverb applies it.
    static float undenormalise (float x) noexcept
    {
        // Adding and then subtracting 0.1 rounds tiny values, denormals among them, to exactly 0
        // (1e-30 comes back as 0). Bit-exact output depends on keeping this rounding.
        x += 0.1f;
        x -= 0.1f;
        return x;
    }

    void updateDamping() noexcept
    {
        // roomSize 0..1 maps to feedback 0.7..0.98, and damping 0..1 maps to 0..0.4. Frozen sets
        // damping 0 and feedback 1, a lossless loop.
        constexpr float roomScaleFactor = 0.28f;
        constexpr float roomOffset = 0.7f;
        constexpr float dampScaleFactor = 0.4f;

        if (isFrozen (parameters.freezeMode))
        {
            damping.setTargetValue (0.0f);
            feedback.setTargetValue (1.0f);
        }
        else
        {
            damping.setTargetValue (parameters.damping * dampScaleFactor);
            feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
        }
    }

    // size is the line length in use. buffer always holds at least one value, so a size of 0 still
    // leaves a buffer to point into.
    struct Line
    {
        std::vector<float> buffer;
        int size = 0, index = 0;

        void setSize (int newSize)
        {
            if (newSize != size)
            {
                // The position restarts only when the length changes; setting the same size keeps
                // it.
                index = 0;
                buffer.assign ((size_t) juce::jmax (1, newSize), 0.0f);
                size = newSize;
            }
        }
    };

    struct CombFilter : Line
    {
        float last = 0.0f;

        // Clears even when the size is unchanged, so every setSampleRate() call empties the combs.
        void setSize (int newSize)   { Line::setSize (newSize); clear(); }

        void clear() noexcept
        {
            last = 0.0f;
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        }

        // Reads the sample written size steps ago, then low-passes it into last (damp 0.2 gives
        // 0.8 * output + 0.2 * last). It writes the input plus last scaled by the feedback level
        // into the same slot.
        float process (float input, float damp, float feedbackLevel) noexcept
        {
            const float output = buffer[(size_t) index];
            last = undenormalise ((output * (1.0f - damp)) + (last * damp));
            buffer[(size_t) index] = undenormalise (input + (last * feedbackLevel));
            index = (index + 1) % size;
            return output;
        }
    };

    struct AllPassFilter : Line
    {
        void setSize (int newSize)   { Line::setSize (newSize); clear(); }
        void clear() noexcept        { std::fill (buffer.begin(), buffer.end(), 0.0f); }

        // A Freeverb all-pass: the line stores the input plus half of what it held, and the output
        // is the held value minus the input.
        float process (float input) noexcept
        {
            const float bufferedValue = buffer[(size_t) index];
            buffer[(size_t) index] = undenormalise (input + (bufferedValue * 0.5f));
            index = (index + 1) % size;
            return bufferedValue - input;
        }
    };

    // juce::Reverb::processStereo as it stands, for blocks in which a ramp moves.
    void processEachSample (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Both channels are summed to mono and scaled by gain (0.015, or 0 when frozen) before
            // entering all 16 combs.
            const float input = (left[i] + right[i]) * gain;
            float outL = 0, outR = 0;

            // Each ramp advances exactly once per sample, so a block split anywhere lands on the
            // same ramp values.
            const float damp = damping.getNextValue();
            const float feedbck = feedback.getNextValue();

            for (size_t j = 0; j < numCombs; ++j)
            {
                outL += comb[0][j].process (input, damp, feedbck);
                outR += comb[1][j].process (input, damp, feedbck);
            }

            for (size_t j = 0; j < numAllPasses; ++j)
            {
                outL = allPass[0][j].process (outL);
                outR = allPass[1][j].process (outR);
            }

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();

            // wet1 feeds each channel's own reverb back to it and wet2 crossfeeds the other
            // channel's.
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }

    // A stretch in which no line wraps, at steady gains: processEachSample's
    // arithmetic, the combs' recursions four combs to a register.
    void processStretch (float* left, float* right, int count) noexcept
    {
        // No ramp is moving here, so each target equals the value getNextValue() would return.
        const float damp = damping.getTargetValue(), feedbck = feedback.getTargetValue();
        const float dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();

        // The sixteen combs: left 0..7, then right 0..7.
        std::array<float*, 16> combAt;
        // The same addresses as combAt, used for reads. Each comb's outputs for a sample are
        // gathered before its slot is overwritten, because the read and the write share slot i.
        std::array<const float*, 16> combRead;

        for (size_t j = 0; j < numCombs; ++j)
        {
            combAt[j] = comb[0][j].buffer.data() + comb[0][j].index;
            combAt[j + numCombs] = comb[1][j].buffer.data() + comb[1][j].index;
        }

        for (size_t j = 0; j < combAt.size(); ++j)
            combRead[j] = combAt[j];

        std::array<std::array<float*, numAllPasses>, numChannels> allPassAt;

        for (size_t c = 0; c < numChannels; ++c)
            for (size_t j = 0; j < numAllPasses; ++j)
                allPassAt[c][j] = allPass[c][j].buffer.data() + allPass[c][j].index;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 keep = _mm_set1_ps (1.0f - damp), dampQuad = _mm_set1_ps (damp);
        const __m128 feedbackQuad = _mm_set1_ps (feedbck), flush = _mm_set1_ps (0.1f);
        __m128 last[4];

        // Quad 0 holds left combs 0-3, quad 1 left 4-7, quad 2 right 0-3 and quad 3 right 4-7 (the
        // channel is q / 2, the half is q % 2).
        for (size_t q = 0; q < 4; ++q)
        {
            const auto& channel = comb[q / 2];
            const size_t first = (q % 2) * 4;
            last[q] = _mm_setr_ps (channel[first].last, channel[first + 1].last, channel[first + 2].last, channel[first + 3].last);
        }

        for (int i = 0; i < count; ++i)
        {
            const float input = (left[i] + right[i]) * gain;
            const __m128 inputQuad = _mm_set1_ps (input);
            alignas (16) float output[16];

            for (size_t j = 0; j < 16; ++j)
                output[j] = combRead[j][i];

            for (size_t q = 0; q < 4; ++q)
            {
                const __m128 out = _mm_load_ps (output + 4 * q);
                // Same operand order as CombFilter::process, (output * (1 - damp)) + (last *
                // damp), so each lane rounds exactly as the scalar code does.
                const __m128 l = _mm_add_ps (_mm_mul_ps (out, keep), _mm_mul_ps (last[q], dampQuad));
                // The vector form of undenormalise: add 0.1, then subtract it.
                last[q] = _mm_sub_ps (_mm_add_ps (l, flush), flush);
                const __m128 t = _mm_add_ps (inputQuad, _mm_mul_ps (last[q], feedbackQuad));
                alignas (16) float written[4];
                _mm_store_ps (written, _mm_sub_ps (_mm_add_ps (t, flush), flush));

                for (size_t j = 0; j < 4; ++j)
                    combAt[4 * q + j][i] = written[j];
            }

            float outL = 0, outR = 0;

            for (size_t j = 0; j < numCombs; ++j)
            {
                // Sums in comb order 0..7, as processEachSample does, so the float additions round
                // identically.
                outL += output[j];
                outR += output[j + numCombs];
            }

            for (size_t j = 0; j < numAllPasses; ++j)
            {
                // The all-passes run inline on pointers. Their positions advance in
                // processStereo() after the stretch, not here.
                const float bufferedL = allPassAt[0][j][i], bufferedR = allPassAt[1][j][i];
                allPassAt[0][j][i] = undenormalise (outL + (bufferedL * 0.5f));
                allPassAt[1][j][i] = undenormalise (outR + (bufferedR * 0.5f));
                outL = bufferedL - outL;
                outR = bufferedR - outR;
            }

            const float l = left[i], r = right[i];
            left[i] = outL * wet1 + outR * wet2 + l * dry;
            right[i] = outR * wet1 + outL * wet2 + r * dry;
        }

        // The low-pass memories go back into the combs, ready for the next stretch or the
        // per-sample path.
        for (size_t q = 0; q < 4; ++q)
        {
            auto& channel = comb[q / 2];
            const size_t first = (q % 2) * 4;
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, last[q]);

            for (size_t j = 0; j < 4; ++j)
                channel[first + j].last = lanes[j];
        }
       #else
        for (int i = 0; i < count; ++i)
        {
            const float input = (left[i] + right[i]) * gain;
            float outL = 0, outR = 0;

            for (size_t j = 0; j < numCombs; ++j)
            {
                outL += combStep (comb[0][j], combAt[j] + i, input, damp, feedbck);
                outR += combStep (comb[1][j], combAt[j + numCombs] + i, input, damp, feedbck);
            }

            for (size_t j = 0; j < numAllPasses; ++j)
            {
                const float bufferedL = allPassAt[0][j][i], bufferedR = allPassAt[1][j][i];
                allPassAt[0][j][i] = undenormalise (outL + (bufferedL * 0.5f));
                allPassAt[1][j][i] = undenormalise (outR + (bufferedR * 0.5f));
                outL = bufferedL - outL;
                outR = bufferedR - outR;
            }

            const float l = left[i], r = right[i];
            left[i] = outL * wet1 + outR * wet2 + l * dry;
            right[i] = outR * wet1 + outL * wet2 + r * dry;
        }
       #endif
    }

   #if ! (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    // One comb step on a pointer into its buffer: the CombFilter::process arithmetic without
    // touching the comb's index.
    static float combStep (CombFilter& c, float* at, float input, float damp, float feedbackLevel) noexcept
    {
        const float output = *at;
        c.last = undenormalise ((output * (1.0f - damp)) + (c.last * damp));
        *at = undenormalise (input + (c.last * feedbackLevel));
        return output;
    }
   #endif

    Parameters parameters;
    // Input gain into the combs, set by setParameters() without a ramp.
    float gain = 0.015f;

    std::array<std::array<CombFilter, numCombs>, numChannels> comb;
    std::array<std::array<AllPassFilter, numAllPasses>, numChannels> allPass;

    // damping and feedback feed the combs; dryGain, wetGain1 and wetGain2 mix the output. All are
    // ramped over 0.01 s.
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
