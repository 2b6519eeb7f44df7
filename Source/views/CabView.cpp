/*
 * Builds the cabinet page: two cab slots, each with an IR selector, on and phase buttons and
 * volume and delay knobs, plus the blend and room sliders, the EQ card with its EQ and unmud
 * switches, and the RANDO button. Most controls follow their parameters through attachments. Raw
 * parameter atomics, read directly, drive the lamps, the EQ switch and the blend slider's forced
 * positions. The owner's tick advances the value labels, the EQ card and the selectors' flashes
 * each frame. updateBlendForCabSwitches keeps the two-cab blend aside while only one cab plays,
 * and followRestoredBlend resets that memory after a restore.
 */
#include "CabView.h"

#include "CabEqCard.h"

#include "editor/ControlCallbacks.h"
#include "editor/EditorLooks.h"
#include "editor/EmbeddedFonts.h"
#include "editor/Palette.h"
#include "editor/UiAnimations.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"

#include <cmath>

namespace
{
    using namespace CabViewLayout;

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    // With Pictures::none every picture gets an empty resource, so nothing is read from the
    // embedded data and the painting code falls back to its plain forms.
    EmbeddedResource resourceFor (const char* resourceName, CabView::Pictures source)
    {
        return source == CabView::Pictures::none ? EmbeddedResource {} : getEmbeddedResource (resourceName);
    }

    constexpr float captionFontHeight = 18.0f;
    // The hold and fade times handed to every SliderValueLabel on this page.
    constexpr double valueHoldSeconds = 1.5, valueFadeSeconds = 0.15;
    constexpr float buttonCorner = 12.0f;

    // A raw value's text with that many decimals and a unit straight after it;
    // empty for a parameter the tree lacks.
    std::function<juce::String()> rawValueText (const std::atomic<float>* value, int decimals, const char* unit)
    {
        // The atomic is read on each call, so the text shows the parameter's current value rather
        // than the slider's. For example, 12.5 with 1 decimal and "dB" gives "12.5dB".
        return [value, decimals, unit]() -> juce::String
        {
            return value != nullptr ? juce::String (value->load(), decimals) + unit : juce::String();
        };
    }

    // Keeps a knob's hover highlight while it is dragged, after the handlers
    // already installed.
    void latchHoverWhileDragging (InteractiveSlider& knob)
    {
        // The earlier handler is captured by value and runs first. A handler assigned after this
        // call replaces the whole chain.
        knob.onDragStart = [&knob, previous = knob.onDragStart]
        {
            if (previous != nullptr)
                previous();

            setHoverLatched (knob, true);
        };

        knob.onDragEnd = [&knob, previous = knob.onDragEnd]
        {
            if (previous != nullptr)
                previous();

            // The latch stays only while the pointer is still over the knob or one of its
            // children.
            setHoverLatched (knob, knob.isMouseOver (true));
        };
    }

    void keepKeysForEditor (juce::Button& b)
    {
        // The keys stay with the editor's shortcuts and the host: a focused
        // button would take Return for a click.
        b.setWantsKeyboardFocus (false);
        b.setMouseClickGrabsKeyboardFocus (false);
    }

    // The plain forms of the painted parts, for a page without its pictures.
    void drawPlainLamp (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
    {
        // An 18 x 18 dot centred 12 px above the area's centre. For an area at 0,0 sized 100 x 60,
        // the centre is (50, 30), so the dot spans x 41..59 and y 9..27.
        const auto lamp = juce::Rectangle<float> (18.0f, 18.0f).withCentre (area.getCentre().translated (0.0f, -12.0f));
        g.setColour (colour);
        g.fillEllipse (lamp);
    }
}

//==============================================================================
CabView::PhaseFlipButton::PhaseFlipButton (juce::AudioProcessorValueTreeState& state, juce::String id)
    : tree (state), parameterID (std::move (id))
{
    // A click flips the toggle. The attachment made in buildSlot carries that change to the
    // parameter.
    setClickingTogglesState (true);
    registerHover (*this, false);
}

bool CabView::PhaseFlipButton::isParameterOn() const
{
    // Read on every paint. A parameter the tree lacks reads as off, and values above 0.5 count as
    // on.
    auto* value = tree.getRawParameterValue (parameterID);
    return value != nullptr && value->load() > 0.5f;
}

void CabView::PhaseFlipButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto hover = getHoverAmount (*this, shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown);

