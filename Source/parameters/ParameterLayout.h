#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParameterLayout
{
    // The nine groups with all 169 parameters, in host order. numFactoryCabs
    // sizes the two cabinet index ranges (1 .. max (2, numFactoryCabs)).
    juce::AudioProcessorValueTreeState::ParameterLayout create (int numFactoryCabs);

    const juce::StringArray& delayDivisionChoices();
    const juce::StringArray& monoStereoChoices();

    int cabIndexMaximum (int numFactoryCabs);
}
