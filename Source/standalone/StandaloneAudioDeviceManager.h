#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace juce::qorvane_standalone
{

// The standalone program's device manager: JUCE's device types (JUCE's own
// JACK type is not built), with the program's JACK type after ALSA.
class StandaloneAudioDeviceManager : public AudioDeviceManager
{
public:
    void createAudioDeviceTypes (OwnedArray<AudioIODeviceType>& types) override;
};

} // namespace juce::qorvane_standalone
