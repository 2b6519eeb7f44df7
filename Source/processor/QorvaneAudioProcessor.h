#pragma once

#include "dsp/AmpVoicingValues.h"
#include "parameters/ParameterSnapshot.h"
#include "parameters/RawParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// The plug-in object that the VST3 client or the standalone holder creates. It
// owns the parameter tree, the snapshot and every engine for its whole life.
//
// Threads: construction, destruction and the timer run on the message thread;
// prepareToPlay and releaseResources on the host's thread while no block runs;
// processBlock on the audio thread, where nothing allocates, locks or waits.
class QorvaneAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::ChangeBroadcaster,
                              public juce::AsyncUpdater,
                              public juce::Timer
{
public:
    QorvaneAudioProcessor();
    ~QorvaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Fills rawParameterValues from the tree; every entry stays null until then.
    void cacheParameterPointers();

    // Refreshes the snapshot from the tree and applies the processor's own rules
    // (voicing values, sag, amplifier outputs, tab-bypass overrides, tempo).
    void updateSnapshot() noexcept;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const ParameterSnapshot& getSnapshot() const noexcept { return snapshot; }
    const std::atomic<float>* getRawParameterValue (int index) const noexcept { return rawParameterValues[(size_t) index]; }
    double getPreparedSampleRate() const noexcept { return sampleRate; }
    int getPreparedBlockSize() const noexcept { return maxBlockSize; }
    bool isStateRestored() const noexcept { return stateRestored.load(); }

    static constexpr int numWarmUpBlocks = 16;

    // Written by the editor on the message thread, read by the audio thread.
    std::atomic<bool> muteWhileTuning { false };

    // The 7170 developer panel edits these on the message thread and then sets
    // voicingDirty; the next snapshot update copies them.
    AmpVoicingValues ampVoicing;
    std::atomic<bool> voicingDirty { false };

private:
    // A linear ramp that jumps to its first target after construction or prepare.
    struct Ramp
    {
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> value;
        bool initialised = false;
    };

    float readRaw (int index, float fallback) const noexcept;

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<bool> stateRestored { false };
    std::atomic<bool> factoryInstallDone { false };
    std::atomic<bool> defaultLoadDone { false };

    juce::CriticalSection presetLock;
    juce::String currentPresetPath { "Factory/Default" };
    juce::String cleanSnapshot;
    bool cleanSnapshotValid = false;
    std::atomic<bool> presetModified { false };
    std::atomic<bool> modifiedCheckPending { false };
    std::atomic<bool> changeMessagePending { false };

    std::atomic<float> unmudActivity { 0.0f };
    float unmudActivityState = 0.0f;

    ParameterSnapshot snapshot;

    std::vector<float> limiterGains;
    float limiterRelease = 0.0f;
    Ramp safeModeMix, tunerMuteGain;

    std::atomic<bool> generalDirty { false }, toneStackDirty { false }, presenceDepthDirty { false },
                      cabDirty { false }, cabEqDirty { false }, rackDirty { false };

    juce::dsp::Gain<float> outputGainStereo, outputGainMono;
    juce::dsp::ProcessSpec monoSpec {};
    double sampleRate = 0.0;
    juce::dsp::ProcessSpec rackSpec {};
    juce::AudioBuffer<float> scratchMono, scratchStereo, scratchSum;
    int maxBlockSize = 0;

    std::atomic<bool> tunerRunning { false };
    std::atomic<bool> tunerFastMode { true };

    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::atomic<float> inputMeter { 0.0f }, outputMeter { 0.0f };

    std::atomic<int64_t> samplesProcessed { 0 };
    int64_t lastSeenSamples = 0;
    int stalledTicks = 0;

    std::array<const std::atomic<float>*, RawParameter::numEntries> rawParameterValues {};

    Ramp tempoSmoother;
    float lastHostTempo = 120.0f;
    bool wasPlaying = false;
    std::atomic<int> warmUpBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvaneAudioProcessor)
};
