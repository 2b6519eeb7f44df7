/*
 * A level-dependent cut at one centre frequency. A band-pass detector feeds an attack/release
 * envelope. Every controlPeriod samples, runControlStep turns that envelope into a target cut in
 * dB through a soft-knee curve, capped by range times amount. The cut then glides linearly to that
 * target over the next period, and the cut filter, a peaking biquad with the detector's centre and
 * Q, is redesigned whenever the gliding value changes. setParameters only stores targets, which
 * process hands to the setting ramps at the start of each block, so prepare must come first.
 */
#include "UnmudProcessor.h"
#include "dsp/common/FilterStateSnap.h"

#include <cmath>

namespace
{
    constexpr float linkRampSeconds = 0.01f;
    constexpr float settingRampSeconds = 0.023f;
    constexpr float constructionThresholdDb = -6.0f;
    constexpr float constructionRangeDb = 6.0f;
    constexpr float constructionAmount = 1.0f;
    constexpr float constructionLink = 1.0f;
    constexpr float constructionKneeDb = 4.0f;

    // setParameters always uses this range and clamps its threshold to these limits; the
    // construction values above hold only until its first call.
    constexpr float ownerRangeDb = 12.0f;
    constexpr float ownerMinThresholdDb = -24.0f;
    constexpr float ownerMaxThresholdDb = 0.0f;

    constexpr float movedDb = 0.0001f;          // a target that moves less does not start a glide
    constexpr float cuttingDb = 0.0001f;        // a deeper cut counts as cutting
    constexpr float tailDb = 0.001f;
    constexpr float ringingLevel = 1e-6f;    // cut-filter state below this is inaudible when dropped
    constexpr float noCutLimitDb = 1e-6f;
    constexpr float levelFloor = 1e-12f;
    constexpr float levelDbFloor = -1000.0f;
    constexpr float stateFlushLevel = 1e-20f;

    // The ramp lengths are floor(rate x factor) with single-precision factors:
    // 440 and 1014 samples at 44.1 kHz, 479 and 1104 at 48 kHz.
    void prepareRamp (LinearRamp& ramp, float rate, float seconds, float value) noexcept
    {
        ramp.prepare ((double) rate, (double) seconds);
        // Starting at the value means a fresh prepare never glides in from an earlier setting.
        ramp.setAtOnce (value);
    }

    // Sets the ramp heading for target when that is a new target.
    void head (LinearRamp& ramp, float target) noexcept
    {
        // process calls this for every ramp at each block start, so only a changed target reaches
        // setTarget.
        if (ramp.getTargetValue() != target)
            ramp.setTarget (target);
    }

    // Reads the value for a control period's first sample and skips the other rest samples, so
    // each control step uses exactly controlPeriod ramp steps; with a period of 32, one value is
    // read and 31 skipped.
    float stepOnce (LinearRamp& ramp, int rest) noexcept
    {
        const float value = ramp.getNextValue();
        ramp.skip (rest);
        return value;
    }
}

void UnmudProcessor::Biquad::flushTiny() noexcept
{
    // Runs once per block after the sample loop, not per sample, with stateFlushLevel as the
    // threshold.
    FilterStateSnap::snapTogether (stateFlushLevel, s1, s2);
}

UnmudProcessor::UnmudProcessor() = default;

//==============================================================================
void UnmudProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Only the sample rate is used; the instance always runs one channel.
    prepare (spec.sampleRate);
}

