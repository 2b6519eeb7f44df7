/*
 * Draws a rotary knob by turning one picture about the knob's centre, and falls back to a vector
 * disc with a pointer when the picture is invalid.
 */
#include "ImageKnobLookAndFeel.h"

#include "editor/Palette.h"

SFXView::ImageKnobLookAndFeel::ImageKnobLookAndFeel (juce::Image knobImage)
    : image (std::move (knobImage))
{
}

void SFXView::ImageKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                      float sliderPos, float rotaryStartAngle,
                                                      float rotaryEndAngle, juce::Slider&)
{
    // The position maps linearly onto the arc: with an arc from -2.4 to 2.4 radians, position 0.5
    // gives angle 0, the picture as stored.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::Rectangle<float> bounds ((float) x, (float) y, (float) width, (float) height);

    if (! image.isValid())
    {
        drawPlainKnob (g, bounds, angle);
        return;
    }

    // The saved state undoes the rotation when this scope ends, so later drawing on the same
    // context is not turned.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (angle, bounds.getCentreX(), bounds.getCentreY()));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, bounds, juce::RectanglePlacement::stretchToFit);
}

void SFXView::ImageKnobLookAndFeel::drawPlainKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float angle)
{
    const auto side = juce::jmin (bounds.getWidth(), bounds.getHeight());
    // The disc is the largest centred square, inset by 12% of its side on each edge, so a 64 x 64
    // knob gets a disc about 48.6 px across.
    const auto disc = bounds.withSizeKeepingCentre (side, side).reduced (side * 0.12f);

    if (disc.isEmpty())
        return;

    g.setColour (Palette::deep);
    g.fillEllipse (disc);
    g.setColour (Palette::panelHover);
    g.drawEllipse (disc.reduced (1.0f), 2.0f);

    const auto centre = disc.getCentre();
    const auto radius = disc.getWidth() * 0.5f;
    // Screen y grows downward, so angle 0 points straight up, and the pointer runs from 30% to 85%
    // of the radius.
    const auto direction = juce::Point<float> (std::sin (angle), -std::cos (angle));

    g.setColour (UiColours::offWhite);
    g.drawLine (juce::Line<float> (centre + direction * (radius * 0.3f), centre + direction * (radius * 0.85f)), 3.0f);
}
