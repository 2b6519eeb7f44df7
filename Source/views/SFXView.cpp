/*
 * Builds the effects page: three racks (TIME delay, FLOOD reverb, CIRCLE chorus) of image knobs
 * and image switches bound to the processor's parameter tree. Most knobs are bound by
 * SliderParameterAttachment. Two are bound by hand: the delay time knob is re-ranged between
 * division index and milliseconds as delayRackSync changes, and the decay knob follows its
 * parameter from tick. A value overlay is built last for each knob; it wraps the knob's
 * onValueChange and is advanced by tick. The destructor ends open gestures and drops the overlays
 * before the knobs' callbacks are cleared, and the reverb dev card can be opened and closed over
 * the page.
 */
#include "SFXView.h"

#include "ImageKnobLookAndFeel.h"
#include "ImageSwitches.h"
#include "ReverbDevCard.h"

#include "editor/ControlCallbacks.h"
#include "editor/EmbeddedFonts.h"
#include "parameters/ParameterText.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"

namespace
{
    using namespace SFXViewLayout;

    // Passed to each rackKnobValueOverlay: how long a value stays shown, and how long it takes to
    // fade in and to fade out.
    constexpr int overlayHoldMs = 1500, overlayFadeInMs = 50, overlayFadeOutMs = 150;
    constexpr float overlayFontHeight = 15.0f;
    // The dev card is inset 32 px from every edge of the view, and a further 32 px is taken off
    // its top.
    constexpr int devCardMargin = 32, devCardTopStrip = 32;

    // How far the decay knob may sit from its parameter before tick moves it.
    constexpr double decayFollowTolerance = 0.0001;

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    // Only Pictures::embedded yields real data; any other source passes an empty EmbeddedResource,
    // so the view is built without pictures.
    EmbeddedResource resourceFor (const Picture& picture, SFXView::Pictures pictures)
    {
        return pictures == SFXView::Pictures::embedded ? getEmbeddedResource (picture.resource) : EmbeddedResource();
    }

    // A single write that is not part of a drag still reaches the host as one
    // gesture of its own.
    void setInGesture (juce::AudioProcessorParameter& parameter, float normalised, bool gestureOpen)
    {
        // An unchanged value sends nothing, not even an empty gesture. An example is the knob
        // re-sending a value that was just written, as resetDelayTime does.
        if (parameter.getValue() == normalised)
            return;

        // gestureOpen means a drag already began a gesture on this parameter, so only a lone write
        // is bracketed here.
        if (! gestureOpen)
            parameter.beginChangeGesture();

        parameter.setValueNotifyingHost (normalised);

        if (! gestureOpen)
            parameter.endChangeGesture();
    }

    // The default as the host sees it, 0..1 (the typed parameters hide it).
    float defaultOf (const juce::AudioProcessorParameter& parameter)
    {
        return parameter.getDefaultValue();
    }

    int defaultDivisionIndex (const juce::AudioParameterChoice& division)
    {
        // This is the last valid index; jmax keeps it at 0 for an empty choice list.
        const int last = juce::jmax (0, division.choices.size() - 1);
        // Converts the normalised default to an index, rounded and clamped. For example, with 5
        // choices a default of 0.5 gives 2.0 and so index 2.
        return juce::jlimit (0, last, juce::roundToInt (division.convertFrom0to1 (defaultOf (division))));
    }
}

