#include "QorvaneAudioProcessorEditor.h"

#include "Palette.h"
#include "UiAnimations.h"

void QorvaneAudioProcessorEditor::MasterKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                                          float, float rotaryStartAngle,
                                                                          float rotaryEndAngle, juce::Slider& slider)
{
    static const auto trackColour = juce::Colour::fromString ("#FF5A5A5A");

    auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (2.0f);
    auto centre = area.getCentre();
    auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    auto enabled = slider.isEnabled();

    auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    auto valueAngle = rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle);

    auto ringInset = juce::jmax (0.2f * radius, 1.0f);
    auto arcRadius = radius - juce::jmax (0.06f * radius, 1.0f);
    auto stroke = juce::jlimit (2.0f, 6.0f, 0.18f * radius) * 0.5f;
    juce::PathStrokeType arcStroke (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (enabled ? trackColour : trackColour.withAlpha ((juce::uint8) 89));
    g.strokePath (track, arcStroke);

    auto valueColour = enabled ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 128);

    juce::Path value;
    value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour (valueColour);
    g.strokePath (value, arcStroke);

    // Below about 8 px the track and ring leave no room for a body.
    auto knobRadius = juce::jmax (0.0f, radius - stroke - ringInset);
    auto body = juce::Rectangle<float> (2.0f * knobRadius, 2.0f * knobRadius).withCentre (centre);

    // A registered knob's hover amount only fades out after it is disabled; a
    // disabled knob must not look hovered even for that moment.
    g.setColour (enabled ? hoverColour (slider, slider.isMouseOver (true), Palette::panel, Palette::panelHover)
                         : Palette::panel);
    g.fillEllipse (body);

    g.setColour (juce::Colour (0x8c000000u));
    g.drawEllipse (body, juce::jmax (0.06f * knobRadius, 1.0f));
    g.setColour (juce::Colour (0x14ffffffu));
    g.drawEllipse (body.reduced (1.0f), juce::jmax (0.02f * knobRadius, 1.0f));

    // On small knobs the offset from the rim would pass through the centre and
    // put the dot on the far side, pointing away from the value.
    auto dotDiameter = juce::jlimit (2.5f, 6.5f, 0.2f * knobRadius);
    auto dotDistance = juce::jmax (0.0f, knobRadius - 0.6f * dotDiameter - 4.0f);
    auto dotCentre = centre.getPointOnCircumference (dotDistance, valueAngle);
    g.setColour (valueColour);
    g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (dotCentre));
}
