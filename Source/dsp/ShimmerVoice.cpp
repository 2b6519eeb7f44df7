/*
 * Pitch-shifts one channel by reading a band-limited delay line through two moving taps, half a
 * cycle apart, and crossfading them. prepare() sizes the line and filters for the sample rate and
 * must run before process(). setBand() and setWindowMs() reshape the band and the tap sweep. Each
 * process() call high-passes the input, pushes it, reads both taps, blends them and low-passes the
 * result.
 */
#include "ShimmerVoice.h"

#include "RackMath.h"

#include <cmath>

namespace
{
    constexpr double lineSeconds = 0.12;
    constexpr int lineMarginSamples = 64;
    constexpr int preparedBlockSize = 2048;
    constexpr float bandResonance = 0.70710678f;
    constexpr float silentAmount = 1.0e-5f;
    constexpr float nyquistShare = 0.45f;
    constexpr float pi = juce::MathConstants<float>::pi;
}

ShimmerVoice::ShimmerVoice()
{
    bandHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    bandLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
}

int ShimmerVoice::capacityFor (double rate) noexcept
{
    // At 48 kHz this gives 5760 + 64 = 5824 samples, more than the longest window of 90 ms (4320
    // samples) plus the interpolation margin.
    return (int) std::ceil (lineSeconds * rate) + lineMarginSamples;
}

void ShimmerVoice::prepare (double newSampleRate)
{
    sampleRate = juce::jmax (newSampleRate, 1.0);

    const juce::dsp::ProcessSpec mono { sampleRate, (juce::uint32) preparedBlockSize, 1 };
    line.prepare (capacityFor (sampleRate), 1);

    for (auto* filter : { &bandHighPass, &bandLowPass })
    {
        filter->prepare (mono);
        filter->setResonance (bandResonance);
    }

    bandHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    bandLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    semitones = 12.0f;
    ratio = 2.0f;
    // Recomputes windowSamples for the new sample rate.
    setWindowMs (windowMs);
    setBand (220.0f, 4800.0f);
    reset();
    amount = 1.0f;
}

void ShimmerVoice::reset() noexcept
{
    line.reset();
    bandHighPass.reset();
    bandLowPass.reset();
    phaseA = 0.0f;
    phaseB = 0.5f;
}

void ShimmerVoice::setBand (float lowHz, float highHz) noexcept
{
    bandLow = juce::jlimit (40.0f, 3000.0f, lowHz);
    // The lower bound wins when the two cross.
    bandHigh = juce::jmax (bandLow + 200.0f, juce::jmin (highHz, 12000.0f));
    // The filters themselves stay below Nyquist at low sample rates.
    const float filterLimit = nyquistShare * (float) sampleRate;
    bandHighPass.setCutoffFrequency (juce::jmin (bandLow, filterLimit));
    bandLowPass.setCutoffFrequency (juce::jmin (bandHigh, filterLimit));
}

void ShimmerVoice::setWindowMs (float ms) noexcept
{
    windowMs = juce::jlimit (16.0f, 90.0f, ms);
    windowSamples = juce::jmax (16.0f, windowMs * 0.001f * (float) sampleRate);
}

float ShimmerVoice::process (float input) noexcept
{
    const float a = bandHighPass.processSample (0, std::isfinite (input) ? input : 0.0f);
    line.pushSample (0, a);

    if (amount <= silentAmount)
    {
        // The line must still advance once per pushed sample, or later delays would be measured
        // from a stale read position.
        line.popSample (0, 0.0f, true);   // keeps the read position in step
        return 0.0f;
    }

    const float w = windowSamples;
    const float r = ratio;
    const float sweep = std::abs (r - 1.0f) / w;
    // Normally a tap crosses its window in 4w samples. For example, with ratio 2 and w = 1920,
    // sweep is 1/1920, which beats 1/7680. The delay then falls by about 1919/1920 samples per
    // sample, so the tap reads at about twice the input speed.
    float increment = 1.0f / (4.0f * w);

    if (! (increment > sweep))
        increment = juce::jmin (0.25f, sweep);

    if (r < 1.0f)
        increment = -increment;

    const auto wrap = [] (float phase)
    {
        // The check after floor turns a result that rounds up to 1.0 back into 0.
        phase -= std::floor (phase);
        return phase >= 1.0f ? 0.0f : phase;
    };

    phaseA = wrap (phaseA + increment);
    phaseB = wrap (phaseB + increment);

    // This keeps each tap delay between 1 and w - 1 samples.
    const float span = juce::jmax (2.0f, w - 2.0f);
    const auto tapDelay = [r, span] (float phase) { return (r >= 1.0f ? (1.0f - phase) : phase) * span + 1.0f; };

    // Only the second pop advances the read pointer, so it moves once per pushed sample.
    const float tapA = line.popSample (0, tapDelay (phaseA), false);
    const float tapB = line.popSample (0, tapDelay (phaseB), true);

    const float sinA = RackMath::sine (pi * phaseA);
    const float sinB = RackMath::sine (pi * phaseB);
    // Because the phases are half a cycle apart, sin² and cos² weights sum to 1. The 1e-4 floor
    // only guards the division.
    const float weightA = sinA * sinA;
    const float weightB = sinB * sinB;
    const float y = (weightA * tapA + weightB * tapB) / juce::jmax (weightA + weightB, 1.0e-4f) * amount;

    return bandLowPass.processSample (0, y);
}
