#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <type_traits>
#include <vector>

#if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
 #include <emmintrin.h>
#endif

// A delay line with juce::dsp::DelayLine's push and pop, read pointer and
// interpolation formulas (Linear or Lagrange3rd), stored in a power-of-two
// buffer so that the indices wrap with a mask instead of an integer division
// per sample (and the Lagrange weights multiply by 1/6 rather than divide).
// For any delay up to getMaximumDelayInSamples() - 3 it reads what
// juce::dsp::DelayLine reads, to the last bit of rounding. Besides the sample
// calls it offers a cursor (positions held in registers) and runs of pops and
// pushes, four reads at a time, for loops whose reads reach back before the run.
//
// prepare() allocates (outside processing); everything else is real-time safe.
template <typename InterpolationType>
class RackDelayLine
{
public:
    static_assert (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Linear>
                   || std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>);

    void prepare (int maximumDelayInSamples, int numChannels)
    {
        maximumDelay = juce::jmax (0, maximumDelayInSamples);
        const int size = juce::nextPowerOfTwo (juce::jmax (4, maximumDelay + 4));
        mask = size - 1;
        channels = juce::jmax (1, numChannels);
        buffer.assign ((size_t) (size * channels), 0.0f);
        writePos.assign ((size_t) channels, 0);
        readPos.assign ((size_t) channels, 0);
    }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::fill (writePos.begin(), writePos.end(), 0);
        std::fill (readPos.begin(), readPos.end(), 0);
    }

    int getMaximumDelayInSamples() const noexcept { return maximumDelay; }

    void pushSample (int channel, float sample) noexcept
    {
        auto& w = writePos[(size_t) channel];
        data (channel)[w] = sample;
        w = (w - 1) & mask;
    }

    // popSample for a whole number of samples (0 .. the maximum), which both
    // interpolations read as that one sample.
    float popWholeSample (int channel, int delayInSamples, bool updateReadPointer = true) noexcept
    {
        auto& r = readPos[(size_t) channel];
        const float result = data (channel)[(r + juce::jlimit (0, maximumDelay, delayInSamples)) & mask];

        if (updateReadPointer)
            r = (r - 1) & mask;

        return result;
    }

    // The delay is limited to 0 .. the maximum, as juce::dsp::DelayLine::setDelay does.
    float popSample (int channel, float delayInSamples, bool updateReadPointer = true) noexcept
    {
        auto& r = readPos[(size_t) channel];
        const float result = interpolate (data (channel), mask, maximumDelay, r, delayInSamples);

        if (updateReadPointer)
            r = (r - 1) & mask;

        return result;
    }

    // One channel with its read and write positions held in a local object, for
    // sample loops that keep them in registers: push and pop give what
    // pushSample and popSample give. Hand it back with store() before the line
    // is used any other way.
    class Cursor
    {
    public:
        void push (float sample) noexcept
        {
            samples[write] = sample;
            write = (write - 1) & mask;
        }

        float pop (float delayInSamples) noexcept
        {
            const float result = interpolate (samples, mask, maximumDelay, read, delayInSamples);
            read = (read - 1) & mask;
            return result;
        }

        // A read that leaves the read position where it is.
        float peek (float delayInSamples) const noexcept
        {
            return interpolate (samples, mask, maximumDelay, read, delayInSamples);
        }

    private:
        friend class RackDelayLine;

        float* samples = nullptr;
        int mask = 3, maximumDelay = 0, write = 0, read = 0, channel = 0;
    };

    Cursor cursor (int channel) noexcept
    {
        Cursor c;
        c.samples = data (channel);
        c.mask = mask;
        c.maximumDelay = maximumDelay;
        c.write = writePos[(size_t) channel];
        c.read = readPos[(size_t) channel];
        c.channel = channel;
        return c;
    }

    void store (const Cursor& c) noexcept
    {
        writePos[(size_t) c.channel] = c.write;
        readPos[(size_t) c.channel] = c.read;
    }

    // Runs. popRun gives the pops of `count` samples (read positions moving
    // on as popSample moves them) and pushRun makes `count` pushes. In a loop
    // that pushes then pops each sample, the pops of a run can all come before
    // its pushes when no read reaches into the run: for delays of at least
    // `shortest` samples, runs up to runForPushThenPop (shortest) long (0:
    // even a single pop needs its push first). In a loop that pops then pushes,
    // runs up to runForPopThenPush (shortest) long (at least 1).
    int runForPushThenPop (float shortest) const noexcept
    {
        if (! (shortest >= 1.0f))
            return 0;

        return nearestRead (shortest);
    }

    int runForPopThenPush (float shortest) const noexcept
    {
        if (! (shortest >= 1.0f))
            return 1;

        return juce::jmax (1, nearestRead (shortest));
    }

    void popRun (int channel, const float* delays, float* out, int count) noexcept
    {
        const float* samples = data (channel);
        const int wrap = mask;   // held in a register: the stores to out cannot touch it
        int r = readPos[(size_t) channel];
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 lowest = _mm_setzero_ps(), highest = _mm_set1_ps ((float) maximumDelay);
        const __m128i maskQuad = _mm_set1_epi32 (wrap);
        constexpr int neighbours = std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Linear> ? 2 : 4;
        const __m128i lastWholeRead = _mm_set1_epi32 (wrap + 1 - neighbours);
        alignas (16) int whole[4];   // the first sample each read takes

        for (; i + 4 <= count; i += 4)
        {
            // juce::jlimit's order, so that a NaN passes as it does there.
            const __m128 d = _mm_min_ps (highest, _mm_max_ps (lowest, _mm_loadu_ps (delays + i)));
            __m128i w = _mm_cvttps_epi32 (d);
            __m128 f = _mm_sub_ps (d, _mm_cvtepi32_ps (w));

            if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>)
            {
                const __m128i atLeastOne = _mm_cmpgt_epi32 (w, _mm_setzero_si128());
                f = _mm_add_ps (f, _mm_and_ps (_mm_castsi128_ps (atLeastOne), _mm_set1_ps (1.0f)));
                w = _mm_add_epi32 (w, atLeastOne);
            }

            // Where none of the four reads wraps round the storage, each is one
            // unaligned load of its neighbouring samples.
            const __m128i first = _mm_and_si128 (_mm_add_epi32 (_mm_setr_epi32 (r, r - 1, r - 2, r - 3), w), maskQuad);
            _mm_store_si128 ((__m128i*) whole, first);
            const bool wraps = _mm_movemask_epi8 (_mm_cmpgt_epi32 (first, lastWholeRead)) != 0;

            if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Linear>)
            {
                __m128 a, b;

                if (! wraps)
                {
                    a = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (samples + whole[0])), (const __m64*) (samples + whole[1]));
                    b = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (samples + whole[2])), (const __m64*) (samples + whole[3]));
                }
                else
                {
                    const auto pairAt = [wrap, samples] (int index)
                    {
                        return _mm_setr_ps (samples[index], samples[(index + 1) & wrap], 0.0f, 0.0f);
                    };

                    a = _mm_movelh_ps (pairAt (whole[0]), pairAt (whole[1]));
                    b = _mm_movelh_ps (pairAt (whole[2]), pairAt (whole[3]));
                }

                const __m128 v1 = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
                const __m128 v2 = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
                _mm_storeu_ps (out + i, _mm_add_ps (v1, _mm_mul_ps (f, _mm_sub_ps (v2, v1))));
            }
            else
            {
                __m128 v1, v2, v3, v4;

                if (! wraps)
                {
                    v1 = _mm_loadu_ps (samples + whole[0]);
                    v2 = _mm_loadu_ps (samples + whole[1]);
                    v3 = _mm_loadu_ps (samples + whole[2]);
                    v4 = _mm_loadu_ps (samples + whole[3]);
                }
                else
                {
                    const auto quadAt = [wrap, samples] (int index)
                    {
                        return _mm_setr_ps (samples[index], samples[(index + 1) & wrap],
                                            samples[(index + 2) & wrap], samples[(index + 3) & wrap]);
                    };

                    v1 = quadAt (whole[0]);
                    v2 = quadAt (whole[1]);
                    v3 = quadAt (whole[2]);
                    v4 = quadAt (whole[3]);
                }

                // Rows of one sample's four neighbours become the four neighbours' rows.
                _MM_TRANSPOSE4_PS (v1, v2, v3, v4);

                const __m128 d1 = _mm_sub_ps (f, _mm_set1_ps (1.0f));
                const __m128 d2 = _mm_sub_ps (f, _mm_set1_ps (2.0f));
                const __m128 d3 = _mm_sub_ps (f, _mm_set1_ps (3.0f));
                const __m128 minusD1 = _mm_xor_ps (d1, _mm_set1_ps (-0.0f));
                const __m128 sixth = _mm_set1_ps (1.0f / 6.0f), half = _mm_set1_ps (0.5f);
                const __m128 c1 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (minusD1, d2), d3), sixth);
                const __m128 c2 = _mm_mul_ps (_mm_mul_ps (d2, d3), half);
                const __m128 c3 = _mm_mul_ps (_mm_mul_ps (minusD1, d3), half);
                const __m128 c4 = _mm_mul_ps (_mm_mul_ps (d1, d2), sixth);
                const __m128 inner = _mm_add_ps (_mm_add_ps (_mm_mul_ps (v2, c2), _mm_mul_ps (v3, c3)), _mm_mul_ps (v4, c4));
                _mm_storeu_ps (out + i, _mm_add_ps (_mm_mul_ps (v1, c1), _mm_mul_ps (f, inner)));
            }

            r = (r - 4) & wrap;
        }
       #endif

        for (; i < count; ++i)
        {
            out[i] = interpolate (samples, wrap, maximumDelay, r, delays[i]);
            r = (r - 1) & wrap;
        }

        readPos[(size_t) channel] = r;
    }

    // popRun at one delay for the whole run. The reads of a run go backwards
    // through the storage, so where they do not wrap, four of them are one
    // load, reversed.
    void popRun (int channel, float delayInSamples, float* out, int count) noexcept
    {
        const float* samples = data (channel);
        const int wrap = mask;
        int r = readPos[(size_t) channel];
        const auto tap = tapFor (maximumDelay, delayInSamples);
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        constexpr int neighbours = std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Linear> ? 2 : 4;
        const __m128 f = _mm_set1_ps (tap.fraction);
        const auto reversedAt = [samples] (int index) { const __m128 v = _mm_loadu_ps (samples + index);
                                                        return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); };

        // The Lagrange weights are the same for every read of the run.
        const float d1 = tap.fraction - 1.0f, d2 = tap.fraction - 2.0f, d3 = tap.fraction - 3.0f;
        constexpr float sixth = 1.0f / 6.0f;
        const __m128 c1 = _mm_set1_ps (-d1 * d2 * d3 * sixth), c2 = _mm_set1_ps (d2 * d3 * 0.5f);
        const __m128 c3 = _mm_set1_ps (-d1 * d3 * 0.5f), c4 = _mm_set1_ps (d1 * d2 * sixth);

        while (i + 4 <= count)
        {
            const int first = (r + tap.whole) & wrap;   // the first sample of this run's first read

            if (first < 3 || first + neighbours - 1 > wrap)
            {
                out[i++] = readAt (samples, wrap, r, tap);
                r = (r - 1) & wrap;
                continue;
            }

            const __m128 v1 = reversedAt (first - 3), v2 = reversedAt (first - 2);

            if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Linear>)
            {
                _mm_storeu_ps (out + i, _mm_add_ps (v1, _mm_mul_ps (f, _mm_sub_ps (v2, v1))));
            }
            else
            {
                const __m128 v3 = reversedAt (first - 1), v4 = reversedAt (first);
                const __m128 inner = _mm_add_ps (_mm_add_ps (_mm_mul_ps (v2, c2), _mm_mul_ps (v3, c3)), _mm_mul_ps (v4, c4));
                _mm_storeu_ps (out + i, _mm_add_ps (_mm_mul_ps (v1, c1), _mm_mul_ps (f, inner)));
            }

            r = (r - 4) & wrap;
            i += 4;
        }
       #endif

        for (; i < count; ++i)
        {
            out[i] = readAt (samples, wrap, r, tap);
            r = (r - 1) & wrap;
        }

        readPos[(size_t) channel] = r;
    }

    // popRun at a whole number of samples, as popWholeSample reads it.
    void popWholeRun (int channel, int delayInSamples, float* out, int count) noexcept
    {
        const float* samples = data (channel);
        const int wrap = mask;
        int r = readPos[(size_t) channel];
        const int offset = juce::jlimit (0, maximumDelay, delayInSamples);
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        while (i + 4 <= count)
        {
            const int first = (r + offset) & wrap;

            if (first < 3)
            {
                out[i++] = samples[first];
                r = (r - 1) & wrap;
                continue;
            }

            const __m128 v = _mm_loadu_ps (samples + first - 3);
            _mm_storeu_ps (out + i, _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)));
            r = (r - 4) & wrap;
            i += 4;
        }
       #endif

        for (; i < count; ++i)
        {
            out[i] = samples[(r + offset) & wrap];
            r = (r - 1) & wrap;
        }

        readPos[(size_t) channel] = r;
    }

    void pushRun (int channel, const float* values, int count) noexcept
    {
        float* samples = data (channel);
        const int wrap = mask;
        int w = writePos[(size_t) channel];
        int i = 0;

        // The writes go backwards through the storage: four at a time, reversed,
        // where they do not wrap.
       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        while (i + 4 <= count)
        {
            if (w < 3)
            {
                samples[w] = values[i++];
                w = (w - 1) & wrap;
                continue;
            }

            const __m128 v = _mm_loadu_ps (values + i);
            _mm_storeu_ps (samples + w - 3, _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)));
            w = (w - 4) & wrap;
            i += 4;
        }
       #endif

        for (; i < count; ++i)
        {
            samples[w] = values[i];
            w = (w - 1) & wrap;
        }

        writePos[(size_t) channel] = w;
    }

