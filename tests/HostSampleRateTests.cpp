#include "ProcessorFixture.h"
#include "RealtimeGuard.h"

#include "dsp/cab/CabinetPair.h"
#include "dsp/common/SampleRateRange.h"
#include "dsp/rack/RackFreeverb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

// Sample rates no host should send, and some do: a rate the processor was not
// made for is refused where it comes in, and the processor stays silent, and
// safe to drive, until a usable one is prepared.
namespace
{
    struct RefusedRate
    {
        const char* name;
        double rate;
    };

    void PrintTo (const RefusedRate& r, std::ostream* os) { *os << r.name << " (" << r.rate << ")"; }

    const RefusedRate refusedRates[] {
        { "NotANumber",         std::numeric_limits<double>::quiet_NaN() },
        { "PlusInfinity",       std::numeric_limits<double>::infinity() },
        { "MinusInfinity",      -std::numeric_limits<double>::infinity() },
        { "OneTerahertz",       1.0e12 },
        { "TwiceTheHighest",    1536000.0 },   // line lengths past an int at 44.1 kHz tunings
        { "JustAboveTheRange",  SampleRateRange::highest + 1.0 },
        { "JustBelowTheRange",  SampleRateRange::lowest - 1.0 },
        { "Zero",               0.0 },
        { "Negative",           -48000.0 },
    };

    constexpr int blockSize = 256;
    constexpr double usableRate = 48000.0;
    constexpr float inputLevel = 0.25f;
    constexpr double audibleDb = -40.0;   // the default sound of a -12 dBFS A at the least

    struct Played
    {
        float peak = 0.0f;
        double lastHalfDb = -400.0;       // level over the second half of what was played
        bool finite = true;
        RealtimeGuard::Counts counts;
    };

    // Plays an A (110 Hz) on both inputs for the given number of blocks, at the
    // rate the processor was last asked for (the sine's own rate matters not).
    Played play (QorvaneAudioProcessor& processor, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        Played result;
        double sum = 0.0;
        long counted = 0;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (double) (b * blockSize + i) / usableRate;
                const auto x = inputLevel * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * t);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            {
                RealtimeGuard::Scope guard;
                processor.processBlock (buffer, midi);
                const auto c = guard.counts();
                result.counts.allocations += c.allocations;
                result.counts.locks += c.locks;
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const float y = buffer.getSample (ch, i);
                    result.finite = result.finite && std::isfinite (y);
                    result.peak = std::max (result.peak, std::abs (y));

                    if (b >= blocks / 2)
                    {
                        sum += (double) y * y;
                        ++counted;
                    }
                }
            }
        }

        result.lastHalfDb = 10.0 * std::log10 (std::max (sum / (double) std::max (counted, 1L), 1.0e-40));
        return result;
    }
}

class ProcessorAtARefusedRate : public ProcessorFixture, public ::testing::WithParamInterface<RefusedRate> {};

