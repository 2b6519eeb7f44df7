// The audio thread's road through the processor: chunking, refreshes, the
// channel paths, the cabinet equaliser and the output stage. Nothing here
// allocates, locks or waits.

#include "QorvaneAudioProcessor.h"

#include <cstring>

namespace
{
    // A buffer view keeps its channel pointers inside itself up to 31 channels;
    // from 32 on JUCE allocates them, which the audio thread must not.
    constexpr int maximumSplitChannels = 31;
    constexpr float silenceDb = -100.0f;
    constexpr float limiterThreshold = 0.99884937f; // 10^(-0.0005), about -0.01 dBFS
    constexpr float limiterCeiling = 0.99965467f;   // 10^(-0.00015), about -0.003 dBFS
    constexpr double meterFallSeconds = 0.1;
    constexpr float unmudIdleMark = -999.0f;        // the cut reports -1000 dB when it cuts nothing
    constexpr float unmudRangeDb = 12.0f;
    constexpr double unmudAttackSeconds = 0.008;
    constexpr double unmudReleaseSeconds = 0.09;

    // Takes a raised flag down. A locked exchange costs far more than a load,
    // and most blocks find every flag down: it runs only for a raised one. A
    // flag raised just after the load is taken by the next block, as one
    // raised just after the exchange would be.
    bool takeFlag (std::atomic<bool>& flag) noexcept
    {
        return flag.load (std::memory_order_relaxed) && flag.exchange (false);
    }

    // The stages of a change between one and two engines.
    constexpr double engineCatchUpSeconds = 0.15;   // an engine on the sum beside the other: past its cabinet's ring

    // True if some sample's magnitude is above the limiter's threshold, or is
    // not a number. Magnitudes compare as their bit patterns (the sign bit
    // cleared), which lets the loop run four samples at a time.
    bool anyAboveThreshold (const float* x, int n) noexcept
    {
        const auto magnitudeBits = [] (float v)
        {
            int32_t bits;
            std::memcpy (&bits, &v, sizeof (bits));
            return bits & 0x7fffffff;
        };

        const int32_t threshold = magnitudeBits (limiterThreshold);
        int32_t above = 0;

        for (int i = 0; i < n; ++i)
            above |= (int32_t) (magnitudeBits (x[i]) > threshold);

        return above != 0;
    }

    float decibelsToGain (float db) noexcept
    {
        return db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    void copyChannel (juce::AudioBuffer<float>& dest, int destChannel, const juce::AudioBuffer<float>& source,
                      int sourceChannel, int n) noexcept
    {
        dest.copyFrom (destChannel, 0, source, sourceChannel, 0, n);
    }

    // One engine in place on one channel of a buffer.
    void processEngine (AmpChannelEngine& engine, juce::AudioBuffer<float>& buffer, int channel, int n,
                        const ParameterSnapshot& snapshot) noexcept
    {
        float* samples = buffer.getWritePointer (channel);
        juce::dsp::AudioBlock<float> block (&samples, 1, (size_t) n);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block), snapshot);
    }

    void processGain (juce::dsp::Gain<float>& gain, juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
    {
        if (n <= 0)
            return;

        // A settled gain hands out its target on every sample: one constant
        // multiply gives the same products, and unity leaves the signal as it is.
        if (! gain.isSmoothing())
        {
            const float g = gain.getGainLinear();

            if (g != 1.0f)
                for (int ch = 0; ch < channels; ++ch)
                    juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), g, n);

            return;
        }

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
        gain.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

//==============================================================================
void QorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();

    if (maxBlockSize < 1 || n <= maxBlockSize)
    {
        processChunk (buffer, n);
        return;
    }

    const int channels = buffer.getNumChannels();

    if (channels == 0)
        return;

    if (channels > maximumSplitChannels)
    {
        buffer.clear();
        return;
    }

    for (int start = 0; start < n; start += maxBlockSize)
    {
        const int length = juce::jmin (maxBlockSize, n - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, start, length);
        processChunk (chunk, start == 0 ? n : 0);
    }
}

void QorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The host's bypass, on the audio thread in place of processBlock. The
    // Limiter's crossfade moves only while blocks run: switched on meanwhile,
    // it would fade in only after the bypass, and let through the first 23 ms
    // of the very burst it was switched on to stop. No block runs here, so
    // the next one starts it at its new state, as after a prepare.
    safeModeMix.initialised = false;
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void QorvaneAudioProcessor::processChunk (juce::AudioBuffer<float>& chunk, int hostBlockLength) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (sampleRate <= 0.0)
    {
        if (! chunk.hasBeenCleared())
            chunk.clear();

        return;
    }

    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();

    // A player may hand over fewer channels than the layout: a device whose
    // outputs are all off brings only its input, or nothing. Only the
    // channels that are there are played; with none, nothing plays and the
    // meters fall as when no audio runs.
    if (channels == 0)
        return;

    const int in = juce::jmin (getTotalNumInputChannels(), channels);
    const int out = juce::jmin (getTotalNumOutputChannels(), channels);
    const bool first = hostBlockLength > 0;
    const int rampLength = first ? hostBlockLength : n;

    // The tuner hears the input after the input gain, before anything else.
    if (tunerFifo != nullptr && tunerRunning && n >= 1)
    {
        const float gainDb = readRaw (RawParameter::inputGain, 0.0f);
        const float gain = decibelsToGain (gainDb);

        if (std::abs (gain - 1.0f) > 1.0e-6f)
        {
            scratchMono.copyFrom (0, 0, chunk, 0, 0, n);
            scratchMono.applyGain (0, 0, n, gain);
            pushTunerInput (scratchMono.getReadPointer (0), n);
        }
        else
        {
            pushTunerInput (chunk.getReadPointer (0), n);
        }
    }

    for (int ch = in; ch < out; ++ch)
        chunk.clear (ch, 0, n);

    const bool unmudOn = readRawSwitch (RawParameter::unmudOn);
    updateUnmudSettings (unmudOn);

    bool general = false, toneStack = false, presenceDepth = false, cab = false, rack = false, voicing = false, warm = false;

    if (first)
    {
        general = takeFlag (generalDirty);
        toneStack = takeFlag (toneStackDirty);
        presenceDepth = takeFlag (presenceDepthDirty);
        cab = takeFlag (cabDirty);
        rack = takeFlag (rackDirty);
        voicing = takeFlag (voicingDirty);
        warm = consumeWarmUpBlock();
    }

    const bool full = general || toneStack || presenceDepth || cab || voicing || warm;
    const int previousCab1 = snapshot.cab1Index;
    const int previousCab2 = snapshot.cab2Index;

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;

    if (first)
    {
        if (auto* head = getPlayHead())
            position = head->getPosition();

        if (full)
        {
            updateSnapshot (false);
            ampEngineLeft.updateParameters (snapshot, sampleRate);
            ampEngineRight.updateParameters (snapshot, sampleRate);
            updateOutputGains();
        }
        else if (rack)
        {
            refreshRackSnapshot();
        }

        updateTransport (position);
    }
    else
    {
        // A transport start is an edge: only the first chunk of its block sees it.
        snapshot.transportStarted = false;
    }

    // The cabinet delays follow their parameters on every chunk.
    snapshot.cab1Delay = juce::jlimit (0.0f, 2.0f, readRaw (RawParameter::cab1Delay, snapshot.cab1Delay));
    snapshot.cab2Delay = juce::jlimit (0.0f, 2.0f, readRaw (RawParameter::cab2Delay, snapshot.cab2Delay));

    if (first && (cab || snapshot.cab1Index != previousCab1 || snapshot.cab2Index != previousCab2))
    {
        ampEngineLeft.setCabIndices (snapshot.cab1Index, snapshot.cab2Index);
        ampEngineRight.setCabIndices (snapshot.cab1Index, snapshot.cab2Index);
        requestAsyncUpdate();
    }

    if (first)
    {
        if (snapshot.delayRackSync && snapshot.delayRackOn)
        {
            updateHostTempo (position);
            snapshot.hostTempoBpm = nextSmoothedTempo (rampLength);

            // A synced delay follows the tempo even when nothing else changed.
            if (! full && ! rack)
                sfxRack.setParameters (snapshot, rackSpec);
        }

        // A full refresh reaches the rack too: the tab bypass and a transport
        // start travel with it.
        if (rack || warm || full)
            updateRackParameters();
    }

    // The channels cleared above add nothing to the input's peak.
    const int inputMetered = out >= chunk.getNumChannels() ? juce::jmin (in, chunk.getNumChannels()) : chunk.getNumChannels();
    updateLevelMeter (inputPeak, inputMeter, chunk, inputMetered, n, readRaw (RawParameter::inputGain, 0.0f));

    const bool rackActive = sfxRack.isActive (snapshot);

    // A running rack is refreshed from the raw values once per host block.
    if (first && rackActive && ! rack && ! full)
    {
        refreshRackSnapshot();
        sfxRack.setParameters (snapshot, rackSpec);
    }

    const bool stereoInOut = in >= 2 && out >= 2;
    const bool twoEngine = updateEngineChange (stereoInOut && readRaw (RawParameter::monoStereoMode, 0.0f) <= 0.5f,
                                               stereoInOut, n);

    const bool unmudLeftRuns = unmudOn || unmudLeft.isTailActive();

    // The one-engine paths run in channel 0 of the chunk itself.
    if (out < 2)
    {
        processEngine (ampEngineLeft, chunk, 0, n, snapshot);
        processCabEq (chunk, n, 1);

        if (unmudLeftRuns)
            processUnmudChannel (chunk, unmudLeft, n);

        if (rackActive)
        {
            // The rack is stereo: it runs on two copies, folded back at half gain each.
            copyChannel (scratchStereo, 0, chunk, 0, n);
            copyChannel (scratchStereo, 1, chunk, 0, n);
            processRack (scratchStereo, n);
            copyChannel (chunk, 0, scratchStereo, 0, n);
            chunk.addFrom (0, 0, scratchStereo, 1, 0, n);
            chunk.applyGain (0, 0, n, 0.5f);
        }

        processGain (outputGainMono, chunk, 1, n);
    }
    else if (! twoEngine)
    {
        if (in >= 2)
        {
            chunk.addFrom (0, 0, chunk, 1, 0, n);
            chunk.applyGain (0, 0, n, 0.5f);
        }

        // On the way to two engines the right one catches up on the sum.
        if (engineChange == EngineChange::warmingRight)
        {
            copyChannel (scratchMono, 0, chunk, 0, n);
            processEngine (ampEngineRight, scratchMono, 0, n, snapshot);

            if (unmudOn || unmudRight.isTailActive())
                processUnmudChannel (scratchMono, unmudRight, n);
        }

        processEngine (ampEngineLeft, chunk, 0, n, snapshot);
        processCabEq (chunk, n, 1);

        if (unmudLeftRuns)
            processUnmudChannel (chunk, unmudLeft, n);

        if (rackActive)
        {
            copyChannel (chunk, 1, chunk, 0, n);
            processRack (chunk, n);
            processGain (outputGainStereo, chunk, 2, n);
        }
        else
        {
            processGain (outputGainMono, chunk, 1, n);
            copyChannel (chunk, 1, chunk, 0, n);
        }
    }
    else
    {
        if (engineChange != EngineChange::none)
            spreadEngineInputs (chunk, n);

        processEngine (ampEngineLeft, chunk, 0, n, snapshot);
        processEngine (ampEngineRight, chunk, 1, n, snapshot);
        processCabEq (chunk, n, 2);

        if (unmudOn || unmudLeft.isTailActive() || unmudRight.isTailActive())
        {
            unmudLeft.process (chunk.getWritePointer (0), n);
            unmudRight.process (chunk.getWritePointer (1), n);
        }

        if (rackActive)
            processRack (chunk, n);

        processGain (outputGainStereo, chunk, juce::jmin (2, chunk.getNumChannels()), n);
    }

    applySafeMode (chunk, n);
    updateUnmudIndicator (unmudLeft.gainReductionDb, unmudRight.gainReductionDb, twoEngine, unmudOn, n);
    applyTunerMute (chunk, n);
    updateLevelMeter (outputPeak, outputMeter, chunk, chunk.getNumChannels(), n, 0.0f);

    // Only the audio thread counts (prepare and release reset it while no
    // block runs): a plain store, no locked add.
    if (n > 0)
        samplesProcessed.store (samplesProcessed.load (std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

//==============================================================================
// Moves the change between one and two engines on by a stage where one is due;
// returns whether this chunk runs two engines. Counts the chunk's samples
// against the stage it runs in.
bool QorvaneAudioProcessor::updateEngineChange (bool wantTwoEngines, bool stereoInOut, int n) noexcept
{
    if (! engineModeKnown || ! stereoInOut)
    {
        // The first chunk, or a layout with one side: the mode is taken at once.
        engineModeKnown = stereoInOut;
        runningTwoEngines = wantTwoEngines;
        engineChange = EngineChange::none;
        return runningTwoEngines;
    }

    const auto catchUpSamples = [this] { return juce::jmax (1, (int) std::lround (engineCatchUpSeconds * sampleRate)); };

    switch (engineChange)
    {
        case EngineChange::none:
            if (wantTwoEngines && ! runningTwoEngines)
            {
                engineChange = EngineChange::warmingRight;
                engineChangeCountdown = catchUpSamples();
            }
            else if (! wantTwoEngines && runningTwoEngines)
            {
                engineChange = EngineChange::narrowing;
                engineSpread.setAtOnce (1.0f);
                engineSpread.setTarget (0.0f);
            }
            break;

        case EngineChange::warmingRight:
            if (! wantTwoEngines)
            {
                engineChange = EngineChange::none;
            }
            else if (engineChangeCountdown <= 0)
            {
                cabEq.copyStates (true);
                runningTwoEngines = true;
                engineChange = EngineChange::spreading;
                engineSpread.setAtOnce (0.0f);
                engineSpread.setTarget (1.0f);
            }
            break;

        case EngineChange::spreading:
            if (! engineSpread.isMoving())
                engineChange = EngineChange::none;
            break;

        case EngineChange::narrowing:
            if (! engineSpread.isMoving())
            {
                engineChange = EngineChange::settlingRight;
                engineChangeCountdown = catchUpSamples();
            }
            break;

        case EngineChange::settlingRight:
            if (engineChangeCountdown <= 0)
            {
                cabEq.copyStates (false);
                runningTwoEngines = false;
                engineChange = EngineChange::none;
            }
            break;
    }

    if (engineChange == EngineChange::warmingRight || engineChange == EngineChange::settlingRight)
        engineChangeCountdown -= n;

    return runningTwoEngines;
}

// Both engines' inputs between the sum of the sides (spread 0) and the sides themselves (1).
void QorvaneAudioProcessor::spreadEngineInputs (juce::AudioBuffer<float>& chunk, int n) noexcept
{
    float* left = chunk.getWritePointer (0);
    float* right = chunk.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float a = engineSpread.getNextValue();
        const float sum = 0.5f * (left[i] + right[i]);
        left[i] = sum + a * (left[i] - sum);
        right[i] = sum + a * (right[i] - sum);
    }
}

//==============================================================================
void QorvaneAudioProcessor::readRackFields (ParameterSnapshot& s) const noexcept
{
    const auto raw = [this] (int index, float fallback) { return readRaw (index, fallback); };

    using R = RawParameter::Index;
    const ParameterSnapshot defaults;

    s.delayRackSync = raw (R::firstDelayRack + 0, 0.0f) > 0.5f;
    s.delayRackTime = raw (R::firstDelayRack + 1, defaults.delayRackTime);
    s.delayRackDivision = (int32_t) std::nearbyint (juce::jlimit (-1.0e6f, 1.0e6f, raw (R::firstDelayRack + 2, (float) defaults.delayRackDivision)));
    s.delayRackFeedback = raw (R::firstDelayRack + 3, defaults.delayRackFeedback);
    s.delayRackModMode = raw (R::firstDelayRack + 4, 0.0f) > 0.5f;
    s.delayRackModDepth = raw (R::firstDelayRack + 5, defaults.delayRackModDepth);
    s.delayRackStereoMode = raw (R::firstDelayRack + 6, 1.0f) > 0.5f
                            && ! (getTotalNumInputChannels() == 1 && getTotalNumOutputChannels() == 1);
    s.delayRackMix = raw (R::firstDelayRack + 7, defaults.delayRackMix);
    s.delayRackLevel = raw (R::firstDelayRack + 8, defaults.delayRackLevel);
    s.delayRackOn = raw (R::firstDelayRack + 9, 0.0f) > 0.5f;

    s.reverbRackPredelay = raw (R::firstReverbRack + 0, defaults.reverbRackPredelay);
    s.reverbRackDecay = raw (R::firstReverbRack + 1, defaults.reverbRackDecay);
    s.reverbRackShimmer = raw (R::firstReverbRack + 2, defaults.reverbRackShimmer);
    s.reverbRackHpf = raw (R::firstReverbRack + 3, defaults.reverbRackHpf);
    s.reverbRackLpf = raw (R::firstReverbRack + 4, defaults.reverbRackLpf);
    s.reverbRackMix = raw (R::firstReverbRack + 5, defaults.reverbRackMix);
    s.reverbRackOn = raw (R::firstReverbRack + 6, 0.0f) > 0.5f;

    int devIndex = R::firstReverbDev;
   #define QORVANE_READ_DEV(X, id, ...) s.id = raw (devIndex++, defaults.id);
    QORVANE_REVERB_DEV_PARAMETERS (QORVANE_READ_DEV, _)
   #undef QORVANE_READ_DEV
    s.reverbRackDevAudibleLengthDebug = raw (R::reverbRackDevAudibleLengthDebug, 0.0f) > 0.5f;

    s.chorusRackRate = raw (R::firstChorusRack + 0, defaults.chorusRackRate);
    s.chorusRackDepth = raw (R::firstChorusRack + 1, defaults.chorusRackDepth);
    s.chorusRackMix = raw (R::firstChorusRack + 2, defaults.chorusRackMix);
    s.chorusRackPrePost = raw (R::firstChorusRack + 3, 1.0f) > 0.5f;
    s.chorusRackOn = raw (R::firstChorusRack + 4, 0.0f) > 0.5f;

    s.tabBypassPedals = raw (R::tabBypassPedals, 0.0f) > 0.5f;
    s.tabBypassAmp = raw (R::tabBypassAmp, 0.0f) > 0.5f;
    s.tabBypassCab = raw (R::tabBypassCab, 0.0f) > 0.5f;
    s.tabBypassSfx = raw (R::tabBypassSfx, 0.0f) > 0.5f;
}

void QorvaneAudioProcessor::refreshRackSnapshot() noexcept
{
    readRackFields (snapshot);
    snapshot.applyTabBypassOverrides (false);

    // The rack gets the smoothed tempo, never the raw one behind its back.
    snapshot.hostTempoBpm = tempoForRack();
}

void QorvaneAudioProcessor::updateRackParameters() noexcept
{
    sfxRack.setParameters (snapshot, rackSpec);
    updateUnmudSettings (readRawSwitch (RawParameter::unmudOn));
}

void QorvaneAudioProcessor::processRack (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) juce::jmin (2, buffer.getNumChannels()), (size_t) n);
    sfxRack.process (juce::dsp::ProcessContextReplacing<float> (block), rackSpec, snapshot);
}

