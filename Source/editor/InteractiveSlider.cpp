#include "InteractiveSlider.h"

#include <utility>

namespace
{
    // Pixels moved along the style's drag direction; up and right increase.
    float distanceAlongDrag (juce::Slider::SliderStyle style, juce::Point<float> from, juce::Point<float> to)
    {
        switch (style)
        {
            case juce::Slider::RotaryHorizontalDrag:
            case juce::Slider::LinearHorizontal:
            case juce::Slider::LinearBar:
                return to.x - from.x;

            case juce::Slider::RotaryHorizontalVerticalDrag:
                return (to.x - from.x) + (from.y - to.y);

            default:
                return from.y - to.y;
        }
    }

    // The press as JUCE would have seen it without Alt, for an Alt press that
    // turned into a drag.
    juce::MouseEvent pressWithoutAlt (const juce::MouseEvent& e)
    {
        return { e.source, e.mouseDownPosition, e.mods.withoutFlags (juce::ModifierKeys::altModifier),
                 e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
                 e.eventComponent, e.originalComponent, e.mouseDownTime,
                 e.mouseDownPosition, e.mouseDownTime, e.getNumberOfClicks(), false };
    }
}

InteractiveSlider::InteractiveSlider()
{
    setMouseDragSensitivity (normalDragPixels);
}

InteractiveSlider::~InteractiveSlider() = default;

void InteractiveSlider::setDragPixels (int normalPixels, int finePixels)
{
    normalDragPixels = juce::jmax (1, normalPixels);
    fineDragPixels = juce::jmax (1, finePixels);
}

void InteractiveSlider::setChangeNotificationOnlyOnRelease (bool onlyNotifyOnRelease)
{
    notifyOnlyOnRelease = onlyNotifyOnRelease;
    juce::Slider::setChangeNotificationOnlyOnRelease (onlyNotifyOnRelease);
}

bool InteractiveSlider::dragsByDistance (juce::ModifierKeys mods) const
{
    // JUCE drags by velocity, which ignores the distance, in velocity mode or
    // while Ctrl, Alt or Command is held (either one swaps the two modes unless
    // the slider forbids it; the swap keys are JUCE's defaults, which no owner
    // changes). The press decides which of the two makes the drag: JUCE's
    // velocity drag could not take over later from a value it did not set.
    const auto swapKeysDown = getVelocityModeIsSwappable()
                               && mods.testFlags (juce::ModifierKeys::ctrlAltCommandModifiers);

    if (getVelocityBasedMode() != swapKeysDown)
        return false;

    switch (getSliderStyle())
    {
        case RotaryHorizontalDrag:
        case RotaryVerticalDrag:
        case RotaryHorizontalVerticalDrag:
            return true;

        case LinearHorizontal:
        case LinearVertical:
        case LinearBar:
        case LinearBarVertical:
            return ! getSliderSnapsToMousePosition();

        default:
            return false;
    }
}

void InteractiveSlider::mouseDown (const juce::MouseEvent& e)
{
    altAtMouseDown = e.mods.isAltDown();

    // JUCE returns to the default only on a press with Alt alone (its default
    // single-click modifiers); Alt with Shift or Ctrl is an ordinary press.
    altAloneAtMouseDown = e.mods.withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::altModifier);
    clickActionRanOnRelease = false;
    distanceDragActive = false;
    setMouseDragSensitivity (e.mods.isShiftDown() ? fineDragPixels : normalDragPixels);

    // JUCE would answer an Alt press at once: with its own return-to-default
    // gesture, or by moving a rotary or jump-to-mouse slider to the pointer.
    pressHeldBack = altAtMouseDown && isEnabled() && ! e.mods.isPopupMenu();

    if (! pressHeldBack)
        pressSlider (e);
}

void InteractiveSlider::pressSlider (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);

    // The thumb index is only set while JUCE's drag (and its gesture) runs.
    distanceDragActive = dragsByDistance (e.mods) && getThumbBeingDragged() >= 0;

    if (distanceDragActive)
    {
        anchorPosition = lastDragPosition = e.position;
        anchorProportion = lastDragProportion = valueToProportionOfLength (getValue());
        anchorPixels = getMouseDragSensitivity();
    }
}

