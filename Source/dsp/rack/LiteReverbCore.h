#pragma once

#include "dsp/common/LinearRamp.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The reverberation network of the FLOOD reverb: a single-loop, tapped-delay
// reverb with an input stage, early reflections, one long loop line read at nine
// taps, band-split damping, three loop allpasses, a tail-extension line and a
// mid/side output stage with tanh saturation and a dry/wet mix.
//
// prepare() allocates every line (outside processing, never on the audio
// thread); setSettings(), update(), reset() and the process functions run on the
// audio thread and allocate nothing, lock nothing. No latency: the dry part is
// immediate and the wet part starts at the first early tap.
class LiteReverbCore
{
public:
    // 78 fields in the record's layout order; the owner fills it field by field.
    struct Settings
    {
        float decayAmount = 0.68f;
        float damping = 0.3f;
        float wet = 1.0f;
        float dry = 0.0f;
        float preDelayMs = 22.0f;
        float width = 1.8f;
        float attack = 0.5f;
        float earlyDiffusion = 0.72f;
        float lateDiffusion = 1.0f;
        float modRate = 0.23f;
        float modDepth = 0.6f;
        float bassMult = 1.6f;
        float bassXover = 0.34f;
        float inputTone = 0.62f;
        float tailTone = 0.54f;
        float voicing = 0.5f;
        float layoutSeed = 1.0f;
        float decayMinSeconds = 0.1f;
        float decayMidSeconds = 3.0f;
        float decayMaxSeconds = 10.0f;
        float feedbackFloor = 0.0f;
        float feedbackCeiling = 0.85f;
        float bandwidth = 0.8f;
        float inputAp1Ms = 3.15f;
        float inputAp1Gain = 0.74f;
        float inputAp2Ms = 5.55f;
        float inputAp2Gain = 0.71f;
        float inputAp3Ms = 8.25f;
        float inputAp3Gain = 0.62f;
        float loopMs = 57.0f;
        float tapLMs = 57.0f;
        float tapRMs = 127.0f;
        float tap3Ms = 88.0f;
        float tap4Ms = 151.0f;
        float loopAp1Ms = 36.5f;
        float loopAp1Gain = -0.67f;
        float loopAp2Ms = 30.0f;
        float loopAp2Gain = 0.56f;
        float loopAp3Ms = 73.0f;
        float loopAp3Gain = -0.3f;
        float lfoDepthMs = 1.5f;
        float loopAp1ModMs = 1.0556f;
        float loopAp3ModMs = 0.6667f;
        float sideApMs = 2.25f;
        float sideApGain = 0.44f;
        float sideAp2Ms = 1.2f;
        float sideAp2Gain = 0.31f;
        float sideAp3Ms = 4.1f;
        float sideAp3Gain = 0.27f;
        float earlyTap1Ms = 1.75f;
        float earlyTap2Ms = 3.95f;
        float earlyTap3Ms = 6.4f;
        float earlyTap4Ms = 8.9f;
        float earlyTap5Ms = 12.4f;
        float earlyMix = 0.24f;
        float earlyGainA = 0.56f;
        float earlyGainB = 0.38f;
        float earlyGainC = 0.27f;
        float earlyGainD = 0.21f;
        float earlyGainE = 0.14f;
        float earlyPolarity = -0.3f;
        float seasonTapMs = 29.0f;
        float seasonTap2Ms = 47.5f;
        float seasonMix = 0.12f;
        float seasonMix2 = 0.07f;
        float seasonPolarity = -0.25f;
        float hadamardFlavor = 1.0f;
        float outputPolarity = 0.08f;
        float sideTone = 0.15f;
        float outputTone = 0.1f;
        float aperture = 1.0f;
        float inputDrive = 1.3f;
        float tailExtSend = 0.9f;
        float tailExtMix = 0.34f;
        float tailExtRt60 = 10.0f;
        float tailExtDamping = 0.18f;
        float tailExtDelayMs = 230.0f;
        float tailExtDiffusion = 1.0f;
    };

