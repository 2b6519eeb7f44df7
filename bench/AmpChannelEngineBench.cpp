// Cost of one amplifier channel: both models with every pedal on, at the common
// sample rates and block sizes, on a plucked-string signal; and its two hot
// inner loops against the plain code they replace.

#include "BenchSupport.h"

#include "dsp/amp/AmpChannelEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
    // A few seconds of plucked notes (Karplus-Strong) at guitar level.
    std::vector<float> makePluckedStrings (double sampleRate, double seconds)
    {
        const auto length = (size_t) (sampleRate * seconds);
        std::vector<float> out (length, 0.0f);
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        const double notesHz[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
        const auto noteLength = (size_t) (sampleRate * 0.5);

        for (size_t start = 0, note = 0; start < length; start += noteLength, ++note)
        {
            const auto period = (size_t) (sampleRate / notesHz[note % std::size (notesHz)]);
            std::vector<float> loop (period);

            for (auto& v : loop)
                v = noise (random);

            for (size_t i = 0; i < noteLength && start + i < length; ++i)
            {
                auto& a = loop[i % period];
                const float b = loop[(i + 1) % period];
                out[start + i] += 0.4f * a;
                a = 0.996f * 0.5f * (a + b);
            }
        }

        return out;
    }

    // Every pedal on, the gate on, and knobs off their centres so that no tone
    // filter sits at a transparent 0 dB.
    ParameterSnapshot allPedalsOn (bool model7170)
    {
        ParameterSnapshot s;
        s.channelSwitch = model7170;
        s.ampSagAmount = model7170 ? 0.0f : 4.0f; // what the processor writes with SAG off
        s.cabBypass = true;                       // the cabinet pair is measured by its own benchmark
        s.ampVol1OrGain = 7.0f;
        s.ampBass = 6.5f;
        s.ampMid = 3.5f;
        s.ampTreble = 7.0f;
        s.ampPresence = 6.0f;
        s.ampDepth = 4.0f;
        s.ampMaster = 6.0f;
        s.gateThreshold = -30.0f;                 // gate open at -70 dB
        s.dynaCompMode = true;
        s.tsDriveMode = true;
        s.qorOn = true;
        s.qorAmount = 0.5f;
        s.qorDriveDb = 18.0f;
        return s;
    }

    void runEngine (benchmark::State& state)
    {
        const bool model7170 = state.range (0) != 0;
        const double sampleRate = (double) state.range (1);
        const int blockSize = (int) state.range (2);

        auto engine = std::make_unique<AmpChannelEngine>();
        engine->prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
        const auto snapshot = allPedalsOn (model7170);
        engine->updateParameters (snapshot, sampleRate);

        const auto input = makePluckedStrings (sampleRate, 3.0);
        std::vector<float> block ((size_t) blockSize);
        size_t position = 0;

        const auto next = [&]
        {
            for (auto& v : block)
            {
                v = input[position];
                position = (position + 1) % input.size();
            }

            float* channel = block.data();
            juce::dsp::AudioBlock<float> audio (&channel, 1, (size_t) blockSize);
            engine->process (juce::dsp::ProcessContextReplacing<float> (audio), snapshot);
        };

        // Let every switch ramp settle first: the steady cost is what is measured.
        for (int i = 0; i < (int) (sampleRate * 0.2) / blockSize + 1; ++i)
            next();

        for (auto _ : state)
        {
            next();
            benchmark::DoNotOptimize (block.data());
        }

        reportAudioCost (state, blockSize / sampleRate);
        state.SetLabel (model7170 ? "7170 all pedals" : "777 all pedals");
    }
}

BENCHMARK (runEngine)
    ->ArgNames ({ "model7170", "rate", "block" })
    ->ArgsProduct ({ { 1, 0 }, { 44100, 48000, 96000 }, { 32, 64, 128, 256, 512, 1024, 2048 } });

//==============================================================================
// The engine's two hot inner loops against the plain code they stand for, on
// identical buffers: a chain of biquad sections (processChain against
// processSample, section after section). Both give the same bits.
namespace
{
    using Biquad = AmpChannelEngine::Biquad;

    // The next block of a looped input (whole blocks: the input's length is a multiple of 128).
    void nextBlock (const std::vector<float>& input, size_t& position, std::vector<float>& block)
    {
        if (position + block.size() > input.size())
            position = 0;

        std::copy (input.begin() + (long) position, input.begin() + (long) (position + block.size()), block.begin());
        position += block.size();
    }

    std::vector<Biquad> voicingChain (int sections, double sampleRate)
    {
        using Design = juce::dsp::IIR::ArrayCoefficients<float>;
        std::vector<Biquad> chain ((size_t) sections);

        for (size_t k = 0; k < chain.size(); ++k)
            chain[k].setCoefficients (Design::makePeakFilter (sampleRate, 100.0f * (float) (k + 1), 1.5f, k % 2 == 0 ? 1.5f : 0.7f));

        return chain;
    }

    void runBiquadChain (benchmark::State& state)
    {
        const bool wavefront = state.range (0) != 0;
        const int sections = (int) state.range (1);
        const int blockSize = 128;
        constexpr double sampleRate = 48000.0;

        auto chain = voicingChain (sections, sampleRate);
        std::vector<Biquad*> pointers;

        for (auto& section : chain)
            pointers.push_back (&section);

        const auto input = makePluckedStrings (sampleRate, 1.0);
        std::vector<float> block ((size_t) blockSize);
        size_t position = 0;

        for (auto _ : state)
        {
            nextBlock (input, position, block);

            if (wavefront)
            {
                Biquad::processChain (pointers.data(), sections, block.data(), blockSize);
            }
            else
            {
                for (auto& section : chain)
                {
                    for (auto& v : block)
                        v = section.processSample (v);

                    section.snapToZero();
                }
            }

            benchmark::DoNotOptimize (block.data());
        }

        reportAudioCost (state, blockSize / sampleRate);
        state.SetLabel (wavefront ? "processChain" : "section after section");
    }
}

BENCHMARK (runBiquadChain)
    ->ArgNames ({ "processChain", "sections" })
    ->ArgsProduct ({ { 1, 0 }, { 1, 2, 3, 5, 8, 13 } });