void UnmudProcessor::prepare (double newSampleRate)
{
    // The floor of 1 keeps the coefficient exponents and the centre-frequency ratio away from a
    // division by zero.
    sampleRate = (float) juce::jmax (1.0, newSampleRate);
    numChannels = 1;
    prepared = true;

    // Targets go back to the construction defaults, so settings from an earlier setParameters are
    // dropped until it is called again.
    thresholdTargetDb = constructionThresholdDb;
    rangeTargetDb = constructionRangeDb;
    amountTarget = constructionAmount;
    stereoLinkTarget = constructionLink;
    kneeTargetDb = constructionKneeDb;

    // The envelope moves 1 - k of the way toward the detector output each sample, covering about
    // 63% of a step in attackSeconds or releaseSeconds.
    attackCoeff = std::exp (-1.0f / (sampleRate * attackSeconds));
    releaseCoeff = std::exp (-1.0f / (sampleRate * releaseSeconds));

    channelFilters.assign ((size_t) numChannels, {});
    envelopes.assign ((size_t) numChannels, 0.0f);
    appliedCutDb.assign ((size_t) numChannels, 0.0f);
    currentCutDb.assign ((size_t) numChannels, 0.0f);
    targetCutDb.assign ((size_t) numChannels, 0.0f);
    cutStepDb.assign ((size_t) numChannels, 0.0f);

    prepareRamp (linkRamp, sampleRate, linkRampSeconds, stereoLinkTarget);
    prepareRamp (thresholdRamp, sampleRate, settingRampSeconds, thresholdTargetDb);
    prepareRamp (rangeRamp, sampleRate, settingRampSeconds, rangeTargetDb);
    prepareRamp (amountRamp, sampleRate, settingRampSeconds, amountTarget);
    prepareRamp (kneeRamp, sampleRate, settingRampSeconds, kneeTargetDb);

    // Current values equal the targets, so the first block starts settled; with range 6 and amount
    // 1, maxCutDb becomes min(6, deepestCutDb).
    controlCounter = 0;
    controlPeriod = controlPeriodSamples;
    thresholdDb = thresholdTargetDb;
    rangeDb = rangeTargetDb;
    amount = amountTarget;
    kneeDb = kneeTargetDb;
    link = stereoLinkTarget;
    maxCutDb = juce::jlimit (0.0f, deepestCutDb, rangeDb * amount);
    gainReductionDb = idleReductionDb;

    // At a cut of 0 dB the cut filter's numerator equals its denominator, so after reset it passes
    // the signal unchanged.
    designFilters();
    reset();
}

void UnmudProcessor::reset() noexcept
{
    for (auto& f : channelFilters)
    {
        f.detector.clear();
        f.cut.clear();
    }

    std::fill (envelopes.begin(), envelopes.end(), 0.0f);
    std::fill (appliedCutDb.begin(), appliedCutDb.end(), 0.0f);
    std::fill (currentCutDb.begin(), currentCutDb.end(), 0.0f);
    std::fill (targetCutDb.begin(), targetCutDb.end(), 0.0f);
    std::fill (cutStepDb.begin(), cutStepDb.end(), 0.0f);

    // Ending any glide here leaves the setting ramps as they are; only the cut and the filter
    // states return to rest.
    rampSamplesLeft = 0;
    controlCounter = 0;
    linkedLevel = 0.0f;
    gainReductionDb = idleReductionDb;
    designFilters();
}

void UnmudProcessor::setParameters (bool unmudOn, float newThresholdDb) noexcept
{
    // A non-finite threshold falls back to -6 dB; a finite one is clamped, so -30 becomes -24.
    thresholdTargetDb = std::isfinite (newThresholdDb)
                            ? juce::jlimit (ownerMinThresholdDb, ownerMaxThresholdDb, newThresholdDb)
                            : constructionThresholdDb;
    rangeTargetDb = ownerRangeDb;
    // Off sets amount to 0, so range times amount, the cut ceiling, glides to 0 over the 23 ms
    // ramp instead of stopping at once.
    amountTarget = unmudOn ? 1.0f : 0.0f;
    stereoLinkTarget = 0.0f;
}

//==============================================================================
void UnmudProcessor::designFilters() noexcept
{
    // The centre is capped at maxCentreFraction of the sample rate; sin and cos are kept for
    // designCut.
    const float f = juce::jmin (maxCentreFraction * sampleRate, centreHz);
    const float w = juce::MathConstants<float>::twoPi * f / sampleRate;
    designSin = std::sin (w);
    designCos = std::cos (w);

    // Band-pass with unity gain at the centre; alpha = sin w, that is Q = 0.5.
    const float s = designSin, c = designCos;
    // Dividing by a0 = 1 + sin w normalises the coefficients, so a0 itself is never stored.
    const float k = 1.0f / (1.0f + s);

    for (auto& cf : channelFilters)
    {
        auto& d = cf.detector;
        d.b0 = s * k;
        d.b1 = 0.0f;
        d.b2 = -s * k;
        d.a1 = -2.0f * c * k;
        d.a2 = (1.0f - s) * k;
    }

    // Each cut filter is redesigned at its current gliding cut, which is 0 after reset.
    for (size_t i = 0; i < channelFilters.size(); ++i)
        designCut (channelFilters[i].cut, currentCutDb.empty() ? 0.0f : currentCutDb[i]);
}

