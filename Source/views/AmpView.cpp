/*
 * Draws one amp face and wires its controls to whichever of two models the channel switch
 * parameter selects. bindChannelControls attaches the knobs and the advanced card's switches to
 * that model's parameters, and a knob held during a rebind keeps its old attachment until
 * released. Pictures come from embedded resources, or none at all, and each picture that is not
 * valid falls back to a plainly drawn knob, lamp, background or icon. The model switch flips the
 * channel parameter, a left press on the lamp flips the amp bypass, and the "+" button shows or
 * hides the card of toggles. paint, paintOverChildren and resized read the channel parameter each
 * time they run.
 */
#include "AmpView.h"

#include "editor/CardPainter.h"
#include "editor/ControlCallbacks.h"
#include "editor/EditorLooks.h"
#include "editor/EmbeddedFonts.h"
#include "editor/Palette.h"
#include "editor/UiAnimations.h"

#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"

#include <cmath>
#include <utility>

namespace Layout = AmpViewLayout;

namespace
{
    const auto missingBackground = juce::Colour (0xff555555);
    const auto toggleOffText = juce::Colour (0xff6c6e6f);
    const auto toggleHoveredOffText = juce::Colour (0xffb6b7b7);
    const auto advancedText = juce::Colour (0xe6ffffff);
    constexpr int toggleFadeMs = 150;
    constexpr int advancedTextFadeMs = 150;
    // The hover tint over the model switch reaches at most 15 % white, with 12 px corners.
    constexpr float modelSwitchHoverTint = 0.15f;
    constexpr float modelSwitchCorner = 12.0f;

    EmbeddedResource resourceFor (AmpView::Pictures pictures, const char* resourceName)
    {
        // With Pictures::none no resource is looked up, and every picture is built from an empty
        // resource.
        return pictures == AmpView::Pictures::none ? EmbeddedResource {} : getEmbeddedResource (resourceName);
    }

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    // Maps 0..1 to a byte. NaN, zero and negatives give 0, because the negated comparison also
    // catches NaN; 1 and above give 255. For example, 0.15 gives roundToInt (38.25), which is 38.
    juce::uint8 alphaByte (float alpha)
    {
        if (! (alpha > 0.0f))
            return 0;

        return alpha >= 1.0f ? (juce::uint8) 255 : (juce::uint8) juce::roundToInt (alpha * 255.0f);
    }

    // A label's width in the toggles' font, whitespace included, rounded up.
    int labelWidth (const juce::String& text)
    {
        if (text.isEmpty())
            return 0;

        // For example, a text measuring 40.2 px comes out as 41.
        return (int) std::ceil (makeMontserratMediumFont (Layout::toggleFontHeight).getStringWidthFloat (text));
    }

    // A clicked button would otherwise take the keyboard focus, and with it
    // Return (the host's key) as a second click; the editor keeps its letters.
    void keepKeysForEditorAndHost (juce::Button& button)
    {
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
    }

    // The knob a missing picture leaves: a dark disc with a rim and a pointer.
    void drawPlainKnob (juce::Graphics& g, juce::Rectangle<float> square, float angle)
    {
        const auto centre = square.getCentre();
        // The radius leaves a 2 px inset. A square 6 px wide or less gives a radius of 1 or less
        // and draws nothing.
        const auto radius = square.getWidth() * 0.5f - 2.0f;

        if (radius <= 1.0f)
            return;

        g.setColour (Palette::panel);
        g.fillEllipse (square.withSizeKeepingCentre (radius * 2.0f, radius * 2.0f));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140));
        g.drawEllipse (square.withSizeKeepingCentre (radius * 2.0f, radius * 2.0f), juce::jmax (1.0f, radius * 0.06f));

        juce::Path pointer;
        // The pointer is built around the origin, pointing up from 3 px inside the rim over 55 %
        // of the radius. It is then rotated by the knob angle and moved to the centre.
        pointer.addRoundedRectangle (-1.5f, -radius + 3.0f, 3.0f, radius * 0.55f, 1.5f);
        g.setColour (juce::Colours::white);
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
    }

    // A lamp a missing picture leaves: a disc, warm when lit, dark when not.
    void drawPlainLampDisc (juce::Graphics& g, juce::Point<float> centre, float radius, bool lit)
    {
        g.setColour (lit ? juce::Colour (0xffffb347) : juce::Colour (0xff2a2a2a));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre), 1.5f);
    }
}

