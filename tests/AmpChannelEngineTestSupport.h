#pragma once

// Drives one AmpChannelEngine the way the processor does (prepare, update,
// blocks of a host's size) and measures what a listener would: the level of a
// sine at its frequency, gains, steps between samples.

#include "dsp/amp/AmpChannelEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace AmpTest
{
    constexpr double twoPi = 6.283185307179586;

    // The snapshot as the processor leaves it for one model with its defaults
    // (the processor writes the sag amount: 4 for the 777 with SAG off, 0 for the 7170).
    // The cabinets are bypassed: these tests hear the amplifier itself, and the
    // cabinet pair has tests of its own.
    inline ParameterSnapshot defaults (bool model7170)
    {
        ParameterSnapshot s;
        s.channelSwitch = model7170;
        s.ampSagAmount = model7170 ? 0.0f : 4.0f;
        s.cabBypass = true;
        return s;
    }

    // Every switch on and every knob at its maximum.
    inline ParameterSnapshot everythingAtMaximum (bool model7170)
    {
        auto s = defaults (model7170);
        s.inputGain = 30.0f;
        s.ampVol1OrGain = s.ampVol2OrBloom = s.ampBass = s.ampMid = s.ampTreble = 10.0f;
        s.ampMaster = s.ampPresence = s.ampDepth = 10.0f;
        s.ampSagAmount = model7170 ? 6.0f : 7.0f;
        s.gateThreshold = -100.0f;
        s.ampBright = s.ampHpf = s.ampDjent = true;
        s.ampPowerAmp6L6 = false;
        s.ampKleanOutput = s.amp7170Output = 30.0f;
        s.s1Gain = s.s2Gain = s.s3Gain = 5.0f;
        s.s4Gain = 4.0f;
        s.s4Sat = 7.0f;
        s.s0Gain = 100.0f;
        s.inverterGain = 4.0f;
        s.preBloomMult = s.postBloomMult = 1.0f;
        s.midPosition = 0;
        s.trebleMode = 1;
        s.preampHighPassFreq = 1000.0f;
        s.preampLowPassFreq = 20000.0f;
        s.dynaCompMode = s.tsDriveMode = s.qorOn = true;
        s.compPedalCompression = 10.0f;
        s.compPedalOutput = 16.0f;
        s.overdrivePedalDrive = s.overdrivePedalTone = s.overdrivePedalBite = 10.0f;
        s.overdrivePedalVolume = 12.0f;
        s.qorAmount = 1.0f;
        s.qorDriveDb = 36.0f;
        s.qorFreq = 5000.0f;
        return s;
    }

    // Every knob at its minimum, switches off, pedals on.
    inline ParameterSnapshot everythingAtMinimum (bool model7170)
    {
        auto s = defaults (model7170);
        s.inputGain = -30.0f;
        s.ampVol1OrGain = s.ampVol2OrBloom = s.ampBass = s.ampMid = s.ampTreble = 0.0f;
        s.ampMaster = s.ampPresence = s.ampDepth = 0.0f;
        s.gateThreshold = -0.1f;
        s.ampHpf = false;
        s.ampKleanOutput = s.amp7170Output = -30.0f;
        s.s1Gain = s.s2Gain = s.s3Gain = 0.5f;
        s.s4Gain = 0.5f;
        s.s4Sat = 0.1f;
        s.inverterGain = 0.25f;
        s.preBloomMult = s.postBloomMult = 0.1f;
        s.newTriode = false;
        s.midPosition = 3;
        s.preampHighPassFreq = 10.0f;
        s.preampLowPassFreq = 1000.0f;
        s.dynaCompMode = s.tsDriveMode = s.qorOn = true;
        s.compPedalCompression = 0.0f;
        s.compPedalOutput = -16.0f;
        s.overdrivePedalDrive = s.overdrivePedalTone = s.overdrivePedalBite = 0.0f;
        s.overdrivePedalVolume = -12.0f;
        s.qorAmount = 1.0f;
        s.qorDriveDb = 0.0f;
        s.qorFreq = 30.0f;
        return s;
    }

    class Rig
    {
    public:
        explicit Rig (const ParameterSnapshot& initial, double rate = 48000.0, int maximumBlock = 512)
            : snapshot (initial), sampleRate (rate), maxBlock (maximumBlock), engine (std::make_unique<AmpChannelEngine>())
        {
            engine->prepare ({ sampleRate, (juce::uint32) maxBlock, 1 });
            update();
        }

        void update() { engine->updateParameters (snapshot, sampleRate); }

        void process (float* samples, int n)
        {
            juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) n);
            engine->process (juce::dsp::ProcessContextReplacing<float> (block), snapshot);
        }

        // Processes a whole signal in blocks of the given size; returns the output.
        std::vector<float> run (std::vector<float> signal, int blockSize)
        {
            for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
                process (signal.data() + start, (int) std::min ((size_t) blockSize, signal.size() - start));

            return signal;
        }

        std::vector<float> run (std::vector<float> signal) { return run (std::move (signal), maxBlock); }

        ParameterSnapshot snapshot;
        double sampleRate;
        int maxBlock;
        std::unique_ptr<AmpChannelEngine> engine;
    };

    inline std::vector<float> sine (double hz, double amplitude, double seconds, double rate = 48000.0)
    {
        std::vector<float> out ((size_t) (seconds * rate));

        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (float) (amplitude * std::sin (twoPi * hz * (double) i / rate));

        return out;
    }

    inline std::vector<float> noise (double amplitude, double seconds, unsigned seed = 1, double rate = 48000.0)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> out ((size_t) (seconds * rate));

        for (auto& v : out)
            v = (float) amplitude * uniform (random);

        return out;
    }

    inline std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Amplitude of the component at hz over [start, start + length), by a least
    // squares fit of a sine and a cosine (exact for any window length).
    inline double amplitudeAt (const std::vector<float>& y, size_t start, size_t length, double hz, double rate = 48000.0)
    {
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;

        for (size_t i = start; i < start + length; ++i)
        {
            const double phase = twoPi * hz * (double) i / rate;
            const double s = std::sin (phase), c = std::cos (phase);
            ss += s * s; cc += c * c; sc += s * c;
            ys += y[i] * s; yc += y[i] * c;
        }

        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det;
        const double b = (yc * ss - ys * sc) / det;
        return std::sqrt (a * a + b * b);
    }

    inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

    inline double rms (const std::vector<float>& y, size_t start, size_t length)
    {
        double sum = 0;

        for (size_t i = start; i < start + length; ++i)
            sum += (double) y[i] * y[i];

        return std::sqrt (sum / (double) length);
    }

    inline float maxStep (const std::vector<float>& y, size_t start, size_t end)
    {
        float step = 0.0f;

        for (size_t i = std::max<size_t> (start, 1); i < end; ++i)
            step = std::max (step, std::abs (y[i] - y[i - 1]));

        return step;
    }

    inline bool allFinite (const std::vector<float>& y)
    {
        for (auto v : y)
            if (! std::isfinite (v))
                return false;

        return true;
    }

    inline float peak (const std::vector<float>& y)
    {
        float p = 0.0f;

        for (auto v : y)
            p = std::max (p, std::abs (v));

        return p;
    }
}
