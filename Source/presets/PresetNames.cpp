#include "PresetNames.h"

#include "processor/FolderReader.h"
#include "processor/WellFormedUtf8.h"

#include <algorithm>
#include <set>

namespace vyrnox::presets
{
    namespace
    {
        const juce::String presetFileExtension (".vyr");
        const juce::String defaultPresetName ("Factory/Default");

        // Longest leaf whose file name (leaf + ".vyr") a Linux file system takes: 255 bytes.
        constexpr size_t maxLeafBytes = 251;
        constexpr int maxLeafCharacters = 64;

        bool naturalLess (const juce::String& a, const juce::String& b)
        {
            return a.toLowerCase().compareNatural (b.toLowerCase()) < 0;
        }

        juce::String leafOrWhole (const juce::String& name, const juce::String& separator)
        {
            juce::String folder, leaf;
            return splitPresetName (name, separator, folder, leaf) ? leaf : name;
        }

        // Drops trailing dots, blanks and preset extensions until none is left,
        // so that the leaf names the file that the listing shows under it.
        juce::String tidyEnd (juce::String t)
        {
            for (;;)
            {
                const auto before = t;
                t = t.trim();

                while (t.endsWithIgnoreCase (presetFileExtension))
                    t = t.dropLastCharacters (presetFileExtension.length()).trimEnd();

                while (t.endsWithChar ('.') || t.endsWithChar (' '))
                    t = t.dropLastCharacters (1).trimEnd();

                if (t == before)
                    return t;
            }
        }

        bool isReservedDeviceName (const juce::String& t)
        {
            static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL",
                                                      "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                                      "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
            return reserved.contains (t.upToFirstOccurrenceOf (".", false, false).trim().toUpperCase());
        }

        bool isUnusable (const juce::String& t)
        {
            return t.isEmpty() || t == "." || t == "..";
        }

        bool isUserFolder (const juce::String& folder)     { return folder.equalsIgnoreCase ("User"); }
        bool isFactoryFolder (const juce::String& folder)  { return folder.equalsIgnoreCase ("Factory"); }

        template <typename Less>
        void sortWithTieBreak (std::vector<PresetEntry>& entries, Less less)
        {
            // Entries the order calls equal still come out the same way every scan.
            std::sort (entries.begin(), entries.end(), [&] (const PresetEntry& a, const PresetEntry& b)
            {
                if (less (a, b)) return true;
                if (less (b, a)) return false;
                return a.name.compare (b.name) < 0;
            });
        }

        void append (std::vector<PresetEntry>& to, const std::vector<PresetEntry>& from)
        {
            to.insert (to.end(), from.begin(), from.end());
        }
    }

    //==============================================================================
    namespace
    {
        std::function<void (const juce::File&)>& readObserver()
        {
            static std::function<void (const juce::File&)> observer;
            return observer;
        }

        struct FolderEntry
        {
            juce::File file;
            bool folder = false, exists = false, regular = false;
        };

        // One reading of a folder, sorted in plain character order of the paths.
        std::vector<FolderEntry> readFolder (const juce::File& dir, bool& readable)
        {
            std::vector<FolderEntry> entries;
            readable = false;

            if (! dir.isDirectory())
                return entries;

            if (readObserver() != nullptr)
                readObserver() (dir);

            readable = FolderReader::read (dir, [&entries] (const FolderReader::Entry& e)
            {
                entries.push_back ({ e.file, e.folder, e.exists, e.regular });
                return true;
            });

            std::sort (entries.begin(), entries.end(), [] (const FolderEntry& a, const FolderEntry& b) { return a.file < b.file; });
            return entries;
        }

        // Trimmed, "\" as "/", one ".vyr" dropped, no empty path words.
        juce::String normalisePresetName (const juce::String& name)
        {
            auto n = name.trim().replaceCharacter ('\\', '/');

            if (n.endsWithIgnoreCase (presetFileExtension))
                n = n.dropLastCharacters (presetFileExtension.length()).trim();

            while (n.contains ("//"))
                n = n.replace ("//", "/");

            return n;
        }

