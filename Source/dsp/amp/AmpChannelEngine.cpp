#include "AmpChannelEngine.h"
#include "dsp/common/Avx2Clones.h"
#include "dsp/common/FilterDesign.h"
#include "dsp/common/FilterStateSnap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Biquad chains run as wavefronts on GCC's vector extensions (see runWavefront).
#if defined (__GNUC__) && ! defined (__clang__)
 #define QORVANE_LANE_VECTORS 1
#else
 // Without GCC's vector extensions, processChain uses only runInterleaved and runSingle, whatever
 // the block length.
 #define QORVANE_LANE_VECTORS 0
#endif

namespace
{
    // out[i] = std::pow (base[i], exponent); out may be base.
    void powBlock (const float* base, float exponent, float* out, int n) noexcept
    {
        // Each element is read before it is written, so the in-place calls (777 sag, the 7170's
        // third stage) get the same result as separate buffers.
        for (int i = 0; i < n; ++i)
            out[i] = std::pow (base[i], exponent);
    }

    using Curves = AmpWaveshaperCurves;

    // Ramp lengths (seconds).
    constexpr double gainRampSeconds = 0.023;      // gains, mixes, switches
    constexpr double colourRampSeconds = 0.025;    // the amplifier's tone-colour switches
    constexpr double modelFadeSeconds = 0.03;
    // Length of sagMakeupRamp's glide; the makeup target changes once per block in both sag paths,
    // so this smooths the steps between blocks.
    constexpr double sagMakeupSeconds = 0.08;

    // Frame.
    constexpr int presenceChunkSamples = 64;       // longest chunk while presence, depth or Tight move
    constexpr double cornerGlideSeconds = 0.03;    // a pedal filter's corner from one knob setting to the next
    // At 48 kHz the 0.03 s glide lasts about 1440 samples, so the RAIJU tone low-pass is
    // redesigned about 90 times on its way to a new setting.
    constexpr int cornerGlideChunkSamples = 16;    // samples between designs while a corner glides
    constexpr double bandCrossfadeSeconds = 0.03;  // SHI's band from one frequency to the next
    // DesignMemo::moved ignores changes up to this size, so a value that wobbles by less than 1e-4
    // causes no redesign.
    constexpr float designTolerance = 1.0e-4f;
    // A switch ramp whose target is at or above 0.5 counts as on, below it as off; used for
    // settled states of hpf, bright, pedals, amp bypass and the model fade.
    constexpr float switchIdleThreshold = 0.5f;    // pedal and amp switches
    // A signal ramp at or below this value counts as silent, which lets gate, SHI, S0, S4 and
    // model-switch paths skip work.
    constexpr float signalIdleThreshold = 1.0e-4f; // ramps that scale a signal
    // In applyModelSwitchFade, ramp values at or below this write exact zeros, values at or above
    // modelUnityValue leave the samples as they are, and only values between scale them.
    constexpr float modelSilentValue = 1.0e-5f;
    constexpr float modelUnityValue = 0.9999f;
    constexpr float minimumDesignHz = 10.0f;
    // At 44.1 kHz the ceiling is 0.45 x 44100 = 19845 Hz; limitFrequency and the 7170 preamp
    // low-pass both use it.
    constexpr double maximumDesignFraction = 0.45; // of the sample rate: keeps every design below Nyquist
    constexpr float silenceDb = -100.0f;

    // Input stage and gate.
    constexpr float mainHighPass777Hz = 35.0f;
    constexpr float mainHighPass7170Hz = 110.0f;
    constexpr float hpfHighPassHz = 180.0f;
    constexpr float butterworthQ = 0.707f;
    constexpr float gateOffAbove = -0.05f;         // gateThreshold at or above this: gate off
    constexpr double gateHoldSeconds = 0.02;
    constexpr double gateEnvelopeSeconds = 0.01;
    constexpr double gateAttackSeconds = 0.0001;
    // Release times per model; processGate picks one from the snapshot on every block and rebuilds
    // gateReleaseCoefficient from it.
    constexpr double gateRelease777Ms = 50.0;
    constexpr double gateRelease7170Ms = 25.0;
    // The gate closes 6 dB below the level that opens it, so a signal hovering near the threshold
    // does not chatter.
    constexpr float gateHysteresisDb = 6.0f;

    // KAMI.
    constexpr float kamiRatioReduction = 5.0f / 6.0f;   // 6:1 above the threshold, hard knee
    // Keeps the detector ratio above zero: pow (0, -5/6) would be infinite, and the floor keeps
    // the reductions finite on silent input.
    constexpr float kamiDetectorFloor = 1.0e-9f;
    constexpr float kamiSilencingRatio = 1.0e6f;        // 120 dB over: the reduction reaches -100 dB (silence)
    // KAMI's final soft clip: tanh (1.8 x) scaled by the -4 dB trim, applied to the whole block
    // after the makeup and output gains.
    constexpr float kamiDrive = 1.8f;
    constexpr float kamiTrim = 0.63095737f;             // -4 dB

    // RAIJU.
    constexpr float raijuPadDb = -10.0f;

    // SHI.
    constexpr float shiMinHz = 30.0f, shiMaxHz = 5000.0f;

    // Preamps.
    constexpr float pad7170 = 0.44668359f;              // 10^-0.35, -7 dB
    // Applied by fixedGainStage777 after the 777's second shaper; set once in prepare, never from
    // the snapshot.
    constexpr float fixedGain777Db = 3.75f;
    constexpr float djentHighPassHz = 215.0f;
    constexpr float preampLowPassMaxHz = 18000.0f;

    // Power amp.
    constexpr float inverterGain777 = 1.6f;
    // Makeup used by processPowerTube only where the EL84 curve runs (EL84 alone or blended); the
    // 6L6-only path leaves it out.
    constexpr float tubeMakeupDb = 3.0f;
    constexpr double sagEnvelopeSeconds = 0.05;
    constexpr double sagRiseSeconds = 0.005;
    constexpr double sagFallSeconds = 0.3;
    constexpr double sagLevelSeconds = 1.8;
    // processSag777 lets sagState recover towards 1 when the block's peak is under this level:
    // each sample shrinks the gap to 1 by 0.9995, halving it in about 1386 samples.
    constexpr float sagQuietPeak = 0.0031622777f;       // -50 dBFS
    constexpr float sagQuietRecovery = 0.9995f;
    // Added to peaks before log10 and comparisons so a silent block gives a finite level instead
    // of minus infinity.
    constexpr float peakFloor = 1.0e-12f;

    // What process() reads before any update (made at load time: no guard on the audio thread).
    const ParameterSnapshot defaultSnapshot {};

    //==============================================================================
    inline float decibelsToGain (float db) noexcept
    {
        // Levels at or below -100 dB give exactly 0 rather than a tiny gain; for example -6 dB
        // gives about 0.501.
        return db <= silenceDb ? 0.0f : std::pow (10.0f, db * 0.05f);
    }

    // Every knob read from the snapshot passes through this 0..10 limit before it drives a ramp or
    // a design.
    inline float clampKnob (float v) noexcept { return juce::jlimit (0.0f, 10.0f, v); }

    // The RAIJU tone low-pass for a tone knob setting (0..10).
    inline float raijuToneHz (float tone) noexcept { return 300.0f + 870.0f * tone; }
    inline float raijuToneQ (float tone) noexcept  { return 0.7f + 0.05f * tone; }

    // One triode stage of the 7170: tanh (S (x + b)) - tanh (S b), 0 at 0.
    inline float triodeStage (float x, float drive, float bias) noexcept
    {
        // Subtracting tanh (S b) removes the bias's offset, so a silent input stays silent and the
        // stage adds no DC at rest.
        return Curves::fastTanh (drive * (x + bias)) - Curves::fastTanh (drive * bias);
    }

    // Runs a shaper's curve over the block with the curve inlined (the member
    // names the curve; calling through its pointer would stop vectorisation).
    template <float (*curve) (float)>
    inline void applyCurve (const juce::dsp::WaveShaper<float, float (*) (float)>& shaper, float* x, int n) noexcept
    {
        // Debug check that the shaper's stored pointer is the curve inlined here; prepare sets
        // each shaper's functionToUse to match its applyCurve call.
        jassert (shaper.functionToUse == curve);
        juce::ignoreUnused (shaper);

        for (int i = 0; i < n; ++i)
            x[i] = curve (x[i]);
    }

    // Ramp value 0 gives the dry signal, 1 the processed one; pedals and the amp section use this
    // while their on ramps move.
    inline void crossfade (float* x, const float* dry, LinearRamp& ramp, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = dry[i] + (x[i] - dry[i]) * ramp.getNextValue();
    }

    // Ramp value 0 keeps x, 1 gives wet; used for the hpf, bright shelf, SHI band and 6L6 blends.
    inline void blendTowards (float* x, const float* wet, LinearRamp& ramp, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = x[i] + (wet[i] - x[i]) * ramp.getNextValue();
    }
}

//==============================================================================
void AmpChannelEngine::GainStage::prepare (const juce::dsp::ProcessSpec& monoSpec) noexcept
{
    // Each stage glides 23 ms between settings; primed is cleared so the first setting after
    // prepare lands without a ramp.
    gain.setRampDurationSeconds (gainRampSeconds);
    gain.prepare (monoSpec);
    primed = false;
}

void AmpChannelEngine::GainStage::reset() noexcept
{
    // After reset the next setDecibels converts again and the first setting lands at once, since
    // primed is false.
    gain.reset();
    primed = false;
}

void AmpChannelEngine::GainStage::setDecibels (float db) noexcept
{
    // Most blocks repeat the last setting: no need to convert it again.
    if (primed && db == lastDecibels)
        return;

    setLinear (decibelsToGain (db));
    lastDecibels = db;
}

void AmpChannelEngine::GainStage::setLinear (float newGain) noexcept
{
    // NaN compares unequal to everything, so a later setDecibels converts again even with the dB
    // value it last saw, after a linear setting took over.
    lastDecibels = std::numeric_limits<float>::quiet_NaN();
    gain.setGainLinear (newGain);

    if (! primed)
    {
        gain.reset(); // current value = target: no rise from 0
        primed = true;
    }
}

QORVANE_AVX2_CLONE void AmpChannelEngine::GainStage::process (float* samples, int n) noexcept
{
    // While JUCE's Gain is gliding it must run per sample; otherwise one constant multiply does
    // the job.
    if (gain.isSmoothing())
    {
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) n);
        gain.process (juce::dsp::ProcessContextReplacing<float> (block));
        return;
    }

    const float g = gain.getGainLinear();

    // At unity the block is left bit for bit unchanged rather than multiplied by 1.
    if (g != 1.0f)
        for (int i = 0; i < n; ++i)
            samples[i] *= g;
}

void AmpChannelEngine::PeakFollower::prepare (double sampleRate, float attackMs, float releaseMs) noexcept
{
    // As juce::dsp::BallisticsFilter computes its coefficients, to the bit.
    const double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    // Times under 1 microsecond give coefficient 0 (the follower jumps to its input). At 48 kHz, 1
    // ms gives exp (-0.1309), about 0.877, and 100 ms about 0.99869.
    const auto coefficient = [expFactor] (float ms) { return ms < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / ms); };
    attack = coefficient (attackMs);
    release = coefficient (releaseMs);
    level = 0.0f;
}

// Any argument moving past the tolerance stores all three and returns true, so the caller must
// design at once: asking again with the same values returns false.
bool AmpChannelEngine::DesignMemo::moved (float a, float b, float c) noexcept
{
    if (std::abs (a - values[0]) > designTolerance
        || std::abs (b - values[1]) > designTolerance
        || std::abs (c - values[2]) > designTolerance)
    {
        values = { a, b, c };
        return true;
    }

    return false;
}

void AmpChannelEngine::DesignCache::forgetAll() noexcept
{
    // Forgets each memo so the next design call for it redesigns; the fixed designs and the shared
    // postInverter777 memo cover filters not listed by name.
    for (auto* m : { &inputHighPass777, &hpfHighPass777, &inputHighPass7170, &hpfHighPass7170,
                     &raijuHighPass, &raijuToneLowPass, &raijuBitePeak,
                     &brightPeak7170, &preampHighPass7170, &preampLowPass7170,
                     &bassShelf777, &midPeak777, &trebleShelf777,
                     &bassCut7170, &bassBoost7170, &lowPeak7170, &midPeak7170, &treblePeak7170, &trebleModeFilter7170,
                     &postInverter777, &levelHighPass, &resonancePeak, &presencePeak, &notchPeak, &upperPresencePeak,
                     &depthPeak, &shiBandPass })
        m->forget();

    // trebleModeSetting is only 0 or 1, so -1 forces designTreble7170 to redesign the mode filter
    // on its next call.
    trebleMode = -1;
}

