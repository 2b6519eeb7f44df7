// The cabinet equaliser's cost on two channels, as the two-engine path runs it:
// both corners and every band away from flat, settings that stay (the steady
// per-sample cost) and a band that keeps moving (a redesign every 64 samples).

#include "BenchSupport.h"

#include "processor/CabinetEqualiser.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
    CabinetEqualiser::Settings shapedSettings()
    {
        CabinetEqualiser::Settings s;
        s.highPassHz = 20.0f;
        s.lowPassHz = 9000.0f;
        s.bandGainsDb = { 3.0f, -2.0f, 2.0f, -3.0f, 2.5f, -1.5f, 1.5f, -2.5f };
        s.switchedIn = true;
        return s;
    }

    void runEqualiser (benchmark::State& state, bool bandMoving)
    {
        const double rate = (double) state.range (0);
        const int block = (int) state.range (1);
        auto settings = shapedSettings();

        CabinetEqualiser eq;
        eq.prepare (rate, block, settings);
        std::atomic<bool> dirty { true };

        // Noise at a guitar's level on both channels; the buffer is refilled
        // every block so that the filters never settle into silence.
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        std::vector<float> source ((size_t) (2 * block));

        for (auto& v : source)
            v = noise (random);

        juce::AudioBuffer<float> buffer (2, block);
        int step = 0;

        auto oneBlock = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source.data() + ch * block, block);

            if (bandMoving)
                settings.bandGainsDb[2] = (++step % 2 == 0) ? 6.0f : -6.0f;

            eq.process (buffer, block, 2, settings, dirty);
        };

        for (int i = 0; i < 100; ++i) // past the ramps
            oneBlock();

        for (auto _ : state)
        {
            oneBlock();
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
        }

        reportAudioCost (state, block / rate);
    }
}

static void CabinetEqualiserSteady (benchmark::State& state) { runEqualiser (state, false); }
BENCHMARK (CabinetEqualiserSteady)->Args ({ 44100, 128 })->Args ({ 48000, 32 })->Args ({ 48000, 128 })
                                  ->Args ({ 96000, 256 })->Args ({ 192000, 512 });

static void CabinetEqualiserBandMoving (benchmark::State& state) { runEqualiser (state, true); }
BENCHMARK (CabinetEqualiserBandMoving)->Args ({ 48000, 128 });
