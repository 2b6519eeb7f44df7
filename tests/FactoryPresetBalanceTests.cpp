#include "ProcessorFixture.h"

#include "GuitarPerformances.h"
#include "PresetMeasure.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

// The factory presets balanced on playing the level tool never heard: the
// held-out performances, each through all 35 presets.
namespace
{
    constexpr double rate = PresetMeasure::sampleRate;
    constexpr double toleranceLu = 3.0;
    constexpr double peakCeiling = -1.0;

    // The level tool keeps a preset this far under the ceiling on the
    // performances it hears, since the ones it does not may peak higher.
    constexpr double ceilingMarginDb = 0.5;

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    double peakDb (const std::vector<float>& x)
    {
        float peak = 0.0f;

        for (auto s : x)
            peak = std::max (peak, std::abs (s));

        return 20.0 * std::log10 (std::max ((double) peak, 1.0e-10));
    }

    double rmsDb (const std::vector<float>& x)
    {
        double sum = 0.0;

        for (auto s : x)
            sum += (double) s * s;

        return 10.0 * std::log10 (std::max (sum / (double) std::max<size_t> (x.size(), 1), 1.0e-20));
    }

    std::string testName (const GuitarPerformances::Performance& p) { return p.name; }
}

namespace GuitarPerformances
{
    void PrintTo (const Performance& p, std::ostream* os) { *os << p.name; }
}

//==============================================================================
// On every held-out performance, each preset lies within 3 LU of the median
// across the presets, and none peaks above -1 dBFS. The ceiling wins over the
// loudness: a preset may lie lower only when lifting it into the window would
// take it past the ceiling, less the tool's margin, on some performance of the
// whole set.
class FactoryPresetBalance : public ProcessorFixture,
                             public ::testing::WithParamInterface<GuitarPerformances::Performance>
{
};

TEST_P (FactoryPresetBalance, EveryPresetNearTheMedianAndUnderTheCeiling)
{
    const auto input = GuitarPerformances::render (GetParam(), rate);
    const auto presets = PresetMeasure::factoryPresets();
    ASSERT_EQ (presets.size(), 35u);

    std::vector<double> loudness, peaks;

    for (const auto& preset : presets)
    {
        const auto render = PresetMeasure::play (preset.state, input);
        loudness.push_back (PresetMeasure::loudness (render));
        peaks.push_back (PresetMeasure::peakDecibels (render));
    }

    const double middle = median (loudness);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].path);
        const double offset = loudness[i] - middle;
        EXPECT_LE (peaks[i], peakCeiling) << "peaks too high";
        EXPECT_LE (offset, toleranceLu) << "too loud against the other presets";

        if (offset < -toleranceLu)
            EXPECT_GT (PresetMeasure::highestPeakOverThePerformances (presets[i].state) + (-toleranceLu - offset), peakCeiling - ceilingMarginDb)
                << "too quiet against the other presets (" << offset << " LU), with room under the ceiling";
    }
}

INSTANTIATE_TEST_SUITE_P (HeldOutPerformances, FactoryPresetBalance,
                          ::testing::ValuesIn (GuitarPerformances::of (GuitarPerformances::Use::heldOut)),
                          [] (const auto& testInfo) { return testName (testInfo.param); });

//==============================================================================
// The performances themselves: what the levelling and the check above rely on.
TEST (GuitarPerformanceSet, HeldOutPartCoversEveryKindOfTheTuningPart)
{
    const auto tuning = GuitarPerformances::of (GuitarPerformances::Use::tuning);
    const auto heldOut = GuitarPerformances::of (GuitarPerformances::Use::heldOut);
    ASSERT_GE (tuning.size(), 8u);
    ASSERT_EQ (tuning.size() + heldOut.size(), GuitarPerformances::all().size());

    std::set<std::string> names;

    for (const auto& p : GuitarPerformances::all())
        EXPECT_TRUE (names.insert (p.name).second) << p.name << " twice";

    // One held-out performance per kind of playing, named after its tuning twin.
    for (const auto& t : tuning)
        EXPECT_EQ (std::count_if (heldOut.begin(), heldOut.end(),
                                  [&] (const auto& h) { return h.name == t.name + "HeldOut"; }), 1)
            << t.name << " has no held-out twin";
}

TEST (GuitarPerformanceSet, PlaysLikeAGuitarIntoADi)
{
    std::vector<std::vector<float>> renders;

    for (const auto& p : GuitarPerformances::all())
    {
        SCOPED_TRACE (p.name);
        const auto x = GuitarPerformances::render (p, rate);
        ASSERT_EQ (x.size(), (size_t) std::llround (p.seconds * rate));
        EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float s) { return std::isfinite (s); }));

        // Peaks with a pick's headroom, the level where it was aimed or, when
        // the attacks would pass the touch's limit, at most 3 dB under it.
        EXPECT_LE (peakDb (x), -2.0);
        EXPECT_GE (peakDb (x), -12.0);
        EXPECT_LE (rmsDb (x), p.rmsDecibels + 0.01);
        EXPECT_GE (rmsDb (x), p.rmsDecibels - 3.0);

        // Playing throughout: no second of it is silent.
        for (double t = 0.0; t + 1.0 <= p.seconds; t += 1.0)
            EXPECT_GT (rmsDb (std::vector<float> (x.begin() + (long) (t * rate), x.begin() + (long) ((t + 1.0) * rate))), -50.0)
                << "silent from " << t << " s";

        // Same samples every time, and no performance is a copy of another.
        EXPECT_EQ (GuitarPerformances::render (p, rate), x);

        for (const auto& other : renders)
            EXPECT_NE (other, x);

        renders.push_back (x);
    }
}

TEST (GuitarPerformanceSet, SoftIsQuieterAndHardIsLouder)
{
    for (const auto use : { GuitarPerformances::Use::tuning, GuitarPerformances::Use::heldOut })
    {
        double softest = 0.0, hardest = -100.0, normal = 0.0;

        for (const auto& p : GuitarPerformances::of (use))
        {
            const double level = rmsDb (GuitarPerformances::render (p, rate));

            if (p.name.rfind ("soft", 0) == 0)
                softest = level;
            else if (p.name.rfind ("hard", 0) == 0)
                hardest = level;
            else if (p.name.rfind ("strummedChords", 0) == 0)
                normal = level;
        }

        EXPECT_LE (softest, normal - 1.5);
        EXPECT_GE (hardest, normal + 1.5);
    }
}
