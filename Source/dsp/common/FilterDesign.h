#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Every biquad the product designs with juce::dsp::IIR::ArrayCoefficients
// goes through here, so that no design reaches half the sample rate: there a
// bilinear design's tan (pi f / rate) turns negative and the filter unstable,
// and JUCE's makers assert. Hosts do run at 8 and 11.025 kHz, and validators
// at 1,234.5678 Hz; a design asked for above 0.45 of the rate is made there.
// At 44.1 kHz and above that limit lies above every frequency the product
// designs at, so the designs there are JUCE's own, bit for bit.
// The makers return b0, b1, b2, a0, a1, a2 as JUCE's do; gains are linear.
// Nothing here allocates; any thread may call it.
namespace FilterDesign
{
    constexpr float highestFraction = 0.45f;   // of the sample rate

    // JUCE's own Q where a maker is called without one.
    constexpr float butterworthQ = (float) 0.70710678118654752440L;

    // The frequency a design at `sampleRate` is made at.
    inline float heldFrequency (double sampleRate, float frequencyHz) noexcept
    {
        return juce::jmin (frequencyHz, highestFraction * (float) sampleRate);
    }

    using Maker = juce::dsp::IIR::ArrayCoefficients<float>;

    inline std::array<float, 6> makeHighPass (double sampleRate, float frequencyHz, float q)
    {
        return Maker::makeHighPass (sampleRate, heldFrequency (sampleRate, frequencyHz), q);
    }

    inline std::array<float, 6> makeLowPass (double sampleRate, float frequencyHz, float q)
    {
        return Maker::makeLowPass (sampleRate, heldFrequency (sampleRate, frequencyHz), q);
    }

    inline std::array<float, 6> makeBandPass (double sampleRate, float frequencyHz, float q)
    {
        return Maker::makeBandPass (sampleRate, heldFrequency (sampleRate, frequencyHz), q);
    }

    inline std::array<float, 6> makePeakFilter (double sampleRate, float frequencyHz, float q, float gain)
    {
        return Maker::makePeakFilter (sampleRate, heldFrequency (sampleRate, frequencyHz), q, gain);
    }

    inline std::array<float, 6> makeLowShelf (double sampleRate, float frequencyHz, float q, float gain)
    {
        return Maker::makeLowShelf (sampleRate, heldFrequency (sampleRate, frequencyHz), q, gain);
    }

    inline std::array<float, 6> makeHighShelf (double sampleRate, float frequencyHz, float q, float gain)
    {
        return Maker::makeHighShelf (sampleRate, heldFrequency (sampleRate, frequencyHz), q, gain);
    }
}
