#include "dsp/cab/CabConvolverSlot.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
    // A coded response: a unit tap at 0 plus a marker tap whose position names it.
    AmpCore::UserIRBank::IR codedIR (int markerLag, float markerGain, double rate, const juce::String& name = "ir")
    {
        AmpCore::UserIRBank::IR ir;
        ir.samples.setSize (1, markerLag + 1);
        ir.samples.clear();
        ir.samples.setSample (0, 0, 1.0f);
        ir.samples.setSample (0, markerLag, markerGain);
        ir.sampleRate = rate;
        ir.name = name;
        ir.path = "/irs/" + name + ".wav";
        return ir;
    }

    AmpCore::UserIRBank::IR diracIR (float gain, double rate)
    {
        AmpCore::UserIRBank::IR ir;
        ir.samples.setSize (1, 1);
        ir.samples.setSample (0, 0, gain);
        ir.sampleRate = rate;
        ir.name = "dirac";
        ir.path = "/irs/dirac.wav";
        return ir;
    }

    std::vector<AmpCore::UserIRBank::IR> listOf (std::initializer_list<AmpCore::UserIRBank::IR> irs)
    {
        std::vector<AmpCore::UserIRBank::IR> v;
        for (const auto& ir : irs)
        {
            AmpCore::UserIRBank::IR copy;
            copy.samples.makeCopyOf (ir.samples);
            copy.sampleRate = ir.sampleRate;
            copy.name = ir.name;
            copy.path = ir.path;
            v.push_back (std::move (copy));
        }
        return v;
    }

    // Drives one slot block by block the way the engine does.
    struct SlotRig
    {
        SlotRig (double rate, int blockSize) : sampleRate (rate), block (blockSize)
        {
            slot.setUserIRBank (&bank);
            slot.prepare ({ rate, (juce::uint32) blockSize, 1 });
        }

        // Processes x in blocks and appends the output.
        std::vector<float> run (const std::vector<float>& x)
        {
            std::vector<float> y (x);
            for (size_t start = 0; start < y.size(); start += (size_t) block)
            {
                const auto n = std::min ((size_t) block, y.size() - start);
                float* p = y.data() + start;
                juce::dsp::AudioBlock<float> b (&p, 1, n);
                slot.process (juce::dsp::ProcessContextReplacing<float> (b));
            }
            return y;
        }

        std::vector<float> runSilence (int n) { return run (std::vector<float> ((size_t) n, 0.0f)); }

        double sampleRate;
        int block;
        AmpCore::UserIRBank bank;
        CabConvolverSlot slot;
    };

    std::vector<float> noise (int n, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = d (random);
        return x;
    }

    std::vector<float> impulse (int n, int at = 0)
    {
        std::vector<float> x ((size_t) n, 0.0f);
        x[(size_t) at] = 1.0f;
        return x;
    }

    float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
    {
        float p = 0.0f;
        for (size_t i = from; i < std::min (to, x.size()); ++i)
            p = std::max (p, std::abs (x[i]));
        return p;
    }

    constexpr float normalisedDirac = 0.125f; // what JUCE's normalisation makes of a unit-energy response
}

//==============================================================================
// The engine is a plain convolution: against the direct sum, for responses of
// one to many partitions and calls of any length, aligned or not.
TEST (CabConvolutionEngine, EqualsDirectConvolution)
{
    struct Case { int maxBlock; int responseLength; std::vector<int> calls; };
    const Case cases[] {
        { 128, 4096, { 128 } },
        { 128, 100,  { 128, 1, 127, 64 } },
        { 64,  5000, { 17, 64, 3, 50 } },
        { 512, 2047, { 512, 300, 212 } },
        { 1,   40,   { 1 } },
        { 256, 1,    { 200, 56, 256 } },
    };

    for (const auto& c : cases)
    {
        std::mt19937 random ((unsigned) c.responseLength);
        std::normal_distribution<float> d (0.0f, 1.0f);
        std::vector<float> h ((size_t) c.responseLength);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = d (random) * std::exp (-3.0f * (float) i / (float) h.size());

        CabConvolutionEngine engine;
        engine.prepare (c.maxBlock);
        engine.load (h.data(), (int) h.size());

        const auto x = noise (12000, 5);
        std::vector<float> y (x);
        size_t start = 0;
        for (size_t call = 0; start < y.size(); ++call)
        {
            const auto n = std::min ((size_t) c.calls[call % c.calls.size()], y.size() - start);
            engine.process (y.data() + start, (int) n);
            start += n;
        }

        float worst = 0.0f, largest = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
        {
            double sum = 0.0;
            for (size_t k = 0; k < h.size() && k <= i; ++k)
                sum += (double) h[k] * x[i - k];
            worst = std::max (worst, std::abs (y[i] - (float) sum));
            largest = std::max (largest, std::abs ((float) sum));
        }

        EXPECT_LT (worst, 2e-6f * largest) << "block " << c.maxBlock << ", response " << c.responseLength;
    }
}

