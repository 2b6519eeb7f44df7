#pragma once

#include "SFXView.h"

// The rack's picture switches. Each holds its state in an inner toggle button
// (not a child: it only keeps the state and performs the clicks), bound to a
// boolean parameter, and repaints whenever that state changes, whether by a
// click, the host or a preset. A click anywhere on the switch toggles the
// inner button asynchronously; the attachment then writes the parameter in one
// gesture. Without its picture a switch draws a plain toggle showing its
// state, so it stays visible and usable. Message thread only.
//
// The owner may enable or disable the switch and its inner button and set the
// inner button's toggle state itself (the stereo switch on a mono layout).

//==============================================================================
// One picture, shown in one state of the parameter: while it is on, or while it
// is off with invertDrawing set. Without drawOnlyInOneState it always shows.
class SFXView::ImageToggleButton : public juce::Component,
                                   private juce::Button::Listener
{
public:
    ImageToggleButton (juce::AudioProcessorValueTreeState&, const juce::String& parameterID,
                       juce::Image image, bool drawOnlyInOneState);
    ~ImageToggleButton() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::ToggleButton button;

    // Show the picture while the parameter is off rather than on.
    bool invertDrawing = false;

private:
    void buttonStateChanged (juce::Button*) override;
    void buttonClicked (juce::Button*) override {}

    std::unique_ptr<ButtonParameterAttachment> attachment;
    juce::Image image;
    const bool drawOnlyInOneState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageToggleButton)
};

//==============================================================================
// Two pictures: the off picture while the parameter is off, the on picture
// while it is on; an empty picture shows nothing in its state (a lamp with
// nothing to show when off). Only with neither picture does the switch draw
// plainly.
class SFXView::ImageStateButton : public juce::Component,
                                  private juce::Button::Listener
{
public:
    ImageStateButton (juce::AudioProcessorValueTreeState&, const juce::String& parameterID,
                      juce::Image offImage, juce::Image onImage);
    ~ImageStateButton() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::ToggleButton button;

private:
    void buttonStateChanged (juce::Button*) override;
    void buttonClicked (juce::Button*) override {}

    std::unique_ptr<ButtonParameterAttachment> attachment;
    juce::Image offImage, onImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageStateButton)
};
