/*
 * A stereo chorus for the rack. Two modulated delay voices, left and right, each with its own sine
 * oscillator, negative feedback and mixer, run fully wet on a cleaned copy of the input. The wet
 * pair then passes a high shelf, and the right channel blends in a short smear delay. The result
 * is mixed with the dry signal by equal-power gains. On/off, placement, mix, rate, depth and smear
 * are ramps read once per block; switching on goes through a warm-up in which the voices run but
 * nothing is mixed in, and a placement change fades the wet signal out, clears the voices, waits,
 * and fades it back in.
 */
#include "ChorusRackUnit.h"

#include "dsp/common/EqualPowerGains.h"
#include "dsp/common/FilterDesign.h"
#include "RackVector.h"
#include "dsp/common/RampEnds.h"

#include <cmath>

namespace
{
    // Ramp lengths: rate, depth, mix and smear share the first; the on/off fade and the placement
    // fade have their own.
    constexpr double parameterRampSeconds = 0.023;
    constexpr double onRampSeconds = 0.02;
    constexpr double placementRampSeconds = 0.035;

    constexpr float shelfHz = 14000.0f;
    constexpr float shelfQ = 0.707f;
    constexpr float shelfGain = 0.70794578f;          // 10^-0.15, -3 dB
    // The smear line holds 5 ms plus a margin; the smear delay is 0.45 ms, at 48 kHz lround (21.6)
    // = 22 samples in a line of ceil (240) + 8 = 248.
    constexpr double smearLineSeconds = 0.005;
    constexpr int smearLineMargin = 8;
    constexpr double smearSeconds = 0.00045;
    // The share of the delayed right channel blended into the undelayed one: less for an input
    // found to be mono.
    constexpr float stereoSmear = 0.2f;
    constexpr float monoSmear = 0.05f;
    // The input counts as mono when, over its first 32 samples, the summed |L - R| is under 1e-4
    // of the summed |L| + |R|.
    constexpr int monoProbeSamples = 32;
    constexpr double monoRatio = 0.0001;

    constexpr float secondVoiceDelayOffsetMs = 0.9f;
    constexpr float rightFeedbackFactor = 1.2f;
    constexpr float placementWaitExtraMs = 24.0f;     // after the centre delay: 49 ms
    constexpr float warmUpExtraMs = 14.0f;            // after the last return counted below
    // The onset of what the voices record comes back through their feedback
    // once per centre delay (at 0.25 and 0.3 of its level, then 0.06 and 0.09):
    // the warm-up outlasts the first return, so that no step of it is mixed in.
    constexpr int warmUpFeedbackReturns = 1;          // 25 * 2 + 14: 64 ms
    // silent is the on/placement ramp level taken as faded out; fullySilent is the level of the
    // combined wet gain g below which the unit idles or resets.
    constexpr float silent = 1.0e-4f;
    constexpr float fullySilent = 1.0e-6f;

    // Any NaN or infinity becomes the fallback.
    inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }
}

//==============================================================================
ChorusRackUnit::Voice::Voice()
{
    // As juce::dsp::DryWetMixer starts: all wet, ramps sized for 44.1 kHz.
    updateMixer();
    dryVolume.reset (44100.0, rampSeconds);
    wetVolume.reset (44100.0, rampSeconds);
}

void ChorusRackUnit::Voice::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;

    // The line must reach the longest delay the oscillator can ask for: the full swing at depth 1
    // scaled as update() scales it, plus the largest centre delay, in samples, rounded up.
    const auto longestDelay = std::ceil ((maximumDelayModulation * 1.0f * oscVolumeMultiplier + maximumCentreDelayMs)
                                         * sampleRate / 1000.0);
    line.prepare ((int) longestDelay, 1);

    updateMixer();
    dryVolume.reset (sampleRate, rampSeconds);
    wetVolume.reset (sampleRate, rampSeconds);

    // One oscillator step per sample.
    oscillatorRate = (float) sampleRate;
    phase = 0.0f;
    frequency.reset (oscillatorRate, rampSeconds);

    // Per-block scratch for the delay times and the dry copy; process() must never get more
    // samples than this.
    delayTimes.assign ((size_t) juce::jmax (1, maximumBlockSize), 0.0f);
    dry.assign ((size_t) juce::jmax (1, maximumBlockSize), 0.0f);

    // The voice's ramp resets re-take their current targets at once, so after update() and reset()
    // the new settings apply from the first sample with no fade from stale values.
    update();
    reset();
}