//==============================================================================
// The partitioned engine against a double-precision direct sum, at every block
// size a host may prepare and for responses from shorter than one block to
// longer than any factory one, with calls of random length up to the block.
namespace
{
    std::vector<float> decayingResponse (int length)
    {
        std::mt19937 random ((unsigned) length * 7u + 1u);
        std::normal_distribution<float> d (0.0f, 1.0f);
        std::vector<float> h ((size_t) length);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = d (random) * std::exp (-3.0f * (float) i / (float) h.size());
        return h;
    }

    std::vector<double> directConvolution (const std::vector<float>& h, const std::vector<float>& x)
    {
        std::vector<double> y (x.size(), 0.0);
        for (size_t k = 0; k < h.size(); ++k)
        {
            const double tap = h[k];
            for (size_t i = k; i < x.size(); ++i)
                y[i] += tap * x[i - k];
        }
        return y;
    }

    // Feeds x through the engine in calls of 1 .. block samples, in place.
    void processInRandomCalls (CabConvolutionEngine& engine, std::vector<float>& x, int block, std::mt19937& random)
    {
        std::uniform_int_distribution<int> length (1, block);
        for (size_t start = 0; start < x.size();)
        {
            const auto n = std::min ((size_t) length (random), x.size() - start);
            engine.process (x.data() + start, (int) n);
            start += n;
        }
    }

    // The largest error against the reference, as a fraction of the reference's peak.
    double relativeError (const std::vector<float>& y, const std::vector<double>& reference)
    {
        double worst = 0.0, largest = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            worst = std::max (worst, std::abs ((double) y[i] - reference[i]));
            largest = std::max (largest, std::abs (reference[i]));
        }
        return largest > 0.0 ? worst / largest : worst;
    }

    constexpr double convolutionTolerance = 1e-6;   // of the output's peak

    // What every prepared block size is checked with: shorter than a block, the
    // first tail level's partition exactly, the longest response the head
    // carries alone (the most partitions its history ring holds, as trimmed
    // factory cabinets run at small blocks), just long enough to use the first
    // tail level, the two factory lengths and a long user response.
    std::vector<int> responseLengthsFor (int block)
    {
        const auto tails = CabConvolutionEngine::tailPartitionSizesFor (block);
        const int firstTail = tails.empty() ? CabConvolutionEngine::tailGrowth * block : tails.front();
        std::vector<int> lengths { block / 2 + 3, firstTail, 4096, 8192, 20000 };

        if (! tails.empty())
        {
            lengths.push_back (CabConvolutionEngine::minimumTailPartitions * firstTail);
            lengths.push_back (CabConvolutionEngine::minimumTailPartitions * firstTail + 1);
        }

        std::sort (lengths.begin(), lengths.end());
        lengths.erase (std::unique (lengths.begin(), lengths.end()), lengths.end());
        lengths.erase (std::remove_if (lengths.begin(), lengths.end(), [] (int n) { return n > 20000; }), lengths.end());
        return lengths;
    }

    constexpr int preparedBlockSizes[] { 16, 32, 64, 128, 256, 512, 1024, 2048 };
}

TEST (CabConvolutionEngine, EqualsDirectConvolutionAtEveryBlockSizeAndLength)
{
    for (const int block : preparedBlockSizes)
    {
        for (const int length : responseLengthsFor (block))
        {
            const auto h = decayingResponse (length);
            // Long enough for the whole response to pass every level's boundaries.
            const auto x = noise (length + 2 * CabConvolutionEngine::largestTailPartitionSize + 3 * block + 101,
                                  (unsigned) (block + length));
            const auto reference = directConvolution (h, x);

            CabConvolutionEngine engine;
            engine.prepare (block);
            engine.load (h.data(), length);

            // The long response really runs in tail levels wherever the block is small.
            if (length == 20000 && block <= 256)
                EXPECT_GE (engine.getNumTailLevels(), 1) << "block " << block;

            std::mt19937 random ((unsigned) (block * 31 + length));
            auto y = x;
            processInRandomCalls (engine, y, block, random);

            EXPECT_LE (relativeError (y, reference), convolutionTolerance)
                << "block " << block << ", response " << length << ", " << engine.getNumTailLevels() << " tail levels";
        }
    }
}

