/*
 * Stereo chorus built from two modulated voices run fully wet. The wet signal gets a high-shelf
 * cut, the right wet channel gets a short smear delay, and the result is mixed with the dry signal
 * by equal-power gains. The wet share is the product of the on, mix and placement ramps. Switching
 * on warms up first: the voices run for the centre delay plus 14 ms with nothing mixed in, after
 * an optional fade-out. A placement change fades the wet share to 0. applyPendingPlacement then
 * swaps the placement, clears the voices and starts a hold, which process counts down before
 * fading back in.
 */
#include "ChorusRackUnit.h"

#include "EqualPowerGains.h"
#include "RampEnds.h"

#include <cmath>

namespace
{
    // Ramp lengths in seconds for the rate, depth, mix and smear ramps, the on switch and the
    // placement fade.
    constexpr double parameterRampSeconds = 0.023;
    constexpr double onRampSeconds = 0.02;
    constexpr double placementRampSeconds = 0.035;

    constexpr float shelfHz = 14000.0f;
    constexpr float shelfQ = 0.707f;
    constexpr float shelfGain = 0.70794578f;          // 10^-0.15, -3 dB
    // prepare caps the shelf frequency to this share of the sample rate.
    constexpr float shelfNyquistShare = 0.45f;
    // The smear line holds 5 ms plus a margin. The smear itself is 0.45 ms; for example, at 48 kHz
    // that is 21.6 samples, rounded to 22.
    constexpr double smearLineSeconds = 0.005;
    constexpr int smearLineMargin = 8;
    constexpr double smearSeconds = 0.00045;
    // Share of the delayed copy mixed into the right wet channel: 20% for stereo input and 5% for
    // mono.
    constexpr float stereoSmear = 0.2f;
    constexpr float monoSmear = 0.05f;
    // Input counts as mono when, over the first 32 samples, the summed channel difference is under
    // 1e-4 of the summed level.
    constexpr int monoProbeSamples = 32;
    constexpr double monoRatio = 0.0001;

    // Offsets the right voice's centre delay from the left one's.
    constexpr float secondVoiceDelayOffsetMs = 0.9f;
    constexpr float rightFeedbackFactor = 1.2f;
    constexpr float placementWaitExtraMs = 24.0f;     // after the centre delay: 49 ms
    constexpr float warmUpExtraMs = 14.0f;            // after the centre delay: 39 ms
    // An on ramp at or below silent counts as silent for switching. A wet share at or below
    // fullySilent lets process stop or reset.
    constexpr float silent = 1.0e-4f;
    constexpr float fullySilent = 1.0e-6f;

    // Returns the fallback for NaN or infinite input.
    inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }
}

ChorusRackUnit::ChorusRackUnit() = default;

void ChorusRackUnit::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Stored for process, which ignores any block larger than this.
    maximumBlockSize = spec.maximumBlockSize;
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const int blockSize = (int) juce::jmax ((juce::uint32) 1, maximumBlockSize);
    const juce::dsp::ProcessSpec mono { sampleRate, (juce::uint32) blockSize, 1 };

    for (auto& shelf : wetShelf)
    {
        shelf.setDesign (juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
            sampleRate, juce::jmin (shelfHz, shelfNyquistShare * (float) sampleRate), shelfQ, shelfGain));
        shelf.reset();
    }

    for (auto* voice : { &voiceLeft, &voiceRight })
    {
        voice->prepare (mono);
        voice->reset();
    }

    // Centre delays are clamped to 1–100 ms before reaching the voices.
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
    // These caches mirror what the voices were given, so configureVoices only calls setters when a
    // value changes.
    voiceRate = { 0.15f, 0.15525f };
    voiceDepth = { 0.25f, 0.295f };
    // This holds the unscaled value, so the first configureVoices call sees 1.2 times it as a
    // change and sets the right voice's feedback, unless voiceFeedback is 0.
    voiceFeedbackRight = voiceFeedback;

    const int smearCapacity = (int) std::ceil (smearLineSeconds * sampleRate) + smearLineMargin;
    smearLine.prepare (smearCapacity, 1);
    // The smear delay is clamped so a read always stays inside the line.
    smearDelay = (float) juce::jlimit (0, smearCapacity - 2, (int) std::lround (smearSeconds * sampleRate));

    const auto setUp = [this] (LinearRamp& ramp, double seconds, float start)
    {
        ramp.prepare (sampleRate, seconds);
        ramp.setAtOnce (start);
    };

    // The rate, depth and mix ramps restart at their previous targets, so settings survive a
    // prepare. The on ramp starts at 0 and the placement ramp at 1.
    setUp (rateRamp, parameterRampSeconds, rateRamp.getTargetValue());
    setUp (depthRamp, parameterRampSeconds, depthRamp.getTargetValue());
    setUp (mixRamp, parameterRampSeconds, mixRamp.getTargetValue());
    setUp (onRamp, onRampSeconds, 0.0f);
    setUp (placementRamp, placementRampSeconds, 1.0f);
    setUp (smearRamp, parameterRampSeconds, stereoSmear);

    for (auto* buffer : { &dryCopy, &wetBuffer })
    {
        buffer->setSize (2, blockSize);
        buffer->clear();
    }

    placementPost = placementPending = pendingPlacement = placementInitialised = false;
    placementHold = 0;
    placementHolding = false;
    tail = warmingUp = warmUpAfterFade = false;
    warmUpCount = 0;
    mixValue = 0.5f;
}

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
    // A pending placement is dropped by returning it to the current one.
    pendingPlacement = placementPost;
    // The on ramp snaps to 0 and onRequested is cleared, so after a reset the unit stays idle
    // until it is switched on again.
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
    // Non-finite values fall back to the defaults, then everything is clamped.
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

        // While a warm-up is running or queued, the on ramp stays down. The end of the warm-up
        // raises it instead.
        if (! warmingUp && warmUpCount <= 0 && ! warmUpAfterFade)
            onRamp.setTarget (1.0f);
    }
    else
    {
        // Switching off cancels any running or queued warm-up.
        onRequested = false;
        warmingUp = false;
        warmUpAfterFade = false;
        warmUpCount = 0;
        onRamp.setTarget (0.0f);
    }
}

