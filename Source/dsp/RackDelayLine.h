#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <type_traits>
#include <vector>

// A delay line with juce::dsp::DelayLine's push and pop, read pointer and
// interpolation formulas (Linear or Lagrange3rd), stored in a power-of-two
// buffer so that the indices wrap with a mask instead of an integer division
// per sample (and the Lagrange weights multiply by 1/6 rather than divide).
// For any delay up to getMaximumDelayInSamples() - 3 it reads what
// juce::dsp::DelayLine reads, to the last bit of rounding.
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
        const float d = juce::jlimit (0.0f, (float) maximumDelay, delayInSamples);
        int whole = (int) d;   // d >= 0, so truncation is the floor
        float fraction = d - (float) whole;

        if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>)
        {
            if (whole >= 1)
            {
                fraction += 1.0f;
                --whole;
            }
        }

        auto& r = readPos[(size_t) channel];
        const float* samples = data (channel);

        const int index1 = r + whole;
        float result;

        if constexpr (std::is_same_v<InterpolationType, juce::dsp::DelayLineInterpolationTypes::Linear>)
        {
            const float value1 = samples[index1 & mask];
            const float value2 = samples[(index1 + 1) & mask];
            result = value1 + fraction * (value2 - value1);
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

            result = value1 * c1 + fraction * (value2 * c2 + value3 * c3 + value4 * c4);
        }

        if (updateReadPointer)
            r = (r - 1) & mask;

        return result;
    }

private:
    float* data (int channel) noexcept               { return buffer.data() + (size_t) (channel * (mask + 1)); }
    const float* data (int channel) const noexcept   { return buffer.data() + (size_t) (channel * (mask + 1)); }

    std::vector<float> buffer;
    std::vector<int> writePos, readPos;
    int mask = 3;
    int channels = 1;
    int maximumDelay = 0;
};