//==============================================================================
AmpView::KnobLookAndFeel::KnobLookAndFeel (juce::Image knobImage) : image (std::move (knobImage))
{
}

void AmpView::KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                  float sliderPosProportional, float rotaryStartAngle,
                                                  float rotaryEndAngle, juce::Slider&)
{
    const auto size = (float) juce::jmin (width, height);
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);
    // The angle runs linearly between the rotary start and end. For example, position 0.5 lands
    // halfway between them.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // The square is the largest one centred in the bounds, with its top-left corner truncated to
    // whole pixels.
    const juce::Rectangle<float> square ((float) (int) (centre.x - size * 0.5f), (float) (int) (centre.y - size * 0.5f), size, size);

    if (! image.isValid())
    {
        drawPlainKnob (g, square, angle);
        return;
    }

    // The saved state undoes the rotation when this returns, so later drawing is unrotated.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, square, juce::RectanglePlacement::stretchToFit);
}

//==============================================================================
AmpView::AdvancedAmpCard::AdvancedAmpCard()
{
    // The card only paints behind the toggles; clicks on it reach neither the card nor its
    // children.
    setInterceptsMouseClicks (false, false);
}

void AmpView::AdvancedAmpCard::paint (juce::Graphics& g)
{
    CardStyle style;
    style.keyShadowOffsetY = 14.0f;
    style.ambientShadowOffsetY = 4.0f;
    style.cornerRadius = 12.0f;
    drawCard (g, getLocalBounds().toFloat(), style);
}

