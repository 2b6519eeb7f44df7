#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

// Preset names and the preset folder as a list: listing the files, splitting a
// name into folder and leaf, the text shown for a name, cleaning a name the
// user typed, and the orders of folders and presets. Message thread; no state.
//
// A preset name is a folder, the separator and a leaf ("Factory/Default").
// Folder and leaf words compare ignoring case: "User" and "user" are one bank.
// Natural order is juce::String::compareNatural on the lower-cased texts, so
// "Lead 2" comes before "Lead 10".
namespace vyrnox::presets
{
    // One listed preset. The controller knows it as Controller::Entry.
    struct PresetEntry
    {
        juce::String name;          // folder, separator and leaf
        juce::String displayName;   // the leaf, or the whole name when it cannot be split
        bool readOnly = false;
        bool extraFlag = false;     // always false in this product
    };

    // The preset root's folders as one rescan (or one look-up of a name) sees
    // them, through the program's own reading (FolderReader): an entry whose
    // name is not well-formed UTF-8, or is made only of dots, is not there for
    // any listing or look-up, and every look-up answers nothing for a name or
    // path that is not well-formed. Each folder is read at most once, when it
    // is first asked about: its subfolders and its other entries (anything
    // that is not a folder once links are followed), each in plain character
    // order of their paths, and both by name ignoring case. Every later
    // question about it is answered from that reading, so a rescan costs one
    // reading of the root and of each bank, however many presets they hold.
    // Lives for one rescan or one name, on the message thread.
    class PresetFolders
    {
    public:
        explicit PresetFolders (juce::File presetRoot);

        const juce::File& getRoot() const noexcept     { return root; }

        const juce::Array<juce::File>& getSubfolders (const juce::File& dir) const;
        const juce::Array<juce::File>& getFiles (const juce::File& dir) const;

        // The existing subfolders of dir that a path word names: its exact
        // spelling first, then the other spellings (trimmed names equal
        // ignoring case) in plain character order.
        juce::Array<juce::File> foldersNamed (const juce::File& dir, const juce::String& word) const;

        // The entry of dir with that file name: the exact spelling when it is
        // there, else the first in plain character order whose name equals it
        // ignoring case; none when absent.
        juce::File fileNamed (const juce::File& dir, const juce::String& fileName) const;

        // See the free function folderSpelling.
        juce::String folderSpelling (const juce::String& folder) const;

        // Whether dir has been read already: then it answers without a look
        // at the disk.
        bool hasRead (const juce::File& dir) const;

        // Whether an entry of a folder was a regular file (links followed) when
        // the folder was read.
        bool isRegularFile (const juce::File& file) const;

        // Called with every folder as it is read; tests count the readings.
        static void setReadObserverForTesting (std::function<void (const juce::File&)> observer);

    private:
        struct FileEntry
        {
            juce::File file;
            bool exists = false;    // it, or what it links to, is there
            bool regular = false;
        };

        struct Listing
        {
            juce::Array<juce::File> folders, files;
            // Upper-cased names (trimmed for folders), as equalsIgnoreCase
            // compares them; each in plain character order.
            std::map<juce::String, juce::Array<juce::File>> foldersByName;
            std::map<juce::String, std::vector<FileEntry>> filesByName;
            bool readable = false;   // a folder that could be listed
        };

        const Listing& read (const juce::File& dir) const;

        juce::File root;
        mutable std::map<juce::String, Listing> listings;   // by full path
    };

    // The file a preset name stands for under the root of `folders`: a bare
    // name in the User folder, folder and file words matched ignoring case
    // (an existing file in any spelling first, else a new one in the first
    // existing folder of each name); none for a name that is not well-formed
    // UTF-8, an empty name, a leading or trailing "/", a whole path word "."
    // or "..", a folder word made only of dots, a ":", or an empty root or
    // one whose path is not well-formed UTF-8. A name spelled as on disk is
    // answered by one look at that file, without reading a folder.
    juce::File resolvePresetName (const PresetFolders& folders, const juce::String& name);

