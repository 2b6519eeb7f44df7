/*
 * Runs the rack's TIME delay: two feedback lines (left and right) whose read heads are swung by
 * sine oscillators and a slow drift, with a high-passed, saturated feedback path, an 8 ms offset
 * on the right echo, a low-pass on the echoes, a per-channel limiter and an equal-power dry/wet
 * mix. prepare() sizes every line, ramp and scratch buffer. setTimeTarget() and the switch rules
 * only set ramps and post requests, which process() acts on from its next block. process() reads
 * every ramp across the block and fills the oscillator rows, then takes processResting() when
 * nothing moves, or a per-sample loop that also runs crossfade jumps, ducks and division gates.
 */
#include "DelayRackUnit.h"

#include "dsp/common/EqualPowerGains.h"
#include "dsp/common/FilterDesign.h"
#include "RackMath.h"
#include "RackVector.h"
#include "dsp/common/RampEnds.h"

#include <cmath>

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float halfPi = 1.5707963267948966f;

    // Nominal line capacity; prepare() allocates only up to longestReadSeconds plus a margin,
    // which is all any read can reach.
    constexpr double lineSeconds = 5.5;
    constexpr double longestReadSeconds = 2.0 + 0.005;   // 2000 ms and its modulation, with room
    // The Haas line holds 10 ms so that the 8 ms offset fits with the two samples of headroom
    // prepare() keeps.
    constexpr double haasLineSeconds = 0.01;
    constexpr double haasSeconds = 0.008;
    constexpr float highPassHz = 60.0f;
    constexpr float filterQ = 0.707f;
    constexpr float echoCutoffHz = 7000.0f;
    constexpr float divisionEchoCutoffHz = 4000.0f;
    // Used whenever the time ramp's target is not above 1 ms, so an unset or zero time still gives
    // a valid head position.
    constexpr float defaultTimeMs = 250.0f;

    // Ramp lengths, seconds.
    constexpr double timeRampSeconds = 0.025;
    constexpr double onRampSeconds = 0.015;
    constexpr double parameterRampSeconds = 0.023;
    constexpr double startFadeSeconds = 0.01;
    constexpr double sweepDuckSeconds = 0.01;
    constexpr double syncRetimeDuckSeconds = 0.012;
    constexpr double divisionDuckSeconds = 0.008;
    constexpr double divisionGateFreeSeconds = 0.01;
    constexpr double divisionGateSyncedSeconds = 0.016;
    constexpr double speedRampSeconds = 0.08;
    constexpr double onGateSeconds = 0.15;
    constexpr double loopFeedSeconds = 0.008;

    constexpr double jumpSeconds = 0.05;
    // setTimeTarget() glides changes up to this size while sounding; anything larger becomes a
    // crossfade jump instead.
    constexpr float maximumGlideMs = 12.5f;          // over timeRampSeconds: the head reads at most 1.5 times fast
    constexpr double cooldownSeconds = 0.006;
    constexpr double sweepHoldSeconds = 0.03;
    constexpr double guardSyncedSeconds = 0.018;
    constexpr double guardFreeSeconds = 0.01;
    constexpr double limiterReleaseSeconds = 0.2;

    constexpr float vibratoRateHz = 0.25f;
    constexpr float chorusRateHz = 0.75f;
    constexpr float excursionMs = 2.5f;
    constexpr float driftAmplitudeSamples = 0.7f;
    constexpr float driftRateLeftHz = 0.055f;
    constexpr float driftRateRightHz = 0.083f;
    constexpr float driftStartPhase = 1.1623893f;
    // Every read position is clamped to at least this, which is what lets processResting() rely on
    // runs of at least 3 samples.
    constexpr float minimumReadSamples = 4.0f;
    constexpr int lineEndMargin = 5;

    constexpr float sweepDuckGain = 0.63095734f;     // 10^-0.2, -4 dB
    constexpr float retimeDuckGain = 0.70794578f;    // 10^-0.15, -3 dB
    // The first echo above this size after a fresh start opens startFade.
    constexpr float echoAudible = 1.0e-5f;
    // A division guard is released early once its echo falls below this or crosses zero.
    constexpr float guardQuiet = 1.0e-4f;
    // An on-ramp value at or below this counts as silent for the switch rules, the tail clear and
    // the bypass.
    constexpr float silentShare = 1.0e-6f;
    // isActive() reports true while the on-ramp's target is above this.
    constexpr float activeTarget = 1.0e-4f;

    inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }

    // Subtracts one cycle at most, so phases stay within 0..2π only while each increment is below
    // 2π; the sub-hertz rates used here keep it far below.
    inline float wrapRadians (float phase) noexcept
    {
        return phase > twoPi ? phase - twoPi : phase;
    }

   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    // DelayRackUnit::saturate, four at a time.
    inline __m128 saturateQuad (__m128 x) noexcept
    {
        const __m128 sign = _mm_set1_ps (-0.0f);
        // Clearing the sign bit gives |x| per lane.
        const __m128 magnitude = _mm_andnot_ps (sign, x);
        // Above 1e6 the cubic in the near form could overflow float, so the limit form 1/(9/|x| +
        // 0.35), carrying x's sign, is used; both tend to the same ±1/0.35.
        const __m128 large = _mm_cmpgt_ps (magnitude, _mm_set1_ps (1.0e6f));
        const __m128 limit = _mm_div_ps (_mm_set1_ps (1.0f), _mm_add_ps (_mm_div_ps (_mm_set1_ps (9.0f), magnitude), _mm_set1_ps (0.35f)));
        const __m128 farOut = _mm_or_ps (limit, _mm_and_ps (x, sign));

        const __m128 x2 = _mm_mul_ps (x, x);
        // Near form x(x² + 27) / (9x² + 27 + 0.35|x(x² + 27)|); for x = 1 that is 28 / 45.8 ≈
        // 0.611.
        const __m128 numerator = _mm_mul_ps (x, _mm_add_ps (x2, _mm_set1_ps (27.0f)));
        const __m128 denominator = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (9.0f), x2), _mm_set1_ps (27.0f)),
                                               _mm_mul_ps (_mm_set1_ps (0.35f), _mm_andnot_ps (sign, numerator)));
        const __m128 near = _mm_div_ps (numerator, denominator);

        // Lanes whose input is not finite come out as 0, as the scalar path's finiteOr fallback
        // does.
        return _mm_and_ps (RackVector::finiteMask (x), RackVector::select (large, farOut, near));
    }
   #endif

    // What goes back into a line: the high-passed read (a non-finite value as 0)
    // driven, saturated and scaled, plus the dry input. `highPassed` may be `written`.
    inline void feedLoop (const float* highPassed, const float* dry, float* written, int count,
                          float driveLimit, float coefficient, float feedbackGain) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 drive = _mm_set1_ps (driveLimit), scale = _mm_set1_ps (coefficient), gain = _mm_set1_ps (feedbackGain);

        // Four samples per step; the scalar loop after it takes the remainder, or every sample
        // without SSE2, with the same arithmetic order.
        for (; i + 4 <= count; i += 4)
        {
            const __m128 h = _mm_loadu_ps (highPassed + i);
            // A non-finite read becomes 0 before the drive, and the driven product is checked
            // again, so a blown-up value can never be saturated into the line.
            const __m128 hp = _mm_and_ps (RackVector::finiteMask (h), h);
            const __m128 d = _mm_mul_ps (drive, hp);
            const __m128 v = _mm_and_ps (RackVector::finiteMask (d), d);
            // Written sample = coefficient × saturate(drive × read) × feedbackGain + dry input.
            const __m128 w = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (scale, saturateQuad (v)), gain), _mm_loadu_ps (dry + i));
            _mm_storeu_ps (written + i, _mm_and_ps (RackVector::finiteMask (w), w));
        }
       #endif

        for (; i < count; ++i)
        {
            const float v = finiteOr (driveLimit * finiteOr (highPassed[i], 0.0f), 0.0f);
            written[i] = finiteOr (coefficient * DelayRackUnit::saturate (v) * feedbackGain + dry[i], 0.0f);
        }
    }

    // The limiter's gain target for each output sample.
    inline void limiterTargets (const float* o, float* target, int count, float threshold) noexcept
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        // The tiny term keeps the division finite; it only matters for magnitudes above the
        // threshold, which are never near 0.
        const __m128 t = _mm_set1_ps (threshold), one = _mm_set1_ps (1.0f), tiny = _mm_set1_ps (1.0e-12f);

        for (; i + 4 <= count; i += 4)
        {
            const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_loadu_ps (o + i));
            const __m128 limited = _mm_div_ps (t, _mm_add_ps (magnitude, tiny));
            _mm_storeu_ps (target + i, RackVector::select (_mm_cmpgt_ps (magnitude, t), limited, one));
        }
       #endif

        for (; i < count; ++i)
        {
            const float magnitude = std::abs (o[i]);
            // For example, with the threshold ≈ 0.99885 a sample of 2.0 gives a target of about
            // 0.4994, halving that sample at once.
            target[i] = magnitude > threshold ? threshold / (magnitude + 1.0e-12f) : 1.0f;
        }
    }

    // The resting path requires each duck fully open and still; a duck at 1 but gliding elsewhere
    // still needs the per-sample loop.
    inline bool isRestingAtOne (const LinearRamp& ramp) noexcept
    {
        return ! ramp.isMoving() && ramp.getCurrentValue() == 1.0f;
    }

    inline int roundedSamples (double seconds, double rate) noexcept
    {
        // At least one sample, so lengths never reach 0; for example 0.006 s at 48 kHz is 288
        // samples.
        return juce::jmax (1, (int) std::lround (seconds * rate));
    }
}

