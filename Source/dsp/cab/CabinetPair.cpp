#include "CabinetPair.h"
#include "dsp/common/Avx2Clones.h"
#include "dsp/common/FilterDesign.h"
#include "dsp/common/FilterStateSnap.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float postCabPeakHz = 80.0f;
    constexpr float postCabPeakQ = 0.7f;
    constexpr float postCabPeakGainDb = 1.5f;
    constexpr float postCabHighPassHz = 25.0f;
    constexpr float postCabLowPassHz = 17000.0f;
    constexpr float butterworthQ = 0.707f;

    constexpr float roomSizeBase = 0.15f;
    constexpr float roomSizePerMix = 0.35f;
    constexpr float roomDamping = 0.5f;
    constexpr float roomIdleMix = 1e-6f;

    constexpr double fallbackSampleRate = 48000.0;   // for a spec without a usable rate
    constexpr float switchThreshold = 0.5f;
    constexpr float blendWeightFloor = 1e-6f;

    // juce::Reverb's tunings (samples at 44.1 kHz) and scalings.
    constexpr short roomCombTunings[ShortRoom::numCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    constexpr short roomAllPassTunings[ShortRoom::numAllPasses] = { 556, 441, 341, 225 };
    constexpr double roomSmoothingSeconds = 0.01;
    constexpr float roomInputGain = 0.015f;
    constexpr float roomAllPassFeedback = 0.5f;

    // JUCE_UNDENORMALISE, which the room's arithmetic includes.
    inline float undenormalise (float x) noexcept
    {
        x += 0.1f;
        x -= 0.1f;
        return x;
    }

    // The length of the stretch from index on that stays clear of the end of a delay line.
    inline int runBeforeWrap (int size, int index, int wanted) noexcept
    {
        return juce::jmin (wanted, size - index);
    }
}

//==============================================================================
ShortRoom::ShortRoom()
{
    // As juce::Reverb starts: its default settings at 44.1 kHz.
    setParameters (Parameters());
    prepare (44100.0, 0);
}

void ShortRoom::prepare (double sampleRate, int maximumBlockSize)
{
    // Whole hertz times a tuning, as juce::Reverb rounds them, but in 64 bits:
    // above 1.3 MHz the product no longer fits an int.
    const auto wholeHertz = (juce::int64) sampleRate;
    const auto lineSize = [wholeHertz] (int tuning) { return (size_t) juce::jmax ((juce::int64) 1, (wholeHertz * tuning) / 44100); };

    for (int i = 0; i < numCombs; ++i)
        combs[(size_t) i].buffer.assign (lineSize (roomCombTunings[i]), 0.0f);

    for (int i = 0; i < numAllPasses; ++i)
        allPasses[(size_t) i].buffer.assign (lineSize (roomAllPassTunings[i]), 0.0f);

    for (auto* smoother : { &damping, &feedback, &dryGain, &wetGain1 })
        smoother->reset (sampleRate, roomSmoothingSeconds);

    scaledInput.assign ((size_t) juce::jmax (1, maximumBlockSize), 0.0f);
    reset();
}

void ShortRoom::reset() noexcept
{
    // Lines full of zeros read the same from any position.
    const auto clear = [] (DelayLine& line)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.index = 0;
    };

    std::for_each (combs.begin(), combs.end(), clear);
    std::for_each (allPasses.begin(), allPasses.end(), clear);

    combLast.fill (0.0f);
}

void ShortRoom::setParameters (const Parameters& p) noexcept
{
    // juce::Reverb::setParameters, term for term.
    const float wet = p.wetLevel * 3.0f;
    dryGain.setTargetValue (p.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + p.width));   // the mono path has no use for the second wet gain

    const bool frozen = p.freezeMode >= 0.5f;
    gain = frozen ? 0.0f : roomInputGain;

    if (frozen)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (p.damping * 0.4f);
        feedback.setTargetValue (p.roomSize * 0.28f + 0.7f);
    }
}

