// The engine's biquad chains: however processChain runs a chain (a wavefront
// across vector lanes, a single section split into its feed-forward and
// feedback halves, a few sections interleaved for short blocks), every output
// sample and the state it leaves must be bit for bit what processSample gives,
// section after section, sample after sample, with the states flushed after
// each block.

#include "dsp/amp/AmpChannelEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
    using Biquad = AmpChannelEngine::Biquad;
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    constexpr double rate = 48000.0;

    // Sections of every kind the engine designs, at assorted corners, gains and Qs.
    std::vector<Biquad> randomChain (int count, std::mt19937& random)
    {
        std::uniform_real_distribution<float> hz (30.0f, 12000.0f), q (0.3f, 5.0f), db (-18.0f, 18.0f);
        std::vector<Biquad> chain ((size_t) count);

        for (auto& section : chain)
        {
            const float gain = std::pow (10.0f, db (random) / 20.0f);

            switch (random() % 5)
            {
                case 0:  section.setCoefficients (Design::makeHighPass (rate, hz (random), q (random))); break;
                case 1:  section.setCoefficients (Design::makeLowPass (rate, hz (random), q (random))); break;
                case 2:  section.setCoefficients (Design::makeLowShelf (rate, hz (random), q (random), gain)); break;
                case 3:  section.setCoefficients (Design::makeHighShelf (rate, hz (random), q (random), gain)); break;
                default: section.setCoefficients (Design::makePeakFilter (rate, hz (random), q (random), gain)); break;
            }
        }

        return chain;
    }

    // A loud noisy signal with stretches of exact silence (which must end in
    // flushed states) and a few large values.
    std::vector<float> testSignal (size_t n, std::mt19937& random)
    {
        std::uniform_real_distribution<float> level (-1.0f, 1.0f);
        std::vector<float> x (n);

        for (size_t i = 0; i < n; ++i)
            x[i] = (i / 700) % 3 == 2 ? 0.0f : level (random) * ((i % 97) == 0 ? 8.0f : 1.0f);

        return x;
    }

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    struct ChainCase
    {
        int sections;
        int blockSize;
    };

    void PrintTo (const ChainCase& c, std::ostream* os)
    {
        *os << c.sections << " sections, blocks of " << c.blockSize;
    }

    class BiquadChainTest : public ::testing::TestWithParam<ChainCase> {};
}

TEST_P (BiquadChainTest, MatchesOneSectionAfterAnotherBitForBit)
{
    const auto [sections, blockSize] = GetParam();
    std::mt19937 random ((unsigned) (sections * 1000 + blockSize));

    auto chain = randomChain (sections, random);
    auto reference = chain;
    std::vector<Biquad*> pointers;

    for (auto& section : chain)
        pointers.push_back (&section);

    const auto input = testSignal (6000, random);
    auto output = input;
    auto expected = input;

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        Biquad::processChain (pointers.data(), sections, output.data() + start, n);

        for (auto& section : reference)
        {
            for (int i = 0; i < n; ++i)
                expected[start + (size_t) i] = section.processSample (expected[start + (size_t) i]);

            section.snapToZero();
        }
    }

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_TRUE (sameBits (output[i], expected[i])) << "sample " << i << ": " << output[i] << " instead of " << expected[i];

    for (size_t k = 0; k < chain.size(); ++k)
        for (size_t s = 0; s < 4; ++s)
            EXPECT_TRUE (sameBits (chain[k].getState()[s], reference[k].getState()[s])) << "section " << k << ", state " << s;
}

// Every chain length the engine runs (one to thirteen sections, split into
// pieces of up to eight), blocks shorter than a wavefront's fill, odd and
// even lengths, and blocks longer than any of its pieces.
INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, BiquadChainTest, ::testing::Values (
    ChainCase { 1, 1 }, ChainCase { 1, 17 }, ChainCase { 1, 64 }, ChainCase { 1, 65 }, ChainCase { 1, 2048 },
    ChainCase { 2, 1 }, ChainCase { 2, 16 }, ChainCase { 2, 33 }, ChainCase { 2, 128 },
    ChainCase { 3, 15 }, ChainCase { 3, 16 }, ChainCase { 3, 128 },
    ChainCase { 4, 16 }, ChainCase { 4, 127 },
    ChainCase { 5, 16 }, ChainCase { 5, 128 },
    ChainCase { 6, 17 }, ChainCase { 6, 512 },
    ChainCase { 7, 16 }, ChainCase { 7, 100 },
    ChainCase { 8, 16 }, ChainCase { 8, 128 }, ChainCase { 8, 2048 },
    ChainCase { 9, 64 }, ChainCase { 12, 32 }, ChainCase { 13, 16 }, ChainCase { 13, 128 }, ChainCase { 16, 1000 }));
