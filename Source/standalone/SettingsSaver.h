#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace juce::qorvane_standalone
{

// Writes the settings file in place of JUCE's PropertiesFile, whose save
// renames whatever reached the disk over the file, even a copy that a full
// disk cut short. The document is JUCE's own (PROPERTIES with one VALUE per
// key), written under the same inter-process lock through
// replaceFileAtomically, so a failed save leaves the old file whole.
//
// A settings file that is a link (kept in a folder of the user's own, as
// tools that manage configuration files keep them) is written where the link
// leads, by the same write in that folder, and stays a link; a link that
// leads to no existing folder fails the save.
//
// JUCE's timed save is off (millisecondsBeforeSaving -1), and its needs-saving
// flag is cleared after each of our saves, failed ones too, so that its
// destructor never writes. Our own flag keeps what is unsaved: a change is
// saved saveDelayMs after it, and a failed save is tried again as often until
// one succeeds. Message thread only.
class SettingsSaver : private juce::ChangeListener,
                      private juce::Timer
{
public:
    // The file written is fileToWrite, or, when none is given, the settings' own.
    SettingsSaver (juce::PropertiesFile& settingsToSave, juce::InterProcessLock* processLock,
                   const juce::File& fileToWrite = {});
    ~SettingsSaver() override;

    // Writes the settings now when anything is unsaved. True when the file
    // holds them.
    bool saveIfNeeded();

    bool hasUnsavedChanges() const;
    bool lastSaveFailed() const noexcept               { return failed; }

    // Why the last save failed; empty after a success.
    const juce::String& getFailureReason() const noexcept { return failureReason; }

    // Called when lastSaveFailed changes.
    std::function<void()> onFailureChanged;

    static constexpr int saveDelayMs = 3000;

    // The timer's work, open to tests that drive it.
    void timerCallback() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::MemoryBlock createDocument() const;
    juce::String write();

    juce::PropertiesFile& settings;
    juce::InterProcessLock* const lock;
    const juce::File file;
    bool unsaved = false;
    bool failed = false;
    juce::String failureReason;

    JUCE_DECLARE_NON_COPYABLE (SettingsSaver)
};

} // namespace juce::qorvane_standalone
