#pragma once

#include "dsp/common/LinearRamp.h"
#include "RackDelayLine.h"
#include "RackFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The CIRCLE chorus of the effects rack: two chorus voices (juce::dsp::Chorus's
// arithmetic), one per channel, run fully wet and detuned from each other, a
// -3 dB shelf at 14 kHz on the wet signal, a 0.45 ms smear on the right wet
// channel and an equal-power mix. Switching on primes the voices for 64 ms
// before the wet signal fades in; a placement change (before or after the
// reverb) fades out, clears, waits 49 ms and fades in at the new place.
//
// prepare() allocates the voices, filters and buffers (outside processing).
// reset(), the setters, the switch rules and process() run on the audio thread
// and allocate nothing, lock nothing. The dry path has no latency.
class ChorusRackUnit
{
public:
    ChorusRackUnit();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    void setRateDepthMix (float rate, float depth, float mix) noexcept;
    void setOn (bool on) noexcept;
    void setPlacement (bool post) noexcept;
    void applyPendingPlacement() noexcept;
    void startWarmUp() noexcept;
    bool isActive() const noexcept;
    bool isPlacementPost() const noexcept               { return placementPost; }

    // True when the switch ramp rests at 0: a switch-on from here starts cleared.
    bool isSilent() const noexcept;

    // Switch rules, applied by the rack after setOn() and setPlacement().
    void switchOff() noexcept;
    void switchOn (bool wasSilent) noexcept;
    void transportStarted (float mixParameter) noexcept;

    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // For tests.
    float getSmearTarget() const noexcept               { return smearRamp.getTargetValue(); }

private:
    // One mono voice with exactly juce::dsp::Chorus's arithmetic and ramps (its
    // sine oscillator, delay-time law, feedback and linear dry/wet mixer), so
    // that it sounds bit for bit as that class did, without its per-sample
    // std::function call and delay-line division. prepare() allocates.
    class Voice
    {
    public:
        Voice();

        void prepare (double newSampleRate, int maximumBlockSize);
        void reset() noexcept;

        void setRate (float hz) noexcept                { rate = hz; update(); }
        void setDepth (float newDepth) noexcept         { depth = newDepth; update(); }
        void setFeedback (float newFeedback) noexcept   { feedback = newFeedback; update(); }
        void setMix (float newMix) noexcept             { mix = newMix; update(); }
        void setCentreDelay (float ms) noexcept;

        // In place, numSamples up to the prepared block size.
        void process (float* samples, int numSamples) noexcept;

    private:
        void update() noexcept;
        void updateMixer() noexcept;

        // juce::dsp::Chorus's constants: the delay swings 20 ms per unit of
        // oscillator output, which is the depth times 0.5.
        static constexpr float maximumDelayModulation = 20.0f;
        static constexpr float oscVolumeMultiplier = 0.5f;
        static constexpr float maximumCentreDelayMs = 100.0f;
        static constexpr double rampSeconds = 0.05;

        double sampleRate = 44100.0;
        float rate = 1.0f, depth = 0.25f, feedback = 0.0f, mix = 0.5f, centreDelay = 7.0f;

        // The oscillator: its own float rate, a phase in 0..2 pi and a ramped frequency.
        float oscillatorRate = 48000.0f;
        float phase = 0.0f;
        juce::SmoothedValue<float> frequency { 440.0f };

        juce::SmoothedValue<float> oscVolume, feedbackVolume;
        float lastOutput = 0.0f;
        RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> line;

        // The dry/wet mixer (linear rule) with its own mix and ramps.
        float mixerMix = 1.0f;
        juce::SmoothedValue<float> dryVolume, wetVolume;

        std::vector<float> delayTimes, dry;   // per block
    };

    void beginWarmUp() noexcept;
    void clearVoices() noexcept;
    void configureVoices (float rate, float depth) noexcept;

    juce::uint32 maximumBlockSize = 0;
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> dryCopy, wetBuffer;
    std::array<RackBiquad, 2> wetShelf;
    Voice voiceLeft, voiceRight;
    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> smearLine;
    float smearDelay = 0.0f;
    std::vector<float> smearScratch;   // the smear's reads and shares, a block each

    LinearRamp rateRamp, depthRamp, mixRamp, onRamp, placementRamp, smearRamp;

    int placementHold = 0;
    bool placementHolding = false;
    static constexpr float centreDelayMs = 25.0f;
    static constexpr float voiceFeedback = 0.25f;
    float mixValue = 0.5f;
    bool placementPost = true;
    bool placementPending = false;
    bool pendingPlacement = true;
    bool placementInitialised = false;
    bool tail = false;
    bool onRequested = false;
    bool warmingUp = false;
    int warmUpCount = 0;

    // A warm-up asked for while the chorus still sounds first fades it out.
    bool warmUpAfterFade = false;

    // Voice settings last handed to the two voices (setting equal values again
    // changes nothing in a voice, so they are only set on change).
    std::array<float, 2> voiceRate { -1.0f, -1.0f }, voiceDepth { -1.0f, -1.0f };
    float voiceFeedbackRight = -1.0f;
};