    // The check of one listed name: the file it resolves to, judged on the
    // folders as the listing read them.
    using ListedNameResolver = std::function<juce::File (const juce::String& name, const PresetFolders& folders)>;

    // Appends folder + "/" + leaf for every regular file (after following
    // links) with the extension (".vyr", case ignored) directly inside a direct
    // subfolder of the root. Files in the root itself or deeper than one folder
    // are not listed. Folders whose names differ only in case are one bank,
    // spelled as folderSpelling gives it; a name already listed (ignoring case)
    // is not listed twice.
    //
    // With resolve set, a name is listed only when resolve gives back the very
    // file it was made from: a name that resolves to another file, or to none,
    // would load something else than the user chose.
    void listPresetFiles (const PresetFolders& folders, const juce::String& extension, juce::StringArray& out,
                          const ListedNameResolver& resolve);

    // The same for a root of its own; resolve is asked about each name alone.
    void listPresetFiles (const juce::File& root, const juce::String& extension, juce::StringArray& out,
                          const std::function<juce::File (const juce::String&)>& resolve = {});

    // The spelling under which the listing shows a bank folder: "Factory",
    // "Qor" and "User" in any case as written here; any other folder as the
    // first, in plain character order, of root's subfolders whose trimmed
    // names equal it ignoring case; `folder` itself when there is none.
    juce::String folderSpelling (const juce::File& root, const juce::String& folder);

    // Folder = the text before the first separator, leaf = the text after the
    // last one; false when the separator is empty or missing, the name starts
    // with it, or either part is empty.
    bool splitPresetName (const juce::String& name, const juce::String& separator,
                          juce::String& folder, juce::String& leaf);

    // The folder of a name, "User" when it has none.
    juce::String folderOfPreset (const juce::String& name, const juce::String& separator);

    // The leaf, or "Folder • Leaf" when two or more entries share the leaf
    // (ignoring case).
    juce::String makeDisplayName (const juce::String& name, const std::vector<PresetEntry>& entries,
                                  const juce::String& separator);

    // A clean leaf name from what the user typed, or "" when nothing usable is
    // left. Every non-empty result saves under "User/" (no path words, no
    // device names, at most 64 characters and a file name the file system takes).
    juce::String sanitisePresetName (const juce::String& text);

    // The order inside one folder group: with factoryGroup, "Factory/Default"
    // first; otherwise natural order of the display names.
    bool PresetEntryLess (const PresetEntry& a, const PresetEntry& b, bool factoryGroup);

    // Natural order of folder names.
    bool folderNameLess (const juce::String& a, const juce::String& b);

    // Natural order of the full names (loose entries).
    bool looseEntryLess (const PresetEntry& a, const PresetEntry& b);

    // Presets by folder, as a scan groups them; the listing spells each bank one
    // way, so no two keys differ only in case.
    using PresetGroups = std::map<juce::String, std::vector<PresetEntry>>;

    // The folder order of a scan: every folder but "User" (ignoring case) in
    // folderNameLess order, then the first "Factory" (ignoring case) moved to
    // the front.
    juce::StringArray orderFolders (const PresetGroups& groups);

    // Sorts each group (PresetEntryLess, factoryGroup for the "Factory" group,
    // ignoring case) and the loose entries (looseEntryLess).
    void sortPresetGroups (PresetGroups& groups, std::vector<PresetEntry>& looseEntries);

    // The list that previous and next walk, from sorted groups and loose
    // entries: the read-only loose entries (at the Factory group's place when
    // there is one, else first), every folder's group in orderFolders order, the
    // group named exactly "User", then the writable loose entries.
    std::vector<PresetEntry> buildFlatList (const PresetGroups& groups, const std::vector<PresetEntry>& looseEntries);
}
