#include "LevelTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Where the level tool puts the common target, from the presets' program
// loudness and peaks: a preset that cannot move lies near the median of all,
// the others follow, and one held down by its peaks lies no further under
// than the rule allows.
namespace
{
    using LevelTarget::Preset;
    constexpr size_t none = 99;

    struct TargetCase
    {
        std::string name;
        std::vector<Preset> presets;
        double target;
        double median;
        std::vector<size_t> heldByPeak;
        double missDb;
        size_t furthest;
    };

    void PrintTo (const TargetCase& c, std::ostream* os) { *os << c.name; }

    // Three presets whose peaks reach the ceiling (-1 dBFS) only at -9 dB, and
    // one whose peaks reach it at -15 dB.
    Preset roomy() { return { -18.0, -10.0, false }; }
    Preset peaky() { return { -18.0, -4.0, false }; }
    Preset fixedAt (double program) { return { program, 0.0, true }; }

    const TargetCase cases[] = {
        { "NothingFixedTheHighestWithoutAllowance", { roomy(), roomy(), roomy(), peaky() }, -12.2, -12.2, {}, 0.0, none },
        { "FixedInsideItsWindowChangesNothing", { roomy(), roomy(), roomy(), peaky(), fixedAt (-11.0) }, -12.2, -12.2, {}, 0.0, none },
        { "FixedAboveRaisesTheTargetJustEnough", { roomy(), roomy(), roomy(), peaky(), fixedAt (-8.0) }, -9.8, -9.8, { 3 }, 0.0, none },
        { "FixedBelowLowersTheTarget", { roomy(), roomy(), roomy(), peaky(), fixedAt (-20.0) }, -18.2, -18.2, {}, 0.0, none },
        // The peak-held preset would lie 7.2 dB under the median, 1.2 past the 6 dB it may.
        { "PeakHeldTooFarUnderMisses", { roomy(), roomy(), roomy(), { -18.0, -2.0, false }, fixedAt (-8.0) }, -9.8, -9.8, {}, 1.2, 3 },
        // Past -9 dB every movable preset is held, and the median stops there:
        // Default stays 5 dB over it, 3 past its 2 dB.
        { "FixedAboveWhatThePeaksAllowMisses", { roomy(), roomy(), roomy(), fixedAt (-4.0) }, -6.2, -9.0, {}, 3.0, 3 },
    };
}

class PresetLevelTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P (PresetLevelTarget, FollowsWhatCannotMoveWithinThePeaksAllowance)
{
    const auto& c = GetParam();
    const auto plan = LevelTarget::plan (c.presets);

    EXPECT_NEAR (plan.target, c.target, 1.0e-6);
    EXPECT_NEAR (plan.median, c.median, 1.0e-6);
    ASSERT_EQ (plan.programs.size(), c.presets.size());

    for (size_t i = 0; i < c.presets.size(); ++i)
    {
        // Nothing fixed moves; a movable preset goes to the target or to where its peaks reach the ceiling.
        const auto& p = c.presets[i];
        const double expected = p.fixed ? p.program : std::min (c.target, p.program + (-1.0 - p.peak));
        EXPECT_NEAR (plan.programs[i], expected, 1.0e-6) << "preset " << i;
    }

    if (c.missDb > 0.0)
    {
        EXPECT_NEAR (plan.missDb, c.missDb, 1.0e-6);
        EXPECT_EQ (plan.furthest, c.furthest);
    }
    else
    {
        EXPECT_EQ (plan.missDb, 0.0);
        EXPECT_EQ (plan.heldByPeak, c.heldByPeak);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, PresetLevelTarget, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return info.param.name; });