DelayRackUnit::DelayRackUnit()
{
    // The two drift oscillators start at different phases, so left and right drift out of step
    // from the first block.
    driftPhase = { 0.0f, driftStartPhase };
}

// Allocates and sizes everything from the spec and puts every ramp, head, limiter and request back
// at its starting value; must run before process().
void DelayRackUnit::prepare (const juce::dsp::ProcessSpec& spec)
{
    maximumBlockSize = spec.maximumBlockSize;
    // A non-positive rate falls back to 44.1 kHz so every length below stays finite and positive.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;

    // Sets the ramp's length for this rate and jumps it straight to its start value, with nothing
    // left gliding.
    const auto setUp = [this] (LinearRamp& ramp, double seconds, float start)
    {
        ramp.prepare (sampleRate, seconds);
        ramp.setAtOnce (start);
    };

    setUp (timeRamp, timeRampSeconds, defaultTimeMs);
    setUp (onRamp, onRampSeconds, 0.0f);
    // Mix, feedback and depth keep the targets set before prepare(), so parameters handed over
    // earlier are not lost.
    setUp (mixRamp, parameterRampSeconds, mixRamp.getTargetValue());
    setUp (feedbackRamp, parameterRampSeconds, feedbackRamp.getTargetValue());
    setUp (levelRamp, parameterRampSeconds, 1.0f);
    setUp (depthRamp, parameterRampSeconds, depthRamp.getTargetValue());
    setUp (spreadRamp, parameterRampSeconds, 0.0f);
    setUp (lfoRateRamp, parameterRampSeconds, chorusRateHz);
    setUp (startFade, startFadeSeconds, 1.0f);
    setUp (sweepDuck, sweepDuckSeconds, 1.0f);
    setUp (syncRetimeDuck, syncRetimeDuckSeconds, 1.0f);
    setUp (divisionDuck, divisionDuckSeconds, 1.0f);
    setUp (divisionGate, divisionGateFreeSeconds, 1.0f);
    setUp (speedRamp, speedRampSeconds, 0.0f);
    setUp (haasRamp, parameterRampSeconds, 0.0f);
    setUp (onGate, onGateSeconds, 0.0f);
    setUp (loopFeed, loopFeedSeconds, 1.0f);

    // The lines' capacity is 5.5 s, but no read reaches past the longest time
    // (2000 ms) and its modulation: the storage holds that, so that clearing
    // the lines on the audio thread touches 2 s of samples, not 5.5.
    lineCapacity = (int) (sampleRate * lineSeconds);
    // At 48 kHz: ceil(48000 × 2.005) + 5 = 96245 samples, against a nominal capacity of 264000.
    const int longestRead = (int) std::ceil (sampleRate * longestReadSeconds) + lineEndMargin;
    lineLeft.prepare (juce::jmin (lineCapacity, longestRead), 1);
    lineRight.prepare (juce::jmin (lineCapacity, longestRead), 1);

    for (auto& filter : feedbackHighPass)
    {
        filter.setDesign (FilterDesign::makeHighPass (sampleRate, highPassHz, filterQ));
        filter.reset();
    }

    // Records the design so process() only redesigns the high-pass when the rate or frequency has
    // changed.
    designRate = sampleRate;
    designFrequency = highPassHz;

    for (auto& filter : echoLowPass)
    {
        filter.setCutoff (sampleRate, echoCutoffHz, filterQ);
        filter.reset();
    }

    echoCutoff = echoCutoffHz;

    // At 48 kHz the Haas line holds 480 samples and the offset is lround(384) = 384, kept within
    // 0..478.
    haasCapacity = (int) (haasLineSeconds * sampleRate);
    haasLine.prepare (haasCapacity, 1);
    haasDelay = (float) juce::jlimit (0, juce::jmax (0, haasCapacity - 2), (int) std::lround (haasSeconds * sampleRate));

    saturator.functionToUse = &DelayRackUnit::saturate;

    // All heads start at a quarter second in samples (12000 at 48 kHz), matching the 250 ms
    // default time.
    currentDelay = clampedDelay = targetDelay = fadeFrom = fadeTo = 0.25f * (float) sampleRate;
    // The crossfade jump lasts 0.05 s (2400 samples at 48 kHz) and each retime is followed by at
    // least 288 samples of cooldown.
    fadeLength = roundedSamples (jumpSeconds, sampleRate);
    minimumCooldown = roundedSamples (cooldownSeconds, sampleRate);
    fadeCountdown = cooldown = 0;

    // 10^-0.0005 ≈ 0.99885, a ceiling 0.01 dB below full scale.
    limitThreshold = std::pow (10.0f, -0.0005f);
    // One-pole release: at 48 kHz about 1.04e-4 per sample, so a reduced gain recovers about 63%
    // of the way back to 1 in 200 ms.
    limitRelease = (float) (1.0 - std::exp (-1.0 / (limiterReleaseSeconds * sampleRate)));
    limitGain = { 1.0f, 1.0f };

    // Two dry rows, five oscillator rows (left, right, right-ahead, left drift, right drift) and
    // seven stage rows (reads, filter scratch, echoes, the later right echo), each at least one
    // sample long.
    workBuffer.setSize (2, (int) juce::jmax ((juce::uint32) 1, maximumBlockSize));
    workBuffer.clear();
    modulationBuffer.setSize (5, (int) juce::jmax ((juce::uint32) 1, maximumBlockSize));
    modulationBuffer.clear();
    stageBuffer.setSize (7, (int) juce::jmax ((juce::uint32) 1, maximumBlockSize));
    stageBuffer.clear();
    resetPhases();

    retimePending = false;
    requestedDelay = 0.0f;
    requestedReason = activeReason = 0;
    divisionHold = sweepHold = 0;
    guard = {};
    guardCount = {};
    lastEcho = {};
    tail = freshStart = false;
    pendingRestart = Restart::none;
    lastChannelCount = 0;
    lastStereoArgument = true;
}

