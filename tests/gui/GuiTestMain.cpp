// The GUI tests' entry point: JUCE's GUI is initialised once for the process
// (only when tests run, not when CTest lists them), and a logger turns every
// JUCE assertion into a failure of the test that is running.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
