/*
 * Checks what a host sees of the processor: its fixed name, MIDI flags and single program, the bus
 * layouts it accepts, the prepare and release cycle, mono-to-stereo routing, the editor window and
 * the saved state. Each test gets a fresh processor from ProcessorFixture, built through
 * createPluginFilter as a host builds it, with HOME pointing at a temporary folder.
 */
#include "ProcessorFixture.h"

#include "editor/QorvaneAudioProcessorEditor.h"

class ProcessorLifecycleTest : public ProcessorFixture {};

TEST_F (ProcessorLifecycleTest, IdentifiesItselfAsAnEffectWithOneProgram)
{
    EXPECT_EQ (processor->getName(), "QORVANE");
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");

    // Program index 3 does not exist and program 0 is fixed, so both calls must leave the program
    // number and name exactly as read above.
    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "x");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");

    EXPECT_EQ (processor->getBusCount (true), 1);
    EXPECT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor->getLatencySamples(), 0);
}

TEST_F (ProcessorLifecycleTest, AcceptsMonoOrStereoOutputFedByMonoOrTheSameSet)
{
    using Set = juce::AudioChannelSet;
    struct Row { Set in, out; bool supported; };
    // Supported only when the output is mono or stereo and the input is either mono or the same
    // set as the output: stereo to mono, a disabled bus on either side, LCR and quadraphonic all
    // fail.
    const Row rows[] {
        { Set::stereo(),   Set::stereo(),   true },
        { Set::mono(),     Set::mono(),     true },
        { Set::mono(),     Set::stereo(),   true },
        { Set::stereo(),   Set::mono(),     false },
        { Set::disabled(), Set::stereo(),   false },
        { Set::stereo(),   Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::mono(),     Set::quadraphonic(), false },
    };

    for (const auto& row : rows)
    {
        // One input bus and one output bus per row; the streamed descriptions name the row that
        // failed.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), row.supported)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

TEST_F (ProcessorLifecycleTest, PrepareAndReleaseKeepTheirOrder)
{
    processor->prepareToPlay (48000.0, 0);
    EXPECT_EQ (processor->getPreparedBlockSize(), 1) << "a zero block size prepares for one sample";
    EXPECT_DOUBLE_EQ (processor->getPreparedSampleRate(), 48000.0);

    // A second prepare with no release in between is accepted and replaces the block size.
    processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor->getPreparedBlockSize(), 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    // A single 0.5 impulse at sample 10 is enough to show the block produces finite output.
    buffer.setSample (0, 10, 0.5f);
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));

    processor->releaseResources();
    // Releasing resets the prepared rate to zero, and the block below runs in that state.
    EXPECT_DOUBLE_EQ (processor->getPreparedSampleRate(), 0.0);

    // Between release and the next prepare a stray block is silence, not garbage.
    buffer.applyGain (0.0f);
    // Had the block passed its input through, this 0.5 would still be in the buffer; a magnitude
    // of zero shows the block cleared it.
    buffer.setSample (0, 10, 0.5f);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (ProcessorLifecycleTest, MonoInputFeedsBothOutputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // ASSERT so a rejected layout ends the test before a block runs on the wrong channel count.
    ASSERT_TRUE (processor->setBusesLayout (layout));

    processor->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    buffer.clear();

    // Only channel 0 carries the sine and channel 1 starts cleared, so sample-by-sample equality
    // shows the input reached both outputs.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, std::sin ((float) i * 0.1f));

    processor->processBlock (buffer, midi);

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
}

TEST_F (ProcessorLifecycleTest, EditorIsTheFixedWindow)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (dynamic_cast<QorvaneAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 992);
    EXPECT_EQ (editor->getHeight(), 720);
    // The editor keeps a reference to the processor that made it, not to a copy.
    EXPECT_EQ (&editor->processor, processor.get());
}

TEST_F (ProcessorLifecycleTest, StateRoundTripsThroughTheHostForm)
{
    // setValue converts plain values to the 0 to 1 range, so the raw reads below compare plain
    // values 7.5 and 9.0.
    setValue (Param::kleanBass, 7.5f);
    setValue (Param::delayRackDivision, 9.0f);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);
    // The first four bytes must equal the tag the test compares against.
    EXPECT_EQ (std::memcmp (state.getData(), "VC2!", 4), 0);

    std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    // A fresh instance reports no restored state until setStateInformation accepts one.
    EXPECT_FALSE (other->isStateRestored());
    other->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (other->isStateRestored());
    EXPECT_FLOAT_EQ (other->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 7.5f);
    EXPECT_FLOAT_EQ (other->getValueTreeState().getRawParameterValue ("delayRackDivision")->load(), 9.0f);

    // Bytes that are no state of ours change nothing.
    const char junk[] = "not a state at all";
    // sizeof includes the terminating zero, so 19 bytes are passed; the bytes lack the tag, so the
    // value set above survives.
    other->setStateInformation (junk, (int) sizeof (junk));
    EXPECT_FLOAT_EQ (other->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 7.5f);
}
