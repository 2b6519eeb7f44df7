// qorvane_presetlevel: measures how loud each factory preset plays the tuning
// performances and, with --apply, moves each preset's amplifier output in the
// presets table so that every preset's median loudness over them lands on
// Default's, as long as no peak passes the ceiling.
//
//   qorvane_presetlevel                      prints the measurements
//   qorvane_presetlevel --apply TABLE        also rewrites TABLE's amp outputs
//   qorvane_presetlevel --held-out           prints the same measurements on the
//                                            held-out performances, and changes nothing
//   qorvane_presetlevel --recorded DIR       prints them on the synthetic held-out
//                                            performances and on the recorded ones in
//                                            DIR (*.flac), and searches for outputs
//                                            that would balance both; changes nothing
//
// Only the tuning performances set the levels; the held-out ones are what the
// tests check them on.

#include "PresetMeasure.h"

#include "GuitarPerformances.h"
#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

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

    //==========================================================================
    // Recorded performances: mono FLAC files at the measuring rate, already at
    // a DI's level. A file named "...HeldOut" belongs to the held-out part.
    std::vector<Performance> loadRecorded (const juce::File& folder)
    {
        juce::FlacAudioFormat flac;
        std::vector<Performance> performances;
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.flac");
        files.sort();

        for (const auto& file : files)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));

            if (reader == nullptr || reader->sampleRate != PresetMeasure::sampleRate || reader->numChannels != 1)
            {
                std::fprintf (stderr, "%s: not a mono FLAC file at 48 kHz\n", file.getFullPathName().toRawUTF8());
                continue;
            }

            juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
            reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, false);

            Performance p;
            p.info.name = file.getFileNameWithoutExtension().toStdString();
            p.info.playing = "recorded: " + file.getFileName().toStdString();
            p.info.use = p.info.name.size() > 7 && p.info.name.compare (p.info.name.size() - 7, 7, "HeldOut") == 0
                             ? GuitarPerformances::Use::heldOut : GuitarPerformances::Use::tuning;
            p.info.seconds = (double) reader->lengthInSamples / reader->sampleRate;
            p.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
            performances.push_back (std::move (p));
        }

        return performances;
    }

    // Loudness of preset i on performance p with each preset's output moved by
    // `gains` dB, taking the output as a plain gain (it is, up to UNMUD and the
    // limiter, which the replay below checks).
    using Matrix = std::vector<std::vector<double>>;

    // What the balance check asks of outputs, as a plain gain each: the
    // largest distance of a preset from a performance's median, and whether
    // any preset peaks above the ceiling. With `peaks` given, the check's
    // allowance holds: a preset may lie more than the tolerance under the
    // median when lifting it that far would take its loudest peak (`peaks`:
    // per preset, over every performance here) past the ceiling less the
    // margin; such a preset counts as at the tolerance.
    struct Verdict
    {
        double worst = 0.0;
        bool overCeiling = false;

        double score() const { return worst + (overCeiling ? 1000.0 : 0.0); }
    };

    constexpr double toleranceLu = 3.0;
    constexpr double ceilingMarginDb = 0.5;

    Verdict judge (const Matrix& loudness, const Matrix& peakOn, const std::vector<size_t>& columns,
                   const std::vector<double>& gains, const std::vector<double>& peaks)
    {
        Verdict v;

        for (auto p : columns)
        {
            std::vector<double> column;

            for (size_t i = 0; i < loudness.size(); ++i)
                column.push_back (loudness[i][p] + gains[i]);

            const double middle = median (column);

            for (size_t i = 0; i < column.size(); ++i)
            {
                double offset = column[i] - middle;

                if (! peaks.empty())
                {
                    v.overCeiling = v.overCeiling || peakOn[i][p] + gains[i] > peakCeiling;

                    if (offset < -toleranceLu && peaks[i] + gains[i] + (-toleranceLu - offset) > peakCeiling - ceilingMarginDb)
                        offset = -toleranceLu;
                }

                v.worst = std::max (v.worst, std::abs (offset));
            }
        }

        return v;
    }

    // The smallest spread (loudest less quietest preset) that any outputs can
    // give on every performance of `columns` at once, and outputs that give it.
    // Outputs g hold the spread to S when g_i - g_j <= S - max_p (L_ip - L_jp)
    // for every pair: difference constraints, feasible when their graph has no
    // negative cycle. The reference's output stays.
    double smallestSpread (const Matrix& loudness, const std::vector<size_t>& columns, size_t reference,
                           std::vector<double>& gains)
    {
        const size_t n = loudness.size();
        Matrix most (n, std::vector<double> (n, -1.0e9));

        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                for (auto p : columns)
                    most[i][j] = std::max (most[i][j], loudness[i][p] - loudness[j][p]);

        const auto feasible = [&] (double spread, std::vector<double>* solution)
        {
            // d[j][i]: the tightest bound on g_i - g_j.
            Matrix d (n, std::vector<double> (n, 0.0));

            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j)
                    d[j][i] = i == j ? 0.0 : spread - most[i][j];

            for (size_t k = 0; k < n; ++k)
                for (size_t j = 0; j < n; ++j)
                    for (size_t i = 0; i < n; ++i)
                        d[j][i] = std::min (d[j][i], d[j][k] + d[k][i]);

            for (size_t i = 0; i < n; ++i)
                if (d[i][i] < -1.0e-9)
                    return false;

            // The loudest each may be against the reference: the shortest
            // paths from it meet every bound at once.
            if (solution != nullptr)
                for (size_t i = 0; i < n; ++i)
                    (*solution)[i] = d[reference][i];

            return true;
        };

        double low = 0.0, high = 100.0;

        if (! feasible (high, nullptr))
            return std::numeric_limits<double>::infinity();

        for (int step = 0; step < 40; ++step)
        {
            const double middle = 0.5 * (low + high);
            (feasible (middle, nullptr) ? high : low) = middle;
        }

        gains.assign (n, 0.0);
        feasible (high, &gains);
        return high;
    }

    // Outputs that bring the presets close to each performance's median on
    // `columns`: from `gains`, each preset in turn moved to where the verdict
    // is best, in 0.1 dB steps, until none moves. A search: what it finds can
    // be beaten, but not below its bound (half the smallest spread, where no
    // preset is excused by the ceiling).
    std::vector<double> nearestMedians (const Matrix& loudness, const Matrix& peakOn, const std::vector<size_t>& columns,
                                        size_t reference, std::vector<double> gains, const std::vector<double>& peaks)
    {
        for (int round = 0; round < 20; ++round)
        {
            bool moved = false;

            for (size_t i = 0; i < gains.size(); ++i)
            {
                if (i == reference)
                    continue;

                const double start = gains[i];
                double best = judge (loudness, peakOn, columns, gains, peaks).score(), bestGain = start;

                for (int step = -150; step <= 150; ++step)
                {
                    gains[i] = start + 0.1 * step;
                    const double score = judge (loudness, peakOn, columns, gains, peaks).score();

                    if (score < best - 1.0e-6)
                    {
                        best = score;
                        bestGain = gains[i];
                    }
                }

                gains[i] = bestGain;
                moved = moved || bestGain != start;
            }

            if (! moved)
                break;
        }

        return gains;
    }

    int searchRecorded (const juce::File& folder)
    {
        std::vector<Performance> performances;

        for (const auto& p : GuitarPerformances::of (GuitarPerformances::Use::heldOut))
            performances.push_back ({ p, GuitarPerformances::render (p, PresetMeasure::sampleRate) });

        const size_t synthetic = performances.size();

        for (auto& p : loadRecorded (folder))
            performances.push_back (std::move (p));

        if (performances.size() == synthetic)
        {
            std::fprintf (stderr, "%s: no recorded performances\n", folder.getFullPathName().toRawUTF8());
            return 1;
        }

        printPerformances (performances);

        std::vector<Levelled> results;

        for (const auto& preset : PresetMeasure::factoryPresets())
        {
            results.push_back (load (preset));
            measure (results.back(), performances);
        }

        const auto reference = (size_t) (std::find_if (results.begin(), results.end(),
                                                       [] (const Levelled& l) { return l.path == referencePreset; }) - results.begin());

        if (reference == results.size())
        {
            std::fprintf (stderr, "no %s preset\n", referencePreset.toRawUTF8());
            return 1;
        }

        std::printf ("\nas the presets are now, synthetic held-out then recorded performances:");
        printPresets (results, performances, results[reference].median);

        // Per performance, the presets furthest from its median.
        std::printf ("\nfurthest from each performance's median (LU):\n");

        for (size_t p = 0; p < performances.size(); ++p)
        {
            std::vector<double> column;

            for (const auto& l : results)
                column.push_back (l.loudness[p]);

            const double middle = median (column);
            std::vector<size_t> order (results.size());

            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;

            std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return std::abs (column[a] - middle) > std::abs (column[b] - middle); });
            std::printf ("  %-30s", performances[p].info.name.c_str());

            for (size_t k = 0; k < 4; ++k)
                std::printf ("  %s %+.1f", results[order[k]].path.fromFirstOccurrenceOf ("/", false, false).toRawUTF8(), column[order[k]] - middle);

            std::printf ("\n");
        }

        Matrix loudness, peakOn;
        std::vector<double> peaks;

        for (const auto& l : results)
        {
            loudness.push_back (l.loudness);
            peakOn.push_back (l.peaks);
            peaks.push_back (l.peak);
        }

        std::vector<size_t> syntheticHeldOut, recordedHeldOut, bothHeldOut, everything;

        for (size_t p = 0; p < performances.size(); ++p)
        {
            everything.push_back (p);

            if (performances[p].info.use != GuitarPerformances::Use::heldOut)
                continue;

            (p < synthetic ? syntheticHeldOut : recordedHeldOut).push_back (p);
            bothHeldOut.push_back (p);
        }

        struct Set
        {
            const char* name;
            const std::vector<size_t>* columns;
        };

        const Set sets[] { { "synthetic held-out", &syntheticHeldOut }, { "recorded held-out", &recordedHeldOut },
                           { "both held-out", &bothHeldOut }, { "every performance here", &everything } };

        std::printf ("\nif each output were a plain gain (Default's stays):\n");
        std::printf ("%-24s %6s %6s %6s %6s %7s %7s %s\n", "performances", "spread", "worst", "best", "bound",
                     "search", "+ceil", "over ceiling now / after search");

        std::vector<double> bestGains;
        const std::vector<double> none (results.size(), 0.0);

        for (const auto& set : sets)
        {
            if (set.columns->empty())
                continue;

            double spreadNow = 0.0;

            for (auto p : *set.columns)
            {
                double lowest = 1.0e9, highest = -1.0e9;

                for (const auto& row : loudness)
                {
                    lowest = std::min (lowest, row[p]);
                    highest = std::max (highest, row[p]);
                }

                spreadNow = std::max (spreadNow, highest - lowest);
            }

            std::vector<double> gains;
            const double spread = smallestSpread (loudness, *set.columns, reference, gains);

            // From the outputs as they are and from the smallest spread's, without and then with the ceiling.
            auto plain = nearestMedians (loudness, peakOn, *set.columns, reference, none, {});
            const auto plainFromSpread = nearestMedians (loudness, peakOn, *set.columns, reference, gains, {});

            if (judge (loudness, peakOn, *set.columns, plainFromSpread, {}).score() < judge (loudness, peakOn, *set.columns, plain, {}).score())
                plain = plainFromSpread;

            auto withCeiling = nearestMedians (loudness, peakOn, *set.columns, reference, none, peaks);
            const auto withCeilingFromPlain = nearestMedians (loudness, peakOn, *set.columns, reference, plain, peaks);

            if (judge (loudness, peakOn, *set.columns, withCeilingFromPlain, peaks).score() < judge (loudness, peakOn, *set.columns, withCeiling, peaks).score())
                withCeiling = withCeilingFromPlain;

            const auto found = judge (loudness, peakOn, *set.columns, withCeiling, peaks);
            std::printf ("%-24s %6.2f %6.2f %6.2f %6.2f %7.2f %7.2f %s / %s\n", set.name, spreadNow,
                         judge (loudness, peakOn, *set.columns, none, {}).worst, spread, 0.5 * spread,
                         judge (loudness, peakOn, *set.columns, plain, {}).worst, found.worst,
                         judge (loudness, peakOn, *set.columns, none, peaks).overCeiling ? "yes" : "no",
                         found.overCeiling ? "yes" : "no");

            if (set.columns == &bothHeldOut)
                bestGains = withCeiling;
        }

        std::printf ("spread: loudest less quietest preset now, on the set's worst performance; worst: the largest\n"
                     "|offset| from a performance's median now; best: the least spread any outputs give on every\n"
                     "performance of the set at once; bound: half of it, below which no outputs bring every preset\n"
                     "to the median (unless the ceiling excuses it); search: the largest |offset| the outputs found\n"
                     "by the search give; +ceil: the same with no peak above %.1f dBFS and a preset that the ceiling\n"
                     "holds down counted at the tolerance, as the balance check counts it.\n", peakCeiling);

        if (bestGains.empty())
            return 0;

        // The outputs found for both held-out parts, played again for real.
        for (size_t i = 0; i < results.size(); ++i)
        {
            auto& l = results[i];
            l.output = (float) std::clamp (std::round ((l.original + bestGains[i]) * 10.0) / 10.0, -30.0, 30.0);
            measure (l, performances);
        }

        std::printf ("\nwith the outputs the search found for both held-out parts, played again:");
        printPresets (results, performances, results[reference].median);
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::File table, recorded;
    auto use = GuitarPerformances::Use::tuning;

    if (argc == 3 && juce::String (argv[1]) == "--apply")
        table = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    else if (argc == 3 && juce::String (argv[1]) == "--recorded")
        recorded = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    else if (argc == 2 && juce::String (argv[1]) == "--held-out")
        use = GuitarPerformances::Use::heldOut;
    else if (argc != 1)
    {
        std::fprintf (stderr, "usage: %s [--apply FactoryPresets.txt | --held-out | --recorded DIR]\n", argv[0]);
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

    if (recorded != juce::File())
    {
        const int result = searchRecorded (recorded);
        home.getFile().deleteRecursively();
        return result;
    }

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
