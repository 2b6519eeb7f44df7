/*
 * Shared hosting helpers for the host tests. They find the built bundle and parameter table at
 * build-time paths, scan the bundle with JUCE's VST3 format, and create an instance from the
 * single description found. They also look parameters up by display name and parse the
 * tab-separated parameter table into rows. Failures come back as a null or empty result with the
 * reason in the caller's error string, never as a thrown exception.
 */
#include "HostedQorvane.h"

namespace qorvane::host
{
    juce::File getBundle()
    {
        return juce::File (QORVANE_HOST_BUNDLE);
    }

    juce::File getParameterTable()
    {
        return juce::File (QORVANE_HOST_PARAMETER_TABLE);
    }

    juce::OwnedArray<juce::PluginDescription> scanBundle()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, getBundle().getFullPathName());
        return types;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error)
    {
        // Checked before scanning, so the error names the missing path instead of reporting an
        // empty scan.
        if (! getBundle().isDirectory())
        {
            error = "no bundle at " + getBundle().getFullPathName();
            return {};
        }

        const auto types = scanBundle();

        // Zero or several classes are both refused, so an instance is only ever made from the one
        // description the bundle holds.
        if (types.size() != 1)
        {
            error = "the scan found " + juce::String (types.size()) + " plug-in classes in " + getBundle().getFullPathName();
            return {};
        }

        juce::VST3PluginFormat format;
        auto instance = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

        // Creation can fail without filling in the error, and a generic text keeps the callers'
        // failure output meaningful.
        if (instance == nullptr && error.isEmpty())
            error = "the plug-in could not be instantiated";

        return instance;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        // The first parameter whose name, taken at up to 1024 characters, matches exactly is
        // returned, or null if none does.
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (1024) == name)
                return parameter;

        return nullptr;
    }

    std::vector<ParameterRow> readParameterTable (const juce::File& table, juce::String& error)
    {
        if (! table.existsAsFile())
        {
            error = "no parameter table at " + table.getFullPathName();
            return {};
        }

        std::vector<ParameterRow> rows;
        juce::StringArray lines;
        table.readLines (lines);   // splits at "\n" and drops a "\r" before it

        for (int lineIndex = 0; lineIndex < lines.size(); ++lineIndex)
        {
            const auto& line = lines[lineIndex];

            if (line.isEmpty())
                continue;

            // Split by hand: every field is kept, an empty default text included.
            juce::StringArray fields;

            // For "3\tmix\tMix\t\t1\tFX" this gives six fields, the fourth empty; after the last
            // tab indexOfChar returns -1 and the rest of the line is taken.
            for (int start = 0;;)
            {
                const auto tab = line.indexOfChar (start, '\t');
                fields.add (line.substring (start, tab < 0 ? line.length() : tab));

                if (tab < 0)
                    break;

                start = tab + 1;
            }

            // The first malformed line ends the whole parse: the rows read so far are dropped and
            // the error quotes the line with its 1-based number.
            if (fields.size() != 6 || ! fields[0].containsOnly ("0123456789") || fields[0].isEmpty()
                || (fields[4] != "0" && fields[4] != "1"))
            {
                error = "line " + juce::String (lineIndex + 1) + " of " + table.getFileName() + " is not "
                        "index, ID, name, default text, automatable, group: \"" + line + "\"";
                return {};
            }

            ParameterRow row;
            row.index = fields[0].getIntValue();
            row.id = fields[1];
            row.name = fields[2];
            row.defaultText = fields[3];
            row.automatable = fields[4] == "1";
            row.groupPath = fields[5];
            rows.push_back (std::move (row));
        }

        return rows;
    }

    juce::String getGroupPath (const juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter)
    {
        juce::StringArray names;

        for (auto* group : processor.getParameterTree().getGroupsForParameter (&parameter))
            names.add (group->getName());

        return names.joinIntoString ("/");
    }

    juce::String getPublishedParameterId (const juce::String& parameterId)
    {
        // The text's hash is taken as unsigned and masked to 31 bits, so the published number is
        // never negative: a hash of -1 (0xFFFFFFFF) becomes 2147483647.
        return juce::String (static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu);
    }
}
