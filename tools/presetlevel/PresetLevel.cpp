// qorvane_presetlevel: measures how loud each factory preset plays guitar, as
// its program loudness (its mean loudness over a set of performances, made in
// code and recorded), and with --apply moves each preset's amplifier output in
// the presets table so that every preset plays the tuning performances at one
// common program loudness, set where Default, which cannot move, lies near the
// median of all the presets', and as near under it as a preset's peaks allow.
//
//   qorvane_presetlevel                      prints the measurements on the tuning performances
//   qorvane_presetlevel --apply TABLE        also rewrites TABLE's amp outputs
//   qorvane_presetlevel --held-out           prints the same measurements on the held-out
//                                            performances, the check the tests make, and
//                                            changes nothing
//
// Only the tuning performances set the levels; the held-out ones are what the
// tests check them on.

#include "LevelTable.h"
#include "LevelTarget.h"
#include "PresetMeasure.h"

#include "GuitarPerformances.h"
#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

namespace
{
    // "Default" keeps every layout default: it lists no parameter, so its
    // level cannot move, and the common target follows it. It is the sound
    // every new instance starts with: a player who picks any other preset
    // after it should not hear the level jump.
    const juce::String defaultPreset = "Factory/Default";

    // Every preset's program loudness lies within 3 dB of the median of all
    // the presets', and none but Default peaks above -1 dBFS on any
    // performance. Only a preset that cannot come within 3 dB without passing
    // the ceiling may lie lower, and then at most 6 dB under the median. The
    // tool aims at the ceiling itself, puts Default within 2 dB of the median,
    // and where it chooses the target keeps two of the output's 0.1 dB steps
    // inside the limits, for the rounding and the settling.
    const LevelTarget::Rule rule;

    // The amplifier output is set in 0.1 dB steps; the stages after it are not
    // all linear (UNMUD, the safety limiter), so the levels are measured again
    // after each change until they settle.
    constexpr int maxRounds = 4;
    constexpr double settledDecibels = 0.06;

    using Performances = std::vector<PresetMeasure::Performance>;

    struct Levelled
    {
        juce::String path;
        juce::MemoryBlock state;
        juce::String outputId;           // the selected amplifier's output parameter
        float original = 0.0f;           // its value in the table now, dB
        float output = 0.0f;             // the value being tried, dB
        std::vector<double> loudness;    // per performance
        std::vector<double> peaks;
        double program = 0.0;            // the mean of the loudness over the performances
        double peak = 0.0;               // the loudest on any performance
        bool ceilingWins = false;        // while levelling: the peak, not the target, sets the output

        bool isDefault() const { return path == defaultPreset; }
    };

    std::unique_ptr<QorvaneAudioProcessor> processorFor (const juce::MemoryBlock& state)
    {
        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        processor->setStateInformation (state.getData(), (int) state.getSize());
        return processor;
    }

    // The preset's bytes with its amplifier output at `value`, saved as the processor saves them.
    juce::MemoryBlock withOutput (const Levelled& l, float value)
    {
        auto processor = processorFor (l.state);
        auto* parameter = processor->getValueTreeState().getParameter (l.outputId);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        juce::MemoryBlock bytes;
        processor->getStateInformation (bytes);
        return bytes;
    }

    void measure (Levelled& l, const Performances& performances)
    {
        const auto state = l.output == l.original ? l.state : withOutput (l, l.output);
        l.loudness.clear();
        l.peaks.clear();

        for (const auto& p : performances)
        {
            const auto render = PresetMeasure::play (state, p.samples);
            l.loudness.push_back (PresetMeasure::loudness (render));
            l.peaks.push_back (PresetMeasure::peakDecibels (render));
        }

        l.program = std::accumulate (l.loudness.begin(), l.loudness.end(), 0.0) / (double) l.loudness.size();
        l.peak = *std::max_element (l.peaks.begin(), l.peaks.end());
    }

    Levelled load (const PresetMeasure::Preset& preset)
    {
        Levelled l;
        l.path = preset.path;
        l.state = preset.state;

        auto processor = processorFor (preset.state);
        auto& tree = processor->getValueTreeState();
        const bool is777 = tree.getParameter (ParameterSpec::idOf (Param::channelSwitch))->getCurrentValueAsText() == "777";
        l.outputId = ParameterSpec::idOf (is777 ? Param::ampKleanOutput : Param::amp7170Output);
        l.original = l.output = tree.getRawParameterValue (l.outputId)->load();
        return l;
    }

