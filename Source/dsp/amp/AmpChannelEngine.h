#pragma once

#include "dsp/cab/CabinetPair.h"
#include "AmpWaveshaperCurves.h"
#include "dsp/common/LinearRamp.h"
#include "parameters/ParameterSnapshot.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

// One complete mono guitar chain: input gain and high-pass, noise gate, the
// KAMI, RAIJU and SHI pedals, then the amp section (the 777 or 7170 preamp and
// tone stack, the power amplifier and the model's output level), with a 30 ms
// fade through silence when the model changes and a 23 ms crossfade when the
// amp section is bypassed.
//
// Threads and memory: prepare() allocates everything (filter states, scratch
// buffers); reset(), updateParameters() and process() run on the audio thread
// (or the thread that prepares), never concurrently, and neither allocate nor
// lock. No latency. Not copyable or movable once constructed.
class AmpChannelEngine
{
public:
    AmpChannelEngine();

    AmpChannelEngine (const AmpChannelEngine&) = delete;
    AmpChannelEngine& operator= (const AmpChannelEngine&) = delete;
    AmpChannelEngine (AmpChannelEngine&&) = delete;
    AmpChannelEngine& operator= (AmpChannelEngine&&) = delete;

    // Takes a mono spec (numChannels is ignored; the engine always runs one channel).
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every state without allocating; the next update and block start afresh.
    void reset() noexcept;

    // Applies what is not read per block: gate timing, first-use ramp values and
    // every parameter-dependent filter design. Call after each snapshot refresh
    // and always before the next process().
    void updateParameters (const ParameterSnapshot& snapshot, double newSampleRate) noexcept;

    // Processes channel 0 of the context's block in place. Blocks longer than the
    // prepared maximum are processed in pieces of that maximum.
    void process (const juce::dsp::ProcessContextReplacing<float>& context, const ParameterSnapshot& snapshot) noexcept;

    // The same, reading the snapshot last handed to updateParameters (which must
    // still be alive: the processor's own record is).
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // The amp model that runs now (it changes only at the silent point of a switch).
    bool isRunning7170() const noexcept { return currentModelIs7170; }

    //==============================================================================
    // The cabinet slots. Indices and user selections from any thread (atomics);
    // initialiseCabs from the preparing thread after prepare; the bank and
    // updateImpulseResponses from the message thread, which loads a newly chosen
    // response into a slot's idle engine for the audio thread to crossfade to.
    void setCabIndices (int cab1Index, int cab2Index) noexcept { cabinets.setCabIndices (cab1Index, cab2Index); }
    void initialiseCabs (int cab1Index, int cab2Index) { cabinets.initialiseCabs (cab1Index, cab2Index); }
    void updateImpulseResponses() { cabinets.updateImpulseResponses(); }
    void setUserIRBank (AmpCore::UserIRBank* bank) noexcept { cabinets.setUserIRBank (bank); }
    void selectUserIR (int cab, int index) noexcept { cabinets.selectUserIR (cab, index); }
    void clearUserIR (int cab) noexcept { cabinets.clearUserIR (cab); }
    int getUserIRIndex (int cab) const noexcept { return cabinets.getUserIRIndex (cab); }

    //==============================================================================
    // A second-order section designed with juce::dsp::IIR::ArrayCoefficients
    // (public for its tests; nothing outside the engine uses it). Our own
    // rather than juce::dsp::IIR::Filter for two reasons: it runs in direct
    // form I, whose state is the signal's own history, so a design that
    // changes while audio passes (tone, presence, depth, the tube blend) gives
    // no zipper or click, where the transposed form's state jumps with the
    // coefficients; and a chain of sections runs as a wavefront across the
    // lanes of vector registers (see processChain), a fraction of the cost of
    // one section after another. New coefficients keep the state; after each
    // block its four values snap to 0 together once all are within +-1e-8
    // (FilterStateSnap). Nothing here allocates.
    class Biquad
    {
    public:
        void setCoefficients (const std::array<float, 6>& design) noexcept; // b0 b1 b2 a0 a1 a2
        void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
        void snapToZero() noexcept;

