/*
 * Runs the effects rack in place on one block. It first copies the dry input. Then it runs the
 * delay, the chorus in its pre position, the reverb and the chorus in its post position, in that
 * order. Last, a linear ramp crossfades the result against the dry copy for the tab bypass.
 * setParameters turns the snapshot into ramp targets and into switch calls, by comparing each flag
 * with the value it saved on its previous call, and derives the synced delay time from the host
 * tempo. process uses what setParameters left, and two quiet detectors clear the delay's and the
 * reverb's states once their outputs stay quiet.
 */
#include "SfxRack.h"

#include "DelayDivisions.h"
#include "dsp/common/RampEnds.h"

#include <cmath>

namespace
{
    // Length of the bypass crossfade: at 48 kHz the wet ramp crosses in 480 samples.
    constexpr double bypassFadeSeconds = 0.01;
    // At 48 kHz a division change holds for lround (1200) = 1200 samples.
    constexpr double divisionHoldSeconds = 0.025;
    // The tempo used when the host reports none above 1 BPM and no earlier valid tempo is stored.
    constexpr double fallbackTempoBpm = 120.0;
    // A wet target below this counts as partly dry, so the crossfade keeps running even while the
    // ramp stands still.
    constexpr float fullyWet = 0.999f;
    // Levels at or below this give a gain of exactly zero instead of 10^-5.
    constexpr float silentLevelDb = -100.0f;

    // Replaces NaN and infinities with the fallback, so a bad parameter or sample cannot reach the
    // ramps or the mix.
    inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }
}

SfxRack::SfxRack() = default;

void SfxRack::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumBlockSize = spec.maximumBlockSize;

    // The ramp starts fully wet, so no fade runs at the start of playback.
    wetRamp.prepare (sampleRate, bypassFadeSeconds);
    wetRamp.setAtOnce (1.0f);

    // At least two channels and one sample, so a mono or zero-length spec still gets a usable
    // copy; a 1-channel, 512-sample spec gives 2 x 512.
    dryBuffer.setSize (juce::jmax (2, (int) spec.numChannels), (int) juce::jmax ((juce::uint32) 1, maximumBlockSize));
    dryBuffer.clear();

    delay.prepare (spec);
    reverb.prepare (spec);
    // Margin added to each unit's longest loop before its tail counts as quiet: ceil (0.05 x
    // 44100) = 2205 samples.
    quietMarginSamples = (int) std::ceil (0.05 * sampleRate);
    chorus.prepare (spec);

    // The tempo memory and the sync, division and transport edges restart, so the first
    // setParameters after prepare compares against known values.
    lastValidTempo = fallbackTempoBpm;
    lastDivision = 0;
    lastSync = false;
    lastTransportStarted = false;
}

void SfxRack::reset() noexcept
{
    wetRamp.setAtOnce (1.0f);
    dryBuffer.clear();
    delay.reset();
    reverb.reset();
    // Shimmer is set at once rather than ramped, so no old shimmer level fades out after a reset.
    reverb.setShimmerAtOnce (0.0f);
    chorus.reset();
    delayQuiet.reset();
    reverbQuiet.reset();
    lastValidTempo = fallbackTempoBpm;
    lastTransportStarted = false;
}

// The free time in ms, or when synced 60000 / tempo x the division's beats. For example, at 120
// BPM a division worth 0.5 beats gives 250 ms. Either result is then clamped to the division
// table's millisecond range.
double SfxRack::computeDelayTimeMs (const ParameterSnapshot& s) noexcept
{
    double ms = (double) s.delayRackTime;

    if (s.delayRackSync)
    {
        const double tempo = (double) s.hostTempoBpm;
        double usable;

        // A tempo that is non-finite or at most 1 BPM is ignored, and the last valid one is
        // reused, so the synced time stays put while the host stops reporting a tempo.
        if (tempo > 1.0 && std::isfinite (tempo))
        {
            lastValidTempo = tempo;
            usable = tempo;
        }
        else
        {
            // Written as a negation so a NaN stored tempo also falls back to 120 BPM.
            if (! (lastValidTempo > 1.0))
                lastValidTempo = fallbackTempoBpm;

            usable = lastValidTempo;
        }

        // The division index is clamped to the table, so an out-of-range parameter uses the first
        // or last entry.
        ms = 60000.0 / usable * DelayDivisions::beatsFor (juce::jlimit (0, (int) DelayDivisions::beats.size() - 1, s.delayRackDivision));
    }

    // A non-finite free time becomes the minimum before the clamp, since jlimit cannot order a
    // NaN.
    if (! std::isfinite (ms))
        ms = DelayDivisions::minimumMilliseconds;

    return juce::jlimit (DelayDivisions::minimumMilliseconds, DelayDivisions::maximumMilliseconds, ms);
}

