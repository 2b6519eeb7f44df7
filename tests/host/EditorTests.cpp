// The editor opened and closed by a host, on a display: JUCE's VST3 wrapper on
// Linux builds it on the host's thread, under the message manager's lock,
// before that thread becomes the plug-in's message thread. The bundle carries
// its own copy of JUCE, whose assertions (logged in release builds too) go to
// the process's standard error: the test reads that and fails on any that
// names a source file of ours.

#include "HostedQorvane.h"
#include "../RawNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qorvane::host
{
    namespace
    {
        // Sends file descriptor 2 to a temporary file until finished.
        class StandardErrorCapture
        {
        public:
            StandardErrorCapture()
            {
                std::fflush (stderr);
                saved = ::dup (STDERR_FILENO);
                sink = std::tmpfile();

                if (saved >= 0 && sink != nullptr)
                    ::dup2 (::fileno (sink), STDERR_FILENO);
            }

            ~StandardErrorCapture() { finish(); }

            bool isCapturing() const noexcept { return saved >= 0 && sink != nullptr; }

            // Restores standard error, repeats there what was captured and returns it.
            juce::String finish()
            {
                if (! isCapturing())
                    return captured;

                std::fflush (stderr);
                ::dup2 (saved, STDERR_FILENO);
                ::close (saved);
                saved = -1;

                juce::MemoryBlock bytes;
                std::rewind (sink);
                char buffer[4096];

                for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), sink)) > 0;)
                    bytes.append (buffer, n);

                std::fclose (sink);
                sink = nullptr;

                captured = bytes.toString();
                std::fputs (captured.toRawUTF8(), stderr);
                return captured;
            }

        private:
            int saved = -1;
            std::FILE* sink = nullptr;
            juce::String captured;
        };

        // The lines of "JUCE Assertion failure in <file>:<line>" whose file is
        // one of the product's own sources.
        juce::StringArray assertionsInOurSources (const juce::String& log)
        {
            const juce::File sources (QORVANE_SOURCE_DIR);
            juce::StringArray ours;

            for (const auto& line : juce::StringArray::fromLines (log))
            {
                if (! line.contains ("JUCE Assertion failure"))
                    continue;

                const auto where = line.fromLastOccurrenceOf (" in ", false, false).upToLastOccurrenceOf (":", false, false).trim();
                const auto fileName = juce::File::createFileWithoutCheckingPath ("/" + where).getFileName();

                if (fileName.isNotEmpty() && ! sources.findChildFiles (juce::File::findFiles, true, fileName).isEmpty())
                    ours.add (line);
            }

            return ours;
        }

        bool keepGoingOnXErrors()
        {
            using ErrorHandler = int (*) (void*, void*);
            using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

            auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

            if (xlib == nullptr)
                return false;

            auto setErrorHandler = reinterpret_cast<SetErrorHandler> (::dlsym (xlib, "XSetErrorHandler"));

            if (setErrorHandler != nullptr)
                setErrorHandler ([] (void*, void*) { return 0; });

            ::dlclose (xlib);
            return setErrorHandler != nullptr;
        }

        void pumpFor (int milliseconds)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }
    }

    TEST (HostedEditor, OpensDrawsAndClosesWithoutAnAssertionInOurCode)
    {
        ASSERT_TRUE (juce::File (QORVANE_SOURCE_DIR).isDirectory());

        ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no X display";

        juce::String error;
        auto instance = createInstance (48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error.toStdString();

        // Each copy of JUCE in the process installs its X error handler over the
        // one it finds and puts that one back when it shuts down; as the
        // bundle's copy comes and goes, Xlib's default handler (which ends the
        // process on the first error) can be left in place. A host keeps one of
        // its own that carries on.
        ASSERT_TRUE (keepGoingOnXErrors());

        StandardErrorCapture capture;
        ASSERT_TRUE (capture.isCapturing());

        // Opened twice, as a player closes and reopens the window.
        for (int round = 0; round < 2; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);

            editor->setVisible (true);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            pumpFor (400);

            // A change from the host's side while the editor is open.
            if (auto* parameter = instance->getParameters()[0])
            {
                parameter->setValueNotifyingHost (0.75f);
                pumpFor (100);
            }

            editor.reset();
            pumpFor (100);
        }

        instance.reset();
        const auto found = assertionsInOurSources (capture.finish());
        EXPECT_TRUE (found.isEmpty()) << found.joinIntoString ("\n").toStdString();
    }

    // A host started under a home whose path JUCE's string copy overruns (a
    // byte 0x80, or 0xC0, 0xE0 or 0xF0 before an ASCII byte): the editor's
    // first typeface made JUCE scan "~/.fonts" and "~/.local/share/fonts",
    // copying the home's path past the end of its buffer, and the host
    // crashed. The font list is made once per process: each home runs in a
    // process of its own (one ctest each). The editor is made, shown and
    // closed, and nothing is made under that home (but ".cache": JUCE asks
    // gsettings for the desktop's theme, and GLib keeps its cache there,
    // under whatever name the home has).
    class HostedEditorUnderAHome : public ::testing::TestWithParam<std::string> {};

    TEST_P (HostedEditorUnderAHome, MakesItsEditorAndWritesNothingThere)
    {
        ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no X display";

        const std::string previousHome (std::getenv ("HOME"));
        const auto badHome = previousHome + "/" + GetParam();
        RawNames raw;   // removed through the system's calls: JUCE's own walk of it would overrun too
        ASSERT_TRUE (raw.folder (badHome));
        ::setenv ("HOME", badHome.c_str(), 1);

        const auto entriesUnderTheHome = [&]
        {
            int count = 0;

            if (auto* dir = ::opendir (badHome.c_str()))
            {
                while (auto* entry = ::readdir (dir))
                {
                    const std::string name (entry->d_name);

                    if (name != "." && name != ".." && name != ".cache")
                    {
                        ADD_FAILURE() << "made under that home: " << name;
                        ++count;
                    }
                }

                ::closedir (dir);
            }

            return count;
        };

        {
            juce::String error;
            auto instance = createInstance (48000.0, 256, error);
            ASSERT_NE (instance, nullptr) << error.toStdString();
            ASSERT_TRUE (keepGoingOnXErrors());

            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->setVisible (true);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            pumpFor (600);
            editor.reset();
            pumpFor (100);
        }

        EXPECT_EQ (entriesUnderTheHome(), 0) << "something was made under that home";
        ::setenv ("HOME", previousHome.c_str(), 1);
    }

    INSTANTIATE_TEST_SUITE_P (HomesJuceCannotRead, HostedEditorUnderAHome,
                              ::testing::Values (std::string ("l\xe0-bas-la-maison-d-un-compte-venu-d-un-ancien-syst\xe8me-latin-1"), std::string ("\xc0" "A"),
                                                 std::string ("\x80") + "home-of-an-account-from-an-older-system-whose-name-runs-on-for-a-while"));
}

