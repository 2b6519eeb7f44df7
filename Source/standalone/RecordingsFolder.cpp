#include "RecordingsFolder.h"

#include "StandaloneSettings.h"

#include "processor/UserFolders.h"
#include "processor/WellFormedUtf8.h"

namespace juce::qorvane_standalone
{

juce::File RecordingsFolder::get (juce::PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    // Checked before juce::File walks it: a path that is not well-formed
    // UTF-8 names no folder the program can use.
    const auto path = settings->getValue (SettingsKeys::recordingsFolderPath);
    return path.isEmpty() || ! WellFormedUtf8::check (path.toRawUTF8()) ? juce::File() : juce::File (path);
}

bool RecordingsFolder::isChosen (juce::PropertySet* settings)
{
    const auto folder = get (settings);
    return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
}

juce::File RecordingsFolder::getDefault()
{
    const auto documents = UserFolders::getDocumentsFolder();

    if (documents == juce::File())
        return {};

    return documents.getChildFile ("QORVANE").getChildFile ("Recordings");
}

void RecordingsFolder::choose (std::unique_ptr<juce::FileChooser>& chooserSlot,
                               juce::PropertySet* settings,
                               juce::Component* owner,
                               std::function<void (bool)> callback,
                               bool firstRun)
{
    auto start = get (settings);

    if (start.getFullPathName().isEmpty())
        start = getDefault();

    if (start.getFullPathName().isNotEmpty() && ! start.exists())
        start.createDirectory();

    chooserSlot = std::make_unique<juce::FileChooser> ("Choose QORVANE recordings folder", start, juce::String(), true);

    // Shown counts from the opening: a window closed or a quit while it is
    // open ends it without an answer.
    if (firstRun && settings != nullptr)
        settings->setValue (SettingsKeys::recordingsFolderPrompted, true);

    juce::Component::SafePointer<juce::Component> safeOwner (owner);
    const bool hasOwner = owner != nullptr;

    chooserSlot->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeOwner, hasOwner, settings, callback = std::move (callback), firstRun] (const juce::FileChooser& chooser)
                              {
                                  if (hasOwner && safeOwner == nullptr)
                                      return;

                                  completeChoice (settings, chooser.getResult(), callback, firstRun);
                              });
}

void RecordingsFolder::completeChoice (juce::PropertySet* settings,
                                       const juce::File& result,
                                       const std::function<void (bool)>& callback,
                                       bool firstRun)
{
    if (settings != nullptr)
        settings->setValue (SettingsKeys::recordingsFolderPrompted, true);

    // JUCE's browser makes its names from the folder's bytes unchecked: a
    // folder whose path is not well-formed UTF-8 is refused as one that
    // cannot be made, before anything walks its path.
    const auto& path = result.getFullPathName();

    if (path.isNotEmpty() && WellFormedUtf8::check (path.toRawUTF8()))
    {
        if (! result.exists())
            result.createDirectory();

        if (result.isDirectory())
        {
            if (settings != nullptr)
                settings->setValue (SettingsKeys::recordingsFolderPath, result.getFullPathName());

            if (callback != nullptr)
                callback (true);

            return;
        }
    }

    if (! firstRun && callback != nullptr)
        callback (false);
}

} // namespace juce::qorvane_standalone