// A Dirac gives the response from sample 0, and reset leaves nothing of what
// was playing, in the head or in any tail level.
TEST (CabConvolutionEngine, DiracAfterResetGivesTheResponseFromSampleZero)
{
    for (const int block : preparedBlockSizes)
    {
        for (const int length : { 8192, 20000 })
        {
            const auto h = decayingResponse (length);
            CabConvolutionEngine engine;
            engine.prepare (block);
            engine.load (h.data(), length);

            std::mt19937 random ((unsigned) (block + 3 * length));

            // Fill every level's history, and stop part of the way into a block.
            auto busy = noise (3 * CabConvolutionEngine::largestTailPartitionSize + block / 2 + 7, 21);
            processInRandomCalls (engine, busy, block, random);
            engine.reset();

            auto y = impulse (length + 2 * CabConvolutionEngine::largestTailPartitionSize);
            processInRandomCalls (engine, y, block, random);

            double worst = 0.0, largest = 0.0;
            for (size_t i = 0; i < y.size(); ++i)
            {
                const double expected = i < h.size() ? (double) h[i] : 0.0;
                worst = std::max (worst, std::abs ((double) y[i] - expected));
                largest = std::max (largest, std::abs (expected));
            }

            EXPECT_NEAR (y[0], h[0], convolutionTolerance * largest) << "block " << block << ", response " << length;
            EXPECT_LE (worst, convolutionTolerance * largest) << "block " << block << ", response " << length;
        }
    }
}

// A load in the middle of the stream, part of the way into a block, starts the
// new response from silence whatever levels either response used.
TEST (CabConvolutionEngine, ReloadMidStreamPlaysTheNewResponseFromSilence)
{
    struct Case { int block; int first; int second; };
    const Case cases[] { { 32, 20000, 8192 }, { 32, 300, 20000 }, { 64, 8192, 8192 }, { 256, 20000, 1000 },
                         { 16, 4096, 20000 }, { 2048, 20000, 4096 } };

    for (const auto& c : cases)
    {
        CabConvolutionEngine engine;
        engine.prepare (c.block);

        const auto first = decayingResponse (c.first);
        engine.load (first.data(), c.first);
        std::mt19937 random ((unsigned) c.block);
        auto before = noise (9000 + c.block / 3 + 5, 4);
        processInRandomCalls (engine, before, c.block, random);

        const auto second = decayingResponse (c.second);
        engine.load (second.data(), c.second);

        const auto x = noise (c.second + 2 * CabConvolutionEngine::largestTailPartitionSize + 500, 8);
        auto y = x;
        processInRandomCalls (engine, y, c.block, random);

        EXPECT_LE (relativeError (y, directConvolution (second, x)), convolutionTolerance)
            << "block " << c.block << ", " << c.first << " -> " << c.second;
    }
}

// Silence before any load and after an unload.
TEST (CabConvolutionEngine, SilentWhileNothingIsLoaded)
{
    CabConvolutionEngine engine;
    engine.prepare (64);

    auto y = noise (1000, 2);
    engine.process (y.data(), 64);
    EXPECT_EQ (peak (y, 0, 64), 0.0f);

    const auto h = decayingResponse (5000);
    engine.load (h.data(), (int) h.size());
    y = noise (1000, 2);
    engine.process (y.data(), 64);
    EXPECT_GT (peak (y, 0, 64), 0.0f);

    engine.unload();
    y = noise (1000, 2);
    engine.process (y.data(), 64);
    EXPECT_EQ (peak (y, 0, 64), 0.0f);
}

// The audio thread's calls allocate nothing and take no lock, in every level
// and across every boundary, reset included.
TEST (CabConvolutionEngine, ProcessAndResetAllocateNothingAndTakeNoLock)
{
    for (const int block : { 16, 32, 256, 2048 })
    {
        const auto h = decayingResponse (20000);
        CabConvolutionEngine engine;
        engine.prepare (block);
        engine.load (h.data(), (int) h.size());

        auto x = noise (3 * CabConvolutionEngine::largestTailPartitionSize + 77, 6);
        std::mt19937 random ((unsigned) block);
        std::uniform_int_distribution<int> length (1, block);

        RealtimeGuard::Scope guard;

        for (size_t start = 0; start < x.size();)
        {
            const auto n = std::min ((size_t) length (random), x.size() - start);
            engine.process (x.data() + start, (int) n);
            start += n;

            if (start > x.size() / 2 && start - n <= x.size() / 2)
                engine.reset();
        }

        if (RealtimeGuard::countsAreChecked())
        {
            EXPECT_EQ (guard.counts().allocations, 0) << "block " << block;
            EXPECT_EQ (guard.counts().locks, 0) << "block " << block;
        }
    }
}

