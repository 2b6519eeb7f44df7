#pragma once

#include "StandaloneSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace juce::qorvane_standalone
{
    class SettingsSaver;
    class VyrStandalonePluginHolder;
    class VyrStandaloneWindow;

    // The standalone program: the settings file, the preferred audio set-up,
    // and one "QORVANE" window (or, with no display, the holder alone, running
    // audio headless). SIGINT and SIGTERM quit the same orderly way as closing
    // the window, so the sound, the audio set-up and the window position are
    // kept. The settings file is read only when it is readable (an unreadable
    // one is kept aside and the banner says so; one that cannot be moved is
    // left as it is, and the program runs on defaults it never saves) and
    // written only by a SettingsSaver. Without a settings folder (a home whose
    // path is not well-formed UTF-8) the settings live in memory for the run,
    // and the banner says from the start that they could not be saved.
    class VyrStandaloneApplication : public JUCEApplication
    {
    public:
        VyrStandaloneApplication();
        ~VyrStandaloneApplication() override;

        const String getApplicationName() override;
        const String getApplicationVersion() override;
        bool moreThanOneInstanceAllowed() override;
        void anotherInstanceStarted (const String&) override;

        std::unique_ptr<VyrStandalonePluginHolder> createPluginHolder();

        void initialise (const String& commandLine) override;
        void shutdown() override;
        void systemRequestedQuit() override;

    private:
        // The banner's settings line: a file left in place, a failed save (or
        // no file to save to), or a file set aside.
        void updateSettingsMessage();

        // The settings in use, given no file: JUCE never reads or writes
        // one. Saved by settingsSaver, or, when the file was refused and
        // could not be moved, kept in memory only.
        std::unique_ptr<PropertiesFile> settingsInUse;

        std::unique_ptr<SettingsSaver> settingsSaver;
        SettingsFileCheck settingsCheck;
        AudioDeviceManager::AudioDeviceSetup preferredSetup;
        std::unique_ptr<VyrStandaloneWindow> mainWindow;
        std::unique_ptr<VyrStandalonePluginHolder> pluginHolder;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrStandaloneApplication)
    };

    // Routes SIGINT and SIGTERM to the running application's
    // systemRequestedQuit on the message thread: the handler only writes to a
    // pipe that the message loop watches. Replaces JUCE's own SIGINT handler,
    // so it is installed after JUCE's initialisation.
    namespace QuitSignals
    {
        void install();
        void remove();
    }
}