// Clears the line and the fed-back sample, restarts the oscillator at phase 0, and sets every
// voice ramp straight to its target.
void ChorusRackUnit::Voice::reset() noexcept
{
    lastOutput = 0.0f;
    line.reset();

    phase = 0.0f;
    frequency.reset (oscillatorRate, rampSeconds);

    dryVolume.reset (sampleRate, rampSeconds);
    wetVolume.reset (sampleRate, rampSeconds);
    oscVolume.reset (sampleRate, rampSeconds);
    feedbackVolume.reset (sampleRate, rampSeconds);
}

void ChorusRackUnit::Voice::setCentreDelay (float ms) noexcept
{
    // Held within 1 ms and the line's largest centre delay, so a delay never exceeds what prepare
    // sized the line for.
    centreDelay = juce::jlimit (1.0f, maximumCentreDelayMs, ms);
}

void ChorusRackUnit::Voice::update() noexcept
{
    // All four settings become ramp targets; depth is scaled by oscVolumeMultiplier, the same
    // factor used to size the line.
    frequency.setTargetValue (rate);
    oscVolume.setTargetValue (depth * oscVolumeMultiplier);
    mixerMix = juce::jlimit (0.0f, 1.0f, mix);
    updateMixer();
    feedbackVolume.setTargetValue (feedback);
}

void ChorusRackUnit::Voice::updateMixer() noexcept
{
    // A linear crossfade: dry and wet gains always sum to 1.
    dryVolume.setTargetValue (1.0f - mixerMix);
    wetVolume.setTargetValue (mixerMix);
}