        // The path words of a valid name, or nothing. Only a whole word "." or ".."
        // could leave the folder it names; dots inside a word ("Lead..2") are part of
        // an ordinary file name and stay, so every name the save prompt lets through
        // resolves. A folder word made only of dots names no bank: the listing
        // shows none, so no name may reach into one.
        juce::StringArray wordsOfValidName (const juce::String& n)
        {
            if (n.isEmpty() || n.startsWithChar ('/') || n.endsWithChar ('/') || n.containsChar (':'))
                return {};

            auto words = juce::StringArray::fromTokens (n, "/", {});

            for (int i = 0; i < words.size(); ++i)
            {
                const auto& w = words[i];

                if (w.isEmpty() || w == "." || w == ".." || (i < words.size() - 1 && w.containsOnly (".")))
                    return {};
            }

            return words;
        }

        // A text that may be walked: JUCE keeps ill-formed bytes in a
        // juce::String as they came, and only reading its raw bytes is safe then.
        bool isWellFormed (const juce::String& text)
        {
            return WellFormedUtf8::check (text.toRawUTF8());
        }

        // Depth first over every spelling of the folder words: the first that holds the file.
        juce::File findExisting (const PresetFolders& folders, const juce::File& dir, const juce::StringArray& words,
                                 int index, const juce::String& leaf)
        {
            if (index == words.size())
                return folders.fileNamed (dir, leaf + presetFileExtension);

            for (const auto& sub : folders.foldersNamed (dir, words[index]))
            {
                const auto found = findExisting (folders, sub, words, index + 1, leaf);

                if (found != juce::File())
                    return found;
            }

            return {};
        }

        // Where a new file goes: into existing folders of that name where there are
        // some, so a save lands in the folder the listing shows.
        juce::File newFileLocation (const PresetFolders& folders, juce::File dir, const juce::StringArray& words,
                                    const juce::String& leaf)
        {
            for (const auto& word : words)
            {
                const auto existing = folders.foldersNamed (dir, word);
                dir = existing.isEmpty() ? FolderReader::childNamed (dir, word) : existing.getFirst();
            }

            return FolderReader::childNamed (dir, leaf + presetFileExtension);
        }
    }

    PresetFolders::PresetFolders (juce::File presetRoot)
        : root (std::move (presetRoot))
    {
    }

    void PresetFolders::setReadObserverForTesting (std::function<void (const juce::File&)> observer)
    {
        readObserver() = std::move (observer);
    }

    const PresetFolders::Listing& PresetFolders::read (const juce::File& dir) const
    {
        static const Listing none;

        if (! isWellFormed (dir.getFullPathName()))
            return none;

        const auto [at, isNew] = listings.try_emplace (dir.getFullPathName());
        auto& listing = at->second;

        if (! isNew)
            return listing;

        for (const auto& entry : readFolder (dir, listing.readable))
        {
            const auto name = entry.file.getFileName();

            if (entry.folder)
            {
                listing.folders.add (entry.file);
                listing.foldersByName[name.trim().toUpperCase()].add (entry.file);
            }
            else
            {
                listing.files.add (entry.file);
                listing.filesByName[name.toUpperCase()].push_back ({ entry.file, entry.exists, entry.regular });
            }
        }

        return listing;
    }

    bool PresetFolders::hasRead (const juce::File& dir) const
    {
        return isWellFormed (dir.getFullPathName()) && listings.count (dir.getFullPathName()) > 0;
    }

    const juce::Array<juce::File>& PresetFolders::getSubfolders (const juce::File& dir) const
    {
        return read (dir).folders;
    }

    const juce::Array<juce::File>& PresetFolders::getFiles (const juce::File& dir) const
    {
        return read (dir).files;
    }

