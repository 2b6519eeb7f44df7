// Records a take into FOLDER through the standalone holder, on the JACK server
// named by JACK_DEFAULT_SERVER, and prints "RECORDING <take>" once it runs.
//
//   qorvane_recorder_child FOLDER
//       records until killed.
//   qorvane_recorder_child FOLDER STOP_AFTER_MS FILE_SIZE_LIMIT_BYTES
//       may write no file larger than the limit, stops the take after the
//       given time as the STOP button does, and prints the notice that
//       follows ("FINISHED <take>" or "ERROR <text>").

#include "standalone/AudioSetupPolicy.h"
#include "standalone/VyrStandalonePluginHolder.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    using namespace juce::qorvane_standalone;

    if (argc != 2 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s FOLDER [STOP_AFTER_MS FILE_SIZE_LIMIT_BYTES]\n", argv[0]);
        return 2;
    }

    const bool stopsItself = argc == 4;

    if (stopsItself)
    {
        // Writes past the limit fail (EFBIG) instead of ending the process.
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { (rlim_t) std::atoll (argv[3]), (rlim_t) std::atoll (argv[3]) };
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    juce::ScopedJuceInitialiser_GUI gui;

    juce::Array<VyrStandalonePluginHolder::PluginInOuts> channels;
    channels.add ({ 1, 2 });
    VyrStandalonePluginHolder holder (nullptr, false, {}, nullptr, channels, false);
    applyPreferredAudioSetup (holder.deviceManager, nullptr, 1, 2);
    holder.shouldMuteInput = false;

    holder.onRecordingFinished = [] (int take)
    {
        std::printf ("FINISHED %d\n", take);
        std::fflush (stdout);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    };

    holder.onRecordingError = [] (const juce::String& text)
    {
        std::printf ("ERROR %s\n", text.toRawUTF8());
        std::fflush (stdout);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    };

    const auto error = holder.startRecording (juce::File (juce::String (argv[1])));

    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    std::printf ("RECORDING %d\n", holder.recordingNumber);
    std::fflush (stdout);

    if (stopsItself)
        juce::Timer::callAfterDelay (std::atoi (argv[2]), [&holder] { holder.stopRecording (true, {}); });

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
