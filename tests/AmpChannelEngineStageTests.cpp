// The stages measured from outside the engine: input high-pass corners, the
// gate's threshold, hold and release, the pedals' gains, SHI's polarity, the
// power amp's depth resonance, the sag level's time constant, the 777's
// post-inverter voicing, and clicks while knobs and switches move.

#include "AmpChannelEngineTestSupport.h"

#include <cstring>

using namespace AmpTest;

namespace
{
    constexpr double rate = 48000.0;

    // The engine with the amp section bypassed: what the input stage, gate and pedals make.
    ParameterSnapshot inputSectionOnly (bool model7170)
    {
        auto s = defaults (model7170);
        s.tabBypassAmp = true;
        return s;
    }

    double gainDbAt (ParameterSnapshot s, double hz, double amplitude, double seconds = 1.0)
    {
        Rig rig (s);
        const auto input = sine (hz, amplitude, seconds);
        const auto out = rig.run (input, 256);
        const auto window = (size_t) (0.5 * rate);
        return decibels (amplitudeAt (out, out.size() - window, window, hz) / amplitudeAt (input, input.size() - window, window, hz));
    }

    double magnitudeDb (const std::array<float, 6>& design, double hz)
    {
        juce::dsp::IIR::Coefficients<float> c (design);
        return decibels (c.getMagnitudeForFrequency (hz, rate));
    }

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
}

//==============================================================================
struct CornerCase
{
    bool model7170;
    bool hpf;
    double hz;
    double expectedDb;
};

inline void PrintTo (const CornerCase& c, std::ostream* os)
{
    *os << (c.model7170 ? "7170" : "777") << (c.hpf ? " HPF on, " : " HPF off, ") << c.hz << " Hz, expected " << c.expectedDb << " dB";
}

class InputHighPassTest : public ::testing::TestWithParam<CornerCase> {};

// -3 dB at 35 Hz (777) and 110 Hz (7170), at 180 Hz for both with HPF on;
// Butterworth slopes around them and a flat pass band.
TEST_P (InputHighPassTest, CornerLevels)
{
    const auto& c = GetParam();
    auto s = inputSectionOnly (c.model7170);
    s.ampHpf = c.hpf;
    EXPECT_NEAR (gainDbAt (s, c.hz, 0.25, 2.0), c.expectedDb, 0.05) << c.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, InputHighPassTest, ::testing::Values (
    CornerCase { false, false, 35.0, -3.01 },
    CornerCase { false, false, 17.5, -12.30 },
    CornerCase { false, false, 1000.0, 0.0 },
    CornerCase { true, false, 110.0, -3.01 },
    CornerCase { true, false, 55.0, -12.30 },
    CornerCase { true, false, 2000.0, 0.0 },
    CornerCase { false, true, 180.0, -3.01 },
    CornerCase { true, true, 180.0, -3.01 },
    CornerCase { true, true, 90.0, -12.30 },
    CornerCase { false, true, 3000.0, 0.0 }));

//==============================================================================
struct GateCase
{
    float threshold;    // parameter value
    double levelDb;     // RMS of the steady tone, relative to the open level
    bool afterLoudNote; // a note 6 dB over the open level comes first
    bool passes;
};

inline void PrintTo (const GateCase& c, std::ostream* os)
{
    *os << "threshold " << c.threshold << ", tone " << c.levelDb << " dB re open" << (c.afterLoudNote ? " after a loud note" : "");
}

class GateThresholdTest : public ::testing::TestWithParam<GateCase> {};

