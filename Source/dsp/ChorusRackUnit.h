#pragma once

#include "LinearRamp.h"
#include "RackDelayLine.h"
#include "RackFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

// The CIRCLE chorus of the effects rack: two juce::dsp::Chorus voices, one per
// channel, run fully wet and detuned from each other, a -3 dB shelf at 14 kHz on
// the wet signal, a 0.45 ms smear on the right wet channel and an equal-power
// mix. Switching on primes the voices for 39 ms before the wet signal fades in;
// a placement change (before or after the reverb) fades out, clears, waits
// 49 ms and fades in at the new place.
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
    void beginWarmUp() noexcept;
    void clearVoices() noexcept;
    void configureVoices (float rate, float depth) noexcept;

    juce::uint32 maximumBlockSize = 0;
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> dryCopy, wetBuffer;
    std::array<RackBiquad, 2> wetShelf;
    juce::dsp::Chorus<float> voiceLeft, voiceRight;
    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> smearLine;
    float smearDelay = 0.0f;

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
    // changes nothing in a juce::dsp::Chorus, so they are only set on change).
    std::array<float, 2> voiceRate { -1.0f, -1.0f }, voiceDepth { -1.0f, -1.0f };
    float voiceFeedbackRight = -1.0f;
};