//==============================================================================
template <typename Function>
void AmpChannelEngine::forEachFilter (Function&& function)
{
    // Visits the filters listed here and both 7170 voicing arrays; prepare and reset use it to
    // clear filter histories.
    for (auto* f : { &inputHighPass777, &hpfHighPass777, &inputHighPass7170, &hpfHighPass7170,
                   &raijuHighPass, &raijuMidPeak, &raijuToneLowPass, &raijuBitePeak,
                   &brightShelf, &bassShelf777, &midPeak777, &trebleShelf777,
                   &tightCut7170, &brightPeak7170, &preampHighPass7170, &preampLowPass7170,
                   &bassCut7170, &bassBoost7170, &midPeak7170, &treblePeak7170, &lowPeak7170, &trebleModeFilter7170,
                   &postInverterShelf777, &postInverterPeak777, &resonancePeak, &presencePeak, &notchPeak,
                   &upperPresencePeak, &levelHighPass, &upperPeak, &depthPeak, &shiBandPass })
        function (*f);

    for (auto& f : tubeVoicing7170) function (f);
    for (auto& f : postVoicing7170) function (f);
}

template <typename Function>
void AmpChannelEngine::forEachGainStage (Function&& function)
{
    // Visits the gain stages listed here; prepare and reset use it so each stage starts unprimed.
    for (auto* g : { &inputGainStage, &kamiMakeupGainStage, &kamiOutputGainStage,
                   &raijuDriveGainStage, &raijuPadGainStage, &raijuLevelGainStage,
                   &vol1GainStage777, &vol2GainStage777, &fixedGainStage777,
                   &stage1GainStage7170, &stage2GainStage7170, &stage3GainStage7170,
                   &preBloomGainStage7170, &postBloomGainStage7170,
                   &inverterGainStage, &tubeMakeupGainStage, &trimGainStage, &ampOutputGainStage, &shiDriveGainStage })
        function (*g);
}

//==============================================================================
AmpChannelEngine::AmpChannelEngine()
{
    // The memos start forgotten, so the first designVoicingFilters designs each memoised filter
    // instead of trusting default coefficients.
    designs.forgetAll();
}

void AmpChannelEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    // A non-positive rate falls back to 44.1 kHz; a zero block size becomes 1, and the spec is
    // mono because only channel 0 is processed.
    sampleRate = newSpec.sampleRate > 0.0 ? newSpec.sampleRate : 44100.0;
    spec = { sampleRate, juce::jmax ((juce::uint32) 1, newSpec.maximumBlockSize), 1 };
    const auto maxBlock = (size_t) spec.maximumBlockSize;

    // Sized to the largest block; process() cuts every host block into pieces of at most this
    // length, so no stage writes past these buffers.
    for (auto* buffer : { &ampDryBuffer, &scratchA, &scratchB, &powBuffer, &envelopeBuffer, &djentBuffer,
                          &bassValues, &midValues, &trebleValues, &masterValues })
        buffer->assign (maxBlock, 0.0f);

    // Provisional designs; the update that follows prepare replaces them.
    designHighPass (inputHighPass777, mainHighPass777Hz, butterworthQ);
    designHighPass (hpfHighPass777, hpfHighPassHz, butterworthQ);
    designHighPass (inputHighPass7170, mainHighPass7170Hz, butterworthQ);
    designHighPass (hpfHighPass7170, hpfHighPassHz, butterworthQ);
    designHighPass (raijuHighPass, 300.0f, butterworthQ);
    designLowPass (raijuToneLowPass, 2000.0f, butterworthQ);
    designPeak (raijuBitePeak, 2300.0f, butterworthQ, 0.0f);
    designBandPass (shiBandPass, 1000.0f, 0.5f);
    designPeak (brightPeak7170, 1200.0f, 0.2f, 10.0f);
    designHighPass (preampHighPass7170, 150.0f, butterworthQ);
    designLowPass (preampLowPass7170, 7500.0f, butterworthQ);

    for (auto* f : { &bassShelf777, &bassCut7170, &bassBoost7170 })
        designLowShelf (*f, 150.0f, 0.7f, 0.0f);

    for (auto* f : { &midPeak777, &midPeak7170, &treblePeak7170, &lowPeak7170, &trebleModeFilter7170,
                     &resonancePeak, &presencePeak, &notchPeak, &upperPresencePeak, &depthPeak })
        designPeak (*f, 1000.0f, butterworthQ, 0.0f);

    designHighShelf (trebleShelf777, 2500.0f, 0.7f, 0.0f);
    designLowShelf (postInverterShelf777, 150.0f, 0.7f, 1.5f);
    designPeak (postInverterPeak777, 1500.0f, 0.5f, 2.0f);
    designHighPass (levelHighPass, 40.0f, butterworthQ);
    // The fixed voicing designs depend only on the sample rate, so they are made here and again
    // only when updateParameters sees a new rate.
    computeFixedDesigns();
    fixedDesignsDirty = false;

    const juce::dsp::ProcessSpec monoSpec = spec;

    // Histories are cleared after the designs so the first block starts from rest with the new
    // coefficients.
    forEachFilter ([] (Filter& f) { f.reset(); });

    forEachGainStage ([&monoSpec] (GainStage& g) { g.prepare (monoSpec); });

    // These three gains never change after this; setting them here, while unprimed, makes them
    // start at their values.
    raijuPadGainStage.setDecibels (raijuPadDb);
    fixedGainStage777.setDecibels (fixedGain777Db);
    tubeMakeupGainStage.setDecibels (tubeMakeupDb);

    // Must match the curves the applyCurve calls name, which their debug assert checks.
    shaperA777.functionToUse = Curves::biasedTriodeCurve08;
    shaperB777.functionToUse = Curves::biasedTriodeCurve15;
    bloomShaper7170.functionToUse = Curves::bloomTanhCurve;
    powerShaper777.functionToUse = Curves::biasedTriodeCurve10;
    shiShaper.functionToUse = Curves::shiClipCurve;

    // Ballistics times, 2 pi times the one-pole time constant: the values the
    // voicing was made with.
    kamiDetector.prepare (sampleRate, 1.0f, 100.0f);
    bloomEnvelope.prepare (sampleRate, 1.0f, 80.0f);

    // Knob and switch ramps glide 23 ms; raijuToneRamp and the SHI band fade take 30 ms and the
    // amp's colour switches 25 ms.
    for (auto* r : { &gateEnableRamp, &kamiOnRamp, &raijuOnRamp, &shiOnRamp, &ampEnableRamp,
                     &brightStageRamp, &s4StageRamp, &bassRamp, &midRamp, &trebleRamp, &presenceRamp, &depthRamp,
                     &shiAmountRamp, &kamiCompressionRamp, &raijuDriveRamp, &masterRamp })
        r->prepare (sampleRate, gainRampSeconds);

    raijuToneRamp.prepare (sampleRate, cornerGlideSeconds);
    shiBandFadeRamp.prepare (sampleRate, bandCrossfadeSeconds);

    for (auto* r : { &brightRamp, &hpfRamp, &djentRamp, &sagRamp, &powerAmp6L6Ramp })
        r->prepare (sampleRate, colourRampSeconds);

    modelSwitchRamp.prepare (sampleRate, modelFadeSeconds);
    sagMakeupRamp.prepare (sampleRate, sagMakeupSeconds);

    // The pedals fade in from off; the amount of SHI starts at 0 with them.
    kamiOnRamp.setAtOnce (0.0f);
    raijuOnRamp.setAtOnce (0.0f);
    shiOnRamp.setAtOnce (0.0f);
    shiAmountRamp.setAtOnce (0.0f);
    // The model fade starts at unity and sag makeup at 1, so the first block is neither faded nor
    // boosted.
    modelSwitchRamp.setAtOnce (1.0f);
    sagMakeupRamp.setAtOnce (1.0f);

    computeGateCoefficients();
    // The 777 release as a start value; processGate replaces it on each block from the snapshot's
    // model.
    gateReleaseCoefficient = (float) std::exp (-1.0 / (gateRelease777Ms / 1000.0 * sampleRate));
    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    gateTarget = 1.0f;
    gateHoldCounter = 0;
    gateOpen = true;

    // One-pole coefficients per sample; at 48 kHz the 0.3 s fall gives exp (-1 / 14400), about
    // 0.99993.
    sagEnvelopeCoefficient = (float) std::exp (-1.0 / (sagEnvelopeSeconds * sampleRate));
    sagRiseCoefficient = (float) std::exp (-1.0 / (sagRiseSeconds * sampleRate));
    sagFallCoefficient = (float) std::exp (-1.0 / (sagFallSeconds * sampleRate));
    sagLevelCoefficient = (float) std::exp (-1.0 / (sagLevelSeconds * sampleRate));
    sagState = 1.0f;
    sagLevelDb = 0.0f;
    sagEnvelope = 0.0f;

    // The next chunk's updateModelSwitch adopts the snapshot's model without a fade.
    modelSwitchInitialised = false;
    modelSwitching = false;
    currentModelIs7170 = false;
    pendingModelIs7170 = false;
    // Forgotten last: the provisional designs above went around the memos, so the first update
    // must redesign each memoised filter.
    designs.forgetAll();

    // The cabinets get the same mono spec, with the block size limit process() keeps.
    cabinets.prepare (spec);
}

void AmpChannelEngine::reset() noexcept
{
    // Clears histories only; coefficients stay as they are until updateParameters redesigns, which
    // forgetAll below forces.
    forEachFilter ([] (Filter& f) { f.reset(); });
    cabinets.reset();

    kamiDetector.reset();
    bloomEnvelope.reset();

    forEachGainStage ([] (GainStage& g) { g.reset(); });

    // First-use ramps take their next target at once; the pedals fade in again;
    // SHI's amount keeps its value.
    for (auto* r : { &gateEnableRamp, &ampEnableRamp, &brightRamp, &brightStageRamp, &s4StageRamp, &hpfRamp,
                     &djentRamp, &sagRamp, &powerAmp6L6Ramp, &bassRamp, &midRamp, &trebleRamp, &presenceRamp, &depthRamp,
                     &kamiCompressionRamp, &raijuDriveRamp, &masterRamp, &raijuToneRamp })
        r->reset();

    kamiOnRamp.setAtOnce (0.0f);
    raijuOnRamp.setAtOnce (0.0f);
    shiOnRamp.setAtOnce (0.0f);
    modelSwitchRamp.setAtOnce (1.0f);
    sagMakeupRamp.setAtOnce (1.0f);

    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    gateTarget = 1.0f;
    gateHoldCounter = 0;
    gateOpen = true;

    sagState = 1.0f;
    sagLevelDb = 0.0f;
    sagEnvelope = 0.0f;

    // As after prepare, the next chunk takes the snapshot's model at once and any pending or
    // running SHI band fade is dropped.
    modelSwitchInitialised = false;
    modelSwitching = false;
    shiBandPending = shiBandFading = false;
    designs.forgetAll();
}

//==============================================================================
void AmpChannelEngine::updateParameters (const ParameterSnapshot& s, double newSampleRate) noexcept
{
    // Only the address is kept: the snapshot must stay valid for every process(context) call until
    // the next update.
    lastSnapshot = &s;

    // A new rate marks the fixed designs for redesign and forgets the memos, so every design is
    // remade for the new rate on this call.
    if (newSampleRate > 0.0 && newSampleRate != sampleRate)
    {
        sampleRate = newSampleRate;
        spec.sampleRate = newSampleRate;
        fixedDesignsDirty = true;
        designs.forgetAll();
    }

    computeGateCoefficients();

    // A ramp's first target is taken at once, so the first block after prepare or reset does not
    // glide in from a default value.
    if (! gateEnableRamp.isInitialised())
        gateEnableRamp.setAtOnce (s.gateThreshold < gateOffAbove ? 1.0f : 0.0f);

    if (! bassRamp.isInitialised())      bassRamp.setAtOnce (clampKnob (s.ampBass));
    if (! midRamp.isInitialised())       midRamp.setAtOnce (clampKnob (s.ampMid));
    if (! trebleRamp.isInitialised())    trebleRamp.setAtOnce (clampKnob (s.ampTreble));
    if (! presenceRamp.isInitialised())  presenceRamp.setAtOnce (clampKnob (s.ampPresence));
    if (! depthRamp.isInitialised())     depthRamp.setAtOnce (clampKnob (s.ampDepth));
    if (! ampEnableRamp.isInitialised()) ampEnableRamp.setAtOnce (s.tabBypassAmp ? 0.0f : 1.0f);

    designVoicingFilters (s);

    cabinets.updateParameters (s);
}

void AmpChannelEngine::computeGateCoefficients() noexcept
{
    // At 48 kHz the hold is 960 samples, the envelope coefficient exp (-1/480) and the attack
    // coefficient exp (-1/4.8), about 0.812.
    gateHoldSamples = (int32_t) std::lround (gateHoldSeconds * sampleRate);
    gateEnvelopeCoefficient = (float) std::exp (-1.0 / (gateEnvelopeSeconds * sampleRate));
    gateAttackCoefficient = (float) std::exp (-1.0 / (gateAttackSeconds * sampleRate));
}

