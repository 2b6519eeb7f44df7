#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QorvaneAudioProcessor;

// The plug-in's window: a fixed 992 x 720 editor. It reaches the processor only
// through the parameter tree, its change broadcaster and its public operations.
class QorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 992;
    static constexpr int editorHeight = 720;

    explicit QorvaneAudioProcessorEditor (QorvaneAudioProcessor&);
    ~QorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    QorvaneAudioProcessor& qorvaneProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvaneAudioProcessorEditor)
};