    juce::Array<juce::File> PresetFolders::foldersNamed (const juce::File& dir, const juce::String& word) const
    {
        if (! isWellFormed (word) || ! isWellFormed (dir.getFullPathName()))
            return {};

        const auto& listing = read (dir);
        const auto exact = FolderReader::childNamed (dir, word);
        juce::Array<juce::File> result;

        // A folder that may be passed through but not read still has its
        // exact spelling.
        if (! listing.readable)
        {
            if (exact.isDirectory())
                result.add (exact);

            return result;
        }

        // The exact spelling, when it is a folder, is among those of its name.
        const auto found = listing.foldersByName.find (word.trim().toUpperCase());

        if (found == listing.foldersByName.end())
            return result;

        if (found->second.contains (exact))
            result.add (exact);

        for (const auto& sub : found->second)
            if (sub != exact)
                result.add (sub);

        return result;
    }

    juce::File PresetFolders::fileNamed (const juce::File& dir, const juce::String& fileName) const
    {
        if (! isWellFormed (fileName) || ! isWellFormed (dir.getFullPathName()))
            return {};

        const auto& listing = read (dir);
        const auto exact = FolderReader::childNamed (dir, fileName);

        if (! listing.readable)
            return exact.existsAsFile() ? exact : juce::File();

        const auto found = listing.filesByName.find (fileName.toUpperCase());

        if (found == listing.filesByName.end())
            return {};

        // The exact spelling when it is there (a link that leads nowhere is not).

        for (const auto& entry : found->second)
            if (entry.exists && entry.file == exact)
                return exact;

        return found->second.front().file;
    }

    bool PresetFolders::isRegularFile (const juce::File& file) const
    {
        if (! isWellFormed (file.getFullPathName()))
            return false;

        const auto& byName = read (file.getParentDirectory()).filesByName;
        const auto found = byName.find (file.getFileName().toUpperCase());

        if (found != byName.end())
            for (const auto& entry : found->second)
                if (entry.file == file)
                    return entry.regular;

        return false;
    }

    juce::String PresetFolders::folderSpelling (const juce::String& folder) const
    {
        if (! isWellFormed (folder))
            return {};

        const auto wanted = folder.trim();

        for (const char* bank : { "Factory", "Qor", "User" })
            if (wanted.equalsIgnoreCase (bank))
                return bank;

        juce::String best;

        if (root.getFullPathName().isNotEmpty())
        {
            const auto& byName = read (root).foldersByName;
            const auto found = byName.find (wanted.toUpperCase());

            if (found != byName.end())
                for (const auto& sub : found->second)
                {
                    const auto name = sub.getFileName().trim();

                    if (best.isEmpty() || name.compare (best) < 0)
                        best = name;
                }
        }

        return best.isNotEmpty() ? best : wanted;
    }

    juce::String folderSpelling (const juce::File& root, const juce::String& folder)
    {
        return PresetFolders (root).folderSpelling (folder);
    }

    juce::File resolvePresetName (const PresetFolders& folders, const juce::String& name)
    {
        // A name that is not well-formed (a host state may carry one) names no
        // file: a file of that name is not listed either. Nor does anything
        // under a root that is not: JUCE's walk of its path, up to the root
        // from a file below it, would never reach it.
        if (! isWellFormed (name) || ! isWellFormed (folders.getRoot().getFullPathName()))
            return {};

        auto words = wordsOfValidName (normalisePresetName (name));

        if (words.isEmpty())
            return {};

        // A bare name belongs to the User folder.
        if (words.size() == 1)
            words.insert (0, "User");

        const auto& root = folders.getRoot();

        if (root.getFullPathName().isEmpty())
            return {};

        const auto leaf = words[words.size() - 1];
        words.remove (words.size() - 1);

        // The name as spelled on disk is what the search below would find
        // first, as it tries the exact spelling of every word before the
        // others: one look answers it, and the folders are read only for a
        // name that is missing or spelled in another case.
        auto spelled = root;

        for (const auto& word : words)
            spelled = FolderReader::childNamed (spelled, word);

        spelled = FolderReader::childNamed (spelled, leaf + presetFileExtension);
        juce::File file;

        if (! folders.hasRead (spelled.getParentDirectory()))
        {
            const auto look = FolderReader::lookAt (spelled);

            if (look.exists && ! look.folder)
                file = spelled;
        }

        if (file == juce::File())
            file = findExisting (folders, root, words, 0, leaf);

        if (file == juce::File())
            file = newFileLocation (folders, root, words, leaf);

        return file.isAChildOf (root) ? file : juce::File();
    }