void ChorusRackUnit::Voice::process (float* samples, int numSamples) noexcept
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    float* times = delayTimes.data();
    const int n = numSamples;

    // The oscillator: the sine of the phase before each step, less pi.
    {
        // Radians per sample per hertz: at 48 kHz a 0.15 Hz rate gives 2 pi * 0.15 / 48000, about
        // 1.96e-5.
        const float baseIncrement = twoPi / oscillatorRate;
        float p = phase;

        // Returns the phase before the step and wraps the new one into [0, 2 pi) by repeated
        // subtraction, so even a step of several turns ends inside one turn.
        const auto advance = [&p] (float increment)
        {
            const float last = p;
            float next = last + increment;

            while (next >= twoPi)
                next -= twoPi;

            p = next;
            return last;
        };

        // While the rate ramps, each sample takes its own step.
        if (frequency.isSmoothing())
        {
            for (int i = 0; i < n; ++i)
                times[i] = advance (baseIncrement * frequency.getNextValue()) - pi;
        }
        else
        {
            const float increment = baseIncrement * frequency.getNextValue();

            // The fast loop needs a step between 0 and pi and a phase already inside one turn;
            // anything else goes through advance().
            if (increment >= 0.0f && increment <= pi && p >= 0.0f && p < twoPi)
            {
                // A step of at most half a turn from within one turn wraps at
                // most once: the loop of advance() as one conditional subtraction.
                for (int i = 0; i < n; ++i)
                {
                    times[i] = p - pi;
                    const float next = p + increment;
                    p = next >= twoPi ? next - twoPi : next;
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                    times[i] = advance (increment) - pi;
            }
        }

        // Carried to the next block so the oscillator runs on without a jump.
        phase = p;

        // sin (p - pi) equals -sin p: from phase 0 the swing starts at 0 and goes negative first.
        for (int i = 0; i < n; ++i)
            times[i] = std::sin (times[i]);
    }

    if (oscVolume.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
            times[i] *= oscVolume.getNextValue();
    }
    else
    {
        // Not ramping, so the target is the current value for the whole block.
        const float volume = oscVolume.getTargetValue();

        for (int i = 0; i < n; ++i)
            times[i] *= volume;
    }

    // Oscillator to delay time in samples, at least 1 ms (the conversion in
    // double precision, as the chorus has it).
    {
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        // Four samples at a time: the same float multiply, add and floor at 1 ms as the scalar
        // loop, then the ms-to-samples conversion widened to double. A 10 ms value at 48 kHz gives
        // 480 samples.
        const __m128 swing = _mm_set1_ps (maximumDelayModulation), centre = _mm_set1_ps (centreDelay);
        const __m128 oneMs = _mm_set1_ps (1.0f);
        const __m128d rateD = _mm_set1_pd (sampleRate), thousand = _mm_set1_pd (1000.0);

        for (; i + 4 <= n; i += 4)
        {
            const __m128 lfo = _mm_max_ps (_mm_add_ps (_mm_mul_ps (swing, _mm_loadu_ps (times + i)), centre), oneMs);
            const __m128d low = _mm_div_pd (_mm_mul_pd (_mm_cvtps_pd (lfo), rateD), thousand);
            const __m128d high = _mm_div_pd (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (lfo, lfo)), rateD), thousand);
            _mm_storeu_ps (times + i, _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high)));
        }
       #endif

        // The remainder of the block, and the whole block where SSE2 is not available.
        for (; i < n; ++i)
        {
            const float lfo = juce::jmax (1.0f, maximumDelayModulation * times[i] + centreDelay);
            times[i] = (float) (lfo * sampleRate / 1000.0);
        }
    }

    // The input is kept before the voice output overwrites the samples; the mixer below needs it.
    std::copy (samples, samples + n, dry.data());

    // The line with its feedback. Its delay is at least 1 ms, so runs of that
    // length read only what was written before them: their reads come first,
    // then their writes (the input less the fed-back output before each).
    const float shortest = RackVector::minimum (times, n);

    // A run of 0 takes the per-sample path; otherwise the block goes through in runs of at most
    // that many samples.
    const int run = line.runForPushThenPop (shortest);

    if (run == 0)
    {
        auto cursor = line.cursor (0);
        float last = lastOutput;

        for (int i = 0; i < n; ++i)
        {
            // The fed-back output of the previous sample is subtracted from the input before the
            // write, so the feedback is negative.
            cursor.push (samples[i] - last);
            const float output = cursor.pop (times[i]);
            samples[i] = output;
            last = output * feedbackVolume.getNextValue();
        }

        lastOutput = last;
        line.store (cursor);
    }
    else
    {
        const float* input = dry.data();

        // Each run reads all its delayed outputs first, then builds its input in the spent delay
        // times and writes it.
        for (int start = 0; start < n; start += run)
        {
            const int count = juce::jmin (run, n - start);
            float* out = samples + start;
            float* written = times + start;   // the times are read by then
            line.popRun (0, times + start, out, count);

            if (feedbackVolume.isSmoothing())
            {
                float last = lastOutput;

                for (int i = 0; i < count; ++i)
                {
                    written[i] = input[start + i] - last;
                    last = out[i] * feedbackVolume.getNextValue();
                }

                lastOutput = last;
            }
            else
            {
                const float gain = feedbackVolume.getTargetValue();
                // With a fixed gain the fed-back term of sample i is output i - 1 of the same run;
                // the first sample of a run takes the value carried from the run or block before.
                written[0] = input[start] - lastOutput;

                for (int i = 1; i < count; ++i)
                    written[i] = input[start + i] - out[i - 1] * gain;

                lastOutput = out[count - 1] * gain;
            }

            line.pushRun (0, written, count);
        }
    }

    // The mixer: wet times its ramp plus dry times its ramp.
    const float* drySamples = dry.data();

    // With both ramps at rest one gain pair serves the block; otherwise each pass advances its own
    // ramp sample by sample.
    if (! wetVolume.isSmoothing() && ! dryVolume.isSmoothing())
    {
        const float wetGain = wetVolume.getTargetValue(), dryGain = dryVolume.getTargetValue();

        for (int i = 0; i < n; ++i)
            samples[i] = samples[i] * wetGain + drySamples[i] * dryGain;
    }
    else
    {
        for (int i = 0; i < n; ++i)
            samples[i] *= wetVolume.getNextValue();

        for (int i = 0; i < n; ++i)
            samples[i] += drySamples[i] * dryVolume.getNextValue();
    }
}

