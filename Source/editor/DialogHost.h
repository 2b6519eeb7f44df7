#pragma once

#include "QorvaneAudioProcessorEditor.h"

class QorvaneAudioProcessorEditor::DialogHost : public juce::Component
{
};