    // Pressed: the hover grey brightened by 0.05, #FF545454.
    const auto fill = shouldDrawButtonAsDown ? Palette::panelHover.brighter (0.05f)
                                             : Palette::panel.interpolatedWith (Palette::panelHover, hover);
    g.setColour (fill);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), buttonCorner);

    // The label colour follows the parameter rather than the button's toggle state.
    g.setColour (isParameterOn() ? Palette::accent : juce::Colours::white);
    g.setFont (makeMontserratMediumFont (captionFontHeight));
    g.drawText ("PH", getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
juce::Font CabView::CabViewLNF::getTextButtonFont (juce::TextButton&, int)  { return makeMontserratMediumFont (captionFontHeight); }
// Combo boxes and labels share the medium caption face with text buttons. Only the popup menu uses
// the light face.
juce::Font CabView::CabViewLNF::getComboBoxFont (juce::ComboBox&)          { return makeMontserratMediumFont (captionFontHeight); }
juce::Font CabView::CabViewLNF::getLabelFont (juce::Label&)                { return makeMontserratMediumFont (captionFontHeight); }
juce::Font CabView::CabViewLNF::getPopupMenuFont()                         { return makeMontserratLightFont (captionFontHeight); }

void CabView::XYSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                     float sliderPos, float, float,
                                                     juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The track is at most 4 px tall, never negative, and centred vertically. A 3 px slider gets a
    // 3 px track; a 20 px slider gets a 4 px one.
    const auto trackHeight = juce::jmax (0.0f, juce::jmin (4.0f, (float) height));
    const auto centreY = (float) y + (float) height * 0.5f;
    const juce::Rectangle<float> track ((float) x, centreY - trackHeight * 0.5f, (float) width, trackHeight);

    g.setColour (Palette::track);
    g.fillRoundedRectangle (track, 3.0f);

    // Set on the blend slider in the constructor, so the blend shows only its track and thumb.
    const bool hideFill = (bool) slider.getProperties().getWithDefault ("vyrHideProgressFill", false);

    if (slider.isEnabled() && ! hideFill)
    {
        g.setColour (juce::Colours::white);
        // The white fill runs from the track's left edge to the thumb's centre. A disabled slider
        // gets none.
        g.fillRoundedRectangle (track.withWidth (juce::jmax (0.0f, sliderPos - (float) x)), 3.0f);
    }

    // A soft shadow on both sides of the thumb, darker to the left and right
    // of it, in two passes.
    const auto thumbX = sliderPos - 8.0f;

    struct Pass { float factor, alphaRight, alphaLeft; };

    // The first pass is wider (w = 15.2) and fainter; the second is narrower (w = 11.2) and
    // darker. In both passes the left shadow is stronger than the right.
    for (const auto pass : { Pass { 0.95f, 0.12f, 0.22f }, Pass { 0.7f, 0.18f, 0.32f } })
    {
        const auto w = 16.0f * pass.factor;

        // Each shadow ellipse sticks out 72% of its width beyond the thumb's edge. Its gradient
        // fades from the edge nearest the thumb to transparent at the far side.
        const juce::Rectangle<float> left (thumbX - 0.72f * w, centreY - 7.2f, w, 14.4f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (pass.alphaLeft), left.getRight(), centreY,
                                                 juce::Colours::transparentBlack, left.getX(), centreY, false));
        g.fillEllipse (left);

        const juce::Rectangle<float> right (thumbX + 16.0f - 0.28f * w, centreY - 7.2f, w, 14.4f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (pass.alphaRight), right.getX(), centreY,
                                                 juce::Colours::transparentBlack, right.getRight(), centreY, false));
        g.fillEllipse (right);
    }

    g.setColour (juce::Colours::white);
    // The 16 x 16 thumb is centred on sliderPos and drawn last, over the shadows.
    g.fillEllipse (thumbX, centreY - 8.0f, 16.0f, 16.0f);
}

