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

    // A bare Xvfb runs no window manager, so the ICCCM atoms it would create
    // (WM_PROTOCOLS, WM_STATE ...) do not exist. JUCE 7 looks them up without
    // creating them, names atom 0 in its requests and, outside a standalone
    // program, installs no X error handler, so Xlib's default one would end the
    // process. The atoms are made here before JUCE connects, on a connection
    // kept open so that the server does not reset and forget them; any other X
    // error is ignored, as JUCE's own programs do. Xlib is loaded at run time,
    // the same copy JUCE loads.
    class WindowManagerAtoms
    {
    public:
        WindowManagerAtoms()
        {
            library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

            if (library == nullptr)
                return;

            using Handler = int (*) (void*, void*);

            if (auto setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (library, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });

            auto openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (library, "XOpenDisplay"));
            auto internAtom = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (dlsym (library, "XInternAtom"));

            if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay (nullptr)) == nullptr)
                return;

            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
                internAtom (display, name, 0); // a round trip: the atom exists once it returns
        }

        ~WindowManagerAtoms()
        {
            if (display != nullptr)
                if (auto closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (library, "XCloseDisplay")))
                    closeDisplay (display);
        }

    private:
        void* library = nullptr;
        void* display = nullptr;
    };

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
            atoms = std::make_unique<WindowManagerAtoms>();
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override
        {
            gui.reset();
            atoms.reset();
            juce::Logger::setCurrentLogger (nullptr);
            home->getFile().deleteRecursively();
            home.reset();
        }

    private:
        AssertionFailingLogger logger;
        std::unique_ptr<juce::TemporaryFile> home;
        std::unique_ptr<WindowManagerAtoms> atoms;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new GuiEnvironment());
    return RUN_ALL_TESTS();
}
