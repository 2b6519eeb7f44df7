#pragma once

#include "RackDelayLine.h"
#include "RackFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// One octave-up voice of the FLOOD reverb's shimmer: a band-limited input
// written into a short line and read by two taps that sweep a window of about
// 26 ms half a window apart, crossfaded by sin^2 windows (a rotating-tap pitch
// shifter fixed at +12 semitones).
//
// prepare() allocates the line and the block scratch (message thread, outside
// processing); reset(), setBand(), setWindowMs() and process() run on the audio
// thread and allocate nothing. No latency beyond the window's own sweep.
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

    // process() over a run of samples (out may be in): the same results, the
    // arithmetic that does not recur four samples at a time.
    void process (const float* input, float* output, int numSamples) noexcept;

    float getWindowMs() const noexcept        { return windowMs; }
    float getWindowSamples() const noexcept   { return windowSamples; }
    float getBandLow() const noexcept         { return bandLow; }
    float getBandHigh() const noexcept        { return bandHigh; }

private:
    static int capacityFor (double rate) noexcept;

    // The phase step of the taps for the current window and ratio.
    float phaseIncrement() const noexcept;
    void processChunk (const float* input, float* output, int numSamples) noexcept;

    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> line;

    // juce::dsp::StateVariableTPTFilter's arithmetic: the band's high-pass
    // (its high-pass output) and low-pass.
    RackSvf bandHighPass, bandLowPass;

    // A chunk's filtered input, tap phases and delays, tap reads and sines.
    std::vector<float> scratch;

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
