#pragma once

#include "AmpViewLayout.h"

#include "editor/InteractiveSlider.h"
#include "editor/ParameterAttachments.h"
#include "editor/TabView.h"

#include <array>
#include <atomic>
#include <memory>

class QorvaneAudioProcessor;

// The amps tab: one panel that shows the 777 or the 7170 model, as the boolean
// parameter channelSwitch selects (on = 7170). Both models share nine knobs and
// five toggles; on a model change the editor asks the view to bind them to the
// other model's parameters, and the layout moves the knobs to that model's
// places and gives them its knob picture. The power lamp doubles as the amp
// section's bypass switch (tabBypassAmp); a "+"/"-" button opens the advanced
// card (HPF, TIGHT, BRIGHT, SAG, 6L6/EL84, SAFE); an invisible button over the
// other model's icon switches the model. Coordinates: AmpViewLayout.h.
//
// Message thread only. Painting and layout read channelSwitch and tabBypassAmp
// from their raw atomics, so a repaint shows a new model at once, while the
// bindings follow with the editor's refresh.
class AmpView : public TabView
{
public:
    // A knob drawn from one picture seen from above, turned to the value. With
    // no picture it draws a plain knob, so the control stays usable.
    class KnobLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        explicit KnobLookAndFeel (juce::Image knobImage);

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle,
                               float rotaryEndAngle, juce::Slider&) override;

    private:
        juce::Image image;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobLookAndFeel)
    };

    // The floating card behind the advanced toggles; it only paints.
    class AdvancedAmpCard : public juce::Component
    {
    public:
        AdvancedAmpCard();
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedAmpCard)
    };

    // Whether the view decodes its embedded pictures; without them every control
    // stays where it is and is drawn plainly.
    enum class Pictures { embedded, none };

    explicit AmpView (QorvaneAudioProcessor&, Pictures = Pictures::embedded);
    ~AmpView() override;

    // Attaches the nine knobs and the five model toggles to the chosen model's
    // parameters (SAFE stays on safeMode) and sets the knobs' tooltips. A knob
    // held in a drag keeps its parameter until it is released, so its gesture
    // ends on the parameter it began on.
    void bindChannelControls (bool use7170);

    // The power-amp toggle reads "6L6" or "EL84" from the current model's
    // parameter; then the view lays itself out again.
    void updatePowerAmpLabel();

    // Opens the advanced card when it is hidden, closes it when it is shown.
    void toggleAdvancedCard();

    // Every picture but the other model's face.
    juce::Array<juce::Image> getPicturesToShow() const override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    //==============================================================================
    // What the editor's tests read.
    static constexpr size_t numKnobs = AmpViewLayout::knobs.size();
    static constexpr size_t numToggles = AmpViewLayout::toggles.size();

    InteractiveSlider& getKnob (size_t index) noexcept           { return knobs[index]; }
    juce::TextButton& getToggle (size_t index) noexcept          { return toggles[index]; }
    juce::TextButton& getAdvancedButton() noexcept               { return advancedButton; }
    juce::TextButton& getModelSwitch() noexcept                  { return modelSwitch; }
    AdvancedAmpCard& getAdvancedCard() noexcept                  { return advancedCard; }
    const KnobLookAndFeel& getKnobLookAndFeel (bool use7170) const noexcept { return use7170 ? amp7170KnobLook : kleanKnobLook; }

private:
    juce::Image addEmbeddedPicture (Pictures, const char* resourceName);
    bool isShowing7170() const;
    bool isAmpBypassed() const;
    void attachKnob (size_t index, bool use7170);
    void flipParameter (Param);
    void drawLamp (juce::Graphics&, bool use7170);
    void drawModelIcon (juce::Graphics&, bool use7170);
    int toggleWidth (size_t index) const;

    //==============================================================================
    QorvaneAudioProcessor& processor;

    std::atomic<float>* channelSwitch = nullptr;
    std::atomic<float>* ampBypass = nullptr;

    juce::Image kleanBackground, amp7170Background;
    juce::Image kleanKnobImage, amp7170KnobImage;
    juce::Image amp7170PowerLamp, amp7170AllOnLamp, kleanLamp;
    juce::Image kleanIcon, amp7170Icon;

    std::array<InteractiveSlider, numKnobs> knobs;
    std::array<std::unique_ptr<SliderParameterAttachment>, numKnobs> knobAttachments;

    // The model a held knob takes on release (see bindChannelControls).
    std::array<bool, numKnobs> rebindOnRelease {};
    bool boundTo7170 = false;

    KnobLookAndFeel kleanKnobLook, amp7170KnobLook;

    // In the card's order: HPF, TIGHT, BRIGHT, SAG, power amp, SAFE.
    std::array<juce::TextButton, numToggles> toggles;
    std::array<std::unique_ptr<ButtonParameterAttachment>, numToggles> toggleAttachments;

    AdvancedAmpCard advancedCard;
    juce::TextButton advancedButton { "advanced" };
    juce::TextButton modelSwitch { "A" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpView)
};
