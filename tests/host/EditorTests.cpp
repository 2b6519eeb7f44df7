// The editor opened and closed by a host, on a display: JUCE's VST3 wrapper on
// Linux builds it on the host's thread, under the message manager's lock,
// before that thread becomes the plug-in's message thread. The bundle carries
// its own copy of JUCE, whose assertions (logged in release builds too) go to
// the process's standard error: the test reads that and fails on any that
// names a source file of ours.

#include "HostedQorvane.h"
#include "../RawNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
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
