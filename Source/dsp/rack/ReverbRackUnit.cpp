/*
 * A reverb unit for the rack. Each block's input is cleaned of non-finite samples and kept as a
 * dry copy; a copy scaled by the switch's ramp goes through a predelay line whose two taps
 * crossfade when the delay changes. That send then takes the shimmer voices, the reverb core and a
 * tail extender fed through the shimmer gate, then wet one-pole filters, and ends in an
 * equal-power mix with the dry copy. setParameters only stages values and sets ramp targets;
 * processChunk reads every ramp's ends once per call, rebuilds the core's settings and retunes
 * filters and voices when their inputs move far enough. prepare must come first, since it sizes
 * the buffers and the predelay line that processChunk indexes by maximumBlockSize. switchOn,
 * switchOff and transportStarted move only gates and counters, which processChunk then acts on.
 */
#include "ReverbRackUnit.h"

#include "dsp/common/EqualPowerGains.h"
#include "RackVector.h"
#include "dsp/common/RampEnds.h"

#include <cmath>

// 10^-0.3, about 0.501 or -6 dB in amplitude, applied to both the voices' send and the extender's
// send.
const float ReverbRackUnit::shimmerLevelScale = std::pow (10.0f, -0.3f);

namespace
{
    // Ramp lengths, seconds.
    constexpr double shimmerRampSeconds = 0.1;
    // Each ramp below is prepared with its length in prepare and then moved only by setTarget or
    // setAtOnce.
    constexpr double onRampSeconds = 0.01;
    constexpr double mixRampSeconds = 0.023;
    constexpr double wetGateSeconds = 0.023;
    constexpr double cornerRampSeconds = 0.023;
    constexpr double predelayRampSeconds = 0.12;
    constexpr double decayRampSeconds = 0.11;
    constexpr double gateSeconds = 0.12;

    // The line holds 0.205 s plus a margin, so the 200 ms maximum always fits: at 48 kHz it is
    // ceil (9840) + 8 = 9848 samples, and taps are limited to capacity - 1.
    constexpr double predelayLineSeconds = 0.205;
    constexpr int predelayLineMargin = 8;
    // Length of the equal-power crossfade between the two predelay taps; at 48 kHz, 2880 samples.
    constexpr double predelayFadeSeconds = 0.06;
    constexpr int movingChunkSamples = 64;            // longest run between decay and corner updates while they move
    // How long the shimmer band must stay put before the voices are retuned, so that a sweeping
    // corner does not retune them block after block.
    constexpr double bandHoldSeconds = 0.09;
    // After a fault the output and shimmer gates stay shut this long before processChunk reopens
    // them.
    constexpr double recoverySeconds = 0.9;
    // Shortest hold-off after a switch-on from silence, even with no predelay.
    constexpr double minimumHoldSeconds = 0.01;
    // After a transport start the wet gate stays fully shut this long once it has closed.
    constexpr double transportHoldSeconds = 0.01;
    // Upper limit on the predelay that sets the switch-on hold-off, slightly above the 200 ms knob
    // range.
    constexpr float maximumHoldoffPredelaySeconds = 0.21f;

    constexpr float maximumPredelayMs = 200.0f;
    constexpr float predelayChangeThreshold = 4.0f;   // samples
    constexpr float shimmerWindowMs = 26.0f;
    // The second voice's window is 4% longer and its band's top 3% lower, so the two voices
    // differ.
    constexpr float secondVoiceWindowFactor = 1.04f;
    constexpr float secondVoiceHighFactor = 0.97f;
    constexpr float crossFeed = 0.08f;
    constexpr float voiceSendLevel = 0.6f;
    constexpr float extenderSendLevel = 0.74f;
    // Wet samples are limited to +-96 before the mix, and a sample kept as the last good one is
    // limited the same way.
    constexpr float wetLimit = 96.0f;
    // -80 dB, the level at which a ramp or gate counts as off.
    constexpr float silent = 1.0e-4f;
    // -120 dB, the stricter level that ends a tail and starts the transport hold.
    constexpr float fullySilent = 1.0e-6f;
    // Decay positions below this are bent in decayPositionFor and shorten the loop and the
    // extender in buildCoreSettings.
    constexpr float shortDecay = 0.1f;
    constexpr float twoPi = 6.283185307179586f;
    constexpr double referenceRate = 48000.0;

    // Peak below which a fed-with-silence extender counts as rung out; it is
    // then cleared and skipped until it is fed again (-140 dB).
    constexpr float extenderSilenceLevel = 1.0e-7f;

    // Scalar twin of RackVector::finiteOr, for single samples and parameters.
    inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }

    inline int samplesFor (double seconds, double rate) noexcept
    {
        // At least one sample, since predelayFadeLength divides the crossfade position and the
        // other lengths count down to zero.
        return juce::jmax (1, (int) std::lround (seconds * rate));
    }

    // The equal-power mix of finite wet samples, limited to +-96 and faded by
    // the output gate, faded in and out by the switch's share.
    inline void mixSteady (float* out, const float* dry, const float* send, const float* onShare, const float* gate,
                           float dryGain, float wetGain, int count) noexcept
    {
        // Same arithmetic, in the same order, as the scalar tail, so results do not depend on
        // which path ran.
        int i = 0;

       #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
        const __m128 low = _mm_set1_ps (-wetLimit), high = _mm_set1_ps (wetLimit);
        const __m128 gd = _mm_set1_ps (dryGain), gw = _mm_set1_ps (wetGain);

        for (; i + 4 <= count; i += 4)
        {
            // min/max here matches jlimit only because the caller passes blocks whose send samples
            // all passed RackVector::allFinite.
            const __m128 limited = _mm_min_ps (high, _mm_max_ps (low, _mm_loadu_ps (send + i)));
            const __m128 wet = _mm_mul_ps (limited, _mm_loadu_ps (gate + i));
            const __m128 x = _mm_loadu_ps (dry + i);
            // Masking with the finite mask turns a non-finite dry sample into 0, as finiteOr (dry,
            // 0) does.
            const __m128 d = _mm_and_ps (RackVector::finiteMask (x), x);
            const __m128 blend = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (gd, d), _mm_mul_ps (gw, wet)), d);
            _mm_storeu_ps (out + i, _mm_add_ps (d, _mm_mul_ps (_mm_loadu_ps (onShare + i), blend)));
        }
       #endif

        for (; i < count; ++i)
        {
            const float wet = juce::jlimit (-wetLimit, wetLimit, send[i]) * gate[i];
            const float d = finiteOr (dry[i], 0.0f);
            // With onShare 0 this is d, so the input passes unchanged; with onShare 1 it is
            // dryGain * d + wetGain * wet.
            out[i] = d + onShare[i] * (dryGain * d + wetGain * wet - d);
        }
    }
}

// The extender's own dry path is off and its wet at full, so its output holds only its reverb;
// prepare hands these parameters to it again.
ReverbRackUnit::ReverbRackUnit()
{
    tailExtenderParameters.roomSize = 0.8f;
    tailExtenderParameters.damping = 0.44f;
    tailExtenderParameters.wetLevel = 1.0f;
    tailExtenderParameters.dryLevel = 0.0f;
    tailExtenderParameters.width = 1.0f;
    tailExtenderParameters.freezeMode = 0.0f;
    tailExtender.setParameters (tailExtenderParameters);
}

