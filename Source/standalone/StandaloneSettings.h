#pragma once

#include "processor/ShallowXml.h"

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
// JUCE's XML format. JUCE's own timed save is off: SettingsSaver writes the
// file. The options carry a process-wide inter-process lock, so that two
// running copies of the program never read or write the file at the same time.
// When the settings folder is not known, the options name no folder and save
// nothing; never hand them to PropertiesFile's own constructor then, which
// would make its file from the home folder again (~/.QORVANE).
juce::PropertiesFile::Options getStandaloneSettingsOptions();

// ~/.config/QORVANE, or an empty File when the user's configuration folder is
// not known (UserFolders: a home whose path is not well-formed UTF-8).
juce::File getStandaloneSettingsFolder();

// The file those options name, or an empty File without a settings folder.
juce::File getStandaloneSettingsFile();

// What JUCE's XML parser is given. The file must be XML (JUCE's
// PropertiesFile, never given the file, would also read two binary forms,
// inflating the compressed one without limit); the parser reads the whole
// file recursively, and decodes each entity of an attribute value by copying
// the value read so far, so depth and values are bounded.
// A value's length alone costs the reader no more than reading it: only the
// file bounds it. The plug-in state, the longest, grows with the user's
// impulse responses: each path is in it twice, the second time escaped twice,
// so a '"' takes 16 bytes and a CJK letter 20, and all of it is in base64.
// 512 responses under paths of 4095 bytes come to some 45 MB at the worst,
// which the program must read back. The check and JUCE's reading together take
// some 8 to 20 ns a byte in a Release build on the machines measured
// (bench/SettingsFileBench.cpp): the largest file costs the start 0.5 to
// 1.3 s, growing only with the size.
inline constexpr juce::int64 maximumSettingsFileSize = 64 * 1024 * 1024;
inline constexpr ShallowXml::ValueBounds settingsValueBounds {
    (int) maximumSettingsFileSize,  // bytes of one value: as many as the file may hold
    4096,                           // entities in one value: a path of non-ASCII characters takes one each
    1 << 26,                        // entities times bytes, summed over the file
    "name",                         // each value's key
    1 << 26                         // (key bytes + 1) times the elements before them, summed: some fifty
                                    // keys of under a hundred bytes in ours, or every value the tags allow
                                    // keyed by a number
};

// The reading of the values also looks each key up among those read before
// it, as JUCE's property sets do, so its time grows with the square of the
// number of values: the file may hold at most this many '<' (each value takes
// at least one; ours take some fifty).
inline constexpr int maximumSettingsTags = 4096;

// A settings file that cannot be read is kept as the same name with
// ".unreadable" appended, so that the program starts as it does without
// settings and the user still has what the file held. Whatever already has
// that name (an older file set aside, which may be the copy worth keeping, or
// anything else) stays: the file is kept under the first free name of
// ".unreadable", ".unreadable.1", ".unreadable.2", ... number 0 is the plain
// name.
juce::File getUnreadableSettingsFile (const juce::File& settingsFile, int number = 0);

// How many numbered names are tried after the plain one.
inline constexpr int maximumUnreadableSettingsNumber = 99;

// Moves the file to the first of those names that it can take. Returns the
// name it now has, or no file when it could not be moved (a read-only folder):
// then it is where it was, as it was. A file is never deleted.
juce::File setSettingsFileAside (const juce::File& settingsFile);

// What the check before the start made of the settings file.
struct SettingsFileCheck
{
    enum Outcome
    {
        readable,       // its values were read (or there is none)
        setAside,       // refused, and kept under keptAs
        leftInPlace,    // refused, and it could not be moved: the program must
                        // neither read it nor write in its place
        noFile          // no settings file can be named (no settings folder):
                        // nothing is read, and nothing may be saved
    };

    Outcome outcome = readable;
    juce::File keptAs;
};

// The one reading of the settings file: sets it aside unless it is a regular
// file (read without blocking, so a FIFO or device never holds up the start)
// of at most maximumSettingsFileSize, well-formed UTF-8, one well-formed XML
// document within ShallowXml's bounds and maximumSettingsTags, its values and
// keys within settingsValueBounds, and a settings document (JUCE's XML
// storage format). Anything at the settings file's name that is not such a
// file counts, a folder too. When it is readable, the values it holds, read
// from the bytes that were checked, are added to valuesRead: nothing needs to
// open the file again, and a file put in its place meanwhile is never read.
// An empty File (no settings folder) gives noFile, and nothing is looked at.
SettingsFileCheck setAsideUnreadableSettingsFile (const juce::File& settingsFile, juce::StringPairArray* valuesRead = nullptr);

// A value is text, and text can spell a document of any depth: JUCE parses
// each value as XML when asked for it as XML. Text counts as nesting too deep
// when it holds more start tags than ShallowXml::maximumDepth and is not a
// document within ShallowXml's bounds. Once the file is open: removes every
// value nested too deep; returns how many.
int removeDeeplyNestedSettingsValues (juce::PropertiesFile& settings);

} // namespace juce::qorvane_standalone