        float processSample (float x) noexcept
        {
            const float y = (x * b0 + x1 * b1 + x2 * b2 - y2 * a2) - y1 * a1;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            return y;
        }

        void process (float* x, int n) noexcept;

        // Runs x through chain[0], then chain[1], ...: bit for bit what
        // processSample gives section after section, sample after sample.
        static void processChain (Biquad* const* chain, int count, float* x, int n) noexcept;

        // The history, oldest last: x1 x2 y1 y2.
        std::array<float, 4> getState() const noexcept { return { x1, x2, y1, y2 }; }

    private:
        static void runSingle (Biquad& section, float* x, int n) noexcept;
        template <int count> static void runInterleaved (Biquad* const* chain, float* x, int n) noexcept;
        template <int width, int count> static void runWavefront (Biquad* const* chain, float* x, int n) noexcept;

        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

private:
    using Filter = Biquad;
    using Shaper = juce::dsp::WaveShaper<float, float (*) (float)>;

    // juce::dsp::Gain with two fixes: the first target after prepare or reset is
    // taken at once (JUCE's own ramp would rise from 0), and a settled gain is
    // applied as one vector multiply.
    class GainStage
    {
    public:
        void prepare (const juce::dsp::ProcessSpec& monoSpec) noexcept;
        void reset() noexcept;           // snaps to the current target; the next target is taken at once
        void forgetTarget() noexcept { primed = false; }
        void setDecibels (float db) noexcept;
        void setLinear (float gain) noexcept;
        void process (float* samples, int n) noexcept;

    private:
        juce::dsp::Gain<float> gain;
        float lastDecibels = 0.0f;   // what setDecibels last converted, while primed
        bool primed = false;
    };

    // A peak follower with juce::dsp::BallisticsFilter's arithmetic (its
    // "times" are 2 pi times the one-pole time constant), inline so that the
    // loops around it stay tight.
    class PeakFollower
    {
    public:
        void prepare (double sampleRate, float attackMs, float releaseMs) noexcept;
        void reset() noexcept { level = 0.0f; }

        float processSample (float x) noexcept
        {
            x = std::abs (x);
            level = x + (x > level ? attack : release) * (level - x);
            return level;
        }

    private:
        float attack = 0.0f, release = 0.0f, level = 0.0f;
    };

    // Remembers the values a filter was last designed with; a new design is due
    // only when one of them moves by more than 1e-4.
    struct DesignMemo
    {
        static constexpr float neverDesigned = 1.0e9f;
        std::array<float, 3> values { neverDesigned, neverDesigned, neverDesigned };

        bool moved (float a, float b = 0.0f, float c = 0.0f) noexcept;
        void forget() noexcept { values.fill (neverDesigned); }
    };

    struct DesignCache
    {
        DesignMemo inputHighPass777, hpfHighPass777, inputHighPass7170, hpfHighPass7170;
        DesignMemo raijuHighPass, raijuToneLowPass, raijuBitePeak;
        DesignMemo brightPeak7170, preampHighPass7170, preampLowPass7170;
        DesignMemo bassShelf777, midPeak777, trebleShelf777;
        DesignMemo bassCut7170, bassBoost7170, lowPeak7170, midPeak7170, treblePeak7170, trebleModeFilter7170;
        DesignMemo postInverter777, levelHighPass, resonancePeak, presencePeak, notchPeak, upperPresencePeak;
        DesignMemo depthPeak, shiBandPass;
        int trebleMode = -1; // -1: never designed

        void forgetAll() noexcept;
    };

    //==============================================================================
    void processChunk (float* x, int n, const ParameterSnapshot& s) noexcept;
    bool perChunkValuesWillMove (const ParameterSnapshot& s) const noexcept;

    void updateModelSwitch (const ParameterSnapshot& s) noexcept;
    void startModel (bool is7170) noexcept;
    void applyModelSwitchFade (float* x, int n) noexcept;

