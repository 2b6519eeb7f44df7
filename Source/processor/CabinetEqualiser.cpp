#include "CabinetEqualiser.h"

#include "dsp/common/FilterDesign.h"
#include "dsp/common/FilterStateSnap.h"

#include <cmath>
#include <cstring>

#ifndef QORVANE_EQ_SSE
 #if defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64)
  #define QORVANE_EQ_SSE 1
 #else
  #define QORVANE_EQ_SSE 0
 #endif
#endif

#if QORVANE_EQ_SSE
 #include <xmmintrin.h>
#endif

namespace
{
    constexpr float noDesign = -1.0f;
    constexpr float noBandValue = -9999.0f;
    constexpr float valueEpsilon = 1.0e-4f;       // a parameter counts as moved beyond this
    constexpr float cornerRedesignHz = 0.25f;
    constexpr float bandRedesignDb = 0.02f;
    constexpr float bandRangeDb = 12.0f;
    constexpr float silenceDb = -100.0f;
    constexpr double fallbackRate = 48000.0;
    constexpr float butterworthK = 1.0f / 0.707f;

    // The high-pass's stability margin 1 + a1 + a2 is 4 a m^2, with m = tan (pi f / rate):
    // a corner low against the rate (20 Hz at 384 kHz) brings it below one step of
    // single precision at a1 (2^-23, a1 being near -2), and rounding puts a pole on or
    // beyond z = 1. m = 2^-11 keeps the margin at eight such steps.
    constexpr float lowestHighPassTan = 1.0f / 2048.0f;

    float decibelsToGain (float db) noexcept
    {
        return db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    // Four lanes of plain single-precision arithmetic, each lane computed
    // exactly as the scalar code would: SSE on x86-64 (every compiler the
    // product is built with), a plain array elsewhere.
    struct Lanes
    {
       #if QORVANE_EQ_SSE
        __m128 v;

        static Lanes load (const float* p) noexcept         { return { _mm_loadu_ps (p) }; }
        void store (float* p) const noexcept                 { _mm_storeu_ps (p, v); }
        static Lanes lowLane (float x) noexcept              { return { _mm_set_ss (x) }; }

        friend Lanes operator+ (Lanes a, Lanes b) noexcept   { return { _mm_add_ps (a.v, b.v) }; }
        friend Lanes operator- (Lanes a, Lanes b) noexcept   { return { _mm_sub_ps (a.v, b.v) }; }
        friend Lanes operator* (Lanes a, Lanes b) noexcept   { return { _mm_mul_ps (a.v, b.v) }; }

        // [v3, v0, v1, v2]
        Lanes rotatedUp() const noexcept                     { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 1, 0, 3)) }; }

        // Lane 0 from `low`, lanes 1 to 3 from this.
        Lanes withLowLaneOf (Lanes low) const noexcept       { return { _mm_move_ss (v, low.v) }; }

        // FilterStateSnap::snapTogether lane by lane, on the two state values of
        // each lane's section: both become 0 once neither lies beyond +-limit,
        // and a NaN always does.
        static void snapPairToZero (Lanes& s1, Lanes& s2, float limit) noexcept
        {
            const __m128 low = _mm_set1_ps (-limit), high = _mm_set1_ps (limit);
            const __m128 ringing = _mm_or_ps (_mm_or_ps (_mm_cmplt_ps (s1.v, low), _mm_cmpgt_ps (s1.v, high)),
                                              _mm_or_ps (_mm_cmplt_ps (s2.v, low), _mm_cmpgt_ps (s2.v, high)));
            s1.v = _mm_and_ps (_mm_and_ps (ringing, _mm_cmpord_ps (s1.v, s1.v)), s1.v);
            s2.v = _mm_and_ps (_mm_and_ps (ringing, _mm_cmpord_ps (s2.v, s2.v)), s2.v);
        }
       #else
        float v[4];

        static Lanes load (const float* p) noexcept          { Lanes r; std::memcpy (r.v, p, sizeof (r.v)); return r; }
        void store (float* p) const noexcept                  { std::memcpy (p, v, sizeof (v)); }
        static Lanes lowLane (float x) noexcept               { return { { x, 0.0f, 0.0f, 0.0f } }; }

        template <typename Op>
        static Lanes each (Lanes a, Lanes b, Op op) noexcept
        {
            return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
        }

        friend Lanes operator+ (Lanes a, Lanes b) noexcept    { return each (a, b, [] (float x, float y) { return x + y; }); }
        friend Lanes operator- (Lanes a, Lanes b) noexcept    { return each (a, b, [] (float x, float y) { return x - y; }); }
        friend Lanes operator* (Lanes a, Lanes b) noexcept    { return each (a, b, [] (float x, float y) { return x * y; }); }

        Lanes rotatedUp() const noexcept                      { return { { v[3], v[0], v[1], v[2] } }; }
        Lanes withLowLaneOf (Lanes low) const noexcept        { return { { low.v[0], v[1], v[2], v[3] } }; }

        static void snapPairToZero (Lanes& s1, Lanes& s2, float limit) noexcept
        {
            for (int i = 0; i < 4; ++i)
                FilterStateSnap::snapTogether (limit, s1.v[i], s2.v[i]);
        }
       #endif

        float lane (int i) const noexcept
        {
            float values[4];
            store (values);
            return values[i];
        }
    };

    template <typename Ramp>
    void retarget (Ramp& ramp, float value) noexcept
    {
        // A repeated target would restart the glide.
        if (ramp.getTargetValue() != value)
            ramp.setTargetValue (value);
    }
}

