#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Holds the tuner overlay's place until the tuner view exists: the 608 x 400
// card with its title and the MUTE switch, and the two hooks the editor wires
// as it will wire the tuner view's. Message thread only.
class TunerCardPlaceholder : public juce::Component
{
public:
    TunerCardPlaceholder();
    ~TunerCardPlaceholder() override;

    static constexpr int cardWidth = 608;
    static constexpr int cardHeight = 400;

    // Its toggle state is the MUTE switch: on while the tuner silences the output.
    juce::Button& getMuteButton() noexcept { return muteButton; }

    // Called with the new state when the user flips MUTE.
    std::function<void (bool muted)> onMuteChanged;

    // Asks the editor to close the tuner.
    std::function<void()> onCloseRequest;

    // Runs onCloseRequest, when set; safe when it deletes this card.
    void requestClose();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::TextButton muteButton { "MUTE" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerCardPlaceholder)
};
