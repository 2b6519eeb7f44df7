/*
 * Builds the pedals page from the PedalsLayout tables. The constructor loads each pedal's knob,
 * LED and pressed-footswitch pictures, makes one knob look per pedal, and then builds each
 * stompbox: rotary sliders, a toggle footswitch and an LED that follows it, all bound to
 * parameters through attachments. resized places every control from the same tables. paint draws
 * the background and, without a board picture, plain outlines. paintOverChildren draws the mode
 * picture and the held-footswitch pictures on top of the children.
 */
#include "PedalsView.h"

#include "editor/ControlCallbacks.h"
#include "editor/Palette.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"

namespace
{
    using namespace PedalsLayout;

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    // With Pictures::none every lookup yields a default EmbeddedResource, so no embedded data is
    // read for any picture, the background included.
    EmbeddedResource resourceFor (const char* resourceName, PedalsView::Pictures source)
    {
        return source == PedalsView::Pictures::none ? EmbeddedResource {} : getEmbeddedResource (resourceName);
    }

    // A loaded picture sets the size (121 px wide gives 121 / 1.5 = 80.67, rounded to 81). A
    // failed one falls back to the design size, which is also 81, so knobs keep their places.
    int knobSizeFor (const juce::Image& picture)
    {
        return picture.isValid() ? knobSizeForImage (picture.getWidth()) : designKnobSize();
    }

    // The plain forms of a knob and a lit LED, for pictures that failed to load.
    void drawPlainKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float angle)
    {
        // The body is the largest centred square, shrunk by 12 % of its side on every edge: for an
        // 81 x 81 knob that is about 61.6 across, with a radius of about 30.8.
        const auto side = juce::jmin (bounds.getWidth(), bounds.getHeight());
        const auto body = juce::Rectangle<float> (side, side).withCentre (bounds.getCentre()).reduced (side * 0.12f);
        const auto centre = body.getCentre();
        const auto radius = body.getWidth() * 0.5f;

        g.setColour (Palette::field);
        g.fillEllipse (body);
        g.setColour (Palette::panelHover);
        g.drawEllipse (body, 2.0f);

        // The pointer runs from 30 % to 85 % of the radius along the same angle as the picture
        // would turn. JUCE measures that angle clockwise from twelve o'clock.
        const auto tip = centre.getPointOnCircumference (radius * 0.85f, angle);
        const auto root = centre.getPointOnCircumference (radius * 0.3f, angle);
        g.setColour (UiColours::offWhite);
        g.drawLine ({ root, tip }, 3.0f);
    }

    void drawPlainLitLed (juce::Graphics& g, juce::Rectangle<float> bounds)
    {
        // The dot's radius is a tenth of the shorter side: KAMI's 56 x 64 LED box gives a dot 11.2
        // px across.
        const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.1f;
        g.setColour (Palette::accent);
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (bounds.getCentre()));
    }
}

//==============================================================================
PedalsView::LedImage::LedImage (juce::Button& footswitchToFollow, juce::Image ledImage)
    : image (std::move (ledImage)), footswitch (&footswitchToFollow)
{
    // The listener lets the LED repaint when the footswitch changes. The destructor removes it,
    // which is why the footswitch must still exist then.
    footswitch->addListener (this);
    // The LED takes clicks itself; it has no children to pass them to.
    setInterceptsMouseClicks (true, false);
}

PedalsView::LedImage::~LedImage()
{
    footswitch->removeListener (this);
}

void PedalsView::LedImage::paint (juce::Graphics& g)
{
    // While the footswitch is off, the LED draws nothing at all.
    if (! footswitch->getToggleState())
        return;

    if (! image.isValid())
    {
        drawPlainLitLed (g, getLocalBounds().toFloat());
        return;
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The whole picture is stretched to the component's bounds.
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

void PedalsView::LedImage::mouseDown (const juce::MouseEvent&)
{
    // Asynchronous, exactly as a click on the footswitch.
    footswitch->triggerClick();
}

void PedalsView::LedImage::buttonStateChanged (juce::Button* changed)
{
    // Only notifications from the followed footswitch cause a repaint.
    if (changed == footswitch)
        repaint();
}

//==============================================================================
PedalsView::InvisibleSwitch::InvisibleSwitch (juce::AudioProcessorValueTreeState& parameterTree,
                                              const juce::String& id)
    : tree (&parameterTree), parameterID (id)
{
}

void PedalsView::InvisibleSwitch::mouseDown (const juce::MouseEvent&)
{
    // A missing or non-boolean parameter is left alone, but the area below is still repainted.
    // Flipping writes 0 when the parameter is on and 1 when it is off.
    if (auto* parameter = dynamic_cast<juce::AudioParameterBool*> (tree->getParameter (parameterID)))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->get() ? 0.0f : 1.0f);
        parameter->endChangeGesture();
    }

    // The switch paints nothing itself. The parent draws the mode picture and the plain nub from
    // the parameter, so the parent is repainted over this switch's bounds.
    if (auto* parent = getParentComponent())
        parent->repaint (getBounds());
}

