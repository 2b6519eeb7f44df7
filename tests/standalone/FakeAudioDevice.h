/*
 * Builds audio drivers from plain specs for a test device manager. FakeDeviceManager turns each
 * driver spec into a FakeDeviceType, which lists device names from its device specs and creates a
 * FakeDevice for a name it knows. A FakeDevice records the channels and buffer size it is opened
 * with, trimmed to its own, and reports a fixed 48 kHz format with no latency. start only stores
 * the callback, so the test runs it itself through getRunningCallback.
 */
#pragma once

// Made-up audio drivers for the standalone tests: devices with the channels,
// buffer sizes and device names a test asks for, that run no audio thread of
// their own. The test calls the running callback itself, as a driver would.

#include <juce_audio_devices/juce_audio_devices.h>

#include <utility>
#include <vector>

namespace StandaloneTest
{
    struct FakeDeviceSpec
    {
        juce::String name;
        juce::StringArray inputs, outputs;
        // Offered as-is by getAvailableBufferSizes; open does not check the asked size against
        // them.
        juce::Array<int> bufferSizes { 64, 128, 256, 512 };
        int defaultBufferSize = 256;
    };

    struct FakeDriverSpec
    {
        juce::String typeName;
        std::vector<FakeDeviceSpec> devices;
        // When false, each device is listed as both input and output, whatever channels it has.
        bool separateInputsAndOutputs = true;
    };

    // A device that opens whatever channels it is asked for, within its own,
    // and runs no audio thread.
    class FakeDevice : public juce::AudioIODevice
    {
    public:
        FakeDevice (const FakeDeviceSpec& specIn, const juce::String& typeName)
            : juce::AudioIODevice (specIn.name, typeName), spec (specIn) {}

        // close stops first, so a callback still running hears audioDeviceStopped before the
        // device goes.
        ~FakeDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override     { return spec.outputs; }
        juce::StringArray getInputChannelNames() override      { return spec.inputs; }
        // The only rate; open ignores the rate it is asked for.
        juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override    { return spec.bufferSizes; }
        int getDefaultBufferSize() override                    { return spec.defaultBufferSize; }

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int bufferSize) override
        {
            activeIns = ins;
            // Clears asked bits past the device's own channels. With two inputs and ins 0b1101
            // (highest bit 3), the range is bits 2 and 3, leaving 0b01; with no bit asked the
            // highest bit is -1 and the count clamps to 0.
            activeIns.setRange (spec.inputs.size(), juce::jmax (0, ins.getHighestBit() + 1 - spec.inputs.size()), false);
            activeOuts = outs;
            activeOuts.setRange (spec.outputs.size(), juce::jmax (0, outs.getHighestBit() + 1 - spec.outputs.size()), false);
            // A zero or negative size means the spec's default.
            currentBufferSize = bufferSize > 0 ? bufferSize : spec.defaultBufferSize;
            opened = true;
            return {};
        }

        void close() override
        {
            stop();
            opened = false;
        }

        bool isOpen() override { return opened; }

        // The callback hears audioDeviceAboutToStart before getRunningCallback returns it.
        void start (juce::AudioIODeviceCallback* callback) override
        {
            if (callback != nullptr)
                callback->audioDeviceAboutToStart (this);

            running = callback;
        }

        void stop() override
        {
            // Cleared before notifying, so a second stop, as from the destructor's close, calls
            // audioDeviceStopped only once.
            if (auto* old = std::exchange (running, nullptr))
                old->audioDeviceStopped();
        }

        bool isPlaying() override                               { return running != nullptr; }
        juce::String getLastError() override                    { return {}; }
        int getCurrentBufferSizeSamples() override              { return currentBufferSize; }
        double getCurrentSampleRate() override                  { return 48000.0; }
        int getCurrentBitDepth() override                       { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        juce::BigInteger getActiveInputChannels() const override  { return activeIns; }
        int getOutputLatencyInSamples() override                { return 0; }
        int getInputLatencyInSamples() override                 { return 0; }

        // The callback the device manager started, for the test to drive.
        juce::AudioIODeviceCallback* getRunningCallback() const noexcept { return running; }

    private:
        FakeDeviceSpec spec;
        juce::BigInteger activeIns, activeOuts;
        int currentBufferSize = 0;
        bool opened = false;
        juce::AudioIODeviceCallback* running = nullptr;
    };

    class FakeDeviceType : public juce::AudioIODeviceType
    {
    public:
        explicit FakeDeviceType (const FakeDriverSpec& specIn) : juce::AudioIODeviceType (specIn.typeName), spec (specIn) {}

        void scanForDevices() override {}

        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            juce::StringArray names;

            for (auto& device : spec.devices)
                if ((wantInputNames ? device.inputs : device.outputs).size() > 0 || ! spec.separateInputsAndOutputs)
                    names.add (device.name);

            return names;
        }

        int getDefaultDeviceIndex (bool) const override { return 0; }

        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
        {
            // The index among the names for that direction; -1 for null or for a device not listed
            // there.
            return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
        }

        bool hasSeparateInputsAndOutputs() const override { return spec.separateInputsAndOutputs; }

        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
        {
            // The output name wins; the input name is used only when the output name is empty.
            const auto& wanted = outputName.isNotEmpty() ? outputName : inputName;

            for (auto& device : spec.devices)
                if (device.name == wanted)
                    return new FakeDevice (device, spec.typeName);

            return nullptr;
        }

    private:
        FakeDriverSpec spec;
    };

    class FakeDeviceManager : public juce::AudioDeviceManager
    {
    public:
        explicit FakeDeviceManager (std::vector<FakeDriverSpec> driversIn) : drivers (std::move (driversIn)) {}

        // One type per driver spec, each holding its own copy of the spec.
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
        {
            for (auto& driver : drivers)
                types.add (new FakeDeviceType (driver));
        }

    private:
        std::vector<FakeDriverSpec> drivers;
    };
} // namespace StandaloneTest
