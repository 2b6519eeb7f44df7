#include "UserIRListing.h"

#include "processor/FolderReader.h"
#include "processor/WellFormedUtf8.h"

#include <string>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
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

    // Reading a folder gives only the names: each entry's status also takes
    // searching the folder (x), without which every entry would look like a
    // file that cannot be read. Whether it may be opened, the reading tells.
    bool canSearchFolder (const juce::File& folder)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        return ::faccessat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), X_OK, AT_EACCESS) == 0;
       #else
        return folder.isDirectory();
       #endif
    }

    // The path's bytes up to its last separator, or nothing when it has none.
    std::string parentBytesOf (const std::string& path)
    {
        const auto at = path.find_last_of (static_cast<char> (juce::File::getSeparatorChar()));

        if (at == std::string::npos)
            return {};

        return at == 0 ? path.substr (0, 1) : path.substr (0, at);
    }

    void refuseChoice (UserIRListing& listing, const juce::File& item, const std::string& path)
    {
        // A folder, or a file in a folder that cannot be named, is refused as a
        // folder that may not be read. A file in a folder that can be named
        // counts as a file that could not be read, and its folder is listed as a
        // picked file's folder is.
        const bool isFolder = item.isDirectory();
        const auto parent = parentBytesOf (path);

        if (! isFolder && ! parent.empty() && WellFormedUtf8::check (parent.data(), parent.size()))
        {
            const juce::File folder (juce::String::fromUTF8 (parent.data(), (int) parent.size()));

            if (folder.isDirectory())
            {
                addUnique (listing.roots, folder);
                ++listing.refusedFiles;
                return;
            }
        }

        const auto& shown = isFolder || parent.empty() ? path : parent;
        addUnique (listing.denied, juce::File (WellFormedUtf8::repairedString (shown.data(), shown.size())));
    }
}

std::optional<juce::Array<juce::File>> UserIRListing::listFolder (const juce::File& folder, int maxEntries,
                                                                  const std::atomic<bool>& cancel)
{
    if (! folder.isDirectory() || ! canSearchFolder (folder))
        return std::nullopt;

    juce::Array<juce::File> entries;

    // The program's own reading leaves out every name that is not well-formed.
    const bool readable = FolderReader::read (folder, [&] (const FolderReader::Entry& entry)
    {
        if (entries.size() >= maxEntries || cancel.load())
            return false;

        if (! entry.folder && ! entry.file.getFileName().startsWithChar ('.'))
            entries.add (entry.file);

        return true;
    });

    if (! readable)
        return std::nullopt;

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
        // JUCE's browser makes its names from the folder's bytes unchecked:
        // such a choice is checked before anything walks its path.
        const std::string path (item.getFullPathName().toRawUTF8());

        if (! WellFormedUtf8::check (path.data(), path.size()))
        {
            refuseChoice (listing, item, path);
            continue;
        }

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
