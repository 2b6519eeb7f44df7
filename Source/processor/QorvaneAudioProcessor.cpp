#include "QorvaneAudioProcessor.h"

#include "EmbeddedResources.h"
#include "dsp/common/SampleRateRange.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "dsp/rack/DelayDivisions.h"
#include "parameters/ParameterLayout.h"
#include "PluginState.h"

namespace
{
    constexpr const char* stateType = "QorvaneParameters";
    constexpr int processorTimerMs = 16;
    constexpr double outputGainRampSeconds = 0.023;
    constexpr double safeModeRampSeconds = 0.023;
    constexpr double tunerMuteRampSeconds = 0.03;
    constexpr double tempoSmoothingSeconds = 0.3;
    constexpr double limiterReleaseSeconds = 0.15;
    constexpr float defaultTempoBpm = 120.0f;

    // The longest tail reported for the delay: a self-oscillating or nearly
    // endless echo is rendered this long, not forever.
    constexpr double maximumDelayTailSeconds = 30.0;
    constexpr double tailFloorDb = -60.0;

    constexpr double shortRoomTailSeconds = 1.0;

    // The amplifier's and the equaliser's own filters, which ring on briefly
    // after the cabinets' responses have ended.
    constexpr double amplifierTailSeconds = 0.05;

    // The chorus's longest loop: 25 ms centre delay, the second voice's 0.9 ms
    // and a full 10 ms swing; the right voice feeds back 1.2 x 0.25.
    constexpr double chorusLongestLoopSeconds = 0.0359;
    constexpr double chorusLoopGain = 0.3;

    // The reverb's diffusion and output fades before its loop decay takes
    // over, and a margin on that decay: mixed all wet, the reverb stops at a
    // level above the playing level, so falling 60 dB below the latter takes
    // longer than the loop's own 60 dB.
    constexpr float reverbBuildUpSeconds = 0.4f;
    constexpr float reverbDecayMargin = 1.2f;
}

//==============================================================================
void QorvaneAudioProcessor::Ramp::setAtOnce (double rate, double seconds, float v)
{
    value.reset ((int) std::floor (seconds * rate));
    value.setCurrentAndTargetValue (v);
    initialised = true;
}

void QorvaneAudioProcessor::Ramp::setTarget (float v) noexcept
{
    // A repeated target would restart the ramp.
    if (value.getTargetValue() != v)
        value.setTargetValue (v);
}

//==============================================================================
QorvaneAudioProcessor::QorvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (stateType), createParameterLayout())
{
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.addParameterListener (ranged->getParameterID(), this);

    cacheParameterPointers();
    buildChangeRoutes();
    markPresetClean ("Factory/Default");
    startTimer (processorTimerMs);
}

QorvaneAudioProcessor::~QorvaneAudioProcessor()
{
    stopTimer();
    stopTunerThread();
    cancelPendingUpdate();

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.removeParameterListener (ranged->getParameterID(), this);
}

juce::AudioProcessorValueTreeState::ParameterLayout QorvaneAudioProcessor::createParameterLayout()
{
    return ParameterLayout::create (getNumFactoryCabIRs());
}

void QorvaneAudioProcessor::cacheParameterPointers()
{
    rawParameterValues.fill (nullptr);

    for (size_t i = 0; i < RawParameter::order.size(); ++i)
        rawParameterValues[i] = parameters.getRawParameterValue (ParameterSpec::idOf (RawParameter::order[i]));
}

//==============================================================================
const juce::String QorvaneAudioProcessor::getName() const { return "QORVANE"; }
bool QorvaneAudioProcessor::acceptsMidi() const { return false; }
bool QorvaneAudioProcessor::producesMidi() const { return false; }
bool QorvaneAudioProcessor::isMidiEffect() const { return false; }
bool QorvaneAudioProcessor::hasEditor() const { return true; }
int QorvaneAudioProcessor::getNumPrograms() { return 1; }
int QorvaneAudioProcessor::getCurrentProgram() { return 0; }
void QorvaneAudioProcessor::setCurrentProgram (int) {}
// Hosts list the one program under this name (and some validators refuse an unnamed one).
const juce::String QorvaneAudioProcessor::getProgramName (int) { return "Default"; }
void QorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* QorvaneAudioProcessor::createEditor()
{
    return new QorvaneAudioProcessorEditor (*this);
}

bool QorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