void DelayRackUnit::resetPhases() noexcept
{
    lfoPhase = { 0.0f, 0.0f };
    driftPhase = { 0.0f, driftStartPhase };
}

// Target time in samples, e.g. 500 ms at 48 kHz gives 24000; a target not above 1 ms, NaN
// included, uses 250 ms.
float DelayRackUnit::lengthForTimeTarget() const noexcept
{
    const float target = timeRamp.getTargetValue();
    return (float) sampleRate * (target > 1.0f ? target : defaultTimeMs) / 1000.0f;
}

int DelayRackUnit::getLongestLoopSamples() const noexcept
{
    // Takes every head position and any pending request into account, so the result covers a jump
    // in progress as well.
    const float longest = std::max ({ currentDelay, clampedDelay, targetDelay, fadeFrom, fadeTo, requestedDelay });
    return (int) std::ceil (longest) + haasLine.getMaximumDelayInSamples();
}

void DelayRackUnit::clearLinesAndFilters() noexcept
{
    lineLeft.reset();
    lineRight.reset();
    haasLine.reset();

    for (auto& filter : feedbackHighPass)
        filter.reset();

    for (auto& filter : echoLowPass)
    {
        filter.reset();

        // Only redesigns when a division change left the low-pass at 4 kHz; otherwise a reset
        // costs no new design.
        if (echoCutoff != echoCutoffHz)
            filter.setCutoff (sampleRate, echoCutoffHz, filterQ);
    }

    echoCutoff = echoCutoffHz;
}

// Clears all audio state and snaps the time ramp to its target, so the heads sit at the right time
// with nothing left gliding.
void DelayRackUnit::reset() noexcept
{
    // Written as a negated comparison so that a NaN target also falls back to the 250 ms default.
    if (! (timeRamp.getTargetValue() > 1.0f))
        timeRamp.setAtOnce (defaultTimeMs);
    else
        timeRamp.setAtOnce (timeRamp.getTargetValue());

    fadeLength = roundedSamples (jumpSeconds, sampleRate);
    minimumCooldown = roundedSamples (cooldownSeconds, sampleRate);

    clearState();
    pendingRestart = Restart::none;
    lastChannelCount = 0;
    designRate = 0.0;   // redesign the high-pass on the next block
    workBuffer.clear();
}

void DelayRackUnit::clearState() noexcept
{
    clearLinesAndFilters();
    resetPhases();

    // All ducks and gates open fully, so the next block can take the resting path.
    for (auto* ramp : { &sweepDuck, &syncRetimeDuck, &divisionDuck, &divisionGate, &startFade })
        ramp->setAtOnce (1.0f);

    limitGain = { 1.0f, 1.0f };
    speedRamp.setAtOnce (0.0f);
    loopFeed.setAtOnce (1.0f);

    retimePending = false;
    fadeCountdown = cooldown = 0;
    activeReason = requestedReason = 0;
    guard = {};
    guardCount = {};
    lastEcho = {};
    divisionHold = sweepHold = 0;
    tail = freshStart = false;

    // Every head collapses onto the current time target, leaving no jump or glide pending.
    currentDelay = clampedDelay = targetDelay = fadeFrom = fadeTo = lengthForTimeTarget();
}

void DelayRackUnit::setTimeTarget (float milliseconds) noexcept
{
    // Sounding means the on-ramp is moving or above the silent share; while silent, any change
    // simply glides unheard.
    const bool sounding = onRamp.isMoving() || onRamp.getCurrentValue() > silentShare;

    // For example, 250 → 300 ms while sounding differs by 50 ms (more than 12.5), so the ramp
    // jumps and a crossfade retime is posted; 250 → 260 ms glides over 25 ms.
    if (sounding && timeRamp.isInitialised() && std::abs (milliseconds - timeRamp.getTargetValue()) > maximumGlideMs)
    {
        timeRamp.setAtOnce (milliseconds);
        requestRetime ((float) sampleRate * milliseconds / 1000.0f, timeJump);
        return;
    }

    timeRamp.setTarget (milliseconds);
}

// Posts a head jump to `samples` for the per-sample loop to start once no jump and no cooldown is
// running.
void DelayRackUnit::requestRetime (float samples, int reason) noexcept
{
    if (! std::isfinite (samples))
        return;

    // A request within half a sample of the one already pending keeps the pending value; a
    // non-finite request was dropped above.
    if (! retimePending || std::abs (samples - requestedDelay) >= 0.5f)
    {
        requestedDelay = samples;
        retimePending = true;
    }

    // The reason is always taken from the latest request, even when its value was kept.
    requestedReason = reason;
}

bool DelayRackUnit::isActive() const noexcept
{
    // Stays active through a switched-off tail, any on-ramp movement and any restart still waiting
    // for silence.
    return tail || onRamp.isMoving() || onRamp.getTargetValue() > activeTarget || pendingRestart != Restart::none;
}

bool DelayRackUnit::isSilent() const noexcept
{
    return onRamp.getCurrentValue() <= silentShare && ! onRamp.isMoving();
}

void DelayRackUnit::restartNow (bool clearLines) noexcept
{
    // Cleared, the loop starts empty with its feedback and first echo faded
    // in; keeping its lines, the fade-in of the feedback and echo carries on
    // from where the fade-out took it (it turns round at the first echo).
    if (clearLines)
    {
        clearState();
        onGate.setAtOnce (0.0f);
        startFade.setAtOnce (0.0f);
    }

    // The on-ramp restarts from 0, so the switch-on glides in from silence.
    onRamp.setAtOnce (0.0f);
    // Keeps startFade from opening until the first echo above echoAudible appears in the
    // per-sample loop.
    freshStart = true;
}

void DelayRackUnit::switchOff() noexcept
{
    // The tail lets the echoes ring out; process() clears the state once the wet share reaches
    // silence.
    tail = true;
    pendingRestart = Restart::none;
}

void DelayRackUnit::switchOn() noexcept
{
    tail = false;

    // Silent already, so the lines can be cleared now with no audible step.
    if (isSilent())
    {
        restartNow (true);
        pendingRestart = Restart::none;
    }
    else
    {
        // Still sounding from a switch-off a moment ago: fade out first, then
        // clear, so that old echoes neither click off nor play again.
        pendingRestart = Restart::clearLines;
    }
}

