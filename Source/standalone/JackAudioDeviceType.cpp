/*
 * Lists the running JACK server's clients as devices and makes a JackAudioDevice for a chosen
 * pair. scanForDevices fills sources (clients with audio output ports) and destinations (clients
 * with audio input ports) through a short-lived client of its own. The other methods read only
 * those lists, so they find nothing until a scan has run.
 */
#include "JackAudioDeviceType.h"

#include "JackAudioDevice.h"
#include "JackLibrary.h"

namespace juce::qorvane_standalone
{

JackAudioDeviceType::JackAudioDeviceType() : AudioIODeviceType ("JACK") {}

void JackAudioDeviceType::scanForDevices()
{
    // Clearing first leaves both lists empty when libjack or the server is missing.
    sources.clear();
    destinations.clear();

    const auto* jack = JackLibrary::get();

    if (jack == nullptr)
        return;

    // A short-lived client of its own asks the server; it fails at once when
    // none runs.
    jack_status_t status {};
    auto* client = jack->clientOpen (JucePlugin_Name "_devices", JackNoStartServer, &status);

    if (client == nullptr)
        return;

    const auto addOwners = [&] (StringArray& names, unsigned long flags)
    {
        // Skipping the program's own client keeps the device's ports from being offered back as a
        // device.
        for (const auto& port : jack->listAudioPorts (client, flags))
            if (port.client != JucePlugin_Name)
                names.addIfNotAlreadyThere (port.client);
    };

    addOwners (sources, JackPortIsOutput);
    addOwners (destinations, JackPortIsInput);
    jack->clientClose (client);
}

StringArray JackAudioDeviceType::getDeviceNames (bool forInput) const
{
    return forInput ? sources : destinations;
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int JackAudioDeviceType::getIndexOfDevice (AudioIODevice* device, bool asInput) const
{
    if (auto* jackDevice = dynamic_cast<JackAudioDevice*> (device))
        return asInput ? sources.indexOf (jackDevice->inputClientName)
                       : destinations.indexOf (jackDevice->outputClientName);

    return -1;
}

bool JackAudioDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

AudioIODevice* JackAudioDeviceType::createDevice (const String& outputDeviceName, const String& inputDeviceName)
{
    const auto* jack = JackLibrary::get();

    // Only one of the two names has to come from the last scan.
    if (jack == nullptr || ! (sources.contains (inputDeviceName) || destinations.contains (outputDeviceName)))
        return nullptr;

    return new JackAudioDevice (*jack, inputDeviceName, outputDeviceName, [this] { callDeviceChangeListeners(); });
}

} // namespace juce::qorvane_standalone
