// qorvane_presetlevel: measures how loud each factory preset plays the tuning
// performances and, with --apply, moves each preset's amplifier output in the
// presets table so that every preset's median loudness over them lands on
// Default's, as long as no peak passes the ceiling.
//
//   qorvane_presetlevel                      prints the measurements
//   qorvane_presetlevel --apply TABLE        also rewrites TABLE's amp outputs
//   qorvane_presetlevel --held-out           prints the same measurements on the
//                                            held-out performances, and changes nothing
//
// Only the tuning performances set the levels; the held-out ones are what the
// tests check them on.

#include "PresetMeasure.h"

#include "GuitarPerformances.h"
#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
    // Every preset is brought to the loudness of "Default", which keeps every
    // layout default and so is never changed.
    const juce::String referencePreset = "Factory/Default";

    // No preset may peak above -1 dBFS on any performance. The tool aims half
    // a decibel lower, since the held-out performances it never hears may peak
    // higher than the ones it does (the tests allow for the same margin).
    constexpr double peakCeiling = -1.0;
    constexpr double peakAim = -1.5;

    // The amplifier output is set in 0.1 dB steps; the stages after it are not
    // all linear (UNMUD, the safety limiter), so the levels are measured again
    // after each change until they settle.
    constexpr int maxRounds = 4;
    constexpr double settledDecibels = 0.06;

    struct Performance
    {
        GuitarPerformances::Performance info;
        std::vector<float> samples;
    };

    struct Levelled
    {
        juce::String path;
        juce::MemoryBlock state;
        juce::String outputId;           // the selected amplifier's output parameter
        float original = 0.0f;           // its value in the table now, dB
        float output = 0.0f;             // the value being tried, dB
        std::vector<double> loudness;    // per tuning performance
        std::vector<double> peaks;
        double median = 0.0;
        double peak = 0.0;               // the loudest on any tuning performance
        bool ceilingWins = false;        // while levelling: the peak, not the median, sets the output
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

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const size_t n = values.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
    }

    void measure (Levelled& l, const std::vector<Performance>& performances)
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

        l.median = median (l.loudness);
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

    // The next output to try: the median onto the target, unless that pushes
    // a peak past the aim; in 0.1 dB steps, rounded away from the ceiling.
    float nextOutput (Levelled& l, double target)
    {
        const double forLoudness = l.output + (target - l.median);
        const double forPeak = l.output + (peakAim - l.peak);
        l.ceilingWins = forPeak < forLoudness;
        const double wanted = std::min (forLoudness, forPeak);
        const double stepped = l.ceilingWins ? std::floor (wanted * 10.0 + 1.0e-6) / 10.0 : std::round (wanted * 10.0) / 10.0;
        return (float) std::clamp (stepped, -30.0, 30.0);
    }

    // Sets "id = value" in the table's section for `path`, replacing the line
    // if there is one, else adding it as the section's last entry.
    bool applyToTable (juce::StringArray& lines, const Levelled& l)
    {
        const auto header = "[" + l.path + "]";
        int section = lines.indexOf (header);

        if (section < 0)
            return false;

        int end = section + 1;

        while (end < lines.size() && ! lines[end].trimStart().startsWith ("["))
            ++end;

        int lastEntry = section;
        const auto newLine = l.outputId + " = " + juce::String (l.output, 1) + "   # levelled by qorvane_presetlevel";

        for (int i = section + 1; i < end; ++i)
        {
            const auto code = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

            if (code.upToFirstOccurrenceOf ("=", false, false).trim() == l.outputId)
            {
                lines.set (i, newLine);
                return true;
            }

            if (code.isNotEmpty())
                lastEntry = i;
        }

        lines.insert (lastEntry + 1, newLine);
        return true;
    }

    void printPerformances (const std::vector<Performance>& performances)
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

            std::printf ("  %-24s %5.1f s  peak %6.1f dBFS  RMS %6.1f dBFS  loudness %6.1f  %s\n", p.info.name.c_str(),
                         p.info.seconds, 20.0 * std::log10 (std::max (1.0e-10, peak)),
                         10.0 * std::log10 (std::max (1.0e-20, sum / (double) p.samples.size())), diLoudness, p.info.playing.c_str());
        }
    }

    void printPresets (const std::vector<Levelled>& results, const std::vector<Performance>& performances, double target)
    {
        // Each preset against the others: LU from each performance's median
        // across the presets, one column per performance in the order above.
        std::vector<double> medians;

        for (size_t t = 0; t < performances.size(); ++t)
        {
            std::vector<double> column;

            for (const auto& l : results)
                column.push_back (l.loudness[t]);

            medians.push_back (median (column));
        }

        std::printf ("\n%-30s %7s %6s %6s  %s\n", "preset", "median", "peak", "output", "LU from each performance's median");

        for (const auto& l : results)
        {
            std::printf ("%-30s %7.2f %6.1f %6.1f ", l.path.toRawUTF8(), l.median, l.peak, l.output);

            for (size_t t = 0; t < performances.size(); ++t)
                std::printf (" %+5.1f", l.loudness[t] - medians[t]);

            const auto loudest = (size_t) (std::max_element (l.peaks.begin(), l.peaks.end()) - l.peaks.begin());
            const bool heldByCeiling = l.peak > peakAim - 0.15 && l.median < target - 0.1;
            std::printf ("  peak on %s%s\n", performances[loudest].info.name.c_str(), heldByCeiling ? ", ceiling" : "");
        }

        std::printf ("\n%-24s %9s %9s %9s\n", "performance", "median", "spread", "max peak");

        for (size_t t = 0; t < performances.size(); ++t)
        {
            double lowest = 1.0e9, highest = -1.0e9, peak = -1.0e9;

            for (const auto& l : results)
            {
                lowest = std::min (lowest, l.loudness[t]);
                highest = std::max (highest, l.loudness[t]);
                peak = std::max (peak, l.peaks[t]);
            }

            std::printf ("%-24s %9.2f %9.2f %9.2f\n", performances[t].info.name.c_str(), medians[t], highest - lowest, peak);
        }

        std::printf ("target %.2f dB, the median of %s\n", target, referencePreset.toRawUTF8());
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
    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<Performance> performances;

    for (const auto& p : GuitarPerformances::of (use))
        performances.push_back ({ p, GuitarPerformances::render (p, PresetMeasure::sampleRate) });

    printPerformances (performances);

    std::vector<Levelled> results;

    for (const auto& preset : PresetMeasure::factoryPresets())
    {
        results.push_back (load (preset));
        measure (results.back(), performances);
    }

    const auto reference = std::find_if (results.begin(), results.end(),
                                         [] (const Levelled& l) { return l.path == referencePreset; });

    if (reference == results.end())
    {
        std::fprintf (stderr, "no %s preset to level against\n", referencePreset.toRawUTF8());
        return 1;
    }

    const double target = reference->median;
    std::printf ("\nas the presets are now:");
    printPresets (results, performances, target);

    if (table == juce::File())
    {
        home.getFile().deleteRecursively();
        return 0;
    }

    for (auto& l : results)
    {
        if (l.path == referencePreset)
            continue;

        for (int round = 0; round < maxRounds; ++round)
        {
            const float next = nextOutput (l, target);

            if (next == l.output && (l.ceilingWins || std::abs (l.median - target) < settledDecibels))
                break;

            l.output = next;
            measure (l, performances);
        }

        // The last step may have settled just past the aim.
        while (l.peak > peakAim && l.output > -30.0f)
        {
            l.output = (float) (std::round (l.output * 10.0) / 10.0 - 0.1);
            l.ceilingWins = true;
            measure (l, performances);
        }
    }

    std::printf ("\nlevelled:");
    printPresets (results, performances, target);

    if (reference->peak > peakCeiling)
        std::printf ("warning: %s itself peaks at %.2f dBFS\n", referencePreset.toRawUTF8(), reference->peak);

    juce::StringArray lines;
    lines.addLines (table.loadFileAsString());

    for (const auto& l : results)
        if (l.path != referencePreset && ! applyToTable (lines, l))
            std::fprintf (stderr, "%s: no section in the table\n", l.path.toRawUTF8());

    const bool written = table.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
    home.getFile().deleteRecursively();

    if (! written)
    {
        std::fprintf (stderr, "could not write %s\n", table.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("wrote %s\n", table.getFullPathName().toRawUTF8());
    return 0;
}
