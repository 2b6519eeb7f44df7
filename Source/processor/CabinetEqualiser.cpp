#include "CabinetEqualiser.h"

#include <cmath>

namespace
{
    constexpr float noDesign = -1.0f;
    constexpr float noBandValue = -9999.0f;
    constexpr float valueEpsilon = 1.0e-4f;       // a parameter counts as moved beyond this
    constexpr float cornerRedesignHz = 0.25f;
    constexpr float bandRedesignDb = 0.02f;
    constexpr float bandRangeDb = 12.0f;
    constexpr float silenceDb = -100.0f;
    constexpr double fallbackRate = 48000.0;
    constexpr float butterworthK = 1.0f / 0.707f;

    float decibelsToGain (float db) noexcept
    {
        return db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    template <typename Ramp>
    void retarget (Ramp& ramp, float value) noexcept
    {
        // A repeated target would restart the glide.
        if (ramp.getTargetValue() != value)
            ramp.setTargetValue (value);
    }
}

float CabinetEqualiser::bandQ (const Band& band, float gainDb) noexcept
{
    const float w = juce::jlimit (0.0f, 1.0f, std::abs (gainDb) / bandRangeDb);
    const float target = gainDb >= 0.0f ? band.boostQ : band.cutQ;
    return band.baseQ + (target - band.baseQ) * w;
}

std::array<float, 6> CabinetEqualiser::highPassCoefficients (double rate, float frequencyHz) noexcept
{
    const float m = std::tan (juce::MathConstants<float>::pi * frequencyHz / (float) rate);
    const float a = 1.0f / (1.0f + butterworthK * m + m * m);
    return { a, -2.0f * a, a, 1.0f, 2.0f * a * (m * m - 1.0f), a * (1.0f - butterworthK * m + m * m) };
}

std::array<float, 6> CabinetEqualiser::lowPassCoefficients (double rate, float frequencyHz) noexcept
{
    const float m = 1.0f / std::tan (juce::MathConstants<float>::pi * frequencyHz / (float) rate);
    const float a = 1.0f / (1.0f + butterworthK * m + m * m);
    return { a, 2.0f * a, a, 1.0f, 2.0f * a * (1.0f - m * m), a * (1.0f - butterworthK * m + m * m) };
}

float CabinetEqualiser::lowPassDesignFrequency (double rate, float frequencyHz) noexcept
{
    constexpr float lowest = 1000.0f, highest = 18000.0f;
    return frequencyHz < lowest ? lowest : juce::jmin (frequencyHz, highest, 0.45f * (float) rate);
}

template <typename Visit>
void CabinetEqualiser::forEachSet (Visit&& visit)
{
    visit (stereoSets[0]);
    visit (stereoSets[1]);
    visit (monoSet);
}

void CabinetEqualiser::prepare (double newSampleRate, int maximumBlockSize, const Settings& current)
{
    // Every filter gets a biquad and its state now, so that assigning designs on
    // the audio thread never reallocates.
    forEachSet ([] (FilterSet& set)
    {
        for (auto* f : { &set.highPass, &set.lowPass })
        {
            f->coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            f->reset();
        }

        for (auto& f : set.bands)
        {
            f.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            f.reset();
        }
    });

    sampleRate = newSampleRate;
    designRate = newSampleRate;
    designedHighPass = designedLowPass = noDesign;
    designedBandGains.fill (noBandValue);

    const int rampLength = (int) std::floor (glideSeconds * newSampleRate);

    highPassRamp.reset (rampLength);
    highPassRamp.setCurrentAndTargetValue (current.highPassHz);
    lowPassRamp.reset (rampLength);
    lowPassRamp.setCurrentAndTargetValue (current.lowPassHz);

    for (int i = 0; i < numBands; ++i)
    {
        bandGainRamps[(size_t) i].reset (rampLength);
        bandGainRamps[(size_t) i].setCurrentAndTargetValue (current.bandGainsDb[(size_t) i]);
        lastBandValues[(size_t) i] = current.bandGainsDb[(size_t) i];
    }

    mix.reset (rampLength);
    mix.setCurrentAndTargetValue (current.switchedIn ? 1.0f : 0.0f);

    dry.setSize (2, juce::jmax (1, maximumBlockSize));
    dry.clear();
}

void CabinetEqualiser::reset() noexcept
{
    forEachSet ([] (FilterSet& set)
    {
        set.highPass.reset();
        set.lowPass.reset();

        for (auto& f : set.bands)
            f.reset();
    });
}

void CabinetEqualiser::updateFilters (int n, bool force, const Settings& settings, std::atomic<bool>& dirtyFlag) noexcept
{
    n = juce::jmax (1, n);
    const double rate = sampleRate > 0.0 ? sampleRate : fallbackRate;
    const float hp = settings.highPassHz;
    const float lp = settings.lowPassHz;

    if (rate != designRate)
    {
        // A new rate: every ramp restarts at its target and every filter is redesigned.
        designRate = rate;
        const int rampLength = (int) std::floor (glideSeconds * rate);

        for (auto& ramp : bandGainRamps)
        {
            ramp.reset (rampLength);
            ramp.setCurrentAndTargetValue (ramp.getTargetValue());
        }

        highPassRamp.reset (rampLength);
        highPassRamp.setCurrentAndTargetValue (hp);
        lowPassRamp.reset (rampLength);
        lowPassRamp.setCurrentAndTargetValue (lp);
        designedHighPass = designedLowPass = noDesign;
        designedBandGains.fill (noBandValue);
        force = true;
    }

    bool changed = false;

    if (std::abs (hp - highPassRamp.getTargetValue()) > valueEpsilon)
    {
        retarget (highPassRamp, hp);
        changed = true;
    }

    if (std::abs (lp - lowPassRamp.getTargetValue()) > valueEpsilon)
    {
        retarget (lowPassRamp, lp);
        changed = true;
    }

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const float v = settings.bandGainsDb[i];

        if (std::abs (v - lastBandValues[i]) > valueEpsilon)
        {
            retarget (bandGainRamps[i], v);
            lastBandValues[i] = v;
            changed = true;
        }
    }