namespace qorvane::host
{
    namespace
    {
        // Everything a plug-in tells its host about itself: edits of its
        // parameters (performEdit, gestures) and changes of its state (setDirty,
        // restartComponent).
        struct HostNotifications : juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override         { ++count; }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override        { ++count; }
            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override     { ++count; }
            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override       { ++count; }

            int count = 0;
        };

        // The id and value of every PARAM element in the state a host saves:
        // JUCE's hosting keeps the component's own bytes (the product's XML) in
        // base64 under "IComponent".
        std::map<juce::String, juce::String> parameterValuesIn (const juce::MemoryBlock& hostState)
        {
            std::map<juce::String, juce::String> values;
            const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            const auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;

            if (component == nullptr)
                return values;

            juce::MemoryBlock bytes;

            if (! bytes.fromBase64Encoding (component->getAllSubText().trim()))
                return values;

            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize()))
                for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                    values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");

            return values;
        }

        // A whole decimal text of a finite number, as the state writes one.
        bool isFiniteNumberText (const juce::String& text)
        {
            const auto trimmed = text.trim();

            return trimmed.isNotEmpty()
                && trimmed.containsOnly ("0123456789+-.eE")
                && std::isfinite (trimmed.getDoubleValue());
        }

        void playBlocks (juce::AudioProcessor& instance, int blocks)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                instance.processBlock (buffer, midi);
            }
        }
    }

    // A host that sends a NaN to every parameter (VST3 lets one through
    // setParamNormalized and the processing queues) while the editor is open:
    // each parameter takes its default, the state the host then saves holds the
    // defaults as finite numbers, and once the editor has shown them nothing
    // more happens: no edits or state changes go on reaching the host.
    TEST (HostedEditor, ANotANumberFromTheHostTakesEachParametersDefault)
    {
        ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no X display";

        juce::String error;
        auto instance = createInstance (48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error.toStdString();

        // Every parameter at its default: a new instance before its first tick
        // (which loads the default preset) has run.
        juce::MemoryBlock defaultsState;
        {
            auto fresh = createInstance (48000.0, 256, error);
            ASSERT_NE (fresh, nullptr) << error.toStdString();
            fresh->getStateInformation (defaultsState);
        }
        const auto defaults = parameterValuesIn (defaultsState);
        ASSERT_GT (defaults.size(), 90u);

        ASSERT_TRUE (keepGoingOnXErrors());
        StandardErrorCapture capture;
        ASSERT_TRUE (capture.isCapturing());

        instance->prepareToPlay (48000.0, 256);
        playBlocks (*instance, 4);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        pumpFor (400);

        HostNotifications notifications;
        instance->addListener (&notifications);

        // Through the edit controller (the host's parameter hands the value to
        // setParamNormalized at once on this thread), then through the
        // processing queues with the next blocks.
        const auto notANumber = std::numeric_limits<float>::quiet_NaN();

        for (auto* parameter : instance->getParameters())
            parameter->setValue (notANumber);

        playBlocks (*instance, 4);
        pumpFor (1000);

        // Settled: a further while in which the plug-in tells the host nothing.
        notifications.count = 0;
        pumpFor (1000);
        EXPECT_EQ (notifications.count, 0) << "the plug-in keeps reporting changes after the NaNs";

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        const auto values = parameterValuesIn (state);
        EXPECT_EQ (values.size(), defaults.size());

        for (const auto& [id, value] : values)
        {
            EXPECT_TRUE (isFiniteNumberText (value)) << id << " = \"" << value << "\"";

            const auto found = defaults.find (id);

            if (found != defaults.end())
                EXPECT_EQ (value, found->second) << id << " is not at its default";
        }

        instance->removeListener (&notifications);
        editor.reset();
        pumpFor (100);
        instance->releaseResources();
        instance.reset();

        const auto found = assertionsInOurSources (capture.finish());
        EXPECT_TRUE (found.isEmpty()) << found.joinIntoString ("\n").toStdString();
    }
}