//==============================================================================
// The stages run in series (cabinets, then the chorus, the delay and the
// reverb), and each rings on for its own tail after its input has stopped, so
// the tails add up. Each is the time its output takes to fall 60 dB.
double QorvaneAudioProcessor::getTailLengthSeconds() const
{
    const auto value = [this] (Param p, float fallback)
    {
        const auto* raw = parameters.getRawParameterValue (ParameterSpec::idOf (p));
        const float v = raw != nullptr ? raw->load() : fallback;
        return std::isfinite (v) ? v : fallback;
    };

    const auto isOn = [&value] (Param p) { return value (p, 0.0f) > 0.5f; };
    const bool racksBypassed = isOn (Param::tabBypassSfx);

    // The number of trips round a loop of this gain until it is 60 dB down.
    const auto tripsTo60dB = [] (double loopGain)
    {
        return loopGain > 1.0e-6 ? std::ceil ((tailFloorDb / 20.0) * std::log (10.0) / std::log (loopGain)) : 0.0;
    };

    double tail = amplifierTailSeconds;

    // The cabinets ring for their whole responses (a user's can be seconds
    // long); the short room for its second.
    if (! isOn (Param::cabBypass) && ! isOn (Param::tabBypassCab))
    {
        double cabinets = 0.0;
        const auto& factory = getFactoryCabIRs();
        const auto bank = userIRBank.getList();

        for (const int slot : { 1, 2 })
        {
            const int userIndex = ampEngineLeft.getUserIRIndex (slot);

            if (userIndex > 0)
            {
                if (bank != nullptr && userIndex <= (int) bank->size())
                {
                    const auto& ir = (*bank)[(size_t) userIndex - 1];

                    if (ir.sampleRate > 0.0)
                        cabinets = juce::jmax (cabinets, ir.samples.getNumSamples() / ir.sampleRate);
                }
            }
            else
            {
                const int index = juce::roundToInt (value (slot == 1 ? Param::cab1Index : Param::cab2Index, 1.0f));

                if (index >= 1 && index <= (int) factory.size())
                    cabinets = juce::jmax (cabinets, factory[(size_t) index - 1].seconds);
            }
        }

        if (value (Param::shortRoomMix, 0.0f) > 0.0f)
            cabinets = juce::jmax (cabinets, shortRoomTailSeconds);

        tail += cabinets;
    }

    if (racksBypassed)
        return tail;

    if (isOn (Param::chorusRackOn))
    {
        // Its longest line (the centre delay, the second voice's offset and a
        // full swing) fed back at the right voice's gain.
        tail += chorusLongestLoopSeconds * (1.0 + tripsTo60dB (chorusLoopGain));
    }

    if (isOn (Param::delayRackOn))
    {
        // Each repeat comes back scaled by the loop coefficient (0.98 x feedback,
        // rising to 0.995 above unity); count repeats until they are 60 dB down.
        const double feedback = juce::jlimit (0.0, 1.5, (double) value (Param::delayRackFeedback, 0.5f));
        const double coefficient = feedback <= 1.0 ? 0.98 * feedback
                                                   : 0.98 + 0.015 * juce::jlimit (0.0, 1.0, 2.0 * (feedback - 1.0));
        const bool synced = isOn (Param::delayRackSync);
        const float lastTempo = lastHostTempo;
        const double tempo = lastTempo > 1.0f ? lastTempo : defaultTempoBpm;
        const double delayMs = synced ? DelayDivisions::syncedMilliseconds (tempo, juce::roundToInt (value (Param::delayRackDivision, 5.0f)))
                                      : juce::jlimit (DelayDivisions::minimumMilliseconds, DelayDivisions::maximumMilliseconds,
                                                      (double) value (Param::delayRackTime, 250.0f));
        tail += juce::jmin (maximumDelayTailSeconds, delayMs * 0.001 * (1.0 + tripsTo60dB (coefficient)));
    }

    if (isOn (Param::reverbRackOn))
    {
        // The core's own 60 dB decay of its slower band, from the same values
        // the reverb builds its settings from.
        ParameterSnapshot rack;
        readRackFields (rack);
        const float d = juce::jlimit (0.0f, 1.0f, rack.reverbRackDecay);
        const float core = ReverbRackUnit::tailDecaySeconds (rack);

        const float f = juce::jlimit (0.0f, 1.0f, (d - 0.35f) / 0.65f);
        const float extension = juce::jlimit (0.0f, 6.0f,
              (3.0f - 2.0f * f) * f * f
            * juce::jlimit (0.0f, 1.0f, rack.reverbRackDevLiteTailExtMix)
            * juce::jlimit (0.0f, 1.0f, rack.reverbRackDevLiteTailExtSend)
            * 0.45f * juce::jlimit (0.4f, 10.0f, rack.reverbRackDevLiteTailExtRt60));

        tail += juce::jlimit (0.0f, 1.0f, rack.reverbRackShimmer) * 0.9f
              + juce::jlimit (0.0f, 0.25f, rack.reverbRackPredelay * 0.001f)
              + reverbBuildUpSeconds
              + reverbDecayMargin * (core + extension);
    }

    return tail;
}

