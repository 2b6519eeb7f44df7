// Records a take into the folder given as the only argument, through the
// standalone holder on the JACK server named by JACK_DEFAULT_SERVER, prints
// "RECORDING <take>" once the take runs, and goes on until it is killed.

#include "standalone/AudioSetupPolicy.h"
#include "standalone/VyrStandalonePluginHolder.h"

#include <cstdio>

int main (int argc, char** argv)
{
    using namespace juce::qorvane_standalone;

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;

    juce::Array<VyrStandalonePluginHolder::PluginInOuts> channels;
    channels.add ({ 1, 2 });
    VyrStandalonePluginHolder holder (nullptr, false, {}, nullptr, channels, false);
    applyPreferredAudioSetup (holder.deviceManager, nullptr, 1, 2);
    holder.shouldMuteInput = false;

    const auto error = holder.startRecording (juce::File (juce::String (argv[1])));

    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    std::printf ("RECORDING %d\n", holder.recordingNumber);
    std::fflush (stdout);

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
