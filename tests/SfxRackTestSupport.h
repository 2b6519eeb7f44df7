#pragma once

#include "dsp/rack/SfxRack.h"
#include "parameters/ParameterSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

// Measurements a listener would make, shared by the rack's tests: levels at a
// frequency, lags by cross-correlation, the largest sample step, decay times.
namespace RackTest
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    constexpr double pi = 3.14159265358979323846;

    inline int samples (double seconds) { return (int) std::lround (seconds * rate); }

    inline std::vector<float> sine (double frequency, double seconds, float amplitude = 0.5f, double phase = 0.0)
    {
        std::vector<float> x ((size_t) samples (seconds));

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * (float) std::sin (2.0 * pi * frequency * (double) i / rate + phase);

        return x;
    }

    inline std::vector<float> noise (double seconds, float amplitude, unsigned seed = 1)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        std::vector<float> x ((size_t) samples (seconds));

        for (auto& v : x)
            v = uniform (random);

        return x;
    }

    // A short band-limited click: one period of a raised-cosine-windowed sine.
    inline void addBurst (std::vector<float>& x, int at, double frequency, float amplitude)
    {
        const int length = (int) std::lround (4.0 * rate / frequency);

        for (int i = 0; i < length && at + i < (int) x.size(); ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * pi * i / length);
            x[(size_t) (at + i)] += amplitude * (float) (window * std::sin (2.0 * pi * frequency * i / rate));
        }
    }

    // Level of a sine at a frequency over a region, in dB (single-bin correlation).
    inline double levelDb (const std::vector<float>& x, int start, int length, double frequency)
    {
        std::complex<double> sum;

        for (int i = 0; i < length; ++i)
            sum += (double) x[(size_t) (start + i)] * std::polar (1.0, -2.0 * pi * frequency * i / rate);

        return 20.0 * std::log10 (2.0 * std::abs (sum) / length + 1.0e-30);
    }

    inline double rms (const std::vector<float>& x, int start, int length)
    {
        double sum = 0.0;

        for (int i = 0; i < length; ++i)
            sum += (double) x[(size_t) (start + i)] * x[(size_t) (start + i)];

        return std::sqrt (sum / juce::jmax (1, length));
    }

    inline float peak (const std::vector<float>& x, int start, int length)
    {
        float p = 0.0f;

        for (int i = 0; i < length; ++i)
            p = std::max (p, std::abs (x[(size_t) (start + i)]));

        return p;
    }

    // The largest difference between neighbouring samples in a region.
    inline float largestStep (const std::vector<float>& x, int start, int length)
    {
        float step = 0.0f;

        for (int i = std::max (1, start); i < start + length && i < (int) x.size(); ++i)
            step = std::max (step, std::abs (x[(size_t) i] - x[(size_t) i - 1]));

        return step;
    }

    // Lag (samples) at which y best matches x, searched in [minLag, maxLag],
    // refined by a parabola through the peak and its neighbours.
    inline double lagOf (const std::vector<float>& x, const std::vector<float>& y, int minLag, int maxLag)
    {
        std::vector<double> c;

        for (int lag = minLag; lag <= maxLag; ++lag)
        {
            double sum = 0.0;

            for (size_t i = 0; i + (size_t) lag < y.size() && i < x.size(); ++i)
                sum += (double) x[i] * y[i + (size_t) lag];

            c.push_back (sum);
        }

        const auto best = (int) (std::max_element (c.begin(), c.end()) - c.begin());
        double offset = 0.0;

        if (best > 0 && best + 1 < (int) c.size())
        {
            const double a = c[(size_t) best - 1], b = c[(size_t) best], d = c[(size_t) best + 1];
            const double denominator = a - 2.0 * b + d;

            if (denominator != 0.0)
                offset = 0.5 * (a - d) / denominator;
        }

        return minLag + best + offset;
    }

    // Decay time to -60 dB from the backward-integrated energy of a response,
    // fitted between -5 and -35 dB below its start.
    inline double rt60Seconds (const std::vector<float>& left, const std::vector<float>& right, int start)
    {
        const size_t n = left.size() - (size_t) start;
        std::vector<double> energy (n);
        double sum = 0.0;

        for (size_t i = n; i-- > 0;)
        {
            const double l = left[(size_t) start + i], r = right[(size_t) start + i];
            sum += l * l + r * r;
            energy[i] = sum;
        }

        const double total = energy[0];
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int count = 0;

        for (size_t i = 0; i < n; ++i)
        {
            const double db = 10.0 * std::log10 (energy[i] / total + 1.0e-30);

            if (db <= -5.0 && db >= -35.0)
            {
                const double t = (double) i / rate;
                sx += t; sy += db; sxx += t * t; sxy += t * db;
                ++count;
            }
        }

        const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        return -60.0 / slope;
    }

    // Frequency around one instant from the zero crossings within +-span
    // samples of it (interpolated linearly between samples).
    inline double localFrequency (const std::vector<float>& x, int centre, int span)
    {
        std::vector<double> crossings;

        for (int i = centre - span; i < centre + span; ++i)
        {
            const double a = x[(size_t) i], b = x[(size_t) i + 1];

            if ((a < 0.0 && b >= 0.0) || (a >= 0.0 && b < 0.0))
                crossings.push_back (i + a / (a - b));
        }

        if (crossings.size() < 2)
            return 0.0;

        const double halfPeriods = (double) crossings.size() - 1.0;
        return halfPeriods * 0.5 * rate / (crossings.back() - crossings.front());
    }

    inline double frequencyOf (const std::vector<float>& x, int start, int length, double low, double high)
    {
        // A fine scan of the single-bin level, then a parabola through the peak.
        double best = low, bestLevel = -1.0e9;

        for (double f = low; f <= high; f += 0.5)
        {
            const double l = levelDb (x, start, length, f);

            if (l > bestLevel)
            {
                bestLevel = l;
                best = f;
            }
        }

        const double a = levelDb (x, start, length, best - 0.5), c = levelDb (x, start, length, best + 0.5);
        const double denominator = a - 2.0 * bestLevel + c;
        return denominator != 0.0 ? best + 0.25 * (a - c) / denominator : best;
    }

    // The rack driven as the processor drives it while a unit runs: every block
    // the snapshot is handed over, the transport's start edge is computed the
    // way the processor computes it, and the rack is skipped while idle.
    struct Host
    {
        SfxRack rack;
        ParameterSnapshot snapshot;
        juce::dsp::ProcessSpec spec { rate, (juce::uint32) block, 2 };
        bool playing = false;
        double tempo = 120.0;
        bool wasPlaying = false;
        int setParametersPerBlock = 1;
        bool holdTransportFlag = false;   // a processor that never clears the start flag

        Host()
        {
            rack.prepare (spec);
            rack.setParameters (snapshot, spec);
        }

        void refresh()
        {
            snapshot.hostTempoBpm = (float) tempo;
            snapshot.hostIsPlaying = playing;
            snapshot.transportStarted = (playing && ! wasPlaying) || (holdTransportFlag && snapshot.transportStarted);
            wasPlaying = playing;

            // As the processor does: the tab bypass forces the three switches off.
            if (snapshot.tabBypassSfx)
                snapshot.delayRackOn = snapshot.reverbRackOn = snapshot.chorusRackOn = false;

            for (int k = 0; k < setParametersPerBlock; ++k)
                rack.setParameters (snapshot, spec);
        }

        // Processes a stereo signal in place, block by block.
        void run (std::vector<float>& left, std::vector<float>& right, int blockSize = block)
        {
            for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
            {
                const int n = (int) std::min ((size_t) blockSize, left.size() - start);
                refresh();

                if (! rack.isActive (snapshot))
                    continue;

                float* channels[] { left.data() + start, right.data() + start };
                juce::dsp::AudioBlock<float> audio (channels, 2, (size_t) n);
                rack.process (juce::dsp::ProcessContextReplacing<float> (audio), spec, snapshot);
            }
        }

        // Runs `seconds` of a stereo signal made by a function of the sample
        // index, calling `atBlock` with the start sample of every block first.
        template <typename Event>
        std::pair<std::vector<float>, std::vector<float>> runWith (std::vector<float> left, std::vector<float> right, Event&& atBlock)
        {
            for (size_t start = 0; start < left.size(); start += (size_t) block)
            {
                atBlock ((int) start);
                const int n = (int) std::min ((size_t) block, left.size() - start);
                refresh();

                if (! rack.isActive (snapshot))
                    continue;

                float* channels[] { left.data() + start, right.data() + start };
                juce::dsp::AudioBlock<float> audio (channels, 2, (size_t) n);
                rack.process (juce::dsp::ProcessContextReplacing<float> (audio), spec, snapshot);
            }

            return { left, right };
        }

        // Mono in, both channels out.
        std::pair<std::vector<float>, std::vector<float>> runMono (const std::vector<float>& input, int blockSize = block)
        {
            auto left = input, right = input;
            run (left, right, blockSize);
            return { left, right };
        }
    };

    // Developer defaults a preset would carry (the layout's defaults).
    inline void useDeveloperDefaults (ParameterSnapshot& s)
    {
       #define QORVANE_RACK_TEST_DEV_DEFAULT(X, id, name, lo, hi, step, def, snapDef, text) s.id = def;
        QORVANE_REVERB_DEV_PARAMETERS (QORVANE_RACK_TEST_DEV_DEFAULT, _)
       #undef QORVANE_RACK_TEST_DEV_DEFAULT
    }
}
