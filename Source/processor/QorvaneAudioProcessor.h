#pragma once

#include "CabinetEqualiser.h"
#include "PublishedRecord.h"
#include "dsp/amp/AmpChannelEngine.h"
#include "dsp/amp/AmpVoicingValues.h"
#include "dsp/rack/SfxRack.h"
#include "dsp/tuner/TunerEngine.h"
#include "dsp/tuner/TunerInputFifo.h"
#include "dsp/tuner/TunerReadingBuffer.h"
#include "dsp/cab/UnmudProcessor.h"
#include "dsp/cab/UserIRBank.h"
#include "parameters/ParameterSnapshot.h"
#include "parameters/RawParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <functional>
#include <atomic>
#include <cmath>
#include <vector>

// The plug-in object that the VST3 client or the standalone holder creates. It
// owns the parameter tree, the snapshot and every engine for its whole life.
//
// Threads: construction, destruction, the timer and the asynchronous updater run
// on the message thread; prepareToPlay and releaseResources on the host's thread
// while no block runs; processBlock (and processBlockBypassed, under the host's
// bypass) on the audio thread, where nothing allocates, locks or waits; state
// save and restore on whatever thread the host uses.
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
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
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

    //==============================================================================
    // Parameters and snapshot.
    void cacheParameterPointers();

    // Refreshes the snapshot and applies the processor's own rules; forced, it
    // also designs every equaliser filter (prepare does that).
    void updateSnapshot (bool forceEqRedesign) noexcept;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const ParameterSnapshot& getSnapshot() const noexcept { return snapshot; }
    const std::atomic<float>* getRawParameterValue (int index) const noexcept { return rawParameterValues[(size_t) index]; }
    double getPreparedSampleRate() const noexcept { return sampleRate; }
    int getPreparedBlockSize() const noexcept { return maxBlockSize; }
    bool isStateRestored() const noexcept { return stateRestored.load(); }

    //==============================================================================
    // Change routing (any thread) and the message-thread updater.
    enum class ChangeClass { cabinetEqualiser, racks, toneStack, presenceDepth, cabinetOrRoom, general };
    static ChangeClass classifyParameterChange (const juce::String& parameterID) noexcept;

    // What a change to one parameter sets off, worked out once at construction.
    struct ChangeRoute
    {
        const void* idText = nullptr;   // the parameter's own ID string, as the tree state passes it
        ChangeClass changeClass = ChangeClass::general;
        bool picksCabinet = false;      // cab1Index or cab2Index
        bool belongsToPreset = true;    // every parameter but the developer reverb values
    };

    void requestModifiedCheck();
    void requestChangeMessage();
    void markCabEqDirty() noexcept { cabEqDirty = true; }
    void requestWarmUp() noexcept { warmUpBlocks = numWarmUpBlocks; }
    bool consumeWarmUpBlock() noexcept;

    static constexpr int numWarmUpBlocks = 16;

    //==============================================================================
    // Current preset (message thread, or the host's restore thread).
    void markPresetClean (const juce::String& presetPath);
    juce::String getCurrentPresetPath() const;
    juce::String createComparableStateText();
    void updateModifiedFlag();

    std::atomic<bool> presetModified { false };

    //==============================================================================
    // The user's impulse responses (message thread): the bank both channel
    // engines' slots read, and each cabinet slot's selection in it.
    juce::StringArray getUserIRNames() const { return userIRBank.getNames(); }
    juce::StringArray getUserIRPaths() const { return userIRBank.getPaths(); }
    void setUserIRBank (std::vector<AmpCore::UserIRBank::IR>&& irs);
    void selectUserIR (int slot, int userIndex);
    void clearUserIR (int slot);
    int getUserIRIndex (int slot) const noexcept { return ampEngineLeft.getUserIRIndex (slot == 2 ? 2 : 1); }

    // Puts the slot back on its factory cabinet when its user index lies past
    // the bank (a smaller bank came in through the other selector); true when
    // it did. Index and bank are judged together: while a restore runs on
    // another thread nothing is cleared, since the restore sets every slot
    // itself when it ends and an index read before it must not undo that.
    bool clearUserIRPastBank (int slot);

    // Counts the state restores that have run to their end; the editor shows
    // everything again after each, on whatever thread it ran.
    juce::uint32 getCompletedRestoreCount() const noexcept  { return completedRestores.load (std::memory_order_acquire); }

    // Runs at the end of a state restore, its last change made and its lock
    // still held; a test holds a host's restore there. Empty in the product.
    void setRestoreEndForTesting (std::function<void()> hook)  { restoreEndForTesting = std::move (hook); }

    // Runs once a state restore has let its lock go, before it is counted;
    // a test holds a host's restore there. Empty in the product.
    void setRestoreUnlockedForTesting (std::function<void()> hook)  { restoreUnlockedForTesting = std::move (hook); }

    // Preset folder and the first tick's work. The root is an empty File when
    // the user's configuration folder is not known (UserFolders): then no
    // preset is installed, read or written.
    static juce::File getPresetRootFolder();
    // True when Default.vyr was rewritten from the live state.
    bool installFactoryPresets();
    bool loadDefaultPresetFile();

    // Runs on the message thread right after the first tick has rewritten
    // Default.vyr: a test's way into the moment between that copy of the state
    // and the rest of the tick. Empty in the product.
    std::function<void()> afterDefaultPresetRewrite;

    //==============================================================================
    // Output stage, meters and the editor's periodic service.
    void serviceEditorTick();
    static float levelToMeterProportion (float level, float offsetDb = 0.0f) noexcept;

    // The tuner (message thread). Its engine exists between prepare and release;
    // without one, the reference does nothing. A tuner started (its view open)
    // stays wanted until it is stopped: release stops its engine, and the next
    // prepare starts the new one, so that it runs and its mute applies again.
    void startTuner();
    void stopTuner();
    void setTunerMute (bool shouldMute) noexcept { muteWhileTuning = shouldMute; }
    void setTunerFastMode (bool fast) noexcept;
    bool isTunerFastMode() const noexcept { return tunerFastMode; }
    void setTunerReferenceHz (float hz) noexcept;
    float getTunerReferenceHz() const noexcept;
    bool isTunerRunning() const noexcept { return tunerRunning; }

    // The tuner's newest reading, published by its engine's thread.
    TunerReadingBuffer tunerReading;

    // Read by the editor's timer.
    std::atomic<float> inputMeter { 0.0f }, outputMeter { 0.0f }, unmudActivity { 0.0f };

    // Written by the editor, read by the audio thread.
    std::atomic<bool> muteWhileTuning { false };

    // The 7170's voicing values: the message thread's own record, edited by the
    // 7170 developer panel. The audio thread never reads it: an edit reaches
    // the sound only through publishAmpVoicing, which hands the audio thread a
    // whole copy (wait-free) and raises voicingDirty so that the next snapshot
    // update takes it.
    AmpVoicingValues ampVoicing;
    std::atomic<bool> voicingDirty { false };

    // Message thread (or one writer thread that stands in for it).
    void publishAmpVoicing() noexcept;