//==============================================================================
PedalsView::ImageKnobLookAndFeel::ImageKnobLookAndFeel (juce::Image knobImage)
    : image (std::move (knobImage))
{
}

void PedalsView::ImageKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                         float, float rotaryStartAngle, float rotaryEndAngle,
                                                         juce::Slider& slider)
{
    // The angle follows the value itself, so a value set without a layout
    // (host automation) turns the picture the same way as a drag.
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    // With the default arc (1.2 pi to 2.8 pi), proportion 0 gives 1.2 pi, 0.5 gives 2 pi (twelve
    // o'clock) and 1 gives 2.8 pi.
    const auto angle = rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle);
    const juce::Rectangle<float> bounds ((float) x, (float) y, (float) width, (float) height);

    if (! image.isValid())
    {
        drawPlainKnob (g, bounds, angle);
        return;
    }

    // Restores the graphics state on return, so the rotation does not carry into later drawing.
    juce::Graphics::ScopedSaveState saved (g);
    // Rotating about the bounds' centre turns the picture in place instead of swinging it around
    // the origin.
    g.addTransform (juce::AffineTransform::rotation (angle, bounds.getCentreX(), bounds.getCentreY()));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, x, y, width, height, 0, 0, image.getWidth(), image.getHeight());
}

//==============================================================================
PedalsView::PedalsView (QorvaneAudioProcessor& p, Pictures source)
    : TabView (resourceFor (backgroundImage, source).data, resourceFor (backgroundImage, source).size),
      processor (p),
      boardShown (hasBackground())
{
    // Pictures are decoded when first drawn; their sizes are known at once.
    const auto picture = [this, source] (const char* resourceName)
    {
        const auto resource = resourceFor (resourceName, source);
        return addPicture (resource.data, resource.size);
    };

    for (const auto& pedal : pedals)
    {
        // Pictures are indexed by the Pedal value, the same index used for knobLooks and
        // stompboxes.
        auto& set = pictures[(size_t) pedal.pedal];
        set.knob = picture (pedal.knobImage);
        set.led = picture (pedal.ledImage);
        set.pressedSwitch = picture (pedal.pressedImage);
    }

    modeSwitchPicture = picture (modeSwitchImage);

    // One look per pedal, shared by all of that pedal's knobs. These looks must exist before
    // buildStompbox hands them to the sliders.
    for (size_t i = 0; i < knobLooks.size(); ++i)
        knobLooks[i] = std::make_unique<ImageKnobLookAndFeel> (pictures[i].knob);

    for (const auto& pedal : pedals)
        buildStompbox (pedal);
}

PedalsView::~PedalsView()
{
    // A control held now ends its drag as it dies, with nothing of this
    // component left to run.
    clearControlCallbacks (*this);

    // Each knob drops its shared look before any member is destroyed.
    for (auto& box : stompboxes)
        for (auto& knob : box.knobs)
            knob->setLookAndFeel (nullptr);
}

void PedalsView::buildStompbox (const PedalSpec& pedal)
{
    auto& tree = processor.getValueTreeState();
    auto& box = stompboxes[(size_t) pedal.pedal];
    std::vector<Param> knobParameters;

    // Knobs are taken in the order of the knobs table. resized walks that table in the same order,
    // so the two stay matched index for index.
    for (const auto& knob : knobs)
    {
        if (knob.pedal != pedal.pedal)
            continue;

        box.knobs.push_back (std::make_unique<InteractiveSlider>());
        setUpKnob (*box.knobs.back(), *knobLooks[(size_t) pedal.pedal]);
        // knobParameters runs in step with box.knobs, so knob i is attached to knobParameters[i]
        // below.
        knobParameters.push_back (knob.parameter);
    }

    // The footswitch is set up before the LED is created, because the LED registers itself as the
    // footswitch's listener.
    setUpFootswitch (box.footswitch);

    box.led = std::make_unique<LedImage> (box.footswitch, pictures[(size_t) pedal.pedal].led);
    addAndMakeVisible (*box.led);

    for (size_t i = 0; i < box.knobs.size(); ++i)
        box.knobAttachments.push_back (makeParameterAttachment<SliderParameterAttachment> (tree, idOf (knobParameters[i]),
                                                                                           *box.knobs[i]));

    box.footswitchAttachment = makeParameterAttachment<ButtonParameterAttachment> (tree, idOf (pedal.power), box.footswitch);

    // RAIJU appears once in pedals, so exactly one mode switch is made. resized sets its bounds
    // unconditionally and relies on it existing.
    if (pedal.pedal == Pedal::raiju)
    {
        modeSwitch = std::make_unique<InvisibleSwitch> (tree, idOf (modeSwitchParameter));
        modeSwitch->setOpaque (false);
        modeSwitch->setInterceptsMouseClicks (true, false);
        addAndMakeVisible (*modeSwitch);
    }
}