void UnmudProcessor::designCut (Biquad& filter, float cutDb) const noexcept
{
    const float s = designSin, c = designCos;
    // The centre gain is a squared, which is -cutDb: a cut of 6 dB gives a of about 0.708 and a
    // centre gain of about 0.501.
    const float a = std::pow (10.0f, -cutDb / 40.0f);
    const float k = 1.0f / (1.0f + s / a);

    filter.b0 = (1.0f + s * a) * k;
    filter.b1 = -2.0f * c * k;
    filter.b2 = (1.0f - s * a) * k;
    filter.a1 = -2.0f * c * k;
    filter.a2 = (1.0f - s / a) * k;
}

float UnmudProcessor::computeCutDb (float levelDb, float threshold, float knee, float maxCut) noexcept
{
    if (maxCut <= noCutLimitDb)
        return 0.0f;

    // Threshold -6 and knee 4 give h = 2: a level of -3 is past the knee, giving 3 x cutPerDbOver;
    // a level of -6 gives d = 2 and 0.5 x cutPerDbOver; below -8 there is no cut. The two branches
    // meet at threshold + h.
    const float h = juce::jmax (knee, 0.0f) * 0.5f;
    float over = 0.0f;

    if (h > 1e-6f)
    {
        if (levelDb >= threshold + h)
            over = (levelDb - threshold) * cutPerDbOver;
        else if (levelDb > threshold - h)
        {
            const float d = levelDb - (threshold - h);
            over = d * d * cutPerDbOver / (2.0f * juce::jmax (knee, 1e-6f));
        }
    }
    else if (levelDb > threshold)
    {
        over = (levelDb - threshold) * cutPerDbOver;
    }

    return over < 0.0f ? 0.0f : juce::jmin (maxCut, over);
}

void UnmudProcessor::runControlStep (int numChannelsToRun) noexcept
{
    // The settings advance one whole control period per step, in step with the sample counter in
    // process.
    const int rest = controlPeriod - 1;
    link = stepOnce (linkRamp, rest);
    thresholdDb = stepOnce (thresholdRamp, rest);
    rangeDb = stepOnce (rangeRamp, rest);
    amount = stepOnce (amountRamp, rest);
    kneeDb = stepOnce (kneeRamp, rest);

    maxCutDb = juce::jlimit (0.0f, deepestCutDb, rangeDb * amount);

    bool moved = false;

    for (int i = 0; i < numChannelsToRun; ++i)
    {
        const float e = envelopes[(size_t) i];
        // Link blends each envelope toward linkedLevel; with one channel linkedLevel is that same
        // envelope, so v equals e.
        const float v = e + link * (linkedLevel - e);
        float cut = 0.0f;

        if (maxCutDb > noCutLimitDb && v > 0.0f)
        {
            // The floors keep log10 finite for tiny levels; v > 0 is checked first, so silence
            // gives no cut.
            const float levelDb = juce::jmax (20.0f * std::log10 (juce::jmax (v, levelFloor)), levelDbFloor);
            cut = computeCutDb (levelDb, thresholdDb, kneeDb, maxCutDb);
        }

        // A target that moves by 0.0001 dB or less starts no new glide; a glide already running
        // continues.
        if (std::abs (cut - targetCutDb[(size_t) i]) > movedDb)
            moved = true;

        targetCutDb[(size_t) i] = cut;
    }

    if (moved)
    {
        // The glide spans one control period, so it lands as the next step runs: from 2 dB to 5
        // dB, each sample adds 3 / controlPeriod.
        const int steps = juce::jmax (1, controlPeriod);

        for (int i = 0; i < numChannelsToRun; ++i)
            cutStepDb[(size_t) i] = (targetCutDb[(size_t) i] - currentCutDb[(size_t) i]) / (float) steps;

        rampSamplesLeft = steps;
    }
}

//==============================================================================
void UnmudProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    // At most two channel pointers are passed, but the three-argument process runs only
    // min(channels, 1).
    const int channels = (int) juce::jmin (block.getNumChannels(), (size_t) 2);
    float* pointers[2] = { nullptr, nullptr };

    for (int ch = 0; ch < channels; ++ch)
        pointers[ch] = block.getChannelPointer ((size_t) ch);

    process (pointers, channels, (int) block.getNumSamples());
}

