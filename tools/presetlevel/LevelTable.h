#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The level tool's edit of the presets table (tools/presetgen/FactoryPresets.txt):
// one amplifier output per preset section, marked as levelled, and nothing
// else of the text changed.
namespace LevelTable
{
    struct Output
    {
        juce::String path;       // the section, "Bank/Name"
        juce::String outputId;   // the selected amplifier's output parameter
        float value = 0.0f;      // dB, written to one decimal
    };

    // The table's text with each "id = value" set in its preset's section:
    // an entry of that id is replaced, else the line is added after the
    // section's last entry. The text keeps its lines and ends with one line
    // break. A preset with no section is added to `missing`.
    juce::String withOutputs (const juce::String& table, const std::vector<Output>& outputs, juce::StringArray& missing);
}
