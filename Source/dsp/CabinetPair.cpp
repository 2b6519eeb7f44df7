/*
 * Runs a mono signal through two cabinet convolvers, then blends them with the dry input, shapes
 * the result with fixed post filters and adds a short reverb. Each cabinet's path is convolver,
 * fractional mic delay, smoothed volume and a polarity ramp, all working in that cabinet's own
 * scratch buffer. processBlock sets every ramp target from the ParameterSnapshot before the
 * cabinets run, and the blend reads both cabinet buffers against the untouched input. Scratch
 * buffers are sized in prepare, so prepare must come before process, and process splits longer
 * calls to fit them.
 */
#include "CabinetPair.h"

#include <cmath>

namespace
{
    // Fixed post-cabinet tone: a 1.5 dB bump at 80 Hz, a 25 Hz high-pass and a 17 kHz low-pass.
    // prepare caps each frequency to highestDesignFraction of the rate.
    constexpr float postCabPeakHz = 80.0f;
    constexpr float postCabPeakQ = 0.7f;
    constexpr float postCabPeakGainDb = 1.5f;
    constexpr float postCabHighPassHz = 25.0f;
    constexpr float postCabLowPassHz = 17000.0f;
    constexpr float butterworthQ = 0.707f;
    constexpr float highestDesignFraction = 0.45f;   // of the sample rate: low rates keep a stable low-pass

    // Room size grows with the room mix, from 0.15 at mix 0 to 0.5 at mix 1.
    constexpr float roomSizeBase = 0.15f;
    constexpr float roomSizePerMix = 0.35f;
    constexpr float roomDamping = 0.5f;
    // A room mix target at or below this skips the reverb, unless the mix ramp is still moving.
    constexpr float roomIdleMix = 1e-6f;

    constexpr double fallbackSampleRate = 48000.0;   // for a spec without a usable rate
    // On ramp targets are only 0 or 1; a target above this counts as switched on.
    constexpr float switchThreshold = 0.5f;
    // If the summed blend weights fall below this, the normalised weights fall back to an even
    // split.
    constexpr float blendWeightFloor = 1e-6f;

    // Wraps a raw mono buffer in a one-channel block so a JUCE IIR filter can process it in place.
    void runFilter (juce::dsp::IIR::Filter<float>& f, float* x, int n) noexcept
    {
        juce::dsp::AudioBlock<float> block (&x, 1, (size_t) n);
        f.process (juce::dsp::ProcessContextReplacing<float> (block)); // flushes tiny states itself
    }
}

//==============================================================================
void CabinetPair::GainStage::prepare (const juce::dsp::ProcessSpec& monoSpec) noexcept
{
    // primed is cleared so that the first setLinear after a prepare jumps to its gain instead of
    // gliding from the default.
    gain.prepare (monoSpec);
    gain.setRampDurationSeconds ((double) rampSeconds);
    primed = false;
}

void CabinetPair::GainStage::setLinear (float g) noexcept
{
    gain.setGainLinear (g);

    // Only the first target after prepare is applied at once. Later targets glide over
    // rampSeconds.
    if (! primed)
    {
        gain.reset(); // jump to the first target
        primed = true;
    }
}

void CabinetPair::GainStage::process (float* samples, int numSamples) noexcept
{
    juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
    gain.process (juce::dsp::ProcessContextReplacing<float> (block));
}