//==============================================================================
ChorusRackUnit::ChorusRackUnit() = default;

void ChorusRackUnit::prepare (const juce::dsp::ProcessSpec& spec)
{
    maximumBlockSize = spec.maximumBlockSize;
    // A host that gives no rate is treated as 44.1 kHz.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const int blockSize = (int) juce::jmax ((juce::uint32) 1, maximumBlockSize);

    for (auto& shelf : wetShelf)
    {
        // A high shelf some 3 dB down above 14 kHz on each wet channel; at a 22.05 kHz rate the
        // corner is held at 0.45 * 22050 = 9922.5 Hz.
        shelf.setDesign (FilterDesign::makeHighShelf (sampleRate, shelfHz, shelfQ, shelfGain));
        shelf.reset();
    }

    for (auto* voice : { &voiceLeft, &voiceRight })
    {
        voice->prepare (sampleRate, blockSize);
        voice->reset();
    }

    // Both centre delays are held to 1-100 ms; the right voice sits 0.9 ms later.
    voiceLeft.setCentreDelay (juce::jlimit (1.0f, 100.0f, centreDelayMs));
    voiceRight.setCentreDelay (juce::jlimit (1.0f, 100.0f, centreDelayMs + secondVoiceDelayOffsetMs));
    voiceLeft.setDepth (0.25f);
    voiceRight.setDepth (0.295f);
    voiceLeft.setRate (0.15f);
    voiceRight.setRate (0.15525f);
    voiceLeft.setFeedback (voiceFeedback);
    voiceRight.setFeedback (voiceFeedback);
    voiceLeft.setMix (1.0f);
    voiceRight.setMix (1.0f);
    // voiceRate and voiceDepth record what the voices were given, so configureVoices passes on
    // only values that change.
    voiceRate = { 0.15f, 0.15525f };
    voiceDepth = { 0.25f, 0.295f };
    // Recorded as the plain feedback, so the first configureVoices call finds it differs from 1.2
    // times that and sets the right voice's feedback.
    voiceFeedbackRight = voiceFeedback;

    const int smearCapacity = (int) std::ceil (smearLineSeconds * sampleRate) + smearLineMargin;
    smearLine.prepare (smearCapacity, 1);
    smearDelay = (float) juce::jlimit (0, smearCapacity - 2, (int) std::lround (smearSeconds * sampleRate));

    // Rate, depth and mix keep the targets they had before prepare; on starts at 0 (off),
    // placement at 1, the smear at its stereo share.
    const auto setUp = [this] (LinearRamp& ramp, double seconds, float start)
    {
        ramp.prepare (sampleRate, seconds);
        ramp.setAtOnce (start);
    };

    setUp (rateRamp, parameterRampSeconds, rateRamp.getTargetValue());
    setUp (depthRamp, parameterRampSeconds, depthRamp.getTargetValue());
    setUp (mixRamp, parameterRampSeconds, mixRamp.getTargetValue());
    setUp (onRamp, onRampSeconds, 0.0f);
    setUp (placementRamp, placementRampSeconds, 1.0f);
    setUp (smearRamp, parameterRampSeconds, stereoSmear);

    // Two halves: the delayed right samples, then from maximumBlockSize the per-sample smear
    // share.
    smearScratch.assign ((size_t) (2 * blockSize), 0.0f);

    for (auto* buffer : { &dryCopy, &wetBuffer })
    {
        buffer->setSize (2, blockSize);
        buffer->clear();
    }

    // No placement change pending or waiting, no tail, no warm-up; mixValue starts at the middle.
    placementPost = placementPending = pendingPlacement = placementInitialised = false;
    placementHold = 0;
    placementHolding = false;
    tail = warmingUp = warmUpAfterFade = false;
    warmUpCount = 0;
    mixValue = 0.5f;
}