float CabinetEqualiser::bandQ (const Band& band, float gainDb) noexcept
{
    const float w = juce::jlimit (0.0f, 1.0f, std::abs (gainDb) / bandRangeDb);
    const float target = gainDb >= 0.0f ? band.boostQ : band.cutQ;
    return band.baseQ + (target - band.baseQ) * w;
}

std::array<float, 6> CabinetEqualiser::highPassCoefficients (double rate, float frequencyHz) noexcept
{
    const float m = std::tan (juce::MathConstants<float>::pi * designFrequency (rate, frequencyHz) / (float) rate);
    const float a = 1.0f / (1.0f + butterworthK * m + m * m);
    return { a, -2.0f * a, a, 1.0f, 2.0f * a * (m * m - 1.0f), a * (1.0f - butterworthK * m + m * m) };
}

std::array<float, 6> CabinetEqualiser::lowPassCoefficients (double rate, float frequencyHz) noexcept
{
    const float m = 1.0f / std::tan (juce::MathConstants<float>::pi * designFrequency (rate, frequencyHz) / (float) rate);
    const float a = 1.0f / (1.0f + butterworthK * m + m * m);
    return { a, 2.0f * a, a, 1.0f, 2.0f * a * (1.0f - m * m), a * (1.0f - butterworthK * m + m * m) };
}

float CabinetEqualiser::designFrequency (double rate, float frequencyHz) noexcept
{
    return FilterDesign::heldFrequency (rate, frequencyHz);
}

float CabinetEqualiser::highPassDesignFrequency (double rate, float frequencyHz) noexcept
{
    const float lowest = std::atan (lowestHighPassTan) / juce::MathConstants<float>::pi * (float) rate;
    return designFrequency (rate, juce::jmax (frequencyHz, lowest));
}

float CabinetEqualiser::lowPassDesignFrequency (double rate, float frequencyHz) noexcept
{
    constexpr float lowest = 1000.0f, highest = 18000.0f;
    return frequencyHz < lowest ? lowest : designFrequency (rate, juce::jmin (frequencyHz, highest));
}

void CabinetEqualiser::setSection (int index, const std::array<float, 6>& c) noexcept
{
    // Divided by a0 the way juce::dsp::IIR::Coefficients does it (times the
    // reciprocal), so the designs match JUCE's filters to the bit.
    const float a0 = c[3];
    const float a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    const auto k = (size_t) index;
    designs.b0[k] = c[0] * a0Inv;
    designs.b1[k] = c[1] * a0Inv;
    designs.b2[k] = c[2] * a0Inv;
    designs.a1[k] = c[4] * a0Inv;
    designs.a2[k] = c[5] * a0Inv;
}

void CabinetEqualiser::setHighPass (const std::array<float, 6>& c) noexcept
{
    // Divided by a0 as setSection divides, then taken to double as they are.
    const float a0 = c[3];
    const float a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    highPass = { c[0] * a0Inv, c[1] * a0Inv, c[2] * a0Inv, c[4] * a0Inv, c[5] * a0Inv };
}