// The gate opens above -100 - threshold dB RMS and closes 6 dB lower.
TEST_P (GateThresholdTest, OpensAndClosesAtItsLevels)
{
    const auto& c = GetParam();
    auto s = inputSectionOnly (false);
    s.gateThreshold = c.threshold;
    const double openDb = std::clamp (-100.0 - c.threshold, -100.0, 0.0);
    const double toAmplitude = std::sqrt (2.0); // sine peak from RMS

    auto input = sine (1000.0, toAmplitude * std::pow (10.0, (openDb + c.levelDb) / 20.0), 1.0);

    if (c.afterLoudNote)
        input = concat (sine (1000.0, toAmplitude * std::pow (10.0, (openDb + 6.0) / 20.0), 0.5), input);

    Rig rig (s);
    const auto out = rig.run (input, 256);
    const auto window = (size_t) (0.2 * rate);
    const double gainDb = decibels (amplitudeAt (out, out.size() - window, window, 1000.0)
                                    / amplitudeAt (input, input.size() - window, window, 1000.0));

    if (c.passes)
        EXPECT_NEAR (gainDb, 0.0, 0.01);
    else
        EXPECT_LT (gainDb, -80.0);
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, GateThresholdTest, ::testing::Values (
    GateCase { -60.0f, 3.0, false, true },
    GateCase { -60.0f, -3.0, false, false },
    GateCase { -30.0f, 3.0, false, true },
    GateCase { -30.0f, -3.0, false, false },
    GateCase { -10.0f, 3.0, false, true },
    GateCase { -10.0f, -3.0, false, false },
    GateCase { -100.0f, -3.0, false, false },  // opens only above 0 dBFS RMS
    GateCase { -60.0f, -3.0, true, true },     // hysteresis: open, and above the close level
    GateCase { -60.0f, -9.0, true, false }));  // below the close level

// After the level drops below the close level the gate holds for exactly
// 20 ms, then releases with a 50 ms (777) or 25 ms (7170) time constant.
TEST (AmpChannelEngineGate, HoldsThenReleasesPerModel)
{
    for (bool model7170 : { false, true })
    {
        auto s = inputSectionOnly (model7170);
        s.gateThreshold = -60.0f; // open -40 dB, close -46 dB RMS
        const auto input = concat (sine (1000.0, 0.1, 0.5), sine (1000.0, 0.001, 0.5));

        Rig rig (s);
        const auto out = rig.run (input, 256);

        // The gate's own input: the same engine with the gate off.
        auto open = s;
        open.gateThreshold = 0.0f;
        Rig reference (open);
        const auto gateIn = reference.run (input, 256);

        // When its power envelope (10 ms) crosses the close level.
        const double a = std::exp (-1.0 / (0.01 * rate));
        const double closePower = std::pow (std::pow (10.0, -46.0 / 20.0), 2.0);
        double envelope = 0.0;
        size_t crossing = 0;

        for (size_t i = 0; i < gateIn.size() && crossing == 0; ++i)
        {
            envelope = (double) gateIn[i] * gateIn[i] * (1.0 - a) + envelope * a;

            if (i > input.size() / 2 && envelope < closePower)
                crossing = i;
        }

        ASSERT_GT (crossing, 0u);

        size_t releaseStart = 0;

        for (size_t i = input.size() / 2; i < out.size() && releaseStart == 0; ++i)
            if (std::abs (gateIn[i]) > 2.0e-4f && std::abs (out[i] / gateIn[i]) < 0.9999f)
                releaseStart = i;

        const auto hold = (size_t) std::lround (0.02 * rate);
        EXPECT_NEAR ((double) releaseStart, (double) (crossing + hold), 3.0) << (model7170 ? "7170" : "777");

        // Then the gain falls as e^(-t / tau): check it around one and two time constants.
        const double tau = (model7170 ? 0.025 : 0.05) * rate;
        int checked = 0;

        for (size_t i = releaseStart + (size_t) (0.9 * tau); i < releaseStart + (size_t) (2.1 * tau); ++i)
        {
            if (std::abs (gateIn[i]) < 5.0e-4f) // near a zero crossing the ratio says little
                continue;

            const double expected = std::exp (-(double) (i + 1 - releaseStart) / tau);
            ASSERT_NEAR (std::abs (out[i] / gateIn[i]) / expected, 1.0, 0.01) << (model7170 ? "7170 " : "777 ") << i;
            ++checked;
        }

        EXPECT_GT (checked, 100);
    }
}

//==============================================================================
struct KamiCase
{
    float compression;
    double amplitude;
    double expectedDb, tolerance;
};

inline void PrintTo (const KamiCase& c, std::ostream* os)
{
    *os << "compression " << c.compression << ", amplitude " << c.amplitude;
}

class KamiGainTest : public ::testing::TestWithParam<KamiCase> {};

