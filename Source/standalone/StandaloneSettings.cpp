#include "StandaloneSettings.h"

#include "processor/PresetFileReader.h"
#include "processor/ShallowXml.h"

#include <cstdio>
#include <unistd.h>

namespace juce::qorvane_standalone
{

juce::PropertiesFile::Options getStandaloneSettingsOptions()
{
    // One lock object for the process: every PropertiesFile made from these
    // options takes it around its reads and writes, and it stands for the
    // file among all processes. JUCE keeps it as a file of that name in
    // /var/tmp, which it must open for writing: under a name shared by all
    // users, the first user's lock file (or one left by a run as root) would
    // leave everyone else without a working lock. Hence one name per user.
    static juce::InterProcessLock fileLock ("QORVANE.settings." + juce::String ((juce::uint64) ::getuid()));

    juce::PropertiesFile::Options options;
    options.applicationName = "QORVANE";
    options.filenameSuffix = ".settings";
    // An absolute folder: the bare name would put the file in ~/.QORVANE.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("QORVANE").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = &fileLock;
    return options;
}

juce::File getStandaloneSettingsFile()
{
    return getStandaloneSettingsOptions().getDefaultFile();
}

namespace
{
    // The parser goes one level deeper at most once per '<', so text with no
    // more of them than the depth limit cannot take it deeper than that.
    bool nestsTooDeep (const juce::String& text)
    {
        int openings = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p == '<' && ++openings > ShallowXml::maximumDepth)
                return ! ShallowXml::isWithinDepth (text);

        return false;
    }

    // JUCE's XmlDocument reads a file's bytes as UTF-8 as they stand, where
    // the check's String would take bytes that are not UTF-8 as Windows-1252:
    // the two would read different documents (a stray byte can swallow the
    // '<' of a comment). Of a UTF-16 file, JUCE's PropertiesFile reads only
    // the first 8 KiB, while the check would decode it all. Neither is read;
    // ours are ASCII, since JUCE writes every other character as a reference.
    bool readsAsJuceReadsIt (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        auto size = (int) bytes.getSize();

        if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data)))
            return false;

        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
        {
            data += 3;
            size -= 3;
        }

        return juce::CharPointer_UTF8::isValidString (data, size);
    }

    int countTags (const juce::String& text)
    {
        int tags = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p == '<')
                ++tags;

        return tags;
    }
}

juce::File getUnreadableSettingsFile (const juce::File& settingsFile, int number)
{
    auto name = settingsFile.getFileName() + ".unreadable";

    if (number > 0)
        name << "." << number;

    return settingsFile.getSiblingFile (name);
}

juce::File setSettingsFileAside (const juce::File& settingsFile)
{
    // Moved rather than deleted: the user may want to look at what it held.
    // Renamed, never copied (JUCE's move copies when a rename fails, and
    // would open a FIFO and wait on it): a folder that takes no new name
    // leaves the file where it is.
    const auto renameTo = [&settingsFile] (const juce::File& aside)
    {
        return ::rename (settingsFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    };

    // The plain name replaces what it names when that can go: a file, or
    // an empty folder.
    const auto plain = getUnreadableSettingsFile (settingsFile);

    if (plain.isDirectory() && ! plain.isSymbolicLink())
        ::rmdir (plain.getFullPathName().toRawUTF8());

    if (renameTo (plain))
        return plain;

    // A numbered name is taken only when nothing has it.
    for (int number = 1; number <= maximumUnreadableSettingsNumber; ++number)
    {
        const auto aside = getUnreadableSettingsFile (settingsFile, number);

        if (aside.exists() || aside.isSymbolicLink())
            continue;

        // A free name it cannot take: the folder takes no new name at all.
        return renameTo (aside) ? aside : juce::File();
    }

    return {};
}

SettingsFileCheck setAsideUnreadableSettingsFile (const juce::File& settingsFile)
{
    // Nothing there (a link to nothing included): JUCE reads nothing either.
    if (! settingsFile.exists())
        return {};

    // One byte past the bound is enough to know the file is past it. Only a
    // regular file is read, and it is opened without blocking.
    juce::MemoryBlock bytes;
    bool readable = false;

    if (PresetFileReader::readRegularFile (settingsFile, maximumSettingsFileSize, bytes) && readsAsJuceReadsIt (bytes))
    {
        const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
        readable = countTags (text) <= maximumSettingsTags
                && ShallowXml::isWithinBounds (text, ShallowXml::maximumDepth, settingsValueBounds);
    }

    if (readable)
        return {};

    const auto keptAs = setSettingsFileAside (settingsFile);
    return { keptAs == juce::File() ? SettingsFileCheck::leftInPlace : SettingsFileCheck::setAside, keptAs };
}

int removeDeeplyNestedSettingsValues (juce::PropertiesFile& settings)
{
    juce::StringArray refused;

    {
        const juce::ScopedLock lock (settings.getLock());
        const auto& values = settings.getAllProperties();

        for (int i = 0; i < values.size(); ++i)
            if (nestsTooDeep (values.getAllValues()[i]))
                refused.add (values.getAllKeys()[i]);
    }

    for (const auto& key : refused)
        settings.removeValue (key);

    return refused.size();
}

} // namespace juce::qorvane_standalone