// Empties everything that holds past audio (shelves, both voices, the smear line); the unit's own
// on, placement and parameter ramps are left as they are.
void ChorusRackUnit::clearVoices() noexcept
{
    for (auto& shelf : wetShelf)
        shelf.reset();

    voiceLeft.reset();
    voiceRight.reset();
    smearLine.reset();
}

void ChorusRackUnit::reset() noexcept
{
    // A pending placement change is dropped: the current placement stays.
    pendingPlacement = placementPost;
    // The wet signal is silent at once, and with onRequested cleared the chorus stays off until
    // switched on again.
    onRamp.setAtOnce (0.0f);
    placementRamp.setAtOnce (1.0f);
    placementPending = placementInitialised = placementHolding = false;
    tail = onRequested = warmingUp = warmUpAfterFade = false;
    placementHold = 0;
    warmUpCount = 0;
    clearVoices();
    dryCopy.clear();
    wetBuffer.clear();
    smearRamp.setAtOnce (stereoSmear);
}

void ChorusRackUnit::setRateDepthMix (float rate, float depth, float mix) noexcept
{
    // A non-finite value falls back to its default; each is then held to its range (rate 0-10,
    // depth and mix 0-1).
    mixValue = juce::jlimit (0.0f, 1.0f, finiteOr (mix, 0.5f));
    rateRamp.setTarget (juce::jlimit (0.0f, 10.0f, finiteOr (rate, 0.15f)));
    depthRamp.setTarget (juce::jlimit (0.0f, 1.0f, finiteOr (depth, 0.25f)));
    mixRamp.setTarget (mixValue);
}

void ChorusRackUnit::setOn (bool on) noexcept
{
    if (on)
    {
        onRequested = true;

        // While a warm-up is pending or running, the fade-in waits for it to end; process() raises
        // the on ramp then.
        if (! warmingUp && warmUpCount <= 0 && ! warmUpAfterFade)
            onRamp.setTarget (1.0f);
    }
    else
    {
        // Switching off cancels any warm-up and fades the wet signal out.
        onRequested = false;
        warmingUp = false;
        warmUpAfterFade = false;
        warmUpCount = 0;
        onRamp.setTarget (0.0f);
    }
}

void ChorusRackUnit::setPlacement (bool post) noexcept
{
    // The first placement, or one given while nothing is mixed in yet, is taken at once with no
    // fade.
    if (! placementInitialised || warmingUp || warmUpCount > 0)
    {
        placementInitialised = true;
        placementPost = pendingPlacement = post;
        placementPending = placementHolding = false;
        placementHold = 0;
        placementRamp.setAtOnce (1.0f);
        return;
    }

    if (! placementPending)
    {
        // A real change fades the wet signal out first; the switch is made once that fade is over.
        if (post != placementPost)
        {
            placementPending = true;
            pendingPlacement = post;
            placementRamp.setTarget (0.0f);
        }
    }
    else
    {
        // May return to the current place; the cycle still completes, silently.
        pendingPlacement = post;
    }
}

void ChorusRackUnit::applyPendingPlacement() noexcept
{
    // Only once the placement fade has come to rest at or below silent: the voices are cleared,
    // and the fade back in waits placementHold samples, at 48 kHz 0.049 * 48000 = 2352.
    if (placementPending && placementRamp.getCurrentValue() <= silent && ! placementRamp.isMoving())
    {
        placementRamp.setAtOnce (0.0f);
        placementPost = pendingPlacement;
        placementPending = false;
        clearVoices();
        wetBuffer.clear();
        placementHold = juce::jmax (1, (int) std::lround ((centreDelayMs + placementWaitExtraMs) * 0.001 * juce::jmax (1.0, sampleRate)));
        placementHolding = true;
    }
}

void ChorusRackUnit::beginWarmUp() noexcept
{
    onRequested = true;
    warmingUp = true;
    warmUpAfterFade = false;
    onRamp.setAtOnce (0.0f);
    const float warmUpMs = centreDelayMs * (float) (1 + warmUpFeedbackReturns) + warmUpExtraMs;
    // At 48 kHz the 64 ms warm-up counts 3072 samples.
    warmUpCount = juce::jmax (0, (int) std::lround (juce::jmax (1.0, sampleRate) * warmUpMs * 0.001));
}

