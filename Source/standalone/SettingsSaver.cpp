#include "SettingsSaver.h"

#include "processor/AtomicFileWrite.h"
#include "processor/ShallowXml.h"
#include "processor/WellFormedUtf8.h"
#include "StandaloneSettings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace juce::qorvane_standalone
{

namespace
{
    // How many links are followed, as the system follows them in a path.
    constexpr int maximumLinks = 40;

    // Where a save of the file lands: the file itself, or, when it is a link,
    // the end of its links, whose folder the system resolves (the name itself
    // need not exist). No file when a link leads to no folder, to a name that
    // is none, or on in a loop; errno then says why.
    juce::File followLinks (const juce::File& file)
    {
        auto path = file.getFullPathName().toStdString();

        for (int links = 0; links <= maximumLinks; ++links)
        {
            struct stat info {};

            if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            {
                errno = 0;
                return links == 0 ? file : juce::File (juce::String::fromUTF8 (path.c_str()));
            }

            std::string leadsTo (PATH_MAX, '\0');
            const auto length = ::readlink (path.c_str(), leadsTo.data(), leadsTo.size());

            if (length <= 0 || (size_t) length >= leadsTo.size())
                return {};

            leadsTo.resize ((size_t) length);

            if (leadsTo.front() != '/')
                leadsTo = path.substr (0, path.rfind ('/') + 1) + leadsTo;

            const auto slash = leadsTo.rfind ('/');
            const auto name = leadsTo.substr (slash + 1);

            if (name.empty() || name == "." || name == "..")
            {
                errno = EISDIR;
                return {};
            }

            char folder[PATH_MAX];

            if (::realpath (slash == 0 ? "/" : leadsTo.substr (0, slash).c_str(), folder) == nullptr)
                return {};

            path = std::string (folder) + (std::string (folder) == "/" ? "" : "/") + name;

            if (! WellFormedUtf8::check (path.c_str()))
            {
                errno = EILSEQ;
                return {};
            }
        }

        errno = ELOOP;
        return {};
    }
}

SettingsSaver::SettingsSaver (juce::PropertiesFile& settingsToSave, juce::InterProcessLock* processLock,
                              const juce::File& fileToWrite)
    : settings (settingsToSave), lock (processLock),
      file (fileToWrite != juce::File() ? fileToWrite : settingsToSave.getFile())
{
    settings.addChangeListener (this);
}

SettingsSaver::~SettingsSaver()
{
    settings.removeChangeListener (this);
}

bool SettingsSaver::hasUnsavedChanges() const
{
    return unsaved || settings.needsToBeSaved();
}

bool SettingsSaver::saveIfNeeded()
{
    stopTimer();

    if (! hasUnsavedChanges())
        return true;

    const auto reason = write();

    // Whatever happened, JUCE must not try again itself: its write is the
    // unchecked one.
    settings.setNeedsToBeSaved (false);
    unsaved = reason.isNotEmpty();

    if (unsaved)
        startTimer (saveDelayMs);

    failureReason = reason;

    if (failed != unsaved)
    {
        failed = unsaved;

        if (onFailureChanged)
            onFailureChanged();
    }

    return ! unsaved;
}

void SettingsSaver::timerCallback()
{
    saveIfNeeded();
}

void SettingsSaver::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The message comes after the change: a save in between may have taken it.
    if (settings.needsToBeSaved())
        startTimer (saveDelayMs);
}

juce::MemoryBlock SettingsSaver::createDocument() const
{
    // JUCE's layout: a value kept as XML is a child element, anything else
    // the "val" attribute, which JUCE reads back as written. Only the audio
    // set-up is XML, and only it is parsed (through the check of its depth
    // and names): every document parsed here stays alive until the write, and
    // JUCE's pool of names would pay for all of them together.
    juce::XmlElement document ("PROPERTIES");

    {
        const juce::ScopedLock sl (settings.getLock());
        const auto& values = settings.getAllProperties();

        for (int i = 0; i < values.size(); ++i)
        {
            const auto& key = values.getAllKeys()[i];
            const auto& value = values.getAllValues()[i];
            auto* entry = document.createNewChildElement ("VALUE");
            entry->setAttribute ("name", key);

            if (auto element = key == SettingsKeys::audioSetup ? ShallowXml::parse (value) : nullptr)
                entry->addChildElement (element.release());
            else
                entry->setAttribute ("val", value);
        }
    }

    juce::MemoryOutputStream out;
    document.writeTo (out, {});
    return out.getMemoryBlock();
}

juce::String SettingsSaver::write()
{
    const auto folder = file.getParentDirectory();

    if (! folder.createDirectory())
        return "the folder " + folder.getFullPathName() + " could not be created";

    const auto bytes = createDocument();

    std::unique_ptr<juce::InterProcessLock::ScopedLockType> held;

    if (lock != nullptr)
    {
        held = std::make_unique<juce::InterProcessLock::ScopedLockType> (*lock);

        if (! held->isLocked())
            return "the settings lock could not be taken";
    }

    errno = 0;
    const auto target = followLinks (file);

    if (target == juce::File() || ! replaceFileAtomically (target, bytes.getData(), bytes.getSize()))
    {
        const auto error = errno;
        auto reason = file.getFullPathName() + " could not be written";

        if (target != juce::File() && target != file)
            reason << " (it leads to " << target.getFullPathName() << ")";

        if (error != 0)
            reason << ": " << std::strerror (error);

        return reason;
    }

    return {};
}

} // namespace juce::qorvane_standalone
