#include "dsp/cab/CabinetPair.h"
#include "dsp/common/FilterDesign.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    struct Tap { int lag; float gain; };

    // A coded cabinet: sparse taps, so the expected output is easy to compute.
    AmpCore::UserIRBank::IR tappedIR (std::vector<Tap> taps, double rate)
    {
        int length = 1;
        for (const auto& t : taps)
            length = std::max (length, t.lag + 1);

        AmpCore::UserIRBank::IR ir;
        ir.samples.setSize (1, length);
        ir.samples.clear();
        for (const auto& t : taps)
            ir.samples.setSample (0, t.lag, t.gain);
        ir.sampleRate = rate;
        ir.name = "coded";
        ir.path = "/irs/coded.wav";
        return ir;
    }

    // JUCE's normalisation: 0.125 over the response's energy root.
    std::vector<Tap> normalised (std::vector<Tap> taps)
    {
        float energy = 0.0f;
        for (const auto& t : taps)
            energy += t.gain * t.gain;
        for (auto& t : taps)
            t.gain *= 0.125f / std::sqrt (energy);
        return taps;
    }

    std::vector<float> convolve (const std::vector<float>& x, const std::vector<Tap>& taps, float gain = 1.0f)
    {
        std::vector<float> y (x.size(), 0.0f);
        for (size_t n = 0; n < x.size(); ++n)
            for (const auto& t : taps)
                if (n >= (size_t) t.lag)
                    y[n] += gain * t.gain * x[n - (size_t) t.lag];
        return y;
    }

    // The three fixed post-cabinet filters, designed here from their stated values
    // (through the product's design helpers, as every filter of the product is).
    std::vector<float> postFilters (std::vector<float> x, double rate)
    {
        juce::dsp::IIR::Filter<float> peak, highPass, lowPass;
        *peak.coefficients = FilterDesign::makePeakFilter (rate, 80.0f, 0.7f, std::pow (10.0f, 0.075f));
        *highPass.coefficients = FilterDesign::makeHighPass (rate, 25.0f, 0.707f);
        *lowPass.coefficients = FilterDesign::makeLowPass (rate, 17000.0f, 0.707f);
        for (auto* f : { &peak, &highPass, &lowPass })
        {
            f->prepare ({ rate, 16, 1 });
            for (auto& v : x)
                v = f->processSample (v);
        }
        return x;
    }

    std::vector<float> noise (size_t n, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        std::vector<float> x (n);
        for (auto& v : x)
            v = d (random);
        return x;
    }

    std::vector<float> sine (size_t n, double hz, double rate, float amplitude = 0.5f)
    {
        std::vector<float> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate);
        return x;
    }

    float worstDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from)
    {
        float worst = 0.0f;
        for (size_t i = from; i < std::min (a.size(), b.size()); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));
        return worst;
    }

    float rms (const std::vector<float>& x, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return (float) std::sqrt (sum / (double) (to - from));
    }

    // The post-cabinet filters run in single precision with poles close to
    // z = 1 (25 and 80 Hz), so two paths through them agree to about 1e-4 of
    // full scale; the faults these tests look for are hundreds of times larger.
    constexpr float filterTolerance = 1e-4f;

    const std::vector<Tap> cabinetOneTaps { { 0, 1.0f }, { 30, 0.5f } };
    const std::vector<Tap> cabinetTwoTaps { { 0, 1.0f }, { 60, -0.5f } };

    // A pair with user cabinet 1 in slot 1 and user cabinet 2 in slot 2, past
    // its fade-in, so that every test hears settled cabinets.
    struct PairRig
    {
        PairRig (double rate = 48000.0, int blockSize = 128,
                 std::vector<Tap> one = cabinetOneTaps, std::vector<Tap> two = cabinetTwoTaps)
            : sampleRate (rate), block (blockSize)
        {
            std::vector<AmpCore::UserIRBank::IR> irs;
            irs.push_back (tappedIR (one, rate));
            irs.push_back (tappedIR (two, rate));
            bank.replaceAll (std::move (irs));

            pair.setUserIRBank (&bank);
            pair.prepare ({ rate, (juce::uint32) blockSize, 1 });
            pair.selectUserIR (1, 1);
            pair.selectUserIR (2, 2);
            pair.initialiseCabs (1, 1);
        }

        std::vector<float> run (std::vector<float> x)
        {
            for (size_t start = 0; start < x.size(); start += (size_t) block)
            {
                pair.updateParameters (snapshot);
                const int n = (int) std::min ((size_t) block, x.size() - start);
                pair.process (x.data() + start, n, snapshot);
            }
            return x;
        }

        // Past the slots' 50 ms fade-in and any 23 ms ramp, with silent history.
        void settle() { run (std::vector<float> ((size_t) (0.2 * sampleRate), 0.0f)); }

        double sampleRate;
        int block;
        AmpCore::UserIRBank bank;
        CabinetPair pair;
        ParameterSnapshot snapshot;
    };
}