// A response at another rate is resampled to the session's: its taps keep their
// spacing in time (its level is checked by PassesOneLevelAtEverySessionRate).
TEST (CabConvolverSlot, ResponseAtAnotherRateIsResampled)
{
    struct Case { double hostRate; double irRate; };
    const Case cases[] { { 48000.0, 44100.0 }, { 44100.0, 96000.0 }, { 96000.0, 48000.0 } };

    for (const auto& c : cases)
    {
        SlotRig rig (c.hostRate, 256);
        rig.bank.replaceAll (listOf ({ codedIR (30, -0.5f, c.irRate) }));
        rig.slot.selectUserIR (1);
        rig.slot.initialise (1);
        rig.runSilence (rig.slot.getFadeInSamples() + 256);

        const auto y = rig.run (impulse (2048, 0));
        int peakAt = 0;
        for (size_t i = 0; i < y.size(); ++i)
            if (std::abs (y[i]) > std::abs (y[(size_t) peakAt]))
                peakAt = (int) i;

        EXPECT_GT (std::abs (y[(size_t) peakAt]), 0.01f) << c.irRate << " -> " << c.hostRate;

        // Upsampled, the marker tap lands 30 source samples later in host
        // samples (downsampling adds the resampler's own low-pass ringing).
        if (c.hostRate < c.irRate)
            continue;

        int markerAt = peakAt + 5;
        for (int i = peakAt + 5; i < 400; ++i)
            if (y[(size_t) i] < y[(size_t) markerAt])
                markerAt = i;
        EXPECT_NEAR (markerAt - peakAt, 30.0 * c.hostRate / c.irRate, 1.0) << c.irRate << " -> " << c.hostRate;
    }
}

// A cabinet's level does not depend on the session's rate: the same response
// passes a guitar-band signal at the level it has at its own rate.
TEST (CabConvolverSlot, PassesOneLevelAtEverySessionRate)
{
    for (const double irRate : { 48000.0, 44100.0, 96000.0 })
    {
        // A short decaying resonance, like a speaker's.
        AmpCore::UserIRBank::IR ir;
        ir.samples.setSize (1, (int) (irRate * 0.05));
        for (int i = 0; i < ir.samples.getNumSamples(); ++i)
            ir.samples.setSample (0, i, (float) (std::exp (-(double) i / (irRate * 0.00625))
                                                 * std::cos (2.0 * juce::MathConstants<double>::pi * 900.0 * i / irRate)));
        ir.sampleRate = irRate;
        ir.name = "speaker";
        ir.path = "/irs/speaker.wav";

        // RMS of the steady output for a sum of tones across the guitar's band.
        const auto levelAt = [&ir] (double hostRate)
        {
            SlotRig rig (hostRate, 256);
            rig.bank.replaceAll (listOf ({ ir }));
            rig.slot.selectUserIR (1);
            rig.slot.initialise (1);
            rig.runSilence (rig.slot.getFadeInSamples() + 256);

            std::vector<float> x ((size_t) (hostRate * 0.5));
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = (double) i / hostRate;
                x[i] = (float) (0.1 * (std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                       + std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t + 1.0)
                                       + std::sin (2.0 * juce::MathConstants<double>::pi * 1250.0 * t + 2.0)
                                       + std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t + 3.0)));
            }

            const auto y = rig.run (x);
            double sum = 0.0;
            const size_t from = y.size() / 2;
            for (size_t i = from; i < y.size(); ++i)
                sum += (double) y[i] * y[i];
            return 10.0 * std::log10 (sum / (double) (y.size() - from));
        };

        const double atOwnRate = levelAt (irRate);

        for (double hostRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            EXPECT_NEAR (levelAt (hostRate), atOwnRate, 0.3) << irRate << " -> " << hostRate;
    }
}

