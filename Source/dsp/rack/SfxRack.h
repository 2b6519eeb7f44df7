#pragma once

#include "ChorusRackUnit.h"
#include "DelayRackUnit.h"
#include "dsp/common/LinearRamp.h"
#include "dsp/common/QuietTail.h"
#include "ReverbRackUnit.h"
#include "parameters/ParameterSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The stereo effects rack after the amplifier channels: the TIME delay, the
// CIRCLE chorus (before or after the reverb), the FLOOD reverb and the chorus
// again, run in place on one block, and a 10 ms crossfade against a dry copy for
// the rack's tab bypass. It turns the snapshot's rack fields into ramp targets
// and switch transitions, and derives the synced delay time from the tempo.
//
// prepare() allocates the dry copy and every unit's buffers (prepareToPlay);
// reset() runs from releaseResources. setParameters(), isActive() and process()
// run on the audio thread only and allocate nothing, lock nothing. No latency.
class SfxRack
{
public:
    SfxRack();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void setParameters (const ParameterSnapshot& snapshot, const juce::dsp::ProcessSpec& spec) noexcept;
    bool isActive (const ParameterSnapshot& snapshot) const noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context, const juce::dsp::ProcessSpec& spec,
                  const ParameterSnapshot& snapshot) noexcept;

    // The delay time the last setParameters handed to the delay, in ms.
    double getDelayTimeMs() const noexcept          { return delayTimeMs; }

    const DelayRackUnit& getDelay() const noexcept      { return delay; }
    const ReverbRackUnit& getReverb() const noexcept    { return reverb; }
    const ChorusRackUnit& getChorus() const noexcept    { return chorus; }

private:
    double computeDelayTimeMs (const ParameterSnapshot& snapshot) noexcept;

    double sampleRate = 0.0;
    juce::uint32 maximumBlockSize = 0;
    LinearRamp wetRamp;
    juce::AudioBuffer<float> dryBuffer;
    bool lastDelayOn = false, lastReverbOn = false, lastChorusOn = false;
    bool lastModMode = false, lastStereoMode = false;
    int lastDivision = 0;
    bool lastSync = false;
    double lastValidTempo = 120.0;

    // The snapshot's transport-start flag as the previous setParameters saw it:
    // a start is acted on at its rising edge only, however often the flag is
    // seen (the processor may hand the same snapshot over twice in one block).
    bool lastTransportStarted = false;

    double delayTimeMs = 250.0;

    DelayRackUnit delay;
    ReverbRackUnit reverb;
    ChorusRackUnit chorus;

    // Clear the delay's and the reverb's states once their tails are inaudible.
    QuietTail delayQuiet, reverbQuiet;
    int quietMarginSamples = 0;   // 50 ms
};