void ChorusRackUnit::setPlacement (bool post) noexcept
{
    // The first call, or any call during a warm-up, switches at once with no fade, because the
    // warm-up mixes nothing in.
    if (! placementInitialised || warmingUp || warmUpCount > 0)
    {
        placementInitialised = true;
        placementPost = pendingPlacement = post;
        placementPending = placementHolding = false;
        placementHold = 0;
        placementRamp.setAtOnce (1.0f);
        return;
    }

    // A fade starts only for a real change. A repeat of the current place while idle does nothing.
    if (! placementPending)
    {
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
    // Acts only once the fade has settled at silence. Swapping earlier would be audible.
    if (placementPending && placementRamp.getCurrentValue() <= silent && ! placementRamp.isMoving())
    {
        placementRamp.setAtOnce (0.0f);
        placementPost = pendingPlacement;
        placementPending = false;
        clearVoices();
        wetBuffer.clear();
        // For example, a 25 ms centre delay at 48 kHz holds for (25 + 24) × 48 = 2352 samples, so
        // the cleared voices refill before the fade back in.
        placementHold = juce::jmax (1, (int) std::lround ((centreDelayMs + placementWaitExtraMs) * 0.001 * juce::jmax (1.0, sampleRate)));
        placementHolding = true;
    }
}

void ChorusRackUnit::beginWarmUp() noexcept
{
    onRequested = true;
    warmingUp = true;
    warmUpAfterFade = false;
    // The on ramp snaps to 0, because this only runs when the wet signal is already silent.
    onRamp.setAtOnce (0.0f);
    // For example, a 25 ms centre delay at 48 kHz gives 39 × 48 = 1872 samples of warm-up.
    warmUpCount = juce::jmax (0, (int) std::lround (juce::jmax (1.0, sampleRate) * (centreDelayMs + warmUpExtraMs) * 0.001));
}

void ChorusRackUnit::startWarmUp() noexcept
{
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
    // Silent means the on ramp has settled at or below the threshold, not merely passing through
    // it.
    return onRamp.getCurrentValue() <= silent && ! onRamp.isMoving();
}

bool ChorusRackUnit::isActive() const noexcept
{
    // True while any flag, countdown, moving ramp or nonzero on target could still change the
    // output.
    return tail || warmingUp || onRequested || warmUpAfterFade || warmUpCount > 0
        || onRamp.isMoving() || placementRamp.isMoving() || mixRamp.isMoving()
        || onRamp.getTargetValue() > silent;
}

void ChorusRackUnit::switchOff() noexcept
{
    // Only marks a tail. process resets the unit at the first block whose wet share is silent with
    // all of its ramps at rest.
    tail = true;
}

void ChorusRackUnit::switchOn (bool wasSilent) noexcept
{
    tail = false;

    // After a silent spell the unit is reset, so stale voice state is never heard.
    if (wasSilent)
        reset();

    startWarmUp();
}

void ChorusRackUnit::transportStarted (float mixParameter) noexcept
{
    // A warm-up starts only when the mix parameter is above silence.
    if (mixParameter > silent)
    {
        tail = false;
        startWarmUp();
    }
}

void ChorusRackUnit::configureVoices (float rate, float depth) noexcept
{
    // For example, rate 0.15 and depth 0.25 give a left rate of 0.165 and depth of 0.3375, and a
    // right rate of 0.200775 and depth of 0.39825.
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

    // Empty blocks and blocks over the prepared size pass through untouched.
    if (blockChannels == 0 || N == 0 || (juce::uint32) N > maximumBlockSize)
        return;

    juce::ScopedNoDenormals noDenormals;
    // At most two channels are used. A mono block gets only the left result.
    const int n = juce::jmin (2, blockChannels);

    // 2. The wait after a placement flip.
    if (placementHolding)
    {
        // The hold counts down by whole blocks, so it can end up to a block late.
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
        // This catches a warm-up whose count is already 0, such as one of zero length.
        warmingUp = false;

        if (onRequested)
            onRamp.setTarget (1.0f);
    }

    // 4. The dry copy, cleaned so that the voices never take in a non-finite
    // sample (a NaN would circulate in their feedback for good).
    {
        const float* inL = block.getChannelPointer (0);
        // Mono input feeds both dry channels. A non-finite right sample falls back to the cleaned
        // left sample.
        const float* inR = n > 1 ? block.getChannelPointer (1) : inL;
        float* dryL = dryCopy.getWritePointer (0);
        float* dryR = dryCopy.getWritePointer (1);

        for (int i = 0; i < N; ++i)
        {
            dryL[i] = finiteOr (inL[i], 0.0f);
            dryR[i] = finiteOr (inR[i], dryL[i]);
        }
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
        // reset clears tail along with the other flags. The block returns dry, with the voices
        // cleared.
        reset();
        tail = false;
        return;
    }

    // 8. Idle.
    if (! onRequested && ! warmingUp && ! placementPending && ! placementHolding && g <= fullySilent && rampsResting)
        return;

    // 9. Mono input gets less smear.
    {
        // Single-channel input always counts as mono.
        bool monoInput = true;

        if (n == 2)
        {
            const float* dryL = dryCopy.getReadPointer (0);
            const float* dryR = dryCopy.getReadPointer (1);
            double difference = 0.0, level = 0.0;

            for (int i = 0; i < juce::jmin (monoProbeSamples, N); ++i)
            {
                difference += std::abs ((double) dryL[i] - (double) dryR[i]);
                level += std::abs ((double) dryL[i]) + std::abs ((double) dryR[i]);
            }

            // Identical channels give a ratio of 0, so mono. An all-silent probe also counts as
            // mono.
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

    {
        juce::dsp::AudioBlock<float> wet (wetBuffer);
        auto left = wet.getSubBlock (0, (size_t) N).getSingleChannelBlock (0);
        auto right = wet.getSubBlock (0, (size_t) N).getSingleChannelBlock (1);
        voiceLeft.process (juce::dsp::ProcessContextReplacing<float> (left));
        voiceRight.process (juce::dsp::ProcessContextReplacing<float> (right));
    }

    // 12. and 13. Shelf on both wet channels, smear on the right one.
    {
        float* wetL = wetBuffer.getWritePointer (0);
        float* wetR = wetBuffer.getWritePointer (1);

        for (int i = 0; i < N; ++i)
        {
            // Each sample is cleaned again before the shelf, so a non-finite voice output never
            // enters the filter state.
            wetL[i] = wetShelf[0].process (finiteOr (wetL[i], 0.0f));
            const float right = wetShelf[1].process (finiteOr (wetR[i], 0.0f));

            smearLine.pushSample (0, right);
            const float delayed = finiteOr (smearLine.popSample (0, smearDelay, true), right);
            const float s = juce::jlimit (0.0f, 1.0f, smear.at (i));
            // For example, with s = 0.2 the right channel is 80% direct and 20% delayed by about
            // 0.45 ms.
            wetR[i] = (1.0f - s) * right + s * delayed;
        }
    }

    // 14. While warming up the voices run but nothing is mixed in.
    if (warmingUp && warmUpCount > 0)
    {
        // The voices have already run this block, so their lines keep filling while the output
        // stays dry.
        warmUpCount = juce::jmax (0, warmUpCount - N);

        if (warmUpCount == 0 && onRequested)
        {
            warmingUp = false;
            onRamp.setTarget (1.0f);
        }

        // Returning here leaves the block dry for the whole warm-up.
        return;
    }

    // 15. Equal-power mix.
    const float* dryL = dryCopy.getReadPointer (0);
    const float* dryR = dryCopy.getReadPointer (1);
    const float* wetL = wetBuffer.getReadPointer (0);
    const float* wetR = wetBuffer.getReadPointer (1);
    float* outL = block.getChannelPointer (0);
    float* outR = n > 1 ? block.getChannelPointer (1) : nullptr;
    // When none of the three ramps moves, one set of gains serves the block. Otherwise they are
    // recomputed per sample.
    const bool constantShare = on.slope == 0.0f && mix.slope == 0.0f && placement.slope == 0.0f;
    auto gains = EqualPowerGains::forShare (juce::jlimit (0.0f, 1.0f, on.first * mix.first * placement.first));

    for (int i = 0; i < N; ++i)
    {
        if (! constantShare)
            gains = EqualPowerGains::forShare (juce::jlimit (0.0f, 1.0f, on.at (i) * mix.at (i) * placement.at (i)));

        const float wl = finiteOr (wetL[i], 0.0f);
        // A non-finite right wet sample falls back to the left one.
        const float wr = finiteOr (wetR[i], wl);
        outL[i] = gains.dry * dryL[i] + gains.wet * wl;

        if (outR != nullptr)
            outR[i] = gains.dry * dryR[i] + gains.wet * wr;
    }
}
