#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pill-shaped button of the editor's dialogs: dark at rest, fading to the
// dialog pink over 150 ms while the pointer is over it, pink under a white veil
// while held down. It never takes the keyboard focus and never uses a key: the
// dialog host owns the focus and decides what Return and Escape do.
// Message thread only; the fade's 16 ms timer runs only while the fade moves.
class VyrDialogButton : public juce::Button,
                        private juce::Timer
{
public:
    VyrDialogButton (const juce::String& buttonText, const juce::Font& textFont);
    ~VyrDialogButton() override;

    // 0 at rest, 1 fully hovered.
    float getHoverAmount() const noexcept { return hoverAmount; }

    bool keyPressed (const juce::KeyPress&) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    static constexpr juce::uint32 fadeDurationMs = 150;
    static constexpr int fadeTickMs = 16;
    static constexpr float cornerRadius = 12.0f;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void startFade (float target);
    void timerCallback() override;

    juce::Font font;
    float hoverAmount = 0.0f;
    float fadeStartAmount = 0.0f;
    float fadeTarget = 0.0f;
    juce::uint32 fadeStartMs = 0; // the animations' clock (UiAnimationDetail::getClockMs)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrDialogButton)
};
