#pragma once

#include "QorvaneAudioProcessorEditor.h"

// A transparent layer over the whole editor, just behind the tuner or the info
// card: any mouse-down on it runs its callback, which closes the panel (and
// with it deletes this catcher). It paints nothing and never takes the focus,
// so the keys keep going to the editor. Message thread only.
class QorvaneAudioProcessorEditor::OverlayClickCatcher : public juce::Component
{
public:
    explicit OverlayClickCatcher (std::function<void()> callback);
    ~OverlayClickCatcher() override;

    void mouseDown (const juce::MouseEvent&) override;

private:
    std::function<void()> onClick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayClickCatcher)
};
