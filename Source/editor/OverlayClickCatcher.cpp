#include "OverlayClickCatcher.h"

QorvaneAudioProcessorEditor::OverlayClickCatcher::OverlayClickCatcher (std::function<void()> callback)
    : onClick (std::move (callback))
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

QorvaneAudioProcessorEditor::OverlayClickCatcher::~OverlayClickCatcher() = default;

void QorvaneAudioProcessorEditor::OverlayClickCatcher::mouseDown (const juce::MouseEvent&)
{
    // The callback closes the panel, and closing deletes this catcher together
    // with onClick: it runs from a copy, and nothing of this object is touched
    // after it.
    if (auto callback = onClick)
        callback();
}
