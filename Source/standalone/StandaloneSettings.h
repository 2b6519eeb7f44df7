#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace juce::qorvane_standalone
{

// The keys of QORVANE.settings, the one file in which the standalone program
// keeps everything it remembers between runs.
namespace SettingsKeys
{
    inline constexpr const char* audioSetup               = "audioSetup";
    inline constexpr const char* shouldMuteInput          = "shouldMuteInput";
    inline constexpr const char* filterState              = "filterState";
    inline constexpr const char* recordingsFolderPath     = "recordingsFolderPath";
    inline constexpr const char* recordingsFolderPrompted = "recordingsFolderPrompted";
    inline constexpr const char* windowX                  = "windowX";
    inline constexpr const char* windowY                  = "windowY";
    inline constexpr const char* preferredDriverType      = "qorvaneStandalonePreferredDriverType";
    inline constexpr const char* lastInputPrefix          = "qorvaneStandaloneLastInput_";
}

// Storage options of the settings file: ~/.config/QORVANE/QORVANE.settings in
// JUCE's XML format, saved 3 s after a change. The options carry a process-wide
// inter-process lock, so that two running copies of the program never write
// the file at the same time.
juce::PropertiesFile::Options getStandaloneSettingsOptions();

// The file those options name.
juce::File getStandaloneSettingsFile();

} // namespace juce::qorvane_standalone