void ChorusRackUnit::startWarmUp() noexcept
{
    // Already silent: the warm-up can start now; otherwise process() starts it once the fade-out
    // reaches silence.
    if (isSilent())
    {
        beginWarmUp();
        return;
    }

    // The wet signal is still audible: fade it out first, then warm up.
    onRequested = true;
    warmUpAfterFade = true;
    onRamp.setTarget (0.0f);
}

bool ChorusRackUnit::isSilent() const noexcept
{
    // Faded out and at rest, not merely heading down.
    return onRamp.getCurrentValue() <= silent && ! onRamp.isMoving();
}

bool ChorusRackUnit::isActive() const noexcept
{
    // True while anything is under way or still has to be heard: a tail, a warm-up, a request to
    // be on, a moving ramp, or an on target above silent.
    return tail || warmingUp || onRequested || warmUpAfterFade || warmUpCount > 0
        || onRamp.isMoving() || placementRamp.isMoving() || mixRamp.isMoving()
        || onRamp.getTargetValue() > silent;
}

void ChorusRackUnit::switchOff() noexcept
{
    // Only marks the tail; process() resets the unit at the first block whose combined wet gain is
    // fully silent with its ramps at rest.
    tail = true;
}

void ChorusRackUnit::switchOn (bool wasSilent) noexcept
{
    tail = false;

    // A unit that was silent starts from empty voices.
    if (wasSilent)
        reset();

    startWarmUp();
}

void ChorusRackUnit::transportStarted (float mixParameter) noexcept
{
    // Only when the mix parameter is above silent.
    if (mixParameter > silent)
    {
        tail = false;
        startWarmUp();
    }
}

void ChorusRackUnit::configureVoices (float rate, float depth) noexcept
{
    // From rate 0.15 and depth 0.25: left 0.165 Hz at depth 0.3375; right 1.035 * 0.165 + 0.03 =
    // 0.200775 Hz at depth 0.39825.
    const float leftRate = juce::jlimit (0.02f, 10.0f, 1.1f * rate);
    const float leftDepth = juce::jlimit (0.0f, 1.0f, 1.35f * depth);
    const float rightRate = juce::jlimit (0.02f, 10.0f, 1.035f * leftRate + 0.03f);
    const float rightDepth = juce::jlimit (0.0f, 1.0f, 1.18f * leftDepth);

    if (leftRate != voiceRate[0])   { voiceLeft.setRate (leftRate);    voiceRate[0] = leftRate; }
    if (rightRate != voiceRate[1])  { voiceRight.setRate (rightRate);  voiceRate[1] = rightRate; }
    if (leftDepth != voiceDepth[0]) { voiceLeft.setDepth (leftDepth);  voiceDepth[0] = leftDepth; }
    if (rightDepth != voiceDepth[1]) { voiceRight.setDepth (rightDepth); voiceDepth[1] = rightDepth; }

    // The right voice runs 1.2 times the left voice's feedback once processing
    // starts; centre delays and the full-wet mix stay as prepared.
    const float rightFeedback = rightFeedbackFactor * voiceFeedback;

    if (voiceFeedbackRight != rightFeedback)
    {
        voiceLeft.setFeedback (voiceFeedback);
        voiceRight.setFeedback (rightFeedback);
        voiceFeedbackRight = rightFeedback;
    }
}

