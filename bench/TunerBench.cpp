#include "BenchSupport.h"

#include "dsp/tuner/TunerEngine.h"

#include <cmath>
#include <random>
#include <vector>

// What the tuner's thread costs while a guitarist tunes: plucked strings, their
// decays and the gaps between them, at the rates a device runs at.
namespace
{
    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    constexpr int audioBlock = 256;

    // A Karplus-Strong string with a little stiffness (two dispersion allpasses
    // in the loop) and a pick's noise burst.
    std::vector<float> pluck (double f0, double rate, double seconds, uint32_t seed)
    {
        constexpr double dispersion = -0.3;
        const int length = std::max (2, (int) std::floor (rate / f0 - 4.0));
        std::vector<double> line ((size_t) length);
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        double smoothed = 0.0;
        for (auto& v : line)
            v = smoothed = 0.6 * smoothed + 0.4 * noise (random);

        std::vector<float> out ((size_t) (seconds * rate));
        double previous = 0.0, in1 = 0.0, out1 = 0.0, in2 = 0.0, out2 = 0.0;
        size_t position = 0;

        for (auto& o : out)
        {
            const double x = line[position];
            double y = 0.996 * 0.5 * (x + previous);
            previous = x;
            const double a = dispersion * y + in1 - dispersion * out1;
            in1 = y; out1 = a;
            const double b = dispersion * a + in2 - dispersion * out2;
            in2 = a; out2 = b;
            line[position] = b;
            position = (position + 1) % line.size();
            o = (float) (0.4 * x);
        }

        return out;
    }

    // Six strings tuned one after another, 1.5 s each with 0.5 s of near
    // silence between them: 12 s of audio.
    std::vector<float> tuningSession (double rate)
    {
        std::vector<float> session;
        uint32_t seed = 1;
        for (const double f : { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 })
        {
            const auto string = pluck (f, rate, 1.5, seed++);
            session.insert (session.end(), string.begin(), string.end());
            session.insert (session.end(), (size_t) (0.5 * rate), 0.0f);
        }
        return session;
    }

    // The thread's whole work: drain the ring, filter, analyse, publish.
    void tunerThread (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const bool fast = state.range (1) != 0;
        const auto signal = tuningSession (rate);

        TunerInputFifo fifo (TunerInputFifo::capacityForSampleRate (rate));
        TunerReadingBuffer readings;
        TunerEngine engine (&fifo, &readings);
        engine.prepare (rate);
        engine.setFastMode (fast);

        for (auto _ : state)
        {
            for (size_t start = 0; start + audioBlock <= signal.size(); start += audioBlock)
            {
                fifo.write (signal.data() + start, audioBlock);
                engine.processAvailableInput();
            }
            benchmark::DoNotOptimize (readings.read());
        }

        reportAudioCost (state, (double) signal.size() / rate);
        state.SetLabel (fast ? "fast mode" : "normal mode");
    }

    // The audio thread's share: one 256-sample ring write per block.
    void ringWrite (benchmark::State& state)
    {
        constexpr double rate = 48000.0;
        TunerInputFifo fifo (TunerInputFifo::capacityForSampleRate (rate));
        std::vector<float> block (audioBlock, 0.25f), sink (audioBlock);

        for (auto _ : state)
        {
            fifo.write (block.data(), audioBlock);
            fifo.read (sink.data(), audioBlock);   // the consumer keeps the ring from filling
            benchmark::ClobberMemory();
        }

        reportAudioCost (state, audioBlock / rate);
    }

    // The difference function on one centre-clipped 48 kHz window, two ways on
    // the same frame: the engine's (autocorrelation through a double FFT) and
    // the direct double-precision sums over every lag, L x n products.
    std::vector<float> clippedWindow()
    {
        auto frame = pluck (82.41, 48000.0, 0.2, 3);
        frame.erase (frame.begin(), frame.begin() + 4800);
        frame.resize (TunerEngine::windowSizeAtPrepare);
        TunerEngine::centreClip (frame.data(), (int) frame.size(), false);
        return frame;
    }

    void differenceByFft (benchmark::State& state)
    {
        const auto frame = clippedWindow();
        TunerInputFifo fifo (16);
        TunerReadingBuffer readings;
        TunerEngine engine (&fifo, &readings);
        engine.prepare (48000.0);

        for (auto _ : state)
            benchmark::DoNotOptimize (engine.estimatePitch (frame.data(), (int) frame.size(), 48000.0, 3000.0f, false));

        reportAudioCost (state, TunerEngine::hopSizeAtPrepare / 48000.0);   // one window per hop
    }

    void differenceByDirectSums (benchmark::State& state)
    {
        const auto frame = clippedWindow();
        const int n = (int) frame.size();
        const int lags = std::min ((int) std::floor (48000.0 / 41.0), n / 2);
        std::vector<float> d ((size_t) lags + 1);

        for (auto _ : state)
        {
            for (int tau = 1; tau <= lags; ++tau)
            {
                double sum = 0.0;
                for (int j = 0; j < n - tau; ++j)
                {
                    const double e = (double) frame[(size_t) (j + tau)] - frame[(size_t) j];
                    sum += e * e;
                }
                d[(size_t) tau] = (float) sum;
            }
            benchmark::DoNotOptimize (d.data());
        }

        reportAudioCost (state, TunerEngine::hopSizeAtPrepare / 48000.0);
    }
}

BENCHMARK (tunerThread)
    ->ArgNames ({ "rate", "fast" })
    ->Args ({ 44100, 1 })->Args ({ 48000, 1 })->Args ({ 48000, 0 })
    ->Args ({ 96000, 1 })->Args ({ 192000, 1 })->Args ({ 192000, 0 })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (ringWrite);
BENCHMARK (differenceByFft)->Unit (benchmark::kMicrosecond);
BENCHMARK (differenceByDirectSums)->Unit (benchmark::kMicrosecond);
