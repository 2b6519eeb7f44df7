/*
  The device and its type follow JUCE's JACK driver (juce_audio_devices,
  native/juce_linux_JackAudio.cpp, JUCE 7.0.5), which carries this notice:

   This file is part of the JUCE library.
   Copyright (c) 2022 - Raw Material Software Limited

   JUCE is an open source library subject to commercial or open-source
   licensing.

   The code included in this file is provided under the terms of the ISC license
   http://www.isc.org/downloads/software-support-policy/isc-license. Permission
   To use, copy, modify, and/or distribute this software for any purpose with or
   without fee is hereby granted provided that the above copyright notice and
   this permission notice appear in all copies.

   JUCE IS PROVIDED "AS IS" WITHOUT ANY WARRANTY, AND ALL WARRANTIES, WHETHER
   EXPRESSED OR IMPLIED, INCLUDING MERCHANTABILITY AND FITNESS FOR PURPOSE, ARE
   DISCLAIMED.

  What differs from it: as the device opens, its ports' connections are read
  only once those it made show, and later two process cycles after each change
  the server tells of (see the header); a server that shuts down is no
  assertion.
*/

#include "JackAudioDeviceType.h"

#include <jack/jack.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace juce::qorvane_standalone
{

namespace
{
    // libjack is loaded when the type first scans, as JUCE loads it: the
    // program runs on a machine without it, with no JACK devices.
    void* libjackHandle = nullptr;

    void* loadJackFunction (const char* name)
    {
        return libjackHandle != nullptr ? dlsym (libjackHandle, name) : nullptr;
    }

    #define QORVANE_JACK_FUNCTION(resultType, functionName, parameters, arguments)       \
        resultType functionName parameters                                                \
        {                                                                                 \
            using Result = resultType;                                                    \
            using Function = Result (*) parameters;                                       \
            static const auto loaded = (Function) loadJackFunction (#functionName);       \
            return loaded != nullptr ? (*loaded) arguments : Result();                    \
        }

    #define QORVANE_JACK_VOID_FUNCTION(functionName, parameters, arguments)                \
        void functionName parameters                                                      \
        {                                                                                 \
            using Function = void (*) parameters;                                         \
            static const auto loaded = (Function) loadJackFunction (#functionName);       \
            if (loaded != nullptr)                                                        \
                (*loaded) arguments;                                                      \
        }

    namespace jack
    {
        QORVANE_JACK_FUNCTION (jack_client_t*, jack_client_open, (const char* name, jack_options_t options, jack_status_t* status, ...), (name, options, status))
        QORVANE_JACK_FUNCTION (int, jack_client_close, (jack_client_t* client), (client))
        QORVANE_JACK_FUNCTION (int, jack_activate, (jack_client_t* client), (client))
        QORVANE_JACK_FUNCTION (int, jack_deactivate, (jack_client_t* client), (client))
        QORVANE_JACK_FUNCTION (jack_nframes_t, jack_get_buffer_size, (jack_client_t* client), (client))
        QORVANE_JACK_FUNCTION (jack_nframes_t, jack_get_sample_rate, (jack_client_t* client), (client))
        QORVANE_JACK_VOID_FUNCTION (jack_on_shutdown, (jack_client_t* client, void (*function) (void*), void* arg), (client, function, arg))
        QORVANE_JACK_VOID_FUNCTION (jack_on_info_shutdown, (jack_client_t* client, JackInfoShutdownCallback function, void* arg), (client, function, arg))
        QORVANE_JACK_FUNCTION (void*, jack_port_get_buffer, (jack_port_t* port, jack_nframes_t frames), (port, frames))
        QORVANE_JACK_FUNCTION (jack_nframes_t, jack_port_get_total_latency, (jack_client_t* client, jack_port_t* port), (client, port))
        QORVANE_JACK_FUNCTION (jack_port_t*, jack_port_register, (jack_client_t* client, const char* name, const char* type, unsigned long flags, unsigned long size), (client, name, type, flags, size))
        QORVANE_JACK_VOID_FUNCTION (jack_set_error_function, (void (*function) (const char*)), (function))
        QORVANE_JACK_FUNCTION (int, jack_set_process_callback, (jack_client_t* client, JackProcessCallback function, void* arg), (client, function, arg))
        QORVANE_JACK_FUNCTION (const char**, jack_get_ports, (jack_client_t* client, const char* namePattern, const char* typePattern, unsigned long flags), (client, namePattern, typePattern, flags))
        QORVANE_JACK_FUNCTION (int, jack_connect, (jack_client_t* client, const char* source, const char* destination), (client, source, destination))
        QORVANE_JACK_FUNCTION (const char*, jack_port_name, (const jack_port_t* port), (port))
        QORVANE_JACK_FUNCTION (int, jack_set_port_connect_callback, (jack_client_t* client, JackPortConnectCallback function, void* arg), (client, function, arg))
        QORVANE_JACK_FUNCTION (int, jack_port_connected, (const jack_port_t* port), (port))
        QORVANE_JACK_FUNCTION (int, jack_set_xrun_callback, (jack_client_t* client, JackXRunCallback function, void* arg), (client, function, arg))
        QORVANE_JACK_VOID_FUNCTION (jack_free, (void* pointer), (pointer))
    }

    #undef QORVANE_JACK_FUNCTION
    #undef QORVANE_JACK_VOID_FUNCTION

    #ifdef JucePlugin_Name
     constexpr const char* clientName = JucePlugin_Name;
    #else
     constexpr const char* clientName = "JUCEJack";
    #endif

    void ignoreJackError (const char*) {}

    //==============================================================================
    struct JackPortIterator
    {
        JackPortIterator (jack_client_t* client, bool forInput)
        {
            if (client != nullptr)
                ports.reset (jack::jack_get_ports (client, nullptr, nullptr, forInput ? JackPortIsInput : JackPortIsOutput));
        }

        bool next()
        {
            if (ports == nullptr || ports.get()[index + 1] == nullptr)
                return false;

            name = CharPointer_UTF8 (ports.get()[++index]);
            return true;
        }

        String getClientName() const    { return name.upToFirstOccurrenceOf (":", false, false); }
        String getChannelName() const   { return name.fromFirstOccurrenceOf (":", false, false); }

        struct Free
        {
            void operator() (const char** pointer) const noexcept { jack::jack_free (pointer); }
        };

        std::unique_ptr<const char*, Free> ports;
        int index = -1;
        String name;
    };

    //==============================================================================
    class JackDevice : public AudioIODevice
    {
    public:
        JackDevice (const String& inName, const String& outName, std::function<void()> notifyIn)
            : AudioIODevice (outName.isEmpty() ? inName : outName, "JACK"),
              inputName (inName),
              outputName (outName),
              notifyChannelsChanged (std::move (notifyIn))
        {
            jassert (outName.isNotEmpty() || inName.isNotEmpty());

            jack_status_t status = {};
            auto* const jackClient = jack::jack_client_open (clientName, JackNoStartServer, &status);
            client = jackClient;

            if (jackClient == nullptr)
                return;

            jack::jack_set_error_function (ignoreJackError);

            const auto inputChannels = getInputChannelNames();

            for (int i = 0; i < inputChannels.size(); ++i)
            {
                const auto portName = "in_" + String (++totalNumberOfInputChannels);
                inputPorts.add (jack::jack_port_register (jackClient, portName.toUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
            }

            const auto outputChannels = getOutputChannelNames();

            for (int i = 0; i < outputChannels.size(); ++i)
            {
                const auto portName = "out_" + String (++totalNumberOfOutputChannels);
                outputPorts.add (jack::jack_port_register (jackClient, portName.toUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
            }

            inChans.calloc (totalNumberOfInputChannels + 2);
            outChans.calloc (totalNumberOfOutputChannels + 2);
        }

        ~JackDevice() override
        {
            close();

            if (auto* c = client.exchange (nullptr))
                jack::jack_client_close (c);
        }

        StringArray getChannelNames (const String& ownerName, bool forInput) const
        {
            StringArray names;

            for (JackPortIterator i (liveClient(), forInput); i.next();)
                if (i.getClientName() == ownerName)
                    names.add (i.getChannelName());

            return names;
        }

        StringArray getOutputChannelNames() override    { return getChannelNames (outputName, true); }
        StringArray getInputChannelNames() override     { return getChannelNames (inputName, false); }

        Array<double> getAvailableSampleRates() override
        {
            Array<double> rates;

            if (auto* c = liveClient())
                rates.add (jack::jack_get_sample_rate (c));

            return rates;
        }

        Array<int> getAvailableBufferSizes() override
        {
            Array<int> sizes;

            if (auto* c = liveClient())
                sizes.add ((int) jack::jack_get_buffer_size (c));

            return sizes;
        }

        int getDefaultBufferSize() override          { return getCurrentBufferSizeSamples(); }
        int getCurrentBufferSizeSamples() override   { auto* c = liveClient(); return c != nullptr ? (int) jack::jack_get_buffer_size (c) : 0; }
        double getCurrentSampleRate() override       { auto* c = liveClient(); return c != nullptr ? (int) jack::jack_get_sample_rate (c) : 0; }

        template <typename Function>
        void forEachClientChannel (const String& ownerName, bool isInput, Function&& function)
        {
            int index = 0;

            for (JackPortIterator i (liveClient(), isInput); i.next();)
            {
                if (i.getClientName() != ownerName)
                    continue;

                function (i.ports.get()[i.index], index);
                ++index;
            }
        }

        String open (const BigInteger& inputChannels, const BigInteger& outputChannels, double, int) override
        {
            auto* const jackClient = liveClient();

            if (jackClient == nullptr)
            {
                lastError = "No JACK client running";
                return lastError;
            }

            lastError.clear();
            close();

            xruns.store (0);
            jack::jack_set_process_callback (jackClient, processCallback, this);
            jack::jack_set_port_connect_callback (jackClient, portConnectCallback, this);
            jack::jack_on_shutdown (jackClient, shutdownCallback, this);
            jack::jack_on_info_shutdown (jackClient, infoShutdownCallback, this);
            jack::jack_set_xrun_callback (jackClient, xrunCallback, this);
            jack::jack_activate (jackClient);
            deviceIsOpen = true;

            Array<jack_port_t*> portsConnected;

            const auto connected = [&] (int result, jack_port_t* port)
            {
                if (result == 0 || result == EEXIST)
                    portsConnected.add (port);
            };

            if (! inputChannels.isZero())
            {
                forEachClientChannel (inputName, false, [&] (const char* portName, int index)
                {
                    if (inputChannels[index] && index < inputPorts.size())
                        connected (jack::jack_connect (jackClient, portName, jack::jack_port_name (inputPorts[index])), inputPorts[index]);
                });
            }

            if (! outputChannels.isZero())
            {
                forEachClientChannel (outputName, true, [&] (const char* portName, int index)
                {
                    if (outputChannels[index] && index < outputPorts.size())
                        connected (jack::jack_connect (jackClient, jack::jack_port_name (outputPorts[index]), portName), outputPorts[index]);
                });
            }

            // The connections just made show once the server has switched to
            // the new graph, which a server in asynchronous mode (JACK's
            // default) puts off, cycle after cycle, while a late client still
            // runs the old one: so the wait is for the connections themselves,
            // not for a number of cycles. Waited for here, so that the first
            // start already has every channel; a server too slow for the wait
            // is read again once it has caught up.
            if (waitUntilShownAsConnected (portsConnected, 1000))
                updateActivePorts();
            else
                connectionWatch.connectionsChanged();

            return lastError;
        }

        void close() override
        {
            stop();

            if (auto* c = liveClient())
            {
                jack::jack_deactivate (c);
                jack::jack_set_xrun_callback (c, xrunCallback, nullptr);
                jack::jack_set_process_callback (c, processCallback, nullptr);
                jack::jack_set_port_connect_callback (c, portConnectCallback, nullptr);
                jack::jack_on_shutdown (c, shutdownCallback, nullptr);
                jack::jack_on_info_shutdown (c, infoShutdownCallback, nullptr);
            }

            deviceIsOpen = false;
        }

        // The message thread starts and stops the device; a server that shuts
        // down stops it from a thread of libjack's, perhaps at the same time:
        // only one of them takes the old callback and tells it it stopped.
        void start (AudioIODeviceCallback* newCallback) override
        {
            if (! deviceIsOpen || newCallback == callback.load())
                return;

            if (newCallback != nullptr)
                newCallback->audioDeviceAboutToStart (this);

            AudioIODeviceCallback* oldCallback = nullptr;

            {
                const ScopedLock lock (callbackLock);
                oldCallback = callback.exchange (newCallback);
            }

            if (oldCallback != nullptr && oldCallback != newCallback)
                oldCallback->audioDeviceStopped();
        }

        void stop() override                                  { start (nullptr); }
        bool isOpen() override                                { return deviceIsOpen; }
        bool isPlaying() override                             { return callback.load() != nullptr; }
        int getCurrentBitDepth() override                     { return 32; }
        String getLastError() override                        { return lastError; }
        int getXRunCount() const noexcept override            { return xruns.load(); }
        BigInteger getActiveOutputChannels() const override   { return activeOutputChannels; }
        BigInteger getActiveInputChannels() const override    { return activeInputChannels; }

        int getOutputLatencyInSamples() override
        {
            int latency = 0;

            if (auto* c = liveClient())
                for (auto* port : outputPorts)
                    latency = jmax (latency, (int) jack::jack_port_get_total_latency (c, port));

            return latency;
        }

        int getInputLatencyInSamples() override
        {
            int latency = 0;

            if (auto* c = liveClient())
                for (auto* port : inputPorts)
                    latency = jmax (latency, (int) jack::jack_port_get_total_latency (c, port));

            return latency;
        }

        const String inputName, outputName;

    private:
        //==============================================================================
        // Reads the ports' connections on the message thread once the server
        // has run two cycles since the last change it was told of: a cycle
        // under way when the change came may still run on the old graph, the
        // next one starts on the new.
        class ConnectionWatch : private AsyncUpdater,
                                private Timer
        {
        public:
            explicit ConnectionWatch (JackDevice& d) : device (d) {}

            ~ConnectionWatch() override
            {
                cancelPendingUpdate();
                stopTimer();
            }

            // Any thread.
            void connectionsChanged()
            {
                changedAtCycle.store (device.cyclesRun.load());
                triggerAsyncUpdate();
            }

        private:
            void handleAsyncUpdate() override
            {
                startTimer (2);
                timerCallback();
            }

            void timerCallback() override
            {
                if (! device.deviceIsOpen)
                {
                    stopTimer();
                    return;
                }

                if (device.cyclesRun.load() - changedAtCycle.load() < 2)
                    return;

                stopTimer();
                device.updateActivePorts();
            }

            JackDevice& device;
            std::atomic<uint32> changedAtCycle { 0 };
        };

        //==============================================================================
        // Message thread: whether every one of these ports shows a
        // connection before the time is up.
        bool waitUntilShownAsConnected (const Array<jack_port_t*>& ports, int timeoutMs)
        {
            const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs;

            const auto allShown = [&]
            {
                for (auto* port : ports)
                    if (jack::jack_port_connected (port) == 0)
                        return false;

                return true;
            };

            while (! allShown())
            {
                if (Time::getMillisecondCounter() >= end || serverGone.load())
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            return true;
        }

        // JACK's process thread. The active sets are read under the lock the
        // message thread holds while it changes them.
        void process (int numSamples)
        {
            const ScopedLock lock (callbackLock);
            int numActiveInChans = 0, numActiveOutChans = 0;

            for (int i = 0; i < totalNumberOfInputChannels; ++i)
                if (activeInputChannels[i])
                    if (auto* in = (jack_default_audio_sample_t*) jack::jack_port_get_buffer (inputPorts.getUnchecked (i), (jack_nframes_t) numSamples))
                        inChans[numActiveInChans++] = (float*) in;

            for (int i = 0; i < totalNumberOfOutputChannels; ++i)
                if (activeOutputChannels[i])
                    if (auto* out = (jack_default_audio_sample_t*) jack::jack_port_get_buffer (outputPorts.getUnchecked (i), (jack_nframes_t) numSamples))
                        outChans[numActiveOutChans++] = (float*) out;

            if (auto* current = callback.load())
            {
                if (numActiveInChans + numActiveOutChans > 0)
                    current->audioDeviceIOCallbackWithContext (inChans.getData(), numActiveInChans,
                                                                outChans, numActiveOutChans, numSamples, {});
            }
            else
            {
                for (int i = 0; i < numActiveOutChans; ++i)
                    zeromem (outChans[i], (size_t) numSamples * sizeof (float));
            }
        }

        static int processCallback (jack_nframes_t frames, void* arg)
        {
            if (auto* device = static_cast<JackDevice*> (arg))
            {
                device->process ((int) frames);
                device->cyclesRun.fetch_add (1);
            }

            return 0;
        }

        static int xrunCallback (void* arg)
        {
            if (auto* device = static_cast<JackDevice*> (arg))
                device->xruns++;

            return 0;
        }

        // Message thread.
        void updateActivePorts()
        {
            BigInteger newOutputChannels, newInputChannels;

            for (int i = 0; i < outputPorts.size(); ++i)
                if (jack::jack_port_connected (outputPorts.getUnchecked (i)))
                    newOutputChannels.setBit (i);

            for (int i = 0; i < inputPorts.size(); ++i)
                if (jack::jack_port_connected (inputPorts.getUnchecked (i)))
                    newInputChannels.setBit (i);

            if (newOutputChannels != activeOutputChannels || newInputChannels != activeInputChannels)
            {
                auto* oldCallback = callback.load();
                stop();

                {
                    const ScopedLock lock (callbackLock);
                    activeOutputChannels = newOutputChannels;
                    activeInputChannels = newInputChannels;
                }

                if (oldCallback != nullptr)
                    start (oldCallback);

                if (notifyChannelsChanged != nullptr)
                    notifyChannelsChanged();
            }
        }

        static void portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* arg)
        {
            if (auto* device = static_cast<JackDevice*> (arg))
                device->connectionWatch.connectionsChanged();
        }

        static void shutdownCallback (void* arg)
        {
            // The client stays for the destructor's jack_client_close, which
            // also ends libjack's threads before the device goes.
            if (auto* device = static_cast<JackDevice*> (arg))
            {
                device->serverGone = true;
                device->close();
            }
        }

        static void infoShutdownCallback (jack_status_t, const char*, void* arg)
        {
            shutdownCallback (arg);
        }

        //==============================================================================
        std::atomic<bool> deviceIsOpen { false };
        // The client, and whether its server has shut down: from then on the
        // device is closed and the client only waits to be closed itself.
        jack_client_t* liveClient() const noexcept   { return serverGone.load() ? nullptr : client.load(); }

        std::atomic<jack_client_t*> client { nullptr };
        std::atomic<bool> serverGone { false };
        String lastError;
        std::atomic<AudioIODeviceCallback*> callback { nullptr };
        CriticalSection callbackLock;

        HeapBlock<float*> inChans, outChans;
        int totalNumberOfInputChannels = 0;
        int totalNumberOfOutputChannels = 0;
        Array<jack_port_t*> inputPorts, outputPorts;
        BigInteger activeInputChannels, activeOutputChannels;

        std::atomic<int> xruns { 0 };
        std::atomic<uint32> cyclesRun { 0 };

        std::function<void()> notifyChannelsChanged;
        ConnectionWatch connectionWatch { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevice)
    };

    //==============================================================================
    class JackDeviceType : public AudioIODeviceType
    {
    public:
        JackDeviceType() : AudioIODeviceType ("JACK") {}

        void scanForDevices() override
        {
            hasScanned = true;
            inputNames.clear();
            outputNames.clear();

            if (libjackHandle == nullptr)  libjackHandle = dlopen ("libjack.so.0", RTLD_LAZY);
            if (libjackHandle == nullptr)  libjackHandle = dlopen ("libjack.so", RTLD_LAZY);
            if (libjackHandle == nullptr)  return;

            jack_status_t status = {};

            // A client of its own, to list the others.
            if (auto* client = jack::jack_client_open ("JuceJackDummy", JackNoStartServer, &status))
            {
                for (JackPortIterator i (client, false); i.next();)
                    if (i.getClientName() != clientName && ! inputNames.contains (i.getClientName()))
                        inputNames.add (i.getClientName());

                for (JackPortIterator i (client, true); i.next();)
                    if (i.getClientName() != clientName && ! outputNames.contains (i.getClientName()))
                        outputNames.add (i.getClientName());

                jack::jack_client_close (client);
            }
        }

        StringArray getDeviceNames (bool wantInputNames) const override
        {
            jassert (hasScanned);
            return wantInputNames ? inputNames : outputNames;
        }

        int getDefaultDeviceIndex (bool) const override
        {
            jassert (hasScanned);
            return 0;
        }

        bool hasSeparateInputsAndOutputs() const override   { return true; }

        int getIndexOfDevice (AudioIODevice* device, bool asInput) const override
        {
            jassert (hasScanned);

            if (auto* d = dynamic_cast<JackDevice*> (device))
                return asInput ? inputNames.indexOf (d->inputName) : outputNames.indexOf (d->outputName);

            return -1;
        }

        AudioIODevice* createDevice (const String& outputDeviceName, const String& inputDeviceName) override
        {
            jassert (hasScanned);

            if (inputNames.contains (inputDeviceName) || outputNames.contains (outputDeviceName))
                return new JackDevice (inputDeviceName, outputDeviceName, [this] { callDeviceChangeListeners(); });

            return nullptr;
        }

    private:
        StringArray inputNames, outputNames;
        bool hasScanned = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDeviceType)
    };
}

//==============================================================================
std::unique_ptr<AudioIODeviceType> createJackAudioDeviceType()
{
    return std::make_unique<JackDeviceType>();
}

void StandaloneAudioDeviceManager::createAudioDeviceTypes (OwnedArray<AudioIODeviceType>& types)
{
    AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
    {
        if (types.getUnchecked (i)->getTypeName() == "JACK")
        {
            types.set (i, createJackAudioDeviceType().release(), true);
            return;
        }
    }
}

} // namespace juce::qorvane_standalone