// Before the first initialise, and after a reset, the slot is silent: it never
// passes the raw amplifier on.
TEST (CabConvolverSlot, SilentUntilInitialisedAndAfterReset)
{
    SlotRig rig (48000.0, 128);
    const auto x = noise (4096, 1);

    EXPECT_EQ (peak (rig.run (x)), 0.0f);

    rig.slot.initialise (3);
    rig.runSilence (4800);
    EXPECT_GT (peak (rig.run (x)), 0.01f);

    rig.slot.reset();
    EXPECT_EQ (peak (rig.run (x)), 0.0f);
}

// A Dirac response is normalised to one level whatever its gain or sample rate.
TEST (CabConvolverSlot, DiracResponseComesOutAtTheNormalisedLevel)
{
    struct Case { double hostRate; double irRate; float gain; };
    const Case cases[] { { 48000.0, 48000.0, 1.0f }, { 48000.0, 48000.0, 0.25f },
                         { 44100.0, 44100.0, -3.0f }, { 96000.0, 96000.0, 1.0f } };

    for (const auto& c : cases)
    {
        SlotRig rig (c.hostRate, 256);
        rig.bank.replaceAll (listOf ({ diracIR (c.gain, c.irRate) }));
        rig.slot.selectUserIR (1);
        rig.slot.initialise (1);
        rig.runSilence (rig.slot.getFadeInSamples() + 256);

        const auto y = rig.run (impulse (1024, 100));
        EXPECT_NEAR (y[100], std::copysign (normalisedDirac, c.gain), 1e-6f) << c.hostRate << " " << c.gain;
        EXPECT_NEAR (peak (y, 101), 0.0f, 1e-6f);
        EXPECT_NEAR (peak (y, 0, 100), 0.0f, 1e-6f);
    }
}

// After a prepare the output rises from 0 along a straight line over 50 ms.
TEST (CabConvolverSlot, FadesInOverFiftyMillisecondsAfterPrepare)
{
    struct Case { double rate; int block; int expectedLength; };
    const Case cases[] { { 48000.0, 128, 2400 }, { 44100.0, 64, 2205 }, { 48000.0, 480, 2400 } };

    for (const auto& c : cases)
    {
        SlotRig rig (c.rate, c.block);
        rig.bank.replaceAll (listOf ({ diracIR (1.0f, c.rate) }));
        rig.slot.selectUserIR (1);
        rig.slot.initialise (1);

        const auto y = rig.run (std::vector<float> ((size_t) c.expectedLength + 500, 1.0f));

        EXPECT_EQ (y[0], 0.0f);
        for (int i : { 1, c.expectedLength / 4, c.expectedLength / 2, c.expectedLength - 1 })
            EXPECT_NEAR (y[(size_t) i], normalisedDirac * (float) i / (float) c.expectedLength, 2e-5f) << c.rate << " at " << i;

        for (size_t i = (size_t) c.expectedLength; i < y.size(); ++i)
            ASSERT_NEAR (y[i], normalisedDirac, 1e-6f) << c.rate << " at " << i;
    }
}

// A change crossfades into the new response along a raised cosine of 5 ms.
TEST (CabConvolverSlot, CrossfadeIsARaisedCosineIntoTheNewResponse)
{
    struct Case { double rate; int block; int expectedLength; };
    const Case cases[] { { 48000.0, 128, 240 }, { 44100.0, 100, 221 }, { 48000.0, 32, 240 } };

    for (const auto& c : cases)
    {
        SlotRig rig (c.rate, c.block);
        rig.bank.replaceAll (listOf ({ diracIR (1.0f, c.rate), diracIR (-1.0f, c.rate) }));
        rig.slot.selectUserIR (1);
        rig.slot.initialise (1);
        rig.run (std::vector<float> (4000, 1.0f));

        rig.slot.selectUserIR (2);
        rig.slot.updateImpulseResponse();
        ASSERT_TRUE (rig.slot.isSwapArmed());

        const auto y = rig.run (std::vector<float> ((size_t) c.expectedLength + 200, 1.0f));

        for (int i = 0; i < c.expectedLength; ++i)
        {
            const float r = 0.5f - 0.5f * std::cos (3.1415927f * (float) i / (float) c.expectedLength);
            ASSERT_NEAR (y[(size_t) i], normalisedDirac * (1.0f - 2.0f * r), 1e-5f) << c.rate << " at " << i;
        }

        for (size_t i = (size_t) c.expectedLength; i < y.size(); ++i)
            ASSERT_NEAR (y[i], -normalisedDirac, 1e-6f) << c.rate << " at " << i;

        EXPECT_FALSE (rig.slot.isCrossfading());
    }
}