juce::String CabView::blendText (float blend)
{
    // A host can leave a NaN in the parameter, and the slider takes it: it
    // reads as the default, all cab 1, before any integer is made of it.
    if (! std::isfinite (blend))
        blend = 0.0f;

    // Only the exact ends get cab names. Any value strictly between them gets a percentage split.
    if (blend == 0.0f)
        return "100% CAB 1";

    if (blend == 1.0f)
        return "100% CAB 2";

    // Single precision and truncated: 0.33 gives 66.99999, so 66% / 34%.
    const float product = (1.0f - blend) * 100.0f;
    // For example, 0.5 gives 50, so "50% / 50%". 0.001 gives 99.9, truncated to "99% / 1%".
    const int cab1Share = (int) product;
    return juce::String (cab1Share) + "% / " + juce::String (100 - cab1Share) + "%";
}

juce::String CabView::roomText (double value)
{
    // Ties round to even, as the room level's percentages do everywhere. A
    // host's NaN, which the slider takes, reads as the default, no room.
    const double level = std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : 0.0;
    // Out-of-range values are clamped first. For example, 0.125 gives 12.5, rounded to "12%",
    // while 0.375 gives 37.5, rounded to "38%".
    return juce::String ((int) std::nearbyint (level * 100.0)) + "%";
}