//==============================================================================
SFXView::SFXView (QorvaneAudioProcessor& p, Pictures pictures)
    : TabView (resourceFor (SFXViewLayout::background, pictures).data, resourceFor (SFXViewLayout::background, pictures).size),
      processor (p)
{
    // Pictures are decoded when first drawn; their sizes are known at once.
    const auto load = [this] (const Picture& picture, Pictures source)
    {
        const auto resource = resourceFor (picture, source);
        return addPicture (resource.data, resource.size);
    };

    reverbSwitchOnImage     = load (SFXViewLayout::reverbSwitchOn, pictures);
    delaySwitchOnImage      = load (SFXViewLayout::delaySwitchOn, pictures);
    chorusSwitchOnImage     = load (SFXViewLayout::chorusSwitchOn, pictures);
    delayStereoModeImage    = load (SFXViewLayout::delayStereoMode, pictures);
    delaySyncLampImage      = load (SFXViewLayout::delaySyncLampOn, pictures);
    delayModChorusImage     = load (SFXViewLayout::delayModChorus, pictures);
    delayModVibratoImage    = load (SFXViewLayout::delayModVibrato, pictures);
    chorusPositionLampImage = load (SFXViewLayout::chorusPositionLampOn, pictures);
    delayKnobImage          = load (SFXViewLayout::delayKnob, pictures);
    reverbKnobImage         = load (SFXViewLayout::reverbKnob, pictures);
    chorusKnobImage         = load (SFXViewLayout::chorusKnob, pictures);

    // One look per rack, each drawing that rack's knob picture; the knobs only point at these, so
    // the destructor clears the knobs' looks first.
    delayKnobLook  = std::make_unique<ImageKnobLookAndFeel> (delayKnobImage);
    reverbKnobLook = std::make_unique<ImageKnobLookAndFeel> (reverbKnobImage);
    chorusKnobLook = std::make_unique<ImageKnobLookAndFeel> (chorusKnobImage);

    // getKnob indexes this array by the Knob value, so its order must match the Knob enumeration.
    knobByRow = { &delayTimeKnob, &delayFeedbackKnob, &delayModDepthKnob, &delayMixKnob, &delayLevelKnob,
                  &reverbPredelayKnob, &reverbDecayKnob, &reverbHighPassKnob, &reverbLowPassKnob, &reverbMixKnob,
                  &reverbShimmerKnob, &chorusRateKnob, &chorusDepthKnob, &chorusMixKnob };

    // TIME.
    for (auto* knob : { &delayTimeKnob, &delayFeedbackKnob, &delayModDepthKnob, &delayMixKnob, &delayLevelKnob })
        setUpKnob (*knob, *delayKnobLook);

    // The stereo mode switch is drawn inverted (invertDrawing).
    delayPowerSwitch = makeToggle (Param::delayRackOn, delaySwitchOnImage);
    delayModModeSwitch = makeStateSwitch (Param::delayRackModMode, delayModChorusImage, delayModVibratoImage);
    delayStereoModeSwitch = makeToggle (Param::delayRackStereoMode, delayStereoModeImage, true);
    delaySyncSwitch = makeToggle (Param::delayRackSync, delaySyncLampImage);

    // The delay time knob has no attachment: its range and writes change with the sync mode and
    // are handled in installDelayTimeHandlers.
    delayFeedbackAttachment = attach (Param::delayRackFeedback, delayFeedbackKnob);
    delayModDepthAttachment = attach (Param::delayRackModDepth, delayModDepthKnob);
    delayMixAttachment      = attach (Param::delayRackMix, delayMixKnob);
    delayLevelAttachment    = attach (Param::delayRackLevel, delayLevelKnob);

    // This must run before the overlays are built, since each overlay takes over the onValueChange
    // installed here.
    installDelayTimeHandlers();

    // Runs after the switch's attachment has written delayRackSync (JUCE calls
    // onClick after the button's listeners), so the knob is re-ranged for the
    // new state at once.
    delaySyncSwitch->button.onClick = [this] { updateDelayTimeKnob(); };
    // The view receives the knob's mouse events so that mouseUp can reset the time on an
    // alt-click.
    delayTimeKnob.addMouseListener (this, false);

    // On a mono layout the switch stays off whatever the attachment shows.
    delayStereoModeSwitch->button.onStateChange = [this]
    {
        // If the switch shows on while disabled, updateStereoModeButton sets it back to off
        // without notification.
        if (delayStereoModeSwitch->button.getToggleState() && ! delayStereoModeSwitch->button.isEnabled())
            updateStereoModeButton();
    };

    // FLOOD.
    for (auto* knob : { &reverbPredelayKnob, &reverbDecayKnob, &reverbHighPassKnob, &reverbLowPassKnob,
                        &reverbMixKnob, &reverbShimmerKnob })
        setUpKnob (*knob, *reverbKnobLook);

    reverbPowerSwitch = makeToggle (Param::reverbRackOn, reverbSwitchOnImage);

    // Slot 1 stays empty: decay is bound by hand in installDecayHandlers.
    reverbAttachments[0] = attach (Param::reverbRackPredelay, reverbPredelayKnob);
    reverbAttachments[2] = attach (Param::reverbRackHpf, reverbHighPassKnob);
    reverbAttachments[3] = attach (Param::reverbRackLpf, reverbLowPassKnob);
    reverbAttachments[4] = attach (Param::reverbRackMix, reverbMixKnob);
    reverbAttachments[5] = attach (Param::reverbRackShimmer, reverbShimmerKnob);

    // As with the delay time, this runs before the overlays wrap onValueChange.
    installDecayHandlers();

    // CIRCLE.
    for (auto* knob : { &chorusRateKnob, &chorusDepthKnob, &chorusMixKnob })
        setUpKnob (*knob, *chorusKnobLook);

    chorusPowerSwitch = makeToggle (Param::chorusRackOn, chorusSwitchOnImage);
    // The position switch has no off picture, so it shows only its lamp when on.
    chorusPositionSwitch = makeStateSwitch (Param::chorusRackPrePost, {}, chorusPositionLampImage);

    // A lamp that shows nothing while off: only a missing lamp picture makes
    // the switch draw plainly.
    chorusRateAttachment  = attach (Param::chorusRackRate, chorusRateKnob);
    chorusDepthAttachment = attach (Param::chorusRackDepth, chorusDepthKnob);
    chorusMixAttachment   = attach (Param::chorusRackMix, chorusMixKnob);

    // getSwitch and getSwitchButton index these arrays by the Switch value, so both must follow
    // the Switch enumeration's order.
    switchByRow = { delayPowerSwitch.get(), delayModModeSwitch.get(), delayStereoModeSwitch.get(), delaySyncSwitch.get(),
                    reverbPowerSwitch.get(), chorusPowerSwitch.get(), chorusPositionSwitch.get() };
    switchButtonByRow = { &delayPowerSwitch->button, &delayModModeSwitch->button, &delayStereoModeSwitch->button,
                          &delaySyncSwitch->button, &reverbPowerSwitch->button, &chorusPowerSwitch->button,
                          &chorusPositionSwitch->button };

    // The overlays come last: each takes over its knob's onValueChange and
    // calls the handler it replaced.
    for (const auto& row : knobs)
    {
        // Each overlay reads its text from the formatter at display time, so it shows the
        // parameter's current value.
        auto overlay = std::make_unique<rackKnobValueOverlay> (getKnob (row.knob), makeKnobFormatter (row.knob),
                                                               overlayHoldMs, overlayFadeInMs, overlayFadeOutMs);
        overlay->setFont (makeMontserratMediumFont (overlayFontHeight));
        addChildComponent (*overlay);
        overlays[(size_t) row.knob] = std::move (overlay);
    }

    // The delay time knob has no attachment to set it, so it gets its first range and value here.
    // The stereo switch gets its mono check here too.
    updateDelayTimeKnob();
    updateStereoModeButton();
}