//==============================================================================
void QorvaneAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // A host can hand over any double. Every engine derives line lengths and
    // sample counts from the rate, so one it was not made for (none, infinite,
    // or outside the range) is refused here, before any of them sees it: the
    // processor stays as released, and its blocks come out silent until a
    // usable rate is prepared.
    if (! SampleRateRange::contains (newSampleRate))
    {
        releaseResources();
        return;
    }

    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    samplesProcessed = 0;
    lastSeenSamples = 0;
    stalledTicks = 0;

    // The last usable host tempo survives a prepare.
    tempoSmoother.setAtOnce (sampleRate, tempoSmoothingSeconds, lastHostTempo);

    monoSpec = { sampleRate, (juce::uint32) maxBlockSize, 1 };

    for (auto* engine : { &ampEngineLeft, &ampEngineRight })
    {
        engine->setUserIRBank (&userIRBank);
        engine->prepare (monoSpec);
    }

    rackSpec = { sampleRate, (juce::uint32) maxBlockSize, 2 };
    sfxRack.prepare (rackSpec);

    outputGainStereo.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });
    outputGainMono.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 1 });

    for (auto* gain : { &outputGainStereo, &outputGainMono })
    {
        gain->reset();
        gain->setRampDurationSeconds (outputGainRampSeconds);
    }

    cabEq.prepare (sampleRate, maxBlockSize, readCabEqSettings());
    cabEqDirty = true;

    limiterGains.assign ((size_t) juce::jmax (2, getTotalNumOutputChannels()), 1.0f);
    limiterRelease = (float) std::exp (-1.0 / (limiterReleaseSeconds * sampleRate));

    scratchMono.setSize (1, maxBlockSize);
    scratchStereo.setSize (2, maxBlockSize);
    scratchSum.setSize (1, maxBlockSize);
    scratchMono.clear();
    scratchStereo.clear();
    scratchSum.clear();

    updateSnapshot (true);

    safeModeMix.setAtOnce (sampleRate, safeModeRampSeconds, snapshot.safeMode ? 1.0f : 0.0f);
    tunerMuteGain.setAtOnce (sampleRate, tunerMuteRampSeconds, 1.0f);

    for (auto* engine : { &ampEngineLeft, &ampEngineRight })
        engine->updateParameters (snapshot, sampleRate);

    sfxRack.setParameters (snapshot, rackSpec);
    updateOutputGains();

    // juce::dsp::Gain would otherwise glide up from silence after every prepare.
    outputGainStereo.reset();
    outputGainMono.reset();

    for (auto* engine : { &ampEngineLeft, &ampEngineRight })
        engine->setCabIndices (snapshot.cab1Index, snapshot.cab2Index);

    for (auto* engine : { &ampEngineLeft, &ampEngineRight })
        engine->initialiseCabs (snapshot.cab1Index, snapshot.cab2Index);

    requestAsyncUpdate();

    // A new ring and engine for the new rate; the old thread stops before
    // either old object goes. A tuner left open (across a release, or opened
    // before the first prepare) runs again on the new engine.
    const juce::ScopedLock tunerGuard (tunerLock);
    stopTunerThread();
    tunerEngine.reset();
    tunerFifo = std::make_unique<TunerInputFifo> (TunerInputFifo::capacityForSampleRate (sampleRate));
    tunerEngine = std::make_unique<TunerEngine> (tunerFifo.get(), &tunerReading);
    tunerEngine->prepare (sampleRate);
    tunerEngine->setFastMode (tunerFastMode);

    if (tunerWanted)
        tunerEngine->startThread();

    tunerRunning = tunerWanted;

    for (auto* unmud : { &unmudLeft, &unmudRight })
        unmud->prepare (sampleRate);

    updateUnmudSettings (readRawSwitch (RawParameter::unmudOn));

    unmudActivity = 0.0f;
    unmudActivityState = 0.0f;
    warmUpBlocks = numWarmUpBlocks;
    engineModeKnown = false;
    engineChange = EngineChange::none;
    engineSpread.prepare (sampleRate, engineSpreadSeconds);
}

