#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// A linear ramp for gains, mixes and switches on the audio thread. Its length is
// fixed at prepare; its first target after construction, prepare or reset is
// taken at once (no fade from a stale value); a target equal to the current
// one never restarts the ramp. No allocation anywhere.
class LinearRamp
{
public:
    // Message or host thread, before processing.
    void prepare (double sampleRate, double seconds) noexcept
    {
        lengthInSamples = juce::jmax (0, (int) std::floor (seconds * sampleRate));
        ramp.reset (lengthInSamples);
        initialised = false;
    }

    // Forgets the ramp's position: the next target is taken at once.
    void reset() noexcept { initialised = false; }

    void setTarget (float target) noexcept
    {
        if (! initialised)
        {
            ramp.setCurrentAndTargetValue (target);
            initialised = true;
        }
        else if (ramp.getTargetValue() != target)
        {
            ramp.setTargetValue (target);
        }
    }

    void setAtOnce (float value) noexcept
    {
        ramp.setCurrentAndTargetValue (value);
        initialised = true;
    }

    float getNextValue() noexcept { return ramp.getNextValue(); }
    float getCurrentValue() const noexcept { return ramp.getCurrentValue(); }
    float getTargetValue() const noexcept { return ramp.getTargetValue(); }
    bool isMoving() const noexcept { return ramp.isSmoothing(); }
    bool isInitialised() const noexcept { return initialised; }
    void skip (int samples) noexcept { ramp.skip (samples); }
    int getLengthInSamples() const noexcept { return lengthInSamples; }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
    int lengthInSamples = 0;
    bool initialised = false;
};