//==============================================================================
AmpView::AmpView (QorvaneAudioProcessor& p, Pictures pictures)
    : TabView (nullptr, 0),
      processor (p),
      channelSwitch (p.getValueTreeState().getRawParameterValue (idOf (Param::channelSwitch))),
      ampBypass (p.getValueTreeState().getRawParameterValue (idOf (Param::tabBypassAmp))),
      kleanBackground (addEmbeddedPicture (pictures, "QOR_AMP_KLEAN_BG_png")),
      amp7170Background (addEmbeddedPicture (pictures, "QOR_AMP_6505_BG_png")),
      kleanKnobImage (addEmbeddedPicture (pictures, "QOR_AMP_KLEAN_KNOB_png")),
      amp7170KnobImage (addEmbeddedPicture (pictures, "QOR_AMP_6505_KNOB_png")),
      amp7170PowerLamp (addEmbeddedPicture (pictures, "QOR_6505_POWER_ON_png")),
      amp7170AllOnLamp (addEmbeddedPicture (pictures, "QOR_6505_ALL_ON_png")),
      kleanLamp (addEmbeddedPicture (pictures, "QOR_AMP_KLEAN_LED_png")),
      kleanIcon (addEmbeddedPicture (pictures, "QOR_KLEAN_ICON_png")),
      amp7170Icon (addEmbeddedPicture (pictures, "QOR_7170_ICON_png")),
      kleanKnobLook (kleanKnobImage),
      amp7170KnobLook (amp7170KnobImage)
{
    for (size_t i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[i];
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // Every knob starts with kleanKnobLook; resized swaps in the shown model's look.
        knob.setLookAndFeel (&kleanKnobLook);
        addAndMakeVisible (knob);

        // A knob whose model changed while it was held takes the new model's
        // parameter now; its old gesture has just ended.
        knob.onDragEnd = [this, i]
        {
            // std::exchange reads and clears the flag in one step, so a later drag end does
            // nothing. resized then moves the knob to the new model's place, which it skipped
            // while the knob was held.
            if (std::exchange (rebindOnRelease[i], false))
            {
                attachKnob (i, boundTo7170);
                resized();
            }
        };
    }

    for (size_t i = 0; i < numToggles; ++i)
    {
        auto& toggle = toggles[i];
        toggle.setClickingTogglesState (true);
        toggle.setButtonText (Layout::toggles[i].text);
        toggle.setLookAndFeel (&getAdvancedAmpToggleButtonLookAndFeel());
        toggle.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        toggle.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        keepKeysForEditorAndHost (toggle);
        addAndMakeVisible (toggle);
        registerHover (toggle, false);
    }

    // Only the power-amp toggle carries this property; its off text fades to white instead of
    // toggleOffText.
    toggles[Layout::powerAmpToggle].getProperties().set ("forceWhiteOffText", true);

    for (auto& toggle : toggles)
    {
        // The new handler wraps whatever onClick held before, so the crossfade runs first and the
        // earlier handler after it.
        auto previous = toggle.onClick;

        toggle.onClick = [&toggle, previous]
        {
            const auto off = (bool) toggle.getProperties().getWithDefault ("forceWhiteOffText", false)
                               ? juce::Colours::white : toggleOffText;
            // The off colour is mixed toward the hover colour by the current hover amount, so the
            // fade starts or ends at what the toggle shows under the pointer.
            const auto hoveredOff = off.interpolatedWith (toggleHoveredOffText, getHoverAmount (toggle, toggle.isMouseOver (true)));

            if (toggle.getToggleState())
                startColourCrossfade (toggle, hoveredOff, juce::Colours::white, toggleFadeMs);
            else
                startColourCrossfade (toggle, juce::Colours::white, hoveredOff, toggleFadeMs);

            if (previous)
                previous();
        };
    }

    auto& tree = processor.getValueTreeState();

    // Safe mode uses one parameter for both models and is attached only here; bindChannelControls
    // skips this toggle. Without the parameter, the toggle stays unattached.
    if (tree.getParameter (idOf (Param::safeMode)) != nullptr)
        toggleAttachments[Layout::safeToggle] = makeParameterAttachment<ButtonParameterAttachment> (tree, idOf (Param::safeMode),
                                                                                                   toggles[Layout::safeToggle]);

    // The card starts hidden, and toggleAdvancedCard shows it.
    addChildComponent (advancedCard);

    addAndMakeVisible (advancedButton);
    advancedButton.setClickingTogglesState (true);
    advancedButton.setButtonText ("+");
    advancedButton.setLookAndFeel (&getPresetSelectorButtonLookAndFeel());
    advancedButton.getProperties().set ("suppressToggleOverlay", true);
    registerHover (advancedButton, false);
    advancedButton.setColour (juce::TextButton::textColourOffId, advancedText);
    advancedButton.setColour (juce::TextButton::textColourOnId, advancedText);
    advancedButton.onClick = [this] { toggleAdvancedCard(); };
    keepKeysForEditorAndHost (advancedButton);

    addAndMakeVisible (modelSwitch);
    modelSwitch.setClickingTogglesState (false);
    modelSwitch.setButtonText ({});
    registerHover (modelSwitch, false);
    modelSwitch.setLookAndFeel (&getNoDrawLookAndFeel());
    modelSwitch.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    modelSwitch.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
    modelSwitch.setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
    keepKeysForEditorAndHost (modelSwitch);
    modelSwitch.onClick = [this]
    {
        // Without the channel parameter the switch does nothing.
        if (channelSwitch != nullptr)
            flipParameter (Param::channelSwitch);
    };

    // The attachments, tooltips and power-amp text start from the model the parameter already
    // holds.
    bindChannelControls (isShowing7170());
    updatePowerAmpLabel();
}