double ShortRoom::samplesPerTenfoldFall() const noexcept
{
    // Each comb feeds back through a one-pole low-pass whose gain is at most 1,
    // so every pass round its line keeps at most the feedback level of what it
    // held; the longest line falls slowest. The all-passes, at 0.5 per shorter
    // line, fall faster still.
    const float loopGain = juce::jmax (feedback.getCurrentValue(), feedback.getTargetValue());

    if (! (loopGain < 1.0f))
        return 0.0;

    size_t longest = 0;

    for (const auto& line : combs)
        longest = juce::jmax (longest, line.buffer.size());

    // One sample more per pass for the low-pass's own delay.
    return QuietTail::samplesPerTenfoldFall ((double) loopGain, (double) (longest + 1));
}

void ShortRoom::process (const float* in, float* wet, int n) noexcept
{
    for (int start = 0; start < n; )
    {
        const int chunk = juce::jmin (n - start, (int) scaledInput.size());

        if (damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() || wetGain1.isSmoothing())
            processSmoothing (in + start, wet + start, chunk);
        else
            processSettled (in + start, wet + start, chunk);

        start += chunk;
    }
}

void ShortRoom::processSmoothing (const float* in, float* wet, int n) noexcept
{
    // juce::Reverb::processMono, sample by sample, for the blocks where a setting glides.
    for (int i = 0; i < n; ++i)
    {
        const float input = in[i] * gain;
        float output = 0.0f;

        const float damp = damping.getNextValue();
        const float feedbackLevel = feedback.getNextValue();

        for (int j = 0; j < numCombs; ++j)
        {
            auto& line = combs[(size_t) j];
            const float o = line.buffer[(size_t) line.index];
            combLast[(size_t) j] = undenormalise ((o * (1.0f - damp)) + (combLast[(size_t) j] * damp));
            line.buffer[(size_t) line.index] = undenormalise (input + (combLast[(size_t) j] * feedbackLevel));

            if (++line.index == (int) line.buffer.size())
                line.index = 0;

            output += o;
        }

        for (auto& line : allPasses)
        {
            const float buffered = line.buffer[(size_t) line.index];
            line.buffer[(size_t) line.index] = undenormalise (output + (buffered * roomAllPassFeedback));

            if (++line.index == (int) line.buffer.size())
                line.index = 0;

            output = buffered - output;
        }

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        wet[i] = output * wet1 + in[i] * dry;
    }
}

QORVANE_AVX2_CLONE void ShortRoom::processSettled (const float* in, float* wet, int n) noexcept
{
    const float damp = damping.getNextValue();
    const float feedbackLevel = feedback.getNextValue();
    const float dry = dryGain.getNextValue();
    const float wet1 = wetGain1.getNextValue();

    float* input = scaledInput.data();

    for (int i = 0; i < n; ++i)
        input[i] = in[i] * gain;

    // The combs side by side (eight independent recursions), along stretches
    // where none of them wraps; wet[] takes their sum in juce's order.
    std::array<float, numCombs> last = combLast;

    for (int i = 0; i < n; )
    {
        int run = n - i;

        for (const auto& line : combs)
            run = runBeforeWrap ((int) line.buffer.size(), line.index, run);

        float* lines[numCombs];

        for (int j = 0; j < numCombs; ++j)
            lines[j] = combs[(size_t) j].buffer.data() + combs[(size_t) j].index;

        for (int k = 0; k < run; ++k)
        {
            float output = 0.0f;

            for (int j = 0; j < numCombs; ++j)
            {
                const float o = lines[j][k];
                last[(size_t) j] = undenormalise ((o * (1.0f - damp)) + (last[(size_t) j] * damp));
                lines[j][k] = undenormalise (input[i + k] + (last[(size_t) j] * feedbackLevel));
                output += o;
            }

            wet[i + k] = output;
        }

        for (auto& line : combs)
            if ((line.index += run) == (int) line.buffer.size())
                line.index = 0;

        i += run;
    }

    combLast = last;

    // The all-passes one after the other; along a stretch that does not wrap
    // every sample reads and writes its own slot, so the loop vectorises.
    for (auto& line : allPasses)
    {
        for (int i = 0; i < n; )
        {
            const int run = runBeforeWrap ((int) line.buffer.size(), line.index, n - i);
            float* slots = line.buffer.data() + line.index;
            float* x = wet + i;

            for (int k = 0; k < run; ++k)
            {
                const float buffered = slots[k];
                slots[k] = undenormalise (x[k] + (buffered * roomAllPassFeedback));
                x[k] = buffered - x[k];
            }

            if ((line.index += run) == (int) line.buffer.size())
                line.index = 0;

            i += run;
        }
    }

    for (int i = 0; i < n; ++i)
        wet[i] = wet[i] * wet1 + in[i] * dry;
}