void AmpChannelEngine::computeFixedDesigns() noexcept
{
    designPeak (raijuMidPeak, 1200.0f, 0.8f, 1.5f);
    designHighShelf (brightShelf, 3000.0f, 0.5f, 4.0f);
    designPeak (tightCut7170, 320.0f, 1.75f, -4.0f);
    designPeak (upperPeak, 4000.0f, 0.4f, 3.4f);
    designPeak (tubeVoicing7170[0], 280.0f, 1.0f, -1.5f);
    designPeak (tubeVoicing7170[1], 4440.0f, 4.0f, -2.0f);

    // Eight peaks into postVoicing7170[0..7]; element 8 is the high shelf below, so the array
    // holds at least nine sections.
    struct VoicingBand { float hz, q, db; };
    static constexpr VoicingBand peaks[] = { { 105.0f, 2.0f, 6.0f },  { 95.0f, 5.0f, 3.6f },    { 144.0f, 5.0f, -1.0f },
                                             { 1500.0f, 0.707f, 4.0f }, { 955.0f, 1.5f, -1.0f }, { 655.0f, 1.0f, -1.0f },
                                             { 3150.0f, 3.5f, -2.0f },  { 6820.0f, 3.5f, -2.0f } };

    for (size_t i = 0; i < std::size (peaks); ++i)
        designPeak (postVoicing7170[i], peaks[i].hz, peaks[i].q, peaks[i].db);

    designHighShelf (postVoicing7170[8], 12000.0f, 0.6f, 9.0f);
}

void AmpChannelEngine::designVoicingFilters (const ParameterSnapshot& s) noexcept
{
    // Redesigned here, on the audio thread, after updateParameters saw a new sample rate.
    if (fixedDesignsDirty)
    {
        fixedDesignsDirty = false;
        computeFixedDesigns();
    }

    // The 7170 pair keeps its corners whatever the snapshot selects, so a fade
    // out of the 7170 is not re-voiced half-way (hpfInputNew has no use here).
    if (designs.inputHighPass777.moved (mainHighPass777Hz))  designHighPass (inputHighPass777, mainHighPass777Hz, butterworthQ);
    if (designs.hpfHighPass777.moved (hpfHighPassHz))        designHighPass (hpfHighPass777, hpfHighPassHz, butterworthQ);
    if (designs.inputHighPass7170.moved (mainHighPass7170Hz)) designHighPass (inputHighPass7170, mainHighPass7170Hz, butterworthQ);
    if (designs.hpfHighPass7170.moved (hpfHighPassHz))       designHighPass (hpfHighPass7170, hpfHighPassHz, butterworthQ);

    // RAIJU.
    const float raijuHighPassHz = s.overdrivePedalVintageMode ? 180.0f : 300.0f;
    const float tone = clampKnob (s.overdrivePedalTone);
    const float toneHz = raijuToneHz (tone);
    const float toneQ = raijuToneQ (tone);
    // Bite adds 0..6 dB at 2300 Hz.
    const float biteDb = 0.6f * clampKnob (s.overdrivePedalBite);

    // The tone low-pass glides to a new setting (see processRaijuTone); a held one is designed here.
    raijuToneRamp.setTarget (tone);

    if (designs.raijuHighPass.moved (raijuHighPassHz))      designHighPass (raijuHighPass, raijuHighPassHz, 0.7f);
    // Designing here while the glide runs would undo processRaijuTone's intermediate corners, so
    // the memo is only consulted once the ramp has stopped.
    if (! raijuToneRamp.isMoving() && designs.raijuToneLowPass.moved (toneHz, toneQ))
        designLowPass (raijuToneLowPass, toneHz, toneQ);
    if (designs.raijuBitePeak.moved (biteDb))                designPeak (raijuBitePeak, 2300.0f, 0.7f, biteDb);

    // SHI: the higher the drive, the narrower the band (Q 0.4 up to 12 dB, 1.0 from 24 dB).
    const float shiHz = juce::jlimit (shiMinHz, shiMaxHz, s.qorFreq);
    // At 18 dB of drive the Q is 0.4 + 0.6 x 6 / 12 = 0.7; drives above 24 dB stay at 1.0.
    const float shiQ = s.qorDriveDb <= 12.0f ? 0.4f : 0.4f + 0.6f * (std::min (s.qorDriveDb, 24.0f) - 12.0f) / 12.0f;

    // A new band crossfades in (see processShiBandPass): a glide across
    // octaves would sweep the band through the chord, louder than either end.
    // The first design after prepare or reset is taken at once.
    const bool shiNeverDesigned = designs.shiBandPass.values[0] == DesignMemo::neverDesigned;
    // Stored on every update, so a band change that waits behind a running crossfade uses the
    // latest frequency and Q when it starts.
    shiTargetHz = shiHz;
    shiQValue = shiQ;

    if (designs.shiBandPass.moved (shiHz, shiQ))
    {
        if (shiNeverDesigned)
        {
            designBandPass (shiBandPass, shiHz, shiQ);
            shiBandFading = shiBandPending = false;
        }
        else
        {
            // processShiBandPass picks this up and starts the crossfade on its next block.
            shiBandPending = true;
        }
    }

    // 7170 preamp.
    const float brightDb = s.ampBright ? 15.0f : 10.0f;
    // The 215 Hz high-pass replaces the preamp high-pass only when the snapshot selects the 7170
    // with djent on.
    const float preampHighHz = (s.channelSwitch && s.ampDjent) ? djentHighPassHz : s.preampHighPassFreq;
    // Settings below 10 Hz become 10 Hz; others are capped by 0.45 fs and 18 kHz, so 20 kHz at 32
    // kHz becomes 14.4 kHz.
    const float preampLowHz = s.preampLowPassFreq < minimumDesignHz
                                ? minimumDesignHz
                                : std::min ({ s.preampLowPassFreq, (float) (maximumDesignFraction * sampleRate), preampLowPassMaxHz });

    if (designs.brightPeak7170.moved (brightDb))             designPeak (brightPeak7170, 1200.0f, 0.2f, brightDb);
    if (designs.preampHighPass7170.moved (preampHighHz))     designHighPass (preampHighPass7170, preampHighHz, butterworthQ);
    if (designs.preampLowPass7170.moved (preampLowHz))       designLowPass (preampLowPass7170, preampLowHz, butterworthQ);

    // Keeps the 777's post-inverter filters on the current EL84/6L6 blend even while the 7170
    // runs; the memo skips it when the blend has not moved.
    designPostInverter777 (juce::jlimit (0.0f, 1.0f, powerAmp6L6Ramp.getCurrentValue()));
}

//==============================================================================
float AmpChannelEngine::limitFrequency (float hz) const noexcept
{
    // Every design passes through this, so no corner sits below 10 Hz or at or above 0.45 of the
    // sample rate.
    return juce::jlimit (minimumDesignHz, (float) (maximumDesignFraction * sampleRate), hz);
}

void AmpChannelEngine::designHighPass (Filter& f, float hz, float q) noexcept
{
    f.setCoefficients (FilterDesign::makeHighPass (sampleRate, limitFrequency (hz), q));
}

void AmpChannelEngine::designLowPass (Filter& f, float hz, float q) noexcept
{
    f.setCoefficients (FilterDesign::makeLowPass (sampleRate, limitFrequency (hz), q));
}

void AmpChannelEngine::designBandPass (Filter& f, float hz, float q) noexcept
{
    f.setCoefficients (FilterDesign::makeBandPass (sampleRate, limitFrequency (hz), q));
}

void AmpChannelEngine::designPeak (Filter& f, float hz, float q, float db) noexcept
{
    f.setCoefficients (FilterDesign::makePeakFilter (sampleRate, limitFrequency (hz), q, decibelsToGain (db)));
}

void AmpChannelEngine::designLowShelf (Filter& f, float hz, float q, float db) noexcept
{
    f.setCoefficients (FilterDesign::makeLowShelf (sampleRate, limitFrequency (hz), q, decibelsToGain (db)));
}

void AmpChannelEngine::designHighShelf (Filter& f, float hz, float q, float db) noexcept
{
    f.setCoefficients (FilterDesign::makeHighShelf (sampleRate, limitFrequency (hz), q, decibelsToGain (db)));
}

void AmpChannelEngine::Biquad::setCoefficients (const std::array<float, 6>& design) noexcept
{
    // Coefficients are divided by a0; a design with a0 of 0 gives all-zero coefficients, so the
    // section outputs zeros.
    const float a0 = design[3];
    const float a0Inverse = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    b0 = design[0] * a0Inverse;
    b1 = design[1] * a0Inverse;
    b2 = design[2] * a0Inverse;
    a1 = design[4] * a0Inverse;
    a2 = design[5] * a0Inverse;
}

void AmpChannelEngine::Biquad::snapToZero() noexcept
{
    // Hands the four history values to FilterStateSnap together; the block paths below and the
    // per-sample tone loops end with this call.
    FilterStateSnap::snapTogether (FilterStateSnap::limit, x1, x2, y1, y2);
}

void AmpChannelEngine::Biquad::process (float* x, int n) noexcept
{
    // A one-section chain, so processChain sends it to runSingle on either path.
    Biquad* const self[] = { this };
    processChain (self, 1, x, n);
}

// A few sections at a time with their coefficients and history in registers:
// their recursions overlap instead of waiting for one another, and nothing
// goes back to memory until the block ends.
template <int count>
QORVANE_AVX2_CLONE void AmpChannelEngine::Biquad::runInterleaved (Biquad* const* chain, float* x, int n) noexcept
{
    // Copies so the compiler can keep coefficients and state in registers; they go back to the
    // filters only after the block.
    Biquad local[count];

    for (int k = 0; k < count; ++k)
        local[k] = *chain[k];

    // Each sample passes through all sections in chain order before the next sample starts.
    for (int i = 0; i < n; ++i)
    {
        float v = x[i];

        for (int k = 0; k < count; ++k)
            v = local[k].processSample (v);

        x[i] = v;
    }

    for (int k = 0; k < count; ++k)
    {
        // Snapping the local copy before writing it back keeps the stored state and the snapped
        // one the same.
        local[k].snapToZero();
        *chain[k] = local[k];
    }
}

// One section alone has no neighbour to overlap with, but its feed-forward
// half, (x b0 + x1 b1) + x2 b2, depends on the input only: that part runs
// vectorised over a stretch of samples, and only the feedback half, with
// y2 a2 and y1 a1 subtracted in processSample's order, runs sample by sample.
QORVANE_AVX2_CLONE void AmpChannelEngine::Biquad::runSingle (Biquad& f, float* x, int n) noexcept
{
    // Bounds the stack buffer: a block is worked in stretches of up to 64 samples, each carrying
    // the last two inputs and outputs into the next.
    constexpr int stretch = 64;
    float feedForward[stretch];
    float in1 = f.x1, in2 = f.x2, out1 = f.y1, out2 = f.y2;

    for (int start = 0; start < n; start += stretch)
    {
        float* v = x + start;
        const int m = std::min (stretch, n - start);

        // The first two outputs of a stretch need the inputs carried from before it (in1, in2);
        // from the third on, inputs come from the stretch itself.
        feedForward[0] = v[0] * f.b0 + in1 * f.b1 + in2 * f.b2;

        if (m > 1)
            feedForward[1] = v[1] * f.b0 + v[0] * f.b1 + in1 * f.b2;

        for (int i = 2; i < m; ++i)
            feedForward[i] = v[i] * f.b0 + v[i - 1] * f.b1 + v[i - 2] * f.b2;

        // With one sample in the stretch, the old in1 becomes in2; otherwise the stretch's last
        // two inputs are carried.
        in2 = m > 1 ? v[m - 2] : in1;
        in1 = v[m - 1];

        for (int i = 0; i < m; ++i)
        {
            const float y = (feedForward[i] - out2 * f.a2) - out1 * f.a1;
            out2 = out1;
            out1 = y;
            v[i] = y;
        }
    }

    f.x1 = in1; f.x2 = in2; f.y1 = out1; f.y2 = out2;
    f.snapToZero();
}

#if QORVANE_LANE_VECTORS
namespace
{
    // `width` floats side by side in one register (GCC's vector extensions:
    // SSE for 4, AVX for 8), with the lane moves the wavefront needs.
    template <int width> struct Lanes;

    template <> struct Lanes<4>
    {
        typedef float Vector __attribute__ ((vector_size (16)));
        typedef std::int32_t Mask __attribute__ ((vector_size (16)));
        static constexpr Mask enter { 4, 0, 1, 2 };   // v0 v1 v2 v3, s -> s v0 v1 v2
        static constexpr Mask carry { 7, 0, 1, 2 };   // v0 v1 v2 v3, w -> w3 v0 v1 v2
        // Lane numbers, compared with a lane index in runWavefront's restart to pick the one lane
        // to reload.
        static constexpr Mask index { 0, 1, 2, 3 };
    };

    template <> struct Lanes<8>
    {
        typedef float Vector __attribute__ ((vector_size (32)));
        typedef std::int32_t Mask __attribute__ ((vector_size (32)));
        static constexpr Mask enter { 8, 0, 1, 2, 3, 4, 5, 6 };
        static constexpr Mask carry { 15, 0, 1, 2, 3, 4, 5, 6 };
        static constexpr Mask index { 0, 1, 2, 3, 4, 5, 6, 7 };
    };

    // Eight lanes only pay where the AVX2 builds run (the clones' own test).
    const bool eightLanes = []
    {
       #if QORVANE_AVX2_CLONES_ENABLED
        // Needed before __builtin_cpu_supports when it runs during static initialisation, as this
        // initialiser does.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
       #else
        // Without the AVX2 builds, chains of five to eight sections run as two four-lane groups.
        return false;
       #endif
    }();
}