void QorvaneAudioProcessor::updateUnmudSettings (bool unmudOn) noexcept
{
    const float threshold = juce::jlimit (-24.0f, 0.0f, readRaw (RawParameter::unmudThresh, -6.0f));

    for (auto* unmud : { &unmudLeft, &unmudRight })
        unmud->setParameters (unmudOn, threshold);
}

void QorvaneAudioProcessor::processUnmudChannel (juce::AudioBuffer<float>& buffer, UnmudProcessor& unmud, int n) noexcept
{
    unmud.process (buffer.getWritePointer (0), n);
}

void QorvaneAudioProcessor::updateTransport (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    const bool playing = position.hasValue() && position->getIsPlaying();
    snapshot.hostIsPlaying = playing;
    snapshot.transportStarted = playing && ! wasPlaying;
    wasPlaying = playing;
}

void QorvaneAudioProcessor::updateHostTempo (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    if (position.hasValue())
    {
        if (const auto bpm = position->getBpm(); bpm.hasValue())
        {
            const auto tempo = (float) *bpm;

            if (tempo > 1.0f && std::isfinite (tempo))
                lastHostTempo = tempo;
        }
    }

    const float last = lastHostTempo;
    const float target = last > 1.0f ? last : 120.0f;

    if (! tempoSmoother.initialised)
        tempoSmoother.setAtOnce (sampleRate > 0.0 ? sampleRate : 44100.0, 0.3, target);
    else
        tempoSmoother.setTarget (target);
}

