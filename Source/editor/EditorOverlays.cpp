#include "QorvaneAudioProcessorEditor.h"

#include "DialogHost.h"
#include "InfoCard.h"
#include "OverlayClickCatcher.h"
#include "TunerCardPlaceholder.h"

// The overlays are being built; this keeps the editor compiling.
void QorvaneAudioProcessorEditor::toggleTuner() {}
void QorvaneAudioProcessorEditor::toggleInfoCard() {}
void QorvaneAudioProcessorEditor::showOkDialog (const juce::String&, const juce::String&, std::function<void()>) {}
void QorvaneAudioProcessorEditor::closeDialog (DialogHost*) {}
void QorvaneAudioProcessorEditor::raiseOverlays() {}
void QorvaneAudioProcessorEditor::closeTunerForTeardown() {}