    //==========================================================================
    // Where a preset stands by the program rule.
    struct Standing
    {
        double distance = 0.0;       // program loudness less the median of all the presets'
        bool fixed = false;          // Default: held to the median like every preset, but its peaks cannot move
        bool heldByPeak = false;     // 3 to 6 dB under, where lifting it to 3 dB under would pass the ceiling
        juce::String fault;          // empty when it keeps the rules
    };

    double programMedian (const std::vector<Levelled>& results)
    {
        std::vector<double> programs;

        for (const auto& l : results)
            programs.push_back (l.program);

        return LevelTarget::median (programs);
    }

    Standing standingOf (const Levelled& l, double middle)
    {
        Standing s;
        s.distance = l.program - middle;
        s.fixed = l.isDefault();

        juce::StringArray faults;

        if (! s.fixed && l.peak > rule.peakCeiling)
            faults.add ("peaks at " + juce::String (l.peak, 2) + " dBFS");

        if (s.distance > rule.toleranceDb)
            faults.add ("too loud");
        else if (s.distance < -rule.toleranceDb && s.fixed)
            faults.add ("too quiet");
        else if (s.distance < -rule.toleranceDb)
        {
            const double liftedPeak = l.peak + (-rule.toleranceDb - s.distance);
            s.heldByPeak = s.distance >= -rule.mostUnderTheMedianDb && liftedPeak > rule.peakCeiling;

            if (! s.heldByPeak)
                faults.add (s.distance < -rule.mostUnderTheMedianDb ? "too quiet, even for the peak rule"
                                                                    : "too quiet, with room under the ceiling (lifted to "
                                                                          + juce::String (-rule.toleranceDb, 0) + " dB it peaks at "
                                                                          + juce::String (liftedPeak, 2) + " dBFS)");
        }

        s.fault = faults.joinIntoString ("; ");
        return s;
    }

    void printPerformances (const Performances& performances)
    {
        std::printf ("performances (DI level)\n");

        for (const auto& p : performances)
        {
            double peak = 0.0, sum = 0.0;

            for (auto s : p.samples)
            {
                peak = std::max (peak, (double) std::abs (s));
                sum += (double) s * s;
            }

            // The DI's own loudness, mono: both channels of the meter carry it, hence the 3 dB.
            const double diLoudness = PresetMeasure::loudness ({ p.samples, p.samples }) - 10.0 * std::log10 (2.0);

            std::printf ("  %-30s %5.1f s  peak %6.1f dBFS  RMS %6.1f dBFS  loudness %6.1f  %s\n", p.name.c_str(),
                         (double) p.samples.size() / PresetMeasure::sampleRate, 20.0 * std::log10 (std::max (1.0e-10, peak)),
                         10.0 * std::log10 (std::max (1.0e-20, sum / (double) p.samples.size())), diLoudness, p.playing.c_str());
        }
    }