SFXView::~SFXView()
{
    // A knob held now ends its drag as it dies: the gestures this view began
    // end here, and its callbacks go before anything of it does. The overlays
    // would hand the knobs' callbacks back, so they go first.
    if (auto* parameter = std::exchange (delayTimeGestureParameter, nullptr))
        parameter->endChangeGesture();

    if (std::exchange (decayGestureOpen, false))
        decayParameter->endChangeGesture();

    // Resetting an overlay hands its knob's original onValueChange back, which must happen before
    // the callbacks are cleared next.
    for (auto& overlay : overlays)
        overlay.reset();

    clearControlCallbacks (*this);

    // The looks are members that die after the knobs; no knob may point at one then.
    for (auto* knob : knobByRow)
        knob->setLookAndFeel (nullptr);

    // Undoes the listener added in the constructor.
    delayTimeKnob.removeMouseListener (this);

    // The card is detached while the view is still whole; it is then destroyed with the members.
    if (reverbDevCard != nullptr)
        removeChildComponent (reverbDevCard.get());
}

//==============================================================================
void SFXView::setUpKnob (InteractiveSlider& knob, ImageKnobLookAndFeel& look)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (&look);
    addAndMakeVisible (knob);
}

juce::RangedAudioParameter* SFXView::findParameter (Param param) const
{
    // Returns null when the tree has no parameter with this ID; every caller checks for that.
    return processor.getValueTreeState().getParameter (idOf (param));
}

