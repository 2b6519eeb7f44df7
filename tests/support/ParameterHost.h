/*
 * Derives from juce::AudioProcessor only to own an AudioProcessorValueTreeState built from a given
 * parameter layout, so tests get parameters that are registered with a real processor. Every
 * processing, program, editor and state override does nothing or returns a fixed value, and tests
 * reach the parameters through the public state member.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Just enough of a plug-in to own a parameter tree: for tests of widgets,
// attachments and parameter readers that need real parameters (and the host's
// view of them) without the product's processor.
class ParameterHost : public juce::AudioProcessor
{
public:
    // The tree state registers the layout's parameters with this processor. No undo manager is
    // passed, and "state" is the type name of its value tree.
    explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : state (*this, nullptr, "state", std::move (layout))
    {
    }

    // Lets a test pass the parameters directly: they are all moved into one ParameterLayout and
    // handed to the layout constructor above.
    template <typename... Parameters>
    explicit ParameterHost (std::unique_ptr<Parameters>... parameters)
        : ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout (std::move (parameters)...))
    {
    }

    // One program, no editor, no MIDI, no tail and no saved state: nothing here produces sound or
    // keeps data beyond the tree state.
    const juce::String getName() const override                     { return "ParameterHost"; }
    void prepareToPlay (double, int) override                       {}
    void releaseResources() override                                {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override                    { return 0.0; }
    bool acceptsMidi() const override                               { return false; }
    bool producesMidi() const override                              { return false; }
    juce::AudioProcessorEditor* createEditor() override             { return nullptr; }
    bool hasEditor() const override                                 { return false; }
    int getNumPrograms() override                                   { return 1; }
    int getCurrentProgram() override                                { return 0; }
    void setCurrentProgram (int) override                           {}
    const juce::String getProgramName (int) override                { return {}; }
    void changeProgramName (int, const juce::String&) override      {}
    void getStateInformation (juce::MemoryBlock&) override          {}
    void setStateInformation (const void*, int) override            {}

    // Public so tests can find parameters by ID and attach widgets to them.
    juce::AudioProcessorValueTreeState state;
};