// Below the threshold KAMI is makeup, level, tanh (1.8 x) and -4 dB:
// +3 + 20 log10 (1.8) - 4 = +4.1 dB at compression 0. Above it, a 6:1 ratio.
TEST_P (KamiGainTest, GainAtALevel)
{
    const auto& c = GetParam();
    auto off = inputSectionOnly (false);
    off.ampHpf = false;
    auto on = off;
    on.dynaCompMode = true;
    on.compPedalCompression = c.compression;

    EXPECT_NEAR (gainDbAt (on, 1000.0, c.amplitude) - gainDbAt (off, 1000.0, c.amplitude), c.expectedDb, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, KamiGainTest, ::testing::Values (
    KamiCase { 0.0f, 0.01, 3.0 + decibels (1.8) - 4.0, 0.02 },
    KamiCase { 5.0f, 0.002, 7.5 + decibels (1.8) - 4.0, 0.02 },
    // 20 dB over a -40 dB threshold: 16.7 dB of reduction against 12 dB of makeup.
    KamiCase { 10.0f, 0.1, -3.6, 0.5 }));

//==============================================================================
struct RaijuCase
{
    float drive;
    double driveDb, k;
};

inline void PrintTo (const RaijuCase& c, std::ostream* os) { *os << "drive " << c.drive; }

class RaijuGainTest : public ::testing::TestWithParam<RaijuCase> {};

// For a small signal RAIJU is its high-pass, drive gain, the slope k of its
// tanh, its three tone filters, the level and the -10 dB pad.
TEST_P (RaijuGainTest, SmallSignalGain)
{
    const auto& c = GetParam();
    const double hz = 1000.0, amplitude = 1.0e-4;
    auto off = inputSectionOnly (false);
    auto on = off;
    on.tsDriveMode = true;
    on.overdrivePedalDrive = c.drive;
    on.overdrivePedalTone = 4.0f;
    on.overdrivePedalBite = 7.0f;
    on.overdrivePedalVolume = 3.0f;

    const double filtersDb = magnitudeDb (Design::makeHighPass (rate, 300.0f, 0.7f), hz)
                           + magnitudeDb (Design::makePeakFilter (rate, 1200.0f, 0.8f, std::pow (10.0f, 0.075f)), hz)
                           + magnitudeDb (Design::makeLowPass (rate, 300.0f + 870.0f * 4.0f, 0.7f + 0.05f * 4.0f), hz)
                           + magnitudeDb (Design::makePeakFilter (rate, 2300.0f, 0.7f, std::pow (10.0f, 0.6f * 7.0f / 20.0f)), hz);
    const double expected = c.driveDb + decibels (c.k) + filtersDb + 3.0 - 10.0;

    EXPECT_NEAR (gainDbAt (on, hz, amplitude) - gainDbAt (off, hz, amplitude), expected, 0.02);
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, RaijuGainTest, ::testing::Values (
    RaijuCase { 0.0f, 2.0, 2.0 },
    RaijuCase { 5.0f, 16.0, 3.5 },
    RaijuCase { 10.0f, 30.0, 6.0 }));

//==============================================================================
// SHI at amount 0 is bit for bit the same as SHI off, in the whole chain,
// also while its switch moves.
TEST (AmpChannelEngineShi, AmountZeroIsBitIdenticalToOff)
{
    for (bool model7170 : { false, true })
    {
        auto s = defaults (model7170);
        s.dynaCompMode = s.tsDriveMode = true;
        s.qorAmount = 0.0f;
        s.qorDriveDb = 36.0f;
        const auto input = concat (noise (0.7, 0.3, 8), sine (200.0, 0.5, 0.2));

        Rig off (s);
        const auto expected = off.run (input, 192);

        s.qorOn = true;
        Rig on (s);
        auto out = input;

        for (size_t start = 0, b = 0; start < out.size(); start += 192, ++b)
        {
            if (b % 10 == 5)
            {
                on.snapshot.qorOn = ! on.snapshot.qorOn;
                on.update();
            }

            on.process (out.data() + start, (int) std::min<size_t> (192, out.size() - start));
        }

        EXPECT_EQ (0, std::memcmp (out.data(), expected.data(), out.size() * sizeof (float))) << (model7170 ? "7170" : "777");
    }
}

struct ShiCase
{
    float driveDb;
    double amplitude;
};

inline void PrintTo (const ShiCase& c, std::ostream* os) { *os << c.driveDb << " dB drive, amplitude " << c.amplitude; }

class ShiPolarityTest : public ::testing::TestWithParam<ShiCase> {};

// SHI adds its clipped band to the dry signal with the band's own polarity:
// at the peaks of a loud tone the added signal pushes the same way.
TEST_P (ShiPolarityTest, KeepsTheInputsPolarity)
{
    const auto& c = GetParam();
    auto s = inputSectionOnly (false);
    s.qorAmount = 1.0f;
    s.qorDriveDb = c.driveDb;
    s.qorFreq = 1000.0f;
    const auto input = sine (1000.0, c.amplitude, 0.3);

    Rig dry (s);
    const auto without = dry.run (input, 256);
    s.qorOn = true;
    Rig wet (s);
    const auto with = wet.run (input, 256);

    size_t peaks = 0;

    for (size_t i = input.size() / 2; i < input.size(); ++i)
    {
        if (std::abs (input[i]) < 0.8 * c.amplitude)
            continue;

        const float added = with[i] - without[i];
        ASSERT_GT (added * input[i], 0.0f) << "sample " << i;
        ASSERT_GT (std::abs (added), 0.9f) << "sample " << i; // the clipper is at full scale there
        ++peaks;
    }

    EXPECT_GT (peaks, 1000u);
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, ShiPolarityTest, ::testing::Values (
    ShiCase { 18.0f, 0.55 }, ShiCase { 36.0f, 0.55 }, ShiCase { 36.0f, 1.0 }, ShiCase { 24.0f, 0.2 }));

//==============================================================================
struct DepthCase
{
    bool model7170;
    bool sixL6;
    float depth;
};

inline void PrintTo (const DepthCase& c, std::ostream* os)
{
    *os << (c.model7170 ? "7170 " : "777 ") << (c.sixL6 ? "6L6" : "EL84") << " depth " << c.depth;
}

class DepthResonanceTest : public ::testing::TestWithParam<DepthCase> {};

// Depth lifts the power amp's resonance: with the EL84 1.2 dB per step at
// 123 Hz (+12 dB at 10); with the 6L6 at 93 Hz, capped at +6 dB, plus the
// 6L6 path's own 50 Hz depth peak.
TEST_P (DepthResonanceTest, BoostAtTheResonance)
{
    const auto& c = GetParam();
    const double hz = c.sixL6 ? 93.0 : 123.0;
    auto flat = defaults (c.model7170);
    flat.ampPowerAmp6L6 = c.sixL6;
    flat.ampDepth = 0.0f;
    auto deep = flat;
    deep.ampDepth = c.depth;

    double expected = c.sixL6 ? std::min (1.2 * c.depth, 6.0) : 1.2 * c.depth;

    if (c.sixL6)
        expected += magnitudeDb (Design::makePeakFilter (rate, 50.0f, 0.6f, std::pow (10.0f, 1.1f * c.depth / 20.0f)), hz);

    EXPECT_NEAR (gainDbAt (deep, hz, 0.05) - gainDbAt (flat, hz, 0.05), expected, 0.05);
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, DepthResonanceTest, ::testing::Values (
    DepthCase { false, false, 10.0f }, DepthCase { false, false, 5.0f },
    DepthCase { true, false, 10.0f }, DepthCase { true, false, 2.5f },
    DepthCase { false, true, 10.0f }, DepthCase { true, true, 4.0f }));

//==============================================================================
// The 777's sag makeup follows the sag level with a 1.8 s time constant at
// any host block size (a per-sample coefficient applied once per block would
// make it 1.8 x block-size seconds: about a minute at 32, an hour at 2048).
TEST (AmpChannelEngineSag, LevelTimeConstantDoesNotDependOnTheBlockSize)
{
    auto s = defaults (false);
    s.ampSagAmount = 7.0f; // SAG on
    s.ampVol1OrGain = 8.0f;
    const auto input = sine (196.0, 0.5, 2.5);
    const double windows[] = { 0.3, 1.0, 2.2 };

    std::vector<std::vector<double>> levels;

    for (int block : { 32, 256, 2048 })
    {
        Rig rig (s, rate, 2048);
        const auto out = rig.run (input, block);
        levels.emplace_back();

        for (double start : windows)
            levels.back().push_back (decibels (rms (out, (size_t) (start * rate), (size_t) (0.2 * rate))));
    }

    for (size_t k = 1; k < levels.size(); ++k)
        for (size_t w = 0; w < std::size (windows); ++w)
            EXPECT_NEAR (levels[k][w], levels[0][w], 0.03) << "block size " << k << ", window at " << windows[w] << " s";
}

// Switching the 777 from 6L6 to EL84 re-voices its post-inverter filters as
// the blend moves, without waiting for another parameter to change: after the
// switch it sounds like an engine that was EL84 all along.
TEST (AmpChannelEnginePowerAmp, PostInverterVoicingFollowsTheTubeBlend)
{
    for (bool toEl84 : { true, false })
    {
        auto s = defaults (false);
        s.ampPowerAmp6L6 = toEl84;
        auto target = s;
        target.ampPowerAmp6L6 = ! toEl84;

        const auto input = sine (1200.0, 0.01, 1.5);

        Rig reference (target);
        const auto expected = reference.run (input, 256);

        Rig switched (s);
        auto out = input;
        switched.process (out.data(), 256);
        switched.snapshot = target;
        switched.update(); // the only update: the blend moves afterwards

        for (size_t start = 256; start < out.size(); start += 256)
            switched.process (out.data() + start, (int) std::min<size_t> (256, out.size() - start));

        const auto window = (size_t) (0.5 * rate);
        EXPECT_NEAR (decibels (amplitudeAt (out, out.size() - window, window, 1200.0)),
                     decibels (amplitudeAt (expected, expected.size() - window, window, 1200.0)), 0.01);
    }
}

//==============================================================================
struct MoveCase
{
    const char* name;
    void (*change) (ParameterSnapshot&);
};

class ClickFreeTest : public ::testing::TestWithParam<std::tuple<bool, int>> {};

const MoveCase moves[] = {
    { "bass", [] (ParameterSnapshot& s) { s.ampBass = 10.0f; } },
    { "mid", [] (ParameterSnapshot& s) { s.ampMid = 0.0f; } },
    { "treble", [] (ParameterSnapshot& s) { s.ampTreble = 10.0f; } },
    { "presence", [] (ParameterSnapshot& s) { s.ampPresence = 10.0f; } },
    { "depth", [] (ParameterSnapshot& s) { s.ampDepth = 10.0f; } },
    { "bright", [] (ParameterSnapshot& s) { s.ampBright = true; } },
    { "tight", [] (ParameterSnapshot& s) { s.ampDjent = true; } },
    { "hpf", [] (ParameterSnapshot& s) { s.ampHpf = false; } },
    { "el84", [] (ParameterSnapshot& s) { s.ampPowerAmp6L6 = false; } },
    { "sag", [] (ParameterSnapshot& s) { s.ampSagAmount = s.channelSwitch ? 6.0f : 7.0f; } },
    { "bypass", [] (ParameterSnapshot& s) { s.tabBypassAmp = true; } },
    { "kami", [] (ParameterSnapshot& s) { s.dynaCompMode = true; } },
    { "raiju", [] (ParameterSnapshot& s) { s.tsDriveMode = true; } },
};

// Moving a knob or a switch never makes a sample step larger than the signal's
// own steps before and after the move (a click would).
TEST_P (ClickFreeTest, NoStepLargerThanTheSignals)
{
    const bool model7170 = std::get<0> (GetParam());
    const auto& move = moves[std::get<1> (GetParam())];
    const int block = 512;

    auto s = defaults (model7170);
    s.ampVol1OrGain = 2.0f;
    const auto input = sine (147.0, 0.05, 1.2);

    Rig rig (s);
    auto out = input;
    const size_t changeAt = (size_t) block * 50;

    for (size_t start = 0; start < out.size(); start += block)
    {
        if (start == changeAt)
        {
            move.change (rig.snapshot);
            rig.update();
        }

        rig.process (out.data() + start, (int) std::min<size_t> (block, out.size() - start));
    }

    const auto span = (size_t) (0.1 * rate);
    const float before = maxStep (out, changeAt - span, changeAt);
    const float after = maxStep (out, out.size() - span, out.size());
    const float during = maxStep (out, changeAt, changeAt + span);

    EXPECT_LE (during, 1.25f * std::max (before, after)) << move.name;
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, ClickFreeTest,
                          ::testing::Combine (::testing::Bool(), ::testing::Range (0, (int) std::size (moves))),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param) ? "model7170_" : "model777_")
                                   + moves[std::get<1> (info.param)].name;
                          });

