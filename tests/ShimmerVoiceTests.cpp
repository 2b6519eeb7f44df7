#include "SfxRackTestSupport.h"

#include "dsp/rack/ShimmerVoice.h"

using namespace RackTest;

namespace
{
    std::vector<float> throughVoice (ShimmerVoice& voice, const std::vector<float>& input)
    {
        std::vector<float> out (input.size());

        for (size_t i = 0; i < input.size(); ++i)
            out[i] = voice.process (input[i]);

        return out;
    }
}

// The voice reads its line twice as fast as it writes, less the two samples the
// window's span leaves out: with a 26 ms window at 48 kHz (1248 samples) a
// 1 kHz sine comes out at 1000 x (1 + 1246 / 1248) = 1998.4 Hz. That is the
// pitch of each grain, heard where one tap holds the whole window weight (every
// half window); the crossfades put the long-run spectrum on the window's
// 38.5 Hz grid, at 2000 Hz.
TEST (ShimmerVoice, MovesASineUpAnOctave)
{
    ShimmerVoice voice;
    voice.prepare (rate);
    voice.setWindowMs (26.0f);
    voice.setBand (220.0f, 4800.0f);

    const auto out = throughVoice (voice, sine (1000.0, 1.5, 0.5f));
    const int window = 1248;
    double sum = 0.0;
    int count = 0;

    // A tap's weight peaks when its phase is 0.5: half a window after each reset.
    for (int centre = window / 2 - 1 + 20 * window / 2; centre < samples (1.4); centre += window / 2)
    {
        sum += localFrequency (out, centre, 60);
        ++count;
    }

    EXPECT_NEAR (sum / count, 1998.4, 1.0);

    const int start = samples (0.5), length = samples (1.0);
    EXPECT_NEAR (frequencyOf (out, start, length, 1900.0, 2100.0), 2000.0, 1.0);
    // The shifted tone carries the energy, not the original.
    EXPECT_GT (levelDb (out, start, length, 2000.0), levelDb (out, start, length, 1000.0) + 20.0);
}

namespace
{
    struct BandCase { float low, high, expectedLow, expectedHigh; };

    std::ostream& operator<< (std::ostream& out, const BandCase& c) { return out << c.low << " .. " << c.high << " Hz"; }
}

class ShimmerVoiceBand : public ::testing::TestWithParam<BandCase> {};

TEST_P (ShimmerVoiceBand, EdgesAreLimited)
{
    const auto c = GetParam();
    ShimmerVoice voice;
    voice.prepare (rate);
    voice.setBand (c.low, c.high);
    EXPECT_FLOAT_EQ (voice.getBandLow(), c.expectedLow);
    EXPECT_FLOAT_EQ (voice.getBandHigh(), c.expectedHigh);
}

INSTANTIATE_TEST_SUITE_P (Cases, ShimmerVoiceBand, ::testing::Values (
    BandCase { 3000.0f, 3100.0f, 3000.0f, 3200.0f },    // widened to 200 Hz
    BandCase { 10.0f, 4800.0f, 40.0f, 4800.0f },        // low edge at least 40 Hz
    BandCase { 5000.0f, 5100.0f, 3000.0f, 5100.0f },    // low edge at most 3 kHz
    BandCase { 220.0f, 20000.0f, 220.0f, 12000.0f },    // high edge at most 12 kHz
    BandCase { 2900.0f, 1000.0f, 2900.0f, 3100.0f }));  // crossing edges: the lower bound wins

namespace
{
    struct WindowCase { double rate; float ms, expectedMs, expectedSamples; };

    std::ostream& operator<< (std::ostream& out, const WindowCase& c) { return out << c.ms << " ms at " << c.rate << " Hz"; }
}

class ShimmerVoiceWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P (ShimmerVoiceWindow, WindowIsLimited)
{
    const auto c = GetParam();
    ShimmerVoice voice;
    voice.prepare (c.rate);
    voice.setWindowMs (c.ms);
    EXPECT_FLOAT_EQ (voice.getWindowMs(), c.expectedMs);
    EXPECT_NEAR (voice.getWindowSamples(), c.expectedSamples, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Cases, ShimmerVoiceWindow, ::testing::Values (
    WindowCase { 48000.0, 5.0f, 16.0f, 768.0f },
    WindowCase { 48000.0, 200.0f, 90.0f, 4320.0f },
    WindowCase { 8000.0, 16.0f, 16.0f, 128.0f },
    WindowCase { 48000.0, 26.0f, 26.0f, 1248.0f }));

// A non-finite sample enters as silence: the output stays finite and the voice
// goes on shifting afterwards.
TEST (ShimmerVoice, NonFiniteInputIsTakenAsSilence)
{
    ShimmerVoice voice;
    voice.prepare (rate);
    voice.setWindowMs (26.0f);

    auto input = sine (1000.0, 1.0, 0.5f);
    for (int i = 1000; i < 1100; ++i)
        input[(size_t) i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                          : (i % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());

    const auto out = throughVoice (voice, input);

    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));

    EXPECT_NEAR (frequencyOf (out, samples (0.5), samples (0.5), 1900.0, 2100.0), 2000.0, 1.0);
}
