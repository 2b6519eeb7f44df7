// The standalone tests' entry point: JUCE's GUI support once for the process,
// and a logger that turns every JUCE assertion into a failure of the running
// test.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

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

    class StandaloneEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            juce::Logger::setCurrentLogger (&logger);
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override
        {
            gui.reset();
            juce::Logger::setCurrentLogger (nullptr);
        }

    private:
        AssertionFailingLogger logger;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new StandaloneEnvironment());
    return RUN_ALL_TESTS();
}