    // The loop gains that the decay law gives for a set of settings.
    struct LoopGains
    {
        float shapedDecay = 0.0f;      // B, 0..1
        float decaySeconds = 0.0f;     // T of the knob curve
        float loopSeconds = 0.0f;      // one pass round the loop
        float highBand = 0.0f;
        float lowBand = 0.0f;
        float highBandSeconds = 0.0f;  // 60 dB decay of each band at its loop gain
        float lowBandSeconds = 0.0f;
    };

    static LoopGains computeLoopGains (const Settings&, double sampleRate) noexcept;

    // The layout seed's index 0..1023, and the integer hash drawn from it.
    static int seedIndexFor (float layoutSeed) noexcept;
    static float hashToUnit (uint32_t x) noexcept;

    LiteReverbCore();
    ~LiteReverbCore();

    LiteReverbCore (const LiteReverbCore&) = delete;
    LiteReverbCore& operator= (const LiteReverbCore&) = delete;

    void prepare (double newSampleRate);
    void setSettings (const Settings&) noexcept;
    void reset() noexcept;

    // Empties the lines, all-passes and filters; modulation and ramps go on.
    void clearSignals() noexcept;

    // The longest pass through the network's lines, in samples.
    int getLongestPassSamples() const noexcept { return longestPass; }

    // The samples within which the network's slowest loop brings whatever it
    // holds down tenfold, at the current settings.
    double samplesPerTenfoldFall() const noexcept;
    void update() noexcept;

    // In place. Flush-to-zero is on for the duration of each call.
    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    const Settings& getSettings() const noexcept           { return settings; }
    double getSampleRate() const noexcept                   { return sampleRate; }
    float getHighBandLoopGainTarget() const noexcept;
    float getLowBandLoopGainTarget() const noexcept;
    float getTailFeedbackTarget() const noexcept;
    float getLoopTapFactor (int index) const noexcept        { return layout.loopTap[(size_t) index]; }
    float getLayoutSign (int index) const noexcept           { return layout.sign[(size_t) index]; }
    float getSeasonMix (int index) const noexcept            { return index == 0 ? seasonMix1 : seasonMix2; }

    // Bytes held by the sixteen lines (what reset() clears).
    size_t getLineMemoryBytes() const noexcept;

private:
    // Sets every delay-length ramp to the lengths of the last update at once.
    void jumpLengthRampsToTargets() noexcept;

    // A read position: whole samples back from the write index and the fraction
    // towards the next older sample.
    struct Tap
    {
        int whole = 1;
        float fraction = 0.0f;
    };

    // Reads and writes are inline: the network makes some thirty per sample.
    struct ReverbDelayLine
    {
        std::vector<float> buffer;
        int size = 0;
        int mask = 0;
        int writeIndex = 0;

        void allocate (int newSize);
        void clear() noexcept;

        // Linear interpolation at a delay limited to 1 .. size - 3 samples
        // (a non-finite delay reads at 1); 1 is the sample written last.
        float readFractional (float delaySamples) const noexcept
        {
            return readFractionalAt (writeIndex, delaySamples);
        }

        // As readFractional, as if the write index stood at `index`.
        float readFractionalAt (int index, float delaySamples) const noexcept
        {
            const float upper = (float) (size - 3);
            float d = delaySamples;

            if (! (d >= 1.0f))
                d = 1.0f;
            else if (d > upper)
                d = upper;

            const int whole = (int) d;
            const float fraction = d - (float) whole;
            const int newer = (index - whole) & mask;
            const float a = buffer[(size_t) newer];
            const float b = buffer[(size_t) ((newer - 1) & mask)];
            return a + (b - a) * fraction;
        }

        // The read position of a delay, limited as readFractional limits it.
        Tap tapFor (float delaySamples) const noexcept;

