#pragma once

#include "CabSelector.h"
#include "CabViewLayout.h"

#include "editor/InteractiveSlider.h"
#include "editor/OnOffButton.h"
#include "editor/ParameterAttachments.h"
#include "editor/SliderValueLabel.h"
#include "editor/TabView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class QorvaneAudioProcessor;

// The "cabs" page. Its lower half holds the two cabinet slots (a selector, VOL
// and DELAY knobs, an on button and a phase button "PH" each), RANDO between
// the selectors, and the blend ("XY", cab 1 against cab 2) and ROOM sliders
// between the slots. Its upper half is the EQ card: eleven image faders of the
// post-cabinet equaliser and UNMUD, with two large invisible switches under it
// whose lit lamps are pictures. Where everything sits is CabViewLayout.h, from
// which the image tool also draws the page.
//
// The page remembers the blend while one cab is off (the slider then shows the
// cab that plays), and puts it back when both are on again. That memory is the
// page's own, so a restored state (a preset, a host's) resets it to what was
// restored rather than overwriting the restored blend.
//
// Every edit the page makes runs in one begin/set/end gesture. Message thread
// only; the editor calls the update operations when their parameters change
// and tick from its 16 ms timer while the page is visible.
class CabView : public TabView
{
public:
    class EqCard;           // CabEqCard.h

    // Whether the page decodes its embedded pictures; without them every
    // control stays where it is and is drawn plainly.
    enum class Pictures { embedded, none };

    // knobLook draws the four knobs and must outlive the view.
    CabView (QorvaneAudioProcessor&, juce::LookAndFeel& knobLook, Pictures = Pictures::embedded);
    ~CabView() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // The EQ switch is on exactly when cabEqBypass exists and is off.
    void updateEqToggle();

    // Lights or dims the EQ card's two sections from cabEqBypass and unmudOn.
    void updateEqCardState();

    // Keeps the blend memory and cabBlend in step with the two cab switches:
    // one cab going off stores the blend and moves it to the cab that plays;
    // both on again restore it.
    void updateBlendForCabSwitches();

    // Shows the blend that plays: the stored value with both cabs on, the one
    // cab that plays otherwise (0.5 with none); enabled with both on.
    void updateBlendSlider();

    // After a whole state was restored: the blend memory takes the restored
    // blend and cab switches as they are, writing nothing.
    void followRestoredBlend();

    // nowMs: juce::Time::getMillisecondCounter; unmudActivity 0..1.
    void tick (juce::uint32 nowMs, float unmudActivity);

    //==============================================================================
    // The two selectors, by slot (2 is cab 2, anything else cab 1).
    CabSelector* getSelector (int slot) const noexcept   { return slot == 2 ? cab2Selector.get() : cab1Selector.get(); }

    // Puts a slot's selector on a user entry or a factory cabinet, as a preset
    // names it: the index is raised to 1 and clamped to its list; a user entry
    // with an empty bank falls back to factory cabinet 1, and forceFactory
    // always selects factory cabinet 1.
    void restoreCabSelection (int slot, bool useUser, int index, bool forceFactory);

    // Both selectors show what their slots play now (after a restored state or
    // a bank change).
    void refreshSelectors();

    // Stops the selectors' running user impulse-response loads, whose results
    // are then dropped (a restored state stands).
    void cancelUserIRLoads();

    // RANDO: each selector moves to a random other entry of its list.
    void randomizeCabs();

    //==============================================================================
    juce::Rectangle<int> getEqSwitchBounds() const       { return eqSwitch.getBounds(); }
    juce::Rectangle<int> getUnmudSwitchBounds() const    { return unmudSwitch.getBounds(); }

    // What the tests read and click.
    EqCard& getEqCard() noexcept                          { return *eqCard; }
    juce::TextButton& getEqSwitch() noexcept              { return eqSwitch; }
    juce::TextButton& getUnmudSwitch() noexcept           { return unmudSwitch; }
    juce::TextButton& getRandoButton() noexcept           { return randoButton; }
    InteractiveSlider& getVolumeKnob (int slot) noexcept  { return slotControls (slot).volumeKnob; }
    InteractiveSlider& getDelayKnob (int slot) noexcept   { return slotControls (slot).delayKnob; }
    juce::Button& getOnButton (int slot) noexcept         { return *slotControls (slot).onButton; }
    juce::Button& getPhaseButton (int slot) noexcept      { return *slotControls (slot).phaseButton; }
    juce::Label& getVolumeLabel (int slot) noexcept       { return slotControls (slot).volumeLabel; }
    juce::Label& getDelayLabel (int slot) noexcept        { return slotControls (slot).delayLabel; }
    InteractiveSlider& getBlendSlider() noexcept          { return blendSlider; }
    InteractiveSlider& getRoomSlider() noexcept           { return roomSlider; }
    juce::Label& getBlendLabel() noexcept                 { return blendLabel; }
    juce::Label& getRoomLabel() noexcept                  { return roomLabel; }
    float getSavedBlend() const noexcept                  { return savedBlend; }