void CabinetEqualiser::prepare (double newSampleRate, int maximumBlockSize, const Settings& current)
{
    // Pass-through sections until the first update designs them; the idle
    // lanes stay all zero.
    designs = Designs {};
    highPass = HighPassDesign {};

    for (int k = 0; k < numSections; ++k)
        setSection (k, { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });

    reset();

    sampleRate = newSampleRate;
    designRate = newSampleRate;
    designedHighPass = designedLowPass = noDesign;
    designedBandGains.fill (noBandValue);

    const int rampLength = (int) std::floor (glideSeconds * newSampleRate);

    highPassRamp.reset (rampLength);
    highPassRamp.setCurrentAndTargetValue (current.highPassHz);
    lowPassTarget = current.lowPassHz;
    lowPassFading = false;
    lowPassFade.reset (rampLength);
    lowPassFade.setCurrentAndTargetValue (1.0f);

    for (int i = 0; i < numBands; ++i)
    {
        bandGainRamps[(size_t) i].reset (rampLength);
        bandGainRamps[(size_t) i].setCurrentAndTargetValue (current.bandGainsDb[(size_t) i]);
        lastBandValues[(size_t) i] = current.bandGainsDb[(size_t) i];
    }

    mix.reset (rampLength);
    mix.setCurrentAndTargetValue (current.switchedIn ? 1.0f : 0.0f);

    dry.setSize (2, juce::jmax (1, maximumBlockSize));
    dry.clear();
}

void CabinetEqualiser::reset() noexcept
{
    stereoStates.fill (ChainState {});
    monoState = ChainState {};
}

void CabinetEqualiser::copyStates (bool oneChannelToTwo) noexcept
{
    if (oneChannelToTwo)
    {
        stereoStates[0] = stereoStates[1] = monoState;
        outgoingLowPass[0] = outgoingLowPass[1] = outgoingLowPass[2];
        incomingLowPass[0] = incomingLowPass[1] = incomingLowPass[2];
    }
    else
    {
        monoState = stereoStates[0];
        outgoingLowPass[2] = outgoingLowPass[0];
        incomingLowPass[2] = incomingLowPass[0];
    }
}

void CabinetEqualiser::updateFilters (int n, bool force, const Settings& settings, std::atomic<bool>& dirtyFlag) noexcept
{
    n = juce::jmax (1, n);
    const double rate = sampleRate > 0.0 ? sampleRate : fallbackRate;
    const float hp = settings.highPassHz;
    const float lp = settings.lowPassHz;

    if (rate != designRate)
    {
        // A new rate: every ramp restarts at its target and every filter is redesigned.
        designRate = rate;
        const int rampLength = (int) std::floor (glideSeconds * rate);

        for (auto& ramp : bandGainRamps)
        {
            ramp.reset (rampLength);
            ramp.setCurrentAndTargetValue (ramp.getTargetValue());
        }

        highPassRamp.reset (rampLength);
        highPassRamp.setCurrentAndTargetValue (hp);
        lowPassTarget = lp;
        lowPassFade.reset (rampLength);
        lowPassFade.setCurrentAndTargetValue (1.0f);

        if (lowPassFading)
            finishLowPassFade();

        designedHighPass = designedLowPass = noDesign;
        designedBandGains.fill (noBandValue);
        force = true;
    }

    bool changed = false;

    if (std::abs (hp - highPassRamp.getTargetValue()) > valueEpsilon)
    {
        retarget (highPassRamp, hp);
        changed = true;
    }

    if (std::abs (lp - lowPassTarget) > valueEpsilon)
    {
        lowPassTarget = lp;
        changed = true;
    }

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const float v = settings.bandGainsDb[i];

        if (std::abs (v - lastBandValues[i]) > valueEpsilon)
        {
            retarget (bandGainRamps[i], v);
            lastBandValues[i] = v;
            changed = true;
        }
    }

    // A low-pass change waits for the crossfade in progress, then starts its own.
    const bool lowPassDue = std::abs (lowPassTarget - designedLowPass) > cornerRedesignHz;
    bool moving = highPassRamp.isSmoothing() || (lowPassDue && ! lowPassFading);

    for (auto& ramp : bandGainRamps)
        moving = moving || ramp.isSmoothing();

    if (! force)
    {
        // A plain load first: the locked exchange only for a raised flag.
        const bool flagged = dirtyFlag.load (std::memory_order_relaxed) && dirtyFlag.exchange (false);

        if (! flagged && ! moving && ! changed)
            return;
    }

    const float d = highPassRamp.getNextValue();
    highPassRamp.skip (n - 1);

    if (force || std::abs (d - designedHighPass) > cornerRedesignHz)
    {
        setHighPass (highPassCoefficients (rate, highPassDesignFrequency (rate, d)));
        designedHighPass = d;
    }

    if (force || designedLowPass == noDesign)
    {
        if (lowPassFading)
            finishLowPassFade();

        setSection (lowPassSection, lowPassCoefficients (rate, lowPassDesignFrequency (rate, lowPassTarget)));
        designedLowPass = lowPassTarget;
    }
    else if (lowPassDue && ! lowPassFading)
    {
        startLowPassFade (rate);
    }

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const float g = bandGainRamps[i].getNextValue();

        if (force || std::abs (g - designedBandGains[i]) > bandRedesignDb)
        {
            const auto& band = bands[i];
            setSection (firstBandSection + (int) i,
                        FilterDesign::makePeakFilter (rate, band.frequencyHz, bandQ (band, g), decibelsToGain (g)));
            designedBandGains[i] = g;
        }

        // Like the corners, a band glides by a whole sub-block per redesign.
        bandGainRamps[i].skip (n - 1);
    }
}

