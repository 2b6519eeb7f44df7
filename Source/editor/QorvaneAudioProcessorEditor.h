#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QorvaneAudioProcessor;

// The plug-in's window: a fixed 992 x 720 editor. It reaches the processor only
// through the parameter tree, its change broadcaster and its public operations.
class QorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 992;
    static constexpr int editorHeight = 720;

    // The flat dark rotary look of the INPUT, GATE and OUTPUT knobs, also handed
    // to the cabinet page for its knobs: a grey track with a white value arc,
    // a body that brightens on hover and a white pointer dot.
    class MasterKnobLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle,
                               float rotaryEndAngle, juce::Slider&) override;
    };

    // The preset bar's fonts.
    class PresetBarLNF : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getPopupMenuFont() override;
        juce::Font getLabelFont (juce::Label&) override;
    };

    explicit QorvaneAudioProcessorEditor (QorvaneAudioProcessor&);
    ~QorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    QorvaneAudioProcessor& qorvaneProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvaneAudioProcessorEditor)
};