//==============================================================================
CabView::CabView (QorvaneAudioProcessor& p, juce::LookAndFeel& knobLook, Pictures source)
    : TabView (resourceFor (backgroundImage, source).data, resourceFor (backgroundImage, source).size),
      processor (p),
      knobLookAndFeel (knobLook)
{
    auto& tree = processor.getValueTreeState();
    // Read once here. paint uses it to decide whether the plain parts are drawn.
    backgroundShown = hasBackground();

    const auto picture = [this, source] (const char* resourceName)
    {
        const auto resource = resourceFor (resourceName, source);
        return addPicture (resource.data, resource.size);
    };

    EqCard::ThumbPictures thumbs;

    // Each thumb picture is stored at its Thumb enum position, and the set is moved into the EQ
    // card when the card is built.
    for (auto thumb : { Thumb::green, Thumb::white, Thumb::pink, Thumb::off })
        thumbs[(size_t) thumb] = picture (thumbImage (thumb));

    eqLampPicture = picture (eqLampImage);
    unmudLampPicture = picture (unmudLampImage);

    // Any of these is null when the tree lacks the parameter, and every reader here checks for
    // that before loading.
    cab1OnValue = tree.getRawParameterValue (idOf (Param::cab1On));
    cab2OnValue = tree.getRawParameterValue (idOf (Param::cab2On));
    unmudOnValue = tree.getRawParameterValue (idOf (Param::unmudOn));
    eqBypassValue = tree.getRawParameterValue (idOf (Param::cabEqBypass));
    blendValue = tree.getRawParameterValue (idOf (Param::cabBlend));
    blendParameter = tree.getParameter (idOf (Param::cabBlend));
    // This stays null unless the parameter is an AudioParameterBool. isEqOn then always reports
    // off.
    cabEqBypass = dynamic_cast<juce::AudioParameterBool*> (tree.getParameter (idOf (Param::cabEqBypass)));

    viewLookAndFeel = std::make_unique<CabViewLNF>();
    setLookAndFeel (viewLookAndFeel.get());
    setOpaque (false);
    // Created before setUpLinearSlider hands its pointer to both sliders further down.
    xySliderLookAndFeel = std::make_unique<XYSliderLookAndFeel>();

    cab1Selector = std::make_unique<CabSelector> (processor, idOf (Param::cab1Index));
    cab2Selector = std::make_unique<CabSelector> (processor, idOf (Param::cab2Index));

    for (auto* selector : { cab1Selector.get(), cab2Selector.get() })
    {
        addAndMakeVisible (*selector);

        // The bank belongs to both slots: a load from either selector re-points
        // the other one's slot too.
        selector->onBankChanged = [safeThis = juce::Component::SafePointer<CabView> (this)]
        {
            // The SafePointer makes a callback that arrives after the view is deleted do nothing.
            if (safeThis != nullptr)
                safeThis->refreshSelectors();
        };
    }

    for (int slotIndex = 0; slotIndex < 2; ++slotIndex)
        buildSlot (slotIndex);

    setUpLinearSlider (blendSlider);
    setUpLinearSlider (roomSlider);
    // Only the blend slider hides its white fill; the room slider keeps it.
    blendSlider.getProperties().set ("vyrHideProgressFill", true);

    setUpCaption (roomLabel);
    roomValue = std::make_unique<SliderValueLabel> (roomSlider, roomLabel,
                                                    [this] { return roomText (roomSlider.getValue()); },
                                                    true, roomCaption, valueHoldSeconds, valueFadeSeconds);
    setUpCaption (blendLabel);

    blendSlider.onValueChange = [this] { updateBlendLabel(); };
    // Sets the label once at construction, before any value change has happened.
    updateBlendLabel();

    // Attachments are made only for parameters that exist; without one, the control is left
    // unbound.
    if (blendParameter != nullptr)
        blendAttachment = std::make_unique<SliderParameterAttachment> (*blendParameter, blendSlider, tree.undoManager);

    if (auto* room = tree.getParameter (idOf (Param::shortRoomMix)))
        roomAttachment = std::make_unique<SliderParameterAttachment> (*room, roomSlider, tree.undoManager);

    // The blend put back when both cabs are on again. It falls back to 0.5 without a parameter.
    savedBlend = blendParameter != nullptr ? blendParameter->getValue() : 0.5f;
    // Runs after the attachment, so the forced end or middle position for one or no cab overrides
    // the attached value on screen.
    updateBlendSlider();

    eqCard = std::make_unique<EqCard> (processor, std::move (thumbs));
    addAndMakeVisible (*eqCard);

    // Both switches are bare hit areas with no text and a look and feel that draws nothing. Their
    // state is shown by the lamps in paintOverChildren.
    for (auto* sectionSwitch : { &eqSwitch, &unmudSwitch })
    {
        addAndMakeVisible (*sectionSwitch);
        sectionSwitch->setClickingTogglesState (true);
        sectionSwitch->setButtonText ({});
        sectionSwitch->setLookAndFeel (&getNoDrawLookAndFeel());
        keepKeysForEditor (*sectionSwitch);
    }

    // The EQ switch has no attachment. Its state is copied from the bypass parameter, inverted.
    updateEqToggle();

    if (auto* unmud = tree.getParameter (idOf (Param::unmudOn)))
        unmudAttachment = std::make_unique<ButtonParameterAttachment> (*unmud, unmudSwitch, tree.undoManager);

    addAndMakeVisible (randoButton);
    randoButton.setClickingTogglesState (false);
    randoButton.setButtonText ("RANDO");
    randoButton.setLookAndFeel (&getRandoButtonLookAndFeel());
    registerHover (randoButton, false);
    randoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    randoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    randoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    keepKeysForEditor (randoButton);

    randoButton.onClick = [this] { randomizeCabs(); };
    eqSwitch.onClick = [this] { eqSwitchClicked(); };

    updateEqToggle();
    repaint (eqSwitch.getBounds());
    // Pushes the EQ and unmud states into the card before it is first shown.
    updateEqCardState();
}