//==============================================================================
void CabinetPair::MicDelay::prepare (int maxDelay, int maxBlock)
{
    // Room for a whole block on top of the longest delay and its interpolation neighbour.
    const int size = juce::nextPowerOfTwo (maxDelay + maxBlock + 4);
    // A power-of-two size lets indices wrap with a bitwise mask. For example, maxDelay 240 and
    // maxBlock 512 give 756, which is rounded up to 1024 with mask 1023.
    ring.assign ((size_t) size, 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void CabinetPair::MicDelay::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
}

void CabinetPair::MicDelay::process (float* x, int n, LinearRamp& delayMs, float samplesPerMs, float maxDelay) noexcept
{
    // The whole block is written first. Each output sample is then read relative to its own write
    // position, so a delay of 0 returns the current input.
    for (int i = 0; i < n; ++i)
        ring[(size_t) ((writeIndex + i) & mask)] = x[i];

    // Linear interpolation between the sample `whole` steps back and the one before it. For
    // example, a delay of 2.25 gives 0.75 of x[now-2] plus 0.25 of x[now-3].
    const auto readAt = [this] (int now, float delay) noexcept
    {
        const int whole = (int) delay;
        const float fraction = delay - (float) whole;
        const float a = ring[(size_t) ((now - whole) & mask)];
        const float b = ring[(size_t) ((now - whole - 1) & mask)];
        return a + fraction * (b - a);
    };

    // While the delay moves it is set per sample: a per-block step would be a
    // jump of several samples in the cabinet's signal, heard as a click.
    if (delayMs.isMoving())
    {
        for (int i = 0; i < n; ++i)
            x[i] = readAt (writeIndex + i, juce::jlimit (0.0f, maxDelay, delayMs.getNextValue() * samplesPerMs));
    }
    else
    {
        // At rest the delay is fixed for the block. An exact integer delay copies straight from
        // the ring without interpolating.
        const float delay = juce::jlimit (0.0f, maxDelay, delayMs.getCurrentValue() * samplesPerMs);
        const int whole = (int) delay;

        if (delay == (float) whole)
        {
            for (int i = 0; i < n; ++i)
                x[i] = ring[(size_t) ((writeIndex + i - whole) & mask)];
        }
        else
        {
            for (int i = 0; i < n; ++i)
                x[i] = readAt (writeIndex + i, delay);
        }
    }

    // Advances by the block length, wrapped by the mask. This only holds because the ring has room
    // for maxDelay plus a full block.
    writeIndex = (writeIndex + n) & mask;
}

//==============================================================================
CabinetPair::CabinetPair()
    : bypassLevel (std::pow (10.0f, bypassLevelDb / 20.0f))
{
}

void CabinetPair::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    // The working spec is forced to one channel, a block size of at least 1 and a positive rate.
    // Every member is prepared from this copy, and process uses its block size to split calls.
    spec = newSpec;
    spec.numChannels = 1;
    spec.maximumBlockSize = juce::jmax ((juce::uint32) 1, newSpec.maximumBlockSize);
    spec.sampleRate = newSpec.sampleRate > 0.0 ? newSpec.sampleRate : fallbackSampleRate;

    const double rate = spec.sampleRate;
    const int maxBlock = (int) spec.maximumBlockSize;

    for (auto* ramp : { &cabBypassRamp, &cab1OnRamp, &cab2OnRamp, &cabBlendRamp, &roomMixRamp })
        ramp->prepare (rate, (double) rampSeconds);


    cab1Slot.prepare (spec);
    cab2Slot.prepare (spec);

    // Longest mic delay in samples, rounded up and at least 1. It sizes each ring and clamps every
    // delay read.
    maxDelaySamples = juce::jmax (1, (int) std::ceil (maxMicDelaySeconds * rate));

    for (auto* cab : { &cab1, &cab2 })
    {
        cab->micDelay.prepare (maxDelaySamples, maxBlock);
        cab->delayRamp.prepare (rate, (double) rampSeconds);
        // The delay starts at 0 and the phase at +1 (not flipped), so the first block plays
        // unshifted.
        cab->delayRamp.setAtOnce (0.0f);
        cab->phaseRamp.prepare (rate, (double) rampSeconds);
        cab->phaseRamp.setAtOnce (1.0f);
        cab->volume.prepare (spec);
        cab->buffer.assign ((size_t) maxBlock, 0.0f);
    }

    // Design frequencies are capped below Nyquist. For example, at 22050 Hz the 17 kHz low-pass is
    // designed at 9922.5 Hz.
    const float top = highestDesignFraction * (float) rate;
    *postCabPeak.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (
        rate, juce::jmin (postCabPeakHz, top), postCabPeakQ, std::pow (10.0f, postCabPeakGainDb / 20.0f));
    *postCabHighPass.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (
        rate, juce::jmin (postCabHighPassHz, top), butterworthQ);
    *postCabLowPass.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (
        rate, juce::jmin (postCabLowPassHz, top), butterworthQ);

    for (auto* f : { &postCabPeak, &postCabHighPass, &postCabLowPass })
        f->prepare (spec);

    room.prepare (spec);
    roomBuffer.assign ((size_t) maxBlock, 0.0f);

    // Clears all filter, delay and ramp state left over from an earlier run.
    reset();
}

