// Records a take into FOLDER through the standalone holder, on the JACK server
// named by JACK_DEFAULT_SERVER, and prints "RECORDING <take>" once it runs.
//
//   qorvane_recorder_child FOLDER
//       records until killed.
//   qorvane_recorder_child FOLDER STOP FILE_SIZE_LIMIT_BYTES
//       may write no file larger than the limit, and prints the notice that
//       ends the take ("FINISHED <take>" or "ERROR <text>"). STOP says when
//       the take is stopped as the STOP button does: after that many
//       milliseconds; "never"; or "at-limit", as soon as the audio that went
//       to the Amp file (the larger) fills the limit, before all of it can
//       have reached the disk.

#include "standalone/AudioSetupPolicy.h"
#include "standalone/VyrStandalonePluginHolder.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Frames the device has played since the count was last cleared.
    struct FrameCounter : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            frames += numSamples;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<juce::int64> frames { 0 };
    };

    // Stops the take once the Amp file's 24-bit stereo audio, after its
    // header, would be larger than the limit.
    struct StopAtLimit : juce::Timer
    {
        StopAtLimit (juce::qorvane_standalone::VyrStandalonePluginHolder& h, FrameCounter& c, juce::int64 limitBytes)
            : holder (h), counter (c), limit (limitBytes)
        {
            counter.frames = 0;
            startTimer (1);
        }

        void timerCallback() override
        {
            constexpr juce::int64 headerBytes = 104, bytesPerFrame = 6;

            if (headerBytes + counter.frames.load() * bytesPerFrame <= limit)
                return;

            stopTimer();

            if (holder.isRecording.load())
            {
                std::printf ("STOP\n");
                std::fflush (stdout);
                holder.stopRecording (true, {});
            }
        }

        juce::qorvane_standalone::VyrStandalonePluginHolder& holder;
        FrameCounter& counter;
        const juce::int64 limit;
    };
}

int main (int argc, char** argv)
{
    using namespace juce::qorvane_standalone;

    if (argc != 2 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s FOLDER [STOP_AFTER_MS|never|at-limit FILE_SIZE_LIMIT_BYTES]\n", argv[0]);
        return 2;
    }

    const bool stopsItself = argc == 4;

    juce::ScopedJuceInitialiser_GUI gui;

    juce::Array<VyrStandalonePluginHolder::PluginInOuts> channels;
    channels.add ({ 1, 2 });
    VyrStandalonePluginHolder holder (nullptr, false, {}, nullptr, channels, false);
    applyPreferredAudioSetup (holder.deviceManager, nullptr, 1, 2);
    holder.shouldMuteInput = false;

    // JACK patches the outputs a moment after the device opens: the Amp file
    // gets both channels only once they are.
    for (int i = 0; i < 500; ++i)
    {
        if (auto* device = holder.deviceManager.getCurrentAudioDevice())
            if (device->getActiveOutputChannels().countNumberOfSetBits() >= 2)
                break;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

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

    // Only the take meets the limit: libjack's metadata database, shared by
    // every JACK client of the machine, is set up when the device opens.
    if (stopsItself)
    {
        // Writes past the limit fail (EFBIG) instead of ending the process.
        std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { (rlim_t) std::atoll (argv[3]), (rlim_t) std::atoll (argv[3]) };
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    const auto error = holder.startRecording (juce::File (juce::String (argv[1])));

    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    std::printf ("RECORDING %d\n", holder.recordingNumber);
    std::fflush (stdout);

    const juce::String stop (stopsItself ? argv[2] : "never");
    const auto limit = stopsItself ? (juce::int64) std::atoll (argv[3]) : 0;
    FrameCounter counter;
    std::unique_ptr<StopAtLimit> stopAtLimit;

    if (stop == "at-limit")
    {
        holder.deviceManager.addAudioCallback (&counter);
        stopAtLimit = std::make_unique<StopAtLimit> (holder, counter, limit);
    }
    else if (stop != "never")
    {
        juce::Timer::callAfterDelay (stop.getIntValue(), [&holder] { holder.stopRecording (true, {}); });
    }

    juce::MessageManager::getInstance()->runDispatchLoop();
    stopAtLimit = nullptr;
    holder.deviceManager.removeAudioCallback (&counter);
    return 0;
}
