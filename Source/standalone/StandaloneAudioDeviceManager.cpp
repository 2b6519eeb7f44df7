/*
 * Adds the JACK device type to JUCE's default ones, right after the last type named ALSA, or last
 * when there is none.
 */
#include "StandaloneAudioDeviceManager.h"

#include "JackAudioDeviceType.h"

namespace juce::qorvane_standalone
{

void StandaloneAudioDeviceManager::createAudioDeviceTypes (OwnedArray<AudioIODeviceType>& types)
{
    AudioDeviceManager::createAudioDeviceTypes (types);

    auto position = types.size();

    for (int i = 0; i < types.size(); ++i)
        if (types.getUnchecked (i)->getTypeName() == "ALSA")
            position = i + 1;

    types.insert (position, new JackAudioDeviceType());
}

} // namespace juce::qorvane_standalone