// Three selections 200 ms apart: every change fades from the response that
// plays into the one just chosen. The first response never sounds again once
// the second has taken over, least of all during the second change.
TEST (CabConvolverSlot, EachChangeCrossfadesIntoTheResponseJustSelected)
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    constexpr int spacing = 150;                    // impulses never overlap their responses
    const int markers[] { 40, 70, 100 };

    SlotRig rig (rate, block);
    rig.bank.replaceAll (listOf ({ codedIR (markers[0], 0.5f, rate, "a"), codedIR (markers[1], 0.5f, rate, "b"),
                                   codedIR (markers[2], 0.5f, rate, "c") }));
    rig.slot.selectUserIR (1);
    rig.slot.initialise (1);

    const int selectionSpacing = (int) (0.2 * rate);
    const int total = 3 * selectionSpacing + 4800;
    std::vector<float> x ((size_t) total, 0.0f);
    for (int i = 0; i < total; i += spacing)
        x[(size_t) i] = 1.0f;

    std::vector<float> y (x);
    int nextSelection = 2;

    for (int start = 0; start < total; start += block)
    {
        if (nextSelection <= 3 && start >= (nextSelection - 1) * selectionSpacing)
        {
            rig.slot.selectUserIR (nextSelection++);
            rig.slot.updateImpulseResponse();
            ASSERT_TRUE (rig.slot.isSwapArmed());
        }
        else
        {
            rig.slot.updateImpulseResponse();
        }

        const int n = std::min (block, total - start);
        float* p = y.data() + start;
        juce::dsp::AudioBlock<float> b (&p, 1, (size_t) n);
        rig.slot.process (juce::dsp::ProcessContextReplacing<float> (b));
    }

    const float markerLevel = 0.5f * 0.125f / std::sqrt (1.25f);

    for (int at = 0; at + markers[2] < total; at += spacing)
    {
        const bool afterSecond = at >= selectionSpacing + 480;   // the first change is long over
        const bool afterThird = at >= 2 * selectionSpacing + 480;

        if (afterSecond)
            ASSERT_NEAR (y[(size_t) (at + markers[0])], 0.0f, 1e-6f) << "first response at sample " << at;

        if (afterThird)
        {
            ASSERT_NEAR (y[(size_t) (at + markers[1])], 0.0f, 1e-6f) << "second response at sample " << at;
            ASSERT_NEAR (y[(size_t) (at + markers[2])], markerLevel, 1e-5f) << "third response at sample " << at;
        }
        else if (afterSecond && at + markers[1] < 2 * selectionSpacing)
        {
            ASSERT_NEAR (y[(size_t) (at + markers[1])], markerLevel, 1e-5f) << "second response at sample " << at;
        }
    }

    // The third change itself: inside the crossfade only the second and third responses sound.
    const int third = 2 * selectionSpacing;
    float secondSeen = 0.0f, thirdSeen = 0.0f;
    for (int at = (third / spacing) * spacing; at < third + 400; at += spacing)
    {
        EXPECT_NEAR (y[(size_t) (at + markers[0])], 0.0f, 1e-6f);
        secondSeen += std::abs (y[(size_t) (at + markers[1])]);
        thirdSeen += std::abs (y[(size_t) (at + markers[2])]);
    }
    EXPECT_GT (secondSeen, 0.0f);
    EXPECT_GT (thirdSeen, 0.0f);
}

// A factory index is clamped to the catalogue; a change plays that entry.
TEST (CabConvolverSlot, FactorySelectionsPlayTheClampedCatalogueEntry)
{
    const int last = CabConvolverSlot::getNumFactoryCabs();
    ASSERT_GE (last, 5);

    struct Case { int initial; int requested; int equivalent; };
    const Case cases[] { { 1, 5, 5 }, { 3, 0, 1 }, { 2, -7, 1 }, { 1, last + 40, last }, { 4, 2, 2 } };

    const auto responseOf = [] (SlotRig& rig)
    {
        rig.runSilence (9600); // past the fade-in and any crossfade; the history is silent
        return rig.run (impulse (8192, 10));
    };

    for (const auto& c : cases)
    {
        SlotRig changed (48000.0, 128);
        changed.slot.initialise (c.initial);
        changed.runSilence (4800);
        changed.slot.setFactoryIndex (c.requested);
        changed.slot.updateImpulseResponse();

        SlotRig fresh (48000.0, 128);
        fresh.slot.initialise (c.equivalent);

        const auto a = responseOf (changed);
        const auto b = responseOf (fresh);
        ASSERT_GT (peak (b), 0.01f);

        float worst = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));

        EXPECT_LT (worst, 1e-5f) << c.initial << " -> " << c.requested;
    }
}