AmpView::~AmpView()
{
    // A knob held now ends its drag as it dies; its attachment ends the
    // gesture, and nothing of this view may run by then.
    clearControlCallbacks (*this);

    // Each knob and button drops its look-and-feel before the view's look objects go away.
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);

    for (auto& toggle : toggles)
        toggle.setLookAndFeel (nullptr);

    advancedButton.setLookAndFeel (nullptr);
    modelSwitch.setLookAndFeel (nullptr);
}

//==============================================================================
// Decoded when first drawn; the size is known at once.
juce::Image AmpView::addEmbeddedPicture (Pictures pictures, const char* resourceName)
{
    const auto resource = resourceFor (pictures, resourceName);
    return addPicture (resource.data, resource.size);
}

// The other model's face shows only after a model switch.
juce::Array<juce::Image> AmpView::getPicturesToShow() const
{
    auto toShow = getPictures();
    // For example, while the 7170 face shows, only the other background is dropped; the knob
    // pictures, lamps and icons stay in the list.
    toShow.removeAllInstancesOf (isShowing7170() ? kleanBackground : amp7170Background);
    return toShow;
}

bool AmpView::isShowing7170() const
{
    // A missing parameter reads as the other model, and the parameter counts as on above 0.5.
    return channelSwitch != nullptr && channelSwitch->load() > 0.5f;
}

bool AmpView::isAmpBypassed() const
{
    return ampBypass != nullptr && ampBypass->load() > 0.5f;
}

void AmpView::flipParameter (Param param)
{
    // Only a bool parameter is flipped; a missing id or another parameter type does nothing. The
    // begin and end gesture pair marks the flip as one edit for the host.
    auto* parameter = dynamic_cast<juce::AudioParameterBool*> (processor.getValueTreeState().getParameter (idOf (param)));

    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->get() ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}

void AmpView::attachKnob (size_t index, bool use7170)
{
    auto& tree = processor.getValueTreeState();
    // Layout chooses this knob's parameter for the model. The old attachment is dropped first, so
    // a knob whose parameter is missing is left unattached.
    const auto id = idOf (Layout::knobParameter (Layout::knobs[index], use7170));

    knobAttachments[index].reset();

    if (tree.getParameter (id) != nullptr)
        knobAttachments[index] = makeParameterAttachment<SliderParameterAttachment> (tree, id, knobs[index]);
}

void AmpView::bindChannelControls (bool use7170)
{
    // boundTo7170 records the model the knobs follow; the drag-end rebind reads it.
    boundTo7170 = use7170;

    for (size_t i = 0; i < numKnobs; ++i)
    {
        // Replacing a held knob's attachment would leave its gesture open on the
        // old parameter and end one on the new parameter that never began.
        if (knobs[i].getThumbBeingDragged() >= 0)
        {
            rebindOnRelease[i] = true;
            continue;
        }

        rebindOnRelease[i] = false;
        attachKnob (i, use7170);
    }

    auto& tree = processor.getValueTreeState();

    for (size_t i = 0; i < numToggles; ++i)
    {
        if (i == Layout::safeToggle)
            continue;

        // Each toggle except the safe toggle is reattached in the same way: drop, then attach only
        // if the parameter exists.
        toggleAttachments[i].reset();
        const auto id = idOf (Layout::toggleParameter (Layout::toggles[i], use7170));

        if (tree.getParameter (id) != nullptr)
            toggleAttachments[i] = makeParameterAttachment<ButtonParameterAttachment> (tree, id, toggles[i]);
    }

    // Knobs 1 and 2 name the model's parameter; knob 7 reads the same on both.
    for (size_t i = 0; i < numKnobs; ++i)
    {
        const auto& row = Layout::knobs[i];
        // The table's tooltips are read as UTF-8 text, and each knob takes the tooltip of the
        // model passed in.
        knobs[i].setTooltip (juce::String::fromUTF8 (use7170 ? row.amp7170Tooltip : row.kleanTooltip));
    }
}