void PedalsView::setUpKnob (InteractiveSlider& knob, ImageKnobLookAndFeel& look)
{
    addAndMakeVisible (knob);
    knob.setLookAndFeel (&look);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

void PedalsView::setUpFootswitch (juce::ToggleButton& footswitch)
{
    addAndMakeVisible (footswitch);
    // With toggling on, a click (or the LED's triggerClick) flips the button, and the attachment
    // writes the power parameter.
    footswitch.setClickingTogglesState (true);
    footswitch.setButtonText ({});
    // The button stays clickable but draws nothing visible; the board picture shows the
    // footswitch.
    hideFootswitchDrawing (footswitch);

    // The keys stay with the editor (its shortcuts) and the host (Return):
    // a focused footswitch would take Return for a click.
    footswitch.setWantsKeyboardFocus (false);

    // The pressed picture and the LED follow the button's state.
    footswitch.onStateChange = [this] { repaint(); };
}

void PedalsView::hideFootswitchDrawing (juce::ToggleButton& footswitch)
{
    footswitch.setOpaque (false);

    // Making the text and both tick colours transparent hides everything a ToggleButton would
    // paint.
    for (auto id : { juce::ToggleButton::textColourId, juce::ToggleButton::tickColourId,
                     juce::ToggleButton::tickDisabledColourId })
        footswitch.setColour (id, juce::Colours::transparentBlack);
}

//==============================================================================
void PedalsView::paint (juce::Graphics& g)
{
    TabView::paint (g);

    // Without the board picture, outlines mark where the invisible footswitches, LEDs and mode
    // switch sit.
    if (! boardShown)
        drawPlainSwitches (g);
}

void PedalsView::drawPlainSwitches (juce::Graphics& g) const
{
    g.setColour (Palette::panelHover);

    for (const auto& pedal : pedals)
    {
        const auto footswitch = pedal.pressedSwitch.toFloat();
        // The ring is inset by 20 % of the width on each side: a 48 px footswitch gets a ring 28.8
        // px across.
        g.drawEllipse (footswitch.reduced (footswitch.getWidth() * 0.2f), 2.0f);
        g.drawEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (pedal.led.centre()), 2.0f);
    }

    const auto mode = modeSwitchArea.toFloat();
    // For the 48 x 48 mode area, the slot is 40 x 19.2, centred in the area.
    const auto slot = juce::Rectangle<float> (mode.getWidth() - 8.0f, mode.getHeight() * 0.4f).withCentre (mode.getCentre());
    g.drawRoundedRectangle (slot, 3.0f, 2.0f);

    g.setColour (UiColours::offWhite);
    // The nub is the slot inset by 3 px and cut to 40 % of the slot's width (16 px). It sits left
    // while vintage is on and right otherwise.
    const auto nub = slot.reduced (3.0f).withWidth (slot.getWidth() * 0.4f);
    g.fillRoundedRectangle (isVintageModeOn() ? nub : nub.withRightX (slot.getRight() - 3.0f), 2.0f);
}

// Knobs and LEDs whose pictures failed to load keep their places (at the
// design knob size), drawn plainly, so every control stays usable.
void PedalsView::resized()
{
    // These are per-pedal counters into each stompbox's knob list, all starting at zero.
    size_t knobIndex[numPedals] = {};

    for (const auto& knob : knobs)
    {
        const auto pedal = (size_t) knob.pedal;
        auto& slider = *stompboxes[pedal].knobs[knobIndex[pedal]++];
        // Grid cells become pixels: KAMI's COMP knob at column 5, row 8 lands at (80, 128), 81 x
        // 81.
        slider.setBounds (knob.bounds (knobSizeFor (pictures[pedal].knob)).toRectangle());
    }

    for (const auto& pedal : pedals)
    {
        auto& box = stompboxes[(size_t) pedal.pedal];
        box.footswitch.setBounds (pedal.footswitch.toRectangle());
        hideFootswitchDrawing (box.footswitch);
        box.led->setBounds (pedal.led.toRectangle());
    }

    modeSwitch->setBounds (modeSwitchArea.toRectangle());
}

bool PedalsView::isVintageModeOn() const
{
    // A missing parameter counts as off. A value above one half counts as on.
    auto* vintage = processor.getValueTreeState().getRawParameterValue (idOf (modeSwitchParameter));
    return vintage != nullptr && vintage->load() > 0.5f;
}

void PedalsView::paintOverChildren (juce::Graphics& g)
{
    // This draws over the children, so the mode picture covers the invisible switch's area
    // whenever vintage mode is off.
    if (modeSwitchPicture.isValid() && ! isVintageModeOn())
        g.drawImage (modeSwitchPicture, modeSwitchArea.toFloat(), juce::RectanglePlacement::stretchToFit);

    for (const auto& pedal : pedals)
    {
        const auto& picture = pictures[(size_t) pedal.pedal].pressedSwitch;

        // A pressed picture shows only while the footswitch's state is buttonDown, that is, while
        // it is held, and is stretched over its pressedSwitch box.
        if (picture.isValid() && stompboxes[(size_t) pedal.pedal].footswitch.getState() == juce::Button::buttonDown)
            g.drawImage (picture, pedal.pressedSwitch.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}
