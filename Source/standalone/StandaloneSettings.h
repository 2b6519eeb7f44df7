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

// JUCE's PropertiesFile reads the settings file with its recursive XML parser,
// and parses every value again as XML each time it saves: a file or a value
// nested thousands of levels deep (a corrupt or planted file) would overflow
// the stack at start-up or at the next save. Text counts as nesting too deep
// when it holds more start tags than ShallowXml::maximumDepth and is not a
// document within that depth; anything else is left to JUCE, which reads it or
// treats it as unreadable.

// Before the file is opened: moves such a settings file aside, to the same name
// with ".unreadable" appended (replacing an older one), so that the program
// starts as it does without settings. True when the file was moved.
bool setAsideDeeplyNestedSettingsFile (const juce::File& settingsFile);

// Once it is open: removes every value nested too deep; returns how many.
int removeDeeplyNestedSettingsValues (juce::PropertiesFile& settings);

} // namespace juce::qorvane_standalone