void CabinetPair::reset()
{
    cab1Slot.reset();
    cab2Slot.reset();

    for (auto* cab : { &cab1, &cab2 })
    {
        cab->micDelay.reset();
        cab->delayRamp.setAtOnce (0.0f);
        cab->volume.reset();
        // The phase ramps keep their values.
    }

    for (auto* f : { &postCabPeak, &postCabHighPass, &postCabLowPass })
        f->reset();

    room.reset();

    // The ramps are reset last, after the state they drive has been cleared.
    for (auto* ramp : { &cabBypassRamp, &cab1OnRamp, &cab2OnRamp, &cabBlendRamp, &roomMixRamp })
        ramp->reset();

    // processBlock sets these flags again at each block.
    cab1Active = cab2Active = false;
}

//==============================================================================
void CabinetPair::setCabIndices (int cab1Index, int cab2Index) noexcept
{
    cab1Slot.setFactoryIndex (cab1Index);
    cab2Slot.setFactoryIndex (cab2Index);
}

void CabinetPair::setUserIRBank (AmpCore::UserIRBank* bank) noexcept
{
    cab1Slot.setUserIRBank (bank);
    cab2Slot.setUserIRBank (bank);
}

void CabinetPair::selectUserIR (int cab, int index) noexcept   { getSlot (cab).selectUserIR (index); }
void CabinetPair::clearUserIR (int cab) noexcept               { getSlot (cab).clearUserIR(); }
int CabinetPair::getUserIRIndex (int cab) const noexcept       { return getSlot (cab).getUserIRIndex(); }

void CabinetPair::initialiseCabs (int cab1Index, int cab2Index)
{
    cab1Slot.initialise (cab1Index);
    cab2Slot.initialise (cab2Index);
}

void CabinetPair::updateImpulseResponses()
{
    cab1Slot.updateImpulseResponse();
    cab2Slot.updateImpulseResponse();
}

//==============================================================================
void CabinetPair::updateParameters (const ParameterSnapshot& s) noexcept
{
    updateRoomParameters (s);

    // Cabinet volumes arrive in decibels. GainStage smooths the linear gain.
    cab1.volume.setLinear (decibelsToLevel (s.cab1Vol));
    cab2.volume.setLinear (decibelsToLevel (s.cab2Vol));

    // The bypass ramp is set here only while it is not yet initialised. After that, processBlock
    // moves it toward each block's target.
    if (! cabBypassRamp.isInitialised())
        cabBypassRamp.setAtOnce (s.cabBypass ? 1.0f : 0.0f);
}

void CabinetPair::updateRoomParameters (const ParameterSnapshot& s) noexcept
{
    // The same clamped target is set again in processRoom at every block.
    roomMixRamp.setTarget (juce::jlimit (0.0f, 1.0f, s.shortRoomMix));

    // The size follows the mix ramp's value at update time: right after a
    // change it is still the old one, and it catches up at later updates.
    juce::dsp::Reverb::Parameters p;
    // For example, a settled mix of 0.4 gives a room size of 0.15 + 0.35 × 0.4 = 0.29.
    p.roomSize = roomSizeBase + roomSizePerMix * roomMixRamp.getCurrentValue();
    p.damping = roomDamping;
    // The reverb returns only its wet signal. processRoom adds it to the main path, scaled by the
    // mix ramp.
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    room.setParameters (p);
}