void AmpView::updatePowerAmpLabel()
{
    // The label follows the shown model's 6L6 parameter, and a missing parameter reads as off.
    const auto param = isShowing7170() ? Param::amp7170PowerAmp6L6 : Param::kleanPowerAmp6L6;
    const auto* raw = processor.getValueTreeState().getRawParameterValue (idOf (param));
    const bool sixL6 = raw != nullptr && raw->load() > 0.5f;

    toggles[Layout::powerAmpToggle].setButtonText (sixL6 ? Layout::powerAmpOnText : Layout::powerAmpOffText);
    resized();
}

void AmpView::toggleAdvancedCard()
{
    // The button's toggle state, its text ("+" closed, "-" open), the card and its toggles all
    // flip together, and the text change crossfades over 150 ms. resized then lays the toggles on
    // the card or hides them.
    const bool wasOpen = advancedCard.isVisible();
    const auto oldText = advancedButton.getButtonText();
    const juce::String newText (wasOpen ? "+" : "-");

    advancedButton.setToggleState (! wasOpen, juce::dontSendNotification);
    advancedButton.setButtonText (newText);
    startTextCrossfade (advancedButton, oldText, newText, advancedTextFadeMs);

    advancedCard.setVisible (! wasOpen);

    for (auto& toggle : toggles)
        toggle.setVisible (! wasOpen);

    resized();
    repaint();
}

//==============================================================================
int AmpView::toggleWidth (size_t index) const
{
    // The power-amp toggle is always measured with its off text, so its width stays the same when
    // its label changes.
    const auto text = index == Layout::powerAmpToggle ? juce::String (Layout::powerAmpOffText)
                                                      : toggles[index].getButtonText();
    return labelWidth (text) + Layout::togglePadding;
}

void AmpView::resized()
{
    const bool use7170 = isShowing7170();
    auto& look = use7170 ? amp7170KnobLook : kleanKnobLook;

    for (size_t i = 0; i < numKnobs; ++i)
    {
        // A held knob stays where the drag began until it is released.
        if (rebindOnRelease[i])
            continue;

        // setLookAndFeel is called only when the look differs from the knob's current one.
        if (&knobs[i].getLookAndFeel() != &look)
            knobs[i].setLookAndFeel (&look);

        knobs[i].setBounds (Layout::knobBounds (Layout::knobs[i], use7170));
    }

    advancedButton.setBounds (Layout::advancedButton);
    modelSwitch.setBounds (Layout::modelSwitch);

    std::array<int, numToggles> widths {};
    int total = 0;

    for (size_t i = 0; i < numToggles; ++i)
        total += (widths[i] = toggleWidth (i));

    // The card holds each toggle's width, a gap between each pair and a margin at either end. For
    // example, three toggles of 40, 50 and 60 px make 150 + 2 margins + 2 gaps.
    const int cardWidth = 2 * Layout::cardMargin + (int) (numToggles - 1) * Layout::toggleGap + total;
    // The card's top is level with the advanced button's top.
    const juce::Rectangle<int> card (Layout::cardX, advancedButton.getY(), cardWidth, Layout::cardHeight);
    advancedCard.setBounds (card);

    if (advancedCard.isVisible())
    {
        // The toggles are centred vertically in the card and run left to right. toFront keeps them
        // above the card, which is a sibling painted beneath them.
        const int y = card.getY() + (card.getHeight() - Layout::toggleHeight) / 2;
        int x = card.getX() + Layout::cardMargin;

        for (size_t i = 0; i < numToggles; ++i)
        {
            toggles[i].setBounds (x, y, widths[i], Layout::toggleHeight);
            toggles[i].setVisible (true);
            toggles[i].toFront (false);
            x += widths[i] + Layout::toggleGap;
        }
    }
    else
    {
        // Hidden toggles keep the bounds they were last given.
        for (auto& toggle : toggles)
            toggle.setVisible (false);
    }
}