//==============================================================================
struct SameSound
{
    const char* name;
    bool model7170;
    void (*a) (ParameterSnapshot&);
    void (*b) (ParameterSnapshot&);
};

class EquivalentSettingsTest : public ::testing::TestWithParam<SameSound> {};

const SameSound sameSounds[] = {
    { "midPositionBelowRangeIsPreS3", true, [] (ParameterSnapshot& s) { s.midPosition = -1; }, [] (ParameterSnapshot& s) { s.midPosition = 0; } },
    { "midPositionAboveRangeIsPostPa", true, [] (ParameterSnapshot& s) { s.midPosition = 9; }, [] (ParameterSnapshot& s) { s.midPosition = 4; } },
    { "unknownTrebleModeIsBell", true, [] (ParameterSnapshot& s) { s.trebleMode = 2; }, [] (ParameterSnapshot& s) { s.trebleMode = 0; } },
    { "tightTakesOutS4", true,
      [] (ParameterSnapshot& s) { s.ampDjent = true; s.s4StageOn = true; },
      [] (ParameterSnapshot& s) { s.ampDjent = true; s.s4StageOn = false; } },
    { "gateOffAtItsTopEnd", false, [] (ParameterSnapshot& s) { s.gateThreshold = -0.05f; }, [] (ParameterSnapshot& s) { s.gateThreshold = 0.0f; } },
    { "voicingClampsS1", true, [] (ParameterSnapshot& s) { s.s1Gain = 50.0f; }, [] (ParameterSnapshot& s) { s.s1Gain = 5.0f; } },
    // The 777's Tight only blends in the level high-pass, which the 6L6 pulls back out.
    { "tightChangesNothingOnThe777With6L6", false,
      [] (ParameterSnapshot& s) { s.ampDjent = true; },
      [] (ParameterSnapshot& s) { s.ampDjent = false; } },
};