//==============================================================================
// A Dirac cabinet plays at JUCE's normalised level: the output is the input
// 18.06 dB down, through the three post-cabinet filters.
TEST (CabinetPair, DiracCabinetPlaysAtTheNormalisedLevel)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        PairRig rig (rate, 128, { { 0, 1.0f } }, { { 0, 1.0f } });
        rig.snapshot.cab2On = false;
        rig.settle();

        const auto x = noise (8192, 2);
        const auto y = rig.run (x);
        const auto expected = postFilters (convolve (x, { { 0, 0.125f } }), rate);
        EXPECT_LT (worstDifference (y, expected, 0), filterTolerance) << rate;

        const auto tone = sine ((size_t) rate / 2, 1000.0, rate);
        const auto out = rig.run (tone);
        const float levelDb = 20.0f * std::log10 (rms (out, out.size() / 2, out.size()) / rms (tone, tone.size() / 2, tone.size()));
        EXPECT_NEAR (levelDb, -18.06f, 0.05f) << rate;
    }
}

// The mic delay shows as a cross-correlation lag: 2 ms is 96 samples at 48 kHz.
TEST (CabinetPair, MicDelayIsTheCrossCorrelationLag)
{
    struct Case { double rate; float ms; int lag; };
    const Case cases[] { { 48000.0, 2.0f, 96 }, { 48000.0, 1.0f, 48 }, { 48000.0, 0.0f, 0 },
                         { 44100.0, 2.0f, 88 }, { 96000.0, 0.5f, 48 }, { 48000.0, 5.0f, 96 } };

    for (const auto& c : cases)
    {
        PairRig rig (c.rate, 256, { { 0, 1.0f } }, { { 0, 1.0f } });
        rig.snapshot.cab2On = false;
        rig.snapshot.cab1Delay = c.ms;
        rig.settle();

        const auto x = noise (16384, 4);
        const auto y = rig.run (x);
        const auto heard = postFilters (x, c.rate);   // the lag is measured against what the filters make of the input

        int best = -1;
        double bestValue = 0.0;
        for (int lag = 0; lag < 200; ++lag)
        {
            double sum = 0.0;
            for (size_t i = 4096; i < x.size(); ++i)
                sum += (double) y[i] * heard[i - (size_t) lag];
            if (sum > bestValue)
            {
                bestValue = sum;
                best = lag;
            }
        }

        EXPECT_EQ (best, c.lag) << c.rate << " Hz, " << c.ms << " ms";
    }
}

// A delay on cabinet 1 leaves cabinet 2 where it is.
TEST (CabinetPair, MicDelayActsOnItsOwnCabinetOnly)
{
    PairRig rig (48000.0, 128, { { 0, 1.0f } }, { { 0, 1.0f } });
    rig.snapshot.cabBlend = 0.5f;
    rig.snapshot.cab1Delay = 2.0f;
    rig.settle();

    const auto x = noise (8192, 5);
    const auto y = rig.run (x);
    const auto expected = postFilters (convolve (x, { { 0, 0.0625f }, { 96, 0.0625f } }), 48000.0);
    EXPECT_LT (worstDifference (y, expected, 0), filterTolerance);
}

