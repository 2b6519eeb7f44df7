#pragma once

#include "SFXView.h"

// A knob drawn from one picture seen from above, its pointer at 12 o'clock in
// the file, turned by the knob's position over its rotary arc and stretched
// over the knob's bounds. Without a picture it draws a plain knob, so the knob
// stays visible and usable. Keeps no per-knob state; message thread only.
class SFXView::ImageKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit ImageKnobLookAndFeel (juce::Image knobImage);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    // The knob drawn when the picture is missing: a dark disc with a light
    // pointer at the angle (radians, 0 = twelve o'clock, clockwise).
    static void drawPlainKnob (juce::Graphics&, juce::Rectangle<float> bounds, float angle);

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageKnobLookAndFeel)
};
