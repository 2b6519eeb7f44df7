// One cabinet convolution engine on its own: a factory-length response (8,192
// samples at 48 kHz, twice that at 96 kHz) at host blocks from 32 to 1,024
// samples, each call the prepared block size. The cost per sample should stay
// nearly flat as the block shrinks; compare core_fraction across the block sizes.

#include "BenchSupport.h"

#include "dsp/cab/CabConvolverSlot.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double factoryResponseSeconds = 8192.0 / 48000.0;

    // A cabinet-like response: a decaying noise burst, the same every run.
    std::vector<float> cabinetLikeResponse (int length)
    {
        std::mt19937 random (11);
        std::normal_distribution<float> d (0.0f, 1.0f);
        std::vector<float> h ((size_t) length);
        for (int i = 0; i < length; ++i)
            h[(size_t) i] = 0.1f * d (random) * std::exp (-6.0f * (float) i / (float) length);
        return h;
    }

    std::vector<float> pluckedInput (double rate)
    {
        std::vector<float> x ((size_t) rate);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double t = std::fmod ((double) i / rate, 0.5);
            x[i] = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) * std::exp (-4.0 * t));
        }
        return x;
    }
}

static void CabConvolutionEngineFactoryLength (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    const auto response = cabinetLikeResponse ((int) std::round (factoryResponseSeconds * rate));
    const auto input = pluckedInput (rate);

    CabConvolutionEngine engine;
    engine.prepare (block);
    engine.load (response.data(), (int) response.size());

    std::vector<float> work ((size_t) block);
    size_t position = 0;

    for (auto _ : state)
    {
        if (position + (size_t) block > input.size())
            position = 0;

        std::copy (input.begin() + (std::ptrdiff_t) position, input.begin() + (std::ptrdiff_t) position + block, work.begin());
        engine.process (work.data(), block);
        benchmark::DoNotOptimize (work.data());
        position += (size_t) block;
    }

    reportAudioCost (state, block / rate);
}
BENCHMARK (CabConvolutionEngineFactoryLength)
    ->Args ({ 48000, 32 })->Args ({ 48000, 64 })->Args ({ 48000, 128 })->Args ({ 48000, 256 })
    ->Args ({ 48000, 512 })->Args ({ 48000, 1024 })
    ->Args ({ 96000, 32 })->Args ({ 96000, 128 })->Args ({ 96000, 512 });