// An index that goes away and comes back before the service changes nothing;
// a request made while a crossfade runs is loaded at the next service after it.
TEST (CabConvolverSlot, FactoryRequestsBetweenServices)
{
    SlotRig rig (48000.0, 128);
    rig.slot.initialise (3);
    rig.runSilence (4800);

    rig.slot.setFactoryIndex (4);
    rig.slot.setFactoryIndex (3);
    rig.slot.updateImpulseResponse();
    EXPECT_FALSE (rig.slot.isSwapArmed());

    rig.slot.setFactoryIndex (4);
    rig.slot.updateImpulseResponse();
    EXPECT_TRUE (rig.slot.isSwapArmed());

    rig.slot.setFactoryIndex (6);       // while the load for 4 is armed
    rig.slot.updateImpulseResponse();   // does nothing yet
    rig.runSilence (64);
    EXPECT_TRUE (rig.slot.isCrossfading());
    rig.slot.updateImpulseResponse();   // nor during the crossfade
    rig.runSilence (512);
    EXPECT_FALSE (rig.slot.isCrossfading());
    EXPECT_FALSE (rig.slot.isSwapArmed());

    rig.slot.updateImpulseResponse();
    EXPECT_TRUE (rig.slot.isSwapArmed());

    SlotRig fresh (48000.0, 128);
    fresh.slot.initialise (6);
    fresh.runSilence (4800 + 512 + 64 + 9600);
    rig.runSilence (9600);

    const auto a = rig.run (impulse (8192, 3));
    const auto b = fresh.run (impulse (8192, 3));
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    EXPECT_LT (worst, 1e-5f);
}

// User selections: past the end nothing changes until a longer list arrives;
// the same index reloads after a new list or a new request; clearing goes back
// to the factory response.
TEST (CabConvolverSlot, UserSelectionsFollowTheBank)
{
    constexpr double rate = 48000.0;
    SlotRig rig (rate, 128);
    rig.bank.replaceAll (listOf ({ codedIR (20, 0.5f, rate) }));
    rig.slot.initialise (2);
    rig.runSilence (4800);

    const float markerLevel = 0.5f * 0.125f / std::sqrt (1.25f);
    const auto markerAt = [&] (int lag)
    {
        rig.runSilence (9600);
        return rig.run (impulse (256, 0))[(size_t) lag];
    };

    rig.slot.selectUserIR (2);          // one entry only
    rig.slot.updateImpulseResponse();
    EXPECT_FALSE (rig.slot.isSwapArmed());
    EXPECT_FALSE (rig.slot.isUsingUserIR());

    rig.bank.replaceAll (listOf ({ codedIR (20, 0.5f, rate), codedIR (30, 0.5f, rate) }));
    rig.slot.updateImpulseResponse();
    EXPECT_TRUE (rig.slot.isSwapArmed());
    EXPECT_NEAR (markerAt (30), markerLevel, 1e-5f);

    rig.slot.updateImpulseResponse();   // nothing new
    EXPECT_FALSE (rig.slot.isSwapArmed());

    rig.bank.replaceAll (listOf ({ codedIR (20, 0.5f, rate), codedIR (50, 0.5f, rate) }));
    rig.slot.selectUserIR (2);          // same index, new list
    rig.slot.updateImpulseResponse();
    EXPECT_TRUE (rig.slot.isSwapArmed());
    EXPECT_NEAR (markerAt (50), markerLevel, 1e-5f);
    EXPECT_NEAR (markerAt (30), 0.0f, 1e-6f);

    rig.slot.selectUserIR (2);          // same index, same list: a new request still reloads
    rig.slot.updateImpulseResponse();
    EXPECT_TRUE (rig.slot.isSwapArmed());
    rig.runSilence (512);

    rig.slot.clearUserIR();
    rig.slot.updateImpulseResponse();
    EXPECT_TRUE (rig.slot.isSwapArmed());
    EXPECT_FALSE (rig.slot.isUsingUserIR());
    rig.runSilence (9600);

    SlotRig factory (rate, 128);
    factory.slot.initialise (2);
    factory.runSilence (4800 + 9600);
    const auto a = rig.run (impulse (8192, 0));
    const auto b = factory.run (impulse (8192, 0));
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    EXPECT_LT (worst, 1e-5f);
}

