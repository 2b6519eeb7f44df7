// qorvane_presetlevel: measures how loud each factory preset plays the guitar
// phrase and, with --apply, moves each preset's amplifier output in the
// presets table so that all of them land on the same loudness.
//
//   qorvane_presetlevel                      prints the measurements
//   qorvane_presetlevel --apply TABLE        also rewrites TABLE's amp outputs
//
// Loudness is nonlinear in the amplifier output only where a later stage
// compresses, so a second round after regenerating the presets settles it.

#include "PresetMeasure.h"

#include "GuitarPhrase.h"
#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace
{
    // Every preset is brought to the loudness of "Default", which keeps every
    // layout default and so is never changed; no peak may pass the ceiling.
    const juce::String referencePreset = "Factory/Default";
    constexpr double peakCeiling = -1.0;

    struct Levelled
    {
        juce::String path;
        juce::String outputId;     // the selected amplifier's output parameter
        float output = 0.0f;       // its value now, dB
        double loudness = 0.0;
        double peak = 0.0;
    };

    Levelled measure (const PresetMeasure::Preset& preset, const std::vector<float>& phrase)
    {
        Levelled result;
        result.path = preset.path;

        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        processor->setStateInformation (preset.state.getData(), (int) preset.state.getSize());
        auto& tree = processor->getValueTreeState();
        const bool is777 = tree.getParameter (ParameterSpec::idOf (Param::channelSwitch))->getCurrentValueAsText() == "777";
        const auto outputParam = is777 ? Param::ampKleanOutput : Param::amp7170Output;
        result.outputId = ParameterSpec::idOf (outputParam);
        result.output = tree.getRawParameterValue (result.outputId)->load();

        const auto render = PresetMeasure::play (preset.state, phrase);
        result.loudness = PresetMeasure::loudness (render);
        result.peak = PresetMeasure::peakDecibels (render);
        return result;
    }

    float proposedOutput (const Levelled& l, double targetLoudness)
    {
        if (l.path == referencePreset)
            return l.output;

        const double wanted = l.output + (targetLoudness - l.loudness);
        return (float) std::clamp (std::round (wanted * 10.0) / 10.0, -30.0, 30.0);
    }

    // Sets "id = value" in the table's section for `path`, replacing the line
    // if there is one, else adding it as the section's last entry.
    bool applyToTable (juce::StringArray& lines, const Levelled& l, float value)
    {
        const auto header = "[" + l.path + "]";
        int section = lines.indexOf (header);

        if (section < 0)
            return false;

        int end = section + 1;

        while (end < lines.size() && ! lines[end].trimStart().startsWith ("["))
            ++end;

        int lastEntry = section;
        const auto newLine = l.outputId + " = " + juce::String (value, 1);

        for (int i = section + 1; i < end; ++i)
        {
            const auto code = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

            if (code.upToFirstOccurrenceOf ("=", false, false).trim() == l.outputId)
            {
                lines.set (i, newLine + "   # levelled by qorvane_presetlevel");
                return true;
            }

            if (code.isNotEmpty())
                lastEntry = i;
        }

        lines.insert (lastEntry + 1, newLine + "   # levelled by qorvane_presetlevel");
        return true;
    }
}

int main (int argc, char** argv)
{
    juce::File table;

    if (argc == 3 && juce::String (argv[1]) == "--apply")
        table = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    else if (argc != 1)
    {
        std::fprintf (stderr, "usage: %s [--apply FactoryPresets.txt]\n", argv[0]);
        return 2;
    }

    // The processor may make preset folders under HOME: give it a disposable one.
    juce::TemporaryFile home;
    home.getFile().createDirectory();
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;

    const auto phrase = GuitarPhrase::render (PresetMeasure::sampleRate);
    std::vector<Levelled> results;

    for (const auto& preset : PresetMeasure::factoryPresets())
        results.push_back (measure (preset, phrase));

    const auto reference = std::find_if (results.begin(), results.end(),
                                         [] (const Levelled& l) { return l.path == referencePreset; });

    if (reference == results.end())
    {
        std::fprintf (stderr, "no %s preset to level against\n", referencePreset.toRawUTF8());
        return 1;
    }

    const double target = reference->loudness;
    double lowest = 1.0e9, highest = -1.0e9, loudestPeak = -1.0e9;
    std::printf ("%-34s %9s %8s %8s %8s\n", "preset", "loudness", "peak", "output", "levelled");

    for (const auto& l : results)
    {
        lowest = std::min (lowest, l.loudness);
        highest = std::max (highest, l.loudness);
        loudestPeak = std::max (loudestPeak, l.peak);
        std::printf ("%-34s %9.2f %8.2f %8.1f %8.1f\n", l.path.toRawUTF8(), l.loudness, l.peak, l.output, proposedOutput (l, target));
    }

    std::printf ("target %.2f dB (%s)\n", target, referencePreset.toRawUTF8());
    std::printf ("spread %.2f dB (from %.2f to %.2f), loudest peak %.2f dBFS (ceiling %.1f)\n",
                 highest - lowest, lowest, highest, loudestPeak, peakCeiling);

    if (table != juce::File())
    {
        juce::StringArray lines;
        lines.addLines (table.loadFileAsString());

        for (const auto& l : results)
            if (l.path != referencePreset && ! applyToTable (lines, l, proposedOutput (l, target)))
                std::fprintf (stderr, "%s: no section in the table\n", l.path.toRawUTF8());

        table.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
        std::printf ("wrote %s\n", table.getFullPathName().toRawUTF8());
    }

    home.getFile().deleteRecursively();
    return 0;
}