void InteractiveSlider::mouseDrag (const juce::MouseEvent& e)
{
    setMouseDragSensitivity (e.mods.isShiftDown() ? fineDragPixels : normalDragPixels);

    if (pressHeldBack)
    {
        if (! e.mouseWasDraggedSinceMouseDown())
            return;

        pressHeldBack = false;
        pressSlider (pressWithoutAlt (e));
    }

    if (! isEnabled())
        return;

    if (distanceDragActive)
        dragByDistance (e);
    else
        juce::Slider::mouseDrag (e);
}

void InteractiveSlider::dragByDistance (const juce::MouseEvent& e)
{
    if (getThumbBeingDragged() < 0)
        return;

    // As in JUCE: a click on a bar slider whose text box is editable belongs to the text box.
    const auto style = getSliderStyle();

    if ((style == LinearBar || style == LinearBarVertical) && e.mouseWasClicked()
         && getTextBoxPosition() != NoTextBox && isTextBoxEditable())
        return;

    if (getMouseDragSensitivity() != anchorPixels)
    {
        anchorPosition = lastDragPosition;
        anchorProportion = lastDragProportion;
        anchorPixels = getMouseDragSensitivity();
    }

    auto proportion = anchorProportion + distanceAlongDrag (style, anchorPosition, e.position) / (double) anchorPixels;

    proportion = (isRotary() && ! getRotaryParameters().stopAtEnd) ? proportion - std::floor (proportion)
                                                                   : juce::jlimit (0.0, 1.0, proportion);
    lastDragPosition = e.position;
    lastDragProportion = proportion;

    const auto value = juce::jlimit (getMinimum(), getMaximum(), proportionOfLengthToValue (proportion));
    setValue (snapValue (value, absoluteDrag), notifyOnlyOnRelease ? juce::dontSendNotification
                                                                   : juce::sendNotificationSync);
}

void InteractiveSlider::mouseUp (const juce::MouseEvent& e)
{
    const auto wasHeldBack = std::exchange (pressHeldBack, false);

    // A held-back press never reached JUCE, so neither does its release.
    if (! wasHeldBack)
        juce::Slider::mouseUp (e);

    distanceDragActive = false;

    const auto altClick = ! e.mouseWasDraggedSinceMouseDown() && (e.mods.isAltDown() || altAtMouseDown);
    altAtMouseDown = false;

    if (altClick)
    {
        clickActionRanOnRelease = true;
        runAltOrDoubleClick (wasHeldBack && altAloneAtMouseDown);
    }
}

void InteractiveSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (std::exchange (clickActionRanOnRelease, false))
        return;

    runAltOrDoubleClick (true);
}

bool InteractiveSlider::canReturnToDefault() const
{
    const auto returnValue = getDoubleClickReturnValue();

    return isDoubleClickReturnEnabled() && getSliderStyle() != IncDecButtons
            && getMinimum() <= returnValue && returnValue <= getMaximum();
}

void InteractiveSlider::runAltOrDoubleClick (bool returnToDefault)
{
    // The owner's callback runs first and outside the slider's gesture: owners
    // reset parameters there in gestures of their own, which must not nest in
    // this one. The return to the default and the re-send then form one gesture.
    if (onAltOrDoubleClick != nullptr)
    {
        const juce::Component::SafePointer<InteractiveSlider> safeThis (this);
        onAltOrDoubleClick();

        if (safeThis == nullptr)
            return;
    }

    const ScopedDragNotification gesture (*this);

    if (returnToDefault && isEnabled() && canReturnToDefault())
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);

    resendValue();
}

void InteractiveSlider::resendValue()
{
    const auto value = getValue();
    const auto minimum = getMinimum(), maximum = getMaximum();
    const auto interval = getInterval();

    auto step = interval > 0.0 ? interval * 0.5 : (maximum - minimum) * 1.0e-6;

    if (! (step > 0.0))
        step = 1.0e-6;

    auto candidate = value + step;

    if (candidate > maximum)
    {
        candidate = value - step;

        if (candidate < minimum)
            candidate = value;
    }

    // A silent step away, so that setting the value back notifies everyone
    // even when it did not change. The slider snaps to its interval by rounding
    // halves up, so half an interval down lands on the value again (always, at
    // the top of the range); then the step is the whole interval.
    if (candidate != value)
    {
        setValue (candidate, juce::dontSendNotification);

        if (getValue() == value && interval > 0.0)
            setValue (candidate > value ? value + interval : value - interval, juce::dontSendNotification);
    }

    setValue (value, juce::sendNotificationSync);
}
