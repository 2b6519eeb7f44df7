/*
 * Installs the presets compiled into the program into bank folders under a preset root. getList
 * turns each embedded ".vyr" resource with the wanted root tag into an entry, taking its bank from
 * the resource's folder or, failing that, from the fixed Qor name list. writeFiles runs
 * tidyLegacyFiles on the same list before writing each entry's bytes. Because tidying comes first,
 * a user-bank preset that was just moved home counts as present and is not overwritten. The
 * folders written into are collected and returned instead of being synced one by one.
 */
#include "FactoryPresets.h"

#include "AtomicFileWrite.h"
#include "EmbeddedResources.h"
#include "PresetFileReader.h"

#include <algorithm>

namespace FactoryPresets
{
namespace
{
    const juce::StringArray& qorBankNames()
    {
        // Full file names with extension, matched ignoring case; any name not listed belongs to
        // Factory.
        static const juce::StringArray names {
            "BEEF 1.vyr", "BEEF 2.vyr", "BEEF 3.vyr", "CRUNCHYNUT.vyr", "DISTANT TIDE CLEAN.vyr", "FAST N THRASH.vyr",
            "FAST.vyr", "HC RIFF 2.vyr", "HC RIFF.vyr", "HEAVY 1.vyr", "HEAVY 2.vyr", "HEAVY 3.vyr", "HEAVY 4.vyr",
            "HIGHER PLACE CLEAN.vyr", "LEAD N KICKIN.vyr", "RIFF CITY.vyr", "RIFF MACHINE.vyr", "SOLO MACHINE.vyr" };
        return names;
    }