std::unique_ptr<SliderParameterAttachment> SFXView::attach (Param param, InteractiveSlider& knob) const
{
    auto& tree = processor.getValueTreeState();

    // When the parameter is missing no attachment is made, and the knob moves without writing
    // anything.
    if (auto* parameter = findParameter (param))
        return std::make_unique<SliderParameterAttachment> (*parameter, knob, tree.undoManager);

    return nullptr;
}

std::unique_ptr<SFXView::ImageToggleButton> SFXView::makeToggle (Param param, juce::Image image, bool invert)
{
    auto toggle = std::make_unique<ImageToggleButton> (processor.getValueTreeState(), idOf (param), std::move (image), true);
    // invertDrawing flips how the picture is drawn for the on state.
    toggle->invertDrawing = invert;
    addAndMakeVisible (*toggle);
    return toggle;
}

std::unique_ptr<SFXView::ImageStateButton> SFXView::makeStateSwitch (Param param, juce::Image offImage, juce::Image onImage)
{
    auto stateSwitch = std::make_unique<ImageStateButton> (processor.getValueTreeState(), idOf (param),
                                                           std::move (offImage), std::move (onImage));
    addAndMakeVisible (*stateSwitch);
    return stateSwitch;
}

//==============================================================================
InteractiveSlider& SFXView::getKnob (Knob knob) noexcept
{
    // This assumes the Knob value is a valid index into knobByRow.
    return *knobByRow[(size_t) knob];
}

juce::Component& SFXView::getSwitch (Switch control) noexcept
{
    return *switchByRow[(size_t) control];
}

juce::Button& SFXView::getSwitchButton (Switch control) noexcept
{
    return *switchButtonByRow[(size_t) control];
}

rackKnobValueOverlay& SFXView::getOverlay (Knob knob) noexcept
{
    return *overlays[(size_t) knob];
}

juce::Component* SFXView::getReverbDevCard() const noexcept
{
    // The close lambda compares against this pointer to tell whether the same card is still open.
    return reverbDevCard.get();
}

juce::String SFXView::getKnobText (Knob knob) const
{
    // Builds a formatter and calls it once; this is the same text the overlay would show now.
    return makeKnobFormatter (knob)();
}