        // As read(), as if the write index stood at `index` (which may lie
        // behind the current one; it wraps with the mask).
        float readAt (int index, Tap tap) const noexcept
        {
            const int newer = (index - tap.whole) & mask;
            const float a = buffer[(size_t) newer];
            const float b = buffer[(size_t) ((newer - 1) & mask)];
            return a + (b - a) * tap.fraction;
        }

        float read (Tap tap) const noexcept   { return readAt (writeIndex, tap); }

        // The sample nearest to a delay limited to 1 .. size - 3.
        float readNearest (float delaySamples) const noexcept
        {
            const float d = juce::jlimit (1.0f, (float) (size - 3), delaySamples);
            const int whole = (int) d;
            const int back = (d - (float) whole) > 0.5f ? whole + 1 : whole;
            return buffer[(size_t) ((writeIndex - back) & mask)];
        }

        // readNearest as if the write index stood at `index`.
        float readNearestAt (int index, float delaySamples) const noexcept
        {
            const float d = juce::jlimit (1.0f, (float) (size - 3), delaySamples);
            const int whole = (int) d;
            const int back = (d - (float) whole) > 0.5f ? whole + 1 : whole;
            return buffer[(size_t) ((index - back) & mask)];
        }

        void write (float value) noexcept
        {
            buffer[(size_t) writeIndex] = value;
            writeIndex = (writeIndex + 1) & mask;
        }

        // `count` reads at one tap, as read() would give them with the write
        // index at firstIndex, firstIndex + 1, ... (contiguous, so they run four
        // at a time).
        void readRun (int firstIndex, Tap tap, float* out, int count) const noexcept;

        // Where the `count` reads of readRun take their newer samples from one
        // stretch of storage (and their older ones from the stretch one sample
        // before it): the first newer sample, or nullptr where the reads wrap.
        const float* stretchFor (int firstIndex, Tap tap, int count) const noexcept
        {
            const int newer = (firstIndex - tap.whole) & mask;
            return newer >= 1 && newer + count - 1 <= mask ? buffer.data() + newer : nullptr;
        }

        // `count` writes in a row.
        void writeRun (const float* values, int count) noexcept;

        // `count` reads as readFractionalAt would give them with the write index
        // at firstIndex, firstIndex + 1, ..., one delay each.
        void readModulatedRun (int firstIndex, const float* delays, float* out, int count) const noexcept;
    };

    struct ReverbAllpass : ReverbDelayLine
    {
        float delay = 1.0f;
        float gain = 0.7f;
        float gainLimit = 0.999f;   // magnitude limit of the scaled gain

        // Reads before it writes, so the delay is the time since the write. The
        // gain g is the stored gain times this sample's scale, already limited.
        float processTap (float input, float g, Tap tap) noexcept
        {
            return finish (input, g, read (tap));
        }

        float processAt (float input, float g, float readDelay) noexcept
        {
            return finish (input, g, readFractional (readDelay));
        }

        // The line only ever holds limited values, so its read needs no limit
        // of its own.
        float finish (float input, float g, float delayed) noexcept
        {
            const float a = limitState (input);
            const float r = delayed;
            const float v = limitState (r - g * a);
            write (limitState (g * v + a));
            return v;
        }

        float process (float input, float gainScale, float readDelay) noexcept
        {
            return processAt (input, juce::jlimit (-gainLimit, gainLimit, gain * gainScale), readDelay);
        }

        // processTap over a run of samples in place: the same result, four at a
        // time when the delay reaches back beyond the run.
        void processRun (float* samples, int count, float g, Tap tap) noexcept;

        // processAt over a run with one read delay per sample (at least 1), in
        // place: the same result, the arithmetic four at a time when every
        // delay reaches back beyond the run.
        void processModulatedRun (float* samples, const float* delays, int count, float g) noexcept;

    private:
        void finishRun (float* samples, const float* delayed, int count, float g) noexcept;
    };

