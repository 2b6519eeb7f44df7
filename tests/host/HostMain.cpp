#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
    // The plug-in installs its factory presets under the user's configuration folder as
    // soon as it runs. A fresh HOME for the whole run keeps a real one untouched; it
    // must be in place before the bundle is loaded.
    class ScopedTemporaryHome
    {
    public:
        ScopedTemporaryHome()
        {
            char pattern[] = "/tmp/qorvane-host-test-XXXXXX";

            if (::mkdtemp (pattern) == nullptr)
            {
                std::cerr << "could not make a temporary HOME\n";
                std::exit (1);
            }

            folder = pattern;
            ::setenv ("HOME", folder.toRawUTF8(), 1);

            // JUCE prefers these to HOME for the configuration and data folders.
            ::unsetenv ("XDG_CONFIG_HOME");
            ::unsetenv ("XDG_DATA_HOME");
        }

        ~ScopedTemporaryHome()
        {
            juce::File (folder).deleteRecursively();
        }

    private:
        juce::String folder;
    };
}

// The main thread becomes JUCE's message thread, and every test runs on it: a host
// scans, creates and queries plug-ins there.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    ScopedTemporaryHome home;
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return result;
}