void SfxRack::setParameters (const ParameterSnapshot& s, const juce::dsp::ProcessSpec& spec) noexcept
{
    // A spec with no sample rate falls back to the rate from prepare.
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : sampleRate;
    // True only on the call where the flag turns on; later calls with the same flag see
    // lastTransportStarted already set.
    const bool transportStart = s.transportStarted && ! lastTransportStarted;
    lastTransportStarted = s.transportStarted;

    // 1. The tab bypass.
    wetRamp.setTarget (s.tabBypassSfx ? 0.0f : 1.0f);

    // 2. to 4. The reverb's switch-off, shimmer and parameters.
    if (! s.reverbRackOn && lastReverbOn)
        reverb.switchOff();

    // Shimmer is clamped to 0..1, and a non-finite value means no shimmer.
    reverb.setShimmerTarget (juce::jlimit (0.0f, 1.0f, finiteOr (s.reverbRackShimmer, 0.0f)));
    reverb.setParameters (s, spec);

    // 5.
    chorus.setRateDepthMix (s.chorusRackRate, s.chorusRackDepth, s.chorusRackMix);

    // 6. and 7. The delay's targets.
    delayTimeMs = computeDelayTimeMs (s);
    delay.setTimeTarget ((float) delayTimeMs);
    delay.setMixTarget (juce::jlimit (0.0f, 1.0f, finiteOr (s.delayRackMix, 0.25f)));
    delay.setFeedbackTarget (juce::jlimit (0.0f, 1.5f, finiteOr (s.delayRackFeedback, 0.3f)));
    const float levelDb = finiteOr (s.delayRackLevel, 0.0f);
    // dB to linear gain: -6 dB gives 10^-0.3, about 0.501.
    delay.setLevelTarget (levelDb > silentLevelDb ? std::pow (10.0f, 0.05f * levelDb) : 0.0f);
    delay.setDepthTarget (juce::jlimit (0.0f, 1.0f, finiteOr (s.delayRackModDepth, 0.5f)));

    // 8.
    delay.setSynced (s.delayRackSync);

    // 9. Division and mode changes jump by a crossfade while the delay is on.
    if (s.delayRackOn)
    {
        // Requires sync on in the previous call too, so turning sync on is not taken for a
        // division change.
        if (s.delayRackSync && lastSync && s.delayRackDivision != lastDivision)
        {
            // ms to samples at the current rate: 250 ms at 48 kHz asks for a retime to 12000
            // samples.
            delay.requestRetime ((float) (delayTimeMs * rate / 1000.0), DelayRackUnit::divisionChange);
            delay.setDivisionHold (juce::jmax (1, (int) std::lround (divisionHoldSeconds * rate)));
        }

        // A mode change keeps the current target time and only asks for the crossfade.
        if (s.delayRackModMode != lastModMode)
            delay.requestRetime (delay.getTargetDelaySamples(), DelayRackUnit::modulationModeChange);

        if (s.delayRackStereoMode != lastStereoMode)
            delay.requestRetime (delay.getTargetDelaySamples(), DelayRackUnit::stereoModeChange);
    }

    // 10. The delay's switch rules, then its switch targets.
    if (! s.delayRackOn && lastDelayOn)
        delay.switchOff();

    // Switching is edge-based: switchOn and switchOff run only on the call where the flag changes,
    // compared with the saved last value.
    if (s.delayRackOn && ! lastDelayOn)
        delay.switchOn();

    if (transportStart && s.delayRackOn)
        delay.transportStarted();

    // Runs after the edge calls, so the targets it sets follow any switch made in this call.
    delay.updateSwitchTargets (s.delayRackOn);

    // 11. The chorus switch and placement. Whether it was silent is asked
    // before the switch moves its ramp.
    const bool chorusWasSilent = chorus.isSilent();
    chorus.setOn (s.chorusRackOn);
    chorus.setPlacement (s.chorusRackPrePost);

    // 12. The reverb's mix and switch; again silence is asked first.
    const bool reverbWasSilent = reverb.isSilent();
    reverb.setMixTarget (juce::jlimit (0.0f, 1.0f, finiteOr (s.reverbRackMix, 0.25f)));
    reverb.setOnTarget (s.reverbRackOn);

    // switchOn gets the silence state read before setOnTarget moved the reverb's ramp.
    if (s.reverbRackOn && ! lastReverbOn)
        reverb.switchOn (reverbWasSilent, s.reverbRackPredelay);

    if (transportStart && s.reverbRackOn)
        reverb.transportStarted();

    // 13. The chorus's switch rules.
    if (! s.chorusRackOn && lastChorusOn)
        chorus.switchOff();

    if (s.chorusRackOn && ! lastChorusOn)
        chorus.switchOn (chorusWasSilent);

    if (transportStart && s.chorusRackOn)
        chorus.transportStarted (s.chorusRackMix);

    // 14.
    lastDelayOn = s.delayRackOn;
    lastReverbOn = s.reverbRackOn;
    lastChorusOn = s.chorusRackOn;
    lastModMode = s.delayRackModMode;
    lastStereoMode = s.delayRackStereoMode;
    lastDivision = s.delayRackDivision;
    lastSync = s.delayRackSync;
}

