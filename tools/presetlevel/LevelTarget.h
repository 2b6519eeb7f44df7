#pragma once

#include <cstddef>
#include <vector>

// Where the level tool puts the factory presets' common program loudness,
// planned from each preset's program loudness and highest peak as it plays
// now, taking its amplifier output as a plain gain.
//
// Without a fixed preset the target is the highest at which no preset needs
// the peaks' allowance. A preset that lists no parameter cannot move
// ("fixed"), so the common target follows it: from there it moves just as far
// as it takes to bring every fixed preset within its window of the median of
// all the presets'. Each movable preset goes to the target, or as near under
// it as its peaks allow; one that its peaks hold more than the tolerance under
// the median may lie there, down to the most the rule allows. Moving no
// further than needed keeps the presets the peaks hold nearest to the others.
namespace LevelTarget
{
    struct Rule
    {
        double toleranceDb = 3.0;            // every preset within this of the median
        double fixedWindowDb = 2.0;          // where the plan puts a preset that cannot move
        double mostUnderTheMedianDb = 6.0;   // a preset its peaks hold down, no further under
        double peakCeiling = -1.0;           // no movable preset peaks above it
        double marginDb = 0.2;               // kept inside the limits where the target is chosen:
                                             // two of the output's steps, for the rounding and the settling
    };

    struct Preset
    {
        double program = 0.0;   // dB
        double peak = 0.0;      // dBFS, the highest on any performance
        bool fixed = false;
    };

    struct Plan
    {
        double target = 0.0;                   // the program loudness every movable preset is brought to
        double median = 0.0;                   // of all the presets' program loudness, once there
        std::vector<double> programs;          // each preset's program loudness, once there
        std::vector<std::size_t> heldByPeak;   // movable presets the peaks hold more than the tolerance under the median
        double missDb = 0.0;                   // how far the furthest preset lies outside the rule; 0 when none does
        std::size_t furthest = 0;              // that preset, when one does
    };

    Plan plan (const std::vector<Preset>& presets, const Rule& rule = {});

    // The middle value (the mean of the two middle ones for an even count); 0 for none.
    double median (std::vector<double> values);
}
