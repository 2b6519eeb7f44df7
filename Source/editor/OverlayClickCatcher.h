#pragma once

#include "QorvaneAudioProcessorEditor.h"

class QorvaneAudioProcessorEditor::OverlayClickCatcher : public juce::Component
{
public:
    explicit OverlayClickCatcher (std::function<void()> callback) : onClick (std::move (callback)) {}

private:
    std::function<void()> onClick;
};
