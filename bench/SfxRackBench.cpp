#include "BenchSupport.h"

#include "dsp/rack/SfxRack.h"
#include "parameters/ParameterSnapshot.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
    // A plucked-string-like guitar line: Karplus-Strong notes, one every 250 ms,
    // slightly different on the two channels as after a stereo amplifier.
    std::vector<float> guitarLine (double rate, int length, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const double notes[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
        std::vector<float> out ((size_t) length, 0.0f);
        const int noteLength = (int) (0.25 * rate);

        for (int start = 0, k = 0; start < length; start += noteLength, ++k)
        {
            const int period = (int) std::lround (rate / notes[k % 6]);
            std::vector<float> string ((size_t) period);

            for (auto& s : string)
                s = 0.3f * uniform (random);

            for (int i = 0; i < noteLength * 4 && start + i < length; ++i)
            {
                const size_t p = (size_t) (i % period), q = (size_t) ((i + 1) % period);
                const float y = string[p];
                string[p] = 0.498f * (y + string[q]);
                out[(size_t) (start + i)] += y;
            }
        }

        return out;
    }

    enum Units { delayOnly = 1, chorusOnly = 2, reverbOnly = 4, allUnits = 7 };

    void runRack (benchmark::State& state)
    {
        const int units = (int) state.range (0);
        const double rate = (double) state.range (1);
        const int blockSize = (int) state.range (2);

        const int length = (int) rate;   // one second, looped
        const auto left = guitarLine (rate, length, 1);
        const auto right = guitarLine (rate, length, 2);
        std::vector<float> workLeft ((size_t) blockSize), workRight ((size_t) blockSize);

        SfxRack rack;
        ParameterSnapshot snapshot;
        snapshot.delayRackOn = (units & delayOnly) != 0;
        snapshot.chorusRackOn = (units & chorusOnly) != 0;
        snapshot.reverbRackOn = (units & reverbOnly) != 0;
        snapshot.delayRackFeedback = 0.5f;
        snapshot.reverbRackDecay = 0.6f;
        snapshot.reverbRackMix = 0.3f;

        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };
        rack.prepare (spec);
        rack.setParameters (snapshot, spec);

        int position = 0;
        const auto processOneBlock = [&]
        {
            std::copy_n (left.begin() + position, blockSize, workLeft.begin());
            std::copy_n (right.begin() + position, blockSize, workRight.begin());
            position = (position + blockSize) % (length - blockSize);

            // The processor refreshes a running rack once per host block.
            rack.setParameters (snapshot, spec);

            if (rack.isActive (snapshot))
            {
                float* channels[] { workLeft.data(), workRight.data() };
                juce::dsp::AudioBlock<float> audio (channels, 2, (size_t) blockSize);
                rack.process (juce::dsp::ProcessContextReplacing<float> (audio), spec, snapshot);
            }

            benchmark::DoNotOptimize (workLeft.data());
        };

        // Let every switch and ramp settle first.
        for (int k = 0; k < (int) (rate / blockSize); ++k)
            processOneBlock();

        for (auto _ : state)
            processOneBlock();

        reportAudioCost (state, (double) blockSize / rate);
    }
}

// Each unit alone and all three, at 48 kHz in 128-sample blocks; all three at
// other rates and block sizes. With all three on the rack should take at most
// 1 % of one core at 48 kHz, 128-sample blocks.
BENCHMARK (runRack)->ArgNames ({ "units", "rate", "block" })
    ->Args ({ delayOnly, 48000, 128 })
    ->Args ({ chorusOnly, 48000, 128 })
    ->Args ({ reverbOnly, 48000, 128 })
    ->Args ({ allUnits, 48000, 128 })
    ->Args ({ allUnits, 44100, 64 })
    ->Args ({ allUnits, 48000, 512 })
    ->Args ({ allUnits, 96000, 256 });