//==============================================================================
void CabinetPair::GainStage::prepare (const juce::dsp::ProcessSpec& monoSpec) noexcept
{
    gain.prepare (monoSpec);
    gain.setRampDurationSeconds ((double) rampSeconds);
    primed = false;
}

void CabinetPair::GainStage::setLinear (float g) noexcept
{
    gain.setGainLinear (g);

    if (! primed)
    {
        gain.reset(); // jump to the first target
        primed = true;
    }
}

QORVANE_AVX2_CLONE void CabinetPair::GainStage::process (float* samples, int numSamples) noexcept
{
    if (gain.isSmoothing())
    {
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) numSamples);
        gain.process (juce::dsp::ProcessContextReplacing<float> (block));
        return;
    }

    // Settled: what juce::dsp::Gain computes sample by sample, in one plain
    // loop, and nothing at all for a gain of exactly 1.
    const float g = gain.getGainLinear();

    if (g != 1.0f)
        for (int i = 0; i < numSamples; ++i)
            samples[i] *= g;
}

void CabinetPair::Section::setCoefficients (const float* c) noexcept
{
    b0 = c[0]; b1 = c[1]; b2 = c[2]; a1 = c[3]; a2 = c[4];
}

//==============================================================================
void CabinetPair::MicDelay::prepare (int maxDelay, int maxBlock)
{
    // Room for a whole block on top of the longest delay and its interpolation neighbour.
    const int size = juce::nextPowerOfTwo (maxDelay + maxBlock + 4);
    ring.assign ((size_t) size, 0.0f);
    history.assign ((size_t) maxBlock + 1, 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void CabinetPair::MicDelay::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
}

QORVANE_AVX2_CLONE void CabinetPair::MicDelay::process (float* x, int n, LinearRamp& delayMs, float samplesPerMs, float maxDelay) noexcept
{
    // Copies between the ring and a block, split where the ring wraps.
    const auto toRing = [this] (int at, const float* from, int count)
    {
        const int first = juce::jmin (count, mask + 1 - at);
        std::copy (from, from + first, ring.data() + at);
        std::copy (from + first, from + count, ring.data());
    };

    const auto fromRing = [this] (int at, float* to, int count)
    {
        at &= mask;
        const int first = juce::jmin (count, mask + 1 - at);
        std::copy (ring.data() + at, ring.data() + at + first, to);
        std::copy (ring.data(), ring.data() + (count - first), to + first);
    };

    toRing (writeIndex, x, n);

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
        const float delay = juce::jlimit (0.0f, maxDelay, delayMs.getCurrentValue() * samplesPerMs);
        const int whole = (int) delay;

        if (delay == (float) whole)
        {
            // A whole number of samples: a copy, and none at all for no delay.
            if (whole > 0)
                fromRing (writeIndex - whole, x, n);
        }
        else
        {
            // h[i] = ring[now - whole - 1 + i]: b for sample i, a for sample i - 1.
            float* h = history.data();
            fromRing (writeIndex - whole - 1, h, n + 1);
            const float fraction = delay - (float) whole;

            for (int i = 0; i < n; ++i)
                x[i] = h[i + 1] + fraction * (h[i] - h[i + 1]);
        }
    }

    writeIndex = (writeIndex + n) & mask;
}

//==============================================================================
CabinetPair::CabinetPair()
    : bypassLevel (std::pow (10.0f, bypassLevelDb / 20.0f))
{
}

