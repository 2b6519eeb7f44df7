#include "StandaloneSettings.h"

#include "processor/PresetFileReader.h"
#include "processor/ShallowXml.h"
#include "processor/UserFolders.h"
#include "processor/WellFormedUtf8.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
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

    const auto folder = getStandaloneSettingsFolder();

    juce::PropertiesFile::Options options;
    options.applicationName = "QORVANE";
    options.filenameSuffix = ".settings";
    // An absolute folder: the bare name would put the file in ~/.QORVANE.
    // Without one there is no file to name; JUCE's default file would be made
    // from the same home again, so nothing may be saved through it.
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = folder == juce::File();
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = &fileLock;
    return options;
}

juce::File getStandaloneSettingsFolder()
{
    const auto appData = UserFolders::getApplicationDataFolder();
    return appData == juce::File() ? juce::File() : appData.getChildFile ("QORVANE");
}

juce::File getStandaloneSettingsFile()
{
    // Named here rather than by JUCE's getDefaultFile, which reads the home
    // folder's path once more whatever the options say.
    const auto folder = getStandaloneSettingsFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("QORVANE.settings");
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

    // The file is read as the UTF-8 JUCE writes (every character past ASCII
    // as a reference, in ours), and only when it is well-formed: juce::String
    // would take bytes that are not UTF-8 for Windows-1252, and keep overlong
    // forms and surrogates that JUCE's walk then reads as other characters
    // ("\xc0\xaf" as '/'). A UTF-16 file is refused with the rest: its byte
    // order mark is no UTF-8. The text is made of the bytes found well-formed.
    std::optional<juce::String> settingsText (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        auto size = bytes.getSize();

        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
        {
            data += 3;
            size -= 3;
        }

        return WellFormedUtf8::toString (data, size);
    }

    // JUCE's XML storage format: a PROPERTIES document of VALUE elements,
    // each with its key in "name" and its value in "val", or, for a value
    // kept as XML, as its one child element. False when the document is no
    // such file.
    bool readSettingsDocument (const juce::String& text, juce::StringPairArray& values)
    {
        const auto document = juce::parseXMLIfTagMatches (text, "PROPERTIES");

        if (document == nullptr)
            return false;

        for (auto* entry : document->getChildWithTagNameIterator ("VALUE"))
        {
            const auto key = entry->getStringAttribute ("name");

            if (key.isEmpty())
                continue;

            if (auto* element = entry->getFirstChildElement())
                values.set (key, element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            else
                values.set (key, entry->getStringAttribute ("val"));
        }

        return true;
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

namespace
{
    enum class Rename { done, nameTaken, failed };

    // Renames only onto a name nothing has: an older file set aside may be
    // the copy worth keeping. Renamed, never copied (JUCE's move copies when
    // a rename fails, and would open a FIFO and wait on it).
    Rename renameToFreeName (const juce::File& from, const juce::File& to)
    {
        const auto fromPath = from.getFullPathName().toStdString();
        const auto toPath = to.getFullPathName().toStdString();

        if (::renameat2 (AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) == 0)
            return Rename::done;

        if (errno == EEXIST)
            return Rename::nameTaken;

        // A file system that cannot refuse to replace: looked at first.
        if (errno != EINVAL && errno != ENOSYS)
            return Rename::failed;

        struct stat info {};

        if (::lstat (toPath.c_str(), &info) == 0 || errno != ENOENT)
            return Rename::nameTaken;

        return ::rename (fromPath.c_str(), toPath.c_str()) == 0 ? Rename::done : Rename::failed;
    }
}

juce::File setSettingsFileAside (const juce::File& settingsFile)
{
    // Moved rather than deleted: the user may want to look at what it held.
    for (int number = 0; number <= maximumUnreadableSettingsNumber; ++number)
    {
        const auto aside = getUnreadableSettingsFile (settingsFile, number);

        switch (renameToFreeName (settingsFile, aside))
        {
            case Rename::done:      return aside;
            case Rename::nameTaken: continue;
            case Rename::failed:    return {};   // the folder takes no new name at all
        }
    }

    return {};
}

SettingsFileCheck setAsideUnreadableSettingsFile (const juce::File& settingsFile, juce::StringPairArray* valuesRead)
{
    if (settingsFile == juce::File())
        return { SettingsFileCheck::noFile, {} };

    // Nothing there (a link to nothing included): there is nothing to read.
    if (! settingsFile.exists())
        return {};

    // One byte past the bound is enough to know the file is past it. Only a
    // regular file is read, and it is opened without blocking, once: what is
    // read from the bytes checked here is all that is ever read of the file.
    juce::MemoryBlock bytes;
    juce::StringPairArray values (false);   // keys as the settings compare them
    bool readable = false;

    if (PresetFileReader::readRegularFile (settingsFile, maximumSettingsFileSize, bytes))
    {
        if (const auto text = settingsText (bytes))
        {
            bytes.reset();
            readable = countTags (*text) <= maximumSettingsTags
                    && ShallowXml::isWithinBounds (*text, ShallowXml::maximumDepth, settingsValueBounds)
                    && readSettingsDocument (*text, values);
        }
    }

    if (readable)
    {
        if (valuesRead != nullptr)
            valuesRead->addArray (values);

        return {};
    }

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