void ChorusRackUnit::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const int N = (int) block.getNumSamples();
    const int blockChannels = (int) block.getNumChannels();

    // An empty block, or one larger than prepare allowed, passes through untouched.
    if (blockChannels == 0 || N == 0 || (juce::uint32) N > maximumBlockSize)
        return;

    juce::ScopedNoDenormals noDenormals;
    // At most two channels are used; a mono block feeds its one channel to both voices.
    const int n = juce::jmin (2, blockChannels);

    // 2. The wait after a placement flip.
    if (placementHolding)
    {
        // Counts down by the block; at 0 the placement ramp starts fading the wet signal back in.
        placementHold = juce::jmax (0, placementHold - N);

        if (placementHold == 0)
        {
            placementRamp.setTarget (1.0f);
            placementHolding = false;
        }
    }

    // A warm-up that waited for the wet signal to fade out starts now.
    if (warmUpAfterFade && isSilent())
        beginWarmUp();

    // 3. End of the warm-up.
    if (warmingUp && warmUpCount <= 0)
    {
        // A warm-up whose count ran out in a block before this one ends here; the fade-in starts
        // only if the chorus is still wanted on.
        warmingUp = false;

        if (onRequested)
            onRamp.setTarget (1.0f);
    }

    // 4. The dry copy, cleaned so that the voices never take in a non-finite
    // sample (a NaN would circulate in their feedback for good).
    {
        const float* inL = block.getChannelPointer (0);
        const float* inR = n > 1 ? block.getChannelPointer (1) : inL;
        float* dryL = dryCopy.getWritePointer (0);
        float* dryR = dryCopy.getWritePointer (1);

        RackVector::finiteOr (inL, 0.0f, dryL, N);
        RackVector::finiteOr (inR, dryL, dryR, N);
    }

    // 5.
    const auto on = RampEnds::read (onRamp, N);
    const auto mix = RampEnds::read (mixRamp, N);
    const auto placement = RampEnds::read (placementRamp, N);
    const auto rate = RampEnds::read (rateRamp, N);
    const auto depth = RampEnds::read (depthRamp, N);
    const auto smear = RampEnds::read (smearRamp, N);

    // 6.
    const float g = juce::jlimit (0.0f, 1.0f, mix.average() * on.average() * placement.average());
    const bool rampsResting = ! onRamp.isMoving() && ! placementRamp.isMoving() && ! mixRamp.isMoving();

    // 7. A switched-off chorus resets itself at its first silent block.
    if (tail && ! warmingUp && g <= fullySilent && rampsResting)
    {
        // The block is left as it came in: dry.
        reset();
        tail = false;
        return;
    }

    // 8. Idle.
    if (! onRequested && ! warmingUp && ! placementPending && ! placementHolding && g <= fullySilent && rampsResting)
        return;

    // 9. Mono input gets less smear.
    {
        bool monoInput = true;

        if (n == 2)
        {
            const float* dryL = dryCopy.getReadPointer (0);
            const float* dryR = dryCopy.getReadPointer (1);
            double difference = 0.0, level = 0.0;

            // L = 1 and R = 0.9999 on every sample give 1e-4 / 1.9999, about 5e-5: mono. Silence
            // gives a ratio of 0 and counts as mono too.
            for (int i = 0; i < juce::jmin (monoProbeSamples, N); ++i)
            {
                difference += std::abs ((double) dryL[i] - (double) dryR[i]);
                level += std::abs ((double) dryL[i]) + std::abs ((double) dryR[i]);
            }

            const double ratio = level > 1.0e-9 ? difference / level : 0.0;
            monoInput = ratio < monoRatio;
        }

        smearRamp.setTarget (monoInput ? monoSmear : stereoSmear);
    }

    // 10. Voice settings from the block averages.
    configureVoices (juce::jlimit (0.0f, 10.0f, rate.average()), juce::jlimit (0.0f, 1.0f, depth.average()));

    // 11. The voices, fully wet.
    for (int c = 0; c < 2; ++c)
        wetBuffer.copyFrom (c, 0, dryCopy, c, 0, N);

    // Each voice works in place on its own channel.
    voiceLeft.process (wetBuffer.getWritePointer (0), N);
    voiceRight.process (wetBuffer.getWritePointer (1), N);

    // 12. and 13. Shelf on both wet channels, smear on the right one.
    {
        float* wetL = wetBuffer.getWritePointer (0);
        float* wetR = wetBuffer.getWritePointer (1);

        // Non-finite voice output is zeroed before the shelf, so it never enters the shelf's
        // state.
        RackVector::finiteOr (wetL, 0.0f, wetL, N);
        RackVector::finiteOr (wetR, 0.0f, wetR, N);
        RackBiquad::processPair (wetShelf[0], wetL, wetShelf[1], wetR, N);

        // The smear reads only what it wrote a few samples before, so the reads
        // of a run shorter than that come first.
        const int run = smearLine.runForPushThenPop (smearDelay);
        float* delayed = smearScratch.data();

        if (run == 0)
        {
            auto cursor = smearLine.cursor (0);

            for (int i = 0; i < N; ++i)
            {
                cursor.push (wetR[i]);
                delayed[i] = cursor.pop (smearDelay);
            }

            smearLine.store (cursor);
        }
        else
        {
            for (int start = 0; start < N; start += run)
            {
                const int count = juce::jmin (run, N - start);
                smearLine.popRun (0, smearDelay, delayed + start, count);
                smearLine.pushRun (0, wetR + start, count);
            }
        }

        RackVector::finiteOr (delayed, wetR, delayed, N);
        // The smear share on its block's straight line, held within 0-1.
        float* share = smearScratch.data() + maximumBlockSize;
        RackVector::limitedRamp (smear.first, smear.slope, 0.0f, 1.0f, share, N);

        // A share of 0.2 keeps 80% of the right channel as it is and blends in 20% delayed.
        for (int i = 0; i < N; ++i)
            wetR[i] = (1.0f - share[i]) * wetR[i] + share[i] * delayed[i];
    }

    // 14. While warming up the voices run but nothing is mixed in.
    if (warmingUp && warmUpCount > 0)
    {
        // The voices have run so their lines fill, but the block returns dry.
        warmUpCount = juce::jmax (0, warmUpCount - N);

        // When the count runs out here, the fade-in starts from the next block.
        if (warmUpCount == 0 && onRequested)
        {
            warmingUp = false;
            onRamp.setTarget (1.0f);
        }

        return;
    }

    // 15. Equal-power mix.
    const float* dryL = dryCopy.getReadPointer (0);
    const float* dryR = dryCopy.getReadPointer (1);
    const float* wetL = wetBuffer.getReadPointer (0);
    const float* wetR = wetBuffer.getReadPointer (1);
    float* outL = block.getChannelPointer (0);
    // A mono block writes only its left channel; the right wet signal is computed and dropped.
    float* outR = n > 1 ? block.getChannelPointer (1) : nullptr;
    // When all three ramps are flat within the block, one gain pair serves every sample: on 1, mix
    // 0.5 and placement 1 give a share of 0.5, an angle of pi / 4, and dry = wet, about 0.7071.
    const bool constantShare = on.slope == 0.0f && mix.slope == 0.0f && placement.slope == 0.0f;
    auto gains = EqualPowerGains::forShare (juce::jlimit (0.0f, 1.0f, on.first * mix.first * placement.first));

    if (constantShare)
    {
        // The wet buffer is scratch from here: it takes the cleaned wet signal.
        float* cleanL = wetBuffer.getWritePointer (0);
        float* cleanR = wetBuffer.getWritePointer (1);
        RackVector::finiteOr (cleanL, 0.0f, cleanL, N);
        // A non-finite right sample falls back to the left one.
        RackVector::finiteOr (cleanR, cleanL, cleanR, N);

        for (int i = 0; i < N; ++i)
            outL[i] = gains.dry * dryL[i] + gains.wet * cleanL[i];

        if (outR != nullptr)
            for (int i = 0; i < N; ++i)
                outR[i] = gains.dry * dryR[i] + gains.wet * cleanR[i];

        return;
    }

    // Otherwise the gains follow the ramps' straight lines sample by sample.
    for (int i = 0; i < N; ++i)
    {
        gains = EqualPowerGains::forShare (juce::jlimit (0.0f, 1.0f, on.at (i) * mix.at (i) * placement.at (i)));

        const float wl = finiteOr (wetL[i], 0.0f);
        // A non-finite right wet sample takes the cleaned left one.
        const float wr = finiteOr (wetR[i], wl);
        outL[i] = gains.dry * dryL[i] + gains.wet * wl;

        if (outR != nullptr)
            outR[i] = gains.dry * dryR[i] + gains.wet * wr;
    }
}