float QorvaneAudioProcessor::nextSmoothedTempo (int rampLength) noexcept
{
    if (! tempoSmoother.initialised)
        return lastHostTempo;

    if (rampLength < 1)
        return tempoSmoother.value.getCurrentValue();

    const float next = tempoSmoother.value.getNextValue();
    tempoSmoother.value.skip (rampLength - 1);
    return next;
}

//==============================================================================
CabinetEqualiser::Settings QorvaneAudioProcessor::readCabEqSettings() const noexcept
{
    CabinetEqualiser::Settings s;
    s.highPassHz = readRaw (RawParameter::cabEqHPF, 80.0f);
    s.lowPassHz = readRaw (RawParameter::cabEqLPF, 9000.0f);

    for (int i = 0; i < CabinetEqualiser::numBands; ++i)
        s.bandGainsDb[(size_t) i] = readRaw (RawParameter::eq60 + i, 0.0f);

    s.switchedIn = ! (readRawSwitch (RawParameter::tabBypassCab) || readRawSwitch (RawParameter::cabEqBypass));
    return s;
}

void QorvaneAudioProcessor::updateCabEqFilters (int n, bool force) noexcept
{
    cabEq.updateFilters (n, force, readCabEqSettings(), cabEqDirty);
}

void QorvaneAudioProcessor::processCabEq (juce::AudioBuffer<float>& buffer, int n, int channels) noexcept
{
    cabEq.process (buffer, n, channels, readCabEqSettings(), cabEqDirty);
}