CabView::~CabView()
{
    // A control held now ends its drag as it dies, with nothing of this view
    // left to run. The value labels would hand the callbacks back, so they go
    // first.
    roomValue.reset();

    for (auto& slot : slotControlsBySlot)
    {
        slot.volumeValue.reset();
        slot.delayValue.reset();
    }

    clearControlCallbacks (*this);

    for (auto& slot : slotControlsBySlot)
    {
        // Each control drops its look and feel before the view's look-and-feel objects are
        // destroyed with the view.
        slot.volumeKnob.setLookAndFeel (nullptr);
        slot.delayKnob.setLookAndFeel (nullptr);
    }

    blendSlider.setLookAndFeel (nullptr);
    roomSlider.setLookAndFeel (nullptr);

    for (auto* button : { &eqSwitch, &unmudSwitch, &randoButton })
        button->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

void CabView::buildSlot (int slotIndex)
{
    auto& tree = processor.getValueTreeState();
    // The layout table row for this slot gives the slot's parameters and its control rectangles.
    const auto& slot = slots[(size_t) slotIndex];
    auto& controls = slotControlsBySlot[(size_t) slotIndex];

    controls.onButton = std::make_unique<OnOffButton> (tree, idOf (slot.on));
    controls.phaseButton = std::make_unique<PhaseFlipButton> (tree, idOf (slot.phase));

    for (juce::Button* button : { static_cast<juce::Button*> (controls.onButton.get()),
                                  static_cast<juce::Button*> (controls.phaseButton.get()) })
    {
        addAndMakeVisible (*button);
        keepKeysForEditor (*button);
    }

    if (auto* on = tree.getParameter (idOf (slot.on)))
        controls.onAttachment = std::make_unique<ButtonParameterAttachment> (*on, *controls.onButton, tree.undoManager);

    setUpKnob (controls.volumeKnob, controls.volumeLabel, volumeCaption);
    setUpKnob (controls.delayKnob, controls.delayLabel, delayCaption);
    // The delay knob gets its own drag distances, separate from the volume knob's.
    controls.delayKnob.setDragPixels (delayKnobDragPixels, delayKnobFineDragPixels);

    // Volume reads as 1 decimal plus "dB" and delay as 3 decimals plus "ms". Both texts are empty
    // when the parameter is missing.
    controls.volumeValue = std::make_unique<SliderValueLabel> (controls.volumeKnob, controls.volumeLabel,
                                                               rawValueText (tree.getRawParameterValue (idOf (slot.volume)), 1, "dB"),
                                                               true, volumeCaption, valueHoldSeconds, valueFadeSeconds);
    controls.delayValue = std::make_unique<SliderValueLabel> (controls.delayKnob, controls.delayLabel,
                                                              rawValueText (tree.getRawParameterValue (idOf (slot.delay)), 3, "ms"),
                                                              true, delayCaption, valueHoldSeconds, valueFadeSeconds);

    // Installed after the value labels, so any drag handlers already on the knob run before the
    // latch.
    latchHoverWhileDragging (controls.volumeKnob);
    latchHoverWhileDragging (controls.delayKnob);

    // Returns null for a parameter the tree lacks, and that knob is then left unbound.
    const auto attachSlider = [&tree] (Param param, juce::Slider& slider) -> std::unique_ptr<SliderParameterAttachment>
    {
        if (auto* parameter = tree.getParameter (idOf (param)))
            return std::make_unique<SliderParameterAttachment> (*parameter, slider, tree.undoManager);

        return nullptr;
    };

    controls.volumeAttachment = attachSlider (slot.volume, controls.volumeKnob);
    controls.delayAttachment = attachSlider (slot.delay, controls.delayKnob);

    if (auto* phase = tree.getParameter (idOf (slot.phase)))
        controls.phaseAttachment = std::make_unique<ButtonParameterAttachment> (*phase, *controls.phaseButton, tree.undoManager);
}

void CabView::setUpKnob (InteractiveSlider& knob, juce::Label& label, const char* caption)
{
    knob.setLookAndFeel (&knobLookAndFeel);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (knob);
    registerHover (knob, true);

    label.setText (caption, juce::dontSendNotification);
    setUpCaption (label);
}

void CabView::setUpCaption (juce::Label& label)
{
    label.setJustificationType (juce::Justification::centred);
    label.setFont (makeMontserratMediumFont (captionFontHeight));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    // Clicks pass through the caption to the control beneath it.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

void CabView::setUpLinearSlider (InteractiveSlider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A click on the track does not jump the value; only drags move it, measured in
    // sliderDragPixels.
    slider.setSliderSnapsToMousePosition (false);
    slider.setLookAndFeel (xySliderLookAndFeel.get());
    slider.setDragPixels (sliderDragPixels, sliderFineDragPixels);
    addAndMakeVisible (slider);
}

//==============================================================================
void CabView::resized()
{
    // Every bound comes from CabViewLayout's fixed rectangles and does not depend on the view's
    // size.
    eqCard->setBounds (CabViewLayout::eqCard.toRectangle());
    eqSwitch.setBounds (CabViewLayout::eqSwitch.toRectangle());
    unmudSwitch.setBounds (CabViewLayout::unmudSwitch.toRectangle());
    randoButton.setBounds (CabViewLayout::randoButton.toRectangle());

    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& slot = slots[i];
        auto& controls = slotControlsBySlot[i];

        // Selectors are numbered from 1, so table row i belongs to selector i + 1.
        getSelector ((int) i + 1)->setBounds (slot.selector.toRectangle());
        controls.volumeKnob.setBounds (slot.volumeKnob.toRectangle());
        controls.onButton->setBounds (slot.onButton.toRectangle());
        controls.phaseButton->setBounds (slot.phaseButton.toRectangle());
        controls.delayKnob.setBounds (slot.delayKnob.toRectangle());
        // Each caption is placed by knobLabel, relative to its knob's rectangle.
        controls.volumeLabel.setBounds (knobLabel (slot.volumeKnob).toRectangle());
        controls.delayLabel.setBounds (knobLabel (slot.delayKnob).toRectangle());
    }

    blendSlider.setBounds (CabViewLayout::blendSlider.toRectangle());
    blendLabel.setBounds (sliderLabel (CabViewLayout::blendSlider).toRectangle());
    roomSlider.setBounds (CabViewLayout::roomSlider.toRectangle());
    roomLabel.setBounds (sliderLabel (CabViewLayout::roomSlider).toRectangle());
}

void CabView::paint (juce::Graphics& g)
{
    TabView::paint (g);

    // The plain parts are drawn only when the page has no background picture.
    if (! backgroundShown)
        drawPlainParts (g);
}

// Without the background, the fader tracks, the switches' places and the
// selectors' bars are outlined so that every control can still be found.
void CabView::drawPlainParts (juce::Graphics& g) const
{
    g.setColour (Palette::panelHover);

    for (int i = 0; i < numFaders; ++i)
    {
        // Each fader track is a 6 px rounded bar centred on the fader's x, running from the top to
        // the bottom thumb centre, offset by the EQ card's origin.
        const auto x = (float) (CabViewLayout::eqCard.x + faderCentreX (i));
        const auto top = (float) CabViewLayout::eqCard.y + thumbCentreTop;
        const auto bottom = (float) CabViewLayout::eqCard.y + thumbCentreBottom;
        g.fillRoundedRectangle (x - 3.0f, top, 6.0f, bottom - top, 3.0f);
    }

    for (auto box : { CabViewLayout::eqSwitch, CabViewLayout::unmudSwitch })
    {
        // Each switch area is outlined 8 px inside its edge and gets an unlit lamp in the field
        // colour.
        g.drawRoundedRectangle (box.toFloat().reduced (8.0f), buttonCorner, 2.0f);
        drawPlainLamp (g, box.toFloat(), Palette::field);
    }

}

void CabView::paintOverChildren (juce::Graphics& g)
{
    // The lamp pictures are stretched to the switch bounds, so high-quality resampling is used.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto drawLamp = [&g] (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour plainColour)
    {
        if (picture.isValid())
            g.drawImage (picture, area.toFloat(), juce::RectanglePlacement::stretchToFit);
        else
            drawPlainLamp (g, area.toFloat(), plainColour);
    };

    // Lamps are drawn only while their section is on. The off state is whatever lies beneath.
    if (isEqOn())
        drawLamp (eqLampPicture, eqSwitch.getBounds(), juce::Colour (0xff49d17d));

    if (isRawOn (unmudOnValue))
        drawLamp (unmudLampPicture, unmudSwitch.getBounds(), UiColours::dialogAccent);
}

//==============================================================================
bool CabView::isRawOn (const std::atomic<float>* value) const
{
    // A missing parameter reads as off, and only values above 0.5 count as on.
    return value != nullptr && value->load() > 0.5f;
}

bool CabView::isEqOn() const
{
    // EQ counts as on when the bypass is below 0.5. For example, a bypass of 1.0 means off.
    return cabEqBypass != nullptr && eqBypassValue != nullptr && eqBypassValue->load() < 0.5f;
}

void CabView::updateEqToggle()
{
    const bool on = isEqOn();

    // No notification is sent, so setting the state here never runs eqSwitchClicked.
    if (eqSwitch.getToggleState() != on)
        eqSwitch.setToggleState (on, juce::dontSendNotification);
}

void CabView::updateEqCardState()
{
    // Does nothing until the card exists.
    if (eqCard == nullptr)
        return;

    eqCard->setEqEnabled (isEqOn());
    eqCard->setUnmudEnabled (isRawOn (unmudOnValue));
    eqCard->repaint();
}

void CabView::eqSwitchClicked()
{
    // The click has already flipped the toggle. Turning it on writes a bypass of 0, and turning it
    // off writes 1.
    const bool on = eqSwitch.getToggleState();

    if (cabEqBypass != nullptr)
    {
        // The write is wrapped in a gesture so the host records a single change.
        cabEqBypass->beginChangeGesture();
        cabEqBypass->setValueNotifyingHost (on ? 0.0f : 1.0f);
        cabEqBypass->endChangeGesture();
    }

    // Re-reading the parameter makes the switch snap back to off when the bypass parameter is
    // missing.
    updateEqToggle();
    updateEqCardState();
    repaint (eqSwitch.getBounds());
    eqCard->repaint();
}

//==============================================================================
void CabView::updateBlendLabel()
{
    blendLabel.setText (blendText ((float) blendSlider.getValue()), juce::dontSendNotification);
}

void CabView::setBlendParameter (float normalisedValue)
{
    blendParameter->beginChangeGesture();
    blendParameter->setValueNotifyingHost (normalisedValue);
    blendParameter->endChangeGesture();
}

void CabView::updateBlendSlider()
{
    // Display only; the parameter is never written here. With only cab 1 on, the slider shows 0,
    // which reads "100% CAB 1". With neither on, it shows 0.5. The slider is enabled only when
    // both cabs are on.
    const bool c1 = isRawOn (cab1OnValue), c2 = isRawOn (cab2OnValue);
    auto blend = blendValue != nullptr ? blendValue->load() : 0.5f;

    if (c1 && ! c2)
        blend = 0.0f;
    else if (c2 && ! c1)
        blend = 1.0f;
    else if (! c1 && ! c2)
        blend = 0.5f;

    blendSlider.setValue (blend, juce::dontSendNotification);
    updateBlendLabel();
    blendSlider.setEnabled (c1 && c2);
}

void CabView::updateBlendForCabSwitches()
{
    if (blendParameter == nullptr)
        return;

    const bool c1 = isRawOn (cab1OnValue), c2 = isRawOn (cab2OnValue);
    const bool both = c1 && c2;

    // Leaving the both-on state saves the blend and writes the end of the cab still playing.
    // Returning to both-on writes the saved value back. For example, with a blend of 0.3, turning
    // cab 2 off saves 0.3 and writes 0; turning it on again writes 0.3.
    if (bothCabsWereOn)
    {
        if (both)
            return;

        savedBlend = blendParameter->getValue();

        // When both cabs go off at once, the blend is saved but nothing is written.
        if (c1)
            setBlendParameter (0.0f);
        else if (c2)
            setBlendParameter (1.0f);

        bothCabsWereOn = false;
    }
    else if (both)
    {
        setBlendParameter (savedBlend);
        bothCabsWereOn = true;
    }
}

void CabView::followRestoredBlend()
{
    // After a restore, the flag is synced to the current switches and the restored blend is taken
    // as the saved one, so the next switch change starts from the restored state.
    bothCabsWereOn = isRawOn (cab1OnValue) && isRawOn (cab2OnValue);

    if (blendParameter != nullptr)
        savedBlend = blendParameter->getValue();
}

void CabView::tick (juce::uint32 nowMs, float unmudActivity)
{
    for (auto& slot : slotControlsBySlot)
    {
        // No null checks are made here: the constructor builds these labels for every slot.
        slot.volumeValue->tick (nowMs);
        slot.delayValue->tick (nowMs);
    }

    roomValue->tick (nowMs);
    eqCard->tick (nowMs);

    // A selector's bar is repainted on every tick while its flash runs.
    for (auto* selector : { cab1Selector.get(), cab2Selector.get() })
        if (selector->isFlashing (nowMs))
            repaint (selector->getBounds());

    // Repaints only when the activity moves by more than 0.01. For example, a change from 0.50 to
    // 0.505 causes no repaint.
    if (std::abs (unmudActivity - lastUnmudActivity) > 0.01f)
    {
        lastUnmudActivity = unmudActivity;
        const auto area = unmudSwitch.getBounds().expanded (unmudActivityMargin);
        // The size is clamped so that a negative margin can never give a negative rectangle.
        repaint (area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight())));
    }
}