void QorvaneAudioProcessor::releaseResources()
{
    {
        const juce::ScopedLock tunerGuard (tunerLock);
        stopTunerThread();
        tunerRunning = false;
        tunerEngine.reset();
        tunerFifo.reset();
    }

    limiterGains.clear();
    sampleRate = 0.0;

    ampEngineLeft.reset();
    ampEngineRight.reset();
    sfxRack.reset();
    cabEq.reset();
    unmudLeft.reset();
    unmudRight.reset();

    tempoSmoother.initialised = false;
    lastHostTempo = defaultTempoBpm;
    engineModeKnown = false;
    engineChange = EngineChange::none;

    samplesProcessed = 0;
    lastSeenSamples = 0;
    stalledTicks = 0;
    warmUpBlocks = 0;
}

//==============================================================================
void QorvaneAudioProcessor::publishAmpVoicing() noexcept
{
    publishedVoicing.publish (ampVoicing);
    voicingDirty = true;
}

void QorvaneAudioProcessor::updateSnapshot (bool forceEqRedesign) noexcept
{
    snapshot.update (parameters);

    // The voicing values as last published: the panel's record itself belongs
    // to the message thread.
    const auto& v = publishedVoicing.read();
    snapshot.s1Gain = v.s1Gain;
    snapshot.s2Gain = v.s2Gain;
    snapshot.s3Gain = v.s3Gain;
    snapshot.s4StageOn = v.s4StageOn;
    snapshot.s4Gain = v.s4Gain;
    snapshot.s4Sat = v.s4Sat;
    snapshot.s0Gain = v.s0Gain;
    snapshot.inverterGain = v.inverterGain;
    snapshot.preBloomMult = v.preBloomMult;
    snapshot.postBloomMult = v.postBloomMult;
    snapshot.newTriode = v.newTriode;
    snapshot.midPosition = v.midPosition;
    snapshot.trebleMode = v.trebleMode;

    // A mono-in, mono-out host has no room for a stereo echo.
    if (getTotalNumInputChannels() == 1 && getTotalNumOutputChannels() == 1)
        snapshot.delayRackStereoMode = false;

    if (snapshot.channelSwitch)
        snapshot.ampSagAmount = readRawSwitch (RawParameter::amp7170SagOn) ? 6.0f : 0.0f;
    else
        snapshot.ampSagAmount = readRawSwitch (RawParameter::kleanSagOn) ? 7.0f : 4.0f;

    snapshot.ampKleanOutput = readRaw (RawParameter::ampKleanOutput, 0.0f);
    snapshot.amp7170Output = readRaw (RawParameter::amp7170Output, 0.0f);

    if (snapshot.channelSwitch)
    {
        snapshot.preampHighPassFreq = juce::jlimit (20.0f, 20000.0f, v.hpfAfterS1);
        snapshot.preampLowPassFreq = juce::jlimit (20.0f, 20000.0f, v.lpfAfterS1);
    }

    snapshot.applyTabBypassOverrides (true);

    // The play state and transport edge come from the play head, read on the
    // audio thread once per host block (never from prepare).
    snapshot.hostTempoBpm = tempoForRack();
    snapshot.hostIsPlaying = wasPlaying;
    snapshot.transportStarted = false;

    if (forceEqRedesign)
        updateCabEqFilters (1, true);
}

float QorvaneAudioProcessor::tempoForRack() const noexcept
{
    return tempoSmoother.initialised ? tempoSmoother.value.getCurrentValue() : lastHostTempo.load();
}

//==============================================================================
QorvaneAudioProcessor::ChangeClass QorvaneAudioProcessor::classifyParameterChange (const juce::String& id) noexcept
{
    const auto isOneOf = [&id] (std::initializer_list<Param> list)
    {
        return std::any_of (list.begin(), list.end(), [&id] (Param p) { return id == ParameterSpec::idOf (p); });
    };

    // The first class that matches wins, in this order.
    if (id.startsWith ("cabEq") || id.startsWith ("eq") || isOneOf ({ Param::unmudThresh }))
        return ChangeClass::cabinetEqualiser;

    if (id.startsWith ("delayRack") || id.startsWith ("reverbRack") || id.startsWith ("chorusRack"))
        return ChangeClass::racks;

    if (isOneOf ({ Param::kleanBass, Param::kleanMid, Param::kleanTreble, Param::amp7170Bass, Param::amp7170Mid, Param::amp7170Treble }))
        return ChangeClass::toneStack;

    if (isOneOf ({ Param::kleanPresence, Param::kleanDepth, Param::amp7170Presence, Param::amp7170Depth }))
        return ChangeClass::presenceDepth;

    if (id.startsWith ("cab") || id.contains ("Room"))
        return ChangeClass::cabinetOrRoom;

    return ChangeClass::general;
}