void ReverbRackUnit::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not positive falls back to 44.1 kHz, so the coefficients and lengths below
    // stay finite.
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    maximumBlockSize = (int) spec.maximumBlockSize;
    channelCount = juce::jmax (1, (int) spec.numChannels);

    // At least one sample per buffer, so the pointers taken in processChunk always exist.
    for (auto* buffer : { &sendBuffer, &dryBuffer, &extenderBuffer })
    {
        buffer->setSize (channelCount, juce::jmax (1, maximumBlockSize));
        buffer->clear();
    }

    // Three regions of maximumBlockSize each: the switch's share, the predelay reads and the
    // output gate. shimmerScratch holds the two voices and the shimmer gate the same way.
    blockScratch.assign ((size_t) (3 * juce::jmax (1, maximumBlockSize)), 0.0f);
    shimmerScratch.assign ((size_t) (3 * juce::jmax (1, maximumBlockSize)), 0.0f);

    predelayCapacity = (int) std::ceil (predelayLineSeconds * sampleRate) + predelayLineMargin;

    predelayLine.prepare (predelayCapacity, channelCount);

    // One-pole coefficients for the starting corners; at 48 kHz exp (-2 pi 100 / 48000) is about
    // 0.987 and the low-pass coefficient about 0.649.
    highPassCoefficient = std::exp (-twoPi * 100.0f / (float) sampleRate);
    lowPassCoefficient = 1.0f - std::exp (-twoPi * 8000.0f / (float) sampleRate);
    highPassInput = highPassOutput = lowPassOutput = {};

    for (auto& voice : shimmerVoices)
        voice.prepare (sampleRate);

    // Jumps the ramp to its start, so nothing glides in the first block after prepare.
    const auto setUp = [this] (LinearRamp& ramp, double seconds, float start)
    {
        ramp.prepare (sampleRate, seconds);
        ramp.setAtOnce (start);
    };

    setUp (shimmerRamp, shimmerRampSeconds, 0.0f);
    setUp (onRamp, onRampSeconds, 0.0f);
    setUp (mixRamp, mixRampSeconds, 0.0f);
    setUp (wetGate, wetGateSeconds, 1.0f);
    setUp (highPassRamp, cornerRampSeconds, 100.0f);
    setUp (lowPassRamp, cornerRampSeconds, 8000.0f);
    setUp (predelayRamp, predelayRampSeconds, 22.0f);
    setUp (decayRamp, decayRampSeconds, 0.5f);
    setUp (outputGate, gateSeconds, 1.0f);
    setUp (shimmerGate, gateSeconds, 1.0f);

    // settingsSeen false lets the first setParameters glide to its values without marking the
    // knobs as moving, so no chunking follows.
    settingsSeen = knobsMoving = predelayKnobMoving = false;
    predelayMs = 22.0f;
    // 22 ms in samples, 1056 at 48 kHz, matching predelayMs and the predelay ramp's start.
    const float startDelay = 0.022f * (float) sampleRate;
    activeTapDelay = predelayTarget = fadeStartDelay = lastRequestedDelay = pendingDelay = startDelay;
    tapADelay = tapBDelay = startDelay;
    tapAActive = true;
    predelayChangePending = false;
    predelayFadeCountdown = 0;
    predelayFadeLength = samplesFor (predelayFadeSeconds, sampleRate);
    // Both counted in samples and decremented by block length in processChunk.
    bandHoldLength = samplesFor (bandHoldSeconds, sampleRate);
    recoveryLength = samplesFor (recoverySeconds, sampleRate);
    bandHold = 0;

    coreSettings = LiteReverbCore::Settings {};
    coreSettings.preDelayMs = 0.0f;
    coreSettings.feedbackFloor = 0.0f;

    // The settings go in before the new rate, so that the core's ramps start on
    // the rack's values (no predelay) rather than gliding from the record's own.
    core.setSettings (coreSettings);
    core.prepare (sampleRate);
    core.setSettings (coreSettings);
    // stagedSettings keeps the fields that stage writes straight into core settings;
    // buildCoreSettings later starts from it.
    stagedSettings = coreSettings;

    tailExtender.setSampleRate (sampleRate);
    tailExtender.setParameters (tailExtenderParameters);
    tailExtender.reset();
    extenderSilent = true;

    // Staged values from the core's defaults, so a block processed before any setParameters still
    // has settings to build.
    stageFromSettings (coreSettings);
    emptyBandCaches();
    // -1 is never within the thresholds of a real corner, so the first block recomputes both
    // coefficients.
    appliedHighPass = appliedLowPass = -1.0f;
    lastGoodSample = {};
    holdoff = 0;
    recoveryCountdown = 0;
    tail = false;
    transportHoldArmed = false;
    transportHoldLeft = 0;
}

// Copies every field that buildCoreSettings takes from Staged; the debug sum stays off.
void ReverbRackUnit::stageFromSettings (const LiteReverbCore::Settings& s) noexcept
{
    staged.damping = s.damping;                 staged.wet = s.wet;
    staged.dry = s.dry;                         staged.width = s.width;
    staged.attack = s.attack;                   staged.earlyDiffusion = s.earlyDiffusion;
    staged.lateDiffusion = s.lateDiffusion;     staged.modRate = s.modRate;
    staged.modDepth = s.modDepth;               staged.bassMult = s.bassMult;
    staged.bassXover = s.bassXover;             staged.inputTone = s.inputTone;
    staged.tailTone = s.tailTone;               staged.voicing = s.voicing;
    staged.layoutSeed = s.layoutSeed;           staged.aperture = s.aperture;
    staged.inputDrive = s.inputDrive;           staged.outputTone = s.outputTone;
    staged.earlyMix = s.earlyMix;               staged.decayMinSeconds = s.decayMinSeconds;
    staged.decayMidSeconds = s.decayMidSeconds; staged.decayMaxSeconds = s.decayMaxSeconds;
    staged.feedbackFloor = s.feedbackFloor;     staged.loopMs = s.loopMs;
    staged.tailExtSend = s.tailExtSend;         staged.tailExtMix = s.tailExtMix;
    staged.tailExtRt60 = s.tailExtRt60;         staged.tailExtDamping = s.tailExtDamping;
    staged.tailExtDelayMs = s.tailExtDelayMs;   staged.tailExtDiffusion = s.tailExtDiffusion;
    staged.audibleLengthDebug = false;          staged.feedbackCeiling = s.feedbackCeiling;
}

void ReverbRackUnit::emptyBandCaches() noexcept
{
    // -1 sentinels differ from any real window or band, so the next block restarts the band hold
    // and, once it runs out, retunes the voices.
    appliedWindowMs = appliedBandLow = appliedBandHigh = -1.0f;
    seenWindowMs = seenBandLow = seenBandHigh = -1.0f;
}

void ReverbRackUnit::clearShimmer() noexcept
{
    for (auto& voice : shimmerVoices)
        voice.reset();

    // Cleared voices need no second clear when shimmer next becomes audible.
    voicesResting = false;
}

int ReverbRackUnit::getLongestLoopSamples() const noexcept
{
    // The predelay's full capacity plus the core's longest pass, in samples.
    return predelayCapacity + core.getLongestPassSamples();
}

double ReverbRackUnit::samplesPerTenfoldFall() const noexcept
{
    // The predelay and the shimmer voices hold no loop, and the wet filters'
    // one-poles fall far faster than either.
    return juce::jmax (core.samplesPerTenfoldFall(), tailExtender.samplesPerTenfoldFall());
}

// Empties the signal state only: ramps, gates, taps and the filter coefficients stay as they are,
// so playing continues with the same settings.
void ReverbRackUnit::clearTail() noexcept
{
    core.clearSignals();
    tailExtender.reset();
    extenderSilent = true;
    predelayLine.reset();
    highPassInput = highPassOutput = lowPassOutput = {};
}

