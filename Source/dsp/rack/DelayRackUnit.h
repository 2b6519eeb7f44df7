#pragma once

#include "dsp/common/LinearRamp.h"
#include "RackDelayLine.h"
#include "RackFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// The TIME delay of the effects rack: a stereo echo of 20 to 2000 ms (free or
// synced), feedback up to 1.5 through a saturating loop, slow modulation of the
// read position, a stereo spread with an 8 ms Haas offset on the right echo, an
// equal-power mix and an echo level. Time glides over small changes; larger
// time changes, division and mode changes jump by a 50 ms crossfade; a limiter holds the echo below -0.01 dBFS.
//
// prepare() allocates the lines, filters and work buffer (outside processing).
// reset(), the switch rules, the targets and process() run on the audio thread
// and allocate nothing, lock nothing. The dry path has no latency.
class DelayRackUnit
{
public:
    enum RetimeReason { divisionChange = 0, modulationModeChange = 1, stereoModeChange = 2, timeJump = 3 };

    // The loop's saturator: r = x (x^2 + 27) / (9 x^2 + 27), then
    // r / (1 + 0.35 |r|), folded into one division N / (D + 0.35 |N|). Far out it
    // is the limit 1 / (9 / |x| + 0.35), so that huge inputs never overflow.
    forcedinline static float saturate (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0.0f;

        constexpr float largeInput = 1.0e6f;
        const float magnitude = std::abs (x);

        if (magnitude > largeInput)
        {
            const float limit = 1.0f / (9.0f / magnitude + 0.35f);
            return x < 0.0f ? -limit : limit;
        }

        const float x2 = x * x;
        const float numerator = x * (x2 + 27.0f);
        return numerator / (9.0f * x2 + 27.0f + 0.35f * std::abs (numerator));
    }

    DelayRackUnit();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void clearState() noexcept;
    void requestRetime (float samples, int reason) noexcept;
    bool isActive() const noexcept;

    // Of the snapshot values only the two modes are read here; the others reach
    // the unit through its ramps.
    void process (const juce::dsp::ProcessContextReplacing<float>& context, const juce::dsp::ProcessSpec& spec,
                  float feedback, float mix, float levelDb, float modDepth, bool vibratoMode, bool stereoMode) noexcept;

    // Targets, from the rack once per parameter refresh.
    // A small change glides the read head; a larger one, while the echo sounds,
    // jumps by a crossfade (a glide would read the line many times too fast).
    void setTimeTarget (float milliseconds) noexcept;
    void setMixTarget (float mix) noexcept             { mixRamp.setTarget (mix); }
    void setFeedbackTarget (float feedback) noexcept   { feedbackRamp.setTarget (feedback); }
    void setLevelTarget (float gain) noexcept          { levelRamp.setTarget (gain); }
    void setDepthTarget (float depth) noexcept         { depthRamp.setTarget (depth); }
    void setSynced (bool shouldBeSynced) noexcept      { synced = shouldBeSynced; }
    void setDivisionHold (int samples) noexcept        { divisionHold = samples; }

    // Switch rules, in the rack's order, then the switch targets.
    void switchOff() noexcept;
    void switchOn() noexcept;
    void transportStarted() noexcept;
    void updateSwitchTargets (bool on) noexcept;

    float getTargetDelaySamples() const noexcept       { return targetDelay; }

    // The longest any sample stays in the lines before it is heard, now.
    int getLongestLoopSamples() const noexcept;

    // Empties the lines and filters and keeps everything else (ramps, phases):
    // for a tail that can no longer be heard.
    void clearTail() noexcept                          { clearLinesAndFilters(); }
    float getTimeTarget() const noexcept               { return timeRamp.getTargetValue(); }

private:
    // A switch-on or transport start that finds the unit still sounding waits
    // for its fade-out before it restarts (clearing the lines or not).
    enum class Restart { none, keepLines, clearLines };

    // The constants of a block in which nothing moves.
    struct Resting
    {
        float delayNow = 0.0f, upper = 0.0f, driftAmplitude = 0.0f, spread = 0.0f, haasShare = 0.0f;
        std::array<float, 2> excursion {};
        float coefficient = 0.0f, feedbackGain = 0.0f, driveLimit = 1.0f;
        float echoScale = 1.0f, echoGain = 1.0f, levelGain = 1.0f, shareDry = 1.0f, shareWet = 0.0f;
    };

    // The block at rest, stage by stage over the block (the lines in runs whose
    // reads all reach back before them): the same result as the sample loop.
    void processResting (const Resting&, const float* const* dry, float* const* out, int numChannels, int numSamples) noexcept;

    void restartNow (bool clearLines) noexcept;
    bool isSilent() const noexcept;
    void clearLinesAndFilters() noexcept;
    void resetPhases() noexcept;
    float lengthForTimeTarget() const noexcept;

    juce::uint32 maximumBlockSize = 0;
    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> lineLeft, lineRight;
    std::array<RackBiquad, 2> feedbackHighPass;
    // Holds the saturator; the sample loop calls saturate() directly, inline.
    juce::dsp::WaveShaper<float, float (*) (float)> saturator { &DelayRackUnit::saturate };
    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Linear> haasLine;
    std::array<RackSvf, 2> echoLowPass;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> modulationBuffer;   // the block's oscillator sines, five rows
    juce::AudioBuffer<float> stageBuffer;        // a resting block's stages, seven rows
    std::array<float, 2> lfoPhase {};
    std::array<float, 2> driftPhase {};

    LinearRamp timeRamp, onRamp, mixRamp, feedbackRamp, levelRamp, depthRamp, spreadRamp, lfoRateRamp;
    LinearRamp startFade, sweepDuck, syncRetimeDuck, divisionDuck, divisionGate, speedRamp, haasRamp, onGate;

    // Fades the echo out of the loop's input for a division jump and back in
    // after it, so the line never records a step.
    LinearRamp loopFeed;

    bool synced = false;
    bool lastStereoArgument = true;
    int lastChannelCount = 0;
    bool tail = false;
    bool freshStart = false;
    bool switchedOn = false;
    Restart pendingRestart = Restart::none;

    float currentDelay = 0.0f, clampedDelay = 0.0f, targetDelay = 0.0f;
    float fadeFrom = 0.0f, fadeTo = 0.0f;
    int fadeLength = 1, fadeCountdown = 0, cooldown = 0, minimumCooldown = 1;
    bool retimePending = false;
    float requestedDelay = 0.0f;
    int requestedReason = 0;
    int activeReason = 0;
    int divisionHold = 0;
    int sweepHold = 0;
    std::array<bool, 2> guard {};
    std::array<int, 2> guardCount {};
    std::array<float, 2> lastEcho {};

    double sampleRate = 44100.0;
    double designRate = 0.0;
    float designFrequency = 0.0f;
    float echoCutoff = 7000.0f;
    int lineCapacity = 0;
    int haasCapacity = 0;
    float haasDelay = 0.0f;
    float limitThreshold = 0.99885f;
    float limitRelease = 0.0f;
    std::array<float, 2> limitGain { 1.0f, 1.0f };
};
