// The GUI tests' entry point: JUCE's GUI is initialised once for the process
// (only when tests run, not when CTest lists them), and a logger turns every
// JUCE assertion into a failure of the test that is running.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace
{
    class AssertionFailingLogger : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            if (message.contains ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
        }
    };

    // A bare Xvfb runs no window manager, so atoms such as WM_STATE do not
    // exist; JUCE reads that property when a window appears and, outside a
    // standalone program, installs no X error handler, so Xlib's default one
    // would end the process on the BadAtom reply. X errors are ignored here, as
    // JUCE's own programs do. JUCE loads libX11 itself; this is the same copy.
    void ignoreXErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
    }

    class GuiEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // Preset folders and settings of a test never touch a real home.
            home = std::make_unique<juce::TemporaryFile>();
            home->getFile().createDirectory();
            setenv ("HOME", home->getFile().getFullPathName().toRawUTF8(), 1);
            unsetenv ("XDG_CONFIG_HOME");

            juce::Logger::setCurrentLogger (&logger);
            ignoreXErrors();
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override
        {
            gui.reset();
            juce::Logger::setCurrentLogger (nullptr);
            home->getFile().deleteRecursively();
            home.reset();
        }

    private:
        AssertionFailingLogger logger;
        std::unique_ptr<juce::TemporaryFile> home;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new GuiEnvironment());
    return RUN_ALL_TESTS();
}
