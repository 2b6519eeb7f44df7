#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

namespace juce::qorvane_standalone
{

// The fixed policy applied to the audio set-up whenever the device starts or
// the user changes it: the preferred driver (a stored choice, else JACK while a
// JACK server runs), device names the driver really offers, a standard buffer
// size, at most maxOuts outputs and exactly one input channel, the input
// remembered per driver and device. Message thread.
//
// Returns the device manager's error text, empty on success. maxIns has no
// effect: the policy always selects exactly one input channel.
juce::String applyPreferredAudioSetup (juce::AudioDeviceManager& manager,
                                       juce::PropertySet* settings,
                                       int maxIns,
                                       int maxOuts);

// The policy as the program starts: a current device that is closed while its
// driver offers it (a stored set-up with no channels leaves it so) is opened
// first, with the outputs the policy switches on and the input remembered for
// it. A device whose driver no longer offers it (its server is gone) is left
// as it is.
juce::String applyPreferredAudioSetupAtStart (juce::AudioDeviceManager& manager,
                                              juce::PropertySet* settings,
                                              int maxIns,
                                              int maxOuts);

// The driver preferred when the user has chosen none: "JACK" when that type is
// available and a JACK server answers (its device list is not empty), else
// empty, which leaves the current type (ALSA by default).
juce::String findPreferredDeviceType (juce::AudioDeviceManager& manager);

// The standard sizes (16 to 2048, powers of two) found in the list, ascending,
// each once.
juce::Array<int> getStandardBufferSizes (const juce::Array<int>& sizes);

// The manager's current device when it is open, else null: a device that
// failed to open or closed by itself stays with the manager, closed.
juce::AudioIODevice* getOpenAudioDevice (juce::AudioDeviceManager& manager);

// "qorvaneStandaloneLastInput_" + the hexadecimal 64-bit hash of
// "driver|device"; empty without settings.
juce::String getLastInputKey (juce::AudioDeviceManager& manager, juce::PropertySet* settings);
juce::String loadLastInputChannel (juce::AudioDeviceManager& manager, juce::PropertySet* settings);
void saveLastInputChannel (juce::AudioDeviceManager& manager, juce::PropertySet* settings, const juce::String& channelName);

// The user picked a driver type: remembers it and forgets the stored set-up of
// the previous one.
void storePreferredDriverType (juce::PropertySet* settings, const juce::String& typeName);

// "RESET AUDIO": forgets the stored set-up, every remembered input and the
// preferred driver, switches to the preferred driver when one is found, and
// applies the policy with the given limits, opening first, as at the start, a
// current device that is closed while its driver offers it. A device that
// plays keeps its channels. Returns the error text; the caller shows it and
// refreshes its selector.
juce::String resetAudioSettings (juce::AudioDeviceManager& manager,
                                 juce::PropertySet* settings,
                                 int maxIns,
                                 int maxOuts);

} // namespace juce::qorvane_standalone
