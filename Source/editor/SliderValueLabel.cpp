/*
 * Shows a slider's value in a label during and after a drag by wrapping the slider's three
 * callbacks: a drag start shows the formatted value, value changes rewrite it while active, and a
 * drag end starts the hold. tick then moves the state through fading in, holding, fading out and
 * back to the name or an empty label, timing each phase from the phaseStartMs that enterPhase
 * records. The destructor hands the saved callbacks back to the slider.
 */
#include "SliderValueLabel.h"

#include "EmbeddedFonts.h"

namespace
{
    // Milliseconds since a phase began; a counter value from before the phase
    // counts as no time at all. The counter wraps, so the difference is taken
    // in 32 bits.
    int millisecondsSince (juce::uint32 phaseStartMs, juce::uint32 nowMs)
    {
        // For example, a phase started at 4294967290 and read at 10 wraps to 16 ms.
        return juce::jmax (0, static_cast<int> (nowMs - phaseStartMs));
    }

    // Clamped to 0..1, so 75 ms of a 150 ms fade gives 0.5, and anything past the end gives 1.
    // durationMs must be at least 1.
    float fraction (int elapsedMs, int durationMs)
    {
        return juce::jlimit (0.0f, 1.0f, (float) elapsedMs / (float) durationMs);
    }
}

SliderValueLabel::SliderValueLabel (InteractiveSlider& sliderToFollow, juce::Label& labelToUse,
                                    std::function<juce::String()> valueFormatter, bool showName,
                                    juce::String idleName, double holdSeconds, double fadeSeconds)
    : slider (&sliderToFollow),
      label (&labelToUse),
      formatter (std::move (valueFormatter)),
      showNameWhenIdle (showName),
      name (std::move (idleName)),
      holdMs (juce::jmax (0, juce::roundToInt (holdSeconds * 1000.0))),
      fadeOutMs (juce::roundToInt (fadeSeconds * 1000.0)),
      font (makeMontserratMediumFont (18.0f)),
      state (showName ? nameShown : hidden)
{
    // This keeps fraction from dividing by zero in the name's fade-in, which has no guard of its
    // own; 0.0004 s rounds to 0 and becomes 150.
    if (fadeOutMs < 1)
        fadeOutMs = 150;

    // Clicks pass through the label to whatever lies beneath it.
    labelToUse.setInterceptsMouseClicks (false, false);
    labelToUse.setFont (font);
    labelToUse.setColour (juce::Label::textColourId, textColour);

    if (showNameWhenIdle)
    {
        labelToUse.setText (name, juce::dontSendNotification);
        labelToUse.setAlpha (1.0f);
        labelToUse.setVisible (true);
    }
    else
    {
        // An empty label starts hidden at alpha 0, so the first showValue fades it in from
        // nothing.
        labelToUse.setText ({}, juce::dontSendNotification);
        labelToUse.setVisible (false);
        labelToUse.setAlpha (0.0f);
    }

    // Each wrapper runs the saved handler first, so earlier behaviour on the slider carries on.
    savedOnValueChange = sliderToFollow.onValueChange;
    savedOnDragStart = sliderToFollow.onDragStart;
    savedOnDragEnd = sliderToFollow.onDragEnd;

    sliderToFollow.onDragStart = [this]
    {
        if (savedOnDragStart != nullptr)
            savedOnDragStart();

        showValue();
    };

    sliderToFollow.onValueChange = [this]
    {
        if (savedOnValueChange != nullptr)
            savedOnValueChange();

        // Once the fade-out ends, active is false and later value changes leave the label alone.
        if (active && label != nullptr)
            label->setText (formattedValue(), juce::dontSendNotification);
    };

    sliderToFollow.onDragEnd = [this]
    {
        if (savedOnDragEnd != nullptr)
            savedOnDragEnd();

        // The hold is timed from the drag's end: with a 1.5 s hold, tick starts the fade-out 1500
        // ms later.
        if (active && label != nullptr)
            enterPhase (holdingValue, juce::Time::getMillisecondCounter());
    };
}

SliderValueLabel::~SliderValueLabel()
{
    // A deleted slider leaves nothing to restore, and the SafePointer reads as null.
    if (slider != nullptr)
    {
        slider->onValueChange = std::move (savedOnValueChange);
        slider->onDragStart = std::move (savedOnDragStart);
        slider->onDragEnd = std::move (savedOnDragEnd);
    }
}

juce::String SliderValueLabel::formattedValue() const
{
    return formatter != nullptr ? formatter() : juce::String();
}

void SliderValueLabel::enterPhase (int newState, juce::uint32 nowMs)
{
    state = newState;
    phaseStartMs = nowMs;
}

void SliderValueLabel::showValue()
{
    if (label == nullptr)
        return;

    active = true;
    label->setVisible (true);
    label->setText (formattedValue(), juce::dontSendNotification);

    if (showNameWhenIdle)
    {
        // The value replaces the name at once; only an empty label fades in.
        label->setAlpha (1.0f);
        state = valueShown;
    }
    else
    {
        label->setAlpha (0.0f);
        enterPhase (valueFadingIn, juce::Time::getMillisecondCounter());
    }
}

void SliderValueLabel::tick (juce::uint32 nowMs)
{
    if (label == nullptr)
        return;

    const auto elapsed = millisecondsSince (phaseStartMs, nowMs);

    switch (state)
    {
        case valueFadingIn:
        {
            // With the 50 ms fade-in, a tick 25 ms in gives alpha 0.5.
            const auto alpha = fadeInMs < 1 ? 1.0f : fraction (elapsed, fadeInMs);
            label->setAlpha (alpha);

            // The alpha is snapped to exactly 1 and the phase ends, so no further ticks adjust it.
            if (alpha >= 0.999f)
            {
                label->setAlpha (1.0f);
                state = valueShown;
            }
            break;
        }

        case holdingValue:
            // The fade-out is timed from this tick's nowMs, not from the exact moment the hold ran
            // out.
            if (elapsed >= holdMs)
                enterPhase (valueFadingOut, nowMs);
            break;

        case valueFadingOut:
        {
            const auto alpha = fadeOutMs < 1 ? 0.0f : 1.0f - fraction (elapsed, fadeOutMs);
            label->setAlpha (alpha);

            // At the end of the fade-out the name is put back at alpha 0 and fades in; without a
            // name the label is cleared and hidden.
            if (alpha <= 0.001f)
            {
                active = false;

                if (showNameWhenIdle)
                {
                    label->setVisible (true);
                    label->setText (name, juce::dontSendNotification);
                    label->setAlpha (0.0f);
                    enterPhase (nameFadingIn, nowMs);
                }
                else
                {
                    label->setAlpha (0.0f);
                    label->setVisible (false);
                    label->setText ({}, juce::dontSendNotification);
                    state = hidden;
                }
            }
            break;
        }

        case nameFadingIn:
        {
            // The name comes back as fast as the value went.
            const auto alpha = fraction (elapsed, fadeOutMs);
            label->setAlpha (alpha);

            if (alpha >= 0.999f)
            {
                label->setAlpha (1.0f);
                state = nameShown;
            }
            break;
        }

        // hidden, nameShown and valueShown need no timing; valueShown lasts until the drag ends.
        default:
            break;
    }
}