    void listPresetFiles (const PresetFolders& folders, const juce::String& extension, juce::StringArray& out,
                          const ListedNameResolver& resolve)
    {
        const auto& root = folders.getRoot();

        if (root.getFullPathName().isEmpty() || ! root.isDirectory())
            return;

        std::set<juce::String> listed;   // lower-cased names

        // Plain character order: the same listing on every scan.
        for (const auto& sub : folders.getSubfolders (root))
        {
            const auto folder = sub.getFileName().trim();

            if (folder.isEmpty())
                continue;

            const auto bank = folders.folderSpelling (folder);

            for (const auto& file : folders.getFiles (sub))
            {
                // A FIFO, a device or a folder is no preset, whatever its name.
                if (! file.hasFileExtension (extension) || ! folders.isRegularFile (file))
                    continue;

                const auto leaf = file.getFileNameWithoutExtension();

                if (leaf.trim().isEmpty())
                    continue;

                const auto name = bank + "/" + leaf;

                if (resolve != nullptr && resolve (name, folders) != file)
                    continue;

                if (listed.insert (name.toLowerCase()).second)
                    out.add (name);
            }
        }
    }

    void listPresetFiles (const juce::File& root, const juce::String& extension, juce::StringArray& out,
                          const std::function<juce::File (const juce::String&)>& resolve)
    {
        ListedNameResolver each;

        if (resolve != nullptr)
            each = [&resolve] (const juce::String& name, const PresetFolders&) { return resolve (name); };

        listPresetFiles (PresetFolders (root), extension, out, each);
    }

    //==============================================================================
    bool splitPresetName (const juce::String& name, const juce::String& separator,
                          juce::String& folder, juce::String& leaf)
    {
        if (separator.isEmpty())
            return false;

        const int first = name.indexOf (separator);

        if (first <= 0 || first + separator.length() >= name.length())
            return false;

        const auto f = name.substring (0, first);
        const auto l = name.fromLastOccurrenceOf (separator, false, false);

        if (f.isEmpty() || l.isEmpty())
            return false;

        folder = f;
        leaf = l;
        return true;
    }

    juce::String folderOfPreset (const juce::String& name, const juce::String& separator)
    {
        juce::String folder, leaf;
        return splitPresetName (name, separator, folder, leaf) ? folder : juce::String ("User");
    }

    juce::String makeDisplayName (const juce::String& name, const std::vector<PresetEntry>& entries,
                                  const juce::String& separator)
    {
        const auto leaf = leafOrWhole (name, separator);

        const auto sharing = std::count_if (entries.begin(), entries.end(), [&] (const PresetEntry& e)
        {
            return leafOrWhole (e.name, separator).equalsIgnoreCase (leaf);
        });

        if (sharing < 2)
            return leaf;

        return folderOfPreset (name, separator) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa2 ")) + leaf;
    }

    //==============================================================================
    juce::String sanitisePresetName (const juce::String& text)
    {
        auto t = tidyEnd (text);

        // Path words, characters no file system takes, and blanks of any kind
        // become single spaces.
        const juce::String replaced ("\"*/:<>?\\|");
        juce::String cleaned;
        bool inRun = false;

        for (auto p = t.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c < 32 || juce::CharacterFunctions::isWhitespace (c) || replaced.containsChar (c))
            {
                if (! inRun)
                    cleaned << ' ';

                inRun = true;
            }
            else
            {
                cleaned << c;
                inRun = false;
            }
        }

