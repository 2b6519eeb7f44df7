#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// The per-sample filters of the rack's units, written out inline so that a
// sample costs no call: a biquad with juce::dsp::IIR::Filter's transposed
// direct form II and a low-pass with juce::dsp::StateVariableTPTFilter's
// topology-preserving structure, with the same arithmetic as those classes.
// Designing and processing allocate nothing; any thread may design, the audio
// thread processes.
struct RackBiquad
{
    // b0, b1, b2, a1, a2, normalised by a0 as juce::dsp::IIR::Coefficients stores them.
    std::array<float, 5> c { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float s0 = 0.0f, s1 = 0.0f;

    void setDesign (const std::array<float, 6>& b) noexcept
    {
        const float a0 = 1.0f / b[3];
        c = { b[0] * a0, b[1] * a0, b[2] * a0, b[4] * a0, b[5] * a0 };
    }

    void reset() noexcept   { s0 = s1 = 0.0f; }

    float process (float x) noexcept
    {
        const float y = c[0] * x + s0;
        s0 = c[1] * x - c[3] * y + s1;
        s1 = c[2] * x - c[4] * y;
        return y;
    }
};

struct RackLowPassSvf
{
    float g = 0.0f, r2 = 1.41421356f, h = 1.0f;
    float s1 = 0.0f, s2 = 0.0f;

    void setCutoff (double sampleRate, float cutoffHz, float resonance) noexcept
    {
        g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
        r2 = (float) (1.0 / resonance);
        h = (float) (1.0 / (1.0 + r2 * g + g * g));
    }

    void reset() noexcept   { s1 = s2 = 0.0f; }

    float process (float x) noexcept
    {
        const float yHP = h * (x - s1 * (g + r2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return yLP;
    }
};