private:
    // How many samples back the nearest of a read's samples lies, for a delay
    // of at least 1 sample.
    int nearestRead (float delayInSamples) const noexcept
    {
        const int whole = (int) juce::jmin ((float) maximumDelay, delayInSamples);

        if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>)
            return whole - 1;
        else
            return whole;
    }

    // A delay as juce::dsp::DelayLine::setDelay splits it (limited to
    // 0 .. maximumDelay), with the Lagrange reader's shift by one sample.
    struct Tap
    {
        int whole = 0;
        float fraction = 0.0f;
    };

    static Tap tapFor (int maximumDelay, float delayInSamples) noexcept
    {
        const float d = juce::jlimit (0.0f, (float) maximumDelay, delayInSamples);
        Tap tap;
        tap.whole = (int) d;   // d >= 0, so truncation is the floor
        tap.fraction = d - (float) tap.whole;

        if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>)
        {
            if (tap.whole >= 1)
            {
                tap.fraction += 1.0f;
                --tap.whole;
            }
        }

        return tap;
    }

    // The read at a tap from read position r, with juce::dsp::DelayLine's formulas.
    static float readAt (const float* samples, int mask, int r, Tap tap) noexcept
    {
        const int index1 = r + tap.whole;
        const float fraction = tap.fraction;

        if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Linear>)
        {
            const float value1 = samples[index1 & mask];
            const float value2 = samples[(index1 + 1) & mask];
            return value1 + fraction * (value2 - value1);
        }
        else
        {
            const float value1 = samples[index1 & mask];
            const float value2 = samples[(index1 + 1) & mask];
            const float value3 = samples[(index1 + 2) & mask];
            const float value4 = samples[(index1 + 3) & mask];

            const float d1 = fraction - 1.0f;
            const float d2 = fraction - 2.0f;
            const float d3 = fraction - 3.0f;

            constexpr float sixth = 1.0f / 6.0f;
            const float c1 = -d1 * d2 * d3 * sixth;
            const float c2 = d2 * d3 * 0.5f;
            const float c3 = -d1 * d3 * 0.5f;
            const float c4 = d1 * d2 * sixth;

            return value1 * c1 + fraction * (value2 * c2 + value3 * c3 + value4 * c4);
        }
    }

    static float interpolate (const float* samples, int mask, int maximumDelay, int r, float delayInSamples) noexcept
    {
        return readAt (samples, mask, r, tapFor (maximumDelay, delayInSamples));
    }

    float* data (int channel) noexcept               { return buffer.data() + (size_t) (channel * (mask + 1)); }
    const float* data (int channel) const noexcept   { return buffer.data() + (size_t) (channel * (mask + 1)); }

    std::vector<float> buffer;
    std::vector<int> writePos, readPos;
    int mask = 3;
    int channels = 1;
    int maximumDelay = 0;
};
