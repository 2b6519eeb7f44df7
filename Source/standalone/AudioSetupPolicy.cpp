#include "AudioSetupPolicy.h"

#include "StandaloneSettings.h"

namespace juce::qorvane_standalone
{

namespace
{
    constexpr int standardBufferSizes[] = { 16, 32, 64, 128, 256, 512, 1024, 2048 };
    constexpr int preferredBufferSize = 128;

    juce::String nameAt (const juce::StringArray& names, int index)
    {
        if (names.isEmpty())
            return {};

        return juce::isPositiveAndBelow (index, names.size()) ? names[index] : names[0];
    }

    int countBits (const juce::BigInteger& bits)
    {
        return bits.countNumberOfSetBits();
    }

    // Clears every bit at index limit or above; true when one was set.
    bool clearFrom (juce::BigInteger& bits, int limit)
    {
        bool cleared = false;

        for (int i = bits.getHighestBit(); i >= juce::jmax (0, limit); --i)
        {
            if (bits[i])
            {
                bits.clearBit (i);
                cleared = true;
            }
        }

        return cleared;
    }

    juce::String applySetup (juce::AudioDeviceManager& manager, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
    {
        return manager.setAudioDeviceSetup (setup, true);
    }

    bool offersDevicesOf (juce::AudioIODeviceType& type, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
    {
        const auto offers = [&type] (const juce::String& name, bool asInput)
        {
            return name.isEmpty() || type.getDeviceNames (asInput && type.hasSeparateInputsAndOutputs()).contains (name);
        };

        return offers (setup.outputDeviceName, false) && offers (setup.inputDeviceName, true);
    }

    // A current device that is closed while its driver offers it: one that
    // closed by itself (its server went away), or one JUCE made but never
    // opened because the set-up it was given had no channels (a stored one
    // can). JUCE applies no set-up equal to the current one while that device
    // exists, so it is let go and opened anew, with channels given as bits
    // (JUCE's default channel counts are those of the last set-up it applied,
    // which may have had none): the outputs the policy would switch on and the
    // input remembered for the device. The policy then chooses the channels.
    // A device whose driver no longer offers it is left as it is.
    juce::String reopenClosedDevice (juce::AudioDeviceManager& manager, juce::PropertySet* settings, int maxOuts)
    {
        auto* device = manager.getCurrentAudioDevice();
        auto* type = manager.getCurrentDeviceTypeObject();

        if (device == nullptr || device->isOpen() || type == nullptr)
            return {};

        type->scanForDevices();
        auto setup = manager.getAudioDeviceSetup();

        if (! offersDevicesOf (*type, setup))
            return {};

        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;

        // A device lost with its server names no channels: it opens without
        // an input, and the policy picks the remembered one on the device
        // opened anew.
        const auto inputNames = device->getInputChannelNames();

        if (setup.inputChannels.isZero() && ! inputNames.isEmpty())
            setup.inputChannels.setBit (juce::jmax (0, inputNames.indexOf (loadLastInputChannel (manager, settings))));

        if (setup.outputChannels.isZero())
        {
            const auto numOutputs = device->getOutputChannelNames().size();
            const auto wanted = juce::jmax (1, maxOuts);
            setup.outputChannels.setRange (0, numOutputs > 0 ? juce::jmin (wanted, numOutputs) : wanted, true);
        }

        manager.closeAudioDevice();
        const auto error = applySetup (manager, setup);

        // JUCE tells its listeners only of a set-up that differs from the
        // last, and this one may not: the banner learns of the open device.
        manager.sendChangeMessage();
        return error;
    }
}

//==============================================================================
juce::Array<int> getStandardBufferSizes (const juce::Array<int>& sizes)
{
    juce::Array<int> result;

    for (auto size : standardBufferSizes)
        if (sizes.contains (size))
            result.add (size);

    return result;
}

juce::String findPreferredDeviceType (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != "JACK")
            continue;

        // JUCE's JACK type lists the clients of a running server and nothing
        // when none answers.
        type->scanForDevices();

        if (type->getDeviceNames (false).size() + type->getDeviceNames (true).size() > 0)
            return type->getTypeName();
    }

