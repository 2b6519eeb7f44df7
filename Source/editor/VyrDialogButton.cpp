/*
 * Draws a rounded button whose fill blends from the field colour to the dialog accent by
 * hoverAmount, and animates hoverAmount with a timer. Entering or pressing fades it towards 1, and
 * leaving fades it towards 0. Each fade starts from the current amount and clock time, and each
 * tick interpolates linearly by elapsed time until the fade finishes. A pressed button ignores the
 * fade and draws fully accented under a veil.
 */
#include "VyrDialogButton.h"

#include "Palette.h"
#include "UiAnimations.h"

VyrDialogButton::VyrDialogButton (const juce::String& buttonText, const juce::Font& textFont)
    : juce::Button (buttonText),
      font (textFont)
{
    setButtonText (buttonText);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

VyrDialogButton::~VyrDialogButton()
{
    stopTimer();
}

bool VyrDialogButton::keyPressed (const juce::KeyPress&)
{
    // Returning false passes every key on to the parent components.
    return false;
}

void VyrDialogButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    startFade (1.0f);
}

void VyrDialogButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    startFade (0.0f);
}

void VyrDialogButton::mouseDown (const juce::MouseEvent& e)
{
    juce::Button::mouseDown (e);
    startFade (1.0f);
}

void VyrDialogButton::startFade (float target)
{
    // A reversed fade starts from wherever the last one stopped, so it never jumps back to 0 or 1.
    fadeStartAmount = hoverAmount;
    fadeTarget = juce::jlimit (0.0f, 1.0f, target);
    fadeStartMs = UiAnimationDetail::getClockMs();
    startTimer (fadeTickMs);
}

void VyrDialogButton::timerCallback()
{
    // Unsigned difference: correct across the counter's wrap.
    auto elapsedMs = UiAnimationDetail::getClockMs() - fadeStartMs;
    // Example: 75 ms into a 150 ms fade gives progress 0.5, so a fade from 0 to 1 sets hoverAmount
    // to 0.5. The clamp makes a late tick land exactly on the target.
    auto progress = juce::jlimit (0.0f, 1.0f, (float) elapsedMs / (float) fadeDurationMs);

    hoverAmount = fadeStartAmount + (fadeTarget - fadeStartAmount) * progress;

    if (progress >= 1.0f)
        stopTimer();

    repaint();
}

void VyrDialogButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    auto area = getLocalBounds().toFloat();
    auto t = shouldDrawButtonAsDown ? 1.0f : juce::jlimit (0.0f, 1.0f, hoverAmount);

    g.setColour (Palette::field.interpolatedWith (UiColours::dialogAccent, t));
    g.fillRoundedRectangle (area, cornerRadius);

    if (shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (area, cornerRadius);
    }

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (getButtonText(), area, juce::Justification::centred, true);
}
