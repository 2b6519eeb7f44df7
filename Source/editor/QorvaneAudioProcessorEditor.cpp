#include "QorvaneAudioProcessorEditor.h"

#include "processor/QorvaneAudioProcessor.h"

QorvaneAudioProcessorEditor::QorvaneAudioProcessorEditor (QorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), qorvaneProcessor (p)
{
    setResizable (false, false);
    setSize (editorWidth, editorHeight);
}

QorvaneAudioProcessorEditor::~QorvaneAudioProcessorEditor() = default;

void QorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
}

void QorvaneAudioProcessorEditor::resized()
{
}
