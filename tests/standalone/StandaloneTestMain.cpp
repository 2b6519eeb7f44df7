// The standalone tests' entry point: JUCE's GUI support once for the process,
// and a logger that turns every JUCE assertion into a failure of the running
// test.

#include "StandaloneTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
    std::mutex expectedLock;
    juce::StringArray expectedAssertions;

    // Called from any thread: JUCE's JACK driver asserts on its own thread.
    class AssertionFailingLogger : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            if (! message.contains ("JUCE Assertion failure"))
                return;

            {
                const std::lock_guard<std::mutex> lock (expectedLock);

                for (auto& expected : expectedAssertions)
                    if (message.contains (expected))
                        return;
            }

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

StandaloneTest::ScopedExpectedAssertion::ScopedExpectedAssertion (const juce::String& where) : location (where)
{
    const std::lock_guard<std::mutex> lock (expectedLock);
    expectedAssertions.add (location);
}

StandaloneTest::ScopedExpectedAssertion::~ScopedExpectedAssertion()
{
    const std::lock_guard<std::mutex> lock (expectedLock);
    expectedAssertions.removeString (location);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new StandaloneEnvironment());
    return RUN_ALL_TESTS();
}