void CabinetEqualiser::runSection (int section, ChainState& state, float* samples, int n) const noexcept
{
    const auto k = (size_t) section;
    const float b0 = designs.b0[k], b1 = designs.b1[k], b2 = designs.b2[k], a1 = designs.a1[k], a2 = designs.a2[k];
    float s1 = state.s1[k], s2 = state.s2[k];

    // juce::dsp::IIR::Filter::processSample term for term, in its order, so
    // that the sound is JUCE's to the bit.
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        samples[i] = y;
    }

    state.s1[k] = s1;
    state.s2[k] = s2;
}

void CabinetEqualiser::runHighPass (ChainState& state, float* samples, int n) const noexcept
{
    const auto design = highPass;
    double s1 = state.highPassS1, s2 = state.highPassS2;

    for (int i = 0; i < n; ++i)
        samples[i] = (float) design.step (samples[i], s1, s2);

    state.highPassS1 = s1;
    state.highPassS2 = s2;
}

void CabinetEqualiser::Section::run (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        samples[i] = y;
    }

    FilterStateSnap::snapTogether (FilterStateSnap::limit, s1, s2);
}

CabinetEqualiser::Section CabinetEqualiser::sectionOf (int index, const ChainState& state) const noexcept
{
    const auto k = (size_t) index;
    return { designs.b0[k], designs.b1[k], designs.b2[k], designs.a1[k], designs.a2[k], state.s1[k], state.s2[k] };
}

