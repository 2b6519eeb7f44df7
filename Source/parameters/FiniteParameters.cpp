#include "FiniteParameters.h"

#include <cmath>

namespace
{
    // The given range with each mapping taking a value that is not finite as
    // the default; finite values map through the given range itself.
    juce::NormalisableRange<float> withDefaultForNonFinite (const juce::NormalisableRange<float>& range, float plainDefault)
    {
        juce::NormalisableRange<float> guarded (
            range.start, range.end,
            [range, plainDefault] (float, float, float proportion)
            { return std::isfinite (proportion) ? range.convertFrom0to1 (proportion) : plainDefault; },
            [range, plainDefault] (float, float, float value)
            { return range.convertTo0to1 (std::isfinite (value) ? value : plainDefault); },
            [range, plainDefault] (float, float, float value)
            { return std::isfinite (value) ? range.snapToLegalValue (value) : plainDefault; });

        // Read by controls and hosts (steps, decimals, the knob's travel).
        guarded.interval = range.interval;
        guarded.skew = range.skew;
        guarded.symmetricSkew = range.symmetricSkew;
        return guarded;
    }
}

FiniteFloatParameter::FiniteFloatParameter (const juce::ParameterID& id, const juce::String& name,
                                            juce::NormalisableRange<float> range, float defaultValue,
                                            const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat (id, name, range, defaultValue, attributes),
      finiteRange (withDefaultForNonFinite (range, juce::AudioParameterFloat::getNormalisableRange().snapToLegalValue (defaultValue)))
{
}

FiniteChoiceParameter::FiniteChoiceParameter (const juce::ParameterID& id, const juce::String& name,
                                              const juce::StringArray& choices, int defaultIndex,
                                              const juce::AudioParameterChoiceAttributes& attributes)
    : juce::AudioParameterChoice (id, name, choices, defaultIndex, attributes),
      finiteRange (withDefaultForNonFinite (juce::AudioParameterChoice::getNormalisableRange(), (float) defaultIndex))
{
}

FiniteIntParameter::FiniteIntParameter (const juce::ParameterID& id, const juce::String& name, int minimum, int maximum,
                                        int defaultValue, const juce::AudioParameterIntAttributes& attributes)
    : juce::AudioParameterInt (id, name, minimum, maximum, defaultValue, attributes),
      finiteRange (withDefaultForNonFinite (juce::AudioParameterInt::getNormalisableRange(), (float) defaultValue))
{
}

void FiniteBoolParameter::valueChanged (bool)
{
    // Through the parameter's own interface: JUCE's setter stores the default
    // and calls back here once more, with a finite value.
    auto& parameter = static_cast<juce::AudioProcessorParameter&> (*this);

    if (! std::isfinite (parameter.getValue()))
        parameter.setValue (parameter.getDefaultValue());
}