//==============================================================================
void QorvaneAudioProcessor::updateOutputGains() noexcept
{
    const float gain = decibelsToGain (snapshot.outputGain);
    outputGainStereo.setGainLinear (gain);
    outputGainMono.setGainLinear (gain);
}

void QorvaneAudioProcessor::applySafeMode (juce::AudioBuffer<float>& chunk, int n) noexcept
{
    const int out = juce::jmin (getTotalNumOutputChannels(), chunk.getNumChannels());

    if (! safeModeMix.initialised)
        safeModeMix.setAtOnce (sampleRate, 0.023, snapshot.safeMode ? 1.0f : 0.0f);

    safeModeMix.setTarget (snapshot.safeMode ? 1.0f : 0.0f);
    auto& mix = safeModeMix.value;

    if (! mix.isSmoothing() || out > 2)
    {
        if (mix.getTargetValue() > 0.5f)
            applySafetyLimiter (chunk, out, n);
        else
            std::fill (limiterGains.begin(), limiterGains.end(), 1.0f);

        mix.skip (n);
        return;
    }

    auto& unlimited = out == 2 ? scratchStereo : scratchSum;

    for (int ch = 0; ch < out; ++ch)
        unlimited.copyFrom (ch, 0, chunk, ch, 0, n);

    applySafetyLimiter (chunk, out, n);

    for (int i = 0; i < n; ++i)
    {
        const float m = mix.getNextValue();

        for (int ch = 0; ch < out; ++ch)
        {
            const float u = unlimited.getSample (ch, i);
            chunk.setSample (ch, i, u + (chunk.getSample (ch, i) - u) * m);
        }
    }
}