void CabinetPair::process (float* x, int n, const ParameterSnapshot& s) noexcept
{
    // For example, 1200 samples with a 512-sample prepared block run as 512, 512 and 176. A count
    // of 0 or less runs nothing.
    const int maxBlock = (int) spec.maximumBlockSize;

    // Scratch storage holds one prepared block; longer calls go in pieces.
    for (int start = 0; start < n; start += maxBlock)
        processBlock (x + start, juce::jmin (maxBlock, n - start), s);
}

//==============================================================================
void CabinetPair::runCabinet (CabConvolverSlot& slot, Cabinet& cab, const float* x, int n) noexcept
{
    // The cabinet works on its own buffer, so x stays the dry signal that blend needs.
    auto* c = cab.buffer.data();
    juce::FloatVectorOperations::copy (c, x, n);

    juce::dsp::AudioBlock<float> block (&c, 1, (size_t) n);
    slot.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The delay ramp holds milliseconds and samplesPerMs converts them. For example, at 48000 Hz,
    // 0.5 ms becomes 24 samples.
    cab.micDelay.process (c, n, cab.delayRamp, (float) spec.sampleRate / 1000.0f, (float) maxDelaySamples);

    cab.volume.process (c, n);
}

void CabinetPair::applyPhase (Cabinet& cab, int n) noexcept
{
    auto* c = cab.buffer.data();

    // While flipping, the gain passes from +1 through 0 to -1 sample by sample, with no jump. At
    // rest, a gain of exactly +1 skips the multiply.
    if (cab.phaseRamp.isMoving())
    {
        for (int i = 0; i < n; ++i)
            c[i] *= cab.phaseRamp.getNextValue();
    }
    else if (cab.phaseRamp.getCurrentValue() != 1.0f)
    {
        juce::FloatVectorOperations::multiply (c, cab.phaseRamp.getCurrentValue(), n);
    }
}

void CabinetPair::blend (float* x, int n) noexcept
{
    const float* c1 = cab1.buffer.data();
    const float* c2 = cab2.buffer.data();
    // Output is scaled by 1 + (bypassLevel - 1) × by, which reaches bypassLevel when the bypass
    // ramp is at 1.
    const float bypassStep = bypassLevel - 1.0f;

    // A cabinet's share of the wet signal. With both on the blend decides
    // (w1 = 1 - b, w2 = b); a cabinet that goes off hands its share to the
    // other one along its on ramp, whatever the blend.
    const auto mix = [bypassStep] (float xi, float c1i, float c2i, float b, float on1, float on2, float by) noexcept
    {
        const float wet = juce::jlimit (0.0f, 1.0f, on1 + on2);
        // Example with blend 0.25, cabinet 1 on and cabinet 2 half faded (on2 0.5): w1 = 1 - 0.125
        // = 0.875 and w2 = 0.5 × 0.25 = 0.125. wet = 1.5 is clamped to 1, so the output is 0.875
        // c1 + 0.125 c2.
        const float w1 = on1 * (1.0f - b * on2);
        const float w2 = on2 * (1.0f - (1.0f - b) * on1);
        const float sum = w1 + w2;
        // With both cabinets off the sum is 0. The even split is then multiplied by a wet share of
        // 0, leaving only the dry input.
        const float n1 = sum > blendWeightFloor ? w1 / sum : 0.5f;
        const float n2 = sum > blendWeightFloor ? w2 / sum : 0.5f;
        return (wet * (n1 * c1i + n2 * c2i) + (1.0f - wet) * xi) * (1.0f + bypassStep * by);
    };

    // If any of the four ramps moves, every sample takes fresh ramp values. Otherwise one set of
    // values serves the whole block.
    const bool moving = cabBlendRamp.isMoving() || cab1OnRamp.isMoving() || cab2OnRamp.isMoving() || cabBypassRamp.isMoving();

    if (moving)
    {
        for (int i = 0; i < n; ++i)
        {
            const float b = cabBlendRamp.getNextValue();
            const float on1 = cab1OnRamp.getNextValue();
            const float on2 = cab2OnRamp.getNextValue();
            const float by = cabBypassRamp.getNextValue();
            x[i] = mix (x[i], c1[i], c2[i], b, on1, on2, by);
        }

        return;
    }

    const float b = cabBlendRamp.getCurrentValue();
    const float on1 = cab1OnRamp.getCurrentValue();
    const float on2 = cab2OnRamp.getCurrentValue();
    const float by = cabBypassRamp.getCurrentValue();

    for (int i = 0; i < n; ++i)
        x[i] = mix (x[i], c1[i], c2[i], b, on1, on2, by);
}