    return {};
}

juce::AudioIODevice* getOpenAudioDevice (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() ? device : nullptr;
}

juce::String getLastInputKey (juce::AudioDeviceManager& manager, juce::PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    const auto driver = manager.getCurrentAudioDeviceType();
    const auto setup = manager.getAudioDeviceSetup();
    auto device = setup.inputDeviceName;

    if (device.isEmpty())
    {
        if (auto* open = getOpenAudioDevice (manager))
            device = open->getName();
        else
            device = setup.outputDeviceName;
    }

    const auto hash = (juce::uint64) (driver + "|" + device).hashCode64();
    return SettingsKeys::lastInputPrefix + juce::String::toHexString (hash);
}

juce::String loadLastInputChannel (juce::AudioDeviceManager& manager, juce::PropertySet* settings)
{
    const auto key = getLastInputKey (manager, settings);
    return key.isEmpty() ? juce::String() : settings->getValue (key);
}

void saveLastInputChannel (juce::AudioDeviceManager& manager, juce::PropertySet* settings, const juce::String& channelName)
{
    const auto key = getLastInputKey (manager, settings);

    if (key.isNotEmpty())
        settings->setValue (key, channelName);
}

void storePreferredDriverType (juce::PropertySet* settings, const juce::String& typeName)
{
    if (settings == nullptr)
        return;

    settings->setValue (SettingsKeys::preferredDriverType, typeName);
    settings->removeValue (SettingsKeys::audioSetup);
}

//==============================================================================
// The policy; openClosedDevice as the program starts and on RESET AUDIO.
static juce::String applyPolicy (juce::AudioDeviceManager& manager, juce::PropertySet* settings, int maxOuts, bool openClosedDevice)
{
    const auto preferred = settings != nullptr ? settings->getValue (SettingsKeys::preferredDriverType) : juce::String();

    juce::String desired;
    bool preferredAvailable = false;

    for (auto* type : manager.getAvailableDeviceTypes())
        if (preferred.isNotEmpty() && type->getTypeName() == preferred)
            preferredAvailable = true;

    desired = preferredAvailable ? preferred : findPreferredDeviceType (manager);

    if (desired.isNotEmpty() && desired != manager.getCurrentAudioDeviceType())
    {
        if (settings != nullptr)
            settings->removeValue (SettingsKeys::audioSetup);

        manager.setCurrentAudioDeviceType (desired, true);
    }

    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return {};

    type->scanForDevices();

    auto setup = manager.getAudioDeviceSetup();
    const auto outputNames = type->getDeviceNames (false);
    const auto inputNames = type->hasSeparateInputsAndOutputs() ? type->getDeviceNames (true) : outputNames;
    bool changed = false;

    // A driver that lists no device at all (JACK without its server) has
    // none to put in the place of the set-up's: its names stay, with the
    // channels, for when the device comes back.
    const bool listsNoDevice = outputNames.isEmpty() && inputNames.isEmpty();

    if (setup.outputDeviceName.isEmpty() || (! listsNoDevice && ! outputNames.contains (setup.outputDeviceName)))
    {
        setup.outputDeviceName = nameAt (outputNames, type->getDefaultDeviceIndex (false));
        changed = true;
    }

    if (type->hasSeparateInputsAndOutputs())
    {
        if (setup.inputDeviceName.isEmpty() || (! listsNoDevice && ! inputNames.contains (setup.inputDeviceName)))
        {
            setup.inputDeviceName = nameAt (inputNames, type->getDefaultDeviceIndex (true));
            changed = true;
        }
    }
    else if (setup.inputDeviceName != setup.outputDeviceName)
    {
        setup.inputDeviceName = setup.outputDeviceName;
        changed = true;
    }

    if (changed)
    {
        if (auto error = applySetup (manager, setup); error.isNotEmpty())
            return error;

        setup = manager.getAudioDeviceSetup();
    }

    // A device that closed by itself (its server went away) offers no channels,
    // rates or sizes: it is never taken for one that has none, and the set-up
    // keeps the user's channels for when it opens again. As the program starts
    // and on RESET AUDIO, a closed device its driver offers is opened first.
    auto* device = getOpenAudioDevice (manager);

    if (device == nullptr && openClosedDevice)
    {
        if (auto error = reopenClosedDevice (manager, settings, maxOuts); error.isNotEmpty())
            return error;

        setup = manager.getAudioDeviceSetup();
        device = getOpenAudioDevice (manager);
    }

    if (device == nullptr)
        return {};

    // Buffer size: what runs when the device offers it, else what was stored,
    // else 128 or the smallest standard size.
    {
        const auto current = device->getCurrentBufferSizeSamples();
        const auto offered = device->getAvailableBufferSizes();
        const auto stored = setup.bufferSize;
        const auto standard = getStandardBufferSizes (offered);
        int chosen = 0;

        if (current > 0 && offered.contains (current))
            chosen = current;
        else if (standard.contains (stored))
            chosen = stored;
        else if (stored > 0 && offered.contains (stored))
            chosen = stored;
        else if (standard.isEmpty())
            chosen = current > 0 ? current : stored;
        else
            chosen = standard.contains (preferredBufferSize) ? preferredBufferSize : standard.getFirst();

        if (chosen != stored)
        {
            setup.bufferSize = chosen;

            if (auto error = applySetup (manager, setup); error.isNotEmpty())
                return error;

            setup = manager.getAudioDeviceSetup();
            device = getOpenAudioDevice (manager);

            if (device == nullptr)
                return {};
        }
    }

    changed = false;

    // Outputs: at most maxOuts of those the device has, the lowest ones.
    {
        const auto numOutputs = device->getOutputChannelNames().size();
        const auto maxOutputs = juce::jmax (1, maxOuts);

        changed = clearFrom (setup.outputChannels, numOutputs) || changed;

        if (numOutputs < 1)
        {
            if (! setup.outputChannels.isZero())
            {
                setup.outputChannels.clear();
                changed = true;
            }
        }
        else if (setup.outputChannels.isZero())
        {
            setup.outputChannels.setRange (0, juce::jmin (maxOutputs, numOutputs), true);
            changed = true;
        }
        else if (countBits (setup.outputChannels) > maxOutputs)
        {
            juce::BigInteger kept;

            for (int i = 0, found = 0; found < maxOutputs && i <= setup.outputChannels.getHighestBit(); ++i)
            {
                if (setup.outputChannels[i])
                {
                    kept.setBit (i);
                    ++found;
                }
            }

            setup.outputChannels = kept;
            changed = true;
        }

        if (setup.useDefaultOutputChannels)
        {
            setup.useDefaultOutputChannels = false;
            changed = true;
        }
    }

    // Input: exactly one channel, the one running, the one set, else the one
    // remembered for this driver and device, else the first.
    const auto inputNamesOfDevice = device->getInputChannelNames();
    const auto numInputs = inputNamesOfDevice.size();

    if (numInputs > 0)
    {
        changed = clearFrom (setup.inputChannels, numInputs) || changed;

        const auto remembered = inputNamesOfDevice.indexOf (loadLastInputChannel (manager, settings));
        const auto active = device->getActiveInputChannels();
        int chosen = 0;

        if (countBits (active) == 1 && active.findNextSetBit (0) < numInputs)
            chosen = active.findNextSetBit (0);
        else if (countBits (setup.inputChannels) == 1 && setup.inputChannels.findNextSetBit (0) < numInputs)
            chosen = setup.inputChannels.findNextSetBit (0);
        else if (remembered >= 0 && remembered < numInputs)
            chosen = remembered;

        juce::BigInteger only;
        only.setBit (chosen);

        if (setup.inputChannels != only)
        {
            setup.inputChannels = only;
            changed = true;
        }

        if (setup.useDefaultInputChannels)
        {
            setup.useDefaultInputChannels = false;
            changed = true;
        }

        if (chosen < inputNamesOfDevice.size())
            saveLastInputChannel (manager, settings, inputNamesOfDevice[chosen]);
    }
    else
    {
        if (! setup.inputChannels.isZero())
        {
            setup.inputChannels.clear();
            changed = true;
        }

        if (setup.useDefaultInputChannels)
        {
            setup.useDefaultInputChannels = false;
            changed = true;
        }
    }

    if (changed)
        if (auto error = applySetup (manager, setup); error.isNotEmpty())
            return error;

    // A driver may open other inputs than were asked for: insist once more on
    // the single remembered one.
    if (auto* openDevice = getOpenAudioDevice (manager))
    {
        const auto names = openDevice->getInputChannelNames();
        const auto active = openDevice->getActiveInputChannels();

        if (names.size() > 0 && ! (countBits (active) == 1 && active.findNextSetBit (0) < names.size()))
        {
            auto retry = manager.getAudioDeviceSetup();
            const auto index = juce::jmax (0, names.indexOf (loadLastInputChannel (manager, settings)));

            retry.useDefaultInputChannels = false;
            retry.inputChannels.clear();
            retry.inputChannels.setBit (index);
            saveLastInputChannel (manager, settings, names[index]);
            return applySetup (manager, retry);
        }
    }

    return {};
}

juce::String applyPreferredAudioSetup (juce::AudioDeviceManager& manager,
                                       juce::PropertySet* settings,
                                       int /*maxIns*/,
                                       int maxOuts)
{
    return applyPolicy (manager, settings, maxOuts, false);
}

juce::String applyPreferredAudioSetupAtStart (juce::AudioDeviceManager& manager,
                                              juce::PropertySet* settings,
                                              int /*maxIns*/,
                                              int maxOuts)
{
    return applyPolicy (manager, settings, maxOuts, true);
}

juce::String resetAudioSettings (juce::AudioDeviceManager& manager,
                                 juce::PropertySet* settings,
                                 int /*maxIns*/,
                                 int maxOuts)
{
    if (settings != nullptr)
    {
        settings->removeValue (SettingsKeys::audioSetup);
        settings->removeValue (SettingsKeys::preferredDriverType);

        // PropertySet offers no removal by prefix; the keys are gathered first.
        juce::StringArray remembered;

        {
            const juce::ScopedLock lock (settings->getLock());

            for (auto& key : settings->getAllProperties().getAllKeys())
                if (key.startsWith (SettingsKeys::lastInputPrefix))
                    remembered.add (key);
        }

        for (auto& key : remembered)
            settings->removeValue (key);
    }

    if (const auto preferred = findPreferredDeviceType (manager); preferred.isNotEmpty())
        manager.setCurrentAudioDeviceType (preferred, true);

    return applyPolicy (manager, settings, maxOuts, true);
}

} // namespace juce::qorvane_standalone
