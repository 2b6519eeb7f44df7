#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace juce::qorvane_standalone
{

// The "JACK" driver of the standalone program: JUCE's own, but as it opens it
// reads which of its ports are connected only once the connections it made
// show, and later only once the server has run two process cycles since a
// change it told of.
//
// JACK makes a new connection visible to jack_port_connected only when the
// server switches to the new graph, at the start of a later cycle; both
// jack_connect and the connection's notification can return before that.
// JUCE reads the connections right after connecting and at each notification,
// so on a busy machine it can take a connected port for an unconnected one and
// never look again: the program then plays with an output (or its input) less
// than the set-up asked for, the device manager keeps and stores that smaller
// set-up, and a device that seems to have no output at all is handed to the
// processor with a channel layout it refuses.
std::unique_ptr<AudioIODeviceType> createJackAudioDeviceType();

// The standalone program's device manager: JUCE's device types, with the JACK
// type above in place of JUCE's.
class StandaloneAudioDeviceManager : public AudioDeviceManager
{
public:
    void createAudioDeviceTypes (OwnedArray<AudioIODeviceType>& types) override;
};

} // namespace juce::qorvane_standalone