void QorvaneAudioProcessor::applySafetyLimiter (juce::AudioBuffer<float>& chunk, int channels, int n) noexcept
{
    const float r = limiterRelease;
    channels = juce::jmin (channels, (int) limiterGains.size());

    for (int ch = 0; ch < channels; ++ch)
    {
        float g = limiterGains[(size_t) ch];
        auto* x = chunk.getWritePointer (ch);

        // Below the threshold every sample's target is 1. When the gain already
        // sits where recovering towards 1 leaves it, it stays there for the
        // whole chunk, and a gain of at most 1 keeps every product inside the
        // ceiling: the loop below would do nothing but multiply by it.
        constexpr float belowThreshold = 1.0f;
        const float recovered = belowThreshold < g ? belowThreshold : (1.0f - r) * belowThreshold + r * g;

        if (recovered == g && std::abs (g) <= 1.0f && ! anyAboveThreshold (x, n))
        {
            if (g != 1.0f)
                juce::FloatVectorOperations::multiply (x, g, n);

            continue;
        }

        for (int i = 0; i < n; ++i)
        {
            const float magnitude = std::abs (x[i]);
            const float target = magnitude > limiterThreshold ? limiterThreshold / magnitude : 1.0f;
            g = target < g ? target : (1.0f - r) * target + r * g;
            x[i] = juce::jlimit (-limiterCeiling, limiterCeiling, x[i] * g);
        }

        limiterGains[(size_t) ch] = g;
    }
}