// Up to eight sections of a chain as the lanes of vector registers, run as a
// wavefront: at step t, lane j works on sample t - 2j, so its input is what
// lane j - 1 produced two steps before (that lane's y2). Every lane does the
// scalar section's arithmetic in the same order, so the output is bit for bit
// that of one section after another, in a fraction of the instructions; the
// lag of two samples per lane has each input ready a full step early, so
// consecutive steps overlap.
//
// Every lane runs at every step. Lane j's state is put back to the block's
// starting one just before its first sample (step 2j), and taken as its final
// one right after its last (step n - 1 + 2j); what it computes outside that
// span is never used. Needs n > 2 (count - 1).
template <int width, int count>
QORVANE_AVX2_CLONE void AmpChannelEngine::Biquad::runWavefront (Biquad* const* chain, float* x, int n) noexcept
{
    using L = Lanes<width>;
    using Vector = typename L::Vector;
    static_assert (count >= 2 && count <= 8);
    // For six sections: at width 4 there are 2 groups, 8 lanes, lag 10 and the output in group 1
    // lane 1; at width 8, 1 group and the output in lane 5.
    constexpr int groups = (count + width - 1) / width;
    constexpr int lanes = width * groups;
    constexpr int lag = 2 * (count - 1);          // steps between lane 0's input and the last lane's output
    constexpr int outGroup = (count - 1) / width, outLane = (count - 1) % width;
    // processChain calls this only for n of at least 16, while lag is at most 14 for eight
    // sections.
    jassert (n > lag);

    // Coefficients and state, lane by lane; lanes past the chain stay 0 (their output is never read).
    float b0s[lanes] {}, b1s[lanes] {}, b2s[lanes] {}, a1s[lanes] {}, a2s[lanes] {};
    float x1s[lanes] {}, x2s[lanes] {}, y1s[lanes] {}, y2s[lanes] {};

    for (int k = 0; k < count; ++k)
    {
        const Biquad& f = *chain[k];
        b0s[k] = f.b0; b1s[k] = f.b1; b2s[k] = f.b2; a1s[k] = f.a1; a2s[k] = f.a2;
        x1s[k] = f.x1; x2s[k] = f.x2; y1s[k] = f.y1; y2s[k] = f.y2;
    }

    Vector b0[groups], b1[groups], b2[groups], a1[groups], a2[groups];
    Vector x1[groups], x2[groups], y1[groups], y2[groups];

    // Each array holds width x groups floats, exactly what the vectors hold, so the copy fills
    // them completely.
    const auto load = [] (Vector (&to)[groups], const float* from) __attribute__ ((always_inline))
    {
        std::memcpy (to, from, sizeof (to));
    };

    load (b0, b0s); load (b1, b1s); load (b2, b2s); load (a1, a1s); load (a2, a2s);
    load (x1, x1s); load (x2, x2s); load (y1, y1s); load (y2, y2s);

    // One step on every lane. Takes x1 x2 y1 y2 as xa xb ya yb and leaves the
    // new x1 in xb, the new x2 in xa, the new y1 in yb and the new y2 in ya:
    // callers swap the roles instead of moving registers about. Returns the
    // last section's output.
    const auto advance = [&] (float sample, Vector (&xa)[groups], Vector (&xb)[groups],
                              Vector (&ya)[groups], Vector (&yb)[groups]) __attribute__ ((always_inline))
    {
        Vector in[groups];
        // Lane 0 takes the new sample; every other lane takes its left neighbour's y2, the output
        // of two steps earlier.
        in[0] = __builtin_shuffle (yb[0], Vector {} + sample, L::enter);

        // The last lane of the previous group feeds lane 0 of the next one.
        for (int g = 1; g < groups; ++g)
            in[g] = __builtin_shuffle (yb[g], yb[g - 1], L::carry);

        for (int g = 0; g < groups; ++g)
        {
            // (x b0 + x1 b1 + x2 b2 - y2 a2) - y1 a1, as processSample has it.
            const Vector y = (in[g] * b0[g] + xa[g] * b1[g] + xb[g] * b2[g] - yb[g] * a2[g]) - ya[g] * a1[g];
            xb[g] = in[g];
            yb[g] = y;
        }

        // During filling this is a lane that has not started yet, and the callers ignore it.
        return yb[outGroup][outLane];
    };

    // Puts the block's starting state into lane j alone: lane 5 at width 4 is group 1, lane 1, and
    // the compare builds a mask true only there.
    const auto restart = [&] (int j) __attribute__ ((always_inline))
    {
        Vector start[4][groups];
        load (start[0], x1s); load (start[1], x2s); load (start[2], y1s); load (start[3], y2s);
        const int g = j / width;
        const auto lane = L::index == (j % width);
        x1[g] = lane ? start[0][g] : x1[g];
        x2[g] = lane ? start[1][g] : x2[g];
        y1[g] = lane ? start[2][g] : y1[g];
        y2[g] = lane ? start[3][g] : y2[g];
    };

    // Filling: lane p starts at step 2p.
    for (int p = 0; p < count - 1; ++p)
    {
        // Lane 0 already holds its starting state from the loads above.
        if (p > 0)
            restart (p);

        advance (x[2 * p], x1, x2, y1, y2);
        advance (x[2 * p + 1], x2, x1, y2, y1);
    }

    // The last lane starts at step lag, the first step whose output is a finished sample.
    restart (count - 1);

    // Every lane on its own samples, two steps at a time.
    int t = lag;

    for (; t + 1 < n - 1; t += 2)
    {
        x[t - lag] = advance (x[t], x1, x2, y1, y2);
        x[t + 1 - lag] = advance (x[t + 1], x2, x1, y2, y1);
    }

    // For an odd remainder one step is taken alone, and the swap puts x1 x2 y1 y2 back in their
    // named roles for the draining loop.
    if (t < n - 1)
    {
        x[t - lag] = advance (x[t], x1, x2, y1, y2);
        ++t;

        for (int g = 0; g < groups; ++g)
        {
            std::swap (x1[g], x2[g]);
            std::swap (y1[g], y2[g]);
        }
    }

    // Draining: the block's last sample enters at step n - 1 and lane j takes
    // it at step n - 1 + 2j, its last; lane 0 is fed zeros from then on.
    float x1f[count], x2f[count], y1f[count], y2f[count];

    // Draining starts at t = n - 1; the last write, at j = count - 1, lands at t - lag = n - 1,
    // the block's last sample.
    for (int j = 0; j < count; ++j, t += 2)
    {
        x[t - lag] = advance (j == 0 ? x[t] : 0.0f, x1, x2, y1, y2);

        // The roles are swapped here: x2 holds the new x1, and so on.
        const int g = j / width, lane = j % width;
        x1f[j] = x2[g][lane];
        x2f[j] = x1[g][lane];
        y1f[j] = y2[g][lane];
        y2f[j] = y1[g][lane];

        // No step follows the last lane's final one: its final state is already captured.
        if (j + 1 < count)
            x[t + 1 - lag] = advance (0.0f, x2, x1, y2, y1);
    }

    for (int k = 0; k < count; ++k)
    {
        Biquad& f = *chain[k];
        f.x1 = x1f[k]; f.x2 = x2f[k]; f.y1 = y1f[k]; f.y2 = y2f[k];
        // Each section's stored state is snapped, as in the other paths.
        f.snapToZero();
    }
}
#endif

void AmpChannelEngine::Biquad::processChain (Biquad* const* chain, int count, float* x, int n) noexcept
{
#if QORVANE_LANE_VECTORS
    // Short blocks spend most of a wavefront filling and draining it.
    constexpr int shortestWavefrontBlock = 16;
    constexpr int widestWavefront = 8;

    // The limit also keeps n above the lag of eight sections (14), as runWavefront needs.
    if (n >= shortestWavefrontBlock)
    {
        // Pieces of at most eight sections, as even as they come.
        const int pieces = (count + widestWavefront - 1) / widestWavefront;

        for (int p = 0, k = 0; p < pieces; ++p)
        {
            const int size = (count - k) / (pieces - p);
            Biquad* const* piece = chain + k;
            k += size;

            // Piece sizes never exceed eight, so the default case is the eight-section wavefront.
            switch (size)
            {
                case 1:  runSingle (**piece, x, n); break;
                case 2:  runWavefront<4, 2> (piece, x, n); break;
                case 3:  runWavefront<4, 3> (piece, x, n); break;
                case 4:  runWavefront<4, 4> (piece, x, n); break;
                case 5:  eightLanes ? runWavefront<8, 5> (piece, x, n) : runWavefront<4, 5> (piece, x, n); break;
                case 6:  eightLanes ? runWavefront<8, 6> (piece, x, n) : runWavefront<4, 6> (piece, x, n); break;
                case 7:  eightLanes ? runWavefront<8, 7> (piece, x, n) : runWavefront<4, 7> (piece, x, n); break;
                default: eightLanes ? runWavefront<8, 8> (piece, x, n) : runWavefront<4, 8> (piece, x, n); break;
            }
        }

        return;
    }
#endif

    // Scalar path: runs of three interleaved sections, then a pair or a single; five sections run
    // as 3 + 2 and four as 3 + 1.
    int k = 0;

    for (; count - k >= 3; k += 3)
        runInterleaved<3> (chain + k, x, n);

    if (count - k == 2)
        runInterleaved<2> (chain + k, x, n);
    else if (count - k == 1)
        runSingle (*chain[k], x, n);
}

//==============================================================================
void AmpChannelEngine::updateToneStack777 (float bass, float mid, float treble) noexcept
{
    // Knobs 0..10 map bass to -16..+12 dB, mid to -20..+10 dB and treble to -12..+12 dB; at 5 they
    // give -2, -5 and 0 dB.
    const float bassDb = 2.8f * bass - 16.0f;
    const float midDb = 3.0f * mid - 20.0f;
    const float trebleDb = 2.4f * treble - 12.0f;

    if (designs.bassShelf777.moved (bassDb))     designLowShelf (bassShelf777, 150.0f, 0.7f, bassDb);
    if (designs.midPeak777.moved (midDb))        designPeak (midPeak777, 600.0f, 0.6f, midDb);
    if (designs.trebleShelf777.moved (trebleDb)) designHighShelf (trebleShelf777, 2500.0f, 0.7f, trebleDb);
}

void AmpChannelEngine::updateToneStack7170 (float bass, float mid, float treble) noexcept
{
    designBass7170 (bass);
    designLowPeak7170 (bass);
    designMid7170 (mid);
    designTreble7170 (treble);
}

void AmpChannelEngine::designBass7170 (float bass) noexcept
{
    // Below 5 the 200 Hz shelf cuts from -18 dB up towards 0; from 5 the 120 Hz shelf boosts 0..8
    // dB; bass 2.5 gives -9 dB of cut and no boost.
    const float cutDb = bass < 5.0f ? 3.6f * bass - 18.0f : 0.0f;
    const float boostDb = bass < 5.0f ? 0.0f : 1.6f * (bass - 5.0f);

    if (designs.bassCut7170.moved (cutDb))     designLowShelf (bassCut7170, 200.0f, 0.7f, cutDb);
    if (designs.bassBoost7170.moved (boostDb)) designLowShelf (bassBoost7170, 120.0f, 0.5f, boostDb);
}

void AmpChannelEngine::designLowPeak7170 (float bass) noexcept
{
    // The 70 Hz peak runs from -6 dB at 0 to 0 dB at 5 and up to +4 dB at 10, with no step at 5.
    const float lowDb = bass < 5.0f ? 1.2f * bass - 6.0f : 0.8f * (bass - 5.0f);

    if (designs.lowPeak7170.moved (lowDb)) designPeak (lowPeak7170, 70.0f, 0.9f, lowDb);
}

void AmpChannelEngine::designMid7170 (float mid) noexcept
{
    // The frequency moves where the gain crosses 0 dB, so the jump is inaudible.
    const float midHz = mid < 5.0f ? 400.0f : 700.0f;
    // Mid 2.5 gives -2.4 dB at 400 Hz; mid 7.5 gives +2 dB at 700 Hz; both sides give 0 dB at 5.
    const float midDb = mid < 5.0f ? 0.96f * mid - 4.8f : 0.8f * (mid - 5.0f);

    if (designs.midPeak7170.moved (midDb, midHz)) designPeak (midPeak7170, midHz, 0.6f, midDb);
}

void AmpChannelEngine::designTreble7170 (float treble) noexcept
{
    // The 6200 Hz peak spans -4.5..+4.05 dB; the mode filter spans -2..0 dB up to 5 and 0..+2.88
    // dB above.
    const float peakDb = 0.855f * treble - 4.5f;
    const float modeDb = treble <= 5.0f ? 0.4f * treble - 2.0f : 0.576f * (treble - 5.0f);

    if (designs.treblePeak7170.moved (peakDb)) designPeak (treblePeak7170, 6200.0f, 0.2f, peakDb);

    if (designs.trebleModeFilter7170.moved (modeDb) || designs.trebleMode != trebleModeSetting)
    {
        // When only the mode changed, moved() returned false and stored nothing, so the exact
        // value designed is recorded here.
        designs.trebleModeFilter7170.values[0] = modeDb;
        designs.trebleMode = trebleModeSetting;

        if (trebleModeSetting == 1)
            designHighShelf (trebleModeFilter7170, 2300.0f, butterworthQ, modeDb);
        else
            designPeak (trebleModeFilter7170, 3200.0f, 0.4f, modeDb);
    }
}