// Refused as the first rate and again after a usable one: silence (exact
// zeros, nothing allocated or locked while it plays), then sound at 48 kHz.
TEST_P (ProcessorAtARefusedRate, StaysSilentUntilAUsableRateComesThenPlays)
{
    const double rate = GetParam().rate;

    for (const char* when : { "as the first rate", "after a usable rate" })
    {
        SCOPED_TRACE (when);

        processor->prepareToPlay (rate, blockSize);
        EXPECT_EQ (processor->getPreparedSampleRate(), 0.0);

        const auto silent = play (*processor, 20);
        EXPECT_EQ (silent.peak, 0.0f) << "not silent at a refused rate";

        if (RealtimeGuard::countsAreChecked())
        {
            EXPECT_EQ (silent.counts.allocations, 0);
            EXPECT_EQ (silent.counts.locks, 0);
        }

        processor->prepareToPlay (usableRate, blockSize);
        EXPECT_EQ (processor->getPreparedSampleRate(), usableRate);

        // Half a second: past the warm-up and the equaliser's and gains' glides.
        const auto sound = play (*processor, (int) (0.5 * usableRate) / blockSize);
        EXPECT_TRUE (sound.finite);
        EXPECT_GT (sound.lastHalfDb, audibleDb) << "no sound at 48 kHz after the refused rate";
        EXPECT_LE (sound.peak, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, ProcessorAtARefusedRate, ::testing::ValuesIn (refusedRates),
                          [] (const auto& info) { return std::string (info.param.name); });

class ProcessorAtTheEndsOfTheRange : public ProcessorFixture {};

// The range's own ends are taken, and play.
TEST_F (ProcessorAtTheEndsOfTheRange, ArePreparedAndPlay)
{
    for (const double rate : { SampleRateRange::lowest, SampleRateRange::highest })
    {
        SCOPED_TRACE (rate);
        processor->prepareToPlay (rate, blockSize);
        EXPECT_EQ (processor->getPreparedSampleRate(), rate);

        const auto sound = play (*processor, 40);
        EXPECT_TRUE (sound.finite);
        EXPECT_GT (sound.peak, 0.0f);
        EXPECT_LE (sound.peak, 1.0f);
    }
}

//==============================================================================
// The two Freeverb networks (the reverb's tail extender and the cabinets'
// short room) on their own, above the processor's range: juce::Reverb's line
// lengths come from whole hertz times a tuning, which must not overflow. Their
// lines scale with the rate, so each falls in 32 times the samples it takes at
// 48 kHz, and an impulse comes out as a finite, bounded tail.
namespace
{
    constexpr double aboveTheRange = 1536000.0;
    constexpr double rateRatio = aboveTheRange / usableRate;

    juce::Reverb::Parameters roomSettings()
    {
        juce::Reverb::Parameters p;
        p.roomSize = 0.5f;
        p.damping = 0.5f;
        p.wetLevel = 0.33f;
        p.dryLevel = 0.0f;
        p.width = 1.0f;
        p.freezeMode = 0.0f;
        return p;
    }

    struct Response
    {
        bool finite = true;
        float peak = 0.0f;
        double energy = 0.0;
    };

    template <typename Process>
    Response impulseResponse (int length, Process&& process)
    {
        std::vector<float> left ((size_t) length, 0.0f), right ((size_t) length, 0.0f);
        left[0] = right[0] = 1.0f;
        process (left.data(), right.data(), length);

        Response r;

        for (const auto* channel : { &left, &right })
        {
            for (const float y : *channel)
            {
                r.finite = r.finite && std::isfinite (y);
                r.peak = std::max (r.peak, std::abs (y));
                r.energy += (double) y * y;
            }
        }

        return r;
    }

    void expectSaneTail (const Response& r)
    {
        EXPECT_TRUE (r.finite);
        EXPECT_GT (r.energy, 1.0e-6) << "the impulse left no tail";
        EXPECT_LT (r.peak, 1.0f);
    }
}

TEST (FreeverbAboveTheRange, TailExtenderScalesItsLinesWithTheRate)
{
    RackFreeverb reference, fast;
    reference.setParameters (roomSettings());
    fast.setParameters (roomSettings());
    reference.setSampleRate (usableRate);
    fast.setSampleRate (aboveTheRange);

    EXPECT_NEAR (fast.samplesPerTenfoldFall() / reference.samplesPerTenfoldFall(), rateRatio, rateRatio * 0.01);

    // A quarter of a second, long enough for every line to come round.
    const auto r = impulseResponse ((int) (0.25 * aboveTheRange),
                                    [&fast] (float* left, float* right, int n) { fast.processStereo (left, right, n); });
    expectSaneTail (r);
}

TEST (FreeverbAboveTheRange, ShortRoomScalesItsLinesWithTheRate)
{
    ShortRoom reference, fast;
    reference.setParameters (roomSettings());
    fast.setParameters (roomSettings());
    reference.prepare (usableRate, blockSize);
    fast.prepare (aboveTheRange, blockSize);

    EXPECT_NEAR (fast.samplesPerTenfoldFall() / reference.samplesPerTenfoldFall(), rateRatio, rateRatio * 0.01);

    const auto r = impulseResponse ((int) (0.25 * aboveTheRange), [&fast] (float* left, float* right, int n)
    {
        const std::vector<float> in (left, left + n);

        for (int start = 0; start < n; start += blockSize)
            fast.process (in.data() + start, left + start, std::min (blockSize, n - start));

        std::copy (left, left + n, right);
    });
    expectSaneTail (r);
}
