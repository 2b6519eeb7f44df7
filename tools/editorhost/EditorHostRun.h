#pragma once

// The start-up shared by the programs that open the editor outside a host.

#include <juce_gui_basics/juce_gui_basics.h>

namespace EditorHost
{
    // Prints what the library logs to stderr and counts its assertions (the
    // library is built to log them in a Release build too).
    class AssertionCountingLogger : public juce::Logger
    {
    public:
        int assertions = 0;

    private:
        void logMessage (const juce::String& message) override;
    };

    // Runs the JUCE application that createApplication makes with HOME in a
    // fresh, empty folder /tmp/<homePrefix>XXXXXX, made before JUCE starts and
    // removed after, so that presets and saved state never touch a real home
    // and every run starts from the same defaults. Returns the application's
    // exit status, or 1 when no such folder could be made.
    int runInTemporaryHome (int argc, char* argv[], const char* homePrefix,
                            juce::JUCEApplicationBase* (*createApplication)());
}