// The blend at its ends and in the middle, for every on/off combination: a
// cabinet that is off leaves the other one alone at its full level.
TEST (CabinetPair, BlendSharesTheWetSignalBetweenTheCabinetsThatAreOn)
{
    const auto one = normalised (cabinetOneTaps);
    const auto two = normalised (cabinetTwoTaps);

    struct Case { bool on1; bool on2; float blend; float gain1; float gain2; float dry; };
    const Case cases[] {
        { true,  true,  0.0f,  1.0f,  0.0f,  0.0f },
        { true,  true,  1.0f,  0.0f,  1.0f,  0.0f },
        { true,  true,  0.5f,  0.5f,  0.5f,  0.0f },
        { true,  true,  0.25f, 0.75f, 0.25f, 0.0f },
        { false, true,  0.0f,  0.0f,  1.0f,  0.0f },  // the default blend with cabinet 1 off
        { false, true,  0.5f,  0.0f,  1.0f,  0.0f },
        { false, true,  1.0f,  0.0f,  1.0f,  0.0f },
        { true,  false, 1.0f,  1.0f,  0.0f,  0.0f },  // blend 1 with cabinet 2 off
        { true,  false, 0.5f,  1.0f,  0.0f,  0.0f },
        { true,  false, 0.0f,  1.0f,  0.0f,  0.0f },
        { false, false, 0.3f,  0.0f,  0.0f,  1.0f },  // both off: the amplifier at 0 dB
    };

    for (const auto& c : cases)
    {
        PairRig rig;
        rig.snapshot.cab1On = c.on1;
        rig.snapshot.cab2On = c.on2;
        rig.snapshot.cabBlend = c.blend;
        rig.settle();

        const auto x = noise (8192, 6);
        const auto y = rig.run (x);

        auto mixed = convolve (x, one, c.gain1);
        const auto second = convolve (x, two, c.gain2);
        for (size_t i = 0; i < x.size(); ++i)
            mixed[i] += second[i] + c.dry * x[i];

        EXPECT_LT (worstDifference (y, postFilters (mixed, 48000.0), 0), filterTolerance)
            << c.on1 << " " << c.on2 << " blend " << c.blend;
    }
}

// Switching a cabinet off at an end of the blend hands over to the other one
// along the 23 ms ramp: no step bigger than the signals' own, and the other
// cabinet at its full level once the ramp is done.
TEST (CabinetPair, SwitchingACabinetOffHandsOverSmoothly)
{
    struct Case { float blend; int cabSwitchedOff; };
    const Case cases[] { { 0.0f, 1 }, { 1.0f, 2 }, { 0.0f, 2 }, { 1.0f, 1 }, { 0.5f, 1 } };

    // Cabinets of opposite sign make any jump between them as large as it can be.
    for (const auto& c : cases)
    {
        PairRig rig (48000.0, 128, { { 0, 1.0f } }, { { 0, -1.0f } });
        rig.snapshot.cabBlend = c.blend;
        rig.settle();

        const auto tone = sine (48000, 220.0, 48000.0);
        rig.run (std::vector<float> (tone.begin(), tone.begin() + 4800));

        (c.cabSwitchedOff == 1 ? rig.snapshot.cab1On : rig.snapshot.cab2On) = false;
        const auto y = rig.run (std::vector<float> (tone.begin() + 4800, tone.end()));

        float largestStep = 0.0f;
        for (size_t i = 1; i < y.size(); ++i)
            largestStep = std::max (largestStep, std::abs (y[i] - y[i - 1]));

        // A 220 Hz sine at 0.5 x 0.125 moves at most 2 pi 220 / 48000 x 0.0625 per sample.
        const float signalStep = 0.0625f * juce::MathConstants<float>::twoPi * 220.0f / 48000.0f;
        EXPECT_LT (largestStep, 1.25f * signalStep) << "blend " << c.blend << ", cabinet " << c.cabSwitchedOff << " off";

        const float remaining = c.cabSwitchedOff == 1 ? -1.0f : 1.0f;
        const auto tail = std::vector<float> (y.end() - 4800, y.end());
        const auto reference = postFilters (convolve (std::vector<float> (tone.begin() + 4800, tone.end()), { { 0, 0.125f * remaining } }), 48000.0);
        EXPECT_LT (worstDifference (tail, std::vector<float> (reference.end() - 4800, reference.end()), 0), 1e-4f);
    }
}