    // What the stereo network derives from its ramps: constant over a block
    // while every ramp rests, rebuilt each sample while one moves.
    struct StereoConstants
    {
        float increment1 = 0.0f, increment2 = 0.0f, modDepth = 0.0f, inputDrive = 1.0f;
        bool predelayOn = false;
        float predelay = 0.0f, inputLowPass = 0.5f;
        std::array<float, 3> inputGain {};
        std::array<Tap, 3> inputTap {};
        std::array<Tap, 5> earlyTap {};
        std::array<float, 5> earlyLeft {}, earlyRight {};
        float earlyGain = 0.0f;
        std::array<Tap, 4> loopTap {}, seasonTap {};
        Tap loopLengthTap, loopAp2Tap;
        float season2 = 0.0f, season4 = 0.0f, loopKeep = 1.0f, loopSeason = 0.0f;
        float highCoefficient = 0.5f, lowCoefficient = 0.5f, highGain = 0.0f, lowGain = 0.0f;
        std::array<float, 3> loopGain {};
        std::array<Tap, 3> tailTap {};
        float tailFeedback = 0.0f, tailSend = 0.0f;
        std::array<float, 2> tailGain {};
        float earlyMid = 0.0f, earlySide = 0.0f, tailMix = 0.0f, tailSide = 0.0f;
        float seasonSide = 0.0f, sideQ = 0.0f, tailSign = 1.0f, voicing = 0.0f;
        std::array<float, 3> sideGain {};
        Tap sideTap1, sideTap2;
        float sideTone = 0.0f, crossBlend = 0.0f, width = 1.0f, outputTone = 0.0f, aperture = 0.0f;
        float dry = 0.0f, wet = 1.0f;
    };

    // 0 for a non-finite value, otherwise the value limited to -8 .. 8.
    static float limitState (float x) noexcept
    {
        constexpr float limit = 8.0f;
        if (std::abs (x) <= limit)
            return x;

        return std::isfinite (x) ? (x < 0.0f ? -limit : limit) : 0.0f;
    }

    enum Ramp
    {
        dryRamp, wetRamp, highGainRamp, lowGainRamp, dampingRamp, predelayRamp, widthRamp, attackRamp,
        earlyDiffusionRamp, lateDiffusionRamp, modRateRamp, modDepthRamp, bassXoverRamp, inputToneRamp,
        tailToneRamp, voicingRamp, earlyMixRamp, seasonSideRamp, outputPolarityRamp, sideToneRamp,
        outputToneRamp, apertureRamp, inputDriveRamp, decayShapeRamp, tailSendRamp, tailMixRamp,
        tailFeedbackRamp, loopLengthRamp,
        loopTap1Ramp, loopTap2Ramp, loopTap3Ramp, loopTap4Ramp,
        earlyTap1Ramp, earlyTap2Ramp, earlyTap3Ramp, earlyTap4Ramp, earlyTap5Ramp,
        seasonTap1Ramp, seasonTap2Ramp, seasonTap3Ramp, seasonTap4Ramp,
        tailDelay1Ramp, tailDelay2Ramp, tailDelay3Ramp,
        numRamps
    };

    static constexpr int firstLengthRamp = loopLengthRamp;

    struct Layout
    {
        std::array<float, 4> loopTap { 1.0f, 1.0f, 1.0f, 1.0f };
        std::array<float, 5> earlyTap { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        std::array<float, 4> seasonTap { 1.0f, 1.0f, 1.0f, 1.0f };
        std::array<float, 4> sign { 1.0f, -1.0f, 1.0f, 1.0f };
    };

    void drawLayout() noexcept;
    bool anyRampMoving() const noexcept;
    void readRamps (std::array<float, numRamps>& values, bool advance, bool mono) noexcept;
    forcedinline void nextRandom() noexcept;
    void computeStereoConstants (const std::array<float, numRamps>& values, StereoConstants&) const noexcept;