// Each formatter holds the parameter pointer and reads it when called, so it stays current after
// the value changes.
std::function<juce::String()> SFXView::makeKnobFormatter (Knob knob) const
{
    const auto& row = rowOf (knob);
    auto* parameter = findParameter (row.param);

    // With no parameter, the formatter always returns empty text.
    if (parameter == nullptr)
        return [] { return juce::String(); };

    // plain is the value in real units. percentOfTravel is the normalised position times 100,
    // rounded; for example 0.257 gives 26%.
    const auto plain = [parameter] { return parameter->convertFrom0to1 (parameter->getValue()); };
    const auto percentOfTravel = [parameter] { return juce::String (juce::roundToInt (parameter->getValue() * 100.0f)) + "%"; };

    switch (row.text)
    {
        case KnobText::delayTime:
            return [this, plain]
            {
                // When synced, the knob stands for a note division, so the division parameter's
                // own text is shown instead of milliseconds.
                if (isSynced())
                    return delayDivisionParameter != nullptr ? delayDivisionParameter->getCurrentValueAsText() : juce::String();

                // Rounded to whole milliseconds; for example 349.6 gives 350ms.
                return juce::String (juce::roundToInt (plain())) + "ms";
            };

        case KnobText::feedbackPercent:
            return [parameter, plain]
            {
                // Feedback above unity is a real setting (it runs to 150 %), so
                // the value itself is shown, not its place in the range.
                if (parameter->getNormalisableRange().end > 1.001f)
                    return juce::String (juce::roundToInt (plain() * 100.0f)) + "%";

                // With a range ending at or below 1.001, the normalised value times 200 is shown,
                // clamped to 0..200. For example, 0.5 gives 100%.
                return juce::String (juce::roundToInt (juce::jlimit (0.0f, 200.0f, parameter->getValue() * 200.0f))) + "%";
            };

        case KnobText::proportionPercent:
            return percentOfTravel;

        case KnobText::decibels:
            // Shown with one decimal place, followed by dB.
            return [plain] { return juce::String (plain(), 1) + "dB"; };

        case KnobText::wholeMilliseconds:
            return [plain] { return juce::String (juce::roundToInt (plain())) + "ms"; };

        case KnobText::decaySeconds:
            // The parameter's own seconds, as the host and the presets show them.
            return [parameter]
            {
                // Parses the number out of the parameter's own text and reprints it with two
                // decimals.
                return juce::String (ParameterText::numberOfText (parameter->getCurrentValueAsText()), 2) + "s";
            };

        case KnobText::wholeHertz:
            return [plain] { return juce::String (juce::roundToInt (plain())) + "hz"; };

        case KnobText::hertzTwoDecimals:
            return [plain] { return juce::String (plain(), 2) + "hz"; };
    }

    // Reached only for a KnobText value that none of the cases handles.
    return [] { return juce::String(); };
}

//==============================================================================
void SFXView::resized()
{
    // Switch bounds come straight from the layout table.
    for (const auto& row : switches)
        getSwitch (row.control).setBounds (row.bounds.toRectangle());

    // Each unit's overlays are raised once its knobs are placed.
    for (auto rack : { Rack::time, Rack::flood, Rack::circle })
    {
        // The rack's knobs are placed first, then its overlays are raised over them, so an overlay
        // sits above its knob.
        for (const auto& row : knobs)
            if (row.rack == rack)
                getKnob (row.knob).setBounds (row.bounds.toRectangle());

        for (const auto& row : knobs)
        {
            if (row.rack == rack)
            {
                auto& overlay = getOverlay (row.knob);
                overlay.setBounds (row.bounds.toRectangle());
                overlay.toFront (false);
            }
        }
    }

    if (reverbDevCard != nullptr)
    {
        // For example, an 800 by 500 view gives 736 by 436 at (32, 32). Taking the top strip
        // leaves 736 by 404 at (32, 64). The jmin stops the strip from taking more than the area
        // has.
        auto area = getLocalBounds().reduced (devCardMargin);
        area.removeFromTop (juce::jmin (devCardTopStrip, area.getHeight()));
        reverbDevCard->setBounds (area);
        // The card stays above the overlays that were raised before it.
        reverbDevCard->toFront (false);
    }
}

void SFXView::tick (juce::uint32 nowMs)
{
    // The decay knob is brought to its parameter first, so the overlays draw its current value.
    followDecayParameter();

    for (auto& overlay : overlays)
        overlay->tick (nowMs);
}

void SFXView::repaintChorusPositionSwitch()
{
    chorusPositionSwitch->repaint();
}