//==============================================================================
void AmpView::paint (juce::Graphics& g)
{
    const bool use7170 = isShowing7170();
    const auto& background = use7170 ? amp7170Background : kleanBackground;

    if (background.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        // A background that is not valid leaves a flat fill, so the knobs and lamp still have a
        // face to sit on.
        g.fillAll (missingBackground);
    }

    // The lamp is drawn only when the bypass parameter exists, which is the same condition
    // mouseDown checks.
    if (ampBypass != nullptr)
        drawLamp (g, use7170);
}

void AmpView::drawLamp (juce::Graphics& g, bool use7170)
{
    const bool bypassed = isAmpBypassed();
    const auto area = Layout::lampBounds (use7170).toFloat();

    const juce::Image* picture = nullptr;
    bool pictureMissing = false;

    // The 7170 shows one picture when bypassed and another when not. The 777 shows its lamp
    // picture only while the amp is not bypassed.
    if (use7170)
    {
        picture = bypassed ? &amp7170PowerLamp : &amp7170AllOnLamp;
        pictureMissing = ! picture->isValid();
    }
    else if (! bypassed)
    {
        picture = &kleanLamp;
        pictureMissing = ! picture->isValid();
    }
    else
    {
        // The unlit jewel is part of the 777's face.
        pictureMissing = ! kleanBackground.isValid();
    }

    // A valid picture is drawn. The 777's bypassed case has no picture and draws nothing over its
    // face.
    if (! pictureMissing)
    {
        if (picture != nullptr)
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (*picture, area, juce::RectanglePlacement::stretchToFit);
        }

        return;
    }

    // Plain lamps, so the bypass switch still shows where it is and what it says.
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.12f;

    if (use7170)
    {
        // On the 7170 the left disc is always lit and the right disc is lit unless the amp is
        // bypassed.
        drawPlainLampDisc (g, { area.getX() + area.getWidth() * 0.3f, area.getCentreY() }, radius, true);
        drawPlainLampDisc (g, { area.getX() + area.getWidth() * 0.7f, area.getCentreY() }, radius, ! bypassed);
    }
    else
    {
        drawPlainLampDisc (g, area.getCentre(), radius, ! bypassed);
    }
}

void AmpView::paintOverChildren (juce::Graphics& g)
{
    const bool use7170 = isShowing7170();
    drawModelIcon (g, use7170);

    // The tint follows the switch's hover amount, so it fades in and out. At full hover the alpha
    // byte is 38.
    const auto hover = getHoverAmount (modelSwitch, modelSwitch.isMouseOver (true));

    if (hover > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (alphaByte (hover * modelSwitchHoverTint)));
        g.fillRoundedRectangle (modelSwitch.getBounds().toFloat(), modelSwitchCorner);
    }
}

void AmpView::drawModelIcon (juce::Graphics& g, bool use7170)
{
    // The icon of the model the switch would select.
    const auto& icon = use7170 ? kleanIcon : amp7170Icon;
    const auto area = Layout::modelSwitch.toFloat();

    if (icon.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (icon, area, juce::RectanglePlacement::stretchToFit);
        return;
    }

    // Without the icon, a faint frame with the other model's name stands in its place.
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawRoundedRectangle (area.reduced (1.0f), modelSwitchCorner, 1.5f);
    g.setColour (juce::Colours::white);
    g.setFont (makeMontserratMediumFont (Layout::toggleFontHeight));
    g.drawText (use7170 ? "777" : "7170", area, juce::Justification::centred, false);
}

void AmpView::mouseDown (const juce::MouseEvent& e)
{
    // Only a left press inside the shown model's lamp area flips the bypass, and only when that
    // parameter exists. repaint then redraws the lamp for the new state.
    if (! e.mods.isLeftButtonDown() || ampBypass == nullptr)
        return;

    if (! Layout::lampBounds (isShowing7170()).contains (e.getPosition()))
        return;

    flipParameter (Param::tabBypassAmp);
    repaint();
}
