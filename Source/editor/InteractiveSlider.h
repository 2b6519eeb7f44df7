#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every knob and fader of the editor: a juce::Slider with a normal and a fine
// (Shift) drag distance and one extra callback for an Alt-click without a drag
// or a double-click, after which the slider re-sends its value so that its
// listeners hear about the gesture even when the value stays the same.
//
// Drags whose law depends on the drag distance (the rotary drag styles, and the
// linear styles that do not jump to the mouse) are computed here, from an anchor
// that moves whenever the distance changes, so pressing or releasing Shift
// mid-drag changes the rate from that point on instead of re-scaling the whole
// drag. JUCE still starts and ends the drag, so a drag is one gesture. A drag
// that JUCE makes by velocity (Ctrl held at the press) stays JUCE's own.
//
// An Alt press is held back until the mouse moves: released in place it is the
// Alt-click (the return value when Alt was held alone, as JUCE has it; then the
// callback and the re-send; all in one gesture); moved, it becomes an ordinary
// drag from the press point.
// Message thread only.
class InteractiveSlider : public juce::Slider
{
public:
    InteractiveSlider();
    ~InteractiveSlider() override;

    // Runs on an Alt-click without a drag and on a double-click, before the
    // slider re-sends its value.
    std::function<void()> onAltOrDoubleClick;

    // Pixels of drag for the whole range, without and with Shift (500 and 4000
    // unless an owner sets others).
    void setDragPixels (int normalPixels, int finePixels);
    int getNormalDragPixels() const noexcept { return normalDragPixels; }
    int getFineDragPixels() const noexcept   { return fineDragPixels; }

    // juce::Slider's setting, remembered here because this slider makes the
    // distance-based drags itself and must then hold the notifications back too.
    void setChangeNotificationOnlyOnRelease (bool onlyNotifyOnRelease);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void pressSlider (const juce::MouseEvent&);
    void dragByDistance (const juce::MouseEvent&);
    void runAltOrDoubleClick (bool returnToDefault);
    bool canReturnToDefault() const;
    void resendValue();
    bool dragsByDistance (juce::ModifierKeys pressModifiers) const;

    int normalDragPixels = 500, fineDragPixels = 4000;
    bool altAtMouseDown = false, altAloneAtMouseDown = false;

    // An Alt press that the slider has not seen yet (see the class comment).
    bool pressHeldBack = false;

    // The release of this press already ran the Alt-click, so the double-click
    // that JUCE reports right after it does not run it a second time.
    bool clickActionRanOnRelease = false;

    bool notifyOnlyOnRelease = false;

    // The distance-based drag: value proportion (0..1) at the anchor, the
    // anchor's position and the pixels in force since then; the last event's
    // position and proportion become the new anchor when the pixels change.
    bool distanceDragActive = false;
    juce::Point<float> anchorPosition, lastDragPosition;
    double anchorProportion = 0.0, lastDragProportion = 0.0;
    int anchorPixels = 500;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractiveSlider)
};
