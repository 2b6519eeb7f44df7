/*
 * Runs the plugin processor as a standalone program: the holder creates the processor, keeps its
 * state and the audio set-up in the settings PropertySet, and owns the AudioDeviceManager that
 * drives it. The manager calls maxSizeEnforcer, which cuts each device block into pieces no longer
 * than the buffer size announced at start and hands them to its inner callback. The holder's own
 * device callback feeds the recorder taps, swaps in silence when input is muted, and passes the
 * audio to the player that runs the processor. A device stop during a take is only flagged on the
 * calling thread and acted on later on the message thread, and a timer, when asked for, keeps MIDI
 * inputs enabled as devices come and go.
 */
#include "VyrStandalonePluginHolder.h"

#include "StandaloneSettings.h"
#include "processor/ShallowXml.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

namespace juce::qorvane_standalone
{

// The settings are owned only when takeOwnershipOfSettings is true; a null settings pointer makes
// every load and save below return without doing anything.
VyrStandalonePluginHolder::VyrStandalonePluginHolder (juce::PropertySet* settingsToUse,
                                                      bool takeOwnershipOfSettings,
                                                      const juce::String& preferredDefaultDeviceName,
                                                      const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                                      const juce::Array<PluginInOuts>& channels,
                                                      bool shouldAutoOpenMidiDevices)
    : settings (settingsToUse, takeOwnershipOfSettings),
      channelConfiguration (channels),
      autoOpenMidiDevices (shouldAutoOpenMidiDevices)
{
    recordingState = false;

    // The listener is added before the value is set, so this value and later ones, including the
    // one read from the settings, reach muteInput through valueChanged.
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;

    recorderThread.startThread();

    // The processor must exist before the channel counts are read: both getters return 0 while it
    // is null.
    createPlugin();

    const auto inChannels = getNumInputChannels();

    // Copied, so the caller's set-up need not outlive this constructor; init passes the copy on to
    // the device manager.
    if (preferredSetupOptions != nullptr)
        options = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup> (*preferredSetupOptions);

    // Audio input is asked for only when the channel configuration or the processor has inputs.
    init (inChannels > 0, preferredDefaultDeviceName);
}

VyrStandalonePluginHolder::~VyrStandalonePluginHolder()
{
    // MIDI polling stops first, so the timer cannot touch the device manager while the rest is
    // torn down.
    stopTimer();

    // The processor goes right after: its limiter is left as it is.
    stopRecording (false, {});

    // The player lets go of the processor before the processor is destroyed, so no callback can
    // reach a deleted processor.
    stopPlaying();
    processor = nullptr;

    // Saved while the device manager still holds the open set-up.
    saveAudioDeviceState();

    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&maxSizeEnforcer);

    // Waits at most 1500 ms for the recorder thread to end.
    recorderThread.stopThread (1500);
}

//==============================================================================
void VyrStandalonePluginHolder::createPlugin()
{
    processor = createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (44100, 512);

    // True whenever the processor has both inputs and outputs.
    processorHasPotentialFeedbackLoop = (getNumInputChannels() > 0 && getNumOutputChannels() > 0);
}

void VyrStandalonePluginHolder::startPlaying()
{
    player.setProcessor (processor.get());
}

void VyrStandalonePluginHolder::stopPlaying()
{
    player.setProcessor (nullptr);
}

void VyrStandalonePluginHolder::init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    // Devices first, then the saved state, and only then is the processor attached to the player,
    // so the first block it plays already uses the restored state.
    setupAudioDevices (enableAudioInput, preferredDefaultDeviceName, options.get());
    reloadPluginState();
    startPlaying();

    // Every 500 ms timerCallback compares the MIDI input list with the last one.
    if (autoOpenMidiDevices)
        startTimer (500);
}

void VyrStandalonePluginHolder::setupAudioDevices (bool enableAudioInput,
                                                   const juce::String& preferredDefaultDeviceName,
                                                   const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    // An empty identifier registers the player for every MIDI input, matching the removal in the
    // destructor.
    deviceManager.addAudioCallback (&maxSizeEnforcer);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    reloadAudioDeviceState (enableAudioInput, preferredDefaultDeviceName, preferredSetupOptions);
}

void VyrStandalonePluginHolder::reloadAudioDeviceState (bool enableAudioInput,
                                                        const juce::String& preferredDefaultDeviceName,
                                                        const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    std::unique_ptr<juce::XmlElement> savedState;

    if (settings != nullptr)
    {
        // A missing or malformed value leaves savedState null, which the tag check below treats
        // like no saved set-up.
        savedState = ShallowXml::parse (settings->getValue (SettingsKeys::audioSetup));
        // With no stored value, input starts muted.
        shouldMuteInput.setValue (settings->getBoolValue (SettingsKeys::shouldMuteInput, true));
    }

    const auto inputChannels = getNumInputChannels();
    auto outputChannels = getNumOutputChannels();

    // A MIDI effect without channels would get no callbacks at all.
    if (inputChannels == 0 && outputChannels == 0 && processor->isMidiEffect())
        outputChannels = 1;

    // Anything but a DEVICESETUP element is ignored, so the manager starts from the preferred
    // device name and set-up instead.
    const auto* storedSetup = (savedState != nullptr && savedState->hasTagName ("DEVICESETUP")) ? savedState.get() : nullptr;

    // The true lets the manager fall back on a default device when the stored one cannot be
    // opened.
    deviceManager.initialise (enableAudioInput ? inputChannels : 0,
                              outputChannels,
                              storedSetup,
                              true,
                              preferredDefaultDeviceName,
                              preferredSetupOptions);
}