private:
    // A linear ramp that jumps to its first target after construction or prepare.
    struct Ramp
    {
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> value;
        bool initialised = false;

        void setAtOnce (double rate, double seconds, float v);
        void setTarget (float v) noexcept;
    };

    // Raw reads of the audio path: a missing or non-finite value reads as fallback.
    // Inline: refreshing the rack's fields reads about a hundred of them per block.
    float readRaw (int index, float fallback) const noexcept
    {
        const auto* pointer = rawParameterValues[(size_t) index];

        if (pointer == nullptr)
            return fallback;

        const float value = pointer->load (std::memory_order_relaxed);
        return std::isfinite (value) ? value : fallback;
    }

    bool readRawSwitch (int index) const noexcept { return readRaw (index, 0.0f) > 0.5f; }

    void processChunk (juce::AudioBuffer<float>& chunk, int hostBlockLength) noexcept;
    bool updateEngineChange (bool wantTwoEngines, bool stereoInOut, int n) noexcept;
    void spreadEngineInputs (juce::AudioBuffer<float>& chunk, int n) noexcept;
    void refreshRackSnapshot() noexcept;
    void readRackFields (ParameterSnapshot& s) const noexcept;
    void updateRackParameters() noexcept;
    void processRack (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void updateHostTempo (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;
    float nextSmoothedTempo (int rampLength) noexcept;
    float tempoForRack() const noexcept;
    void updateTransport (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;

    CabinetEqualiser::Settings readCabEqSettings() const noexcept;
    void updateCabEqFilters (int n, bool force) noexcept;
    void processCabEq (juce::AudioBuffer<float>& buffer, int n, int channels) noexcept;
    void processUnmudChannel (juce::AudioBuffer<float>& buffer, UnmudProcessor& unmud, int n) noexcept;
    void updateUnmudSettings (bool unmudOn) noexcept;

    void updateOutputGains() noexcept;
    void applySafeMode (juce::AudioBuffer<float>& chunk, int n) noexcept;
    void applySafetyLimiter (juce::AudioBuffer<float>& chunk, int channels, int n) noexcept;
    void updateUnmudIndicator (float reductionLeftDb, float reductionRightDb, bool twoEngine, bool unmudOn, int n) noexcept;
    void applyTunerMute (juce::AudioBuffer<float>& chunk, int n) noexcept;
    void pushTunerInput (const float* samples, int n) noexcept;
    void stopTunerThread();

    // Meters the first `channels` channels of the buffer's first n samples.
    void updateLevelMeter (std::atomic<float>& heldPeak, std::atomic<float>& meter, const juce::AudioBuffer<float>& buffer,
                           int channels, int n, float offsetDb) noexcept;
    float meterFallCoefficient (int n) noexcept;

    // The updater, asked for from any thread. Posting a message takes a lock, and
    // even asking whether this is the message thread does, so every caller only
    // raises a flag that the relay's timer, on the message thread, turns into a
    // trigger within one interval.
    void requestAsyncUpdate() noexcept;
    ChangeRoute routeFor (const juce::String& parameterID) const noexcept;
    void buildChangeRoutes();
    std::vector<ChangeRoute> changeRoutes;   // sorted by idText

    struct AudioThreadRelay : private juce::Timer
    {
        explicit AudioThreadRelay (QorvaneAudioProcessor& p) : processor (p) { startTimer (intervalMs); }
        ~AudioThreadRelay() override { stopTimer(); }

        static constexpr int intervalMs = 15;
        std::atomic<bool> wanted { false };

    private:
        void timerCallback() override
        {
            if (wanted.exchange (false))
                processor.triggerAsyncUpdate();
        }

        QorvaneAudioProcessor& processor;
    };

    void setAllParameterDirtyFlags() noexcept;
    void writeUserIRStateInto (juce::XmlElement& xml) const;
    void updateImpulseResponses();
    void replaceParameterState (juce::ValueTree newState);

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<bool> stateRestored { false };
    std::atomic<bool> factoryInstallDone { false };
    std::atomic<bool> defaultLoadDone { false };

    // Serialises a host's restore against the first tick's default load; the
    // first tick can run beside a restore on another host thread.
    juce::CriticalSection restoreLock;
    std::atomic<juce::uint32> completedRestores { 0 };
    std::function<void()> restoreEndForTesting;
    std::function<void()> restoreUnlockedForTesting;

    juce::CriticalSection presetLock;
    juce::String currentPresetPath { "Factory/Default" };
    juce::String cleanSnapshot;
    bool cleanSnapshotValid = false;
    std::atomic<bool> modifiedCheckPending { false };
    std::atomic<bool> changeMessagePending { false };

    // Written by the audio thread per chunk and decayed by the editor tick while
    // no audio arrives; relaxed atomics, a late value only shows for one tick.
    std::atomic<float> unmudActivityState { 0.0f };

    AmpCore::UserIRBank userIRBank;
    AmpChannelEngine ampEngineLeft, ampEngineRight;

    // A change between one engine (the sides summed) and two (one a side) goes
    // in stages, so that nothing steps (audio thread):
    //  - to two: the right engine first runs on the sum beside the left one
    //    until its state has caught up (warmingRight); then both run, and each
    //    engine's input moves from the sum to its own side (spreading);
    //  - to one: the inputs move back to the sum (narrowing), the right engine
    //    runs on it until it sounds as the left one does (settlingRight), and
    //    the left engine alone goes on.
    enum class EngineChange { none, warmingRight, spreading, narrowing, settlingRight };
    EngineChange engineChange = EngineChange::none;
    bool runningTwoEngines = false;
    bool engineModeKnown = false;      // false until the first chunk after prepare or release
    int engineChangeCountdown = 0;     // samples left of warmingRight or settlingRight
    LinearRamp engineSpread;           // 0: both engines hear the sum; 1: each its own side
    static constexpr double engineSpreadSeconds = 0.03;
    SfxRack sfxRack;

    ParameterSnapshot snapshot;

    // The copy of ampVoicing the audio thread reads (updateSnapshot).
    PublishedRecord<AmpVoicingValues> publishedVoicing;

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

    // The engine's thread is always stopped before its ring, the reading buffer
    // or the engine itself goes (declared after both, destroyed first).
    std::unique_ptr<TunerInputFifo> tunerFifo;
    std::unique_ptr<TunerEngine> tunerEngine;

    // Guards the engine's replacement (prepare and release, on the host's
    // thread) against the tuner view's calls on the message thread. Never taken
    // on the audio thread, which only runs between prepare and release.
    juce::CriticalSection tunerLock;
    std::atomic<bool> tunerRunning { false };
    bool tunerWanted = false;       // between startTuner and stopTuner; under tunerLock
    std::atomic<bool> tunerFastMode { true };

    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };

    // The meters' fall per chunk, for the last chunk length and rate (audio thread).
    int meterFallLength = -1;
    double meterFallRate = 0.0;
    float meterFall = 1.0f;

    std::atomic<int64_t> samplesProcessed { 0 };
    std::atomic<int64_t> lastSeenSamples { 0 };
    std::atomic<int> stalledTicks { 0 };

    CabinetEqualiser cabEq;
    UnmudProcessor unmudLeft, unmudRight;

    std::array<const std::atomic<float>*, RawParameter::numEntries> rawParameterValues {};

    Ramp tempoSmoother;
    std::atomic<float> lastHostTempo { 120.0f }; // the tail length reads it from any thread
    bool wasPlaying = false;
    std::atomic<int> warmUpBlocks { 0 };

    AudioThreadRelay relay { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvaneAudioProcessor)
};