// A user selection that resolves at initialise loads both engines with it;
// one that does not falls back to the factory index.
TEST (CabConvolverSlot, InitialiseFallsBackToTheFactoryIndex)
{
    constexpr double rate = 48000.0;
    for (const int selected : { 1, 3 })
    {
        SlotRig rig (rate, 128);
        rig.bank.replaceAll (listOf ({ codedIR (25, 0.5f, rate) }));
        rig.slot.selectUserIR (selected);
        rig.slot.initialise (1);
        EXPECT_EQ (rig.slot.isUsingUserIR(), selected == 1);
    }
}

// A crossfade that meets a stereo block clears it and goes on with the next mono one.
TEST (CabConvolverSlot, StereoBlockDuringACrossfadeIsClearedAndTheSwapContinues)
{
    constexpr double rate = 48000.0;
    SlotRig rig (rate, 128);
    rig.bank.replaceAll (listOf ({ diracIR (1.0f, rate), diracIR (-1.0f, rate) }));
    rig.slot.selectUserIR (1);
    rig.slot.initialise (1);
    rig.run (std::vector<float> (4000, 1.0f));

    rig.slot.selectUserIR (2);
    rig.slot.updateImpulseResponse();
    rig.run (std::vector<float> (100, 1.0f));
    ASSERT_TRUE (rig.slot.isCrossfading());

    juce::AudioBuffer<float> stereo (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (stereo.getWritePointer (ch), 1.0f, 64);
    juce::dsp::AudioBlock<float> b (stereo);
    rig.slot.process (juce::dsp::ProcessContextReplacing<float> (b));
    EXPECT_EQ (stereo.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (rig.slot.isCrossfading());

    const auto y = rig.run (std::vector<float> (400, 1.0f));
    EXPECT_NEAR (y.back(), -normalisedDirac, 1e-6f);
    EXPECT_FALSE (rig.slot.isCrossfading());
}

// Prepare, release and the message-thread service from three threads at once:
// nothing crashes and the slot ends in a playable state.
TEST (CabConvolverSlot, LoadingThreadsMayOverlap)
{
    SlotRig rig (48000.0, 256);
    rig.bank.replaceAll (listOf ({ diracIR (1.0f, 48000.0) }));

    std::thread host ([&]
    {
        for (int i = 0; i < 60; ++i)
        {
            rig.slot.prepare ({ i % 2 == 0 ? 48000.0 : 44100.0, 256, 1 });
            rig.slot.initialise (1 + i % 7);
            rig.slot.reset();
        }
    });

    std::thread service ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            rig.slot.setFactoryIndex (1 + i % 5);
            if (i % 3 == 0)
                rig.slot.selectUserIR (i % 2);
            rig.slot.updateImpulseResponse();
        }
    });

    host.join();
    service.join();

    rig.slot.prepare ({ 48000.0, 256, 1 });
    rig.slot.clearUserIR();
    rig.slot.initialise (2);
    rig.runSilence (4800);
    EXPECT_GT (peak (rig.run (noise (4096, 3))), 0.01f);
}

// The audio thread's side allocates nothing and takes no lock, through loads,
// crossfades and the fade-in.
TEST (CabConvolverSlot, ProcessAllocatesNothingAndTakesNoLock)
{
    constexpr double rate = 48000.0;
    SlotRig rig (rate, 256);
    rig.bank.replaceAll (listOf ({ codedIR (30, 0.5f, rate), codedIR (60, -0.5f, rate) }));
    rig.slot.initialise (4);

    std::vector<float> x = noise (256, 9);
    RealtimeGuard::Counts total;

    for (int blockIndex = 0; blockIndex < 300; ++blockIndex)
    {
        if (blockIndex % 20 == 0)
        {
            if (blockIndex % 60 == 0)
                rig.slot.selectUserIR (1 + (blockIndex / 60) % 2);
            else if (blockIndex % 40 == 0)
                rig.slot.clearUserIR();
            else
                rig.slot.setFactoryIndex (1 + blockIndex % 9);
        }

        rig.slot.updateImpulseResponse();

        const int n = 1 + (blockIndex * 37) % 256;
        std::vector<float> y (x.begin(), x.begin() + n);
        float* p = y.data();
        juce::dsp::AudioBlock<float> b (&p, 1, (size_t) n);

        RealtimeGuard::Scope guard;
        rig.slot.process (juce::dsp::ProcessContextReplacing<float> (b));
        total.allocations += guard.counts().allocations;
        total.locks += guard.counts().locks;
    }

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.locks, 0);
    }
}
