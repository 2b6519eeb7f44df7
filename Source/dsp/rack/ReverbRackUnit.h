#pragma once

#include "dsp/common/LinearRamp.h"
#include "RackDelayLine.h"
#include "RackFreeverb.h"
#include "LiteReverbCore.h"
#include "ShimmerVoice.h"
#include "parameters/ParameterSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The FLOOD reverb of the effects rack: a two-tap crossfading predelay, an
// octave-up shimmer (two voices into the send and a Freeverb extender with
// juce::Reverb's arithmetic), the LiteReverbCore network, one-pole wet filters
// that follow the decay, and an equal-power mix, with a guard that restarts the
// network after a non-finite sample.
//
// prepare() allocates every buffer and line (outside processing). reset(),
// setParameters(), the switch rules and process() run on the audio thread and
// allocate nothing, lock nothing. No latency on the dry path; the wet path
// starts after the predelay.
class ReverbRackUnit
{
public:
    // -6 dB on both shimmer paths.
    static const float shimmerLevelScale;

    ReverbRackUnit();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // The longest any sample stays in the unit before it is heard: both
    // predelays and the network's longest pass.
    int getLongestLoopSamples() const noexcept;

    // The samples within which the slowest of the unit's loops (the network's
    // and the shimmer extender's) brings whatever it holds down tenfold.
    double samplesPerTenfoldFall() const noexcept;

    // Empties the lines and filters and keeps everything else (ramps, gates,
    // modulation): for a tail that can no longer be heard.
    void clearTail() noexcept;
    void setParameters (const ParameterSnapshot& snapshot, const juce::dsp::ProcessSpec& spec) noexcept;
    bool isActive() const noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context, const juce::dsp::ProcessSpec& spec) noexcept;

    // Targets and switch rules, driven by the rack from its last-seen values.
    void setShimmerTarget (float amount) noexcept       { shimmerRamp.setTarget (amount); }
    void setShimmerAtOnce (float amount) noexcept       { shimmerRamp.setAtOnce (amount); }
    void setMixTarget (float mix) noexcept              { mixRamp.setTarget (mix); }
    void setOnTarget (bool on) noexcept                 { onRamp.setTarget (on ? 1.0f : 0.0f); }

    // True when the switch ramp rests at 0: a switch-on from here starts cleared.
    bool isSilent() const noexcept;

    void switchOff() noexcept;
    void switchOn (bool wasSilent, float predelayParameterMs) noexcept;
    void transportStarted() noexcept;

    // For tests and the developer panel.
    const LiteReverbCore::Settings& getCoreSettings() const noexcept { return coreSettings; }
    float getWetHighPassCorner() const noexcept                    { return appliedHighPass; }
    float getWetLowPassCorner() const noexcept                     { return appliedLowPass; }
    float getShimmerBandLow() const noexcept                       { return appliedBandLow; }
    float getShimmerBandHigh() const noexcept                      { return appliedBandHigh; }
    float getDecayTarget() const noexcept                          { return decayRamp.getTargetValue(); }
    int getHoldoff() const noexcept                                { return holdoff; }

    // The decay position the unit derives from the decay knob.
    static float decayPositionFor (float knob) noexcept;

    // How long the network's slower (low) band takes to fall by 60 dB with the
    // settings this unit would build from a snapshot: what the reported tail
    // length follows. Any thread; allocates nothing.
    static float tailDecaySeconds (const ParameterSnapshot& snapshot) noexcept;