    bool isFactoryBank (const juce::String& bank)
    {
        // The two banks rewritten on every install; every other bank is only filled in where files
        // are missing.
        return bank.equalsIgnoreCase ("Factory") || bank.equalsIgnoreCase ("Qor");
    }
}

juce::String getBank (const juce::String& fileName)
{
    return qorBankNames().contains (fileName, true) ? "Qor" : "Factory";
}

juce::String normaliseBankFolder (juce::String path)
{
    // Example: " \\Qor\\sub/ " becomes "/Qor/sub/", loses its outer slashes to give "Qor/sub",
    // then keeps its first component, "Qor". An empty or all-slash path gives "".
    path = path.replaceCharacter ('\\', '/').trim();

    while (path.startsWithChar ('/'))
        path = path.substring (1).trim();

    while (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1).trim();

    if (path.containsChar ('/'))
        path = path.upToFirstOccurrenceOf ("/", false, false).trim();

    return path;
}

bool ensureDirectoryExists (const juce::File& dir)
{
    // An existing non-folder under that name counts as failure and is not replaced.
    if (dir.exists())
        return dir.isDirectory();

    return dir.createDirectory().wasOk();
}

std::vector<FactoryPresetEntry> getList (const juce::String& rootTag)
{
    std::vector<FactoryPresetEntry> list;

    for (const auto& resource : getEmbeddedResources (".vyr"))
    {
        if (! hasXmlRootTag (resource.data, resource.size, rootTag))
            continue;

        FactoryPresetEntry entry;
        entry.relativePath = resource.fileName.replaceCharacter ('\\', '/').trim();
        // With no slash, fromLastOccurrenceOf returns the whole string, so "HEAVY 1.vyr" is its
        // own file name. A path ending in "/" gives an empty name and is skipped.
        entry.fileName = entry.relativePath.fromLastOccurrenceOf ("/", false, false).trim();

        if (entry.fileName.isEmpty())
            continue;

        const int lastSlash = entry.relativePath.lastIndexOfChar ('/');

        // Only a slash after the first character names a folder: "Qor/HEAVY 1.vyr" gives bank
        // "Qor", while "/x.vyr" falls through to the name list.
        if (lastSlash > 0)
            entry.bank = normaliseBankFolder (entry.relativePath.substring (0, lastSlash));

        if (entry.bank.isEmpty())
            entry.bank = normaliseBankFolder (getBank (entry.fileName));

        if (entry.bank.isEmpty())
            entry.bank = "Factory";

        list.push_back (entry);
    }

    // Bank, then file name, both compared in lowercase, so entries equal ignoring case sit next to
    // each other and unique below keeps the first of each run.
    std::stable_sort (list.begin(), list.end(), [] (const FactoryPresetEntry& a, const FactoryPresetEntry& b)
    {
        const int byBank = a.bank.toLowerCase().compareNatural (b.bank.toLowerCase(), false);

        if (byBank != 0)
            return byBank < 0;

        return a.fileName.toLowerCase().compareNatural (b.fileName.toLowerCase(), false) < 0;
    });

    list.erase (std::unique (list.begin(), list.end(), [] (const FactoryPresetEntry& a, const FactoryPresetEntry& b)
    {
        return a.bank.equalsIgnoreCase (b.bank) && a.fileName.equalsIgnoreCase (b.fileName);
    }), list.end());

    return list;
}

void tidyLegacyFiles (const juce::File& root, const std::vector<FactoryPresetEntry>& list)
{
    if (! ensureDirectoryExists (root))
        return;

    for (const auto& entry : list)
    {
        if (entry.fileName.isEmpty() || entry.bank.isEmpty())
            continue;

        // The bank folder is created even when there is no stray copy to move.
        const auto bankFolder = root.getChildFile (entry.bank);

        if (! ensureDirectoryExists (bankFolder))
            continue;

        const auto target = bankFolder.getChildFile (entry.fileName);

        // Only the root and the two factory banks are ours to tidy: a Qor
        // preset lying in Factory goes home as one in the root does, and the
        // reverse. Every other folder is the user's.
        juce::Array<juce::File> candidates { root.getChildFile (entry.fileName) };

        // For bank "Qor" the candidates are root/name and root/Factory/name; for a user bank, both
        // factory folders are candidates.
        for (const char* bank : { "Factory", "Qor" })
            if (! entry.bank.equalsIgnoreCase (bank))
                candidates.add (root.getChildFile (bank).getChildFile (entry.fileName));

        // Only regular files are copies of ours: a FIFO or a device under a
        // factory name is left where it is, never read by a copy.
        for (const auto& candidate : candidates)
        {
            if (! PresetFileReader::isRegularFile (candidate))
                continue;

            // Once one candidate has been moved, the target exists, so any later candidate is
            // deleted as a duplicate.
            if (PresetFileReader::isRegularFile (target))
            {
                if (! candidate.deleteFile())
                    break;
            }
            else if (! candidate.moveFileTo (target))
            {
                // When the move fails, copy-then-delete is tried. Any failure stops work on this
                // entry and leaves its remaining candidates where they are.
                if (! candidate.copyFileTo (target) || ! candidate.deleteFile())
                    break;
            }
        }
    }
}

juce::Array<juce::File> writeFiles (const juce::File& root, const juce::String& rootTag,
                                   const std::vector<FactoryPresetEntry>& list)
{
    juce::Array<juce::File> written;

    if (! ensureDirectoryExists (root))
        return written;

    // Listed once and searched by name for each entry.
    const auto resources = getEmbeddedResources (".vyr");
    tidyLegacyFiles (root, list);

    for (const auto& entry : list)
    {
        if (entry.fileName.isEmpty() || entry.bank.isEmpty())
            continue;

        const auto findBy = [&resources] (const juce::String& name) -> const EmbeddedResource*
        {
            for (const auto& r : resources)
                if (r.fileName.equalsIgnoreCase (name))
                    return &r;

            return nullptr;
        };

        // The full relative path is tried first, then the bare file name, both ignoring case.
        const auto* resource = findBy (entry.relativePath);

        if (resource == nullptr)
            resource = findBy (entry.fileName);

        // The root tag is checked again, so entries from a list built for another tag write
        // nothing.
        if (resource == nullptr || resource->size <= 0 || ! hasXmlRootTag (resource->data, resource->size, rootTag))
            continue;

        const auto dir = root.getChildFile (entry.bank);

        if (! ensureDirectoryExists (dir))
            continue;

        const auto file = dir.getChildFile (entry.fileName);

        // Written when the bank is Factory or Qor, or when no regular file is there yet, so an
        // edited preset in a user bank survives. Each folder is recorded once, however many
        // presets it receives.
        if ((isFactoryBank (entry.bank) || ! PresetFileReader::isRegularFile (file))
            && replaceFileAtomically (file, resource->data, (size_t) resource->size, FolderSync::no))
            written.addIfNotAlreadyThere (dir);
    }

    return written;
}
}