    // The presets against one another on these performances: per preset its
    // program loudness, distance from the median, highest peak and standing;
    // per performance its median, spread (loudest less quietest preset) and
    // the preset furthest from its median, with and without Default; per set
    // (made in code, recorded) the highest peak of any preset but Default,
    // which the ceiling does not hold; the presets the peak rule holds under
    // the median. Returns how many presets break the rules.
    int printPresets (const std::vector<Levelled>& results, const Performances& performances)
    {
        const double middle = programMedian (results);
        int broken = 0;
        juce::StringArray held;

        std::printf ("\n%-30s %8s %8s %7s %6s  %-30s %s\n", "preset", "program", "from med", "peak", "output", "peak on", "standing");

        for (const auto& l : results)
        {
            const auto s = standingOf (l, middle);
            const auto loudest = (size_t) (std::max_element (l.peaks.begin(), l.peaks.end()) - l.peaks.begin());
            const juce::String standing = s.fault.isNotEmpty() ? "BREAKS: " + s.fault
                                        : s.fixed ? "ok, fixed (lists no parameter)"
                                        : s.heldByPeak ? "held under by the peak rule" : "ok";
            std::printf ("%-30s %8.2f %+8.2f %7.2f %6.1f  %-30s %s\n", l.path.toRawUTF8(), l.program, s.distance, l.peak,
                         l.output, performances[loudest].name.c_str(), standing.toRawUTF8());

            broken += s.fault.isNotEmpty() ? 1 : 0;

            if (s.heldByPeak)
                held.add (l.path + " at " + juce::String (s.distance, 2) + " dB, peak " + juce::String (l.peak, 2)
                          + " dBFS, " + juce::String (l.peak + (-rule.toleranceDb - s.distance), 2) + " dBFS lifted to -3 dB");
        }

        std::printf ("median program loudness %.2f dB (all %d presets); %s may peak past the ceiling\n", middle,
                     (int) results.size(), defaultPreset.toRawUTF8());

        // Across all the presets, then with Default left out.
        std::printf ("\n%-30s %8s %8s  %-36s %8s  %s\n", "performance", "median", "spread", "furthest from the median",
                     "spread", "furthest, Default out");

        for (size_t p = 0; p < performances.size(); ++p)
        {
            std::printf ("%-30s", performances[p].name.c_str());

            for (const bool withDefault : { true, false })
            {
                std::vector<double> column;
                std::vector<const Levelled*> who;

                for (const auto& l : results)
                    if (withDefault || ! l.isDefault())
                    {
                        column.push_back (l.loudness[p]);
                        who.push_back (&l);
                    }

                const double performanceMedian = LevelTarget::median (column);
                const auto [lowest, highest] = std::minmax_element (column.begin(), column.end());
                const auto furthest = (size_t) (std::max_element (column.begin(), column.end(),
                                                                  [&] (double a, double b)
                                                                  { return std::abs (a - performanceMedian) < std::abs (b - performanceMedian); })
                                                - column.begin());
                const double offset = column[furthest] - performanceMedian;
                const auto named = who[furthest]->path + (offset >= 0.0 ? " +" : " ") + juce::String (offset, 2);

                if (withDefault)
                    std::printf (" %8.2f %8.2f  %-36s", performanceMedian, *highest - *lowest, named.toRawUTF8());
                else
                    std::printf (" %8.2f  %s\n", *highest - *lowest, named.toRawUTF8());
            }
        }

        for (const bool recorded : { false, true })
        {
            double peak = -1.0e9;
            juce::String where;

            for (const auto& l : results)
                for (size_t p = 0; p < performances.size(); ++p)
                    if (! l.isDefault() && performances[p].recorded == recorded && l.peaks[p] > peak)
                    {
                        peak = l.peaks[p];
                        where = l.path + " on " + performances[p].name;
                    }

            if (where.isNotEmpty())
                std::printf ("highest peak, %s: %.2f dBFS (%s)\n", recorded ? "recorded" : "made in code", peak, where.toRawUTF8());
        }

        std::printf ("held under the median by the peak rule: %s\n",
                     held.isEmpty() ? "none" : held.joinIntoString ("; ").toRawUTF8());
        std::printf ("%s\n", broken == 0 ? "every preset keeps the rules"
                                         : (juce::String (broken) + " presets break the rules").toRawUTF8());
        return broken;
    }

    //==========================================================================
    std::vector<LevelTarget::Preset> planned (const std::vector<Levelled>& results)
    {
        std::vector<LevelTarget::Preset> presets;

        for (const auto& l : results)
            presets.push_back ({ l.program, l.peak, l.isDefault() });

        return presets;
    }

    // The target the presets are levelled to, or an empty result when no
    // target keeps the rule: then it says which preset misses, and by how much.
    std::optional<double> targetFor (const std::vector<Levelled>& results)
    {
        const auto plan = LevelTarget::plan (planned (results), rule);

        if (plan.missDb > 0.0)
        {
            const auto& l = results[plan.furthest];
            std::printf ("no common target keeps the rule: at %.2f dB (median %.2f dB) %s lies %+.2f dB from the median, "
                         "%.2f dB past what the rule allows it\n",
                         plan.target, plan.median, l.path.toRawUTF8(), plan.programs[plan.furthest] - plan.median, plan.missDb);
            return {};
        }

        return plan.target;
    }

    // The next output to try: the program onto the target, unless that pushes
    // a peak past the aim; in 0.1 dB steps, rounded away from the ceiling.
    float nextOutput (Levelled& l, double target)
    {
        const double forLoudness = l.output + (target - l.program);
        const double forPeak = l.output + (rule.peakCeiling - l.peak);
        l.ceilingWins = forPeak < forLoudness;
        const double wanted = std::min (forLoudness, forPeak);
        const double stepped = l.ceilingWins ? std::floor (wanted * 10.0 + 1.0e-6) / 10.0 : std::round (wanted * 10.0) / 10.0;
        return (float) std::clamp (stepped, -30.0, 30.0);
    }

    void levelTo (Levelled& l, double target, const Performances& performances)
    {
        for (int round = 0; round < maxRounds; ++round)
        {
            const float next = nextOutput (l, target);

            // A preset already on the target stays where it is, whichever side
            // of a half step it lies, so that levelling a levelled table again
            // changes nothing.
            if (next == l.output || (! l.ceilingWins && std::abs (l.program - target) < settledDecibels))
                break;

            l.output = next;
            measure (l, performances);
        }

        // The last step may have settled just past the aim.
        while (l.peak > rule.peakCeiling && l.output > -30.0f)
        {
            l.output = (float) (std::round (l.output * 10.0) / 10.0 - 0.1);
            l.ceilingWins = true;
            measure (l, performances);
        }
    }

