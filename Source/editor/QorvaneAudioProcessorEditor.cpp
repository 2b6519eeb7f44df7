#include "QorvaneAudioProcessorEditor.h"

#include "DialogHost.h"
#include "InfoCard.h"
#include "OverlayClickCatcher.h"
#include "TunerCardPlaceholder.h"

#include "processor/QorvaneAudioProcessor.h"

// Construction and layout are being built; this keeps the editor compiling.
class QorvaneAudioProcessorEditor::DecorationLayer : public juce::Component {};

QorvaneAudioProcessorEditor::QorvaneAudioProcessorEditor (QorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (editorWidth, editorHeight);
}

QorvaneAudioProcessorEditor::~QorvaneAudioProcessorEditor() = default;

void QorvaneAudioProcessorEditor::mouseDown (const juce::MouseEvent&) {}
void QorvaneAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
bool QorvaneAudioProcessorEditor::keyPressed (const juce::KeyPress&) { return false; }
void QorvaneAudioProcessorEditor::resized() {}
void QorvaneAudioProcessorEditor::parameterChanged (const juce::String&, float) {}
void QorvaneAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*) {}
void QorvaneAudioProcessorEditor::timerCallback() {}
void QorvaneAudioProcessorEditor::updateDevPanelVisibility() { raiseOverlays(); }
TabView* QorvaneAudioProcessorEditor::getPage (int) const noexcept { return nullptr; }