void CabinetEqualiser::startLowPassFade (double rate) noexcept
{
    ChainState* chains[] = { &stereoStates[0], &stereoStates[1], &monoState };
    const auto k = (size_t) lowPassSection;

    for (size_t c = 0; c < (size_t) numChains; ++c)
        outgoingLowPass[c] = sectionOf (lowPassSection, *chains[c]);

    setSection (lowPassSection, lowPassCoefficients (rate, lowPassDesignFrequency (rate, lowPassTarget)));

    for (size_t c = 0; c < (size_t) numChains; ++c)
    {
        // Both designs go on from the section's history: the incoming one starts warm.
        incomingLowPass[c] = sectionOf (lowPassSection, *chains[c]);
        chains[c]->s1[k] = chains[c]->s2[k] = 0.0f;
    }

    // The lane passes its input through while the fade runs.
    setSection (lowPassSection, { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
    designedLowPass = lowPassTarget;
    lowPassFade.setCurrentAndTargetValue (0.0f);
    lowPassFade.setTargetValue (1.0f);
    lowPassFading = true;
}

void CabinetEqualiser::finishLowPassFade() noexcept
{
    ChainState* chains[] = { &stereoStates[0], &stereoStates[1], &monoState };
    const auto k = (size_t) lowPassSection;
    const auto& design = incomingLowPass[0];
    designs.b0[k] = design.b0;
    designs.b1[k] = design.b1;
    designs.b2[k] = design.b2;
    designs.a1[k] = design.a1;
    designs.a2[k] = design.a2;

    for (size_t c = 0; c < (size_t) numChains; ++c)
    {
        chains[c]->s1[k] = incomingLowPass[c].s1;
        chains[c]->s2[k] = incomingLowPass[c].s2;
    }

    lowPassFade.setCurrentAndTargetValue (1.0f);
    lowPassFading = false;
}

void CabinetEqualiser::crossfadeLowPass (float* samples, int n, int chain, const float* shares) noexcept
{
    std::array<float, subBlockSize> incoming;
    std::copy (samples, samples + n, incoming.data());
    outgoingLowPass[(size_t) chain].run (samples, n);
    incomingLowPass[(size_t) chain].run (incoming.data(), n);

    for (int i = 0; i < n; ++i)
        samples[i] += (incoming[(size_t) i] - samples[i]) * shares[i];
}

void CabinetEqualiser::runStaggered (ChainState& state, float* samples, int n) const noexcept
{
    // Section k runs k samples behind section 0, so that on every step all
    // sections work at once, each on the output its predecessor made on the
    // step before. The arithmetic of each section is runSection's, lane by lane.
    // The high-pass runs ahead of section 0 on the same step, beside the lanes.
    constexpr int lag = numSections - 1;
    jassert (n > lag);

    // Start-up: the high-pass goes first; then section k catches up alone to
    // sample lag - 1 - k, in place; sample lag - 1 - k then holds its newest output.
    runHighPass (state, samples, lag);

    for (int k = 0; k < lag; ++k)
        runSection (k, state, samples, lag - k);

    alignas (16) LaneArray newest {};

    for (int k = 0; k < lag; ++k)
        newest[(size_t) k] = samples[lag - 1 - k];

    std::array<Lanes, numGroups> b0, b1, b2, a1, a2, s1, s2, y;

    for (size_t g = 0; g < (size_t) numGroups; ++g)
    {
        const size_t lane = g * lanesPerGroup;
        b0[g] = Lanes::load (designs.b0.data() + lane);
        b1[g] = Lanes::load (designs.b1.data() + lane);
        b2[g] = Lanes::load (designs.b2.data() + lane);
        a1[g] = Lanes::load (designs.a1.data() + lane);
        a2[g] = Lanes::load (designs.a2.data() + lane);
        s1[g] = Lanes::load (state.s1.data() + lane);
        s2[g] = Lanes::load (state.s2.data() + lane);
        y[g] = Lanes::load (newest.data() + lane);
    }

    constexpr size_t lastGroup = (size_t) lag / lanesPerGroup;
    constexpr int lastLane = lag % lanesPerGroup;

    const auto highPassDesign = highPass;
    double h1 = state.highPassS1, h2 = state.highPassS2;

    // Step t: the high-pass and section 0 take sample t in, the last section gives sample t - lag out.
    for (int t = lag; t < n; ++t)
    {
        // Every lane takes the newest output of the lane below it.
        std::array<Lanes, numGroups> x;
        Lanes below = Lanes::lowLane ((float) highPassDesign.step (samples[t], h1, h2));

        for (size_t g = 0; g < (size_t) numGroups; ++g)
        {
            const Lanes rotated = y[g].rotatedUp();
            x[g] = rotated.withLowLaneOf (below);
            below = rotated;
        }

        for (size_t g = 0; g < (size_t) numGroups; ++g)
        {
            y[g] = (b0[g] * x[g]) + s1[g];
            s1[g] = (b1[g] * x[g]) - (a1[g] * y[g]) + s2[g];
            s2[g] = (b2[g] * x[g]) - (a2[g] * y[g]);
        }

        samples[t - lag] = y[lastGroup].lane (lastLane);
    }

    state.highPassS1 = h1;
    state.highPassS2 = h2;

    for (size_t g = 0; g < (size_t) numGroups; ++g)
    {
        const size_t lane = g * lanesPerGroup;
        s1[g].store (state.s1.data() + lane);
        s2[g].store (state.s2.data() + lane);
        y[g].store (newest.data() + lane);
    }

    // Run-out: the newest outputs go where their sections continue, and
    // section k finishes its last k samples alone, in place.
    for (int k = 0; k < lag; ++k)
        samples[n - 1 - k] = newest[(size_t) k];

    for (int k = 1; k <= lag; ++k)
        runSection (k, state, samples + n - k, k);
}

void CabinetEqualiser::runChain (ChainState& state, float* samples, int n) const noexcept
{
    if (n > numSections - 1)
    {
        runStaggered (state, samples, n);
    }
    else
    {
        runHighPass (state, samples, n);

        for (int k = 0; k < numSections; ++k)
            runSection (k, state, samples, n);
    }

    // Each section's two state values snap to zero together after each
    // sub-block, four lanes at a time. Snapped one at a time, a value passing
    // zero while the other still rings kicks the section back into a ring that
    // never dies away (with sub-blocks of a sample or two, as a host's
    // one-sample blocks give): the high-pass, its poles so near z = 1, rang at
    // about 1e-7. The idle lanes go through it too, so nothing that reached
    // them (a NaN even) lingers.
    for (size_t lane = 0; lane < (size_t) numLanes; lane += lanesPerGroup)
    {
        auto s1 = Lanes::load (state.s1.data() + lane), s2 = Lanes::load (state.s2.data() + lane);
        Lanes::snapPairToZero (s1, s2, FilterStateSnap::limit);
        s1.store (state.s1.data() + lane);
        s2.store (state.s2.data() + lane);
    }

    FilterStateSnap::snapTogether ((double) FilterStateSnap::limit, state.highPassS1, state.highPassS2);
}

void CabinetEqualiser::runFilters (juce::AudioBuffer<float>& buffer, int n, int channels, const Settings& settings,
                                   std::atomic<bool>& dirtyFlag) noexcept
{
    for (int start = 0; start < n; start += subBlockSize)
    {
        const int length = juce::jmin (subBlockSize, n - start);
        updateFilters (length, false, settings, dirtyFlag);

        if (channels >= 2)
        {
            runChain (stereoStates[0], buffer.getWritePointer (0, start), length);
            runChain (stereoStates[1], buffer.getWritePointer (1, start), length);
        }
        else
        {
            runChain (monoState, buffer.getWritePointer (0, start), length);
        }

        if (lowPassFading)
        {
            std::array<float, subBlockSize> shares;

            for (int i = 0; i < length; ++i)
                shares[(size_t) i] = lowPassFade.getNextValue();

            if (channels >= 2)
            {
                crossfadeLowPass (buffer.getWritePointer (0, start), length, 0, shares.data());
                crossfadeLowPass (buffer.getWritePointer (1, start), length, 1, shares.data());
            }
            else
            {
                crossfadeLowPass (buffer.getWritePointer (0, start), length, 2, shares.data());
            }

            if (! lowPassFade.isSmoothing())
                finishLowPassFade();
        }
    }
}

void CabinetEqualiser::process (juce::AudioBuffer<float>& buffer, int n, int channels, const Settings& settings,
                                std::atomic<bool>& dirtyFlag) noexcept
{
    if (n < 1)
        return;

    channels = channels >= 2 ? 2 : 1;
    n = juce::jmin (n, dry.getNumSamples());
    retarget (mix, settings.switchedIn ? 1.0f : 0.0f);

    if (! mix.isSmoothing() && mix.getTargetValue() > 0.5f)
    {
        runFilters (buffer, n, channels, settings, dirtyFlag);
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
        dry.copyFrom (ch, 0, buffer, ch, 0, n);

    if (! mix.isSmoothing())
    {
        // Switched out: the filters keep tracking on the copy, the signal stays dry.
        runFilters (dry, n, channels, settings, dirtyFlag);
        return;
    }

    runFilters (buffer, n, channels, settings, dirtyFlag);

    for (int i = 0; i < n; ++i)
    {
        const float m = mix.getNextValue();

        for (int ch = 0; ch < channels; ++ch)
        {
            const float d = dry.getSample (ch, i);
            buffer.setSample (ch, i, d + (buffer.getSample (ch, i) - d) * m);
        }
    }
}