void QorvaneAudioProcessor::updateUnmudIndicator (float reductionLeftDb, float reductionRightDb, bool twoEngine,
                                                  bool unmudOn, int n) noexcept
{
    // A cut that reports its idle mark cuts nothing, before the two sides meet.
    const auto asCut = [] (float v) { return std::isfinite (v) && v > unmudIdleMark ? v : 0.0f; };

    float value = asCut (reductionLeftDb);

    if (twoEngine)
        value = juce::jmin (value, asCut (reductionRightDb));

    const float reduction = unmudOn && value < -0.001f ? -value : 0.0f;
    const float target = reduction <= 0.5f ? 0.0f : (juce::jmin (reduction, unmudRangeDb) - 0.5f) * 0.45f / 5.5f + 0.55f;

    // The prepared rate: the same as the host's current one, and set even when
    // a caller prepares the processor directly.
    const double dt = sampleRate > 1.0 ? n / sampleRate : 0.0;
    const float state = unmudActivityState.load (std::memory_order_relaxed);
    const float a = (float) std::exp (-dt / (target > state ? unmudAttackSeconds : unmudReleaseSeconds));
    const float newState = target * (1.0f - a) + a * state;
    unmudActivityState.store (newState, std::memory_order_relaxed);
    unmudActivity.store (juce::jlimit (0.0f, 1.0f, newState), std::memory_order_relaxed);
}