void DelayRackUnit::transportStarted() noexcept
{
    tail = false;

    if (isSilent())
    {
        // Not sounding, so not writing its lines either: the fades may start
        // from 0 at once.
        restartNow (false);
        onGate.setAtOnce (0.0f);
        startFade.setAtOnce (0.0f);
    }
    else if (pendingRestart == Restart::none)
    {
        // Fade the echo out, then in again as after a switch-on; the lines keep
        // their content and the feedback dips without stepping.
        pendingRestart = Restart::keepLines;
        // The kept lines still hold audio, so the fade-in is not held back waiting for a first
        // echo.
        freshStart = false;
    }
}

void DelayRackUnit::updateSwitchTargets (bool on) noexcept
{
    // Remembered so process() can apply the targets again once a pending restart has happened.
    switchedOn = on;

    // While a restart waits, the unit always fades out, whatever the switch says.
    if (pendingRestart != Restart::none)
    {
        onRamp.setTarget (0.0f);

        // The lines keep sounding into the loop: the feedback fades with the
        // echo rather than stepping when the restart sets the fade-in to 0.
        if (pendingRestart == Restart::keepLines)
        {
            onGate.setTarget (0.0f);
            startFade.setTarget (0.0f);
        }

        return;
    }

    onRamp.setTarget (on ? 1.0f : 0.0f);
    // The feedback gate only opens when switched on and not tailing, so a tail stops feeding back
    // while its echoes fade.
    onGate.setTarget (on && ! tail ? 1.0f : 0.0f);
}

// The resting path: every per-sample value is a constant of the block, so positions are computed
// as rows, the lines are pushed and popped in bulk runs, and the filters, limiter and mix run over
// whole rows.
void DelayRackUnit::processResting (const Resting& k, const float* const* dry, float* const* out, int n, int N) noexcept
{
    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>* lines[2] { &lineLeft, &lineRight };

    // The read positions, over the sines of the left and right rows.
    float* position[2] { modulationBuffer.getWritePointer (0), modulationBuffer.getWritePointer (1) };
    const float* sineRightAhead = modulationBuffer.getReadPointer (2);
    const float* sineDrift[2] { modulationBuffer.getReadPointer (3), modulationBuffer.getReadPointer (4) };

    // Without drift the drift term is a zero, and without spread the lead adds
    // a zero: as the delay (at least 4 samples) is added last, leaving them
    // out changes no position (and their sines were not computed).
    const bool drifting = k.driftAmplitude != 0.0f;

    // The left and right rows hold the oscillators' sines on entry and are overwritten in place
    // with the read positions.
    for (int c = 0; c < n; ++c)
    {
        float* p = position[c];
        const float* drift = sineDrift[c];
        const float excursion = k.excursion[(size_t) c];
        const bool lead = c == 1 && k.spread != 0.0f;
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 amplitude = _mm_set1_ps (k.driftAmplitude), swing = _mm_set1_ps (excursion);
        const __m128 centre = _mm_set1_ps (k.delayNow), spread = _mm_set1_ps (k.spread);
        const __m128 low = _mm_set1_ps (minimumReadSamples), high = _mm_set1_ps (k.upper);

        for (; i + 4 <= N; i += 4)
        {
            __m128 l = _mm_loadu_ps (p + i);

            if (lead)
                l = _mm_add_ps (l, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (sineRightAhead + i), l), spread));

            const __m128 swung = _mm_mul_ps (l, swing);
            const __m128 v = drifting ? _mm_add_ps (_mm_add_ps (_mm_mul_ps (amplitude, _mm_loadu_ps (drift + i)), swung), centre)
                                      : _mm_add_ps (swung, centre);
            // Clamped to [minimumReadSamples, upper], upper limit first, as the scalar jlimit
            // does.
            const __m128 upperLimited = RackVector::select (_mm_cmplt_ps (high, v), high, v);
            _mm_storeu_ps (p + i, RackVector::select (_mm_cmplt_ps (v, low), low, upperLimited));
        }
       #endif

        for (; i < N; ++i)
        {
            float l = p[i];

            if (lead)
                l += (sineRightAhead[i] - l) * k.spread;

            const float swung = l * excursion;
            p[i] = juce::jlimit (minimumReadSamples, k.upper, drifting ? k.driftAmplitude * drift[i] + swung + k.delayNow
                                                                       : swung + k.delayNow);
        }
    }

    // The loops. The shortest read is 4 samples, so a run is at least 3 long.
    int run = N;

    for (int c = 0; c < n; ++c)
        run = juce::jmin (run, lines[c]->runForPushThenPop (RackVector::minimum (position[c], N)));

    // At least 1, so the loop below always moves forward.
    run = juce::jmax (1, run);
    jassert (run >= 3 || run >= N);

    float* y[2] { stageBuffer.getWritePointer (0), stageBuffer.getWritePointer (1) };
    float* scratch[2] { stageBuffer.getWritePointer (2), stageBuffer.getWritePointer (3) };

    for (int start = 0; start < N; start += run)
    {
        const int count = juce::jmin (run, N - start);

        for (int c = 0; c < n; ++c)
        {
            // The raw reads stay in y for the echo; the copy in scratch is the one high-passed and
            // fed back.
            lines[c]->popRun (0, position[c] + start, y[c] + start, count);
            std::copy (y[c] + start, y[c] + start + count, scratch[c] + start);
        }

        if (n > 1)
            RackBiquad::processPair (feedbackHighPass[0], scratch[0] + start, feedbackHighPass[1], scratch[1] + start, count);
        else
            feedbackHighPass[0].processRun (scratch[0] + start, count);

        for (int c = 0; c < n; ++c)
        {
            float* written = scratch[c] + start;
            // In place: the filtered reads become the samples written back into the line.
            feedLoop (written, dry[c] + start, written, count, k.driveLimit, k.coefficient, k.feedbackGain);
            lines[c]->pushRun (0, written, count);
        }
    }

    // The echoes: the right one is heard 8 ms later (the offset does not recirculate).
    float* echo[2] { stageBuffer.getWritePointer (4), stageBuffer.getWritePointer (5) };
    std::copy (y[0], y[0] + N, echo[0]);

    if (n > 1)
    {
        float* later = stageBuffer.getWritePointer (6);
        // When no bulk run is available the Haas line is worked one sample at a time through a
        // cursor, stored back afterwards.
        const int haasRun = haasLine.runForPushThenPop (haasDelay);

        if (haasRun == 0)
        {
            auto cursor = haasLine.cursor (0);

            for (int i = 0; i < N; ++i)
            {
                cursor.push (y[1][i]);
                later[i] = cursor.pop (haasDelay);
            }

            haasLine.store (cursor);
        }
        else
        {
            for (int start = 0; start < N; start += haasRun)
            {
                const int count = juce::jmin (haasRun, N - start);
                haasLine.popRun (0, haasDelay, later + start, count);
                haasLine.pushRun (0, y[1] + start, count);
            }
        }

        for (int i = 0; i < N; ++i)
            echo[1][i] = (1.0f - k.haasShare) * y[1][i] + k.haasShare * later[i];
    }

    // Non-finite echoes become 0 before the low-pass, so they cannot enter its state.
    for (int c = 0; c < n; ++c)
        RackVector::finiteOr (echo[c], 0.0f, echo[c], N);

    if (n > 1)
        RackSvf::processPair (echoLowPass[0], echo[0], echoLowPass[1], echo[1], N);
    else
        echoLowPass[0].processRun (echo[0], N);

    // Level, limiter (instant attack, 200 ms release) and mix.
    for (int c = 0; c < n; ++c)
    {
        float* o = echo[c];
        float* target = scratch[c];

        for (int i = 0; i < N; ++i)
            o[i] = o[i] * k.echoScale * k.echoGain * k.levelGain;

        float gain = limitGain[(size_t) c];

        // At unity gain with no sample over the threshold the limiter changes
        // nothing (its gain stays exactly 1).
        if (! (gain == 1.0f && ! RackVector::anyAbove (o, N, limitThreshold)))
        {
            limiterTargets (o, target, N, limitThreshold);

            for (int i = 0; i < N; ++i)
            {
                // Instant attack straight down to the target, otherwise release toward 1; e.g. a
                // gain of 0.5 becomes about 0.50005 on the next quiet sample at 48 kHz.
                if (gain > target[i])
                    gain = target[i];
                else
                    gain += (1.0f - gain) * limitRelease;

                o[i] *= gain;
            }

            limitGain[(size_t) c] = gain;
        }

        const float* x = dry[c];
        float* result = out[c];

        for (int i = 0; i < N; ++i)
            result[i] = k.shareDry * x[i] + k.shareWet * o[i];
    }
}