//==============================================================================
void SFXView::toggleReverbDevCard()
{
    // A second toggle closes the card.
    if (reverbDevCard != nullptr)
    {
        removeChildComponent (reverbDevCard.get());
        reverbDevCard.reset();
        return;
    }

    // The card's Close button asks for this from inside its own click, so the
    // card is deleted afterwards, and only if it is still the open one.
    auto close = [safeThis = juce::Component::SafePointer<SFXView> (this)]
    {
        // The card open at click time is captured. The later call closes only that card, and only
        // if it is still the open one, so a card reopened in the meantime is left alone.
        juce::MessageManager::callAsync ([safeThis, card = safeThis != nullptr ? safeThis->getReverbDevCard() : nullptr]
        {
            if (safeThis != nullptr && card != nullptr && safeThis->getReverbDevCard() == card)
                safeThis->toggleReverbDevCard();
        });
    };

    // The card gets onClose from here, and resized() gives it its bounds at once.
    reverbDevCard = std::make_unique<ReverbDevCard> (processor, std::move (close));
    reverbDevCard->setVisible (true);
    addChildComponent (*reverbDevCard);
    resized();
    reverbDevCard->toFront (false);
}

//==============================================================================
void SFXView::updateStereoModeButton()
{
    // Mono means exactly one input channel and one output channel.
    const bool mono = processor.getTotalNumInputChannels() == 1 && processor.getTotalNumOutputChannels() == 1;
    const auto* stereo = findParameter (Param::delayRackStereoMode);
    // On requires a layout that is not mono, a present parameter and a normalised value above 0.5.
    const bool on = ! mono && stereo != nullptr && stereo->getValue() > 0.5f;

    auto& stereoSwitch = *delayStereoModeSwitch;
    // Only the shown state is set; no notification is sent with it.
    stereoSwitch.button.setToggleState (on, juce::dontSendNotification);
    // Both the wrapper and its button are disabled, so neither takes clicks on a mono layout.
    stereoSwitch.setEnabled (! mono);
    stereoSwitch.button.setEnabled (! mono);
    stereoSwitch.repaint();
}

//==============================================================================
// The delay time knob. It is ranged for one mode at a time (division index
// when synced, milliseconds when free) and writes only while that mode is the
// parameter's: a gesture begins and ends on the parameter of the knob's mode,
// and if delayRackSync flips while the knob is held the knob drops its writes
// until it is released, then takes the new mode.
bool SFXView::isSynced() const
{
    // Reads as free time when the sync parameter is missing.
    return delaySyncParameter != nullptr && delaySyncParameter->getValue() > 0.5f;
}

juce::RangedAudioParameter* SFXView::delayTimeTarget (bool synced) const
{
    if (synced)
        return delayDivisionParameter;

    return delayTimeParameter;
}

void SFXView::installDelayTimeHandlers()
{
    // Each dynamic_cast gives null when the parameter has another type. The time and division
    // pointers are then treated as missing.
    delaySyncParameter = findParameter (Param::delayRackSync);
    delayTimeParameter = dynamic_cast<juce::AudioParameterFloat*> (findParameter (Param::delayRackTime));
    delayDivisionParameter = dynamic_cast<juce::AudioParameterChoice*> (findParameter (Param::delayRackDivision));

    // 270 degrees, stopping at the ends, in either mode; the other rack knobs
    // keep the toolkit's default arc.
    delayTimeKnob.setRotaryParameters (delayTimeArcStart, delayTimeArcEnd, true);

    delayTimeKnob.onDragStart = [this]
    {
        // A gesture that is already open is kept; a second drag start does not begin another one.
        if (delayTimeGestureParameter != nullptr)
            return;

        // The gesture goes to the parameter of the knob's current range, which may differ from the
        // sync state if that changed unseen.
        delayTimeGestureParameter = delayTimeTarget (delayTimeKnobSynced);

        if (delayTimeGestureParameter != nullptr)
            delayTimeGestureParameter->beginChangeGesture();
    };

    delayTimeKnob.onValueChange = [this] { writeDelayTime (delayTimeKnob.getValue()); };

    delayTimeKnob.onDragEnd = [this]
    {
        // Exchanging to null ensures a gesture is ended only once, even if the destructor runs
        // too.
        if (auto* parameter = std::exchange (delayTimeGestureParameter, nullptr))
            parameter->endChangeGesture();

        // What a refresh skipped while the knob was held.
        updateDelayTimeKnob();
    };
}