void QorvaneAudioProcessor::buildChangeRoutes()
{
    // The tree state calls its listeners with the parameter's own ID string,
    // so the address of that string's text names the parameter: automation on
    // the audio thread finds its route without reading or comparing text.
    changeRoutes.clear();

    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& id = ranged->paramID;
            ChangeRoute route;
            route.idText = id.getCharPointer().getAddress();
            route.changeClass = classifyParameterChange (id);
            route.picksCabinet = id == ParameterSpec::idOf (Param::cab1Index) || id == ParameterSpec::idOf (Param::cab2Index);
            route.belongsToPreset = ! PluginState::isDeveloperReverbParameterID (id);
            changeRoutes.push_back (route);
        }
    }

    std::sort (changeRoutes.begin(), changeRoutes.end(),
               [] (const ChangeRoute& a, const ChangeRoute& b) { return std::less<const void*>() (a.idText, b.idText); });
}

QorvaneAudioProcessor::ChangeRoute QorvaneAudioProcessor::routeFor (const juce::String& id) const noexcept
{
    const void* text = id.getCharPointer().getAddress();
    const auto found = std::lower_bound (changeRoutes.begin(), changeRoutes.end(), text,
                                         [] (const ChangeRoute& r, const void* t) { return std::less<const void*>() (r.idText, t); });

    if (found != changeRoutes.end() && found->idText == text)
        return *found;

    // Another copy of an ID (a direct call): worked out from the text.
    ChangeRoute route;
    route.changeClass = classifyParameterChange (id);
    route.picksCabinet = id == ParameterSpec::idOf (Param::cab1Index) || id == ParameterSpec::idOf (Param::cab2Index);
    route.belongsToPreset = ! PluginState::isDeveloperReverbParameterID (id);
    return route;
}

void QorvaneAudioProcessor::parameterChanged (const juce::String& id, float)
{
    // May run on the audio thread (automation): atomics and the updater only.
    const auto route = routeFor (id);

    switch (route.changeClass)
    {
        case ChangeClass::cabinetEqualiser: cabEqDirty = true; break;
        case ChangeClass::racks:            rackDirty = true; break;
        case ChangeClass::toneStack:        toneStackDirty = true; break;
        case ChangeClass::presenceDepth:    presenceDepthDirty = true; break;
        case ChangeClass::cabinetOrRoom:    cabDirty = true; break;
        case ChangeClass::general:          generalDirty = true; break;
    }

    // Both engines take a new cabinet pair at once; the message thread then
    // loads the chosen responses without waiting for the next block.
    if (route.picksCabinet)
    {
        const int c1 = (int) readRaw (RawParameter::cab1Index, 1.0f);
        const int c2 = (int) readRaw (RawParameter::cab2Index, 1.0f);
        ampEngineLeft.setCabIndices (c1, c2);
        ampEngineRight.setCabIndices (c1, c2);
        requestAsyncUpdate();
    }

    // The developer reverb values belong to the instance, never to a preset.
    if (route.belongsToPreset)
        requestModifiedCheck();
}

void QorvaneAudioProcessor::requestAsyncUpdate() noexcept
{
    relay.wanted = true;
}

void QorvaneAudioProcessor::requestModifiedCheck()
{
    if (! modifiedCheckPending.exchange (true))
        requestAsyncUpdate();
}

void QorvaneAudioProcessor::requestChangeMessage()
{
    if (! changeMessagePending.exchange (true))
        requestAsyncUpdate();
}

bool QorvaneAudioProcessor::consumeWarmUpBlock() noexcept
{
    int blocks = warmUpBlocks.load();

    while (blocks > 0)
        if (warmUpBlocks.compare_exchange_weak (blocks, blocks - 1))
            return true;

    return false;
}

void QorvaneAudioProcessor::setAllParameterDirtyFlags() noexcept
{
    generalDirty = true;
    toneStackDirty = true;
    presenceDepthDirty = true;
    cabDirty = true;
    cabEqDirty = true;
    rackDirty = true;
}