// A phase flip turns a cabinet over; two equal cabinets, one flipped, at blend 0.5 cancel.
TEST (CabinetPair, PhaseFlipInvertsACabinet)
{
    PairRig plain (48000.0, 128, cabinetOneTaps, cabinetOneTaps);
    PairRig flipped (48000.0, 128, cabinetOneTaps, cabinetOneTaps);
    plain.snapshot.cab2On = flipped.snapshot.cab2On = false;
    flipped.snapshot.cab1PhaseFlip = true;
    plain.settle();
    flipped.settle();

    const auto x = noise (8192, 7);
    const auto a = plain.run (x);
    const auto b = flipped.run (x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (a[i], -b[i]) << i;

    PairRig cancelling (48000.0, 128, cabinetOneTaps, cabinetOneTaps);
    cancelling.snapshot.cabBlend = 0.5f;
    cancelling.snapshot.cab1PhaseFlip = true;
    cancelling.settle();
    const auto y = cancelling.run (x);
    EXPECT_LT (rms (y, 0, y.size()), 1e-6f * rms (a, 0, a.size()) + 1e-9f);
}

// The cabinet bypass passes the amplifier exactly 11 dB down, through the
// post-cabinet filters, whatever the cabinets and the blend.
TEST (CabinetPair, BypassIsExactlyMinusElevenDecibels)
{
    struct Case { bool on1; bool on2; float blend; };
    const Case cases[] { { true, true, 0.0f }, { true, false, 0.7f }, { false, false, 0.0f } };

    for (const auto& c : cases)
    {
        PairRig rig;
        rig.snapshot.cab1On = c.on1;
        rig.snapshot.cab2On = c.on2;
        rig.snapshot.cabBlend = c.blend;
        rig.snapshot.cabBypass = true;
        rig.settle();

        const auto x = noise (8192, 8);
        const auto y = rig.run (x);
        const auto open = postFilters (x, 48000.0);
        const float level = std::pow (10.0f, -0.55f);

        auto scaled = x;
        for (auto& v : scaled)
            v *= level;
        EXPECT_LT (worstDifference (y, postFilters (scaled, 48000.0), 0), 1e-6f);
        EXPECT_NEAR (20.0f * std::log10 (rms (y, 0, y.size()) / rms (open, 0, open.size())), -11.0f, 1e-4f);

        EXPECT_FALSE (rig.pair.getSlot (1).isCrossfading());
    }
}

// The short room adds a tail; at mix 0 and at rest it does not run at all.
TEST (CabinetPair, ShortRoomAddsATailOnlyWhenMixedIn)
{
    PairRig dry, roomy;
    roomy.snapshot.shortRoomMix = 0.6f;
    dry.settle();
    roomy.settle();

    auto burst = noise (2400, 9);
    burst.resize (24000, 0.0f);

    const auto a = dry.run (burst);
    const auto b = roomy.run (burst);

    // Dry: exactly the cabinet and the filters.
    auto expected = convolve (burst, normalised (cabinetOneTaps));
    EXPECT_LT (worstDifference (a, postFilters (expected, 48000.0), 0), filterTolerance);

    // Room: a tail well after the burst, decaying.
    std::vector<float> added (b.size());
    for (size_t i = 0; i < b.size(); ++i)
        added[i] = b[i] - a[i];

    EXPECT_GT (rms (added, 4800, 9600), 0.01f * rms (a, 0, 2400));
    EXPECT_GT (rms (added, 4800, 9600), 2.0f * rms (added, 14400, 19200));
}

// The room's loop rounds its state to keep denormals out, and from a Room
// Level of about 0.55 on that rounding keeps a small cycle running for ever,
// above -120 dBFS. After a burst the room must still fall to exact zeros
// within 3 s (twice its reported second of tail, and one more), and only once
// what it cuts is that cycle: JUCE's reverb, fed the same input and never
// cleared, is then no louder than it stays for good.
TEST (CabinetPair, ShortRoomEndsInZerosOnceOnlyItsRoundingCycleRemains)
{
    struct Case { float mix; float burstLevel; };
    const Case cases[] { { 0.55f, 0.5f }, { 0.78f, 0.5f }, { 1.0f, 0.5f }, { 1.0f, 0.005f }, { 0.3f, 0.5f } };

    constexpr double rate = 48000.0;
    constexpr int block = 128;
    const size_t burstLength = 4800, length = (size_t) (10.0 * rate);
    const size_t lastWindow = (size_t) (2.0 * rate);   // the cycle alone, long after the decay

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "Room Level " << c.mix << ", burst at " << c.burstLevel);

        PairRig dry (rate, block), roomy (rate, block);
        roomy.snapshot.shortRoomMix = c.mix;
        dry.settle();
        roomy.settle();

        auto burst = noise (burstLength, 31);
        for (auto& v : burst)
            v *= 2.0f * c.burstLevel;
        burst.resize (length, 0.0f);

        const auto withoutRoom = dry.run (burst);
        const auto withRoom = roomy.run (burst);

        // JUCE's reverb on the room's input, set as the pair sets its room.
        juce::dsp::Reverb reference;
        reference.prepare ({ rate, (juce::uint32) block, 1 });
        juce::dsp::Reverb::Parameters p;
        p.roomSize = 0.15f + 0.35f * c.mix;
        p.damping = 0.5f;
        p.wetLevel = 1.0f;
        p.dryLevel = 0.0f;
        p.width = 1.0f;
        reference.setParameters (p);
        reference.reset();

        // The settings glide for 10 ms from JUCE's defaults, as the pair's do:
        // run the reference through the same silence first.
        std::vector<float> heard = withoutRoom;
        std::vector<float> lead ((size_t) (0.2 * rate), 0.0f);

        for (auto* signal : { &lead, &heard })
            for (size_t start = 0; start < signal->size(); start += block)
            {
                float* channel = signal->data() + start;
                juce::dsp::AudioBlock<float> b (&channel, 1, std::min ((size_t) block, signal->size() - start));
                reference.process (juce::dsp::ProcessContextReplacing<float> (b));
            }

        for (auto& v : heard)
            v *= c.mix;

        // The last sample the room touches; from there on the output is the
        // dry signal, bit for bit.
        size_t end = 0;
        for (size_t i = 0; i < length; ++i)
            if (withRoom[i] != withoutRoom[i])
                end = i + 1;

        ASSERT_LT (end, length - lastWindow) << "the room never falls silent";
        EXPECT_LE ((double) (end - burstLength) / rate, 3.0);

        // Up to there the room is JUCE's.
        float worst = 0.0f;
        for (size_t i = 0; i < end; ++i)
            worst = std::max (worst, std::abs ((withRoom[i] - withoutRoom[i]) - heard[i]));
        EXPECT_LT (worst, 1.0e-6f);

        // What was cut is the cycle: no louder than where the uncleared room
        // stays, nor than -120 dBFS where it would end by itself.
        const float cycle = rms (heard, length - lastWindow, length);
        const float cut = rms (heard, end, end + (size_t) (0.25 * rate));
        EXPECT_LE (cut, std::max (2.0f * cycle, 1.0e-6f)) << "cut at " << (double) end / rate << " s, cycle " << cycle;
    }
}

