#include "SettingsSaver.h"

#include "processor/AtomicFileWrite.h"
#include "processor/ShallowXml.h"
#include "StandaloneSettings.h"

#include <cerrno>
#include <cstring>

namespace juce::qorvane_standalone
{

SettingsSaver::SettingsSaver (juce::PropertiesFile& settingsToSave, juce::InterProcessLock* processLock)
    : settings (settingsToSave), lock (processLock)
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
    const auto& file = settings.getFile();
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

    if (! replaceFileAtomically (file, bytes.getData(), bytes.getSize()))
    {
        const auto error = errno;
        auto reason = file.getFullPathName() + " could not be written";

        if (error != 0)
            reason << ": " << std::strerror (error);

        return reason;
    }

    return {};
}

} // namespace juce::qorvane_standalone
