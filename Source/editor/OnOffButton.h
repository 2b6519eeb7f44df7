#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A flat toggle that shows a boolean parameter as "ON" or "OFF". The word comes
// from the parameter's value, not from the button's toggle state, so it is
// right even before an attachment has synchronised the two. Its owner binds it
// to the parameter with a ButtonAttachment.
class OnOffButton : public juce::TextButton
{
public:
    OnOffButton (juce::AudioProcessorValueTreeState& state, juce::String parameterID);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool isParameterOn() const;

    juce::AudioProcessorValueTreeState& state;
    juce::String parameterID;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnOffButton)
};