// Returns the unit to a sounding start: gates open at once, shimmer silent, predelay taps set to
// the last computed target with no crossfade. The switch, mix, corner and decay ramps are left
// where they are.
void ReverbRackUnit::reset() noexcept
{
    tail = false;
    core.reset();
    tailExtender.reset();
    extenderSilent = true;
    predelayLine.reset();
    clearShimmer();
    highPassInput = highPassOutput = lowPassOutput = {};
    wetGate.setAtOnce (1.0f);
    outputGate.setAtOnce (1.0f);
    shimmerGate.setAtOnce (1.0f);
    sendBuffer.clear();
    dryBuffer.clear();
    extenderBuffer.clear();
    shimmerRamp.setAtOnce (0.0f);
    // Jumps to the knob's latest value so the predelay does not glide after a reset.
    predelayRamp.setAtOnce (predelayMs);

    const float delay = predelayTarget;
    activeTapDelay = fadeStartDelay = lastRequestedDelay = pendingDelay = delay;
    tapADelay = tapBDelay = delay;
    tapAActive = true;
    predelayChangePending = false;
    predelayFadeCountdown = 0;

    bandHold = 0;
    holdoff = 0;
    recoveryCountdown = 0;
    emptyBandCaches();
    appliedHighPass = appliedLowPass = -1.0f;
    transportHoldArmed = false;
    transportHoldLeft = 0;
}

void ReverbRackUnit::setParameters (const ParameterSnapshot& s, const juce::dsp::ProcessSpec&) noexcept
{
    // A non-finite knob gives the 22 ms default; the result lies in 0 to 200 ms.
    predelayMs = juce::jlimit (0.0f, maximumPredelayMs, finiteOr (s.reverbRackPredelay, 22.0f));

    // Only a change after the first settings marks the predelay knob as moving, which makes
    // processChunk wait for a running crossfade to end.
    if (settingsSeen && predelayMs != predelayRamp.getTargetValue())
        predelayKnobMoving = true;

    predelayRamp.setTarget (predelayMs);

    const float highPass = juce::jlimit (20.0f, 20000.0f, finiteOr (s.reverbRackHpf, 100.0f));
    const float lowPass = juce::jlimit (100.0f, 20000.0f, finiteOr (s.reverbRackLpf, 6000.0f));
    // Decay is mapped through the same curve tailDecaySeconds uses.
    const float decay = decayPositionFor (s.reverbRackDecay);

    // The first settings after prepare glide from the unit's own starting
    // values, one step per call as ever; a knob that moves later is followed
    // in short chunks (see process).
    if (settingsSeen && (highPass != highPassRamp.getTargetValue() || lowPass != lowPassRamp.getTargetValue()
                         || decay != decayRamp.getTargetValue()))
        knobsMoving = true;

    settingsSeen = true;
    highPassRamp.setTarget (highPass);
    lowPassRamp.setTarget (lowPass);
    decayRamp.setTarget (decay);

    // Staged values reach the core only through the next processChunk, which builds settings from
    // them and the decay.
    stage (s, staged, stagedSettings);
}

bool ReverbRackUnit::isActive() const noexcept
{
    // Active while a switched-off tail is still fading, while the switch ramps or targets above
    // -80 dB, or while the wet gate moves.
    return tail || onRamp.isMoving() || onRamp.getTargetValue() > silent || wetGate.isMoving();
}

bool ReverbRackUnit::isSilent() const noexcept
{
    // Silent only once the switch's ramp has settled at or below -80 dB.
    return onRamp.getCurrentValue() <= silent && ! onRamp.isMoving();
}

void ReverbRackUnit::switchOff() noexcept
{
    // The output gate fades the wet signal; processChunk resets the unit and ends the tail once
    // the switch's ramp and this gate are both silent and still.
    tail = true;
    outputGate.setTarget (0.0f);
    // A pending transport hold is dropped so that it cannot later reopen the wet gate.
    transportHoldArmed = false;
}

void ReverbRackUnit::switchOn (bool wasSilent, float predelayParameterMs) noexcept
{
    tail = false;
    outputGate.setTarget (1.0f);
    transportHoldArmed = false;

    if (wasSilent)
    {
        // From silence: full reset, then the shimmer fades in from zero rather than starting at
        // full level.
        reset();
        shimmerGate.setAtOnce (0.0f);
        shimmerGate.setTarget (1.0f);

        // A non-finite predelay counts as none; the value is limited to 0 to 0.21 s.
        const float predelaySeconds = juce::jlimit (0.0f, maximumHoldoffPredelaySeconds, finiteOr (predelayParameterMs, 0.0f) * 0.001f);
        // The hold-off spans the predelay or 10 ms, whichever is longer; at 48 kHz with 22 ms that
        // is max (1056, 480) = 1056 samples.
        holdoff = juce::jmax ((int) std::lround (sampleRate * predelaySeconds),
                              (int) std::lround (minimumHoldSeconds * sampleRate), 0);
        // While the hold-off runs the wet gate starts shut, and processChunk passes the input
        // unchanged.
        wetGate.setAtOnce (holdoff >= 1 ? 0.0f : 1.0f);
        return;
    }

    // Still sounding: open up again from where the fade-out stands, leaving the
    // network, the extender and the shimmer voices ringing.
    holdoff = 0;
    // The wet and shimmer gates glide back from where they stand, so a quick off-on has no jump.
    wetGate.setTarget (1.0f);
    shimmerGate.setTarget (1.0f);
}

void ReverbRackUnit::transportStarted() noexcept
{
    transportHoldArmed = true;
    // 10 ms in samples; processChunk counts it down only after the wet gate has fully closed.
    transportHoldLeft = (int) std::lround (transportHoldSeconds * sampleRate);
    // The wet gate fades out first; processChunk keeps it targeted at zero until the hold is over.
    wetGate.setTarget (0.0f);
}

LiteReverbCore::Settings ReverbRackUnit::buildCoreSettings (const Staged& st, const LiteReverbCore::Settings& base, float dk) noexcept
{
    // Scale for short decays: 1 from a decay of 0.1 upward, below it (dk / 0.1)^2.6; for dk = 0.05
    // that is 0.5^2.6, about 0.165.
    const float s = dk >= shortDecay ? 1.0f : std::pow (juce::jmax (dk / shortDecay, 0.0f), 2.6f);
    auto c = base;

    // The core receives the decay position itself, alongside the staged settings.
    c.decayAmount = dk;
    c.damping = st.damping;                c.wet = st.wet;
    c.dry = st.dry;                        c.width = st.width;
    c.attack = st.attack;                  c.earlyDiffusion = st.earlyDiffusion;
    c.lateDiffusion = st.lateDiffusion;    c.modRate = st.modRate;
    c.modDepth = st.modDepth;              c.bassMult = st.bassMult;
    c.bassXover = st.bassXover;            c.inputTone = st.inputTone;
    c.tailTone = st.tailTone;              c.voicing = st.voicing;
    c.layoutSeed = st.layoutSeed;          c.aperture = st.aperture;
    c.inputDrive = st.inputDrive;          c.outputTone = st.outputTone;
    c.earlyMix = st.earlyMix;              c.decayMidSeconds = st.decayMidSeconds;
    c.decayMaxSeconds = st.decayMaxSeconds; c.feedbackFloor = st.feedbackFloor;
    c.loopMs = st.loopMs;                  c.tailExtDelayMs = st.tailExtDelayMs;
    c.tailExtDiffusion = st.tailExtDiffusion;
    // The core's own predelay stays off, since the unit's line provides it.
    c.preDelayMs = 0.0f;

    // A very short decay also shortens the tail extension and the loop's ceiling.
    c.decayMinSeconds = dk >= shortDecay ? st.decayMinSeconds : 0.005f + (st.decayMinSeconds - 0.005f) * s;
    // With s = 0 the ceiling drops to 0.015; with s = 1 it is the staged ceiling, never above
    // 0.85.
    c.feedbackCeiling = juce::jmin (0.85f, 0.015f + (st.feedbackCeiling - 0.015f) * s);
    // Send and mix fall faster than s (powers 1.7 and 1.85), so the extender fades out ahead of
    // the loop as the decay shortens.
    c.tailExtSend = std::pow (s, 1.7f) * st.tailExtSend;
    c.tailExtMix = std::pow (s, 1.85f) * st.tailExtMix;
    // RT60 slides from 0.2 s at s = 0 to the staged value at s = 1.
    c.tailExtRt60 = 0.2f + (st.tailExtRt60 - 0.2f) * s;
    const float m = juce::jmax (st.tailExtDamping, 0.42f);
    // At least 0.42 damping when s is 0, giving the staged damping back at s = 1; with staged
    // damping above 0.42 m equals it and nothing changes.
    c.tailExtDamping = m + (st.tailExtDamping - m) * s;

    return c;
}