void CabinetPair::prepare (const juce::dsp::ProcessSpec& newSpec)
{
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

    maxDelaySamples = juce::jmax (1, (int) std::ceil (maxMicDelaySeconds * rate));

    for (auto* cab : { &cab1, &cab2 })
    {
        cab->micDelay.prepare (maxDelaySamples, maxBlock);
        cab->delayRamp.prepare (rate, (double) rampSeconds);
        cab->delayRamp.setAtOnce (0.0f);
        cab->phaseRamp.prepare (rate, (double) rampSeconds);
        cab->phaseRamp.setAtOnce (1.0f);
        cab->volume.prepare (spec);
        cab->buffer.assign ((size_t) maxBlock, 0.0f);
    }

    // Designed and normalised by juce::dsp::IIR::Coefficients, as JUCE's filter holds them.
    const auto design = [] (Section& section, const std::array<float, 6>& values)
    {
        const juce::dsp::IIR::Coefficients<float> normalised (values);
        section.setCoefficients (normalised.getRawCoefficients());
    };

    design (postCabPeak, FilterDesign::makePeakFilter (rate, postCabPeakHz, postCabPeakQ,
                                                       std::pow (10.0f, postCabPeakGainDb / 20.0f)));
    design (postCabHighPass, FilterDesign::makeHighPass (rate, postCabHighPassHz, butterworthQ));
    design (postCabLowPass, FilterDesign::makeLowPass (rate, postCabLowPassHz, butterworthQ));

    room.prepare (rate, maxBlock);
    roomBuffer.assign ((size_t) maxBlock, 0.0f);
    roomQuietHoldSamples = (int) std::ceil (0.1 * rate);
    roomInputBuffer.assign ((size_t) maxBlock, 0.0f);
    roomInputRamp.prepare (rate, (double) rampSeconds);

    reset();
}

void CabinetPair::reset()
{
    roomQuiet.reset();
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

    for (auto* ramp : { &cabBypassRamp, &cab1OnRamp, &cab2OnRamp, &cabBlendRamp, &roomMixRamp, &roomInputRamp })
        ramp->reset();

    roomResting = false;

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

    cab1.volume.setLinear (decibelsToLevel (s.cab1Vol));
    cab2.volume.setLinear (decibelsToLevel (s.cab2Vol));

    if (! cabBypassRamp.isInitialised())
        cabBypassRamp.setAtOnce (s.cabBypass ? 1.0f : 0.0f);
}

void CabinetPair::updateRoomParameters (const ParameterSnapshot& s) noexcept
{
    roomMixRamp.setTarget (juce::jlimit (0.0f, 1.0f, s.shortRoomMix));

    // The size follows the mix ramp's value at update time: right after a
    // change it is still the old one, and it catches up at later updates.
    juce::dsp::Reverb::Parameters p;
    p.roomSize = roomSizeBase + roomSizePerMix * roomMixRamp.getCurrentValue();
    p.damping = roomDamping;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    room.setParameters (p);
}

void CabinetPair::process (float* x, int n, const ParameterSnapshot& s) noexcept
{
    const int maxBlock = (int) spec.maximumBlockSize;

    // Scratch storage holds one prepared block; longer calls go in pieces.
    for (int start = 0; start < n; start += maxBlock)
        processBlock (x + start, juce::jmin (maxBlock, n - start), s);
}

//==============================================================================
void CabinetPair::runCabinet (CabConvolverSlot& slot, Cabinet& cab, const float* x, int n) noexcept
{
    auto* c = cab.buffer.data();
    juce::FloatVectorOperations::copy (c, x, n);

    juce::dsp::AudioBlock<float> block (&c, 1, (size_t) n);
    slot.process (juce::dsp::ProcessContextReplacing<float> (block));

    cab.micDelay.process (c, n, cab.delayRamp, (float) spec.sampleRate / 1000.0f, (float) maxDelaySamples);

    cab.volume.process (c, n);
}

