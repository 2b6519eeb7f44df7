#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The factory presets compiled into the program and their installation into the
// user's preset folder. Message thread; every write replaces its target through
// a temporary file, so several instances may install at once.

struct FactoryPresetEntry
{
    juce::String relativePath; // the resource's file name, forward slashes, trimmed
    juce::String fileName;     // its last component, extension included
    juce::String bank;         // the bank folder it goes to
};

namespace FactoryPresets
{
    // "Qor" for the names of the Qor bank (ignoring case), else "Factory".
    juce::String getBank (const juce::String& fileName);

    // The embedded presets whose root tag is rootTag, in bank and file-name order, without duplicates.
    std::vector<FactoryPresetEntry> getList (const juce::String& rootTag);

    // Writes the presets into their bank folders under root: the factory banks
    // are always rewritten, any other bank only when its file is missing.
    // Returns the folders written into, each once; they are not synced yet
    // (see syncFolder), so that a folder of many presets is synced once.
    juce::Array<juce::File> writeFiles (const juce::File& root, const juce::String& rootTag,
                                        const std::vector<FactoryPresetEntry>& list);

    // Moves stray copies of factory preset files lying directly in root, or in
    // the other factory bank's folder, into their own bank folder, or deletes
    // them when the bank already has the file. Every other subfolder is the
    // user's: nothing in it is moved or deleted.
    void tidyLegacyFiles (const juce::File& root, const std::vector<FactoryPresetEntry>& list);

    // The first folder component of a path.
    juce::String normaliseBankFolder (juce::String path);

    bool ensureDirectoryExists (const juce::File& dir);
}