void UnmudProcessor::process (float* samples, int numSamples) noexcept
{
    float* pointers[1] = { samples };
    // A null pointer counts as zero channels, and process then returns at once.
    process (pointers, samples != nullptr ? 1 : 0, numSamples);
}

void UnmudProcessor::process (float* const* channels, int numChannelsInBlock, int numSamples) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = juce::jmin (numChannelsInBlock, numChannels);

    if (n < 1 || numSamples <= 0)
        return;

    head (thresholdRamp, thresholdTargetDb);
    head (rangeRamp, rangeTargetDb);
    head (amountRamp, amountTarget);
    head (kneeRamp, kneeTargetDb);
    // The link snaps to fully on or off and glides between them over 10 ms.
    head (linkRamp, stereoLinkTarget > 0.5f ? 1.0f : 0.0f);

    // maxCutDb changes only in runControlStep; isTailActive stays true while a setting ramp moves,
    // so a raised setting still reaches a control step.
    if (! (maxCutDb > cuttingDb) && ! isTailActive())
    {
        gainReductionDb = idleReductionDb;
        return;
    }

    // One channel (the instance's own): its filters, envelope and cut live in
    // locals across the loop, where stores to the samples cannot touch them.
    jassert (n == 1);
    float* x = channels[0];
    Biquad detector = channelFilters[0].detector;
    Biquad cutFilter = channelFilters[0].cut;
    float envelope = envelopes[0];
    float current = currentCutDb[0];
    float applied = appliedCutDb[0];
    float deepest = 0.0f;

    for (int t = 0; t < numSamples; ++t)
    {
        const float e = std::abs (detector.processSample (x[t]));
        const float k = e > envelope ? attackCoeff : releaseCoeff;
        envelope = envelope * k + (1.0f - k) * e;
        // This is the level runControlStep reads as linkedLevel.
        linkedLevel = juce::jmax (0.0f, envelope);

        if (++controlCounter >= controlPeriod)
        {
            controlCounter = 0;
            // The locals are stored first so runControlStep sees this sample's envelope and cut;
            // it writes the new target and step used just below.
            envelopes[0] = envelope;
            currentCutDb[0] = current;
            runControlStep (1);
        }

        if (rampSamplesLeft > 0)
        {
            current += cutStepDb[0];

            if (--rampSamplesLeft == 0)
                current = targetCutDb[0];
        }

        // The design depends on the cut alone: it is recomputed whenever the
        // cut moves, which gives the same filter as a per-sample redesign.
        if (current != applied)
            designCut (cutFilter, current);

        applied = current;
        x[t] = cutFilter.processSample (x[t]);
        deepest = juce::jmax (deepest, current);
    }

    // The locals go back to the members only here, after the loop, which is why control steps
    // store envelope and cut themselves.
    detector.flushTiny();
    cutFilter.flushTiny();
    channelFilters[0].detector = detector;
    channelFilters[0].cut = cutFilter;
    envelopes[0] = envelope;
    currentCutDb[0] = current;
    appliedCutDb[0] = applied;

    // The meter shows the deepest cut in the block, negated, or the idle value when nothing cut
    // beyond 0.0001 dB.
    gainReductionDb = deepest > cuttingDb ? -deepest : idleReductionDb;
}

bool UnmudProcessor::isTailActive() const noexcept
{
    // Before prepare the vectors are empty and nothing runs.
    if (! prepared)
        return false;

    if (linkRamp.isMoving() || thresholdRamp.isMoving() || rangeRamp.isMoving() || amountRamp.isMoving() || kneeRamp.isMoving())
        return true;

    // A cut still gliding out, or the cut filter still ringing from its last
    // change, keeps the stage running even once it can no longer cut: the
    // owner stops calling as soon as this is false, and whatever is left then
    // would stop in one step.
    if (rampSamplesLeft > 0)
        return true;

    for (size_t i = 0; i < appliedCutDb.size(); ++i)
    {
        // A cut above 0.001 dB, applied or targeted, still needs its glide back to 0 run.
        if (appliedCutDb[i] > tailDb || targetCutDb[i] > tailDb)
            return true;

        const auto& cut = channelFilters[i].cut;
        if (std::abs (cut.s1) > ringingLevel || std::abs (cut.s2) > ringingLevel)
            return true;
    }

    return false;
}
