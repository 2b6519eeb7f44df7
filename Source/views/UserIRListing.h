#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>

// What a choice of files and folders in the impulse-response chooser comes to:
// the folders to read, the one file the user picked (which decides the entry
// selected afterwards), and the audio files found in those folders. Choosing a
// file loads every supported file of its folder.
//
// Names, extensions and folders come from juce::File; files are told apart as
// the file system tells them apart ("a.wav" and "A.wav" are two files where
// names are case-sensitive). What the choice names is worked out on the
// message thread (a few status queries); listing its folders may take long (a
// folder of many skipped entries) and runs on the loader thread. No shared
// state.
struct UserIRListing
{
    // The files of one folder (no subfolders, no hidden files, nothing whose
    // name begins with ".", nothing whose name is not well-formed UTF-8), in
    // the file system's order, at most maxEntries;
    // nothing when the folder cannot be read. Once cancel is set the listing
    // stops at the next entry with what it has (a folder may hold millions of
    // skipped entries, and the editor waits for its loader when it closes).
    using FolderLister = std::function<std::optional<juce::Array<juce::File>> (const juce::File& folder, int maxEntries,
                                                                                const std::atomic<bool>& cancel)>;

    static constexpr int maxListedFiles = 1000;   // files of any kind, over all folders

    juce::Array<juce::File> roots;    // the folders to list, in the order chosen
    juce::File preferredFile;         // the one file chosen, or none
    juce::File sourceFolder;          // named when nothing could be loaded
    juce::Array<juce::File> denied;   // folders that could not be listed
    int refusedFiles = 0;             // files chosen whose names are not well-formed UTF-8
    juce::StringArray files;          // full paths of the .wav, .aif and .aiff files found

    // The roots, the picked file and the source folder; nothing is listed.
    // A chosen path that is not well-formed UTF-8 is refused as it comes: a
    // folder (or a file of a folder so named) as a folder that may not be
    // read, shown with U+FFFD in place of its bad bytes; a file of a folder
    // that can be named counts in refusedFiles and its folder is listed.
    static UserIRListing ofChoice (const juce::Array<juce::File>& chosen);

    // Lists the roots into files and denied; stops early once cancel is set.
    void listRoots (const FolderLister&, const std::atomic<bool>& cancel);

    // Both of the above.
    static UserIRListing fromChoice (const juce::Array<juce::File>& chosen, const FolderLister& = listFolder);

    // The real lister, the program's own reading (FolderReader): a folder
    // that cannot be opened for reading (missing permission, gone meanwhile)
    // gives nothing.
    static std::optional<juce::Array<juce::File>> listFolder (const juce::File& folder, int maxEntries,
                                                              const std::atomic<bool>& cancel);

    static bool hasSupportedExtension (const juce::File&);

    // How a file or folder is named in messages: its name, or the whole path
    // when the name is blank.
    static juce::String displayNameOf (const juce::File&);
};
