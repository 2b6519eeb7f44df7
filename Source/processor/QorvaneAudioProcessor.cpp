#include "QorvaneAudioProcessor.h"

#include "EmbeddedResources.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "parameters/ParameterLayout.h"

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

    template <typename Smoothed>
    void setAtOnce (Smoothed& ramp, double sampleRate, double seconds, float value)
    {
        ramp.reset ((int) std::floor (seconds * sampleRate));
        ramp.setCurrentAndTargetValue (value);
    }
}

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
    startTimer (processorTimerMs);
}

QorvaneAudioProcessor::~QorvaneAudioProcessor()
{
    stopTimer();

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

float QorvaneAudioProcessor::readRaw (int index, float fallback) const noexcept
{
    const auto* pointer = rawParameterValues[(size_t) index];
    return pointer != nullptr ? pointer->load (std::memory_order_relaxed) : fallback;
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
const juce::String QorvaneAudioProcessor::getProgramName (int) { return {}; }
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

double QorvaneAudioProcessor::getTailLengthSeconds() const
{
    // No engine rings yet; the tail follows the delay and reverb once they run.
    return 0.0;
}

//==============================================================================
void QorvaneAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (1, samplesPerBlock);
    samplesProcessed = 0;
    lastSeenSamples = 0;
    stalledTicks = 0;

    // The last usable host tempo survives a prepare.
    setAtOnce (tempoSmoother.value, sampleRate, tempoSmoothingSeconds, lastHostTempo);
    tempoSmoother.initialised = true;

    monoSpec = { sampleRate, (juce::uint32) maxBlockSize, 1 };
    rackSpec = { sampleRate, (juce::uint32) maxBlockSize, 2 };

    for (auto* gain : { &outputGainStereo, &outputGainMono })
    {
        gain->prepare ({ sampleRate, (juce::uint32) maxBlockSize, gain == &outputGainStereo ? 2u : 1u });
        gain->setRampDurationSeconds (outputGainRampSeconds);
        gain->reset();
    }

    limiterGains.assign ((size_t) juce::jmax (2, getTotalNumOutputChannels()), 1.0f);
    limiterRelease = (float) std::exp (-1.0 / (limiterReleaseSeconds * sampleRate));

    scratchMono.setSize (1, maxBlockSize);
    scratchStereo.setSize (2, maxBlockSize);
    scratchSum.setSize (1, maxBlockSize);
    scratchMono.clear();
    scratchStereo.clear();
    scratchSum.clear();

    updateSnapshot();

    setAtOnce (safeModeMix.value, sampleRate, safeModeRampSeconds, snapshot.safeMode ? 1.0f : 0.0f);
    safeModeMix.initialised = true;
    setAtOnce (tunerMuteGain.value, sampleRate, tunerMuteRampSeconds, 1.0f);
    tunerMuteGain.initialised = true;

    unmudActivity = 0.0f;
    unmudActivityState = 0.0f;
    warmUpBlocks = numWarmUpBlocks;
}

void QorvaneAudioProcessor::releaseResources()
{
    tunerRunning = false;
    limiterGains.clear();
    sampleRate = 0.0;

    tempoSmoother.initialised = false;
    lastHostTempo = defaultTempoBpm;

    samplesProcessed = 0;
    lastSeenSamples = 0;
    stalledTicks = 0;
    warmUpBlocks = 0;
}

void QorvaneAudioProcessor::updateSnapshot() noexcept
{
    snapshot.update (parameters);

    // Voicing values of the 7170 developer panel.
    const auto& v = ampVoicing;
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
        snapshot.ampSagAmount = readRaw (RawParameter::amp7170SagOn, 0.0f) > 0.5f ? 6.0f : 0.0f;
    else
        snapshot.ampSagAmount = readRaw (RawParameter::kleanSagOn, 0.0f) > 0.5f ? 7.0f : 4.0f;

    snapshot.ampKleanOutput = readRaw (RawParameter::ampKleanOutput, 0.0f);
    snapshot.amp7170Output = readRaw (RawParameter::amp7170Output, 0.0f);

    if (snapshot.channelSwitch)
    {
        snapshot.preampHighPassFreq = juce::jlimit (20.0f, 20000.0f, v.hpfAfterS1);
        snapshot.preampLowPassFreq = juce::jlimit (20.0f, 20000.0f, v.lpfAfterS1);
    }

    if (snapshot.tabBypassPedals)
    {
        snapshot.tsDriveMode = false;
        snapshot.dynaCompMode = false;
        snapshot.qorOn = false;
    }

    if (snapshot.tabBypassCab)
        snapshot.cabBypass = true;

    if (snapshot.tabBypassSfx)
    {
        snapshot.delayRackOn = false;
        snapshot.reverbRackOn = false;
        snapshot.chorusRackOn = false;
    }

    // Play state and transport edges are read from the play head on the audio
    // thread by the block road; here only the last usable tempo is carried over.
    snapshot.hostTempoBpm = lastHostTempo;
    snapshot.hostIsPlaying = wasPlaying;
}

//==============================================================================
void QorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = buffer.getNumChannels();

    if (sampleRate <= 0.0)
    {
        buffer.clear();
        return;
    }

    // A mono input feeds both outputs; output channels without input are cleared.
    if (numIn == 1 && numOut > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    else
        for (int ch = numIn; ch < numOut; ++ch)
            buffer.clear (ch, 0, numSamples);

    samplesProcessed += numSamples;
}

//==============================================================================
void QorvaneAudioProcessor::parameterChanged (const juce::String&, float)
{
    // The processor hears every parameter; the dirty-flag routing towards the
    // engines is made with the block road.
}

void QorvaneAudioProcessor::handleAsyncUpdate()
{
}

void QorvaneAudioProcessor::timerCallback()
{
    // The timer's one job is its first tick (the factory preset installation
    // and the default preset load join it with the preset folder).
    stopTimer();
}

//==============================================================================
void QorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void QorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    stateRestored = true;
    warmUpBlocks = numWarmUpBlocks;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QorvaneAudioProcessor();
}