// The same result at any block size, to within rounding.
TEST (CabinetPair, OutputDoesNotDependOnTheBlockSize)
{
    const auto x = noise (12000, 10);
    std::vector<std::vector<float>> outputs;

    for (const int block : { 512, 128, 37 })
    {
        PairRig rig (48000.0, 512);
        rig.block = block;
        rig.snapshot.cabBlend = 0.4f;
        rig.snapshot.cab2Delay = 0.7f;
        rig.snapshot.shortRoomMix = 0.3f;
        outputs.push_back (rig.run (x));
    }

    EXPECT_LT (worstDifference (outputs[0], outputs[1], 0), filterTolerance);
    EXPECT_LT (worstDifference (outputs[0], outputs[2], 0), filterTolerance);
}

// Selections through the pair reach the right slot: slot 2 for cab 2, slot 1 for anything else.
TEST (CabinetPair, UserSelectionsReachTheirSlot)
{
    PairRig rig;
    rig.pair.selectUserIR (2, 7);
    rig.pair.selectUserIR (0, 5);
    rig.pair.selectUserIR (3, 4);
    EXPECT_EQ (rig.pair.getUserIRIndex (2), 7);
    EXPECT_EQ (rig.pair.getUserIRIndex (1), 4);
    rig.pair.clearUserIR (2);
    EXPECT_EQ (rig.pair.getUserIRIndex (2), 0);
    EXPECT_EQ (rig.pair.getUserIRIndex (1), 4);
}

