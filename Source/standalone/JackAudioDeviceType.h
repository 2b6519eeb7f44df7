#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace juce::qorvane_standalone
{

// The "JACK" device type: a device per client of the running server, offered
// as input when it has audio output ports and as output when it has audio
// input ports; the program's own client is not offered. With libjack missing
// or no server answering it offers none.
class JackAudioDeviceType : public AudioIODeviceType
{
public:
    JackAudioDeviceType();

    void scanForDevices() override;
    StringArray getDeviceNames (bool forInput) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    AudioIODevice* createDevice (const String& outputDeviceName, const String& inputDeviceName) override;

private:
    StringArray sources, destinations;   // clients with audio outputs, with audio inputs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackAudioDeviceType)
};

} // namespace juce::qorvane_standalone
