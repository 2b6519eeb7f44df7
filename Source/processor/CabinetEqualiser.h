#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// The equaliser after the cabinets: a second-order high-pass, eight peak bands
// and a second-order low-pass, with a one-channel and a two-channel filter set.
// The high-pass and the bands glide over 23 ms, redesigned at most once per
// 64-sample sub-block and only while something moves; the low-pass corner
// crossfades over 23 ms from its old design to the new one, since the
// transposed form's state, made for the old corner, steps under a new design. Switching in or out crossfades over
// 23 ms while the filters keep running on a copy, so they are settled on return.
//
// Each section computes what juce::dsp::IIR::Filter computes, term for term, so
// the sound is that of JUCE's filters to the bit; the bands and the low-pass
// run side by side on a staggered schedule instead of one after another. The
// high-pass before them runs the same arithmetic in double precision: its poles
// lie within a few thousandths of z = 1, where a single-precision state
// amplifies its own rounding into a DC offset (-29 dB at 96 kHz for a 20 Hz
// corner instead of a zero at 0 Hz).
//
// prepare() allocates the dry copy; nothing else does. The audio-thread calls
// redesign the sections in place and allocate nothing.
class CabinetEqualiser
{
public:
    static constexpr int numBands = 8;
    static constexpr int subBlockSize = 64;
    static constexpr double glideSeconds = 0.023;

    struct Band
    {
        float frequencyHz, baseQ, boostQ, cutQ;
    };

    static constexpr std::array<Band, numBands> bands {{
        { 60.0f,   0.707f, 0.6f,  0.9f },
        { 125.0f,  0.707f, 0.65f, 0.95f },
        { 250.0f,  0.707f, 0.7f,  1.05f },
        { 500.0f,  0.6f,   0.8f,  1.2f },
        { 1000.0f, 0.6f,   0.85f, 1.25f },
        { 2000.0f, 0.6f,   0.9f,  1.22f },
        { 4000.0f, 0.6f,   0.95f, 1.08f },
        { 8000.0f, 0.6f,   1.0f,  0.98f },
    }};

    // What the parameters currently say (plain units).
    struct Settings
    {
        float highPassHz = 80.0f;
        float lowPassHz = 9000.0f;
        std::array<float, numBands> bandGainsDb {};
        bool switchedIn = false;
    };

    // The band's Q at a gain: it moves from the base Q towards the boost or cut Q
    // as the gain approaches +-12 dB.
    static float bandQ (const Band& band, float gainDb) noexcept;

    static std::array<float, 6> highPassCoefficients (double rate, float frequencyHz) noexcept;
    static std::array<float, 6> lowPassCoefficients (double rate, float frequencyHz) noexcept;
    static float lowPassDesignFrequency (double rate, float frequencyHz) noexcept;

    // The high-pass corner held where single-precision coefficients keep its
    // poles inside the unit circle: no lower than about 1/6400 of the rate
    // (7.5 Hz at 48 kHz, 15 Hz at 96 kHz, 60 Hz at 384 kHz).
    static float highPassDesignFrequency (double rate, float frequencyHz) noexcept;

    // A frequency held at 0.45 of the rate, as every design in the product is
    // (FilterDesign): at low rates the fixed bands then stay below Nyquist
    // (several may meet there). The corner designs hold their frequency here.
    static float designFrequency (double rate, float frequencyHz) noexcept;

    // Message or host thread, while no block runs. Ramps jump to the settings.
    void prepare (double newSampleRate, int maximumBlockSize, const Settings& current);

    // Clears the filter states (on release); the designs stay.
    void reset() noexcept;

    // Ramp and redesign step for a sub-block of n samples. Takes dirtyFlag unless forced.
    void updateFilters (int n, bool force, const Settings& settings, std::atomic<bool>& dirtyFlag) noexcept;

    // Runs one channel (channel 0, the one-channel set) or two channels (0 and 1).
    void process (juce::AudioBuffer<float>& buffer, int n, int channels, const Settings& settings,
                  std::atomic<bool>& dirtyFlag) noexcept;

    float getMixTarget() const noexcept { return mix.getTargetValue(); }

    // Gives the two-channel set the one-channel set's state, or the reverse
    // (from its first channel), when the processor moves between one and two
    // channel engines: the set that takes over goes on from the signal's history.
    void copyStates (bool oneChannelToTwo) noexcept;

private:
    // The chain in processing order is the high-pass, the eight bands and the
    // low-pass; the sections here are the ones after the high-pass.
    static constexpr int numSections = numBands + 1;
    static constexpr int firstBandSection = 0;
    static constexpr int lowPassSection = numSections - 1;

    // The sections side by side in lanes of four (the last lanes are idle), so
    // that a block can run every section at once on a staggered schedule.
    static constexpr int lanesPerGroup = 4;
    static constexpr int numGroups = (numSections + lanesPerGroup - 1) / lanesPerGroup;
    static constexpr int numLanes = numGroups * lanesPerGroup;
    using LaneArray = std::array<float, numLanes>;

    // Biquads in transposed direct form II, coefficients divided by a0; one
    // design serves every channel.
    struct Designs
    {
        alignas (16) LaneArray b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    };

    // The high-pass's single-precision design, run in double.
    struct HighPassDesign
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        // runSection's arithmetic for one sample, on the state s1, s2.
        double step (double x, double& s1, double& s2) const noexcept
        {
            const double y = (b0 * x) + s1;
            s1 = (b1 * x) - (a1 * y) + s2;
            s2 = (b2 * x) - (a2 * y);
            return y;
        }
    };

    struct ChainState
    {
        alignas (16) LaneArray s1 {}, s2 {};
        double highPassS1 = 0.0, highPassS2 = 0.0;
    };

    void setSection (int index, const std::array<float, 6>& coefficients) noexcept;
    void setHighPass (const std::array<float, 6>& coefficients) noexcept;
    void runHighPass (ChainState& state, float* samples, int n) const noexcept;
    void runFilters (juce::AudioBuffer<float>& buffer, int n, int channels, const Settings& settings,
                     std::atomic<bool>& dirtyFlag) noexcept;
    void runChain (ChainState& state, float* samples, int n) const noexcept;
    void runStaggered (ChainState& state, float* samples, int n) const noexcept;
    void runSection (int section, ChainState& state, float* samples, int n) const noexcept;

    // A section outside the chain, with runSection's arithmetic: the two
    // low-pass designs of a crossfade.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        void run (float* samples, int n) noexcept;
    };

    Section sectionOf (int index, const ChainState& state) const noexcept;
    void startLowPassFade (double rate) noexcept;
    void finishLowPassFade() noexcept;
    void crossfadeLowPass (float* samples, int n, int chain, const float* shares) noexcept;

    Designs designs;
    HighPassDesign highPass;
    std::array<ChainState, 2> stereoStates;
    ChainState monoState;

    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numBands> bandGainRamps;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> highPassRamp, mix;

    // The low-pass crossfade. While it runs, the chain's low-pass lane passes
    // its input through, and each chain (the two channels of the stereo set,
    // then the mono one) feeds its outgoing and incoming sections.
    static constexpr int numChains = 3;
    float lowPassTarget = 9000.0f;
    bool lowPassFading = false;
    std::array<Section, numChains> outgoingLowPass, incomingLowPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> lowPassFade;

    double sampleRate = 0.0, designRate = 0.0;
    float designedHighPass = -1.0f, designedLowPass = -1.0f;
    std::array<float, numBands> lastBandValues { -9999.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f };
    std::array<float, numBands> designedBandGains = lastBandValues;

    juce::AudioBuffer<float> dry;
};
