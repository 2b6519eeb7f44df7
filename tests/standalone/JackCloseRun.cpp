// By hand, not part of the test suite: opens, plays and closes the program's
// JACK device again and again on a private server, with a callback that works
// about 300 us a cycle, as a measure of whether a close can abort or hang the
// program. Every close cancels JACK's process thread, which may be inside the
// device's cycle at that moment. Every Nth close destroys the device instead,
// which closes its client as well: libjack then cancels its notification
// thread too, while it may be inside the device hearing of the deactivation.
//
//     qorvane_jack_close_run [closes=4000] [period=64] [destroyEvery=10]
//
// The server runs with --no-realtime in JACK's default asynchronous mode, as a
// user without real-time rights has it; load the machine beside it (busy
// loops) to make the cancels land inside cycles. Prints its progress and a
// last line "N closes, no abort, no hang"; an abort ends the process by
// SIGABRT, and a close that hangs ends it by SIGALRM.

#include "JackServer.h"

#include "standalone/JackAudioDeviceType.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{
    constexpr auto workPerCycle = std::chrono::microseconds (300);
    constexpr int secondsAllowedPerClose = 30;

    struct BusyCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            const auto until = std::chrono::steady_clock::now() + workPerCycle;

            while (std::chrono::steady_clock::now() < until) {}

            for (int ch = 0; ch < numOutputs; ++ch)
                std::fill (outputs[ch], outputs[ch] + numSamples, 0.0f);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    void runMessageLoopFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }
}

int main (int argc, char** argv)
{
    const int closes = argc > 1 ? std::atoi (argv[1]) : 4000;
    const int period = argc > 2 ? std::atoi (argv[2]) : 64;
    const int destroyEvery = argc > 3 ? std::max (1, std::atoi (argv[3])) : 10;

    const juce::ScopedJuceInitialiser_GUI gui;
    StandaloneTest::JackServer server ("qorvaneclose");
    server.setSynchronous (false);

    if (! server.start (48000, period))
    {
        std::fprintf (stderr, "jackd did not start\n");
        return 1;
    }

    server.makeDefaultForThisProcess();
    juce::qorvane_standalone::JackAudioDeviceType type;
    type.scanForDevices();
    BusyCallback callback;
    std::unique_ptr<juce::AudioIODevice> device;
    int destroyed = 0;
    juce::BigInteger firstInput, bothOutputs;
    firstInput.setBit (0);
    bothOutputs.setRange (0, 2, true);
    std::mt19937 random (50);
    std::uniform_int_distribution<int> playMs (5, 45);

    for (int i = 1; i <= closes; ++i)
    {
        if (device == nullptr)
            device.reset (type.createDevice ("system", "system"));

        if (device == nullptr)
        {
            std::fprintf (stderr, "no device for the server's system ports\n");
            return 1;
        }

        if (const auto error = device->open (firstInput, bothOutputs, 48000.0, period); error.isNotEmpty())
        {
            std::fprintf (stderr, "open %d failed: %s\n", i, error.toRawUTF8());
            return 1;
        }

        device->start (&callback);
        runMessageLoopFor (playMs (random));

        alarm (secondsAllowedPerClose);

        if (i % destroyEvery == 0)
        {
            device.reset();
            ++destroyed;
        }
        else
        {
            device->close();
        }

        alarm (0);

        if (i % 250 == 0)
        {
            std::printf ("%d closes\n", i);
            std::fflush (stdout);
        }
    }

    device.reset();
    server.stop();
    std::printf ("%d closes at %d frames (%d of them destroying the device), no abort, no hang\n",
                 closes, period, destroyed);
    return 0;
}
