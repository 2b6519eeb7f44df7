#pragma once

#include "SFXView.h"

#include <functional>

// The reverb developer card's frame over the effects page: the dark card with
// its title "REVERB DEV LAB" and its "Close" button. The rows of the reverb's
// developer parameters and the decay estimates are not on it yet.
// Exists only while open; message thread only.
class SFXView::ReverbDevCard : public juce::Component
{
public:
    // onClose runs when the card's Close button is clicked.
    ReverbDevCard (QorvaneAudioProcessor&, std::function<void()> onClose);
    ~ReverbDevCard() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getCloseButton() noexcept { return closeButton; }

private:
    QorvaneAudioProcessor& processor;
    std::function<void()> onClose;
    juce::Label titleLabel;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbDevCard)
};