void AmpChannelEngine::designPostInverter777 (float r) noexcept
{
    // r is the EL84/6L6 blend: 0 gives a 140 Hz, 0.8 dB shelf and a 900 Hz, Q 0.8 peak; 1 gives
    // 150 Hz, 1.5 dB and 1500 Hz, Q 0.5, the same as prepare's provisional designs.
    if (! designs.postInverter777.moved (r))
        return;

    designLowShelf (postInverterShelf777, 140.0f + 10.0f * r, 0.7f, 0.8f + 0.7f * r);
    designPeak (postInverterPeak777, 900.0f + 600.0f * r, 0.8f - 0.3f * r, 2.0f);
}

//==============================================================================
void AmpChannelEngine::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    process (context, lastSnapshot != nullptr ? *lastSnapshot : defaultSnapshot);
}

void AmpChannelEngine::process (const juce::dsp::ProcessContextReplacing<float>& context, const ParameterSnapshot& s) noexcept
{
    // Denormals are flushed for the whole call, including the cabinets.
    juce::ScopedNoDenormals noDenormals;

    auto&& block = context.getOutputBlock();
    const int total = (int) block.getNumSamples();

    // Only channel 0 is processed; any other channels of the block are left as they are.
    if (total <= 0 || block.getNumChannels() == 0)
        return;

    float* x = block.getChannelPointer (0);

    if (scratchA.empty()) // never prepared
    {
        juce::FloatVectorOperations::clear (x, total);
        return;
    }

    const int maxBlock = (int) spec.maximumBlockSize;

    // Pieces of at most maximumBlockSize keep every stage within the buffers prepare sized; a
    // 1000-sample block with a 512 limit runs as 512 and 488.
    for (int start = 0; start < total; start += maxBlock)
    {
        const int n = std::min (maxBlock, total - start);

        // The check is made once per piece, so a 488-sample piece with presence moving runs as
        // seven chunks of 64 and one of 40.
        if (n > presenceChunkSamples && perChunkValuesWillMove (s))
        {
            for (int offset = 0; offset < n; offset += presenceChunkSamples)
                processChunk (x + start + offset, std::min (presenceChunkSamples, n - offset), s);
        }
        else
        {
            processChunk (x + start, n, s);
        }
    }
}

// Presence and depth are designed once per chunk, and Tight's value at a
// chunk's end sets the 7170's gain and drives: while any of them moves, no
// chunk may outlast presenceChunkSamples.
bool AmpChannelEngine::perChunkValuesWillMove (const ParameterSnapshot& s) const noexcept
{
    // A new target counts as movement already: the block that receives it must
    // not take one design for its whole length.
    const auto willMove = [] (const LinearRamp& ramp, float target)
    {
        // An uninitialised ramp will take its first target at once, so only an initialised one
        // counts a new target as movement.
        return ramp.isMoving() || (ramp.isInitialised() && ramp.getTargetValue() != target);
    };

    return willMove (presenceRamp, clampKnob (s.ampPresence)) || willMove (depthRamp, clampKnob (s.ampDepth))
        || willMove (djentRamp, s.ampDjent ? 1.0f : 0.0f);
}

void AmpChannelEngine::processChunk (float* x, int n, const ParameterSnapshot& s) noexcept
{
    // The model switch is settled first so every stage of the chunk sees one model; the fade at
    // the end covers the whole chain, pedals included.
    updateModelSwitch (s);
    processInputStage (x, n, s);
    processGate (x, n, s);
    processKami (x, n, s);
    processRaiju (x, n, s);
    processShi (x, n, s);
    processAmpSection (x, n, s);
    applyModelSwitchFade (x, n);
}

//==============================================================================
void AmpChannelEngine::updateModelSwitch (const ParameterSnapshot& s) noexcept
{
    const bool wanted = s.channelSwitch;

    // The first chunk after prepare or reset takes the snapshot's model at once, with no fade.
    if (! modelSwitchInitialised)
    {
        modelSwitchInitialised = true;
        currentModelIs7170 = pendingModelIs7170 = wanted;
        modelSwitchRamp.setAtOnce (1.0f);
        modelSwitching = false;
    }
    else if (! modelSwitching)
    {
        // Fading out starts here; the model itself changes only once the fade reaches silence.
        if (wanted != currentModelIs7170)
        {
            pendingModelIs7170 = wanted;
            modelSwitching = true;
            modelSwitchRamp.setTarget (0.0f);
        }
    }
    else if (wanted == currentModelIs7170)
    {
        // Back before the fade finished: fade in again, the model never changed.
        modelSwitching = false;
        modelSwitchRamp.setTarget (1.0f);
    }
    else
    {
        pendingModelIs7170 = wanted;
    }

    // Once the fade has stopped at or below 1e-4, the pending model takes over;
    // applyModelSwitchFade has already zeroed the outgoing model's last output.
    if (modelSwitching && ! modelSwitchRamp.isMoving() && modelSwitchRamp.getCurrentValue() <= signalIdleThreshold)
    {
        currentModelIs7170 = pendingModelIs7170;
        modelSwitching = false;
        modelSwitchRamp.setTarget (1.0f);
        startModel (currentModelIs7170);
    }
}

void AmpChannelEngine::startModel (bool is7170) noexcept
{
    // The incoming model starts cold: no ringing left over from the last time it
    // ran, and its gains (and the shared ones) start at their new targets.
    if (is7170)
        resetFilters7170();
    else
        resetFilters777();

    // These gain stages serve both models, so they are restarted with the incoming one.
    for (auto* g : { &inverterGainStage, &trimGainStage, &ampOutputGainStage })
        g->forgetTarget();
}

void AmpChannelEngine::resetFilters777() noexcept
{
    for (auto* f : { &inputHighPass777, &hpfHighPass777, &bassShelf777, &midPeak777, &trebleShelf777,
                     &postInverterShelf777, &postInverterPeak777 })
        f->reset();

    for (auto* g : { &vol1GainStage777, &vol2GainStage777 })
        g->forgetTarget();
}

void AmpChannelEngine::resetFilters7170() noexcept
{
    for (auto* f : { &inputHighPass7170, &hpfHighPass7170, &tightCut7170, &brightPeak7170, &preampHighPass7170,
                     &preampLowPass7170, &bassCut7170, &bassBoost7170, &midPeak7170, &treblePeak7170, &lowPeak7170,
                     &trebleModeFilter7170 })
        f->reset();

    for (auto& f : tubeVoicing7170) f.reset();
    for (auto& f : postVoicing7170) f.reset();

    for (auto* g : { &stage1GainStage7170, &stage2GainStage7170, &stage3GainStage7170,
                     &preBloomGainStage7170, &postBloomGainStage7170 })
        g->forgetTarget();
}

void AmpChannelEngine::applyModelSwitchFade (float* x, int n) noexcept
{
    // While fading, values at or below 1e-5 write zeros and values at or above 0.9999 leave
    // samples unscaled.
    if (modelSwitchRamp.isMoving())
    {
        for (int i = 0; i < n; ++i)
        {
            const float v = modelSwitchRamp.getNextValue();

            if (v <= modelSilentValue)
                x[i] = 0.0f;
            else if (v < modelUnityValue)
                x[i] *= v;
        }
    }
    else if (modelSwitchRamp.getTargetValue() <= switchIdleThreshold)
    {
        juce::FloatVectorOperations::clear (x, n);
    }
}

//==============================================================================
QORVANE_AVX2_CLONE void AmpChannelEngine::processInputStage (float* x, int n, const ParameterSnapshot& s) noexcept
{
    inputGainStage.setDecibels (s.inputGain);
    inputGainStage.process (x, n);

    // The hpf switch moves from the model's main corner (35 Hz on the 777, 110 Hz on the 7170) to
    // 180 Hz.
    hpfRamp.setTarget (s.ampHpf ? 1.0f : 0.0f);

    auto& mainFilter = currentModelIs7170 ? inputHighPass7170 : inputHighPass777;
    auto& hpfFilter = currentModelIs7170 ? hpfHighPass7170 : hpfHighPass777;

    if (hpfRamp.isMoving())
    {
        // No earlier stage of the chunk leaves data in scratchB, so it holds the hpf copy here.
        float* copy = scratchB.data();
        std::copy (x, x + n, copy);
        mainFilter.process (x, n);
        hpfFilter.process (copy, n);
        blendTowards (x, copy, hpfRamp, n);
    }
    else if (hpfRamp.getCurrentValue() >= switchIdleThreshold)
    {
        // Settled on one corner: only that filter runs; the other waits from rest.
        hpfFilter.process (x, n);
        mainFilter.reset();
    }
    else
    {
        mainFilter.process (x, n);
        hpfFilter.reset();
    }
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processGate (float* x, int n, const ParameterSnapshot& s) noexcept
{
    // A threshold at or above -0.05 turns the gate off.
    const bool enabled = s.gateThreshold < gateOffAbove;
    gateEnableRamp.setTarget (enabled ? 1.0f : 0.0f);

    // Skipped only once fully off and settled; while the enable ramp fades out, the loop keeps
    // running so the gate gain returns towards 1.
    if (! gateEnableRamp.isMoving() && gateEnableRamp.getCurrentValue() <= signalIdleThreshold && ! enabled)
        return;

    // The release follows the snapshot's model at once, even while the old one fades out.
    const double releaseMs = s.channelSwitch ? gateRelease7170Ms : gateRelease777Ms;
    gateReleaseCoefficient = (float) std::exp (-1.0 / (releaseMs / 1000.0 * sampleRate));

    float openPower = 0.0f, closePower = 0.0f;

    if (enabled)
    {
        // Threshold -40 gives openDb -60 (power 1e-6) and closeDb -66 (about 2.5e-7); thresholds
        // below -100 clamp openDb to 0 dB.
        const float openDb = juce::jlimit (-100.0f, 0.0f, -100.0f - s.gateThreshold);
        const float closeDb = openDb - gateHysteresisDb;
        const float openGain = decibelsToGain (openDb);
        const float closeGain = decibelsToGain (closeDb);
        openPower = openGain * openGain;
        closePower = closeGain * closeGain;
    }

    const float a = gateEnvelopeCoefficient;

    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        // A one-pole mean square of the input, compared in power with the open and close levels so
        // no square root is needed.
        gateEnvelope = in * in * (1.0f - a) + gateEnvelope * a;

        if (enabled)
        {
            // Open: a level at or above the close power refreshes the 20 ms hold; once the hold
            // runs out the gate closes. Closed: it reopens only above the higher open power.
            if (gateOpen)
            {
                if (gateEnvelope >= closePower)
                    gateHoldCounter = gateHoldSamples;
                else if (gateHoldCounter > 0)
                    --gateHoldCounter;
                else
                {
                    gateOpen = false;
                    gateTarget = 0.0f;
                }
            }
            else if (gateEnvelope > openPower)
            {
                gateOpen = true;
                gateTarget = 1.0f;
                gateHoldCounter = gateHoldSamples;
            }

            // Rising gain uses the 0.1 ms attack (about 0.812 per sample at 48 kHz); falling uses
            // the model's release (about 0.99958 for 50 ms).
            const float k = gateTarget > gateGain ? gateAttackCoefficient : gateReleaseCoefficient;
            gateGain = gateTarget + (gateGain - gateTarget) * k;
        }
        else
        {
            // While the enable ramp fades out, the gate is held open and its gain rises back to 1
            // at the attack rate.
            gateTarget = 1.0f;
            gateHoldCounter = 0;
            gateOpen = true;
            gateGain = 1.0f + (gateGain - 1.0f) * gateAttackCoefficient;
        }

        const float e = gateEnableRamp.getNextValue();
        // An enable value of 0 leaves the input unchanged; 1 applies the full gate gain.
        x[i] = in + e * (in * gateGain - in);
    }
}