private:
    struct Staged
    {
        float damping = 0.3f, wet = 1.0f, dry = 0.0f, width = 1.8f, attack = 0.5f;
        float earlyDiffusion = 0.72f, lateDiffusion = 1.0f, modRate = 0.23f, modDepth = 0.6f;
        float bassMult = 1.6f, bassXover = 0.34f, inputTone = 0.62f, tailTone = 0.54f, voicing = 0.5f;
        float layoutSeed = 1.0f, aperture = 1.0f, inputDrive = 1.3f, outputTone = 0.1f, earlyMix = 0.24f;
        float decayMinSeconds = 0.1f, decayMidSeconds = 3.0f, decayMaxSeconds = 10.0f;
        float feedbackFloor = 0.0f, loopMs = 57.0f;
        float tailExtSend = 0.9f, tailExtMix = 0.34f, tailExtRt60 = 10.0f, tailExtDamping = 0.18f;
        float tailExtDelayMs = 230.0f, tailExtDiffusion = 1.0f;
        bool audibleLengthDebug = false;
        float feedbackCeiling = 0.85f;
    };

    void processChunk (const juce::dsp::AudioBlock<float>& block) noexcept;
    void stageFromSettings (const LiteReverbCore::Settings&) noexcept;
    static void stage (const ParameterSnapshot&, Staged&, LiteReverbCore::Settings& stagedSettings) noexcept;
    static LiteReverbCore::Settings buildCoreSettings (const Staged&, const LiteReverbCore::Settings& stagedSettings,
                                                       float decayPosition) noexcept;
    void clearShimmer() noexcept;
    void emptyBandCaches() noexcept;
    void restartAfterFault() noexcept;

    // The wet high-pass and low-pass: one step of a channel, and a run of both
    // channels at once (the same arithmetic).
    float wetFilterStep (size_t channel, float v) noexcept;
    void wetFiltersPair (float* left, float* right, int count) noexcept;

    int maximumBlockSize = 0;
    int channelCount = 2;
    double sampleRate = 44100.0;

    juce::AudioBuffer<float> sendBuffer, dryBuffer, extenderBuffer;
    std::vector<float> blockScratch;   // the switch's share, predelay reads, the output gate: a block each
    std::vector<float> shimmerScratch; // the voices' inputs and outputs and their gate: a block each
    // The predelay's two taps (A and B, crossfaded when the time changes) read
    // this one line.
    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> predelayLine;
    int predelayCapacity = 0;

    LiteReverbCore core;
    LiteReverbCore::Settings coreSettings, stagedSettings;

    RackFreeverb tailExtender;
    RackFreeverb::Parameters tailExtenderParameters;
    bool extenderSilent = true;

    std::array<ShimmerVoice, 2> shimmerVoices;
    bool voicesResting = false;   // skipped while the shimmer is silent

    LinearRamp shimmerRamp, onRamp, mixRamp, wetGate, highPassRamp, lowPassRamp, predelayRamp, decayRamp;

    float predelayMs = 22.0f;
    bool settingsSeen = false;   // since prepare
    bool knobsMoving = false;    // the decay or a wet corner follows a knob turned since
    bool predelayKnobMoving = false;
    float activeTapDelay = 0.0f, predelayTarget = 0.0f;
    float fadeStartDelay = 0.0f, lastRequestedDelay = 0.0f, pendingDelay = 0.0f;
    int predelayFadeLength = 1, predelayFadeCountdown = 0;
    bool tapAActive = true, predelayChangePending = false;
    float tapADelay = 0.0f, tapBDelay = 0.0f;

    int bandHoldLength = 1, bandHold = 0;
    Staged staged;

    float appliedHighPass = -1.0f, appliedLowPass = -1.0f;
    float appliedWindowMs = -1.0f, appliedBandLow = -1.0f, appliedBandHigh = -1.0f;
    float seenWindowMs = -1.0f, seenBandLow = -1.0f, seenBandHigh = -1.0f;
    float highPassCoefficient = 1.0f, lowPassCoefficient = 1.0f;

    // Wet filter state: high-pass previous input and output, low-pass output; left, right.
    std::array<float, 2> highPassInput {}, highPassOutput {}, lowPassOutput {};

    LinearRamp outputGate, shimmerGate;
    std::array<float, 2> lastGoodSample {};
    int recoveryLength = 1, recoveryCountdown = 0;
    int holdoff = 0;
    bool tail = false;

    // A transport start fades the wet signal out, holds it silent for a moment
    // and fades it in again; the network keeps ringing underneath.
    bool transportHoldArmed = false;
    int transportHoldLeft = 0;
};
