#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Loading the built bundle the way a host does. Everything here runs on the
// message thread, which is the thread the tests run on (see HostMain.cpp).
namespace qorvane::host
{
    juce::File getBundle();
    juce::File getParameterTable();

    /** What a host's plug-in scanner reports for the bundle: one description per plug-in class. */
    juce::OwnedArray<juce::PluginDescription> scanBundle();

    /** An instance created from the scanned description, as a host creates one when the
        plug-in is put on a track. Returns null and fills error when anything fails. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error);

    /** One line of the table that the product's parameter dump writes, in host index order. */
    struct ParameterRow
    {
        int index = -1;
        juce::String id, name, defaultText;
        bool automatable = false;
        juce::String groupPath;   // group names from the top of the tree, joined by "/"
    };

    /** Reads the dump's table (tab-separated, no header). Returns nothing and fills error
        when the file is missing or a line does not have six fields. */
    std::vector<ParameterRow> readParameterTable (const juce::File& table, juce::String& error);

    /** The parameter a host lists under this name, or null. */
    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name);

    /** The names of the groups that hold a parameter in the processor's tree, from the top,
        joined by "/"; empty for a parameter at the root. */
    juce::String getGroupPath (const juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

    /** The parameter ID a JUCE VST3 plug-in publishes for a parameter ID string: the
        string's hash with the top bit cleared. Hosts key automation and saved projects on it. */
    juce::String getPublishedParameterId (const juce::String& parameterId);
}