void VyrStandalonePluginHolder::reloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;

    // Invalid Base64 or an empty value leaves the processor on its own defaults.
    if (data.fromBase64Encoding (settings->getValue (SettingsKeys::filterState)) && data.getSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getSize());
}

namespace
{
    // Sets the stored value of one parameter inside a saved state, wherever the
    // state keeps its parameter elements.
    bool setStoredParameterValue (juce::XmlElement& element, const juce::String& parameterID, float value)
    {
        // Depth-first: the first element whose id matches and that already has a value attribute
        // is changed, and the search stops there.
        if (element.getStringAttribute ("id") == parameterID && element.hasAttribute ("value"))
        {
            element.setAttribute ("value", value);
            return true;
        }

        for (auto* child : element.getChildIterator())
            if (setStoredParameterValue (*child, parameterID, value))
                return true;

        return false;
    }
}

void VyrStandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    // Only the copy written to the settings is edited below; the running processor keeps its own
    // state.
    processor->getStateInformation (data);

    // A take forces the limiter on; what is stored is the user's own choice,
    // while the running take keeps its limiter.
    if (isRecording.load() && safeModeForcedByRecording)
    {
        // If the state does not parse, or has no safeMode element, the unedited bytes are stored.
        if (auto xml = ShallowXml::parseBinary (data.getData(), data.getSize()))
        {
            if (setStoredParameterValue (*xml, "safeMode", 0.0f))
            {
                data.reset();
                juce::AudioProcessor::copyXmlToBinary (*xml, data);
            }
        }
    }

    // The same key reloadPluginState reads, holding the state as Base64 text.
    settings->setValue (SettingsKeys::filterState, data.toBase64Encoding());
}

void VyrStandalonePluginHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;

    auto xml = deviceManager.createStateXml();
    settings->setValue (SettingsKeys::audioSetup, xml.get());
    // Stored as the bool the constructor reads back with getBoolValue.
    settings->setValue (SettingsKeys::shouldMuteInput, (bool) shouldMuteInput.getValue());
}

void VyrStandalonePluginHolder::storeSettings()
{
    savePluginState();
    saveAudioDeviceState();
}

int VyrStandalonePluginHolder::getNumInputChannels() const
{
    if (processor == nullptr)
        return 0;

    // The first configured entry wins over the processor's buses; with a first entry of { 1, 2 }
    // this returns 1 input and getNumOutputChannels returns 2.
    return channelConfiguration.size() > 0 ? channelConfiguration[0].numIns
                                           : processor->getMainBusNumInputChannels();
}

int VyrStandalonePluginHolder::getNumOutputChannels() const
{
    if (processor == nullptr)
        return 0;

    return channelConfiguration.size() > 0 ? channelConfiguration[0].numOuts
                                           : processor->getMainBusNumOutputChannels();
}

void VyrStandalonePluginHolder::valueChanged (juce::Value& value)
{
    // muteInput is what the audio callback reads; the Value itself is not read on the audio
    // thread.
    muteInput = (bool) value.getValue();
}

//==============================================================================
void VyrStandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                                  int numInputChannels,
                                                                  float* const* outputChannelData,
                                                                  int numOutputChannels,
                                                                  int numSamples,
                                                                  const juce::AudioIODeviceCallbackContext& context)
{
    // The DI tap is written before the mute is applied, so a take keeps the raw input even while
    // monitoring is muted.
    if (isRecording.load())
        writeRecorderTap (inputChannelData, numInputChannels, numSamples, diTap, diWriterPtr);

    if (muteInput.load())
    {
        emptyBuffer.clear();
        inputChannelData = emptyBuffer.getArrayOfReadPointers();
        // emptyBuffer was sized to the active inputs in audioDeviceAboutToStart, so the processor
        // never reads past it.
        numInputChannels = juce::jmin (numInputChannels, emptyBuffer.getNumChannels());
    }

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
                                             outputChannelData, numOutputChannels,
                                             numSamples, context);

    // The amp tap takes the output after the player has filled it.
    if (isRecording.load())
        writeRecorderTap (outputChannelData, numOutputChannels, numSamples, ampTap, ampWriterPtr);
}

void VyrStandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto bufferSize = device->getCurrentBufferSizeSamples();
    const auto numIns = device->getActiveInputChannels().countNumberOfSetBits();
    const auto numOuts = device->getActiveOutputChannels().countNumberOfSetBits();

    // Cleared once here; the callback clears it again before each use as silence.
    emptyBuffer.setSize (numIns, bufferSize);
    emptyBuffer.clear();

    // Room for a whole block of every active channel, so that the audio thread
    // never allocates for a tap; no callback runs while the device starts. A
    // take whose end is still on its way to the message thread keeps the
    // channel count of its files.
    const auto recording = isRecording.load();
    diTap.setSize (recording ? diTap.getNumChannels() : juce::jmax (1, numIns), juce::jmax (1, bufferSize), false, false, true);
    ampTap.setSize (recording ? ampTap.getNumChannels() : juce::jmax (1, numOuts), juce::jmax (1, bufferSize), false, false, true);

    // JACK's driver stops and restarts its device whenever one of our ports is
    // patched anew. The take's own device back at the take's rate carries the
    // take on (its files lose at most the blocks in between), so the stop
    // noted a moment ago is withdrawn before the message thread acts on it.
    if (recording && device == takeDevice.load() && device->getCurrentSampleRate() == takeSampleRate)
        deviceStoppedDuringTake = false;

    player.audioDeviceAboutToStart (device);
    // The MIDI output is set only once the device starts, and detached in audioDeviceStopped.
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void VyrStandalonePluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    // Released while stopped; audioDeviceAboutToStart sizes it again.
    emptyBuffer.setSize (0, 0);

    if (! isRecording.load())
        return;

    // This may be a device thread (JACK reports a dead server from its own),
    // or the message thread inside the device manager's lock: either way only
    // the flag is raised here, and the message thread closes the take later.
    deviceStoppedDuringTake = true;
    deviceStopHandOff.triggerAsyncUpdate();
}

void VyrStandalonePluginHolder::DeviceStopHandOff::handleAsyncUpdate()
{
    owner.handleDeviceStopped();
}

void VyrStandalonePluginHolder::handleDeviceStopped()
{
    // exchange clears the flag, so several queued updates end a take only once, and a flag already
    // withdrawn by a restart ends nothing.
    if (deviceStoppedDuringTake.exchange (false) && isRecording.load())
        stopRecording (true, "Recording stopped because the active audio device became unavailable.");
}

void VyrStandalonePluginHolder::timerCallback()
{
    // Compares the whole list with the last poll: vanished devices are disabled and new ones
    // enabled, so a device present at both polls is left as the user set it.
    auto newMidiDevices = juce::MidiInput::getAvailableDevices();

    if (newMidiDevices != lastMidiDevices)
    {
        for (auto& oldDevice : lastMidiDevices)
            if (! newMidiDevices.contains (oldDevice))
                deviceManager.setMidiInputDeviceEnabled (oldDevice.identifier, false);

        for (auto& newDevice : newMidiDevices)
            if (! lastMidiDevices.contains (newDevice))
                deviceManager.setMidiInputDeviceEnabled (newDevice.identifier, true);

        lastMidiDevices = newMidiDevices;
    }
}

//==============================================================================
void VyrStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // With a device whose buffer is 256 samples, a 600-sample call goes to the inner callback as
    // pieces of 256, 256 and 88.
    maximumSize = device->getCurrentBufferSizeSamples();
    // Sized here, before callbacks run, so the audio callback only fills existing slots and never
    // allocates.
    storedInputChannels.resize ((size_t) device->getActiveInputChannels().countNumberOfSetBits());
    storedOutputChannels.resize ((size_t) device->getActiveOutputChannels().countNumberOfSetBits());

    // The inner callback is told of the start after the limits are set.
    inner.audioDeviceAboutToStart (device);
}

void VyrStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                                                          int numInputChannels,
                                                                                          float* const* outputChannelData,
                                                                                          int numOutputChannels,
                                                                                          int numSamples,
                                                                                          const juce::AudioIODeviceCallbackContext& context)
{
    // Never more channels than were announced: the buffers behind them were
    // sized for those.
    const auto numIns = juce::jmin (numInputChannels, (int) storedInputChannels.size());
    const auto numOuts = juce::jmin (numOutputChannels, (int) storedOutputChannels.size());

    // Outputs beyond the announced count never reach the inner callback, so they are silenced
    // here.
    for (int ch = numOuts; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    // A zero or negative size would give pieces of length 0 and the loop below would never
    // advance, so the block is silenced instead.
    if (maximumSize <= 0)
    {
        for (int ch = 0; ch < numOuts; ++ch)
            if (outputChannelData[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

        return;
    }

    for (int position = 0; position < numSamples;)
    {
        const auto blockLength = juce::jmin (maximumSize, numSamples - position);

        // Each channel pointer is moved forward by position, so the inner callback sees the piece
        // as a block of its own; a null channel stays null.
        for (int ch = 0; ch < numIns; ++ch)
            storedInputChannels[(size_t) ch] = inputChannelData[ch] != nullptr ? inputChannelData[ch] + position : nullptr;

        for (int ch = 0; ch < numOuts; ++ch)
            storedOutputChannels[(size_t) ch] = outputChannelData[ch] != nullptr ? outputChannelData[ch] + position : nullptr;

        inner.audioDeviceIOCallbackWithContext (storedInputChannels.data(), numIns,
                                                storedOutputChannels.data(), numOuts,
                                                blockLength, context);
        position += blockLength;
    }
}

void VyrStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceStopped()
{
    inner.audioDeviceStopped();
}

} // namespace juce::qorvane_standalone