//==============================================================================
QORVANE_AVX2_CLONE void AmpChannelEngine::processKami (float* x, int n, const ParameterSnapshot& s) noexcept
{
    kamiOnRamp.setTarget (s.dynaCompMode ? 1.0f : 0.0f);
    const bool fading = kamiOnRamp.isMoving();

    // Settled off: the block passes untouched and no detector or gain stage runs.
    if (! fading && kamiOnRamp.getTargetValue() <= switchIdleThreshold)
        return;

    if (fading)
        std::copy (x, x + n, scratchA.data());

    const float c = clampKnob (s.compPedalCompression);
    // Makeup rises from 3 dB to 12 dB with compression 0..10.
    kamiMakeupGainStage.setDecibels (3.0f + 0.9f * c);
    kamiCompressionRamp.setTarget (c);

    const auto inverseThresholdFor = [] (float compression)
    {
        // Compression 5 gives a -25 dB threshold (inverse about 17.78); a level of 0.1 gives a
        // ratio of about 1.778, and its -5/6 power, about 0.619, takes 4.17 dB off the 5 dB
        // overshoot.
        const float thresholdDb = -10.0f - 3.0f * compression;
        return 1.0f / decibelsToGain (thresholdDb);
    };

    // Above the threshold the gain is 10^(-(5/6) over / 20) = (level / threshold)^(-5/6).
    float* ratios = scratchB.data();
    float* reductions = powBuffer.data();

    // While compression glides, the threshold is recomputed for each sample.
    if (kamiCompressionRamp.isMoving())
    {
        for (int i = 0; i < n; ++i)
            ratios[i] = (kamiDetector.processSample (x[i]) + kamiDetectorFloor)
                        * inverseThresholdFor (kamiCompressionRamp.getNextValue());
    }
    else
    {
        const float inverseThreshold = inverseThresholdFor (kamiCompressionRamp.getCurrentValue());

        for (int i = 0; i < n; ++i)
            ratios[i] = (kamiDetector.processSample (x[i]) + kamiDetectorFloor) * inverseThreshold;
    }

    // Computed for the whole block so the loop below is a compare and a multiply; reductions for
    // ratios at or below 1 go unused.
    powBlock (ratios, -kamiRatioReduction, reductions, n);

    for (int i = 0; i < n; ++i)
        if (ratios[i] > 1.0f)
            x[i] = ratios[i] >= kamiSilencingRatio ? 0.0f : x[i] * reductions[i];

    kamiMakeupGainStage.process (x, n);
    kamiOutputGainStage.setDecibels (s.compPedalOutput);
    kamiOutputGainStage.process (x, n);

    for (int i = 0; i < n; ++i)
        x[i] = Curves::fastTanh (kamiDrive * x[i]) * kamiTrim;

    if (fading)
        crossfade (x, scratchA.data(), kamiOnRamp, n);
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processRaiju (float* x, int n, const ParameterSnapshot& s) noexcept
{
    raijuOnRamp.setTarget (s.tsDriveMode ? 1.0f : 0.0f);
    const bool fading = raijuOnRamp.isMoving();

    if (! fading && raijuOnRamp.getTargetValue() <= switchIdleThreshold)
        return;

    if (fading)
        std::copy (x, x + n, scratchA.data());

    const float d = clampKnob (s.overdrivePedalDrive);
    // Drive 0..10 gives 2..30 dB of gain ahead of the clipper, after the input high-pass.
    raijuDriveGainStage.setDecibels (2.0f + 2.8f * d);
    raijuLevelGainStage.setDecibels (s.overdrivePedalVolume);

    raijuHighPass.process (x, n);
    raijuDriveGainStage.process (x, n);

    // The clipper's drive k follows the knob through its own ramp, beside the drive gain's.
    const auto clipperDrive = [] (float drive) { return drive <= 5.0f ? 2.0f + 0.3f * drive : 3.5f + 0.5f * (drive - 5.0f); };
    raijuDriveRamp.setTarget (d);

    if (raijuDriveRamp.isMoving())
    {
        for (int i = 0; i < n; ++i)
            x[i] = Curves::fastTanh (clipperDrive (raijuDriveRamp.getNextValue()) * x[i]);
    }
    else
    {
        const float k = clipperDrive (raijuDriveRamp.getCurrentValue());

        for (int i = 0; i < n; ++i)
            x[i] = Curves::fastTanh (k * x[i]);
    }

    processRaijuTone (x, n);
    raijuLevelGainStage.process (x, n);
    // The fixed -10 dB pad comes last, after the level gain.
    raijuPadGainStage.process (x, n);

    if (fading)
        crossfade (x, scratchA.data(), raijuOnRamp, n);
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processRaijuTone (float* x, int n) noexcept
{
    // Mid peak, tone low-pass, bite peak: one chain, so a settled tone runs as one processChain
    // call.
    Filter* const tone[] = { &raijuMidPeak, &raijuToneLowPass, &raijuBitePeak };

    if (! raijuToneRamp.isMoving())
    {
        Filter::processChain (tone, 3, x, n);
        return;
    }

    // Direct form I keeps its state through a new design: the corner moves in
    // small steps with no jump in the output.
    for (int start = 0; start < n; start += cornerGlideChunkSamples)
    {
        const int length = std::min (cornerGlideChunkSamples, n - start);
        // One ramp value per 16-sample stretch: the first is used for the design and the rest are
        // skipped, so the ramp keeps its sample-accurate timing.
        const float t = raijuToneRamp.getNextValue();
        raijuToneRamp.skip (length - 1);
        designLowPass (raijuToneLowPass, raijuToneHz (t), raijuToneQ (t));
        Filter::processChain (tone, 3, x + start, length);
    }

    if (! raijuToneRamp.isMoving())
    {
        // After the glide, the exact target is designed and the memo synced to it, so
        // designVoicingFilters does not design the same values again.
        const float t = raijuToneRamp.getTargetValue();
        designs.raijuToneLowPass.forget();
        designs.raijuToneLowPass.moved (raijuToneHz (t), raijuToneQ (t));
        designLowPass (raijuToneLowPass, raijuToneHz (t), raijuToneQ (t));
    }
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processShiBandPass (float* x, int n) noexcept
{
    // A change that arrives during a crossfade waits for its end, so that the
    // band fading in is never redesigned under its own fade.
    if (shiBandPending && ! shiBandFading)
    {
        shiBandPassNext = shiBandPass; // the same history: the new band starts warm
        designBandPass (shiBandPassNext, shiTargetHz, shiQValue);
        // The fade restarts from 0 each time, so the new band always fades in across the full 30
        // ms.
        shiBandFadeRamp.setAtOnce (0.0f);
        shiBandFadeRamp.setTarget (1.0f);
        shiBandPending = false;
        shiBandFading = true;
    }

    if (! shiBandFading)
    {
        shiBandPass.process (x, n);
        return;
    }

    // scratchA holds processShi's wet signal, so the second band works in scratchB.
    float* next = scratchB.data();
    std::copy (x, x + n, next);
    shiBandPass.process (x, n);
    shiBandPassNext.process (next, n);
    blendTowards (x, next, shiBandFadeRamp, n);

    if (! shiBandFadeRamp.isMoving())
    {
        // The finished band becomes the current one, history included, so later blocks continue
        // without a step.
        shiBandPass = shiBandPassNext;
        shiBandFading = false;
    }
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processShi (float* x, int n, const ParameterSnapshot& s) noexcept
{
    shiOnRamp.setTarget (s.qorOn ? 1.0f : 0.0f);
    shiAmountRamp.setTarget (juce::jlimit (0.0f, 1.0f, s.qorAmount));

    const bool onMoving = shiOnRamp.isMoving();
    const bool amountMoving = shiAmountRamp.isMoving();

    // Either factor resting at zero silences the wet path: skip it, so that an
    // amount of 0 leaves the block untouched, bit for bit.
    if ((! onMoving && shiOnRamp.getCurrentValue() <= signalIdleThreshold)
        || (! amountMoving && shiAmountRamp.getCurrentValue() <= signalIdleThreshold))
    {
        // Both ramps still advance, so a fade in progress on the other factor keeps its timing.
        shiOnRamp.skip (n);
        shiAmountRamp.skip (n);
        return;
    }

    // The wet path is added to the dry signal, not swapped for it: band-pass, drive gain, clip
    // curve, then scaled by on x amount.
    float* wet = scratchA.data();
    std::copy (x, x + n, wet);
    processShiBandPass (wet, n);
    shiDriveGainStage.setDecibels (s.qorDriveDb);
    shiDriveGainStage.process (wet, n);
    applyCurve<Curves::shiClipCurve> (shiShaper, wet, n);

    if (! onMoving && ! amountMoving)
    {
        const float product = shiOnRamp.getCurrentValue() * shiAmountRamp.getCurrentValue();
        // Settled: one multiply-add over the block with the product of both ramps.
        juce::FloatVectorOperations::addWithMultiply (x, wet, product, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            x[i] += shiOnRamp.getNextValue() * shiAmountRamp.getNextValue() * wet[i];
    }
}

//==============================================================================
void AmpChannelEngine::processAmpSection (float* x, int n, const ParameterSnapshot& s) noexcept
{
    ampEnableRamp.setTarget (s.tabBypassAmp ? 0.0f : 1.0f);
    const bool fading = ampEnableRamp.isMoving();

    if (! fading && ampEnableRamp.getTargetValue() <= switchIdleThreshold)
    {
        // The ramp advances even while bypassed, keeping it in step with the block.
        ampEnableRamp.skip (n);
        return;
    }

    if (fading)
        std::copy (x, x + n, ampDryBuffer.data());

    processPreamble (x, n, s);

    if (currentModelIs7170)
        processPreamp7170 (x, n, s);
    else
        processPreamp777 (x, n, s);

    processPowerAmp (x, n, s);
    processOutputLevel (x, n, s);

    // Inside the amp-section crossfade: the amp bypass skips the cabinets and room too.
    cabinets.process (x, n, s);

    if (fading)
        crossfade (x, ampDryBuffer.data(), ampEnableRamp, n);
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processPreamble (float* x, int n, const ParameterSnapshot& s) noexcept
{
    float* env = envelopeBuffer.data();

    // The bloom envelope follows the signal entering the amp; the 7170 triode biases and both sag
    // paths read it per sample.
    for (int i = 0; i < n; ++i)
        env[i] = bloomEnvelope.processSample (x[i]);

    bassRamp.setTarget (clampKnob (s.ampBass));
    midRamp.setTarget (clampKnob (s.ampMid));
    trebleRamp.setTarget (clampKnob (s.ampTreble));
    presenceRamp.setTarget (clampKnob (s.ampPresence));
    depthRamp.setTarget (clampKnob (s.ampDepth));

    // If any tone knob moves, all three get per-sample values so the per-sample tone loops can
    // read them together.
    toneMoving = bassRamp.isMoving() || midRamp.isMoving() || trebleRamp.isMoving();

    if (toneMoving)
    {
        const std::pair<LinearRamp*, float*> tones[] = { { &bassRamp, bassValues.data() },
                                                         { &midRamp, midValues.data() },
                                                         { &trebleRamp, trebleValues.data() } };

        for (auto& [ramp, values] : tones)
        {
            if (ramp->isMoving())
                for (int i = 0; i < n; ++i)
                    values[i] = ramp->getNextValue();
            else
                std::fill (values, values + n, ramp->getCurrentValue());
        }
    }

    // Presence and depth are designed once per block (at most 64 samples while they move).
    presenceValue = presenceRamp.getNextValue();
    // The value at the chunk's start designs presence and depth; the ramp skips to the chunk's
    // end, which is why moving chunks are at most 64 samples.
    presenceRamp.skip (n - 1);
    depthValue = depthRamp.getNextValue();
    depthRamp.skip (n - 1);

    djentRamp.setTarget (s.ampDjent ? 1.0f : 0.0f);
    float* djent = djentBuffer.data();
    // Tight is filled per sample; settled means one value fills the buffer and stages can test its
    // first element.
    djentSettled = ! djentRamp.isMoving();

    if (djentSettled)
        std::fill (djent, djent + n, djentRamp.getCurrentValue());
    else
        for (int i = 0; i < n; ++i)
            djent[i] = djentRamp.getNextValue();

    powerAmp6L6Ramp.setTarget (s.ampPowerAmp6L6 ? 1.0f : 0.0f);
    brightRamp.setTarget (s.ampBright ? 1.0f : 0.0f);

    // Where the 7170's mid filter sits: 0 with the bass filters, 1 after triode stage 3, 2 after
    // the bloom curve, 3 after the inverter, 4 at the end of the post chain.
    midPosition = juce::jlimit (0, 4, (int) s.midPosition);
    // 1 selects a 2300 Hz high shelf for the treble-mode filter; any other value selects a 3200 Hz
    // peak.
    trebleModeSetting = s.trebleMode == 1 ? 1 : 0;

    // Bright shelf, both models.
    if (brightRamp.isMoving())
    {
        float* copy = scratchA.data();
        std::copy (x, x + n, copy);
        brightShelf.process (copy, n);
        blendTowards (x, copy, brightRamp, n);
    }
    else if (brightRamp.getCurrentValue() >= switchIdleThreshold)
    {
        brightShelf.process (x, n);
    }
    else
    {
        // Off: the shelf's history is cleared so switching it on later starts from rest.
        brightShelf.reset();
    }
}

//==============================================================================
QORVANE_AVX2_CLONE void AmpChannelEngine::processPreamp7170 (float* x, int n, const ParameterSnapshot& s) noexcept
{
    const float* env = envelopeBuffer.data();
    const float* djent = djentBuffer.data();
    // Tight's value at the chunk's end sets the gain and drives for the whole chunk.
    const float tight = djent[n - 1];
    // Tight takes up to 15% off the gain knob: gain 10 with Tight fully in gives 8.5.
    const float g = clampKnob (s.ampVol1OrGain) * (1.0f - 0.15f * tight);

    // 1. Input pad, also while the bypass fades the section out: dropping it
    // there would step the preamp's drive up by 7 dB at the start of the fade.
    juce::FloatVectorOperations::multiply (x, pad7170, n);

    // 2. Tight cut, blended in by the Tight ramp.
    if (djentSettled && djent[0] <= 0.0f)
    {
        tightCut7170.reset();
    }
    else if (djentSettled && djent[0] >= 1.0f)
    {
        tightCut7170.process (x, n);
    }
    else
    {
        float* copy = scratchB.data();
        std::copy (x, x + n, copy);
        tightCut7170.process (copy, n);

        for (int i = 0; i < n; ++i)
            x[i] = x[i] + (copy[i] - x[i]) * djent[i];
    }

    // 3. Drives, pulled towards 1.3, 1.6 and 2.3 by Tight.
    const float s1 = juce::jlimit (0.5f, 5.0f, s.s1Gain);
    const float s2 = juce::jlimit (0.5f, 5.0f, s.s2Gain);
    const float s3 = juce::jlimit (0.5f, 5.0f, s.s3Gain);
    // With s1 at 4 and Tight at 0.5, stage 1's drive is 4 + 0.5 x (1.3 - 4) = 2.65.
    const float drive1 = s1 + tight * (1.3f - s1);
    const float drive2 = s2 + tight * (1.6f - s2);
    const float drive3 = s3 + tight * (2.3f - s3);

    // 4. Settled tone stack: one design per block.
    if (! toneMoving)
        updateToneStack7170 (bassRamp.getCurrentValue(), midRamp.getCurrentValue(), trebleRamp.getCurrentValue());

    // 5. Pre-bloom gain.
    const float bloom = clampKnob (s.ampVol2OrBloom);
    // Bloom 10 with a multiplier of 0.5 gives 12 dB; the multiplier is limited to 0.1..1.
    preBloomGainStage7170.setDecibels (2.4f * bloom * juce::jlimit (0.1f, 1.0f, s.preBloomMult));
    preBloomGainStage7170.process (x, n);

    // 6. S0 stage, faded in and out with Bright.
    brightStageRamp.setTarget (s.ampBright ? 1.0f : 0.0f);

    // Runs while the ramp moves or aims at on; once settled on, getNextValue returns 1 and the
    // stage replaces its input fully.
    if (brightStageRamp.isMoving() || brightStageRamp.getTargetValue() > signalIdleThreshold)
    {
        // S0 gain 0..100 gives a pre-gain of 1..24; bloom up to 5 keeps B at 10 and q at 2.1, and
        // bloom 10 raises B to 23 and q to 3.53.
        const float p = 1.0f + 0.23f * juce::jlimit (0.0f, 100.0f, s.s0Gain);
        const float b = juce::jlimit (0.0f, 10.0f, s.ampVol2OrBloom);
        const float bigB = b <= 5.0f ? 10.0f : 10.0f + 13.0f * (b - 5.0f) / 5.0f;
        const float q = 1.0f + 0.11f * bigB;
        const bool newTriode = s.newTriode;

        for (int i = 0; i < n; ++i)
        {
            const float u = p * x[i];
            const float y = newTriode ? Curves::biasedTriode (u, q) : Curves::rationalTanh (q * u);
            x[i] = x[i] + (y - x[i]) * brightStageRamp.getNextValue();
        }
    }

    // 7. Triode stage 1, biased by the playing level.
    stage1GainStage7170.setLinear (1.0f + 0.5f * g);
    stage1GainStage7170.process (x, n);

    for (int i = 0; i < n; ++i)
        x[i] = triodeStage (x[i], drive1, Curves::minNonNegative (0.1f * env[i], 0.1f) + 0.05f);

    // 8. Bright peak and the preamp's pass band.
    Filter* const passBand[] = { &brightPeak7170, &preampHighPass7170, &preampLowPass7170 };
    Filter::processChain (passBand, 3, x, n);

    // 9. Triode stage 2 (its gain stage processes the block, as stage 1's does).
    stage2GainStage7170.setLinear (1.0f + 0.5f * g);
    stage2GainStage7170.process (x, n);

    for (int i = 0; i < n; ++i)
        x[i] = triodeStage (x[i], drive2, Curves::minNonNegative (0.08f * env[i], 0.08f) - 0.03f);

    // 10. Bass filters, and the mid filter at position 0.
    if (toneMoving)
    {
        for (int i = 0; i < n; ++i)
        {
            designBass7170 (bassValues[(size_t) i]);
            float y = bassBoost7170.processSample (bassCut7170.processSample (x[i]));

            if (midPosition == 0)
            {
                designMid7170 (midValues[(size_t) i]);
                y = midPeak7170.processSample (y);
            }

            x[i] = y;
        }

        bassCut7170.snapToZero();
        bassBoost7170.snapToZero();
        midPeak7170.snapToZero();
    }
    else
    {
        Filter* const bass[] = { &bassCut7170, &bassBoost7170, &midPeak7170 };
        // Two sections unless the mid filter sits at position 0.
        Filter::processChain (bass, midPosition == 0 ? 3 : 2, x, n);
    }

    // 11. Triode stage 3, on a slightly expanded input.
    stage3GainStage7170.setLinear (1.0f + 0.6f * g);
    stage3GainStage7170.process (x, n);

    float* magnitudes = powBuffer.data();

    for (int i = 0; i < n; ++i)
        magnitudes[i] = std::abs (x[i]);

    // A slight expansion of magnitude, sign restored below: 0.5 becomes about 0.4665 and 2 about
    // 2.1435.
    powBlock (magnitudes, 1.1f, magnitudes, n);

    for (int i = 0; i < n; ++i)
        x[i] = std::copysign (magnitudes[i], x[i]);

    for (int i = 0; i < n; ++i)
        x[i] = triodeStage (x[i], drive3, Curves::minNonNegative (0.05f * env[i], 0.05f) + 0.09f);

    // 12.
    if (midPosition == 1)
        processMid7170 (x, n);

    // 13. S4 stage; Tight takes it out.
    s4StageRamp.setTarget (s.s4StageOn ? 1.0f : 0.0f);
    const bool s4Moving = s4StageRamp.isMoving();

    if (s4Moving || s4StageRamp.getTargetValue() > signalIdleThreshold)
    {
        // With Tight settled fully in, the (1 - Tight) factor would cancel the stage, so it is
        // skipped and its ramp advanced.
        if (djentSettled && djent[0] >= 1.0f)
        {
            s4StageRamp.skip (n);
        }
        else
        {
            // Saturation 0.1..7 times gain 0.5..4 gives a tanh drive of 0.05..28.
            const float gs = juce::jlimit (0.1f, 7.0f, s.s4Sat) * juce::jlimit (0.5f, 4.0f, s.s4Gain);

            if (s4Moving)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float c = x[i];
                    const float r = s4StageRamp.getNextValue();
                    x[i] = c + r * (1.0f - djent[i]) * (Curves::fastTanh (gs * c) - c);
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    const float c = x[i];
                    x[i] = c + (1.0f - djent[i]) * (Curves::fastTanh (gs * c) - c);
                }
            }
        }
    }

    // 14. Post-bloom gain and the bloom curve.
    postBloomGainStage7170.setDecibels (2.4f * bloom * juce::jlimit (0.1f, 1.0f, s.postBloomMult));
    postBloomGainStage7170.process (x, n);
    applyCurve<Curves::bloomTanhCurve> (bloomShaper7170, x, n);

    // 15.
    if (midPosition == 2)
        processMid7170 (x, n);
}

void AmpChannelEngine::processMid7170 (float* x, int n) noexcept
{
    // With the tone settled, the design made in step 4 is used as it is.
    if (! toneMoving)
    {
        midPeak7170.process (x, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        designMid7170 (midValues[(size_t) i]);
        x[i] = midPeak7170.processSample (x[i]);
    }

    midPeak7170.snapToZero();
}

void AmpChannelEngine::processPostTone7170 (float* x, int n) noexcept
{
    if (! toneMoving)
    {
        Filter* const post[] = { &treblePeak7170, &lowPeak7170, &trebleModeFilter7170 };
        Filter::processChain (post, 3, x, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        designTreble7170 (trebleValues[(size_t) i]);
        // Treble and bass both feed these per-sample designs, so they run only when the tone knobs
        // move.
        designLowPeak7170 (bassValues[(size_t) i]);
        x[i] = trebleModeFilter7170.processSample (lowPeak7170.processSample (treblePeak7170.processSample (x[i])));
    }

    treblePeak7170.snapToZero();
    lowPeak7170.snapToZero();
    trebleModeFilter7170.snapToZero();
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processPreamp777 (float* x, int n, const ParameterSnapshot& s) noexcept
{
    // Vol1 0..10 gives -6..+12 dB before the first shaper; vol2 below gives 0..30 dB before the
    // second.
    vol1GainStage777.setDecibels (1.8f * clampKnob (s.ampVol1OrGain) - 6.0f);
    vol1GainStage777.process (x, n);
    applyCurve<Curves::biasedTriodeCurve08> (shaperA777, x, n);

    if (! toneMoving)
    {
        updateToneStack777 (bassRamp.getCurrentValue(), midRamp.getCurrentValue(), trebleRamp.getCurrentValue());
        Filter* const toneStack[] = { &bassShelf777, &midPeak777, &trebleShelf777 };
        Filter::processChain (toneStack, 3, x, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            updateToneStack777 (bassValues[(size_t) i], midValues[(size_t) i], trebleValues[(size_t) i]);
            x[i] = trebleShelf777.processSample (midPeak777.processSample (bassShelf777.processSample (x[i])));
        }

        bassShelf777.snapToZero();
        midPeak777.snapToZero();
        trebleShelf777.snapToZero();
    }

    vol2GainStage777.setDecibels (3.0f * clampKnob (s.ampVol2OrBloom));
    vol2GainStage777.process (x, n);
    applyCurve<Curves::biasedTriodeCurve15> (shaperB777, x, n);
    fixedGainStage777.process (x, n);
}

//==============================================================================
QORVANE_AVX2_CLONE void AmpChannelEngine::processPowerAmp (float* x, int n, const ParameterSnapshot& s) noexcept
{
    const bool is7170 = currentModelIs7170;

    // The master knob drives the inverter's curve and the power tube; while it
    // moves, both follow it sample by sample.
    masterRamp.setTarget (clampKnob (s.ampMaster));
    // masterValues is filled only while the master moves; otherwise both the inverter and the tube
    // read the ramp's current value.
    masterMoving = masterRamp.isMoving();

    if (masterMoving)
        for (int i = 0; i < n; ++i)
            masterValues[(size_t) i] = masterRamp.getNextValue();

    // 1, 2. Phase inverter and its curve.
    inverterGainStage.setLinear (is7170 ? juce::jlimit (0.25f, 4.0f, s.inverterGain) : inverterGain777);
    inverterGainStage.process (x, n);

    if (is7170)
    {
        // The 7170's inverter drive rises from 1.1 to 1.3 up to master 5, then to 3.6 at master
        // 10.
        const auto inverterDrive = [] (float master) { return master <= 5.0f ? 1.1f + 0.04f * master : 1.3f + 0.46f * (master - 5.0f); };
        const auto shape = [&] (auto kAt)
        {
            if (s.newTriode)
                for (int i = 0; i < n; ++i)
                    x[i] = Curves::biasedTriode (x[i], kAt (i));
            else
                for (int i = 0; i < n; ++i)
                    x[i] = Curves::rationalTanh (kAt (i) * x[i]);
        };

        if (masterMoving)
        {
            const float* masters = masterValues.data();
            shape ([&] (int i) { return inverterDrive (masters[i]); });
        }
        else
        {
            const float k = inverterDrive (masterRamp.getCurrentValue());
            shape ([k] (int) { return k; });
        }

        if (midPosition == 3)
            processMid7170 (x, n);
    }
    else
    {
        applyCurve<Curves::biasedTriodeCurve10> (powerShaper777, x, n);

        // Follows the EL84/6L6 blend while it moves, and once more when it settles.
        designPostInverter777 (juce::jlimit (0.0f, 1.0f, powerAmp6L6Ramp.getCurrentValue()));
        Filter* const postInverter[] = { &postInverterShelf777, &postInverterPeak777 };
        Filter::processChain (postInverter, 2, x, n);
    }

    // 3. Sag amount for every sample.
    sagRamp.setTarget (juce::jlimit (0.0f, 10.0f, s.ampSagAmount));
    const bool sagMoving = sagRamp.isMoving();

    // scratchB carries the sag amounts to processSag777 or processSag7170; the level high-pass and
    // power tube overwrite scratchB only after that.
    if (sagMoving)
        for (int i = 0; i < n; ++i)
            scratchB[(size_t) i] = sagRamp.getNextValue();

    // 4. Block peak (not used by the 7170 with the 6L6).
    float peak = 0.0f;

    // For the 7170 with the 6L6 the peak stays 0.
    if (! (is7170 && s.ampPowerAmp6L6))
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (x[i]));

    // 5, 6. Sag.
    if (is7170)
        processSag7170 (x, n, sagMoving);
    else
        processSag777 (x, n, peak, sagMoving);

    // 7. Level-dependent high-pass, blended in by Tight.
    processLevelHighPass (x, n, peak);

    // 8. Power tube.
    processPowerTube (x, n);

    // 9. Resonance and presence, from the blend after the tube.
    const float f = juce::jlimit (0.0f, 1.0f, powerAmp6L6Ramp.getCurrentValue());
    const float depthV = depthValue;
    const float presV = presenceValue;

    const float resonanceHz = 123.0f - 30.0f * f;
    const float resonanceQ = 0.5f + 0.1f * f;
    // At blend 0 the resonance is 1.2 x depth dB (12 dB at depth 10); at blend 1 it is capped at 6
    // dB, 93 Hz, Q 0.6.
    const float resonanceDb = (1.0f - f) * 1.2f * depthV + f * std::min (1.2f * depthV, 6.0f);
    const float presenceHz = 5000.0f + 1750.0f * f;
    const float presenceQ = 0.7f - 0.1f * f;
    // Presence 10 gives +18 dB on the 7170 and +16 dB on the 777; the notch then cuts 3 dB at 3800
    // Hz with the EL84, 5 dB at 5500 Hz with the 6L6.
    const float presenceDb = presV * (is7170 ? 1.8f : 1.6f);
    const float notchHz = 3800.0f + 1700.0f * f;
    const float notchQ = 3.0f + 2.0f * f;
    const float notchDb = -(0.3f + 0.2f * f) * presV;
    // The 2500 Hz peak stays at 0 dB up to presence 5 and reaches +2 dB at 10.
    const float upperDb = presV <= 5.0f ? 0.0f : 0.4f * (presV - 5.0f);

    if (designs.resonancePeak.moved (resonanceHz, resonanceQ, resonanceDb)) designPeak (resonancePeak, resonanceHz, resonanceQ, resonanceDb);
    if (designs.presencePeak.moved (presenceHz, presenceQ, presenceDb))     designPeak (presencePeak, presenceHz, presenceQ, presenceDb);
    if (designs.notchPeak.moved (notchHz, notchQ, notchDb))                 designPeak (notchPeak, notchHz, notchQ, notchDb);
    if (designs.upperPresencePeak.moved (upperDb))                          designPeak (upperPresencePeak, 2500.0f, 0.5f, upperDb);

    // At most six sections: two tube voicings, resonance, presence, notch and the upper peak.
    Filter* chain[6];
    int count = 0;

    if (is7170)
    {
        chain[count++] = &tubeVoicing7170[0];
        chain[count++] = &tubeVoicing7170[1];
    }

    chain[count++] = &resonancePeak;
    chain[count++] = &presencePeak;
    chain[count++] = &notchPeak;

    if (upperDb > 0.0f) // a 0 dB peak is transparent
        chain[count++] = &upperPresencePeak;
    else
        upperPresencePeak.reset();

    Filter::processChain (chain, count, x, n);

    // 10. Trim.
    trimGainStage.setDecibels ((is7170 ? -8.0f : -7.0f) - 0.7f * f);
    trimGainStage.process (x, n);

    // 11. The 7170's fixed voicing and the last tone-stack filters.
    if (is7170)
    {
        // Nine voicing sections plus treble, low and mode filters and the mid at position 4 make
        // at most 13.
        Filter* post[13];
        int postCount = 0;

        for (auto& filter : postVoicing7170)
            post[postCount++] = &filter;

        if (! toneMoving)
        {
            post[postCount++] = &treblePeak7170;
            post[postCount++] = &lowPeak7170;
            post[postCount++] = &trebleModeFilter7170;

            if (midPosition == 4)
                post[postCount++] = &midPeak7170;

            Filter::processChain (post, postCount, x, n);
        }
        else
        {
            // With the tone moving, the fixed voicing runs as one chain and the tone filters
            // follow per sample in the same order.
            Filter::processChain (post, postCount, x, n);
            processPostTone7170 (x, n);

            if (midPosition == 4)
                processMid7170 (x, n);
        }
    }
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processSag777 (float* x, int n, float peak, bool sagMoving) noexcept
{
    // A block whose peak is under -50 dBFS lets sagState recover towards 1 below.
    const bool quiet = peak + peakFloor < sagQuietPeak;

    // The level's time constant is 1.8 s at any block size: the per-sample
    // coefficient is raised to the block's length.
    const float blockCoefficient = (float) std::exp (-(double) n / (sagLevelSeconds * sampleRate));
    // At 48 kHz a 512-sample block gives a block coefficient of about 0.99409 towards sagState's
    // level in dB.
    sagLevelDb = 20.0f * std::log10 (std::max (sagState, 1.0e-6f)) * (1.0f - blockCoefficient) + sagLevelDb * blockCoefficient;
    // The makeup undoes the average sag within 0.95..1.05, about -0.45..+0.42 dB.
    sagMakeupRamp.setTarget (juce::jlimit (0.95f, 1.05f, 1.0f / std::pow (10.0f, sagLevelDb / 20.0f)));

    const auto floorFor = [] (float amount)
    {
        // Amounts up to 4 give a floor of -1.5 dB (about 0.841); 7 and above give -4 dB (about
        // 0.631).
        return std::pow (10.0f, -((juce::jlimit (4.0f, 7.0f, amount) - 4.0f) * 2.5f / 3.0f + 1.5f) / 20.0f);
    };

    const float* env = envelopeBuffer.data();
    const float* amounts = scratchB.data();
    const float c2 = sagEnvelopeCoefficient;
    const float settledAmount = sagRamp.getCurrentValue();
    const float settledFloor = floorFor (settledAmount);

    // The envelope first, then its power 0.8 for the whole block.
    float* envelopePower = powBuffer.data();

    for (int i = 0; i < n; ++i)
    {
        sagEnvelope = (1.0f - c2) * env[i] + c2 * sagEnvelope;
        envelopePower[i] = sagEnvelope;
    }

    powBlock (envelopePower, 0.8f, envelopePower, n);

    for (int i = 0; i < n; ++i)
    {
        const float amount = sagMoving ? amounts[i] : settledAmount;
        const float floorGain = sagMoving ? floorFor (amount) : settledFloor;
        const float depth = juce::jlimit (0.0f, 1.0f, amount / 10.0f);
        // Sag deepens with the envelope's 0.8 power: amount 10 (depth 1) with a power of 0.25 aims
        // at 0.5, never below the floor.
        const float t = juce::jlimit (floorGain, 1.0f, 1.0f - 2.0f * depth * envelopePower[i]);

        // sagState rises towards its target over 5 ms and falls over 0.3 s, and never sits below
        // the floor.
        sagState = t + (sagState - t) * (t > sagState ? sagRiseCoefficient : sagFallCoefficient);
        sagState = std::max (sagState, floorGain);

        if (quiet)
            sagState = sagQuietRecovery * sagState + (1.0f - sagQuietRecovery);

        // The makeup ramp and the sag state multiply each sample together.
        x[i] *= sagMakeupRamp.getNextValue() * sagState;
    }
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processSag7170 (float* x, int n, bool sagMoving) noexcept
{
    const float* amounts = scratchB.data();
    const float settledAmount = sagRamp.getCurrentValue();
    // Sag counts as active above 0.01; while it moves, any sample's amount above that keeps the
    // block active.
    bool active = settledAmount > 0.01f;

    if (sagMoving)
    {
        active = false;

        for (int i = 0; i < n; ++i)
            active = active || amounts[i] > 0.01f;
    }

    if (! active)
    {
        // Neither sag nor makeup touches the block; the makeup settles at 1.
        sagMakeupRamp.setTarget (1.0f);
        sagMakeupRamp.skip (n);
        return;
    }

    const auto floorFor = [] (float amount)
    {
        // Amounts 0..6 lower the floor from 0 dB to -3 dB (about 0.708); larger amounts keep -3
        // dB.
        return std::pow (10.0f, -(juce::jlimit (0.0f, 6.0f, amount) * 3.0f / 6.0f) / 20.0f);
    };
    const auto depthFor = [] (float amount)
    {
        // No depth up to amount 5, then rising to 2 at 10: amount 7.5 gives depth 1.
        return std::max ((juce::jlimit (0.0f, 1.0f, amount / 10.0f) - 0.5f) * 4.0f, 0.0f);
    };

    const float* env = envelopeBuffer.data();
    const float settledFloor = floorFor (settledAmount);
    const float settledDepth = depthFor (settledAmount);
    float sumT = 0.0f, sumFloor = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float floorGain = sagMoving ? floorFor (amounts[i]) : settledFloor;
        const float depth = sagMoving ? depthFor (amounts[i]) : settledDepth;
        // The gain falls with the envelope and is held between the floor and 1.
        const float t = juce::jlimit (floorGain, 1.0f, 1.0f - depth * env[i]);
        x[i] *= t;
        sumT += t;
        sumFloor += floorGain;
    }

    const float meanT = sumT / (float) std::max (n, 1);
    const float meanFloor = sumFloor / (float) std::max (n, 1);
    // The block's mean gain, capped at 1, sets the makeup: a mean of 0.8 asks for 1.25, within the
    // 0.5..2 limit.
    const float m = meanFloor > meanT ? meanFloor : std::min (1.0f, meanT);
    sagMakeupRamp.setTarget (juce::jlimit (0.5f, 2.0f, 1.0f / m));

    for (int i = 0; i < n; ++i)
        x[i] *= sagMakeupRamp.getNextValue();
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processLevelHighPass (float* x, int n, float peak) noexcept
{
    const float f = juce::jlimit (0.0f, 1.0f, powerAmp6L6Ramp.getCurrentValue());
    const float* djent = djentBuffer.data();

    // Without Tight, or with the 6L6 fully in, the blend gives back the input.
    if ((djentSettled && djent[0] <= 0.0f) || f >= 1.0f)
    {
        levelHighPass.reset();
        return;
    }

    // Peaks of -40 dBFS and below give 40 Hz, -20 dBFS (0.1) gives 65 Hz, and 0 dBFS gives 90 Hz.
    const float p = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (peak + peakFloor) + 40.0f) / 40.0f);
    const float hz = 40.0f + 50.0f * p;

    if (designs.levelHighPass.moved (hz))
        designHighPass (levelHighPass, hz, butterworthQ);

    float* hp = scratchB.data();
    std::copy (x, x + n, hp);
    levelHighPass.process (hp, n);

    for (int i = 0; i < n; ++i)
    {
        // With blend 0 and Tight 1 the output is the high-passed signal; with blend 0.5 and Tight
        // 1 it is the input plus a quarter of the difference.
        const float y = x[i] + (1.0f - f) * djent[i] * (hp[i] - x[i]);
        x[i] = y + f * djent[i] * (x[i] - y);
    }
}

QORVANE_AVX2_CLONE void AmpChannelEngine::processPowerTube (float* x, int n) noexcept
{
    const bool is7170 = currentModelIs7170;
    // Master 0..10 drives the tube from 1 to 6 on the 7170 and from 1 to 4 on the 777.
    const auto tubeDrive = [is7170] (float master) { return 1.0f + (master / 10.0f) * (is7170 ? 5.0f : 3.0f); };

    // Calls shape (i, drive) for every sample, the drive following the master knob.
    const auto forEachDrive = [&] (auto&& shape)
    {
        if (masterMoving)
        {
            const float* masters = masterValues.data();

            for (int i = 0; i < n; ++i)
                shape (i, tubeDrive (masters[i]));
        }
        else
        {
            const float drive = tubeDrive (masterRamp.getCurrentValue());

            for (int i = 0; i < n; ++i)
                shape (i, drive);
        }
    };

    // Depth 0..10 boosts 50 Hz by 0..11 dB, on the 6L6 path only.
    const float depthDb = 1.1f * depthValue;

    if (designs.depthPeak.moved (depthDb))
        designPeak (depthPeak, 50.0f, 0.6f, depthDb);

    const bool moving = powerAmp6L6Ramp.isMoving();
    const float blend = powerAmp6L6Ramp.getCurrentValue();

    if (! moving && blend <= 0.0f)
    {
        // EL84 only: the 6L6 path would be multiplied by 0.
        forEachDrive ([x] (int i, float drive) { x[i] = Curves::powerTubeCurve (x[i], drive); });

        tubeMakeupGainStage.process (x, n);
        upperPeak.reset();
        depthPeak.reset();
    }
    else if (! moving && blend >= 1.0f)
    {
        // 6L6 only.
        forEachDrive ([x] (int i, float drive) { x[i] = Curves::fastTanh (drive * x[i]); });

        Filter* const sixL6[] = { &upperPeak, &depthPeak };
        Filter::processChain (sixL6, 2, x, n);
    }
    else
    {
        // While blending, the 6L6 path goes into scratchB and the EL84 path stays in x, each with
        // its own gain and filters, before blendTowards mixes them.
        float* c = scratchB.data();

        forEachDrive ([x, c] (int i, float drive)
        {
            c[i] = Curves::fastTanh (drive * x[i]);
            x[i] = Curves::powerTubeCurve (x[i], drive);
        });

        tubeMakeupGainStage.process (x, n);
        Filter* const sixL6[] = { &upperPeak, &depthPeak };
        Filter::processChain (sixL6, 2, c, n);
        blendTowards (x, c, powerAmp6L6Ramp, n);
    }

    // The 7170's two tube-voicing filters run at the head of the resonance chain.
}

void AmpChannelEngine::processOutputLevel (float* x, int n, const ParameterSnapshot& s) noexcept
{
    // The 7170 output knob is offset by -3.5 dB, the 777's by -2 dB.
    const float levelDb = currentModelIs7170 ? s.amp7170Output - 3.5f : s.ampKleanOutput - 2.0f;
    ampOutputGainStage.setDecibels (levelDb);
    ampOutputGainStage.process (x, n);
}