void QorvaneAudioProcessor::updateImpulseResponses()
{
    ampEngineLeft.updateImpulseResponses();
    ampEngineRight.updateImpulseResponses();
}

void QorvaneAudioProcessor::handleAsyncUpdate()
{
    updateImpulseResponses();

    if (modifiedCheckPending.exchange (false))
        updateModifiedFlag();

    if (changeMessagePending.exchange (false))
        sendChangeMessage();
}

void QorvaneAudioProcessor::timerCallback()
{
    stopTimer();

    // A host may restore on another thread meanwhile: neither the rewrite of the
    // default file nor its load may interleave with that restore.
    const juce::ScopedLock restoring (restoreLock);

    bool defaultRewritten = false;

    if (! factoryInstallDone.exchange (true))
        defaultRewritten = installFactoryPresets();

    // A rewritten Default.vyr holds the live state of a moment ago: loading it
    // back could only undo a change made since, by the audio thread or by a
    // host thread (on Linux not JUCE's message thread).
    if (! stateRestored && ! defaultLoadDone.exchange (true) && ! defaultRewritten)
        loadDefaultPresetFile();
}

//==============================================================================
void QorvaneAudioProcessor::setUserIRBank (std::vector<AmpCore::UserIRBank::IR>&& irs)
{
    userIRBank.replaceAll (std::move (irs));
    requestAsyncUpdate();
    requestModifiedCheck();
}

void QorvaneAudioProcessor::selectUserIR (int slot, int userIndex)
{
    const int cab = slot == 2 ? 2 : 1;
    ampEngineLeft.selectUserIR (cab, userIndex);
    ampEngineRight.selectUserIR (cab, userIndex);
    requestAsyncUpdate();
    requestModifiedCheck();
}

bool QorvaneAudioProcessor::clearUserIRPastBank (int slot)
{
    // The restore holds this lock from its first change to its last: taken,
    // no restore is half done, and every other change of bank or slot comes
    // from this thread.
    const juce::ScopedTryLock noRestoreRunning (restoreLock);

    if (! noRestoreRunning.isLocked())
        return false;

    const int index = getUserIRIndex (slot);

    if (index < 1 || index <= getUserIRNames().size())
        return false;

    clearUserIR (slot);
    return true;
}

void QorvaneAudioProcessor::clearUserIR (int slot)
{
    const int cab = slot == 2 ? 2 : 1;
    ampEngineLeft.clearUserIR (cab);
    ampEngineRight.clearUserIR (cab);
    requestAsyncUpdate();
    requestModifiedCheck();
}

//==============================================================================
void QorvaneAudioProcessor::stopTunerThread()
{
    if (tunerEngine != nullptr)
    {
        tunerEngine->signalThreadShouldExit();
        tunerEngine->notify();
        tunerEngine->stopThread (TunerEngine::stopTimeoutMs);
    }
}

void QorvaneAudioProcessor::startTuner()
{
    const juce::ScopedLock tunerGuard (tunerLock);
    tunerWanted = true;

    if (tunerEngine == nullptr)
        return;

    tunerEngine->resetDetectionState();

    if (! tunerRunning)
    {
        if (! tunerEngine->isThreadRunning())
            tunerEngine->startThread();

        tunerRunning = true;
    }
}

void QorvaneAudioProcessor::stopTuner()
{
    const juce::ScopedLock tunerGuard (tunerLock);
    tunerWanted = false;

    if (tunerEngine != nullptr && tunerRunning)
    {
        stopTunerThread();
        tunerRunning = false;
    }
}

void QorvaneAudioProcessor::setTunerFastMode (bool fast) noexcept
{
    tunerFastMode = fast;
    const juce::ScopedLock tunerGuard (tunerLock);

    if (tunerEngine != nullptr)
        tunerEngine->setFastMode (fast);
}

void QorvaneAudioProcessor::setTunerReferenceHz (float hz) noexcept
{
    const juce::ScopedLock tunerGuard (tunerLock);

    if (tunerEngine != nullptr)
        tunerEngine->setReferenceHz (hz);
}

float QorvaneAudioProcessor::getTunerReferenceHz() const noexcept
{
    const juce::ScopedLock tunerGuard (tunerLock);
    return tunerEngine != nullptr ? tunerEngine->getReferenceHz() : TunerEngine::defaultReferenceHz;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QorvaneAudioProcessor();
}