    bool moving = highPassRamp.isSmoothing() || lowPassRamp.isSmoothing();

    for (auto& ramp : bandGainRamps)
        moving = moving || ramp.isSmoothing();

    if (! force)
    {
        const bool flagged = dirtyFlag.exchange (false);

        if (! flagged && ! moving && ! changed)
            return;
    }

    const float d = highPassRamp.getNextValue();
    const float f = lowPassRamp.getNextValue();
    highPassRamp.skip (n - 1);
    lowPassRamp.skip (n - 1);

    if (force || std::abs (d - designedHighPass) > cornerRedesignHz)
    {
        const auto c = highPassCoefficients (rate, d);
        forEachSet ([&c] (FilterSet& set) { *set.highPass.coefficients = c; });
        designedHighPass = d;
    }

    if (force || std::abs (f - designedLowPass) > cornerRedesignHz)
    {
        const auto c = lowPassCoefficients (rate, lowPassDesignFrequency (rate, f));
        forEachSet ([&c] (FilterSet& set) { *set.lowPass.coefficients = c; });
        designedLowPass = f;
    }

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const float g = bandGainRamps[i].getNextValue();

        if (force || std::abs (g - designedBandGains[i]) > bandRedesignDb)
        {
            const auto& band = bands[i];
            const auto c = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (rate, band.frequencyHz,
                                                                                     bandQ (band, g), decibelsToGain (g));
            forEachSet ([&c, i] (FilterSet& set) { *set.bands[i].coefficients = c; });
            designedBandGains[i] = g;
        }

        // Like the corners, a band glides by a whole sub-block per redesign.
        bandGainRamps[i].skip (n - 1);
    }
}

void CabinetEqualiser::runChain (FilterSet& set, float* samples, int n) noexcept
{
    const auto runOne = [samples, n] (Filter& filter)
    {
        for (int i = 0; i < n; ++i)
            samples[i] = filter.processSample (samples[i]);

        filter.snapToZero();
    };

    runOne (set.highPass);

    for (auto& band : set.bands)
        runOne (band);

    runOne (set.lowPass);
}

void CabinetEqualiser::runFilters (juce::AudioBuffer<float>& buffer, int n, int channels, const Settings& settings,
                                   std::atomic<bool>& dirtyFlag) noexcept
{
    for (int start = 0; start < n; start += subBlockSize)
    {
        const int length = juce::jmin (subBlockSize, n - start);
        updateFilters (length, false, settings, dirtyFlag);

        if (channels >= 2)
        {
            runChain (stereoSets[0], buffer.getWritePointer (0, start), length);
            runChain (stereoSets[1], buffer.getWritePointer (1, start), length);
        }
        else
        {
            runChain (monoSet, buffer.getWritePointer (0, start), length);
        }
    }
}

void CabinetEqualiser::process (juce::AudioBuffer<float>& buffer, int n, int channels, const Settings& settings,
                                std::atomic<bool>& dirtyFlag) noexcept
{
    if (n < 1)
        return;

    channels = channels >= 2 ? 2 : 1;
    n = juce::jmin (n, dry.getNumSamples());
    retarget (mix, settings.switchedIn ? 1.0f : 0.0f);

    if (! mix.isSmoothing() && mix.getTargetValue() > 0.5f)
    {
        runFilters (buffer, n, channels, settings, dirtyFlag);
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
        dry.copyFrom (ch, 0, buffer, ch, 0, n);

    if (! mix.isSmoothing())
    {
        // Switched out: the filters keep tracking on the copy, the signal stays dry.
        runFilters (dry, n, channels, settings, dirtyFlag);
        return;
    }

    runFilters (buffer, n, channels, settings, dirtyFlag);

    for (int i = 0; i < n; ++i)
    {
        const float m = mix.getNextValue();

        for (int ch = 0; ch < channels; ++ch)
        {
            const float d = dry.getSample (ch, i);
            buffer.setSample (ch, i, d + (buffer.getSample (ch, i) - d) * m);
        }
    }
}