// Settings the engine treats as the same give the same samples, bit for bit.
TEST_P (EquivalentSettingsTest, SameOutput)
{
    const auto& c = GetParam();
    auto a = defaults (c.model7170), b = defaults (c.model7170);
    a.ampBass = b.ampBass = 3.0f;
    a.ampMid = b.ampMid = 7.0f;
    c.a (a);
    c.b (b);
    const auto input = concat (sine (196.0, 0.4, 0.2), noise (0.4, 0.2, 6));

    Rig first (a), second (b);
    const auto outA = first.run (input, 256);
    const auto outB = second.run (input, 256);
    EXPECT_EQ (0, std::memcmp (outA.data(), outB.data(), outA.size() * sizeof (float))) << c.name;
}

INSTANTIATE_TEST_SUITE_P (AmpChannelEngine, EquivalentSettingsTest, ::testing::ValuesIn (sameSounds),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A sample rate that reaches the engine only through an update re-designs
// every filter for it.
TEST (AmpChannelEngineInputStage, UpdateWithANewSampleRateRedesigns)
{
    auto s = inputSectionOnly (true);
    s.ampHpf = false;
    Rig rig (s, 44100.0);
    rig.sampleRate = 48000.0;
    rig.update();

    const auto input = sine (110.0, 0.25, 2.0);
    const auto out = rig.run (input, 256);
    const auto window = (size_t) (0.5 * rate);
    EXPECT_NEAR (decibels (amplitudeAt (out, out.size() - window, window, 110.0) / amplitudeAt (input, input.size() - window, window, 110.0)),
                 -3.01, 0.05);
}
