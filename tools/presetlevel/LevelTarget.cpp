#include "LevelTarget.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LevelTarget
{
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

namespace
{
    // The program loudness at which a movable preset's peaks reach the ceiling.
    double cap (const Preset& p, const Rule& rule)
    {
        return p.program + (rule.peakCeiling - p.peak);
    }

    std::vector<double> programsAt (const std::vector<Preset>& presets, double target, const Rule& rule)
    {
        std::vector<double> programs;

        for (const auto& p : presets)
            programs.push_back (p.fixed ? p.program : std::min (target, cap (p, rule)));

        return programs;
    }

    double medianAt (const std::vector<Preset>& presets, double target, const Rule& rule)
    {
        return median (programsAt (presets, target, rule));
    }

    // The median never falls as the target rises: the lowest target in
    // [low, high] whose median reaches `wanted`, or the highest whose median
    // stays at or under it.
    double lowestReaching (const std::vector<Preset>& presets, double wanted, double low, double high, const Rule& rule)
    {
        for (int i = 0; i < 100; ++i)
        {
            const double middle = 0.5 * (low + high);
            (medianAt (presets, middle, rule) >= wanted ? high : low) = middle;
        }

        return high;
    }

    double highestUnder (const std::vector<Preset>& presets, double wanted, double low, double high, const Rule& rule)
    {
        for (int i = 0; i < 100; ++i)
        {
            const double middle = 0.5 * (low + high);
            (medianAt (presets, middle, rule) <= wanted ? low : high) = middle;
        }

        return low;
    }
}

Plan plan (const std::vector<Preset>& presets, const Rule& rule)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lowestCap = inf, highestCap = -inf, loudestFixed = -inf, quietestFixed = inf;

    for (const auto& p : presets)
    {
        if (p.fixed)
        {
            loudestFixed = std::max (loudestFixed, p.program);
            quietestFixed = std::min (quietestFixed, p.program);
        }
        else
        {
            lowestCap = std::min (lowestCap, cap (p, rule));
            highestCap = std::max (highestCap, cap (p, rule));
        }
    }

    Plan plan;

    // With nothing fixed: the highest target at which no preset needs the
    // allowance, its peaks at the ceiling at most the tolerance (less the
    // margin) under the target.
    plan.target = lowestCap < inf ? lowestCap + rule.toleranceDb - rule.marginDb : 0.0;

    if (loudestFixed > -inf && lowestCap < inf)
    {
        const double window = rule.fixedWindowDb - rule.marginDb;
        const double lowestMedian = loudestFixed - window;
        const double highestMedian = quietestFixed + window;

        // Past the highest cap every movable preset is held and the median stops moving.
        const double top = std::max (highestCap, lowestMedian) + rule.toleranceDb;
        const double bottom = std::min (lowestCap, highestMedian) - 100.0;

        if (medianAt (presets, plan.target, rule) < lowestMedian)
            plan.target = lowestReaching (presets, std::min (lowestMedian, medianAt (presets, top, rule)), plan.target, top, rule);
        else if (medianAt (presets, plan.target, rule) > highestMedian)
            plan.target = highestUnder (presets, std::max (highestMedian, medianAt (presets, bottom, rule)), bottom, plan.target, rule);
    }

    plan.programs = programsAt (presets, plan.target, rule);
    plan.median = median (plan.programs);

    // The margin is kept where the plan chooses (the target); the rule's own
    // limits are what it is held to.
    const auto outside = [&] (size_t i, double by)
    {
        if (by > plan.missDb)
        {
            plan.missDb = by;
            plan.furthest = i;
        }
    };

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const double distance = plan.programs[i] - plan.median;

        if (presets[i].fixed)
        {
            outside (i, std::abs (distance) - rule.fixedWindowDb);
            continue;
        }

        outside (i, distance - rule.toleranceDb);

        if (distance < -rule.toleranceDb)
        {
            const bool held = cap (presets[i], rule) < plan.target;

            if (held)
                plan.heldByPeak.push_back (i);

            outside (i, -(held ? rule.mostUnderTheMedianDb : rule.toleranceDb) - distance);
        }
    }

    return plan;
}
}