void CabinetPair::applyPhase (Cabinet& cab, int n) noexcept
{
    auto* c = cab.buffer.data();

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

QORVANE_AVX2_CLONE void CabinetPair::blend (float* x, int n) noexcept
{
    const float* c1 = cab1.buffer.data();
    const float* c2 = cab2.buffer.data();
    const float bypassStep = bypassLevel - 1.0f;

    // A cabinet's share of the wet signal. With both on the blend decides
    // (w1 = 1 - b, w2 = b); a cabinet that goes off hands its share to the
    // other one along its on ramp, whatever the blend.
    const auto mix = [bypassStep] (float xi, float c1i, float c2i, float b, float on1, float on2, float by) noexcept
    {
        const float wet = juce::jlimit (0.0f, 1.0f, on1 + on2);
        const float w1 = on1 * (1.0f - b * on2);
        const float w2 = on2 * (1.0f - (1.0f - b) * on1);
        const float sum = w1 + w2;
        const float n1 = sum > blendWeightFloor ? w1 / sum : 0.5f;
        const float n2 = sum > blendWeightFloor ? w2 / sum : 0.5f;
        return (wet * (n1 * c1i + n2 * c2i) + (1.0f - wet) * xi) * (1.0f + bypassStep * by);
    };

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

QORVANE_AVX2_CLONE void CabinetPair::processPostFilters (float* x, int n) noexcept
{
    Section p = postCabPeak, h = postCabHighPass, l = postCabLowPass;

    const auto run = [] (Section& f, float in) noexcept
    {
        // juce::dsp::IIR::Filter's second-order step, term for term.
        const float out = (in * f.b0) + f.s1;
        f.s1 = (in * f.b1) - (out * f.a1) + f.s2;
        f.s2 = (in * f.b2) - (out * f.a2);
        return out;
    };

    for (int i = 0; i < n; ++i)
        x[i] = run (l, run (h, run (p, x[i])));

    // Tiny states are flushed after each block, each filter's two together.
    for (auto* f : { &p, &h, &l })
        FilterStateSnap::snapTogether (FilterStateSnap::limit, f->s1, f->s2);

    postCabPeak = p;
    postCabHighPass = h;
    postCabLowPass = l;
}

void CabinetPair::processRoom (float* x, int n, const ParameterSnapshot& s) noexcept
{
    roomMixRamp.setTarget (juce::jlimit (0.0f, 1.0f, s.shortRoomMix));

    if (! roomMixRamp.isMoving() && roomMixRamp.getTargetValue() <= roomIdleMix)
    {
        // At rest the room is cleared, and takes its input in gradually when
        // it starts again: an input taken at once would circulate its onset
        // through the combs as a step, heard at every return.
        if (! roomResting)
        {
            room.reset();
            roomInputRamp.setAtOnce (0.0f);
            roomResting = true;
        }

        return;
    }

    roomResting = false;
    roomInputRamp.setTarget (1.0f);   // a first use after prepare or reset: at once
    auto* r = roomBuffer.data();

    if (roomInputRamp.isMoving())
    {
        auto* in = roomInputBuffer.data();

        for (int i = 0; i < n; ++i)
            in[i] = x[i] * roomInputRamp.getNextValue();

        room.process (in, r, n);
    }
    else
    {
        room.process (x, r, n);
    }

    const auto peak = [n] (const float* v)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (v, n);
        return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
    };

    // What the room adds is its output at the mix; the larger mix of the block
    // counts, should the mix be moving.
    const float mixNow = std::max (roomMixRamp.getCurrentValue(), roomMixRamp.getTargetValue());

    if (roomQuiet.settle (peak (x), peak (r) * mixNow, n, roomQuietHoldSamples, room.samplesPerTenfoldFall()))
        room.reset();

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
    cab1OnRamp.setTarget (s.cabBypass || ! s.cab1On ? 0.0f : 1.0f);
    cab2OnRamp.setTarget (s.cabBypass || ! s.cab2On ? 0.0f : 1.0f);
    cab1.delayRamp.setTarget (juce::jlimit (0.0f, maxMicDelayMs, s.cab1Delay));
    cab2.delayRamp.setTarget (juce::jlimit (0.0f, maxMicDelayMs, s.cab2Delay));
    cab1.phaseRamp.setTarget (s.cab1PhaseFlip ? -1.0f : 1.0f);
    cab2.phaseRamp.setTarget (s.cab2PhaseFlip ? -1.0f : 1.0f);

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
            juce::FloatVectorOperations::clear (cab.buffer.data(), n);

            if (cab.delayRamp.isMoving())
                cab.delayRamp.skip (n);
        }
    };

    run (cab1Active, cab1Slot, cab1);
    run (cab2Active, cab2Slot, cab2);

    cabBlendRamp.setTarget (juce::jlimit (0.0f, 1.0f, s.cabBlend));
    blend (x, n);

    processPostFilters (x, n);

    processRoom (x, n, s);
}