void ReverbRackUnit::stage (const ParameterSnapshot& s, Staged& st, LiteReverbCore::Settings& t) noexcept
{
    // Each snapshot value is limited to its range; Staged gets the fields that buildCoreSettings
    // copies, and t, a Settings, gets the rest directly.
    const auto unit = [] (float x) { return juce::jlimit (0.0f, 1.0f, x); };

    st.damping = unit (s.reverbRackDevLiteDamping);
    st.wet = unit (s.reverbRackDevLiteWet);
    st.dry = unit (s.reverbRackDevLiteDry);
    st.width = juce::jlimit (0.0f, 2.0f, s.reverbRackDevLiteWidth);
    st.attack = unit (s.reverbRackDevLiteAttack);
    st.earlyDiffusion = unit (s.reverbRackDevLiteEarlyDiffusion);
    st.lateDiffusion = unit (s.reverbRackDevLiteLateDiffusion);
    st.modRate = unit (s.reverbRackDevLiteModRate);
    st.modDepth = unit (s.reverbRackDevLiteModDepth);
    st.bassMult = juce::jlimit (0.25f, 4.0f, s.reverbRackDevLiteBassMult);
    st.bassXover = unit (s.reverbRackDevLiteBassXover);
    st.inputTone = unit (s.reverbRackDevLiteInputTone);
    st.tailTone = unit (s.reverbRackDevLiteTailTone);
    st.voicing = unit (s.reverbRackDevLiteVoicing);
    st.layoutSeed = unit (s.reverbRackDevLiteLayoutSeed);
    st.aperture = unit (s.reverbRackDevLiteAperture);
    st.inputDrive = juce::jlimit (0.5f, 2.0f, s.reverbRackDevLiteInputDrive);
    st.outputTone = unit (s.reverbRackDevLiteOutputTone);
    st.earlyMix = unit (s.reverbRackDevLiteEarlyMix);
    st.decayMinSeconds = juce::jlimit (0.05f, 4.0f, s.reverbRackDevLiteDecayMinSeconds);
    // Lower bounds win.
    st.decayMidSeconds = juce::jmax (st.decayMinSeconds + 0.01f, juce::jmin (s.reverbRackDevLiteDecayMidSeconds, 9.5f));
    st.decayMaxSeconds = juce::jmax (st.decayMidSeconds + 0.01f, juce::jmin (s.reverbRackDevLiteDecayMaxSeconds, 10.0f));
    st.feedbackFloor = juce::jlimit (0.0f, 0.95f, s.reverbRackDevLiteFeedbackFloor);
    st.loopMs = juce::jlimit (20.0f, 500.0f, s.reverbRackDevLiteLoopMs);
    st.tailExtSend = unit (s.reverbRackDevLiteTailExtSend);
    st.tailExtMix = unit (s.reverbRackDevLiteTailExtMix);
    st.tailExtRt60 = juce::jlimit (0.5f, 10.0f, s.reverbRackDevLiteTailExtRt60);
    st.tailExtDamping = unit (s.reverbRackDevLiteTailExtDamping);
    st.tailExtDelayMs = juce::jlimit (60.0f, 480.0f, s.reverbRackDevLiteTailExtDelayMs);
    st.tailExtDiffusion = unit (s.reverbRackDevLiteTailExtDiffusion);
    st.audibleLengthDebug = s.reverbRackDevAudibleLengthDebug;
    st.feedbackCeiling = juce::jlimit (0.02f, 0.85f, s.reverbRackDevLiteFeedbackCeiling);

    const auto gain = [] (float x) { return juce::jlimit (-0.95f, 0.95f, x); };
    const auto polarity = [] (float x) { return juce::jlimit (-1.0f, 1.0f, x); };

    t.bandwidth = juce::jlimit (0.25f, 0.995f, s.reverbRackDevLiteBandwidth);
    t.inputAp1Ms = juce::jlimit (0.05f, 30.0f, s.reverbRackDevLiteInputAp1Ms);
    t.inputAp1Gain = gain (s.reverbRackDevLiteInputAp1Gain);
    t.inputAp2Ms = juce::jlimit (0.05f, 30.0f, s.reverbRackDevLiteInputAp2Ms);
    t.inputAp2Gain = gain (s.reverbRackDevLiteInputAp2Gain);
    t.inputAp3Ms = juce::jlimit (0.05f, 30.0f, s.reverbRackDevLiteInputAp3Ms);
    t.inputAp3Gain = gain (s.reverbRackDevLiteInputAp3Gain);
    // The same loop length also goes into Staged, from which buildCoreSettings copies it.
    t.loopMs = juce::jlimit (20.0f, 500.0f, s.reverbRackDevLiteLoopMs);
    t.tapLMs = juce::jlimit (1.0f, 350.0f, s.reverbRackDevLiteTapLMs);
    t.tapRMs = juce::jlimit (1.0f, 350.0f, s.reverbRackDevLiteTapRMs);
    t.loopAp1Ms = juce::jlimit (0.5f, 180.0f, s.reverbRackDevLiteLoopAp1Ms);
    t.loopAp1Gain = gain (s.reverbRackDevLiteLoopAp1Gain);
    t.loopAp2Ms = juce::jlimit (0.5f, 220.0f, s.reverbRackDevLiteLoopAp2Ms);
    t.loopAp2Gain = gain (s.reverbRackDevLiteLoopAp2Gain);
    t.loopAp3Ms = juce::jlimit (0.5f, 260.0f, s.reverbRackDevLiteLoopAp3Ms);
    t.loopAp3Gain = gain (s.reverbRackDevLiteLoopAp3Gain);
    const float lfoDepth = juce::jlimit (0.0f, 4.0f, s.reverbRackDevLiteLfoDepthMs);
    t.lfoDepthMs = lfoDepth;
    // Both loop modulation depths follow the LFO depth in fixed proportions; a 2 ms depth gives
    // about 1.41 ms and 0.89 ms.
    t.loopAp1ModMs = 0.70370364f * lfoDepth;
    t.loopAp3ModMs = 0.44444442f * lfoDepth;
    t.sideApMs = juce::jlimit (0.1f, 24.0f, s.reverbRackDevLiteSideApMs);
    t.sideApGain = gain (s.reverbRackDevLiteSideApGain);
    t.earlyTap1Ms = juce::jlimit (0.1f, 40.0f, s.reverbRackDevLiteEarlyTap1Ms);
    t.earlyTap2Ms = juce::jlimit (0.1f, 40.0f, s.reverbRackDevLiteEarlyTap2Ms);
    t.earlyTap3Ms = juce::jlimit (0.1f, 40.0f, s.reverbRackDevLiteEarlyTap3Ms);
    t.earlyTap4Ms = juce::jlimit (0.1f, 40.0f, s.reverbRackDevLiteEarlyTap4Ms);
    t.earlyMix = unit (s.reverbRackDevLiteEarlyMix);
    t.earlyGainA = unit (s.reverbRackDevLiteEarlyGainA);
    t.earlyGainB = unit (s.reverbRackDevLiteEarlyGainB);
    t.earlyGainC = unit (s.reverbRackDevLiteEarlyGainC);
    t.earlyGainD = unit (s.reverbRackDevLiteEarlyGainD);
    t.earlyPolarity = polarity (s.reverbRackDevLiteEarlyPolarity);
    t.seasonTapMs = juce::jlimit (0.5f, 220.0f, s.reverbRackDevLiteSeasonTapMs);
    t.seasonTap2Ms = juce::jlimit (0.5f, 220.0f, s.reverbRackDevLiteSeasonTap2Ms);
    t.seasonMix = juce::jlimit (0.0f, 0.9f, s.reverbRackDevLiteSeasonMix);
    t.seasonMix2 = juce::jlimit (0.0f, 0.9f, s.reverbRackDevLiteSeasonMix2);
    t.seasonPolarity = polarity (s.reverbRackDevLiteSeasonPolarity);
    t.hadamardFlavor = unit (s.reverbRackDevLiteHadamardFlavor);
    t.outputPolarity = polarity (s.reverbRackDevLiteOutputPolarity);
    t.sideTone = unit (s.reverbRackDevLiteSideTone);}


