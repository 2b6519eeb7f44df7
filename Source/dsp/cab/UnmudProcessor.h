#pragma once

#include "dsp/common/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// UNMUD: a dynamic cut around 120 Hz that acts only while that band is loud.
// A band-pass detector and an envelope follower (12 ms attack, 80 ms release)
// measure the band; every 8 samples a 4:1 curve with a 4 dB soft knee turns
// the level above the threshold into a cut of at most 6 dB, which glides to
// its new value over the next 8 samples and is applied by a peaking filter
// redesigned whenever the cut moves. One instance per audio channel, working
// on a one-channel view.
//
// Threads and memory: prepare allocates (message or host thread); reset and
// process run on the audio thread (or the preparing thread) without
// allocating or locking. No latency.
class UnmudProcessor
{
public:
    static constexpr float centreHz = 120.0f;
    static constexpr float maxCentreFraction = 0.45f;   // of the sample rate, for very low rates
    static constexpr float filterQ = 0.5f;
    static constexpr float cutPerDbOver = 0.75f;        // 4:1
    static constexpr float attackSeconds = 0.012f;
    static constexpr float releaseSeconds = 0.08f;
    static constexpr int controlPeriodSamples = 8;
    static constexpr float deepestCutDb = 6.0f;
    static constexpr float idleReductionDb = -1000.0f;  // gainReductionDb while nothing is cut

    UnmudProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void prepare (double newSampleRate);
    void reset() noexcept;

    // The owner's settings, written before every call (audio thread): the
    // threshold clamped to -24..0 dB, range 12 dB, amount 1 while on and 0
    // while off, no stereo link. The amount ramps over 23 ms, so switching off
    // releases the cut smoothly as long as process keeps being called while
    // isTailActive() is true.
    void setParameters (bool unmudOn, float thresholdDb) noexcept;

    // The raw targets, as the owner writes them.
    float thresholdTargetDb = -6.0f;
    float rangeTargetDb = 6.0f;
    float amountTarget = 1.0f;
    float stereoLinkTarget = 1.0f;
    float kneeTargetDb = 4.0f;

    // In place on the first channel(s) of the block, up to the prepared count (one).
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void process (float* samples, int numSamples) noexcept;

    bool isTailActive() const noexcept;

    // Minus the deepest cut of the last processed block in dB, or
    // idleReductionDb when it cut 0.0001 dB or less or the block was skipped.
    float gainReductionDb = idleReductionDb;

    // The static curve: the cut in dB for a detector level, before the glide.
    static float computeCutDb (float levelDb, float thresholdDb, float kneeDb, float maxCutDb) noexcept;

    float getDetectorLevel() const noexcept { return linkedLevel; }   // linear, for tests and meters
    float getCurrentCutDb() const noexcept  { return currentCutDb.empty() ? 0.0f : currentCutDb[0]; }

private:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        float processSample (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

        void clear() noexcept { s1 = s2 = 0.0f; }
        void flushTiny() noexcept;
    };

    struct ChannelFilters
    {
        Biquad detector, cut;
    };

    void designFilters() noexcept;
    void designCut (Biquad& filter, float cutDb) const noexcept;
    void runControlStep (int numChannelsToRun) noexcept;
    void process (float* const* channels, int numChannelsInBlock, int numSamples) noexcept;

    bool prepared = false;
    float sampleRate = 44100.0f;
    int numChannels = 0;

    float thresholdDb = -6.0f, rangeDb = 6.0f, amount = 1.0f, kneeDb = 4.0f, link = 1.0f;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    float linkedLevel = 0.0f;
    float maxCutDb = 6.0f;

    std::vector<ChannelFilters> channelFilters;
    std::vector<float> envelopes, appliedCutDb, currentCutDb, targetCutDb, cutStepDb;

    int rampSamplesLeft = 0;
    int controlCounter = 0;
    int controlPeriod = controlPeriodSamples;

    LinearRamp linkRamp, thresholdRamp, rangeRamp, amountRamp, kneeRamp;

    // The design's fixed parts: sin and cos of the centre frequency.
    float designSin = 0.0f, designCos = 1.0f;
};
