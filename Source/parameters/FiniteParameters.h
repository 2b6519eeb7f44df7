#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The four parameter kinds of the layout: JUCE's own, except that a value that
// is not finite is taken as the parameter's default where the parameter
// receives it. VST3 passes a host's NaN straight through setParamNormalized
// and through the automation queues, and JUCE's ranges hand it on; stored, it
// would reach the tree, a saved state and the editor's controls. With these
// kinds none of them ever holds one.
//
// The float, choice and integer kinds publish their range with its mappings
// guarded (a NaN proportion, or a plain value that is not finite, maps to the
// default), so the value is never stored as a NaN and a host asking for the
// text of one reads the default's. JUCE clamps an infinite proportion to the
// range's ends before any mapping sees it. A switch's value is stored as it
// comes, so the switch puts its default back at once, before any listener
// hears of the change. Everything else is JUCE's: the ranges map finite values
// exactly as the ones given.
//
// Construction allocates (message thread); setting and reading values
// allocates nothing, as in JUCE's own kinds.

class FiniteFloatParameter final : public juce::AudioParameterFloat
{
public:
    FiniteFloatParameter (const juce::ParameterID&, const juce::String& name, juce::NormalisableRange<float>,
                          float defaultValue, const juce::AudioParameterFloatAttributes&);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return finiteRange; }

private:
    const juce::NormalisableRange<float> finiteRange;
};

class FiniteChoiceParameter final : public juce::AudioParameterChoice
{
public:
    FiniteChoiceParameter (const juce::ParameterID&, const juce::String& name, const juce::StringArray& choices,
                           int defaultIndex, const juce::AudioParameterChoiceAttributes&);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return finiteRange; }

private:
    const juce::NormalisableRange<float> finiteRange;
};

class FiniteIntParameter final : public juce::AudioParameterInt
{
public:
    FiniteIntParameter (const juce::ParameterID&, const juce::String& name, int minimum, int maximum,
                        int defaultValue, const juce::AudioParameterIntAttributes&);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return finiteRange; }

private:
    const juce::NormalisableRange<float> finiteRange;
};

class FiniteBoolParameter final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

protected:
    void valueChanged (bool) override;
};
