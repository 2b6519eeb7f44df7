#include "standalone/StandaloneSettings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

// What the standalone program's settings file costs it at start, before its
// window shows and while it holds the lock every other copy of the program
// waits on: the check of the file, JUCE's parse of its text, and the removal
// of the values nested too deep. Each case is the worst file just inside one of the
// bounds the check sets (or all of them at once), so the times here are the
// longest a file the program accepts can make it wait; a file past any bound
// is set aside unread.
namespace
{
    namespace qs = juce::qorvane_standalone;

    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>");
    const juce::String footer ("</PROPERTIES>");

    juce::String value (const juce::String& name, const juce::String& text)
    {
        return "<VALUE name=\"" + name + "\" val=\"" + text + "\"/>";
    }

    // JUCE appends each entity, and each run of text between two, to the value
    // decoded so far by copying it whole: a value costs about its entities
    // times its length, which the check bounds, summed over the file. The
    // worst value at that bound has long runs between its entities, so that
    // the copies are as long as the value itself.
    constexpr int unitLength = 16384;   // "&gt;" and letters: 64 of them make a value of a mebibyte

    int entityCount()
    {
        const auto& bounds = qs::settingsValueBounds;
        return std::min (bounds.maxEntities, (int) std::sqrt ((double) bounds.maxWork / unitLength));
    }

    juce::String entityValue()
    {
        return value ("e", juce::String::repeatedString ("&gt;" + juce::String::repeatedString ("a", unitLength - 4),
                                                         entityCount()));
    }

    // JUCE looks each key up among those read before it.
    juce::String manyValues (int count)
    {
        juce::String values;
        for (int i = 0; i < count; ++i)
            values << value ("key" + juce::String (i), "1");
        return values;
    }

    // Keys compared as far as they can be before they differ: as many values
    // as the bound on key work lets in with keys of 127 bytes (128 x 1023 x
    // 1024 / 2, the elements before each counted from the root).
    juce::String longKeys()
    {
        juce::String values;
        for (int i = 0; i < 1023; ++i)
            values << value (juce::String (i).paddedLeft ('k', 127), "1");
        return values;
    }

    // As many names as a document may hold, as attributes of one value, going
    // round as many different ones as it may hold (with the root's, the
    // value's and its name and val), each of the longest length allowed, new
    // to JUCE's process-wide pool (the run's number sets them apart from the
    // names of earlier runs, still pooled) and sorting before the one read
    // before it, so that each insertion moves every name after it.
    juce::String manyNames (int run)
    {
        const auto prefix = juce::String::repeatedString ("a", ShallowXml::maximumNameLength - 12) + juce::String (run).paddedLeft ('0', 4);
        const int different = ShallowXml::maximumDistinctNames - 4;
        juce::String names;
        for (int i = ShallowXml::maximumNames - 4; --i >= 0;)
            names << " " << prefix << juce::String (i % different).paddedLeft ('0', 8) << "=\"\"";
        return "<VALUE name=\"names\" val=\"1\"" + names + "/>";
    }

    // Fills the file up to its size bound with one plain value.
    juce::String filledTo (const juce::String& values, juce::int64 size)
    {
        const auto used = (juce::int64) (header + values + value ("fill", {}) + footer).getNumBytesAsUTF8();
        return header + values + value ("fill", juce::String::repeatedString ("a", (int) (size - used))) + footer;
    }

    juce::String settingsText (int shape, int run)
    {
        switch (shape)
        {
            // Entities times length at its bound.
            case 0:  return header + entityValue() + footer;
            // As many values as the bound on '<' lets in (the header, the
            // root's two tags and one per value).
            case 1:  return header + manyValues (qs::maximumSettingsTags - 3) + footer;
            // As long a file as the bound on size lets in.
            case 2:  return filledTo ({}, qs::maximumSettingsFileSize);
            // Long keys up to the bound on key work.
            case 3:  return header + longKeys() + footer;
            // Names up to their bound.
            case 4:  return header + manyNames (run) + footer;
            // All at once, but for the long keys and the long names: the many
            // values take up the bounds on key work and names.
            default: return filledTo (entityValue() + manyValues (qs::maximumSettingsTags - 3 - 2),
                                      qs::maximumSettingsFileSize);
        }
    }

    void settingsFileAtStart (benchmark::State& state)
    {
        const juce::TemporaryFile temporary (".settings");
        const auto& file = temporary.getFile();
        juce::int64 bytes = 0;
        int run = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            const auto text = settingsText ((int) state.range (0), run++);
            bytes = (juce::int64) text.getNumBytesAsUTF8();
            file.replaceWithText (text, false, false, nullptr);
            state.ResumeTiming();

            // As the program starts: the one reading, then the values taken
            // into settings given no file.
            juce::StringPairArray values (false);

            if (qs::setAsideUnreadableSettingsFile (file, &values).outcome != qs::SettingsFileCheck::readable)
            {
                qs::getUnreadableSettingsFile (file).deleteFile();
                state.SkipWithError ("the file was set aside: it is not inside the bounds");
                return;
            }

            juce::PropertiesFile settings (juce::File(), qs::getStandaloneSettingsOptions());
            settings.getAllProperties().addArray (values);
            benchmark::DoNotOptimize (qs::removeDeeplyNestedSettingsValues (settings));

            if (settings.getAllProperties().size() == 0)
            {
                state.SkipWithError ("nothing was read from the file");
                return;
            }
        }

        state.counters["file_bytes"] = (double) bytes;
    }
}

// shape: 0 entities times length, 1 number of values, 2 size, 3 keys,
// 4 names, 5 all at once.
BENCHMARK (settingsFileAtStart)
    ->ArgName ("shape")->DenseRange (0, 5)
    ->Unit (benchmark::kMillisecond)->Iterations (3);
