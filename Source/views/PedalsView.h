#pragma once

#include "PedalsViewLayout.h"

#include "editor/InteractiveSlider.h"
#include "editor/ParameterAttachments.h"
#include "editor/TabView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class QorvaneAudioProcessor;

// The "pedals" page: a picture of the pedal board with the KAMI compressor, the
// RAIJU overdrive and the SHI parallel drive. Image knobs sit over the painted
// knob positions, invisible footswitches over the painted footswitches, LED
// pictures light while a pedal is on (and switch it when clicked), a pressed
// footswitch picture shows while a footswitch is held, and an invisible area
// over RAIJU's painted mode switch flips its vintage voicing.
//
// Every control is bound to its parameter; the view keeps no state of its own,
// so the editor only needs to repaint it when the vintage mode changes.
// A picture that failed to load leaves its control in place, drawn plainly.
// Message thread only.
class PedalsView : public TabView
{
public:
    // Where the pictures come from: the embedded ones, or none at all (every
    // control then draws its plain form).
    enum class Pictures { embedded, none };

    explicit PedalsView (QorvaneAudioProcessor&, Pictures = Pictures::embedded);
    ~PedalsView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void paintOverChildren (juce::Graphics&) override;

    //==============================================================================
    // A pedal's LED over its painted lamp: draws the lit picture while its
    // footswitch is on, and a click on it clicks the footswitch.
    class LedImage : public juce::Component,
                     private juce::Button::Listener
    {
    public:
        // The footswitch must outlive the LED.
        LedImage (juce::Button& footswitch, juce::Image image);
        ~LedImage() override;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        void buttonStateChanged (juce::Button*) override;
        void buttonClicked (juce::Button*) override {}

        juce::Image image;
        juce::Button* footswitch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedImage)
    };

    // A hit area over a painted switch: a press with any mouse button flips a
    // boolean parameter in one gesture.
    class InvisibleSwitch : public juce::Component
    {
    public:
        // The tree must outlive the switch.
        InvisibleSwitch (juce::AudioProcessorValueTreeState&, const juce::String& parameterID);

        void mouseDown (const juce::MouseEvent&) override;

    private:
        juce::AudioProcessorValueTreeState* tree;
        juce::String parameterID;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InvisibleSwitch)
    };

    // The pedal knobs: the knob picture turned by the slider's value. Without a
    // picture, a plain dark knob with a pointer.
    class ImageKnobLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        explicit ImageKnobLookAndFeel (juce::Image knobImage);

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle,
                               float rotaryEndAngle, juce::Slider&) override;

    private:
        juce::Image image;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageKnobLookAndFeel)
    };

private:
    // One stomp box's controls. The LED refers to the footswitch, so it is
    // declared after it and goes first; the attachments go before the controls.
    struct Stompbox
    {
        std::vector<std::unique_ptr<InteractiveSlider>> knobs;
        juce::ToggleButton footswitch;
        std::unique_ptr<LedImage> led;
        std::vector<std::unique_ptr<SliderParameterAttachment>> knobAttachments;
        std::unique_ptr<ButtonParameterAttachment> footswitchAttachment;
    };

    // One stomp box's pictures.
    struct PedalPictures
    {
        juce::Image knob, led, pressedSwitch;
    };

    void buildStompbox (const PedalsLayout::PedalSpec&);
    void setUpKnob (InteractiveSlider&, ImageKnobLookAndFeel&);
    void setUpFootswitch (juce::ToggleButton&);
    static void hideFootswitchDrawing (juce::ToggleButton&);
    bool isVintageModeOn() const;
    void drawPlainSwitches (juce::Graphics&) const;

    QorvaneAudioProcessor& processor;

    // Whether the board picture loaded; without it the footswitches, lamps and
    // the mode switch are outlined plainly so that they can still be found.
    bool boardShown = false;

    std::array<PedalPictures, PedalsLayout::numPedals> pictures;
    juce::Image modeSwitchPicture;

    std::array<std::unique_ptr<ImageKnobLookAndFeel>, PedalsLayout::numPedals> knobLooks;

    std::array<Stompbox, PedalsLayout::numPedals> stompboxes;

    // RAIJU's voicing switch, over its painted mode switch.
    std::unique_ptr<InvisibleSwitch> modeSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalsView)
};