float ReverbRackUnit::decayPositionFor (float knob) noexcept
{
    // The bottom tenth of the knob is bent so that the shortest decays get room.
    const float d = juce::jlimit (0.0f, 1.0f, finiteOr (knob, 0.5f));
    // Continuous at 0.1; below it 0.1 * (d / 0.1)^3.2, so a knob at 0.05 gives about 0.0109. A
    // non-finite knob counts as 0.5.
    return d <= shortDecay ? shortDecay * std::pow (d / shortDecay, 3.2f) : d;
}

// Builds the core settings a snapshot would produce, by the same steps processChunk takes, and
// asks the core for the low band's decay at the 48 kHz reference. It touches no state of the unit.
float ReverbRackUnit::tailDecaySeconds (const ParameterSnapshot& s) noexcept
{
    Staged st;
    LiteReverbCore::Settings stagedValues;
    stagedValues.preDelayMs = 0.0f;
    stagedValues.feedbackFloor = 0.0f;
    stage (s, st, stagedValues);
    const auto settings = buildCoreSettings (st, stagedValues, decayPositionFor (s.reverbRackDecay));
    return LiteReverbCore::computeLoopGains (settings, referenceRate).lowBandSeconds;
}


void ReverbRackUnit::restartAfterFault() noexcept
{
    // The gates stay shut until this countdown ends in processChunk, unless the unit is switched
    // off meanwhile.
    recoveryCountdown = recoveryLength;
    core.reset();
    tailExtender.reset();
    extenderSilent = true;
    extenderBuffer.clear();
    clearShimmer();
    highPassInput = highPassOutput = lowPassOutput = {};
    // Zeroed, so a later non-finite wet sample repeats silence rather than a value from before the
    // fault.
    lastGoodSample = {};

    for (auto* gate : { &outputGate, &shimmerGate })
    {
        // Both gates shut at once; prepare first resets their length to the gate time.
        gate->prepare (sampleRate, gateSeconds);
        gate->setAtOnce (0.0f);
    }

    // Forces the band hold and a retune of the voices once the band has settled.
    emptyBandCaches();
    bandHold = 0;
}

