/*
 * Lists a folder and looks at each entry with a single status query, leaving out names that are
 * not well-formed UTF-8 or are made only of dots. On Linux, macOS and BSD, read uses
 * opendir/readdir and checks each raw name before a juce::String is built from it. Elsewhere it
 * walks JUCE's iterator and checks the names afterwards. Each child path comes from childNamed,
 * and lookAt fills the Entry the visitor receives.
 */
#include "FolderReader.h"

#include "PresetFileReader.h"
#include "WellFormedUtf8.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <dirent.h>
 #include <sys/stat.h>
#endif

bool FolderReader::isUsableName (const char* name) noexcept
{
    if (name == nullptr || *name == 0 || ! WellFormedUtf8::check (name))
        return false;

    // Any byte that is not a dot makes the name usable: ".hidden" passes, while ".", ".." and
    // "..." do not.
    for (auto* p = name; *p != 0; ++p)
        if (*p != '.')
            return true;

    return false;
}

juce::File FolderReader::childNamed (const juce::File& dir, const juce::String& name)
{
    const auto separator = juce::File::getSeparatorString();
    auto path = dir.getFullPathName();

    // Plain concatenation keeps a name like "~x.wav" inside dir. The separator is added only when
    // missing, so a root path such as "/" does not get a second one.
    if (! path.endsWith (separator))
        path += separator;

    return juce::File (path + name);
}

FolderReader::Entry FolderReader::lookAt (const juce::File& file)
{
    Entry entry;
    entry.file = file;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder, and a broken link gives exists
    // false.
    entry.exists = ::stat (file.getFullPathName().toRawUTF8(), &info) == 0;
    entry.folder = entry.exists && S_ISDIR (info.st_mode);
    entry.regular = entry.exists && S_ISREG (info.st_mode);
   #else
    entry.folder = file.isDirectory();
    entry.exists = entry.folder || file.exists();
    entry.regular = entry.exists && ! entry.folder && PresetFileReader::isRegularFile (file);
   #endif

    return entry;
}

bool FolderReader::read (const juce::File& dir, const std::function<bool (const Entry&)>& visit)
{
    if (! WellFormedUtf8::check (dir.getFullPathName().toRawUTF8()))
        return false;

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    auto* handle = ::opendir (dir.getFullPathName().toRawUTF8());

    if (handle == nullptr)
        return false;

    while (const auto* e = ::readdir (handle))
    {
        if (! isUsableName (e->d_name))
            continue;

        // A false from visit ends the walk early, yet the handle is still closed and read still
        // returns true.
        if (! visit (lookAt (childNamed (dir, juce::String::fromUTF8 (e->d_name)))))
            break;
    }

    ::closedir (handle);
    return true;
   #else
    if (! dir.isDirectory())
        return false;

    // JUCE makes these names from the system's wide characters: well-formed
    // unless they hold a lone surrogate, which the check finds in the path.
    for (const auto& e : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = e.getFile();

        if (! WellFormedUtf8::check (file.getFullPathName().toRawUTF8()) || ! isUsableName (file.getFileName().toRawUTF8()))
            continue;

        if (! visit (lookAt (file)))
            break;
    }

    return true;
   #endif
}
