#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A dark round bubble with a knob's value, laid over the knob while it is
// pressed: it fades in on the press, stays while the knob is held, holds a
// while after the release and fades out. It listens to the knob's mouse and
// borrows its onValueChange, giving both back when it is destroyed.
// A passive state machine: its owner calls tick with the millisecond counter
// (juce::Time::getMillisecondCounter) from a timer. Message thread only.
class rackKnobValueOverlay : public juce::Component
{
public:
    rackKnobValueOverlay (juce::Slider& knob, std::function<juce::String()> formatter,
                          int holdMs, int fadeInMs, int fadeOutMs);
    ~rackKnobValueOverlay() override;

    void setFont (const juce::Font& newFont);

    // Advances the fades and the hold; nowMs is a millisecond-counter value.
    void tick (juce::uint32 nowMs);

    void paint (juce::Graphics&) override;

    // Presses and releases of the knob itself (not of its children).
    class KnobListener : public juce::MouseListener
    {
    public:
        explicit KnobListener (rackKnobValueOverlay&);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        juce::Component::SafePointer<rackKnobValueOverlay> overlay;
    };

private:
    enum State
    {
        hidden = 0,
        fadingIn = 1,
        shown = 2,
        holding = 3,
        fadingOut = 4
    };

    void knobPressed();
    void knobReleased();
    void enterPhase (int newState, juce::uint32 nowMs);

    juce::Component::SafePointer<juce::Slider> knob;
    std::function<juce::String()> formatter;
    juce::String text;
    juce::Font font;
    std::function<void()> savedOnValueChange;
    int state = hidden;
    juce::uint32 phaseStartMs = 0;
    int holdMs, fadeInMs, fadeOutMs;
    KnobListener knobListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (rackKnobValueOverlay)
};