void SFXView::writeDelayTime (double knobValue)
{
    // The knob is ranged for the other mode until it is released.
    if (delayTimeKnobSynced != isSynced())
        return;

    // This is the parameter for the knob's range, already confirmed to match the sync state.
    auto* target = delayTimeTarget (delayTimeKnobSynced);

    // During a gesture, writes go only to the parameter that the gesture began on.
    if (target == nullptr || (delayTimeGestureParameter != nullptr && delayTimeGestureParameter != target))
        return;

    float normalised = 0.0f;

    // Synced: the knob value is rounded and clamped to a division index. For example, 2.6 gives
    // index 3, which is then normalised.
    if (delayTimeKnobSynced)
        normalised = delayDivisionParameter->convertTo0to1 ((float) juce::jlimit (0, delayDivisionParameter->choices.size() - 1,
                                                                                  juce::roundToInt (knobValue)));
    else
        normalised = delayTimeParameter->convertTo0to1 (delayTimeParameter->getNormalisableRange().snapToLegalValue ((float) knobValue));

    // Inside a drag the drag's gesture is used; otherwise the write is a gesture of its own.
    setInGesture (*target, normalised, delayTimeGestureParameter != nullptr);
}

void SFXView::resetDelayTime()
{
    if (delayTimeKnobSynced != isSynced())
        return;

    // Missing parameter: nothing to reset.
    auto* target = delayTimeTarget (delayTimeKnobSynced);

    if (target == nullptr)
        return;

    double knobDefault = 0.0;

    if (delayTimeKnobSynced)
    {
        const int index = defaultDivisionIndex (*delayDivisionParameter);
        knobDefault = index;
        // The default index is written as a gesture of its own.
        setInGesture (*target, delayDivisionParameter->convertTo0to1 ((float) index), false);
    }
    else
    {
        // The default in milliseconds, for the knob; the parameter is given the normalised default
        // itself.
        knobDefault = delayTimeParameter->convertFrom0to1 (defaultOf (*delayTimeParameter));
        setInGesture (*target, defaultOf (*delayTimeParameter), false);
    }

    // The synchronous notification calls writeDelayTime with the value just written, so
    // setInGesture finds it unchanged and sends nothing.
    delayTimeKnob.setValue (knobDefault, juce::sendNotificationSync);
}

void SFXView::updateDelayTimeKnob()
{
    // A held knob is not re-ranged under the pointer; onDragEnd calls this again after release.
    if (delayTimeKnob.isMouseButtonDown())
        return;

    const bool synced = isSynced();

    if (synced)
    {
        // With fewer than two divisions, the knob keeps its previous range and mode.
        if (delayDivisionParameter == nullptr || delayDivisionParameter->choices.size() < 2)
            return;

        const int last = delayDivisionParameter->choices.size() - 1;
        // For example, 8 divisions give a range of 0 to 7 in steps of 1.
        delayTimeKnob.setNormalisableRange ({ 0.0, (double) last, 1.0 });
        delayTimeKnob.setValue (delayDivisionParameter->getIndex(), juce::dontSendNotification);
        // Double-click, or a click with alt held, returns the knob to the default division.
        delayTimeKnob.setDoubleClickReturnValue (true, defaultDivisionIndex (*delayDivisionParameter), juce::ModifierKeys::altModifier);
    }
    else
    {
        if (delayTimeParameter == nullptr)
            return;

        const auto& range = delayTimeParameter->getNormalisableRange();
        // Copies the time parameter's range, including interval and skew, so the knob moves in the
        // parameter's own steps.
        delayTimeKnob.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval,
                                              (double) range.skew, false });
        delayTimeKnob.setValue (delayTimeParameter->get(), juce::dontSendNotification);
        delayTimeKnob.setDoubleClickReturnValue (true, delayTimeParameter->convertFrom0to1 (defaultOf (*delayTimeParameter)),
                                                 juce::ModifierKeys::altModifier);
    }

    // Records which mode the knob is ranged for; writeDelayTime and resetDelayTime compare this
    // with the live sync state.
    delayTimeKnobSynced = synced;
}

