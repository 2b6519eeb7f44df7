#pragma once

#include "RackDelayLine.h"

#include <juce_dsp/juce_dsp.h>

// One octave-up voice of the FLOOD reverb's shimmer: a band-limited input
// written into a short line and read by two taps that sweep a window of about
// 26 ms half a window apart, crossfaded by sin^2 windows (a rotating-tap pitch
// shifter fixed at +12 semitones).
//
// prepare() allocates the line (message thread, outside processing); reset(),
// setBand(), setWindowMs() and process() run on the audio thread and allocate
// nothing. No latency beyond the window's own sweep.
class ShimmerVoice
{
public:
    ShimmerVoice();

    void prepare (double newSampleRate);
    void reset() noexcept;

    // Band edges in Hz: low 40..3000, high at least low + 200 and at most 12000.
    void setBand (float lowHz, float highHz) noexcept;

    // Window in ms, 16..90.
    void setWindowMs (float ms) noexcept;

    float process (float input) noexcept;

    float getWindowMs() const noexcept        { return windowMs; }
    float getWindowSamples() const noexcept   { return windowSamples; }
    float getBandLow() const noexcept         { return bandLow; }
    float getBandHigh() const noexcept        { return bandHigh; }

private:
    static int capacityFor (double rate) noexcept;

    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> line;
    juce::dsp::StateVariableTPTFilter<float> bandHighPass, bandLowPass;
    double sampleRate = 44100.0;
    float amount = 0.0f;
    float semitones = 12.0f;
    float ratio = 2.0f;
    float windowMs = 42.0f;
    float windowSamples = 2048.0f;
    float phaseA = 0.0f;
    float phaseB = 0.5f;
    float bandLow = 220.0f;
    float bandHigh = 4800.0f;
};
