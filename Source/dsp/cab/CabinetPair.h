#pragma once

#include "CabConvolverSlot.h"
#include "dsp/common/LinearRamp.h"
#include "dsp/common/QuietTail.h"
#include "parameters/ParameterSnapshot.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The short room: juce::Reverb's mono path (eight damped combs summed, four
// all-passes in series, smoothed settings) with the same arithmetic, sample
// for sample, so it sounds exactly as JUCE's does. While no setting glides it
// runs a block at a time: the eight combs side by side along stretches where
// none of their delay lines wraps, then each all-pass over the block, instead
// of a modulo per delay line and sample. prepare allocates (host thread); the
// rest runs on the audio thread without allocating or locking.
class ShortRoom
{
public:
    using Parameters = juce::Reverb::Parameters;

    ShortRoom();

    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;
    void setParameters (const Parameters& newParameters) noexcept;

    // wet[i] = the room's output for in[i] (juce::Reverb::processMono on a copy of in).
    void process (const float* in, float* wet, int numSamples) noexcept;

    // The samples within which the loop brings whatever it holds down tenfold
    // (20 dB) at the current settings, or 0 when it never falls (frozen).
    double samplesPerTenfoldFall() const noexcept;

    static constexpr int numCombs = 8, numAllPasses = 4;

private:
    struct DelayLine
    {
        std::vector<float> buffer;
        int index = 0;
    };

    void processSmoothing (const float* in, float* wet, int n) noexcept;
    void processSettled (const float* in, float* wet, int n) noexcept;

    std::array<DelayLine, numCombs> combs;
    std::array<float, numCombs> combLast {};
    std::array<DelayLine, numAllPasses> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1;
    float gain = 0.015f;
    std::vector<float> scaledInput;   // the combs' input for one block
};

// The end of an amplifier channel's amp section: the model's output level, two
// cabinet impulse responses (each with its own on/off, mic delay up to 2 ms,
// level and phase), the blend between them, the -11 dB cabinet bypass, three
// fixed post-cabinet filters, and a short room added on top of the signal.
//
// Blend: at both cabinets on, 0 is cabinet 1 alone and 1 cabinet 2 alone; a
// cabinet switched off hands its share to the other one whatever the blend,
// and the hand-over follows the 23 ms on/off ramps without a step; both off
// passes the amplifier signal unchanged; the bypass passes it 11 dB lower.
//
// Threads and memory: prepare allocates (host thread). reset clears without
// allocating but takes the slots' loading locks: the host's release thread, never
// the audio thread. updateParameters and the process calls run on the audio
// thread, allocation- and lock-free. The slot operations below say their
// threads. No latency beyond the mic delays themselves.
class CabinetPair
{
public:
    static constexpr float rampSeconds = 0.023f;
    static constexpr double maxMicDelaySeconds = 0.03;   // the delay lines' capacity
    static constexpr float maxMicDelayMs = 2.0f;         // what the knob reaches
    static constexpr float bypassLevelDb = -11.0f;
    static constexpr float silenceDb = -100.0f;

    CabinetPair();

    CabinetPair (const CabinetPair&) = delete;
    CabinetPair& operator= (const CabinetPair&) = delete;

    // The spec's channel count is ignored: the pair runs one channel.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    // Per snapshot refresh: the room's settings, the cabinet levels, and the
    // bypass ramp's first value.
    void updateParameters (const ParameterSnapshot& snapshot) noexcept;

    // The cabinets, the blend and bypass, the post-cabinet filters and the room,
    // in place on the amplifier's output (after the model's output level, which
    // the channel engine applies).
    void process (float* samples, int numSamples, const ParameterSnapshot& snapshot) noexcept;

    //==============================================================================
    // Slot operations. Any thread (atomics only):
    void setCabIndices (int cab1Index, int cab2Index) noexcept;
    void setUserIRBank (AmpCore::UserIRBank* bank) noexcept;
    void selectUserIR (int cab, int index) noexcept;   // cab 2 is cabinet 2, any other value cabinet 1
    void clearUserIR (int cab) noexcept;
    int getUserIRIndex (int cab) const noexcept;

