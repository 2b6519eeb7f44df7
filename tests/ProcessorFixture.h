#pragma once

#include "processor/QorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

// A host's transport: playing or not, at a tempo the test sets.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        return info;
    }

    bool playing = false;
    double bpm = 120.0;
};

// A processor made the way a host makes it, with a temporary HOME so that any
// folder it touches never reaches a real user's files.
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<juce::TemporaryFile>();
        home->getFile().createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home->getFile().getFullPathName().toRawUTF8(), 1);

        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    }

    void TearDown() override
    {
        processor.reset();
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home->getFile().deleteRecursively();
    }

    juce::RangedAudioParameter& param (Param p)
    {
        auto* parameter = processor->getValueTreeState().getParameter (ParameterSpec::idOf (p));
        jassert (parameter != nullptr);
        return *parameter;
    }

    // Writes a raw value behind the parameter's back, as a broken state or host could leave it.
    void setRaw (Param p, float value)
    {
        processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (p))->store (value);
    }

    void setValue (Param p, float value)
    {
        auto& parameter = param (p);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::TemporaryFile> home;
    juce::String previousHome;
    std::unique_ptr<QorvaneAudioProcessor> processor;
};
