#include "VyrStandaloneApplication.h"

#include "AudioSetupPolicy.h"
#include "SettingsSaver.h"
#include "StandaloneContent.h"
#include "StandaloneSettings.h"
#include "VyrStandalonePluginHolder.h"
#include "VyrStandaloneWindow.h"

#include "editor/EmbeddedFonts.h"
#include "processor/UserFolders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace juce::qorvane_standalone
{
    namespace
    {
        constexpr int retryQuitAfterMs = 100;
        constexpr int maxStartupOutputs = 2;

        // Writes what is unsaved. At the quit there is no window left to show
        // a failure in: its reason goes to standard error, when asked to.
        bool saveAtQuit (SettingsSaver* saver, bool reportFailure)
        {
            if (saver == nullptr || saver->saveIfNeeded())
                return true;

            if (reportFailure)
                std::fprintf (stderr, "QORVANE: settings could not be saved: %s\n", saver->getFailureReason().toRawUTF8());

            return false;
        }

        // Test seam, for runs under the test suite (QORVANE_TEST set): with
        // QORVANE_TEST_HOLD_BEFORE_TEARDOWN set too, the quit says so on
        // standard error and waits (at most 10 s) before it tears anything
        // down, so that a test can be sure its second signal arrives then.
        void holdBeforeTeardownForTests()
        {
            if (std::getenv ("QORVANE_TEST") == nullptr || std::getenv ("QORVANE_TEST_HOLD_BEFORE_TEARDOWN") == nullptr)
                return;

            std::fputs ("QORVANE: holding before teardown\n", stderr);
            std::fflush (stderr);

            for (int i = 0; i < 1000; ++i)
                ::usleep (10000);
        }

        // Test seam, for runs under the test suite (QORVANE_TEST set): with
        // QORVANE_TEST_HOLD_AFTER_SETTINGS_CHECK naming a file, the start says
        // so on standard error once the settings file has been checked, and
        // waits (at most 30 s) for that file to exist before it goes on, so
        // that a test can put another file in the settings file's place.
        void holdAfterSettingsCheckForTests()
        {
            const char* goOn = std::getenv ("QORVANE_TEST_HOLD_AFTER_SETTINGS_CHECK");

            if (std::getenv ("QORVANE_TEST") == nullptr || goOn == nullptr)
                return;

            std::fputs ("QORVANE: settings checked\n", stderr);
            std::fflush (stderr);

            for (int i = 0; i < 3000 && ::access (goOn, F_OK) != 0; ++i)
                ::usleep (10000);
        }

        // [0] read by the message loop, [1] written by the signal handler.
        int quitPipe[2] = { -1, -1 };

        extern "C" void onQuitSignal (int)
        {
            const int savedErrno = errno;
            const char byte = 1;
            [[maybe_unused]] auto written = ::write (quitPipe[1], &byte, 1);
            errno = savedErrno;
        }

        void onQuitPipeReadable (int fd)
        {
            char buffer[16];

            while (::read (fd, buffer, sizeof (buffer)) > 0)
            {
            }

            if (auto* app = JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    }

    void QuitSignals::install()
    {
        if (quitPipe[0] >= 0)
            return;

        if (::pipe (quitPipe) != 0)
        {
            quitPipe[0] = quitPipe[1] = -1;
            return;
        }

        for (auto fd : quitPipe)
        {
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);
        }

        LinuxEventLoop::registerFdCallback (quitPipe[0], onQuitPipeReadable);

        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (SIGINT, &action, nullptr);
        ::sigaction (SIGTERM, &action, nullptr);
    }

    void QuitSignals::remove()
    {
        if (quitPipe[0] < 0)
            return;

        // A signal from here on ends the program as it would without us.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset (&action.sa_mask);
        ::sigaction (SIGINT, &action, nullptr);
        ::sigaction (SIGTERM, &action, nullptr);

        LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
        ::close (quitPipe[0]);
        ::close (quitPipe[1]);
        quitPipe[0] = quitPipe[1] = -1;
    }

    //==============================================================================
    VyrStandaloneApplication::VyrStandaloneApplication()
    {
        // Before anything of JUCE makes a path from the home or scans fonts,
        // and before any thread: JUCE reads the home itself, and some homes
        // that are not UTF-8 make its copy of the path write past its end.
        // Such a home is set aside for this process; one that cannot be is
        // refused before anything is written.
        if (! UserFolders::standInForUnusableHome())
        {
            std::fputs ("QORVANE: the home folder's path is not one the program can use, and it could not be set aside\n", stderr);
            std::fflush (stderr);
            std::_Exit (EXIT_FAILURE);
        }

        // JUCE reads the working directory the same way; it is most often the
        // home itself.
        if (! UserFolders::leaveUnreadableWorkingDirectory())
        {
            std::fputs ("QORVANE: the working folder's path is not UTF-8, and the program could not leave it\n", stderr);
            std::fflush (stderr);
            std::_Exit (EXIT_FAILURE);
        }

        EmbeddedFonts::keepFontScanOnReadablePaths();

        const auto options = getStandaloneSettingsOptions();

        // Read once, under the lock another copy of the program saves it
        // with: the values come from the bytes the check read, and nothing
        // opens the file again (JUCE's PropertiesFile is given none), so a
        // file put in its place meanwhile is never read. The values are
        // checked again before anything parses them.
        const auto file = getStandaloneSettingsFile();
        StringPairArray valuesRead (options.ignoreCaseOfKeyNames);

        {
            const InterProcessLock::ScopedLockType lock (*options.processLock);
            settingsCheck = setAsideUnreadableSettingsFile (file, &valuesRead);
            holdAfterSettingsCheckForTests();
        }

        auto inUse = options;

        // A file that is refused and cannot be moved stays exactly as it is,
        // and without a settings folder there is no file at all: the program
        // starts from the defaults, kept in memory only, and there is no saver.
        const bool keptInMemory = settingsCheck.outcome == SettingsFileCheck::leftInPlace
                               || settingsCheck.outcome == SettingsFileCheck::noFile;

        if (keptInMemory)
            inUse.doNotSave = true;

        settingsInUse = std::make_unique<PropertiesFile> (File(), inUse);

        if (! keptInMemory)
        {
            settingsInUse->getAllProperties().addArray (valuesRead);
            valuesRead.clear();
            removeDeeplyNestedSettingsValues (*settingsInUse);
            settingsSaver = std::make_unique<SettingsSaver> (*settingsInUse, options.processLock, file);
            settingsSaver->onFailureChanged = [this] { updateSettingsMessage(); };
        }

        preferredSetup.outputDeviceName = {};
        preferredSetup.inputDeviceName = {};
        preferredSetup.sampleRate = 0.0;
        preferredSetup.bufferSize = 128;
        preferredSetup.useDefaultInputChannels = false;
        preferredSetup.inputChannels.clear();
        preferredSetup.inputChannels.setBit (0);
        preferredSetup.useDefaultOutputChannels = true;
    }

    VyrStandaloneApplication::~VyrStandaloneApplication() = default;

    const String VyrStandaloneApplication::getApplicationName()    { return "QORVANE"; }
    const String VyrStandaloneApplication::getApplicationVersion() { return "1.2.3"; }
    bool VyrStandaloneApplication::moreThanOneInstanceAllowed()    { return true; }
    void VyrStandaloneApplication::anotherInstanceStarted (const String&) {}

    std::unique_ptr<VyrStandalonePluginHolder> VyrStandaloneApplication::createPluginHolder()
    {
        auto* settings = settingsInUse.get();

        Array<VyrStandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ 1, 2 });   // mono guitar in, stereo out

        auto holder = std::make_unique<VyrStandalonePluginHolder> (settings, false, String(), &preferredSetup, channels, false);

        // A device that will not open is reported by the banner and the
        // settings panel, not here.
        applyPreferredAudioSetupAtStart (holder->deviceManager, settings, 1, maxStartupOutputs);
        return holder;
    }

    void VyrStandaloneApplication::initialise (const String&)
    {
        QuitSignals::install();

        if (Desktop::getInstance().getDisplays().displays.size() > 0)
        {
            mainWindow = std::make_unique<VyrStandaloneWindow> (
                getApplicationName(),
                LookAndFeel::getDefaultLookAndFeel().findColour (ResizableWindow::backgroundColourId),
                createPluginHolder());

            mainWindow->setVisible (true);
            updateSettingsMessage();

            if (! mainWindow->hasRecordingsFolder()
                && ! settingsInUse->getBoolValue (SettingsKeys::recordingsFolderPrompted, false))
                mainWindow->chooseRecordingsFolder (nullptr, true);
        }
        else
        {
            pluginHolder = createPluginHolder();
        }
    }

    void VyrStandaloneApplication::shutdown()
    {
        // Everything the quit keeps is stored and written while a second
        // signal still only asks to quit. Only then does a signal end the
        // program at once, so that a teardown that hangs still ends on Ctrl-C.
        if (pluginHolder != nullptr)
            pluginHolder->storeSettings();

        if (mainWindow != nullptr)
            mainWindow->storeSettings();

        const bool saved = saveAtQuit (settingsSaver.get(), true);

        QuitSignals::remove();
        holdBeforeTeardownForTests();
        pluginHolder = nullptr;
        mainWindow = nullptr;

        // The teardown stores the same values again; anything new is written.
        saveAtQuit (settingsSaver.get(), saved);
    }

    void VyrStandaloneApplication::updateSettingsMessage()
    {
        if (mainWindow == nullptr)
            return;

        if (auto* content = mainWindow->getContent())
        {
            auto& banner = content->getBanner();

            if (settingsCheck.outcome == SettingsFileCheck::leftInPlace)
                banner.setSettingsProblem (StandaloneContent::Banner::settingsLeftInPlaceWarning);
            else if (settingsCheck.outcome == SettingsFileCheck::noFile
                     || (settingsSaver != nullptr && settingsSaver->lastSaveFailed()))
                banner.setSettingsProblem (StandaloneContent::Banner::settingsNotSavedWarning);
            else if (settingsCheck.outcome == SettingsFileCheck::setAside)
                banner.setSettingsProblem (StandaloneContent::Banner::settingsSetAsideNotice (settingsCheck.keptAs.getFileName()));
            else
                banner.setSettingsProblem ({});
        }
    }

    void VyrStandaloneApplication::systemRequestedQuit()
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->getPluginHolder().savePluginState();

        if (ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            Timer::callAfterDelay (retryQuitAfterMs, []
            {
                if (auto* app = JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }
}

// The standalone wrapper's entry point asks for this when the program brings
// its own application class.
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new juce::qorvane_standalone::VyrStandaloneApplication();
}