//==============================================================================
void CabView::restoreCabSelection (int slot, bool useUser, int index, bool forceFactory)
{
    auto* selector = getSelector (slot);

    // An unknown slot number does nothing.
    if (selector == nullptr)
        return;

    if (forceFactory)
    {
        // Forcing factory always selects the first factory IR.
        selector->selectFactoryIR (1);
        return;
    }

    index = juce::jmax (1, index);

    if (useUser)
    {
        const int count = processor.getUserIRNames().size();

        // An empty user bank falls back to factory item 1. Otherwise the index is clamped to the
        // bank: with a count of 3, index 5 selects user entry 3.
        if (count == 0)
            selector->selectFactoryIR (1);
        else
            selector->selectUserIR (juce::jmin (count, index));

        return;
    }

    // The factory index is clamped to the catalogue, which counts as at least 1: with an empty
    // catalogue, item 1 is selected.
    selector->selectFactoryIR (juce::jmin (juce::jmax (1, getNumFactoryCabIRs()), index));
}

void CabView::refreshSelectors()
{
    cab1Selector->refreshFromProcessor();
    cab2Selector->refreshFromProcessor();
}

void CabView::cancelUserIRLoads()
{
    // Each selector has its own loader, so both are cancelled.
    cab1Selector->cancelUserIRLoad();
    cab2Selector->cancelUserIRLoad();
}

void CabView::randomizeCabs()
{
    // Does nothing unless both selectors exist.
    if (cab1Selector != nullptr && cab2Selector != nullptr)
        CabSelector::randomizeCabs (*cab1Selector, *cab2Selector);
}