void QorvaneAudioProcessor::applyTunerMute (juce::AudioBuffer<float>& chunk, int n) noexcept
{
    if (! tunerMuteGain.initialised)
        tunerMuteGain.setAtOnce (sampleRate, 0.03, 1.0f);

    tunerMuteGain.setTarget (tunerRunning && muteWhileTuning ? 0.0f : 1.0f);
    auto& gain = tunerMuteGain.value;
    const int channels = chunk.getNumChannels();

    if (! gain.isSmoothing())
    {
        if (gain.getTargetValue() <= 0.5f)
            chunk.clear();

        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float g = gain.getNextValue();

        if (g <= 1.0e-5f)
            for (int ch = 0; ch < channels; ++ch)
                chunk.setSample (ch, i, 0.0f);
        else if (g < 0.9999f)
            for (int ch = 0; ch < channels; ++ch)
                chunk.setSample (ch, i, chunk.getSample (ch, i) * g);
    }
}

void QorvaneAudioProcessor::pushTunerInput (const float* samples, int n) noexcept
{
    if (tunerFifo != nullptr)
        tunerFifo->write (samples, n);
}

float QorvaneAudioProcessor::levelToMeterProportion (float level, float offsetDb) noexcept
{
    const float db = 20.0f * std::log10 (juce::jmax (level, 1.0e-7f)) + offsetDb;
    return (juce::jlimit (-60.0f, 0.0f, db) + 60.0f) / 60.0f;
}

float QorvaneAudioProcessor::meterFallCoefficient (int n) noexcept
{
    // Chunks mostly come at one length: the fall per chunk is worked out once for it.
    if (n != meterFallLength || sampleRate != meterFallRate)
    {
        meterFallLength = n;
        meterFallRate = sampleRate;
        meterFall = sampleRate > 1.0 ? (float) std::exp (-(n / sampleRate) / meterFallSeconds) : 1.0f;
    }

    return meterFall;
}

void QorvaneAudioProcessor::updateLevelMeter (std::atomic<float>& heldPeak, std::atomic<float>& meter, const juce::AudioBuffer<float>& buffer,
                                              int channels, int n, float offsetDb) noexcept
{
    float peak = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, n));

    const float c = meterFallCoefficient (n);
    const float held = heldPeak.load (std::memory_order_relaxed);
    const float newHeld = peak >= held ? peak : (1.0f - c) * peak + c * held;
    heldPeak.store (newHeld, std::memory_order_relaxed);

    meter.store (levelToMeterProportion (newHeld, offsetDb), std::memory_order_relaxed);
}

void QorvaneAudioProcessor::serviceEditorTick()
{
    const auto s = samplesProcessed.load();
    const auto previous = lastSeenSamples.load();
    lastSeenSamples = s;

    // New impulse responses load even while no asynchronous update is pending.
    updateImpulseResponses();

    if (s != previous)
    {
        stalledTicks = 0;
        return;
    }

    if (++stalledTicks < 2)
        return;

    // No audio for two ticks: let the meters fall with a 120 ms time constant.
    const float f = std::exp (-0.13333333f);
    inputPeak = inputPeak * f;
    outputPeak = outputPeak * f;
    unmudActivityState = unmudActivityState * f;
    // The input meter shows the level after the input gain while audio runs;
    // it keeps that offset while it falls, or it would jump by the gain.
    inputMeter = levelToMeterProportion (inputPeak, readRaw (RawParameter::inputGain, 0.0f));
    outputMeter = levelToMeterProportion (outputPeak);
    unmudActivity = juce::jlimit (0.0f, 1.0f, unmudActivityState.load());

    if (inputPeak < 1.0e-5f && outputPeak < 1.0e-5f)
    {
        inputPeak = outputPeak = 0.0f;
        inputMeter = 0.0f;
        outputMeter = 0.0f;
        unmudActivity = 0.0f;
        unmudActivityState = 0.0f;
    }
}
