// The cabinet pair's cost per channel: two factory cabinets convolved, mic
// delay, blend, the post-cabinet filters; with and without the short room;
// and the cost of a cabinet change (two convolutions during its crossfade).

#include "BenchSupport.h"

#include "dsp/cab/CabinetPair.h"
#include "dsp/cab/UnmudProcessor.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
    // A plucked-string-like test signal: decaying harmonics restruck every half second.
    std::vector<float> guitarLikeSignal (double rate, int numSamples)
    {
        std::vector<float> x ((size_t) numSamples);
        std::mt19937 random (3);
        std::uniform_real_distribution<float> pick (-0.02f, 0.02f);
        const double notes[] { 82.41, 110.0, 146.83, 196.0 };
        // Each note lasts half a second, so at 48 kHz a new one is struck every 24,000 samples and
        // the four notes repeat every two seconds.
        const int period = (int) (0.5 * rate);

        for (int i = 0; i < numSamples; ++i)
        {
            const int strike = i / period;
            // t restarts at zero with each strike, so every note's decay starts afresh.
            const double t = (double) (i % period) / rate;
            const double f = notes[strike % 4];
            double v = 0.0;
            // Six harmonics, harmonic h at 1/h of the fundamental's level and decaying at 3 + h
            // per second, so the upper ones fade first.
            for (int h = 1; h <= 6; ++h)
                v += std::sin (juce::MathConstants<double>::twoPi * f * h * t) * std::exp (-t * (3.0 + h)) / h;
            // A short noise burst marks the pick for the first 2 ms of each note (96 samples at 48
            // kHz), on top of the scaled harmonics.
            x[(size_t) i] = 0.4f * (float) v + (t < 0.002 ? pick (random) : 0.0f);
        }

        return x;
    }

    struct PairBench
    {
        PairBench (double rate, int block, float roomMix)
        {
            // Prepared for one channel at the block size every call then uses.
            pair.prepare ({ rate, (juce::uint32) block, 1 });
            pair.setCabIndices (3, 11);
            pair.initialiseCabs (3, 11);
            snapshot.cabBlend = 0.4f;
            snapshot.cab2Delay = 0.6f;
            snapshot.shortRoomMix = roomMix;
            // One second of input: at 48 kHz and 128-sample blocks it loops every 375 blocks.
            input = guitarLikeSignal (rate, (int) rate);
            work.resize ((size_t) block);
        }

        void processOneBlock (int block)
        {
            // Wraps before a block would run past the end; where the length is not a whole number
            // of blocks (44,100 / 128), the tail is skipped rather than read out of range.
            if (position + block > (int) input.size())
                position = 0;

            std::copy (input.begin() + position, input.begin() + position + block, work.begin());
            // Parameters are passed every block, so their cost is part of the measured figure.
            pair.updateParameters (snapshot);
            pair.process (work.data(), block, snapshot);
            position += block;
        }

        CabinetPair pair;
        ParameterSnapshot snapshot;
        std::vector<float> input, work;
        int position = 0;
    };

    void runPair (benchmark::State& state, float roomMix)
    {
        const double rate = (double) state.range (0);
        const int block = (int) state.range (1);
        PairBench bench (rate, block, roomMix);

        // At 48 kHz and 128 samples, these 100 blocks are 12,800 samples, about 267 ms.
        for (int i = 0; i < 100; ++i) // past the fade-in and the ramps
            bench.processOneBlock (block);

        for (auto _ : state)
        {
            bench.processOneBlock (block);
            benchmark::DoNotOptimize (bench.work.data());
        }

        reportAudioCost (state, block / rate);
    }
}

// Both cabinets on, no room: the figure held against the 0.4 % budget at 48 kHz, 128 samples.
static void CabinetPairBothCabinets (benchmark::State& state) { runPair (state, 0.0f); }
BENCHMARK (CabinetPairBothCabinets)
    ->Args ({ 48000, 32 })->Args ({ 48000, 64 })->Args ({ 48000, 128 })->Args ({ 48000, 256 })
    ->Args ({ 48000, 512 })->Args ({ 48000, 1024 })
    ->Args ({ 44100, 128 })->Args ({ 96000, 32 })->Args ({ 96000, 128 })->Args ({ 96000, 512 });

static void CabinetPairWithRoom (benchmark::State& state) { runPair (state, 0.3f); }
BENCHMARK (CabinetPairWithRoom)->Args ({ 48000, 128 })->Args ({ 96000, 256 });

// A cabinet change every block: the slot runs both engines for its 5 ms crossfade.
static void CabinetPairWhileChanging (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    PairBench bench (rate, block, 0.0f);
    int index = 1;

    for (auto _ : state)
    {
        // Choosing and loading the next cabinet is kept out of the timing; only the processing is
        // measured.
        state.PauseTiming();
        // A change is started only once slot 1 has neither a swap armed nor a crossfade running,
        // so changes never overlap.
        if (! bench.pair.getSlot (1).isSwapArmed() && ! bench.pair.getSlot (1).isCrossfading())
        {
            // Steps through indices 1 to 25 and back: from 25 the result is 25 % 25 + 1 = 1.
            index = index % 25 + 1;
            bench.pair.setCabIndices (index, 11);
            bench.pair.updateImpulseResponses();
        }
        state.ResumeTiming();

        bench.processOneBlock (block);
        benchmark::DoNotOptimize (bench.work.data());
    }

    reportAudioCost (state, block / rate);
}
BENCHMARK (CabinetPairWhileChanging)->Args ({ 48000, 128 });

// UNMUD on one channel while it cuts.
static void UnmudCutting (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    UnmudProcessor unmud;
    unmud.prepare (rate);
    auto input = guitarLikeSignal (rate, (int) rate);
    std::vector<float> work ((size_t) block);
    int position = 0;

    for (auto _ : state)
    {
        if (position + block > (int) input.size())
            position = 0;
        std::copy (input.begin() + position, input.begin() + position + block, work.begin());
        // Set every block, so the cost of setting the parameters is part of the measured figure.
        unmud.setParameters (true, -24.0f);
        unmud.process (work.data(), block);
        position += block;
        benchmark::DoNotOptimize (work.data());
    }

    reportAudioCost (state, block / rate);
}
BENCHMARK (UnmudCutting)->Args ({ 48000, 128 });
