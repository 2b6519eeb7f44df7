#pragma once

#include "InteractiveSlider.h"

#include <functional>

// Shows a slider's value in an existing label while the slider is dragged:
// the value replaces the label's caption (or fades in on an empty label), stays
// for a hold time after the drag and then fades out, and the caption fades back
// in. It borrows the slider's onValueChange, onDragStart and onDragEnd and gives
// them back when it is destroyed, so it must go before anyone else sets them.
// A passive state machine: its owner calls tick with the millisecond counter
// (juce::Time::getMillisecondCounter) from a timer. Message thread only.
class SliderValueLabel
{
public:
    // Hold and fade times in seconds; a negative hold counts as none, a fade
    // below one millisecond as 150 ms.
    SliderValueLabel (InteractiveSlider& slider, juce::Label& label, std::function<juce::String()> formatter,
                      bool showNameWhenIdle, juce::String name, double holdSeconds = 1.5, double fadeSeconds = 0.15);
    ~SliderValueLabel();

    // Puts the value in the label at once (a drag start does this).
    void showValue();

    // Advances the fades and the hold; nowMs is a millisecond-counter value.
    void tick (juce::uint32 nowMs);

private:
    enum State
    {
        hidden = 0,
        nameShown = 1,
        valueFadingIn = 2,
        valueShown = 3,
        holdingValue = 4,
        valueFadingOut = 5,
        nameFadingIn = 6
    };

    juce::String formattedValue() const;
    void enterPhase (int newState, juce::uint32 nowMs);

    juce::Component::SafePointer<InteractiveSlider> slider;
    juce::Component::SafePointer<juce::Label> label;
    std::function<juce::String()> formatter;
    bool showNameWhenIdle;
    juce::String name;
    int holdMs;
    int fadeOutMs;
    int fadeInMs = 50;
    juce::Colour textColour { juce::Colours::white };
    juce::Font font;
    std::function<void()> savedOnValueChange, savedOnDragStart, savedOnDragEnd;
    int state;
    juce::uint32 phaseStartMs = 0;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderValueLabel)
};