// True while any unit is switched on, while the bypass ramp moves or holds partly dry, or while
// any unit still reports itself active.
bool SfxRack::isActive (const ParameterSnapshot& s) const noexcept
{
    return s.delayRackOn || s.reverbRackOn || s.chorusRackOn
        || wetRamp.isMoving() || wetRamp.getTargetValue() < fullyWet
        || delay.isActive() || reverb.isActive() || chorus.isActive();
}

void SfxRack::process (const juce::dsp::ProcessContextReplacing<float>& context, const juce::dsp::ProcessSpec& spec,
                       const ParameterSnapshot& s) noexcept
{
    auto& block = context.getOutputBlock();
    const int N = (int) block.getNumSamples();
    const int blockChannels = (int) block.getNumChannels();

    // A block longer than prepared passes through untouched, because dryBuffer holds only
    // maximumBlockSize samples per channel.
    if (N > (int) maximumBlockSize)
        return;

    // 1. The dry copy for the bypass crossfade.
    const int dryChannels = juce::jmin (blockChannels == 0 ? 2 : juce::jmax (1, juce::jmin (2, blockChannels)),
                                        dryBuffer.getNumChannels());

    for (int c = 0; c < dryChannels; ++c)
    {
        // A block without samples has no channel pointers to read.
        if (blockChannels == 0 || N == 0)
            dryBuffer.clear (c, 0, N);
        else
            juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (c),
                                               block.getChannelPointer ((size_t) juce::jmin (c, blockChannels - 1)), N);
    }

    // 2. and 3.
    chorus.applyPendingPlacement();
    const bool chorusActive = chorus.isActive();
    const bool chorusPost = chorus.isPlacementPost();

    // 4. to 7. The units in their order.
    if (delay.isActive())
    {
        // Peak before processing, so the quiet detector sees both the input and the output level.
        const float inputPeak = QuietTail::peakOf (block);
        delay.process (context, spec, s.delayRackFeedback, s.delayRackMix, s.delayRackLevel, s.delayRackModDepth,
                       s.delayRackModMode, s.delayRackStereoMode);

        // With no echo in the mix a quiet output says nothing of the lines.
        const float outputPeak = s.delayRackMix > 0.0f ? QuietTail::peakOf (block) : 1.0f;

        // When settle reports the output quiet for the longest loop plus the margin, the delay's
        // state is cleared.
        if (delayQuiet.settle (inputPeak, outputPeak, N, delay.getLongestLoopSamples() + quietMarginSamples))
            delay.clearTail();
    }

    if (chorusActive && ! chorusPost)
        chorus.process (context);

    if (reverb.isActive())
    {
        const float inputPeak = QuietTail::peakOf (block);
        reverb.process (context, spec);
        const float outputPeak = s.reverbRackMix > 0.0f ? QuietTail::peakOf (block) : 1.0f;

        // The rounding in the network's and the extender's loops can keep a
        // cycle running above -120 dBFS: once the slowest loop has had the time
        // to bring the loudest output below that, what remains is the cycle.
        // The fall is worked out only while it can count: a sounding input
        // resets the rule.
        const double fall = inputPeak <= QuietTail::quietLevel ? reverb.samplesPerTenfoldFall() : 0.0;

        if (reverbQuiet.settle (inputPeak, outputPeak, N, reverb.getLongestLoopSamples() + quietMarginSamples, fall))
            reverb.clearTail();
    }

    if (chorusActive && chorusPost)
        chorus.process (context);

    // 8. The bypass crossfade, while it moves or holds the rack partly dry.
    if (N > 0 && (wetRamp.isMoving() || wetRamp.getTargetValue() < fullyWet))
    {
        // Per-sample wet gains across this block, read from the ramp.
        const auto ends = RampEnds::read (wetRamp, N);

        // Only the first two channels are crossfaded; the dry copy holds no more.
        for (int c = 0; c < juce::jmin (2, blockChannels); ++c)
        {
            float* out = block.getChannelPointer ((size_t) c);
            const float* dry = dryBuffer.getReadPointer (juce::jmin (c, dryChannels - 1));

            for (int i = 0; i < N; ++i)
            {
                const float g = juce::jlimit (0.0f, 1.0f, ends.at (i));
                // A non-finite dry sample counts as silence, and a non-finite wet sample falls
                // back to the dry one. For example, g = 0.25, d = 0.2 and w = 0.6 give 0.2 + 0.4 x
                // 0.25 = 0.3.
                const float d = finiteOr (dry[i], 0.0f);
                const float w = finiteOr (out[i], d);
                out[i] = d + (w - d) * g;
            }
        }
    }
}