void ReverbRackUnit::wetFiltersPair (float* left, float* right, int count) noexcept
{
   #if (defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64))
    // Both channels side by side in one register, each lane the one-pole
    // high-pass then low-pass of the single-channel step.
    const __m128 highPass = _mm_set1_ps (highPassCoefficient), lowPass = _mm_set1_ps (lowPassCoefficient);
    // Lane 0 holds the left channel and lane 1 the right; lanes 2 and 3 carry zeros that are never
    // stored.
    __m128 input = _mm_setr_ps (highPassInput[0], highPassInput[1], 0.0f, 0.0f);
    __m128 output = _mm_setr_ps (highPassOutput[0], highPassOutput[1], 0.0f, 0.0f);
    __m128 low = _mm_setr_ps (lowPassOutput[0], lowPassOutput[1], 0.0f, 0.0f);

    for (int i = 0; i < count; ++i)
    {
        // Loads left into lane 0 and right into lane 1 of one register.
        const __m128 v = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        const __m128 y = _mm_mul_ps (highPass, _mm_sub_ps (_mm_add_ps (output, v), input));
        // A non-finite high-pass output becomes 0 in its lane, as finiteOr does in wetFilterStep,
        // so the filter state recovers.
        output = _mm_and_ps (RackVector::finiteMask (y), y);
        input = v;
        const __m128 l = _mm_add_ps (low, _mm_mul_ps (lowPass, _mm_sub_ps (output, low)));
        low = _mm_and_ps (RackVector::finiteMask (l), l);
        _mm_store_ss (left + i, low);
        // Moves lane 1, the right channel, to the bottom for the single store.
        _mm_store_ss (right + i, _mm_shuffle_ps (low, low, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    // The filter state goes back into the arrays, so the next block, or wetFilterStep for a mono
    // block, carries on from here.
    alignas (16) float state[4];
    _mm_store_ps (state, input);
    highPassInput = { state[0], state[1] };
    _mm_store_ps (state, output);
    highPassOutput = { state[0], state[1] };
    _mm_store_ps (state, low);
    lowPassOutput = { state[0], state[1] };
   #else
    for (int i = 0; i < count; ++i)
    {
        left[i] = wetFilterStep (0, left[i]);
        right[i] = wetFilterStep (1, right[i]);
    }
   #endif
}

float ReverbRackUnit::wetFilterStep (size_t channel, float v) noexcept
{
    // One-pole high-pass y = a * (y1 + x - x1), then a one-pole low-pass on y; a non-finite result
    // is replaced by 0 so the state can recover.
    const float y = finiteOr (highPassCoefficient * (highPassOutput[channel] + v - highPassInput[channel]), 0.0f);
    highPassInput[channel] = v;
    highPassOutput[channel] = y;
    lowPassOutput[channel] = finiteOr (lowPassOutput[channel] + lowPassCoefficient * (y - lowPassOutput[channel]), 0.0f);
    return lowPassOutput[channel];
}

void ReverbRackUnit::process (const juce::dsp::ProcessContextReplacing<float>& context, const juce::dsp::ProcessSpec&) noexcept
{
    const auto& block = context.getOutputBlock();
    const int N = (int) block.getNumSamples();

    // The decay and the wet corners are taken once per call, from their ramps'
    // averages: while they move, no call may outlast a short chunk, or a long
    // host block would step them.
    if (knobsMoving && ! (decayRamp.isMoving() || highPassRamp.isMoving() || lowPassRamp.isMoving()))
        knobsMoving = false;

    // For example, N = 512 while they move runs eight 64-sample chunks, each with its own averages
    // of the ramps.
    if (knobsMoving && N > movingChunkSamples)
    {
        for (int start = 0; start < N; start += movingChunkSamples)
            processChunk (block.getSubBlock ((size_t) start, (size_t) juce::jmin (movingChunkSamples, N - start)));

        return;
    }

    processChunk (block);
}

void ReverbRackUnit::processChunk (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const int N = (int) block.getNumSamples();
    const int blockChannels = (int) block.getNumChannels();

    // An empty block or one with no channels changes nothing.
    if (N == 0 || blockChannels == 0)
        return;

    const int C = sendBuffer.getNumChannels();

    // A block longer than prepare allowed, or more channels than the buffers hold, is left as it
    // came, since the scratch regions hold only maximumBlockSize samples.
    if (N > maximumBlockSize || C > channelCount)
        return;

    juce::ScopedNoDenormals noDenormals;
    // Only the first two block channels receive the mix.
    const int n = juce::jmin (2, blockChannels);
    const float sr = (float) sampleRate;

    // 2. Recovery after a restart.
    if (recoveryCountdown > 0)
    {
        // Counted down by block length, so it ends on the first block that reaches zero.
        recoveryCountdown = juce::jmax (0, recoveryCountdown - N);

        // Reopens unless the unit was switched off meanwhile (its tail must end).
        if (recoveryCountdown == 0 && ! tail)
        {
            outputGate.setTarget (1.0f);
            shimmerGate.setTarget (1.0f);
        }
    }

    // 3. Block ends.
    const auto on = RampEnds::read (onRamp, N);
    const auto mix = RampEnds::read (mixRamp, N);
    const auto wetGateEnds = RampEnds::read (wetGate, N);
    const auto highPassEnds = RampEnds::read (highPassRamp, N);
    const auto lowPassEnds = RampEnds::read (lowPassRamp, N);
    const auto predelayEnds = RampEnds::read (predelayRamp, N);
    const auto decayEnds = RampEnds::read (decayRamp, N);
    const auto shimmerEnds = RampEnds::read (shimmerRamp, N);
    const auto outputGateEnds = RampEnds::read (outputGate, N);
    const auto shimmerGateEnds = RampEnds::read (shimmerGate, N);

    // 4. Predelay target.
    const float capacityLimit = (float) (predelayCapacity - 1);
    // The predelay in samples, limited to the line: 22 ms at 48 kHz gives 1056.
    predelayTarget = juce::jlimit (0.0f, capacityLimit,
                                   sr * juce::jlimit (0.0f, maximumPredelayMs, predelayEnds.average()) / 1000.0f);
    const bool fading = predelayFadeCountdown > 0;

    // A change of more than 4 samples from the sounding tap, or during a crossfade from the last
    // request, queues a new tap position.
    if (std::abs (predelayTarget - activeTapDelay) > predelayChangeThreshold
        || (fading && std::abs (predelayTarget - lastRequestedDelay) > predelayChangeThreshold))
    {
        predelayChangePending = true;
        pendingDelay = predelayTarget;
    }

    // 5. End of the tail after a switch-off.
    if (tail && onRamp.getCurrentValue() <= fullySilent && onRamp.getTargetValue() <= fullySilent
        && outputGate.getCurrentValue() <= silent && ! onRamp.isMoving() && ! outputGate.isMoving())
    {
        // The tail has died out: reset, and the block keeps its input unchanged.
        reset();
        return;
    }

    // 6. Hold-off after a switch-on, and the transport start's fade and hold.
    const bool holding = holdoff > 0;

    // Keeps the wet gate shut every block of the hold-off.
    if (holding)
        wetGate.setTarget (0.0f);

    if (transportHoldArmed)
    {
        // The hold counts down only once the gate has fully closed; until then the gate is held
        // toward zero.
        if (wetGate.getCurrentValue() <= fullySilent && ! wetGate.isMoving())
        {
            transportHoldLeft -= N;

            if (transportHoldLeft <= 0)
            {
                transportHoldArmed = false;

                // The hold-off, when running, reopens the gate itself once it ends.
                if (! holding)
                    wetGate.setTarget (1.0f);
            }
        }
        else
        {
            wetGate.setTarget (0.0f);
        }
    }

    // 8. A predelay change starts a crossfade between the taps. After a knob
    // turn, a change that comes while a crossfade runs waits for its end:
    // moving the tap that is fading in would jump what it already plays. The
    // first settings' glide from the starting predelay retargets it as ever.
    if (predelayKnobMoving && predelayFadeCountdown == 0 && ! predelayChangePending && ! predelayRamp.isMoving())
        predelayKnobMoving = false;

    // During a crossfade after a knob turn, the queued change waits until the crossfade ends.
    if (predelayChangePending && (predelayFadeCountdown == 0 || ! predelayKnobMoving))
    {
        const float d = juce::jlimit (0.0f, capacityLimit, pendingDelay);

        // During a crossfade, the incoming tap is moved to the newest target and the fade carries
        // on.
        if (predelayFadeCountdown > 0)
        {
            (tapAActive ? tapBDelay : tapADelay) = d;
        }
        else
        {
            // Otherwise a new crossfade starts with the silent tap set to the target and the
            // countdown at full length.
            fadeStartDelay = tapAActive ? tapADelay : tapBDelay;
            (tapAActive ? tapBDelay : tapADelay) = d;
            predelayFadeCountdown = predelayFadeLength;
        }

        lastRequestedDelay = d;
        predelayChangePending = false;
    }

    const auto readTap = [this, capacityLimit] (int channel, float tapDelay, float x, bool advance)
    {
        // A delay of half a sample or less means no predelay: the input passes, though the line's
        // read position still moves when advance is set.
        const bool useTap = tapDelay > 0.5f;
        const float value = predelayLine.popSample (channel, useTap ? juce::jlimit (1.0f, capacityLimit, tapDelay) : 1.0f, advance);
        return useTap && std::isfinite (value) ? value : x;
    };

    // The switch's share, sample by sample.
    float* onShare = blockScratch.data();
    float* tapReads = onShare + maximumBlockSize;
    // The switch's share per sample, limited to 0 to 1.
    RackVector::limitedRamp (on.first, on.slope, 0.0f, 1.0f, onShare, N);

    // 7. and 9. Input and predelay. The dry copy is the cleaned input, the send
    // that scaled by the switch; both taps of the predelay read the one line
    // (two lines fed the same samples would hold the same history), the silent
    // tap only while a crossfade runs.

    if (predelayFadeCountdown == 0)
    {
        // The line is read before it is written each sample, so a run no longer
        // than the delay reads only what was written before it: the reads of a
        // run come first, then its writes.
        const float soundingDelay = tapAActive ? tapADelay : tapBDelay;
        const float clampedDelay = juce::jlimit (1.0f, capacityLimit, soundingDelay);
        const bool useTap = soundingDelay > 0.5f;
        // A whole-sample delay can be read for as many samples as the delay before any write lands
        // in the run; 1056 samples at 48 kHz with 22 ms.
        const bool wholeDelay = useTap && clampedDelay == std::floor (clampedDelay);
        const float readDelay = useTap ? clampedDelay : 1.0f;
        // (A silent tap's reads are not used: only its read position moves on.)
        const int run = ! useTap ? N
                      : wholeDelay ? juce::jmax (1, (int) clampedDelay)
                                   : predelayLine.runForPopThenPush (readDelay);

        for (int c = 0; c < C; ++c)
        {
            const float* in = block.getChannelPointer ((size_t) juce::jmin (c, blockChannels - 1));
            float* dry = dryBuffer.getWritePointer (c);
            float* send = sendBuffer.getWritePointer (c);

            RackVector::finiteOr (in, 0.0f, dry, N);

            for (int i = 0; i < N; ++i)
                send[i] = dry[i] * onShare[i];   // scaled, for now

            // Each run first reads from the line, then writes the run's own samples, matching a
            // per-sample read-then-write.
            for (int start = 0; start < N; start += run)
            {
                const int count = juce::jmin (run, N - start);

                if (wholeDelay)
                    predelayLine.popWholeRun (c, (int) clampedDelay, tapReads + start, count);
                else
                    predelayLine.popRun (c, readDelay, tapReads + start, count);

                predelayLine.pushRun (c, send + start, count);
            }

            // A silent tap passes the input; a non-finite read takes it too.
            if (useTap)
                RackVector::finiteOr (tapReads, send, send, N);
        }
    }
    else
    {
        for (int c = 0; c < C; ++c)
        {
            const float* in = block.getChannelPointer ((size_t) juce::jmin (c, blockChannels - 1));
            float* dry = dryBuffer.getWritePointer (c);
            float* send = sendBuffer.getWritePointer (c);

            // Same dry and send values as the other path, with the share computed per sample.
            for (int i = 0; i < N; ++i)
            {
                const float x = finiteOr (in[i], 0.0f);
                dry[i] = x;
                send[i] = x * juce::jlimit (0.0f, 1.0f, on.at (i));
            }
        }

        for (int i = 0; i < N; ++i)
        {
            // Checked per sample, since the crossfade can end partway through the block.
            const bool fadingNow = predelayFadeCountdown > 0;
            float outgoing = 1.0f, incoming = 0.0f;

            if (fadingNow)
            {
                // The fade's progress; with a 2880-sample fade and 720 samples left, p is 0.75.
                const float p = juce::jlimit (0.0f, 1.0f, 1.0f - (float) predelayFadeCountdown / (float) predelayFadeLength);
                const auto gains = EqualPowerGains::forShare (p);
                outgoing = gains.dry;
                incoming = gains.wet;
            }

            const float soundingDelay = tapAActive ? tapADelay : tapBDelay;
            const float otherDelay = tapAActive ? tapBDelay : tapADelay;

            for (int c = 0; c < C; ++c)
            {
                float* send = sendBuffer.getWritePointer (c);
                const float x = finiteOr (send[i], 0.0f);
                // Only the sounding tap's read passes advance as true, so each sample reads both
                // taps and then pushes once.
                const float other = fadingNow ? readTap (c, otherDelay, x, false) : x;
                const float sounding = readTap (c, soundingDelay, x, true);
                predelayLine.pushSample (c, x);

                const float y = fadingNow ? outgoing * sounding + incoming * other : sounding;
                send[i] = finiteOr (y, x);
            }

            // At the fade's end the incoming tap becomes the sounding one, and both recorded
            // delays follow it.
            if (fadingNow && --predelayFadeCountdown == 0)
            {
                tapAActive = ! tapAActive;
                lastRequestedDelay = fadeStartDelay = tapAActive ? tapADelay : tapBDelay;
            }
        }
    }

    // The next block compares its target against this.
    activeTapDelay = tapAActive ? tapADelay : tapBDelay;

    // 10. Wet corners follow the decay.
    const float hp = juce::jlimit (20.0f, 4000.0f, highPassEnds.average());
    const float lp = juce::jlimit (hp + 20.0f, 20000.0f, lowPassEnds.average());
    const float dk = juce::jlimit (0.0f, 1.0f, decayEnds.average());
    // The decay opens the wet band: at dk = 1 the high-pass falls by 34% and the low-pass rises by
    // 1800 Hz, so 100 Hz and 6000 Hz become 66 Hz and 7800 Hz.
    const float k = std::pow (dk, 1.1f);
    const float hp2 = juce::jlimit (20.0f, 4000.0f, (1.0f - 0.34f * k) * hp);
    const float lp2 = juce::jlimit (hp2 + 20.0f, 20000.0f, lp + 1800.0f * k);

    // 11. Shimmer levels and band.
    const float sh = juce::jlimit (0.0f, 1.0f, shimmerEnds.average());
    // Both shimmer sends follow the shimmer ramp's average, scaled by shimmerLevelScale.
    const float voiceSend = voiceSendLevel * sh * shimmerLevelScale;
    const float extenderSend = extenderSendLevel * sh * shimmerLevelScale;
    // The band follows the undecayed corners: 100 Hz and 6000 Hz give 250 Hz and 3720 Hz; the top
    // stays at least 300 Hz above the bottom.
    const float bandLow = juce::jlimit (90.0f, 2600.0f, 1.1f * hp + 140.0f);
    const float bandHigh = juce::jmax (bandLow + 300.0f, juce::jmin (0.62f * lp, 7600.0f));

    // A move past these small thresholds restarts the hold; otherwise it counts down by block
    // length and reaches zero once the band has been still long enough.
    if (std::abs (shimmerWindowMs - seenWindowMs) > 0.2f || std::abs (bandLow - seenBandLow) > 3.0f
        || std::abs (bandHigh - seenBandHigh) > 6.0f)
    {
        bandHold = bandHoldLength;
        seenWindowMs = shimmerWindowMs;
        seenBandLow = bandLow;
        seenBandHigh = bandHigh;
    }
    else
    {
        bandHold = juce::jmax (0, bandHold - N);
    }

    // 12. Core settings for this block.
    coreSettings = buildCoreSettings (staged, stagedSettings, dk);
    core.setSettings (coreSettings);

    // 13. Wet filter coefficients, only when a corner has moved.
    if (std::abs (hp2 - appliedHighPass) > 4.0f)
    {
        highPassCoefficient = std::exp (-twoPi * hp2 / juce::jmax (sr, 1.0f));
        appliedHighPass = hp2;
    }

    if (std::abs (lp2 - appliedLowPass) > 8.0f)
    {
        lowPassCoefficient = 1.0f - std::exp (-twoPi * lp2 / juce::jmax (sr, 1.0f));
        appliedLowPass = lp2;
    }

    // 14. Shimmer retune, once the band has settled and the shimmer is silent.
    const bool bandChanged = std::abs (shimmerWindowMs - appliedWindowMs) > 0.25f
                          || std::abs (bandLow - appliedBandLow) > 4.0f
                          || std::abs (bandHigh - appliedBandHigh) > 8.0f;
    const bool shimmerOn = sh > silent;

    // A retune waits for the band to hold still; with the shimmer sounding, the gate closes first
    // and the retune happens on a later block.
    if (bandChanged && bandHold == 0)
    {
        if (shimmerOn && (shimmerGate.getCurrentValue() > silent || shimmerGate.isMoving()))
        {
            shimmerGate.setTarget (0.0f);
        }
        else
        {
            // The voices are silent here (gate closed or no shimmer); the
            // extender is left to ring out on its own.
            for (size_t v = 0; v < shimmerVoices.size(); ++v)
            {
                shimmerVoices[v].reset();
                // The second voice gets the longer window and lower top edge set by the factors
                // above.
                shimmerVoices[v].setWindowMs (v == 0 ? shimmerWindowMs : secondVoiceWindowFactor * shimmerWindowMs);
                shimmerVoices[v].setBand (bandLow, v == 0 ? bandHigh : secondVoiceHighFactor * bandHigh);
            }

            // The gate restarts from zero, fading the retuned voices in when shimmer is on.
            shimmerGate.setAtOnce (0.0f);
            shimmerGate.setTarget (shimmerOn ? 1.0f : 0.0f);
            appliedWindowMs = shimmerWindowMs;
            appliedBandLow = bandLow;
            appliedBandHigh = bandHigh;
        }
    }
    else if (! shimmerOn)
    {
        // With the shimmer off, the gate fades out, so the voices can rest.
        shimmerGate.setTarget (0.0f);
    }
    else if (shimmerGate.getCurrentValue() <= silent && shimmerGate.getTargetValue() <= silent && ! shimmerGate.isMoving())
    {
        // A gate closed by an earlier retune or shimmer-off reopens once shimmer is on again.
        shimmerGate.setTarget (1.0f);
    }

    float* sendL = sendBuffer.getWritePointer (0);
    // In mono both sides point at channel 0.
    float* sendR = sendBuffer.getWritePointer (C > 1 ? 1 : 0);
    const float* dryL = dryBuffer.getReadPointer (0);
    const float* dryR = dryBuffer.getReadPointer (C > 1 ? 1 : 0);

    // 15. Shimmer voices into the send. While neither shimmer path can be heard
    // for a whole block the voices rest; they start again from silence.
    const bool shimmerAudible = voiceSend > 0.0f && juce::jmax (shimmerGateEnds.first, shimmerGateEnds.last) > 0.0f;

    if (! shimmerAudible)
    {
        voicesResting = true;
    }
    else if (voicesResting)
    {
        // Voices returning from rest start from silence instead of from stale state.
        clearShimmer();
        voicesResting = false;
    }

    if (shimmerAudible)
    {
        // Each voice over the block, from its cross-fed input.
        float* voiceL = shimmerScratch.data();
        float* voiceR = voiceL + maximumBlockSize;
        float* g = voiceR + maximumBlockSize;

        // Each voice hears its own side plus 8% of the other; in mono both come from channel 0.
        for (int i = 0; i < N; ++i)
        {
            voiceL[i] = dryL[i] + crossFeed * dryR[i];
            voiceR[i] = dryR[i] + crossFeed * dryL[i];
        }

        shimmerVoices[0].process (voiceL, voiceL, N);
        shimmerVoices[1].process (voiceR, voiceR, N);
        // The shimmer gate per sample, limited to 0 to 1.
        RackVector::limitedRamp (shimmerGateEnds.first, shimmerGateEnds.slope, 0.0f, 1.0f, g, N);

        for (int i = 0; i < N; ++i)
            sendL[i] += voiceL[i] * voiceSend * g[i];

        // A mono send takes only the first voice.
        if (C > 1)
            for (int i = 0; i < N; ++i)
                sendR[i] += voiceR[i] * voiceSend * g[i];
    }

    // 16. The network.
    if (C > 1)
        core.processStereo (sendL, sendR, N);
    else
        core.processMono (sendL, N);

    // 17. The extender, fed from the network's output by the shimmer.
    float* extL = extenderBuffer.getWritePointer (0);
    float* extR = extenderBuffer.getWritePointer (C > 1 ? 1 : 0);
    // The extender is fed only while the extender send and the shimmer gate are both above zero.
    const bool feedExtender = extenderSend * juce::jmax (shimmerGateEnds.first, shimmerGateEnds.last) > 0.0f;

    // It also keeps running unfed until its output has died away.
    if (feedExtender || ! extenderSilent)
    {
        float fedPeak = 0.0f;

        for (int i = 0; i < N; ++i)
        {
            const float g = juce::jlimit (0.0f, 1.0f, shimmerGateEnds.at (i));
            // The extender hears the network's output, not its input.
            extL[i] = extenderSend * sendL[i] * g;
            extR[i] = extenderSend * sendR[i] * g;
            fedPeak = juce::jmax (fedPeak, std::abs (extL[i]), std::abs (extR[i]));
        }

        tailExtender.processStereo (extL, extR, N);

        // Any nonzero input keeps it running; a block fed only silence whose output peak falls
        // below -140 dB resets it and it is skipped from then on.
        if (fedPeak > 0.0f)
        {
            extenderSilent = false;
        }
        else
        {
            float peak = 0.0f;

            for (int i = 0; i < N; ++i)
                peak = juce::jmax (peak, std::abs (extL[i]), std::abs (extR[i]));

            if (peak < extenderSilenceLevel)
            {
                tailExtender.reset();
                extenderSilent = true;
            }
        }
    }
    else
    {
        // Zeros stand in for the extender's output in the sum.
        extenderBuffer.clear (0, N);
    }

    // 18. Sum and wet filters (both channels in one pass, so that their
    // recursions overlap).
    if (staged.audibleLengthDebug)
    {
        for (int c = 0; c < C; ++c)
        {
            float* send = sendBuffer.getWritePointer (c);
            const float* ext = extenderBuffer.getReadPointer (juce::jmin (c, extenderBuffer.getNumChannels() - 1));

            for (int i = 0; i < N; ++i)
                send[i] = finiteOr (send[i] + ext[i], 0.0f);
        }
    }
    else
    {
        if (C == 2)
        {
            for (int i = 0; i < N; ++i)
            {
                sendL[i] = extL[i] + sendL[i];
                sendR[i] = extR[i] + sendR[i];
            }

            // Non-finite sums become 0 before the recursive filters.
            RackVector::finiteOr (sendL, 0.0f, sendL, N);
            RackVector::finiteOr (sendR, 0.0f, sendR, N);
            wetFiltersPair (sendL, sendR, N);
        }
        else
        {
            // Mono uses channel 0's filter state through the per-sample step.
            for (int c = 0; c < C; ++c)
            {
                float* send = sendBuffer.getWritePointer (c);
                const float* ext = extenderBuffer.getReadPointer (juce::jmin (c, extenderBuffer.getNumChannels() - 1));

                for (int i = 0; i < N; ++i)
                    send[i] = wetFilterStep ((size_t) juce::jmin (c, 1), finiteOr (ext[i] + send[i], 0.0f));
            }
        }
    }

    // 19. During the hold-off the unit runs but passes its input unchanged.
    if (holding)
    {
        // The unit has run its network and filters, but returns before the mix, so the block keeps
        // its input.
        holdoff = juce::jmax (0, holdoff - N);

        // A transport hold still armed reopens the gate itself when it ends.
        if (holdoff == 0 && ! transportHoldArmed)
            wetGate.setTarget (1.0f);

        return;
    }

    // 20. and 22. Guard and equal-power mix in one pass: a non-finite wet sample
    // takes the last good one (and restarts the network below), a finite one is
    // limited to +-96, both faded by the output gate; the mix is faded in and
    // out by the switch.
    bool faulted = false;
    // With both ramps flat the equal-power gains are computed once for the whole block.
    const bool constantShare = wetGateEnds.slope == 0.0f && mix.slope == 0.0f;
    // The wet share is the wet gate times the mix, each limited to 0 to 1.
    const auto shareAt = [&] (int i) { return juce::jlimit (0.0f, 1.0f, wetGateEnds.at (i) * juce::jlimit (0.0f, 1.0f, mix.at (i))); };
    const auto restingGains = EqualPowerGains::forShare (shareAt (0));

    // The output gate's ramp, in the third scratch region.
    float* gate = onShare + 2 * maximumBlockSize;
    RackVector::limitedRamp (outputGateEnds.first, outputGateEnds.slope, 0.0f, 1.0f, gate, N);

    const auto mixInto = [&] (int c, bool withWet)
    {
        float* out = block.getChannelPointer ((size_t) c);
        // Output channels beyond the buffers' count read the last buffered channel.
        const int source = juce::jmin (c, C - 1);
        const float* dry = dryBuffer.getReadPointer (source);
        float* send = sendBuffer.getWritePointer (source);
        // Channels past the second share the second's last good sample.
        float& lastGood = lastGoodSample[(size_t) juce::jmin (c, 1)];

        // The common case, a block of finite wet samples at a steady share: the
        // loop below, four samples at a time.
        if (withWet && constantShare && RackVector::allFinite (send, N))
        {
            mixSteady (out, dry, send, onShare, gate, restingGains.dry, restingGains.wet, N);
            // The block's last sample becomes the last good one, limited as a wet sample would be.
            lastGood = juce::jlimit (-wetLimit, wetLimit, send[N - 1]);
            return;
        }

        for (int i = 0; i < N; ++i)
        {
            float wet = 0.0f;

            // When false, as after a fault, the wet contribution is zero and only the dry share is
            // mixed.
            if (withWet)
            {
                wet = send[i];

                if (std::isfinite (wet))
                {
                    wet = juce::jlimit (-wetLimit, wetLimit, wet);
                    lastGood = wet;
                }
                else
                {
                    // A non-finite wet sample repeats the last good one for this pass and marks a
                    // fault.
                    wet = lastGood;
                    faulted = true;
                }

                wet *= gate[i];
            }

            const auto gains = constantShare ? restingGains : EqualPowerGains::forShare (shareAt (i));
            const float onValue = onShare[i];
            const float d = finiteOr (dry[i], 0.0f);
            // Same form as mixSteady: onValue 0 leaves d, onValue 1 gives the equal-power mix.
            out[i] = d + onValue * (gains.dry * d + gains.wet * wet - d);
        }
    };

    for (int c = 0; c < n; ++c)
        mixInto (c, true);

    // A channel that is not heard (a one-channel block) still restarts the
    // network when it goes non-finite.
    for (int c = n; c < C; ++c)
    {
        const float* send = sendBuffer.getReadPointer (c);
        float& lastGood = lastGoodSample[(size_t) juce::jmin (c, 1)];

        for (int i = 0; i < N; ++i)
        {
            if (std::isfinite (send[i]))
                lastGood = juce::jlimit (-wetLimit, wetLimit, send[i]);
            else
                faulted = true;
        }
    }

    // 21. A non-finite sample restarts the network and removes the wet signal
    // from the whole block.
    if (faulted)
    {
        // A fault during recovery does not restart the countdown, so the gates still reopen on
        // time.
        if (recoveryCountdown <= 0)
            restartAfterFault();

        // The wet signal is dropped for the whole block and the heard channels are mixed again
        // from the dry copy alone.
        sendBuffer.clear (0, N);

        for (int c = 0; c < n; ++c)
            mixInto (c, false);
    }

    // Channels beyond the second are processed in place and keep their input.
}