    // Values handed from one stage of the stereo network to the next.
    struct StereoScratch
    {
        static constexpr int length = 128;
        float random[length], phase1[length], phase2[length], s1[length], s2[length], s3[length];
        float diffused[length], earlySum[length], earlyDifference[length];
        float tapSum12[length], tapSum34[length], tapDifference12[length], tapDifference34[length];
        float seasonLeft[length], seasonRight[length], seasonP[length], seasonQ[length];
        float loopOut[length], tail2[length], tail3[length], mid[length], side[length];
        float a0[length], a1[length], a2[length], a3[length], a4[length], b1[length], b2[length], b3[length], b4[length];
        float loopIn[length], tap[length], delays[length], tailIn[length];
    };

    // The stereo network's scratch, kept here rather than on the audio thread's stack.
    StereoScratch stereoScratch;

    forcedinline void loopSample (const StereoConstants&, StereoScratch&, int n) noexcept;
    forcedinline void tailSample (const StereoConstants&, const StereoScratch&, int n, float loopOutput, bool firstTapRead) noexcept;

    void runStereoStages (const StereoConstants&, StereoScratch&, const float* inL, const float* inR,
                          float* outL, float* outR, int count) noexcept;

    Settings settings;
    double sampleRate = 44100.0;

    // True when calling update() again with the same settings would change nothing.
    bool updateRepeats = false;

    // Derived by update().
    float bandwidthCoefficient = 0.8f;
    float loopLengthSamples = 8192.0f;
    std::array<float, 4> loopTapSamples { 2459.0f, 5501.0f, 3880.0f, 6650.0f };
    std::array<float, 4> seasonTapSamples { 1319.0f, 2100.0f, 880.0f, 1450.0f };
    std::array<float, 5> earlyTapSamples { 83.0f, 181.0f, 307.0f, 379.0f, 520.0f };
    float loopAp1ModDepth = 16.0f, loopAp3ModDepth = 10.0f, sideAp3ModDepth = 6.0f, earlyApModDepth = 4.0f;
    std::array<float, 5> earlyGains { 0.56f, 0.38f, 0.27f, 0.21f, 0.14f };
    float earlyPolarity = -0.3f;
    float seasonMix1 = 0.12f, seasonMix2 = 0.07f, seasonPolarity = -0.25f;
    float sideScale1 = 1.0f, sideScale2 = 1.0f;
    float sideFilterCoefficient = 0.1f, outputFilterCoefficient = 0.1f, apertureFilterCoefficient = 0.1f;
    std::array<float, 3> tailDelaySamples { 4096.0f, 3200.0f, 4800.0f };
    float tailModDepth = 2.0f, tailDampingCoefficient = 0.12f;
    float tailScale1 = 1.0f, tailScale2 = 1.0f;

    Layout layout;
    int seedIndex = 1023;

    // Modulation state.
    float lfoPhase1 = 0.0f, lfoPhase2 = 0.23f;
    float smoothedRandom = 0.0f, randomTarget = 0.0f;
    int randomCounter = 0, randomPeriod = 64;

    std::array<LinearRamp, numRamps> ramps;

    ReverbDelayLine predelayLine, earlyTapLine, loopLine, tailLine;
    int longestPass = 0;
    ReverbAllpass inputAp1, inputAp2, inputAp3, earlyAp, loopAp1, loopAp2, loopAp3,
                  sideAp1, sideAp2, sideAp3, tailAp1, tailAp2;

    // Filter states.
    float inputDcX = 0.0f, inputDcY = 0.0f;
    float inputLowPass = 0.0f;
    float loopLowPass1 = 0.0f, loopLowPass2 = 0.0f;
    float loopDcX = 0.0f, loopDcY = 0.0f;
    float tailLowPass = 0.0f;
    float tailDcX = 0.0f, tailDcY = 0.0f;
    float sideLowPass = 0.0f;
    float outputLowPassL = 0.0f, outputLowPassR = 0.0f;
    float apertureLowPassL = 0.0f, apertureLowPassR = 0.0f;
};

// The one-pole coefficient for a corner in Hz: 1 - exp(-2 pi f / rate), with f
// limited to 20..20000 Hz and the result to 0.001..0.999.
float onePoleCoefficient (float frequencyHz, float sampleRate) noexcept;