void SFXView::mouseUp (const juce::MouseEvent& e)
{
    // An alt-click without a drag writes the default to the parameter through resetDelayTime.
    if (e.eventComponent == &delayTimeKnob && e.mods.isAltDown() && ! e.mouseWasDraggedSinceMouseDown())
        resetDelayTime();
}

//==============================================================================
// The decay knob moves over the parameter's own range and shows its own text
// (seconds); it is bound by hand and follows the parameter from tick.
void SFXView::installDecayHandlers()
{
    decayParameter = findParameter (Param::reverbRackDecay);

    // With no decay parameter the knob is left unbound; writeDecay and followDecayParameter check
    // for this.
    if (decayParameter == nullptr)
        return;

    const auto& range = decayParameter->getNormalisableRange();
    // The knob moves in the parameter's plain units (seconds), with the same interval and skew.
    reverbDecayKnob.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval,
                                            (double) range.skew, range.symmetricSkew });

    auto* parameter = decayParameter;
    // The knob's text goes through the parameter's own text conversion, so both read the same.
    reverbDecayKnob.textFromValueFunction = [parameter] (double value)
    {
        return parameter->getText (parameter->convertTo0to1 ((float) value), 0);
    };
    reverbDecayKnob.valueFromTextFunction = [parameter] (const juce::String& text)
    {
        return (double) parameter->convertFrom0to1 (parameter->getValueForText (text));
    };

    // The default in plain units, used for double-click and for the reset below.
    const auto defaultValue = (double) parameter->convertFrom0to1 (parameter->getDefaultValue());
    reverbDecayKnob.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);

    reverbDecayKnob.onValueChange = [this]
    {
        // decayGuard is set while the view moves the knob itself, so those moves are not written
        // back.
        if (! decayGuard)
            writeDecay (reverbDecayKnob.getValue());
    };

    reverbDecayKnob.onDragStart = [this]
    {
        // The exchange ensures a gesture begins only once per open drag.
        if (! std::exchange (decayGestureOpen, true))
            decayParameter->beginChangeGesture();
    };

    reverbDecayKnob.onDragEnd = [this]
    {
        if (std::exchange (decayGestureOpen, false))
            decayParameter->endChangeGesture();
    };

    reverbDecayKnob.onAltOrDoubleClick = [this, defaultValue]
    {
        // The default goes to the parameter first, as a gesture of its own.
        setInGesture (*decayParameter, decayParameter->getDefaultValue(), false);

        // The knob's following re-send of its value writes the default again.
        const juce::ScopedValueSetter<bool> guard (decayGuard, true);
        reverbDecayKnob.setValue (defaultValue, juce::sendNotificationSync);
    };

    // Sets the knob's starting value without writing to the parameter.
    const juce::ScopedValueSetter<bool> guard (decayGuard, true);
    reverbDecayKnob.setValue (parameter->convertFrom0to1 (parameter->getValue()), juce::dontSendNotification);
}

void SFXView::writeDecay (double knobValue)
{
    if (decayParameter == nullptr)
        return;

    const auto& range = decayParameter->getNormalisableRange();
    // Snaps to a legal value, normalises and writes, inside the drag's gesture when one is open.
    setInGesture (*decayParameter, range.convertTo0to1 (range.snapToLegalValue ((float) knobValue)), decayGestureOpen);
}

void SFXView::followDecayParameter()
{
    // A held knob is never moved from here, so the follow does not fight a drag.
    if (decayParameter == nullptr || reverbDecayKnob.isMouseButtonDown())
        return;

    // The parameter's value in plain units, comparable with the knob's.
    const double current = decayParameter->convertFrom0to1 (decayParameter->getValue());

    // Differences within 0.0001 are ignored, so rounding noise does not reset the knob on every
    // tick.
    if (std::abs (current - reverbDecayKnob.getValue()) > decayFollowTolerance)
    {
        const juce::ScopedValueSetter<bool> guard (decayGuard, true);
        reverbDecayKnob.setValue (current, juce::dontSendNotification);
    }
}