    void processInputStage (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processGate (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processKami (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processRaiju (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processShi (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processRaijuTone (float* x, int n) noexcept;
    void processShiBandPass (float* x, int n) noexcept;

    void processAmpSection (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processPreamble (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processPreamp7170 (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processPreamp777 (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processPowerAmp (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processSag777 (float* x, int n, float peak, bool sagMoving) noexcept;
    void processSag7170 (float* x, int n, bool sagMoving) noexcept;
    void processLevelHighPass (float* x, int n, float peak) noexcept;
    void processPowerTube (float* x, int n) noexcept;   // reads the master ramp's values from processPowerAmp
    void processOutputLevel (float* x, int n, const ParameterSnapshot& s) noexcept;

    void designVoicingFilters (const ParameterSnapshot& s) noexcept;
    void computeFixedDesigns() noexcept;
    void computeGateCoefficients() noexcept;
    void updateToneStack777 (float bass, float mid, float treble) noexcept;
    void updateToneStack7170 (float bass, float mid, float treble) noexcept;
    void designBass7170 (float bass) noexcept;
    void designLowPeak7170 (float bass) noexcept;
    void designMid7170 (float mid) noexcept;
    void designTreble7170 (float treble) noexcept;
    void designPostInverter777 (float r) noexcept;
    void processMid7170 (float* x, int n) noexcept;
    void processPostTone7170 (float* x, int n) noexcept;

    float limitFrequency (float hz) const noexcept;
    void designHighPass (Filter& f, float hz, float q) noexcept;
    void designLowPass (Filter& f, float hz, float q) noexcept;
    void designBandPass (Filter& f, float hz, float q) noexcept;
    void designPeak (Filter& f, float hz, float q, float db) noexcept;
    void designLowShelf (Filter& f, float hz, float q, float db) noexcept;
    void designHighShelf (Filter& f, float hz, float q, float db) noexcept;

    template <typename Function> void forEachFilter (Function&& function);
    template <typename Function> void forEachGainStage (Function&& function);
    void resetFilters777() noexcept;
    void resetFilters7170() noexcept;

    //==============================================================================
    // 1. Input high-pass filters.
    Filter inputHighPass777, hpfHighPass777, inputHighPass7170, hpfHighPass7170;

    // 2. Input gain (dB).
    GainStage inputGainStage;

    // 3. Noise gate (the ramp's own first-use flag stands for gateEnableInitialised).
    float gateEnvelope = 0.0f;     // power
    float gateGain = 1.0f;
    float gateTarget = 1.0f;
    int32_t gateHoldCounter = 0;
    bool gateOpen = true;
    float gateEnvelopeCoefficient = 0.0f, gateAttackCoefficient = 0.0f, gateReleaseCoefficient = 0.0f;
    int32_t gateHoldSamples = 0;
    LinearRamp gateEnableRamp;

    // 4. KAMI compressor; its threshold follows the compression knob through a ramp.
    PeakFollower kamiDetector;
    GainStage kamiMakeupGainStage, kamiOutputGainStage;
    LinearRamp kamiCompressionRamp;

    // 5. Pedal switches (fade in from 0 after prepare and reset).
    LinearRamp kamiOnRamp, raijuOnRamp, shiOnRamp;

    // 6. Amp-section bypass.
    LinearRamp ampEnableRamp;
    std::vector<float> ampDryBuffer;

    // 7. Amp-model switch.
    LinearRamp modelSwitchRamp;
    bool modelSwitchInitialised = false;
    bool currentModelIs7170 = false;
    bool modelSwitching = false;
    bool pendingModelIs7170 = false;

    // 9. RAIJU overdrive.
    Filter raijuHighPass, raijuMidPeak, raijuToneLowPass, raijuBitePeak;
    GainStage raijuDriveGainStage, raijuPadGainStage, raijuLevelGainStage;
    LinearRamp raijuDriveRamp;       // the clipper's drive knob (0..10)
    LinearRamp raijuToneRamp;        // the tone knob (0..10) while the low-pass corner glides

    // 10. 777 preamp; the Bright shelf serves both models.
    GainStage vol1GainStage777;
    Shaper shaperA777 { AmpWaveshaperCurves::biasedTriodeCurve08 };
    Filter brightShelf, bassShelf777, midPeak777, trebleShelf777;
    GainStage vol2GainStage777;
    Shaper shaperB777 { AmpWaveshaperCurves::biasedTriodeCurve15 };
    GainStage fixedGainStage777;

    // 11. 7170 preamp.
    Filter tightCut7170, brightPeak7170;
    GainStage stage1GainStage7170, stage2GainStage7170, stage3GainStage7170;
    Filter preampHighPass7170, preampLowPass7170;
    GainStage preBloomGainStage7170, postBloomGainStage7170;
    Shaper bloomShaper7170 { AmpWaveshaperCurves::bloomTanhCurve };
    Filter bassCut7170, bassBoost7170, midPeak7170, treblePeak7170, lowPeak7170, trebleModeFilter7170;

    // 12. Power amplifier.
    GainStage inverterGainStage;
    Shaper powerShaper777 { AmpWaveshaperCurves::biasedTriodeCurve10 };
    PeakFollower bloomEnvelope;
    GainStage tubeMakeupGainStage;
    Filter postInverterShelf777, postInverterPeak777;
    Filter resonancePeak, presencePeak, notchPeak, upperPresencePeak;
    Filter levelHighPass;
    LinearRamp sagMakeupRamp;
    GainStage trimGainStage;
    LinearRamp masterRamp;           // the master knob (0..10), for the inverter's curve and the power tube
    bool masterMoving = false;       // masterValues holds this block's values

    // 13. Voicing switch ramps (1 = on; for powerAmp6L6Ramp 1 = 6L6, 0 = EL84).
    LinearRamp brightRamp, brightStageRamp, s4StageRamp, hpfRamp, djentRamp, sagRamp, powerAmp6L6Ramp;

    // 14. Design cache.
    DesignCache designs;

    // 15. Tone ramps (their own first-use flags stand for toneRampsInitialised).
    LinearRamp bassRamp, midRamp, trebleRamp, presenceRamp, depthRamp;

    // 16. Power-tube and 7170 power-amp voicing filters, the model's output level, sag envelope.
    Filter upperPeak, depthPeak;
    std::array<Filter, 2> tubeVoicing7170;
    std::array<Filter, 9> postVoicing7170;
    GainStage ampOutputGainStage;
    float sagEnvelope = 0.0f;
    float sagEnvelopeCoefficient = 0.0f;

    // 17. SHI pedal.
    Filter shiBandPass;
    GainStage shiDriveGainStage;
    Shaper shiShaper { AmpWaveshaperCurves::shiClipCurve };
    LinearRamp shiAmountRamp;
    Filter shiBandPassNext;          // the band fading in while shiBandFading
    LinearRamp shiBandFadeRamp;
    float shiTargetHz = 1000.0f, shiQValue = 0.4f;
    bool shiBandPending = false;     // a new band waits for the fade in progress
    bool shiBandFading = false;

    // 18. The rest of the sag state.
    float sagState = 1.0f;
    float sagRiseCoefficient = 0.0f, sagFallCoefficient = 0.0f;
    float sagLevelDb = 0.0f;
    float sagLevelCoefficient = 0.0f;  // per sample; applied per block as its power n

    // 19, 20, 22. The cabinet pair (its ramps, slots, mic delays, levels and
    // post-cabinet filters) and the short room.
    CabinetPair cabinets;

    // 21. Scratch storage, maximumBlockSize values each. The three tone buffers
    // hold the tone ramps' per-sample values while they move, so every position
    // of the tone stack follows the same sweep; powBuffer holds a stage's
    // powers, computed for the whole block at once.
    std::vector<float> scratchA, scratchB, powBuffer, envelopeBuffer, djentBuffer;
    std::vector<float> bassValues, midValues, trebleValues, masterValues;

    // 23. Preparation.
    juce::dsp::ProcessSpec spec { 44100.0, 0, 1 };
    double sampleRate = 44100.0;
    bool fixedDesignsDirty = false;

    // Per-block values the stages share.
    bool toneMoving = false;
    bool djentSettled = true;         // djentBuffer holds one value
    float presenceValue = 5.0f, depthValue = 5.0f;
    int midPosition = 4;              // 0 PRE S3 .. 4 POST PA
    int trebleModeSetting = 0;        // 0 BELL, 1 SHELF

    const ParameterSnapshot* lastSnapshot = nullptr;
};