    //==============================================================================
    // The "PH" button: shows a phase-invert switch, red while it is on.
    class PhaseFlipButton : public juce::TextButton
    {
    public:
        // The tree must outlive the button.
        PhaseFlipButton (juce::AudioProcessorValueTreeState&, juce::String parameterID);

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        bool isParameterOn() const;

        juce::AudioProcessorValueTreeState& tree;
        juce::String parameterID;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseFlipButton)
    };

    // The page's fonts, inherited by every child without a look of its own.
    class CabViewLNF : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        juce::Font getLabelFont (juce::Label&) override;
        juce::Font getPopupMenuFont() override;
    };

    // The blend and ROOM sliders: a thin track, a white fill up to the thumb
    // (unless the slider's property "vyrHideProgressFill" is set, or it is
    // disabled) and a white round thumb with a soft shadow.
    class XYSliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPos, float minSliderPos, float maxSliderPos,
                               juce::Slider::SliderStyle, juce::Slider&) override;
    };

    // The blend label's text for a blend value (0 = all cab 1).
    static juce::String blendText (float blend);

    // The ROOM label's text while the slider moves.
    static juce::String roomText (double value);

private:
    // One slot's controls, in the order they are built.
    struct SlotControls
    {
        InteractiveSlider volumeKnob, delayKnob;
        std::unique_ptr<PhaseFlipButton> phaseButton;
        std::unique_ptr<OnOffButton> onButton;
        juce::Label volumeLabel, delayLabel;
        std::unique_ptr<SliderValueLabel> volumeValue, delayValue;
        std::unique_ptr<SliderParameterAttachment> volumeAttachment, delayAttachment;
        std::unique_ptr<ButtonParameterAttachment> phaseAttachment, onAttachment;
    };

    SlotControls& slotControls (int slot) noexcept        { return slotControlsBySlot[slot == 2 ? 1 : 0]; }

    void buildSlot (int slotIndex);
    void setUpKnob (InteractiveSlider&, juce::Label&, const char* caption);
    void setUpLinearSlider (InteractiveSlider&);
    void setUpCaption (juce::Label&);
    void eqSwitchClicked();
    void updateBlendLabel();
    void setBlendParameter (float normalisedValue);
    bool isRawOn (const std::atomic<float>*) const;
    bool isEqOn() const;
    void drawPlainParts (juce::Graphics&) const;

    std::unique_ptr<EqCard> eqCard;
    juce::TextButton eqSwitch, unmudSwitch, randoButton;
    std::unique_ptr<ButtonParameterAttachment> unmudAttachment;
    juce::AudioParameterBool* cabEqBypass = nullptr;
    float lastUnmudActivity = 0.0f;
    std::unique_ptr<CabViewLNF> viewLookAndFeel;

    QorvaneAudioProcessor& processor;
    juce::LookAndFeel& knobLookAndFeel;

    const std::atomic<float>* cab1OnValue = nullptr;
    const std::atomic<float>* cab2OnValue = nullptr;
    const std::atomic<float>* unmudOnValue = nullptr;
    const std::atomic<float>* eqBypassValue = nullptr;
    const std::atomic<float>* blendValue = nullptr;
    juce::RangedAudioParameter* blendParameter = nullptr;

    juce::Image eqLampPicture, unmudLampPicture;
    bool backgroundShown = false;

    std::unique_ptr<CabSelector> cab1Selector, cab2Selector;

    std::array<SlotControls, 2> slotControlsBySlot;

    InteractiveSlider blendSlider, roomSlider;
    juce::Label blendLabel, roomLabel;
    std::unique_ptr<SliderValueLabel> roomValue;
    std::unique_ptr<SliderParameterAttachment> blendAttachment, roomAttachment;

    // The blend to restore when both cabs are on again, and whether both were
    // on at the last look (the page's blend memory).
    float savedBlend = 0.0f;
    bool bothCabsWereOn = true;

    std::unique_ptr<XYSliderLookAndFeel> xySliderLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabView)
};