    // Host prepare thread, after prepare (and after setUserIRBank):
    void initialiseCabs (int cab1Index, int cab2Index);

    // Message thread: loads new selections into the slots' idle engines.
    void updateImpulseResponses();

    CabConvolverSlot& getSlot (int cab) noexcept              { return cab == 2 ? cab2Slot : cab1Slot; }
    const CabConvolverSlot& getSlot (int cab) const noexcept  { return cab == 2 ? cab2Slot : cab1Slot; }

private:
    // juce::dsp::Gain whose first target after prepare or reset is taken at
    // once (JUCE's own ramp would rise from 0), and whose settled gain is one
    // plain multiply over the block (none at all for a gain of 1).
    class GainStage
    {
    public:
        void prepare (const juce::dsp::ProcessSpec& monoSpec) noexcept;
        void reset() noexcept { primed = false; gain.reset(); }
        void setLinear (float g) noexcept;
        void process (float* samples, int numSamples) noexcept;

    private:
        juce::dsp::Gain<float> gain;
        bool primed = false;
    };

    // One juce::dsp::IIR::Filter second-order section (transposed direct form
    // II), with JUCE's arithmetic; the three post-cabinet filters run in one
    // pass with their states in registers.
    struct Section
    {
        void setCoefficients (const float* normalised) noexcept;   // b0 b1 b2 a1 a2
        void reset() noexcept { s1 = s2 = 0.0f; }

        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    // A fractional delay line with linear interpolation, as juce::dsp::DelayLine
    // computes it, written for a whole block at a time.
    struct MicDelay
    {
        void prepare (int maxDelay, int maxBlock);
        void reset() noexcept;
        void process (float* samples, int n, LinearRamp& delayMs, float samplesPerMs, float maxDelaySamples) noexcept;

        std::vector<float> ring;
        std::vector<float> history;   // maxBlock + 1 values read out of the ring in one piece
        int mask = 0;
        int writeIndex = 0;
    };

    struct Cabinet
    {
        MicDelay micDelay;
        LinearRamp delayRamp, phaseRamp;   // milliseconds; +1 or -1
        GainStage volume;
        std::vector<float> buffer;
    };

    void processBlock (float* x, int n, const ParameterSnapshot& s) noexcept;
    void runCabinet (CabConvolverSlot& slot, Cabinet& cab, const float* x, int n) noexcept;
    void applyPhase (Cabinet& cab, int n) noexcept;
    void blend (float* x, int n) noexcept;
    void processRoom (float* x, int n, const ParameterSnapshot& s) noexcept;
    void processPostFilters (float* x, int n) noexcept;
    void updateRoomParameters (const ParameterSnapshot& s) noexcept;

    static float decibelsToLevel (float db) noexcept { return db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f); }

    LinearRamp cabBypassRamp, cab1OnRamp, cab2OnRamp, cabBlendRamp;
    CabConvolverSlot cab1Slot, cab2Slot;
    Cabinet cab1, cab2;
    Section postCabPeak, postCabHighPass, postCabLowPass;
    ShortRoom room;
    std::vector<float> roomBuffer, roomInputBuffer;
    QuietTail roomQuiet;             // empties the room once its tail is inaudible
    int roomQuietHoldSamples = 0;    // longer than the room's longest line
    LinearRamp roomMixRamp;
    LinearRamp roomInputRamp;   // fades the room's input in when it starts from rest
    bool roomResting = false;   // cleared, while its mix rests at 0

    const float bypassLevel;   // 10^(-11/20)
    juce::dsp::ProcessSpec spec { 48000.0, 0, 1 };
    int maxDelaySamples = 1;
    bool cab1Active = false, cab2Active = false;
};
