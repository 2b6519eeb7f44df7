#include "UserIRListing.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <dirent.h>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
    void addUnique (juce::Array<juce::File>& list, const juce::File& file)
    {
        // juce::File compares as the platform's file system does.
        if (! list.contains (file))
            list.add (file);
    }

    // Opening the folder is the only honest test: JUCE's iterator yields an
    // empty folder for one it may not read. Reading gives only the names:
    // each entry's status also takes searching the folder (x), without which
    // every entry would look like a file that cannot be read.
    bool canOpenFolder (const juce::File& folder)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        const auto path = folder.getFullPathName();

        if (::faccessat (AT_FDCWD, path.toRawUTF8(), X_OK, AT_EACCESS) != 0)
            return false;

        if (auto* handle = ::opendir (path.toRawUTF8()))
        {
            ::closedir (handle);
            return true;
        }

        return false;
       #else
        return folder.isDirectory();
       #endif
    }
}

std::optional<juce::Array<juce::File>> UserIRListing::listFolder (const juce::File& folder, int maxEntries,
                                                                  const std::atomic<bool>& cancel)
{
    if (! folder.isDirectory() || ! canOpenFolder (folder))
        return std::nullopt;

    juce::Array<juce::File> entries;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        if (entries.size() >= maxEntries || cancel.load())
            break;

        const auto file = entry.getFile();

        if (entry.isDirectory() || entry.isHidden() || file.getFileName().startsWithChar ('.'))
            continue;

        entries.add (file);
    }

    return entries;
}

bool UserIRListing::hasSupportedExtension (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".aif" || extension == ".aiff";
}

juce::String UserIRListing::displayNameOf (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.trim().isEmpty() ? file.getFullPathName() : name;
}

UserIRListing UserIRListing::fromChoice (const juce::Array<juce::File>& chosen, const FolderLister& lister)
{
    const std::atomic<bool> neverCancelled { false };
    auto listing = ofChoice (chosen);
    listing.listRoots (lister, neverCancelled);
    return listing;
}

UserIRListing UserIRListing::ofChoice (const juce::Array<juce::File>& chosen)
{
    UserIRListing listing;

    for (const auto& item : chosen)
    {
        if (item.isDirectory())
        {
            addUnique (listing.roots, item);
            continue;
        }

        if (chosen.size() == 1 && item.existsAsFile())
            listing.preferredFile = item;

        if (item.getParentDirectory().isDirectory())
            addUnique (listing.roots, item.getParentDirectory());
    }

    if (listing.roots.isEmpty())
        return listing;

    listing.sourceFolder = listing.preferredFile != juce::File() && ! listing.preferredFile.isDirectory()
                               ? listing.preferredFile.getParentDirectory()
                               : listing.roots.getFirst();
    return listing;
}

void UserIRListing::listRoots (const FolderLister& lister, const std::atomic<bool>& cancel)
{
    juce::Array<juce::File> found;

    for (const auto& root : roots)
    {
        if (found.size() >= maxListedFiles || cancel.load())
            break;

        std::optional<juce::Array<juce::File>> entries;

        try
        {
            if (root.isDirectory())
                entries = lister (root, maxListedFiles - found.size(), cancel);
        }
        catch (...)
        {
            entries.reset();
        }

        if (! entries.has_value())
        {
            addUnique (denied, root);
            continue;
        }

        for (const auto& file : *entries)
        {
            if (found.size() >= maxListedFiles)
                break;

            addUnique (found, file);
        }
    }

    for (const auto& file : found)
        if (hasSupportedExtension (file))
            files.add (file.getFullPathName());

    // The file the user picked is loaded even where the bound left it out:
    // first, so that the limits of the load, which the files listed before it
    // may already have reached, cannot leave it out either.
    if (preferredFile != juce::File() && hasSupportedExtension (preferredFile)
        && ! files.contains (preferredFile.getFullPathName()))
        files.insert (0, preferredFile.getFullPathName());
}