void CabinetPair::processRoom (float* x, int n, const ParameterSnapshot& s) noexcept
{
    roomMixRamp.setTarget (juce::jlimit (0.0f, 1.0f, s.shortRoomMix));

    // A settled, near-zero mix skips the reverb, so its state does not advance during that time.
    if (! roomMixRamp.isMoving() && roomMixRamp.getTargetValue() <= roomIdleMix)
        return;

    auto* r = roomBuffer.data();
    // The reverb processes a copy, because its wet-only output is added on top of x.
    juce::FloatVectorOperations::copy (r, x, n);

    juce::dsp::AudioBlock<float> block (&r, 1, (size_t) n);
    room.process (juce::dsp::ProcessContextReplacing<float> (block));

    if (roomMixRamp.isMoving())
    {
        for (int i = 0; i < n; ++i)
            x[i] += roomMixRamp.getNextValue() * r[i];
    }
    else
    {
        juce::FloatVectorOperations::addWithMultiply (x, r, roomMixRamp.getCurrentValue(), n);
    }
}

void CabinetPair::processBlock (float* x, int n, const ParameterSnapshot& s) noexcept
{
    // Ramps. A first use takes the target at once, bypass included, so the
    // first block after a prepare plays every switch as it stands.
    const float bypassTarget = s.cabBypass ? 1.0f : 0.0f;
    cabBypassRamp.setTarget (bypassTarget);
    // Bypass also drives both on ramps to 0. The wet share then fades out, leaving the input
    // scaled toward bypassLevel.
    cab1OnRamp.setTarget (s.cabBypass || ! s.cab1On ? 0.0f : 1.0f);
    cab2OnRamp.setTarget (s.cabBypass || ! s.cab2On ? 0.0f : 1.0f);
    cab1.delayRamp.setTarget (juce::jlimit (0.0f, maxMicDelayMs, s.cab1Delay));
    cab2.delayRamp.setTarget (juce::jlimit (0.0f, maxMicDelayMs, s.cab2Delay));
    cab1.phaseRamp.setTarget (s.cab1PhaseFlip ? -1.0f : 1.0f);
    cab2.phaseRamp.setTarget (s.cab2PhaseFlip ? -1.0f : 1.0f);

    // A cabinet keeps running while its on ramp fades, so switching it off fades the convolved
    // signal instead of cutting it.
    cab1Active = cab1OnRamp.isMoving() || cab1OnRamp.getTargetValue() > switchThreshold;
    cab2Active = cab2OnRamp.isMoving() || cab2OnRamp.getTargetValue() > switchThreshold;

    const auto run = [this, x, n] (bool active, CabConvolverSlot& slot, Cabinet& cab)
    {
        if (active)
        {
            runCabinet (slot, cab, x, n);
            applyPhase (cab, n);
        }
        else
        {
            // An inactive cabinet is not convolved. Its buffer is zeroed so blend reads silence,
            // and a moving delay ramp is skipped ahead by the block so it keeps pace.
            juce::FloatVectorOperations::clear (cab.buffer.data(), n);

            if (cab.delayRamp.isMoving())
                cab.delayRamp.skip (n);
        }
    };

    run (cab1Active, cab1Slot, cab1);
    run (cab2Active, cab2Slot, cab2);

    // The blend target is set just before blend consumes it.
    cabBlendRamp.setTarget (juce::jlimit (0.0f, 1.0f, s.cabBlend));
    blend (x, n);

    // The post filters run after the blend in a fixed order: peak, high-pass, low-pass. The room
    // is added afterwards.
    runFilter (postCabPeak, x, n);
    runFilter (postCabHighPass, x, n);
    runFilter (postCabLowPass, x, n);

    processRoom (x, n, s);
}
