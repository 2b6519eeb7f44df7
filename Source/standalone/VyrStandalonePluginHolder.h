#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "StandaloneAudioDeviceManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace juce::qorvane_standalone
{

//==============================================================================
// The standalone program's engine room: it owns the processor, the device
// manager and the player, runs the device callback, keeps the input mute, saves
// and restores the audio set-up and the plug-in state, and records takes as a
// DI file (the raw input) and an Amp file (the processed output).
//
// Threads: everything runs on the message thread except the device callbacks.
// The audio thread reads muteInput, isRecording and the writer pointers
// atomically and takes no lock of ours; the recorder thread drains the threaded
// writers. A device that dies (a JACK server killed) reports audioDeviceStopped
// from its own thread, and a disk that refuses bytes is found on the recorder
// thread: either only raises a flag, and the message thread closes the take.
class VyrStandalonePluginHolder : public juce::AudioIODeviceCallback,
                                  public juce::Timer,
                                  public juce::Value::Listener
{
public:
    struct PluginInOuts { short numIns, numOuts; };

    VyrStandalonePluginHolder (juce::PropertySet* settingsToUse,
                               bool takeOwnershipOfSettings,
                               const juce::String& preferredDefaultDeviceName,
                               const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                               const juce::Array<PluginInOuts>& channels,
                               bool shouldAutoOpenMidiDevices);

    ~VyrStandalonePluginHolder() override;

    //==============================================================================
    void createPlugin();
    void startPlaying();
    void stopPlaying();

    void init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);
    void setupAudioDevices (bool enableAudioInput,
                            const juce::String& preferredDefaultDeviceName,
                            const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);
    void reloadAudioDeviceState (bool enableAudioInput,
                                 const juce::String& preferredDefaultDeviceName,
                                 const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);
    void reloadPluginState();

    // Stores the processor state under "filterState". During a take whose
    // limiter was forced on, the stored state carries the user's own safeMode,
    // not the forced one; the running limiter stays on.
    void savePluginState();
    void saveAudioDeviceState();

    // Both of the above: everything the holder keeps between runs.
    void storeSettings();

    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    juce::Value& getMuteInputValue() noexcept                 { return shouldMuteInput; }
    bool getProcessorHasPotentialFeedbackLoop() const noexcept { return processorHasPotentialFeedbackLoop; }

    void valueChanged (juce::Value& value) override;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void timerCallback() override;

    //==============================================================================
    // Recorder (message thread unless noted).

    // Empty on success, also when a take already runs; otherwise the reason.
    juce::String startRecording (const juce::File& folder);

    // Ends a running take. The success notice (onRecordingFinished) follows only
    // for a take that lost nothing; an error text, dropped blocks or failed
    // writes end in onRecordingError instead, saying what was lost.
    void stopRecording (bool restoreLimiter, const juce::String& errorText);

    // The first take number for which neither file name exists in the folder,
    // as a file or as anything else; -1 when none is free.
    static int findNextRecordingNumber (const juce::File& folder);

    static juce::File getDiFile (const juce::File& folder, int takeNumber);
    static juce::File getAmpFile (const juce::File& folder, int takeNumber);

    // Creates the file new (an existing one is never appended to) and publishes
    // a threaded writer for it. Empty on success, otherwise the error text.
    juce::String createRecordingWriter (std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>& slot,
                                        std::atomic<juce::AudioFormatWriter::ThreadedWriter*>& pointer,
                                        const juce::String& filePath,
                                        double sampleRate,
                                        int numChannels);

    // Audio thread: copies one block into the tap and hands it to the writer.
    void writeRecorderTap (const float* const* channels,
                           int numChannels,
                           int numSamples,
                           juce::AudioBuffer<float>& tap,
                           std::atomic<juce::AudioFormatWriter::ThreadedWriter*>& writerPointer) noexcept;

    void setSafeMode (bool on);
    void restoreSafeModeAfterRecording();
    void postRecordingState (bool recording);

    //==============================================================================
    std::function<void (const juce::String&)> onRecordingError;
    std::function<void (int)> onRecordingFinished;

    juce::OptionalScopedPointer<juce::PropertySet> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    StandaloneAudioDeviceManager deviceManager;   // JUCE's, with the program's JACK type
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;

    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;
    juce::Value recordingState;
    juce::AudioBuffer<float> emptyBuffer;
    bool autoOpenMidiDevices = false;

    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> options;
    juce::Array<juce::MidiDeviceInfo> lastMidiDevices;

    juce::TimeSliceThread recorderThread { "QORVANE Recorder Writer" };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> diWriter, ampWriter;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> diWriterPtr { nullptr }, ampWriterPtr { nullptr };
    std::atomic<bool> isRecording { false };
    juce::AudioBuffer<float> diTap, ampTap;
    juce::String diFilePath, ampFilePath;
    bool safeModeForcedByRecording = false;
    int recordingNumber = 0;

private:
    // Splits device blocks longer than the announced buffer size, so that the
    // taps and the silent input, sized when the device starts, never grow on
    // the audio thread.
    class CallbackMaxSizeEnforcer : public juce::AudioIODeviceCallback
    {
    public:
        explicit CallbackMaxSizeEnforcer (juce::AudioIODeviceCallback& callbackIn) : inner (callbackIn) {}

        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                               int numInputChannels,
                                               float* const* outputChannelData,
                                               int numOutputChannels,
                                               int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceStopped() override;

    private:
        juce::AudioIODeviceCallback& inner;
        int maximumSize = 0;
        std::vector<const float*> storedInputChannels;
        std::vector<float*> storedOutputChannels;
    };

    // Brings a device stop reported on another thread to the message thread.
    class DeviceStopHandOff : public juce::AsyncUpdater
    {
    public:
        explicit DeviceStopHandOff (VyrStandalonePluginHolder& ownerIn) : owner (ownerIn) {}
        void handleAsyncUpdate() override;

    private:
        VyrStandalonePluginHolder& owner;
    };

    // What one writer lost: blocks refused because its buffer was full (counted
    // on the audio thread) and bytes the disk refused or cut short (set on the
    // recorder thread, which then has the message thread end the take).
    // Shared with the writer's stream, which can outlive the take.
    struct TakeLosses
    {
        std::atomic<int> droppedBlocks { 0 };
        std::atomic<juce::int64> droppedSamples { 0 };
        std::shared_ptr<std::atomic<bool>> writeFailed = std::make_shared<std::atomic<bool>> (false);

        // Set on the message thread when the take ended: its file failed
        // before a whole frame reached it, and was removed.
        bool nothingKept = false;
    };

    // After a take that failed to write: removes a file of it that holds no
    // whole frame, and notes that in its losses.
    static void removeFileWithNothingRecorded (TakeLosses&, const juce::String& filePath);

    void handleDeviceStopped();
    void handleWriteFailure();
    void releaseWriter (std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>& slot,
                        std::atomic<juce::AudioFormatWriter::ThreadedWriter*>& pointer);
    void waitForTapsToLeave() const noexcept;
    void failStart();
    juce::String describeLosses (int takeNumber) const;
    juce::AudioProcessorParameter* findSafeModeParameter() const;
    void postToMessageThread (std::function<void()> call);

    CallbackMaxSizeEnforcer maxSizeEnforcer { *this };
    DeviceStopHandOff deviceStopHandOff { *this };
    std::atomic<bool> deviceStoppedDuringTake { false };

    // The device the running take began on. Compared, never dereferenced.
    std::atomic<juce::AudioIODevice*> takeDevice { nullptr };

    // Audio callbacks that may be holding a writer pointer; a writer is deleted
    // only after its pointer is cleared and this count has fallen to zero.
    std::atomic<int> tapsInFlight { 0 };
    TakeLosses diLosses, ampLosses;
    double takeSampleRate = 0.0;

    // Posted calls hold a weak copy and do nothing once the holder is gone.
    std::shared_ptr<VyrStandalonePluginHolder*> lifetimeToken = std::make_shared<VyrStandalonePluginHolder*> (this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrStandalonePluginHolder)
};

} // namespace juce::qorvane_standalone