// Processes one block in place. Blocks larger than the prepared size, empty or without channels
// are left untouched, and from a third channel on nothing is touched.
void DelayRackUnit::process (const juce::dsp::ProcessContextReplacing<float>& context, const juce::dsp::ProcessSpec&,
                             float, float, float, float, bool vibratoMode, bool stereoMode) noexcept
{
    auto& block = context.getOutputBlock();
    const int N = (int) block.getNumSamples();
    const int blockChannels = (int) block.getNumChannels();
    const int n = juce::jmin (2, blockChannels);

    // 1.
    if (N <= 0 || n <= 0 || (juce::uint32) N > maximumBlockSize)
        return;

    // A restart waits for the fade-out to reach silence.
    if (pendingRestart != Restart::none && isSilent())
    {
        // The fade-out has reached silence: the restart happens now and the switch targets are
        // applied again, so the on-ramp heads back to 1 if switched on.
        restartNow (pendingRestart == Restart::clearLines);
        pendingRestart = Restart::none;
        updateSwitchTargets (switchedOn);
    }

    // 2. Mono and stereo blocks keep separate right-hand state.
    if ((lastChannelCount == 1 && n == 2) || (lastChannelCount == 2 && n == 1))
    {
        // Switching between mono and stereo blocks drops the right line, filter and Haas state and
        // aligns the right oscillator with the left.
        lineRight.reset();
        feedbackHighPass[1].reset();
        haasLine.reset();
        lfoPhase[1] = lfoPhase[0];
    }

    lastChannelCount = n;

    // 3.
    if (stereoMode != lastStereoArgument)
        lfoPhase[1] = lfoPhase[0];

    lastStereoArgument = stereoMode;
    haasRamp.setTarget (stereoMode ? 1.0f : 0.0f);
    spreadRamp.setTarget (stereoMode ? 1.0f : 0.0f);
    lfoRateRamp.setTarget (vibratoMode ? vibratoRateHz : chorusRateHz);

    // 4.
    const auto on = RampEnds::read (onRamp, N);
    const auto mix = RampEnds::read (mixRamp, N);
    const auto feedback = RampEnds::read (feedbackRamp, N);
    const auto level = RampEnds::read (levelRamp, N);
    const auto depth = RampEnds::read (depthRamp, N);
    const auto time = RampEnds::read (timeRamp, N);
    const auto haas = RampEnds::read (haasRamp, N);
    const auto gate = RampEnds::read (onGate, N);
    const auto spread = RampEnds::read (spreadRamp, N);
    const auto rate = RampEnds::read (lfoRateRamp, N);

    const float sr = (float) sampleRate;

    // 5. How fast the delay time moves, in ms of delay per second.
    float slope = 0.0f;

    // The delay's rate of change in ms per second, e.g. 250 → 250.85 ms over 10 ms is 85 ms/s,
    // giving a free-mode speed target of (85 − 30) / 110 = 0.5.
    if (sampleRate > 1.0 && (double) N / sampleRate > 1.0e-9)
        slope = std::abs (time.last - time.first) / ((float) N / sr);

    const float speedLow = synced ? 60.0f : 30.0f;
    const float speedHigh = synced ? 240.0f : 140.0f;
    speedRamp.setTarget (juce::jlimit (0.0f, 1.0f, (slope - speedLow) / (speedHigh - speedLow)));
    const auto speed = RampEnds::read (speedRamp, N);

    // 6. The feedback high-pass, redesigned in place when the rate has changed.
    if (sampleRate != designRate || std::abs (highPassHz - designFrequency) > 0.01f)
    {
        for (auto& filter : feedbackHighPass)
            filter.setDesign (FilterDesign::makeHighPass (sampleRate, highPassHz, filterQ));

        designRate = sampleRate;
        designFrequency = highPassHz;
    }

    // 7.
    const float w0 = juce::jlimit (0.0f, 1.0f, mix.first * on.first);
    const float w1 = juce::jlimit (0.0f, 1.0f, mix.last * on.last);

    // 8. A switched-off unit clears itself once its wet share is silent.
    if (tail && juce::jlimit (0.0f, 1.0f, 0.5f * (w0 + w1)) <= silentShare && ! onRamp.isMoving())
    {
        clearState();
        tail = false;
    }

    // 9. Bypass: the block passes untouched.
    if (on.first <= silentShare && on.last <= silentShare)
    {
        // Both ends silent: the input passes unchanged and the limiter starts again from unity
        // next time.
        limitGain = { 1.0f, 1.0f };
        return;
    }

    // 10.
    juce::ScopedNoDenormals noDenormals;

    {
        const float* inL = block.getChannelPointer (0);
        const float* inR = blockChannels > 1 ? block.getChannelPointer (1) : inL;
        float* dryL = workBuffer.getWritePointer (0);
        float* dryR = workBuffer.getWritePointer (1);

        // The dry share is the cleaned input: a non-finite left sample is 0, a
        // non-finite right sample takes the left one.
        RackVector::finiteOr (inL, 0.0f, dryL, N);
        // In a mono block the right input is the left one, so both dry rows hold the same cleaned
        // samples.
        RackVector::finiteOr (inR, dryL, dryR, N);
    }

    const float upper = (float) juce::jmax (lineEndMargin, juce::jmin (lineCapacity, lineLeft.getMaximumDelayInSamples()) - lineEndMargin);
    // 2.5 ms, e.g. 120 samples at 48 kHz per unit of depth.
    const float excursionSamples = excursionMs * 0.001f * sr;
    // How strongly speed reduces excursion (A), drift (B) and feedback (K); e.g. free mode at full
    // speed keeps 15% of the excursion, no drift and 35% of the feedback.
    const float modeA = synced ? 0.65f : 0.85f;
    const float modeB = synced ? 0.85f : 1.0f;
    const float modeK = synced ? 0.35f : 0.65f;
    const int sweepHoldLength = roundedSamples (sweepHoldSeconds, sampleRate);
    const int guardLength = synced ? roundedSamples (guardSyncedSeconds, sampleRate)
                                   : juce::jmax (1, (int) std::lround (guardFreeSeconds * sampleRate));

    // The wet share moves linearly across the block; the gains are recomputed per sample only when
    // the two ends differ.
    const float slopeW = N > 1 ? (w1 - w0) / (float) (N - 1) : 0.0f;
    const bool constantShare = w0 == w1;
    auto shareGains = EqualPowerGains::forShare (w0);

    const float* dry[2] { workBuffer.getReadPointer (0), workBuffer.getReadPointer (1) };
    // The right output is null in a mono block; every loop below only runs over the first n
    // channels.
    float* out[2] { block.getChannelPointer (0), n > 1 ? block.getChannelPointer (1) : nullptr };
    RackDelayLine<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>* lines[2] { &lineLeft, &lineRight };

    // The oscillators do not depend on the audio: their phases for the whole
    // block first, then their sines four at a time.
    float* sineLeft = modulationBuffer.getWritePointer (0);
    float* sineRight = modulationBuffer.getWritePointer (1);
    float* sineRightAhead = modulationBuffer.getWritePointer (2);
    float* sineDriftLeft = modulationBuffer.getWritePointer (3);
    float* sineDriftRight = modulationBuffer.getWritePointer (4);
    const float radiansPerCycle = twoPi / sr;

    // With steady rate, spread and depth the increments are constants, so the phases are stepped
    // without re-reading the ramps.
    if (rate.slope == 0.0f && spread.slope == 0.0f && depth.slope == 0.0f)
    {
        // Steady rates: the loop below with its per-sample values put in once.
        const float w = juce::jlimit (0.0f, 1.0f, spread.first);
        const float baseIncrement = rate.first * radiansPerCycle;
        // Spread splits the rates by ±1%, e.g. 0.75 Hz with full spread gives 0.7425 Hz left and
        // 0.7575 Hz right.
        const float leftIncrement = baseIncrement * (1.0f - 0.01f * w);
        const float rightIncrement = baseIncrement * (1.0f + 0.01f * w);
        const float driftLeftIncrement = twoPi * driftRateLeftHz / sr;
        const float driftRightIncrement = twoPi * driftRateRightHz / sr;
        // The right ahead phase is spread × π/2 × (1 + depth), e.g. π at full spread and depth 1.
        const float lead = spread.first * halfPi * (1.0f + depth.first);
        float driftLeft = driftPhase[0], driftRight = driftPhase[1], left = lfoPhase[0], right = lfoPhase[1];
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        // The four phases side by side, four samples at a time, then turned into
        // the rows (a right phase in a mono block is worked out but not kept).
        {
            // The lanes hold left drift, right drift, left and right, so one add steps all four
            // oscillators per sample.
            const __m128 increment = _mm_setr_ps (driftLeftIncrement, driftRightIncrement, leftIncrement, rightIncrement);
            const __m128 cycle = _mm_set1_ps (twoPi);
            __m128 phase = _mm_setr_ps (driftLeft, driftRight, left, right);

            const auto step = [&]
            {
                phase = _mm_add_ps (phase, increment);
                // Subtracts 2π only in lanes that passed it, the vector form of wrapRadians.
                phase = _mm_sub_ps (phase, _mm_and_ps (_mm_cmpgt_ps (phase, cycle), cycle));
                return phase;
            };

            for (; i + 4 <= N; i += 4)
            {
                __m128 p0 = step(), p1 = step(), p2 = step(), p3 = step();
                // After the transpose p0..p3 each hold one oscillator's four consecutive phases,
                // stored as its row.
                _MM_TRANSPOSE4_PS (p0, p1, p2, p3);
                _mm_storeu_ps (sineDriftLeft + i, p0);
                _mm_storeu_ps (sineDriftRight + i, p1);
                _mm_storeu_ps (sineLeft + i, p2);
                _mm_storeu_ps (sineRight + i, p3);
            }

            alignas (16) float lanes[4];
            _mm_store_ps (lanes, phase);
            driftLeft = lanes[0];
            driftRight = lanes[1];
            left = lanes[2];

            // A mono block keeps the right phase it had, so a later stereo block continues from
            // it.
            if (n > 1)
                right = lanes[3];
        }
       #endif

        for (; i < N; ++i)
        {
            driftRight = wrapRadians (driftRight + driftRightIncrement);
            driftLeft = wrapRadians (driftLeft + driftLeftIncrement);
            sineDriftLeft[i] = driftLeft;
            sineDriftRight[i] = driftRight;
            left = wrapRadians (left + leftIncrement);
            sineLeft[i] = left;

            if (n > 1)
            {
                right = wrapRadians (right + rightIncrement);
                sineRight[i] = right;
            }
        }

        // The ahead phase is the right phase plus the lead, computed only for a stereo block.
        if (n > 1)
            for (int k = 0; k < N; ++k)
                sineRightAhead[k] = sineRight[k] + lead;

        driftPhase = { driftLeft, driftRight };
        lfoPhase = { left, right };
    }
    else
    {
        // Ramped rate, spread or depth: the same stepping with the ramp values read at every
        // sample.
        for (int i = 0; i < N; ++i)
        {
            const float w = juce::jlimit (0.0f, 1.0f, spread.at (i));
            const float baseIncrement = rate.at (i) * radiansPerCycle;

            driftPhase[1] = wrapRadians (driftPhase[1] + twoPi * driftRateRightHz / sr);
            driftPhase[0] = wrapRadians (driftPhase[0] + twoPi * driftRateLeftHz / sr);
            sineDriftLeft[i] = driftPhase[0];
            sineDriftRight[i] = driftPhase[1];

            lfoPhase[0] = wrapRadians (lfoPhase[0] + baseIncrement * (1.0f - 0.01f * w));
            sineLeft[i] = lfoPhase[0];

            if (n > 1)
            {
                lfoPhase[1] = wrapRadians (lfoPhase[1] + baseIncrement * (1.0f + 0.01f * w));
                sineRight[i] = lfoPhase[1];
                sineRightAhead[i] = lfoPhase[1] + spread.at (i) * halfPi * (1.0f + depth.at (i));
            }
        }
    }

    // Each row of phases is turned into its sines in place.
    RackMath::sine (sineLeft, sineLeft, N);

    if (n > 1)
        RackMath::sine (sineRight, sineRight, N);

    // The drift and the right channel's lead are only computed where they are
    // heard (a block at rest without spread has neither).
    const auto computeDriftAndLead = [&]
    {
        RackMath::sine (sineDriftLeft, sineDriftLeft, N);
        RackMath::sine (sineDriftRight, sineDriftRight, N);

        if (n > 1)
            RackMath::sine (sineRightAhead, sineRightAhead, N);
    };

    // How the read head moves for a depth, speed and spread: each side's
    // excursion, the drift's amplitude, the feedback's scale, and the bounds
    // the read position stays within (no excursion when they leave no room).
    struct Motion
    {
        float excursion[2];
        float driftAmplitude, feedbackScale, low, high;
    };

    // e = (1 − s × A) × depth × excursion; e.g. free mode, s = 0, depth 0.5, full spread at 48 kHz
    // gives 57.6 samples left, 62.4 right, drift 0.7 and a lowest head position of 62.4 + 4 + 0.7
    // = 67.1.
    const auto motionFor = [&] (float dep, float s, float w) noexcept
    {
        Motion mo;
        const float e = (1.0f - s * modeA) * dep * excursionSamples;
        mo.excursion[0] = e * (1.0f - 0.04f * w);
        mo.excursion[1] = e * (1.0f + 0.04f * w);
        mo.driftAmplitude = driftAmplitudeSamples * w * (1.0f - s * modeB);
        mo.feedbackScale = 1.0f - s * modeK;

        const float m = juce::jmax (std::abs (mo.excursion[0]), std::abs (mo.excursion[1]));
        mo.low = m + minimumReadSamples + mo.driftAmplitude;
        mo.high = upper - m - mo.driftAmplitude;

        // If the line leaves no room for the swing, the modulation is dropped and the head may use
        // the full range.
        if (mo.high <= mo.low)
        {
            mo.excursion[0] = mo.excursion[1] = 0.0f;
            mo.low = minimumReadSamples;
            mo.high = upper;
        }

        return mo;
    };

    // Everything at rest (no ramp, duck or jump moving, no sweep, no fresh
    // start pending): the per-sample values are constants of the block. This is
    // the sample loop below with those constants put in.
    const bool resting = on.slope == 0.0f && mix.slope == 0.0f && feedback.slope == 0.0f && level.slope == 0.0f
                      && depth.slope == 0.0f && time.slope == 0.0f && haas.slope == 0.0f && gate.slope == 0.0f
                      && spread.slope == 0.0f && rate.slope == 0.0f && speed.slope == 0.0f
                      && fadeCountdown == 0 && ! retimePending && divisionHold == 0 && sweepHold == 0 && ! freshStart
                      && (synced || juce::jlimit (0.0f, 1.0f, speed.first) < 0.2f)
                      && echoCutoff == echoCutoffHz && ! startFade.isMoving()
                      && isRestingAtOne (sweepDuck) && isRestingAtOne (syncRetimeDuck)
                      && isRestingAtOne (divisionDuck) && isRestingAtOne (loopFeed);

    if (resting)
    {
        const float f = startFade.getCurrentValue();
        const float dep = depth.first;
        const float haasShare = haas.first;
        const float spreadValue = spread.first;
        const float s = juce::jlimit (0.0f, 1.0f, speed.first);
        const float w = juce::jlimit (0.0f, 1.0f, spreadValue);
        const auto motion = motionFor (dep, s, w);
        const float (&excursion)[2] = motion.excursion;
        const float driftAmplitude = motion.driftAmplitude;
        const float feedbackScale = motion.feedbackScale;
        const float low = motion.low;
        const float high = motion.high;

        const float delayNow = juce::jlimit (low, high, time.first * sr / 1000.0f);
        // Resting, every head sits at the same clamped position, so a later jump starts from where
        // the head really is.
        currentDelay = clampedDelay = targetDelay = delayNow;

        const float f1 = juce::jlimit (0.0f, 1.5f, feedback.first);
        float coefficient = 0.98f * juce::jmin (f1, 1.0f);
        float drive = 1.0f;

        // Feedback above unity: e.g. 1.25 gives u = 0.5, a coefficient of 0.9875 and a drive of 2;
        // feedback 0.5 gives 0.49 with drive 1.
        if (f1 > 1.0f)
        {
            const float u = juce::jlimit (0.0f, 1.0f, 2.0f * (f1 - 1.0f));
            coefficient = 0.98f + 0.015f * u;
            drive = 1.0f + 2.0f * u;
        }

        const float feedbackGain = gate.first * feedbackScale * f;
        const float echoGain = 1.0f;
        const float levelGain = level.first;
        const float driveLimit = juce::jmin (1.5f, drive);

        // The drift and lead sines are only computed when they are heard.
        if (driftAmplitude != 0.0f || spreadValue != 0.0f)
            computeDriftAndLead();

        Resting values;
        values.delayNow = delayNow;
        values.upper = upper;
        values.driftAmplitude = driftAmplitude;
        values.spread = spreadValue;
        values.haasShare = haasShare;
        values.excursion = { excursion[0], excursion[1] };
        values.coefficient = coefficient;
        values.feedbackGain = feedbackGain;
        values.driveLimit = driveLimit;
        values.echoScale = f;
        values.echoGain = echoGain;
        values.levelGain = levelGain;
        values.shareDry = shareGains.dry;
        values.shareWet = shareGains.wet;
        processResting (values, dry, out, n, N);

        // The cooldown still counts down in resting blocks, so a later retime is not held back by
        // it.
        cooldown = juce::jmax (0, cooldown - N);
        return;
    }

    // The per-sample loop uses every oscillator row, so all of them are computed.
    computeDriftAndLead();

    for (int i = 0; i < N; ++i)
    {
        // startFade advances one step per sample, and the resting path takes it only when it is
        // not moving.
        const float f = startFade.getNextValue();
        const float fb = feedback.at (i);
        const float dep = depth.at (i);
        const float haasShare = haas.at (i);
        const float gateValue = gate.at (i);
        const float spreadValue = spread.at (i);
        const float s = juce::jlimit (0.0f, 1.0f, speed.at (i));
        const float w = juce::jlimit (0.0f, 1.0f, spreadValue);

        const auto motion = motionFor (dep, s, w);
        const float (&excursion)[2] = motion.excursion;
        const float driftAmplitude = motion.driftAmplitude;
        const float feedbackScale = motion.feedbackScale;
        const float low = motion.low;
        const float high = motion.high;

        bool jumping = fadeCountdown > 0;
        float target = juce::jlimit (low, high, time.at (i) * sr / 1000.0f);

        if (jumping)
            target = fadeTo;
        else if (retimePending && requestedReason == timeJump)
            target = juce::jlimit (low, high, currentDelay);   // the head waits for its crossfade

        clampedDelay = juce::jlimit (low, high, currentDelay);

        // A posted retime starts a crossfade jump.
        if (retimePending && ! jumping && cooldown == 0)
        {
            targetDelay = juce::jlimit (low, high, requestedDelay);
            activeReason = requestedReason;
            retimePending = false;
            fadeFrom = clampedDelay;
            fadeTo = targetDelay;
            fadeCountdown = fadeLength;
            // fadeLength + minimumCooldown, e.g. 2400 + 288 = 2688 samples at 48 kHz before the
            // next retime may start.
            cooldown = juce::jmax (minimumCooldown, fadeLength + minimumCooldown);
            jumping = true;

            if (activeReason == divisionChange)
            {
                // The gate fades down rather than cutting the echo at once.
                const float gateNow = divisionGate.getCurrentValue();
                // The gate is given the mode's length and glides down from wherever it stands,
                // while both guards are armed for guardLength samples.
                divisionGate.prepare (sampleRate, synced ? divisionGateSyncedSeconds : divisionGateFreeSeconds);
                divisionGate.setAtOnce (gateNow);
                divisionGate.setTarget (0.0f);
                guard = { true, true };
                guardCount = { guardLength, guardLength };
                lastEcho = {};
            }
            else
            {
                divisionGate.setAtOnce (1.0f);
            }
        }

        float delayNow = target;
        float crossOld = 0.0f, crossNew = 1.0f;

        if (jumping)
        {
            // p runs from 0 at the jump's first sample toward 1; the equal-power pair is 1/0 at
            // the start and 0.707 each halfway, while the head position moves linearly from
            // fadeFrom to fadeTo.
            const float p = juce::jlimit (0.0f, 1.0f, 1.0f - (float) fadeCountdown / (float) juce::jmax (1, fadeLength));
            crossOld = std::cos (p * halfPi);
            crossNew = std::sin (p * halfPi);
            delayNow = juce::jlimit (low, high, fadeFrom + (fadeTo - fadeFrom) * p);
            currentDelay = delayNow;
        }
        else
        {
            // No jump: every head follows the time ramp directly.
            currentDelay = clampedDelay = targetDelay = delayNow;
        }

        // Sweep hold and the jump flags.
        bool sweeping;

        // A fast sweep in free mode ducks the echo, and the duck is held for 30 ms after the speed
        // drops.
        if (! synced && s >= 0.2f)
        {
            sweepHold = sweepHoldLength;
            sweeping = true;
        }
        else
        {
            sweeping = sweepHold > 0;

            if (sweepHold > 0)
                --sweepHold;
        }

        const bool syncedJump = synced && jumping;
        const bool divisionJump = jumping && activeReason == divisionChange;
        const bool divisionFilter = synced && activeReason == divisionChange && (jumping || divisionHold > 0);

        if (divisionHold > 0)
            --divisionHold;

        // Ducks and gates.
        sweepDuck.setTarget (sweeping ? sweepDuckGain : 1.0f);
        syncRetimeDuck.setTarget (syncedJump ? retimeDuckGain : 1.0f);
        divisionDuck.setTarget (divisionJump ? retimeDuckGain : 1.0f);
        loopFeed.setTarget (divisionJump ? 0.0f : 1.0f);
        const float retimeDuck = syncRetimeDuck.getNextValue();
        const float divisionDuckValue = divisionDuck.getNextValue();
        // The division gate only advances during a division jump; at all other times it counts as
        // 1.
        const float divisionGateValue = divisionJump ? divisionGate.getNextValue() : 1.0f;
        const float sweepDuckValue = sweepDuck.getNextValue();
        const float loopFeedValue = loopFeed.getNextValue();

        // The feedback takes every gate and duck, while the echo takes only the ducks, so a gated
        // loop still lets its echo be heard.
        const float feedbackGain = gateValue * feedbackScale * f * retimeDuck * divisionDuckValue * divisionGateValue;
        const float echoGain = sweepDuckValue * retimeDuck * divisionDuckValue;

        const float drift[2] { driftAmplitude * sineDriftLeft[i], driftAmplitude * sineDriftRight[i] };

        // The loop coefficient: 0.98 x feedback up to unity, then 0.98 .. 0.995 with drive 1 .. 3.
        const float f1 = juce::jlimit (0.0f, 1.5f, fb);
        float coefficient = 0.98f * juce::jmin (f1, 1.0f);
        float drive = 1.0f;

        if (f1 > 1.0f)
        {
            const float u = juce::jlimit (0.0f, 1.0f, 2.0f * (f1 - 1.0f));
            coefficient = 0.98f + 0.015f * u;
            drive = 1.0f + 2.0f * u;
        }

        const float wetShare = w0 + slopeW * (float) i;

        if (! constantShare)
            shareGains = EqualPowerGains::forShare (wetShare);

        const float levelGain = level.at (i);
        const float divisionCutoff = divisionFilter ? divisionEchoCutoffHz : echoCutoffHz;

        // The echo low-pass switches between 7 kHz and 4 kHz only when the cutoff wanted changes.
        if (divisionCutoff != echoCutoff)
        {
            echoCutoff = divisionCutoff;

            for (auto& filter : echoLowPass)
                filter.setCutoff (sampleRate, echoCutoff, filterQ);
        }

        for (int c = 0; c < n; ++c)
        {
            auto& line = *lines[c];

            float l = c == 0 ? sineLeft[i] : sineRight[i];

            if (c == 1)
                l += (sineRightAhead[i] - l) * spreadValue;

            // drift + sine × excursion, added to the head position below.
            const float modulation = drift[c] + l * excursion[c];
            float y;

            if (jumping)
            {
                // Both heads carry the same modulation, and their reads are blended by the
                // crossfade pair.
                const float dOld = juce::jlimit (minimumReadSamples, upper, modulation + fadeFrom);
                const float dNew = juce::jlimit (minimumReadSamples, upper, modulation + fadeTo);
                const float yOld = line.popSample (0, dOld, false);
                const float yNew = line.popSample (0, dNew, true);
                y = crossOld * yOld + crossNew * yNew;
            }
            else
            {
                y = line.popSample (0, juce::jlimit (minimumReadSamples, upper, modulation + delayNow), true);
            }

            // The right echo is heard 8 ms later; the offset does not recirculate.
            float echoInput = y;

            if (c == 1)
            {
                haasLine.pushSample (0, y);
                const float h = haasLine.popSample (0, haasDelay, true);
                echoInput = (1.0f - haasShare) * y + haasShare * h;
            }

            // During a division jump loopFeed closes the loop to the old reads, while the dry
            // input is still written.
            const float loopInput = y * loopFeedValue;
            const float highPassed = finiteOr (feedbackHighPass[(size_t) c].process (loopInput), 0.0f);
            const float v = finiteOr (juce::jmin (1.5f, drive) * highPassed, 0.0f);
            const float x = dry[c][i];
            // Written sample = coefficient × saturate(drive × high-passed read) × feedbackGain +
            // dry input, with a non-finite result written as 0.
            line.pushSample (0, finiteOr (coefficient * saturate (v) * feedbackGain + x, 0.0f));

            const float echo = echoLowPass[(size_t) c].process (finiteOr (echoInput, 0.0f));

            // The first audible echo after a fresh start ends the wait and lets the fade-in begin.
            if (freshStart && std::abs (echo) > echoAudible)
            {
                freshStart = false;
                startFade.setTarget (1.0f);
            }

            float o = echo * f * echoGain;

            if (divisionJump)
            {
                // A guard is released early when its echo goes quiet or crosses zero, the sign
                // test using the previous echo.
                if (guard[(size_t) c] && (std::abs (echo) < guardQuiet || echo * lastEcho[(size_t) c] < 0.0f))
                {
                    guard[(size_t) c] = false;
                    guardCount[(size_t) c] = 0;
                }

                o *= divisionGateValue;
                lastEcho[(size_t) c] = echo;
            }

            // The level sets the echo, never the dry signal.
            o *= levelGain;

            // Instant attack, 200 ms release.
            const float magnitude = std::abs (o);
            // The same limiter as the resting path, one sample at a time.
            const float limitTarget = magnitude > limitThreshold ? limitThreshold / (magnitude + 1.0e-12f) : 1.0f;
            float& gain = limitGain[(size_t) c];

            if (gain > limitTarget)
                gain = limitTarget;
            else
                gain += (1.0f - gain) * limitRelease;

            o *= gain;
            out[c][i] = shareGains.dry * dry[c][i] + shareGains.wet * o;
        }

        // Guards, the jump's countdown and the cooldown.
        for (size_t c = 0; c < 2; ++c)
            if (guard[c] && --guardCount[c] <= 0)
                guard[c] = false;

        // Once both guards are released, the division gate fades back up.
        if (divisionJump && ! guard[0] && ! guard[1] && divisionGate.getTargetValue() < 0.999f)
            divisionGate.setTarget (1.0f);

        if (jumping && --fadeCountdown == 0)
        {
            // The jump is done: every head settles on its destination and the reason is cleared.
            currentDelay = clampedDelay = fadeFrom = fadeTo;
            activeReason = 0;
        }

        if (cooldown > 0)
            --cooldown;
    }
}