// The audio thread's calls allocate nothing and take no lock while the
// parameters move and the cabinets change.
TEST (CabinetPair, AudioCallsAllocateNothingAndTakeNoLock)
{
    PairRig rig (48000.0, 256);
    std::mt19937 random (11);
    const auto x = noise (256, 12);
    RealtimeGuard::Counts total;

    for (int blockIndex = 0; blockIndex < 400; ++blockIndex)
    {
        auto& s = rig.snapshot;
        switch (random() % 9)
        {
            case 0: s.cab1On = ! s.cab1On; break;
            case 1: s.cab2On = ! s.cab2On; break;
            case 2: s.cabBlend = (float) (random() % 101) / 100.0f; break;
            case 3: s.cabBypass = ! s.cabBypass; break;
            case 4: s.cab1Delay = (float) (random() % 21) / 10.0f; break;
            case 5: s.cab2PhaseFlip = ! s.cab2PhaseFlip; break;
            case 6: s.shortRoomMix = (float) (random() % 3) / 2.0f; break;
            case 7: rig.pair.setCabIndices (1 + (int) (random() % 25), 1 + (int) (random() % 25)); break;
            default: rig.pair.selectUserIR ((int) (random() % 2) + 1, (int) (random() % 3)); break;
        }

        rig.pair.updateImpulseResponses();   // the message thread's side, outside the guard

        const int n = 1 + (int) (random() % 256);
        std::vector<float> y (x.begin(), x.begin() + n);

        RealtimeGuard::Scope guard;
        rig.pair.updateParameters (s);
        rig.pair.process (y.data(), n, s);
        total.allocations += guard.counts().allocations;
        total.locks += guard.counts().locks;
    }

    if (RealtimeGuard::countsAreChecked())
    {
        EXPECT_EQ (total.allocations, 0);
        EXPECT_EQ (total.locks, 0);
    }
}

//==============================================================================
namespace
{
    struct RoomCase
    {
        double rate;
        int blockSize;
    };

    void PrintTo (const RoomCase& c, std::ostream* os)
    {
        *os << c.rate << " Hz, blocks of " << c.blockSize;
    }

    class ShortRoomTest : public ::testing::TestWithParam<RoomCase> {};
}

// The short room is juce::Reverb's mono path computed a block at a time: it
// must give JUCE's output bit for bit, through settings that glide (a new
// size, damping, levels, freezing and thawing) and with blocks longer than
// its delay lines.
TEST_P (ShortRoomTest, MatchesJucesReverbBitForBit)
{
    const auto [rate, blockSize] = GetParam();
    ShortRoom room;
    juce::dsp::Reverb reference;
    room.prepare (rate, blockSize);
    reference.prepare ({ rate, (juce::uint32) blockSize, 1 });

    const auto x = noise (24000, 21);
    std::vector<float> wet (x.size()), expected = x;
    std::mt19937 random (22);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        if (random() % 4 == 0)
        {
            ShortRoom::Parameters p;
            p.roomSize = unit (random);
            p.damping = unit (random);
            p.wetLevel = unit (random);
            p.dryLevel = unit (random) < 0.5f ? 0.0f : unit (random);
            p.width = 1.0f;
            p.freezeMode = unit (random) < 0.15f ? 1.0f : 0.0f;
            room.setParameters (p);
            reference.setParameters (p);
        }

        const int n = (int) std::min ((size_t) blockSize, x.size() - start);
        room.process (x.data() + start, wet.data() + start, n);

        float* channel = expected.data() + start;
        juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) n);
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (std::memcmp (&wet[i], &expected[i], sizeof (float)), 0) << "sample " << i << ": " << wet[i] << " instead of " << expected[i];
}

INSTANTIATE_TEST_SUITE_P (CabinetPair, ShortRoomTest, ::testing::Values (
    RoomCase { 48000.0, 128 }, RoomCase { 48000.0, 37 }, RoomCase { 44100.0, 4096 },
    RoomCase { 22050.0, 1024 }, RoomCase { 96000.0, 1 }, RoomCase { 96000.0, 2048 }));