    int run (const juce::File& table, GuitarPerformances::Use use)
    {
        juce::StringArray problems;
        const auto performances = PresetMeasure::performancesOf (use, PresetMeasure::recordedFolder(), problems);

        if (! problems.isEmpty())
        {
            std::fprintf (stderr, "%s\n", problems.joinIntoString ("\n").toRawUTF8());
            return 1;
        }

        printPerformances (performances);

        std::vector<Levelled> results;

        for (const auto& preset : PresetMeasure::factoryPresets())
        {
            results.push_back (load (preset));
            measure (results.back(), performances);
        }

        const auto reference = std::find_if (results.begin(), results.end(), [] (const Levelled& l) { return l.isDefault(); });

        if (reference == results.end())
        {
            std::fprintf (stderr, "no %s preset\n", defaultPreset.toRawUTF8());
            return 1;
        }

        std::printf ("\nas the presets are now, on the %s performances:", use == GuitarPerformances::Use::heldOut ? "held-out" : "tuning");
        const int broken = printPresets (results, performances);

        if (table == juce::File())
            return use == GuitarPerformances::Use::heldOut && broken > 0 ? 1 : 0;

        // Every preset but Default onto the common target, or as near under it
        // as its peaks allow. The stages after the output are not a plain
        // gain, so the target is planned again from the presets as they then
        // play, and they are levelled again until it stands still.
        auto target = targetFor (results);

        for (int pass = 0; target && pass < maxRounds; ++pass)
        {
            std::printf ("\nlevelling to %.2f dB\n", *target);

            for (auto& l : results)
                if (! l.isDefault())
                    levelTo (l, *target, performances);

            const auto again = targetFor (results);

            if (! again || std::abs (*again - *target) < settledDecibels)
                break;

            target = again;
        }

        if (! target)
        {
            std::printf ("the table is left as it was\n");
            return 1;
        }

        std::printf ("\nlevelled, at %.2f dB:", *target);
        const int brokenNow = printPresets (results, performances);
        const double defaultDistance = reference->program - programMedian (results);
        std::printf ("%s lies %+.2f dB from the median (at most %.1f dB away on this part)\n", defaultPreset.toRawUTF8(),
                     defaultDistance, rule.fixedWindowDb);

        if (brokenNow > 0 || std::abs (defaultDistance) > rule.fixedWindowDb)
        {
            std::printf ("the table is left as it was\n");
            return 1;
        }

        for (const auto& l : results)
            if (! l.isDefault() && l.ceilingWins && l.program < *target - 0.1)
                std::printf ("held under the target by the ceiling: %s, %.2f dB under it, peak %.2f dBFS\n",
                             l.path.toRawUTF8(), *target - l.program, l.peak);

        if (reference->peak > rule.peakCeiling)
            std::printf ("note: %s, which cannot move, peaks at %.2f dBFS\n", defaultPreset.toRawUTF8(), reference->peak);

        std::vector<LevelTable::Output> outputs;

        for (const auto& l : results)
            if (! l.isDefault())
                outputs.push_back ({ l.path, l.outputId, l.output });

        juce::StringArray missing;
        const auto text = LevelTable::withOutputs (table.loadFileAsString(), outputs, missing);

        for (const auto& path : missing)
            std::fprintf (stderr, "%s: no section in the table\n", path.toRawUTF8());

        if (! table.replaceWithText (text, false, false, "\n"))
        {
            std::fprintf (stderr, "could not write %s\n", table.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("wrote %s\n", table.getFullPathName().toRawUTF8());
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::File table;
    auto use = GuitarPerformances::Use::tuning;

    if (argc == 3 && juce::String (argv[1]) == "--apply")
        table = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    else if (argc == 2 && juce::String (argv[1]) == "--held-out")
        use = GuitarPerformances::Use::heldOut;
    else if (argc != 1)
    {
        std::fprintf (stderr, "usage: %s [--apply FactoryPresets.txt | --held-out]\n", argv[0]);
        return 2;
    }

    // Refused before the long measurement, and never replaced by a table of nothing.
    if (table != juce::File() && ! table.existsAsFile())
    {
        std::fprintf (stderr, "%s: no such file\n", table.getFullPathName().toRawUTF8());
        return 1;
    }

    // The processor may make preset folders under HOME: give it a disposable one.
    juce::TemporaryFile home;
    home.getFile().createDirectory();
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (table, use);
    }

    home.getFile().deleteRecursively();
    return result;
}