        while (cleaned.contains ("  "))
            cleaned = cleaned.replace ("  ", " ");

        t = tidyEnd (cleaned);

        if (isUnusable (t) || isReservedDeviceName (t))
            return {};

        if (t.length() > maxLeafCharacters)
            t = t.substring (0, maxLeafCharacters);

        while (t.getNumBytesAsUTF8() > maxLeafBytes)
            t = t.dropLastCharacters (1);

        // A cut can leave a trailing dot, blank or extension behind.
        t = tidyEnd (t);

        if (isUnusable (t) || isReservedDeviceName (t))
            return {};

        return t;
    }

    //==============================================================================
    bool PresetEntryLess (const PresetEntry& a, const PresetEntry& b, bool factoryGroup)
    {
        if (factoryGroup)
        {
            const bool aDefault = a.name.equalsIgnoreCase (defaultPresetName);
            const bool bDefault = b.name.equalsIgnoreCase (defaultPresetName);

            if (aDefault != bDefault)
                return aDefault;
        }

        return naturalLess (a.displayName, b.displayName);
    }

    bool folderNameLess (const juce::String& a, const juce::String& b)
    {
        return naturalLess (a, b);
    }

    bool looseEntryLess (const PresetEntry& a, const PresetEntry& b)
    {
        return naturalLess (a.name, b.name);
    }

    juce::StringArray orderFolders (const PresetGroups& groups)
    {
        std::vector<juce::String> folders;

        for (const auto& group : groups)
            if (! isUserFolder (group.first))
                folders.push_back (group.first);

        std::sort (folders.begin(), folders.end(), [] (const juce::String& a, const juce::String& b)
        {
            if (folderNameLess (a, b)) return true;
            if (folderNameLess (b, a)) return false;
            return a.compare (b) < 0;
        });

        const auto factory = std::find_if (folders.begin(), folders.end(), isFactoryFolder);

        if (factory != folders.end())
            std::rotate (folders.begin(), factory, factory + 1);

        juce::StringArray result;

        for (const auto& f : folders)
            result.add (f);

        return result;
    }

    void sortPresetGroups (PresetGroups& groups, std::vector<PresetEntry>& looseEntries)
    {
        for (auto& group : groups)
        {
            const bool factoryGroup = isFactoryFolder (group.first);
            sortWithTieBreak (group.second, [factoryGroup] (const PresetEntry& a, const PresetEntry& b)
            {
                return PresetEntryLess (a, b, factoryGroup);
            });
        }

        sortWithTieBreak (looseEntries, looseEntryLess);
    }

    std::vector<PresetEntry> buildFlatList (const PresetGroups& groups, const std::vector<PresetEntry>& looseEntries)
    {
        std::vector<PresetEntry> readOnlyLoose, writableLoose;

        for (const auto& e : looseEntries)
            (e.readOnly ? readOnlyLoose : writableLoose).push_back (e);

        const auto folders = orderFolders (groups);
        const bool factoryListed = std::any_of (folders.begin(), folders.end(), isFactoryFolder);

        std::vector<PresetEntry> flat;

        if (! factoryListed)
            append (flat, readOnlyLoose);

        for (const auto& folder : folders)
        {
            // The read-only loose entries once, at the head of the Factory bank.
            if (factoryListed && isFactoryFolder (folder))
            {
                append (flat, readOnlyLoose);
                readOnlyLoose.clear();
            }

            append (flat, groups.at (folder));
        }

        for (const auto& group : groups)
            if (isUserFolder (group.first))
                append (flat, group.second);

        append (flat, writableLoose);
        return flat;
    }
}
