/*
 * The cab tab's EQ card: a row of vertical faders bound to parameters, whose thumbs the card
 * paints itself from pictures, or as plain caps where a picture is invalid, while the sliders draw
 * nothing. Each fader belongs to the EQ section or the UNMUD section, and starting a drag or
 * alt/double-clicking it switches that section on through its switch parameter. setEqEnabled and
 * setUnmudEnabled set each section's target. tick, driven by a millisecond clock, fades the off
 * and lit thumbs and the labels' alpha toward that target. Before the first tick, the enable calls
 * jump straight to the target.
 */
#include "CabEqCard.h"

#include "editor/ControlCallbacks.h"
#include "editor/EditorLooks.h"
#include "editor/EmbeddedFonts.h"
#include "editor/Palette.h"
#include "processor/QorvaneAudioProcessor.h"

namespace
{
    using namespace CabViewLayout;

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    const juce::Colour sectionLabelColour { 0xffe6e7e8 };

    // A section's labels dim to this alpha while it is off.
    constexpr float unlitLabelAlpha = 0.3f;

    // The crossfade runs at 1/150 per millisecond; a longer gap between ticks
    // counts as this many milliseconds.
    constexpr float fadeMs = 150.0f;
    // Ticks 16 ms apart give a step of 16 / 150, about 0.107, so a full fade takes about ten
    // ticks; a 500 ms gap counts as 100 ms, a step of about 0.667.
    constexpr int longestTickGapMs = 100;

    // Passed to each SliderValueLabel as its hold and fade times.
    constexpr double valueHoldSeconds = 1.5, valueFadeSeconds = 0.15;

    // The plain thumbs' colours, for pictures that failed to load.
    juce::Colour plainThumbColour (Thumb t)
    {
        // Thumb::off and any other value fall through to the grey below.
        switch (t)
        {
            case Thumb::green: return juce::Colour (0xff49d17d);
            case Thumb::white: return juce::Colour (0xfff2f0e9);
            case Thumb::pink:  return UiColours::dialogAccent;
            case Thumb::off:   break;
        }

        return juce::Colour (0xff6a6a6a);
    }

    juce::uint8 alphaByteOf (float alpha)
    {
        // The clamp keeps out-of-range alphas at 0 or 255; 0.65 gives 166.
        return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f));
    }

    float moveTowards (float amount, bool target, float step)
    {
        // Clamped at 0 and 1, so a large step never overshoots the end.
        return target ? juce::jmin (1.0f, amount + step) : juce::jmax (0.0f, amount - step);
    }
}

//==============================================================================
CabView::EqCard::EqCard (QorvaneAudioProcessor& p, ThumbPictures thumbs)
    : processor (p), thumbPictures (std::move (thumbs))
{
    auto& tree = processor.getValueTreeState();

    for (int i = 0; i < numFaders; ++i)
    {
        const auto& spec = faders[(size_t) i];

        faderSliders[(size_t) i] = std::make_unique<InteractiveSlider>();
        auto& fader = *faderSliders[(size_t) i];
        fader.setSliderStyle (juce::Slider::LinearBarVertical);
        fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // A click does not jump the value to the mouse; the fader moves only by dragging.
        fader.setSliderSnapsToMousePosition (false);
        // The no-draw look hides the slider's own drawing; paint() draws the thumb over it.
        fader.setLookAndFeel (&getNoDrawLookAndFeel());

        // A bar slider without a text box outlines itself in this colour.
        fader.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        fader.setTooltip (juce::String::fromUTF8 (spec.tooltip));
        fader.setWantsKeyboardFocus (false);
        addAndMakeVisible (fader);

        // Alt-click or double-click turns on this fader's section.
        fader.onAltOrDoubleClick = [this, i] { switchSectionOn (i); };

        faderLabels[(size_t) i] = std::make_unique<juce::Label>();
        auto& label = *faderLabels[(size_t) i];
        label.setText (spec.label, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setFont (makeMontserratMediumFont (18.0f));
        addAndMakeVisible (label);

        auto* parameter = tree.getParameter (idOf (spec.parameter));

        // With no parameter the fader stays unattached, and its value text below is empty.
        if (parameter != nullptr)
            attachments[(size_t) i] = std::make_unique<SliderParameterAttachment> (*parameter, fader, tree.undoManager);

        // The thumb is painted by the card, so the card repaints on every value change.
        fader.onValueChange = [this]
        {
            processor.markCabEqDirty();
            repaint();
        };

        // Keeps any handler already installed and runs it first, then turns on the section.
        fader.onDragStart = [this, i, previous = fader.onDragStart]
        {
            if (previous != nullptr)
                previous();

            switchSectionOn (i);
        };

        auto valueText = [parameter]() -> juce::String
        {
            return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
        };

        valueLabels.push_back (std::make_unique<SliderValueLabel> (fader, label, std::move (valueText), true,
                                                                   spec.label, valueHoldSeconds, valueFadeSeconds));
    }
}

CabView::EqCard::~EqCard()
{
    // The value labels hand the faders' handlers back before the faders go.
    valueLabels.clear();

    // A fader held now ends its drag as it dies, with nothing of this card
    // left to run.
    clearControlCallbacks (*this);

    // Detaches the shared no-draw look before the faders are destroyed.
    for (auto& fader : faderSliders)
        fader->setLookAndFeel (nullptr);
}

bool CabView::EqCard::hideCabEqText() const
{
    return ! processor.ampVoicing.cabEqTextVisible;
}

void CabView::EqCard::switchSectionOn (int faderIndex)
{
    auto& tree = processor.getValueTreeState();

    // The EQ's switch is its bypass, on while bypassed; UNMUD's is its power.
    const bool unmud = isUnmudFader (faderIndex);
    // The EQ's parameter is true while it is bypassed; UNMUD's parameter is true while it is on.
    auto* parameter = dynamic_cast<juce::AudioParameterBool*> (tree.getParameter (idOf (unmud ? Param::unmudOn
                                                                                             : Param::cabEqBypass)));
    if (parameter == nullptr)
        return;

    const bool isOn = parameter->get();

    // Either UNMUD is already on, or the EQ's bypass is already off; in both cases the section is
    // already on.
    if (unmud == isOn)
        return;

    // Begin and end the gesture around the single set, so the host records one change.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (unmud ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

//==============================================================================
void CabView::EqCard::resized()
{
    for (int i = 0; i < numFaders; ++i)
    {
        faderSliders[(size_t) i]->setBounds (faderBounds (i).toRectangle());
        faderLabels[(size_t) i]->setBounds (faderLabelBounds (i).toRectangle());
    }
}

void CabView::EqCard::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    for (int i = 0; i < numFaders; ++i)
    {
        const auto& spec = faders[(size_t) i];
        auto& fader = *faderSliders[(size_t) i];
        // proportion is the value's position along the fader, from 0 to 1; thumbSquare places the
        // thumb there.
        const auto proportion = (float) fader.valueToProportionOfLength (fader.getValue());
        const auto square = thumbSquare (i, proportion);
        // lit is the section's fade amount; lit 0.4 draws the off thumb at 0.6 opacity and the lit
        // thumb over it at 0.4.
        const auto lit = juce::jlimit (0.0f, 1.0f, isUnmudFader (i) ? unmudAmount : eqAmount);

        const auto drawThumb = [&] (Thumb thumb, float opacity)
        {
            const auto& picture = thumbPictures[(size_t) thumb];

            if (picture.isValid())
            {
                g.setOpacity (opacity);
                g.drawImage (picture, square, juce::RectanglePlacement::stretchToFit);
            }
            else
            {
                drawPlainThumb (g, square, plainThumbColour (thumb).withMultipliedAlpha (opacity));
            }
        };

        if (1.0f - lit > 0.0f)
            drawThumb (Thumb::off, 1.0f - lit);

        if (lit > 0.0f)
            drawThumb (spec.litThumb, lit);

        // Reset so the next fader's drawing starts opaque.
        g.setOpacity (1.0f);
    }
}

void CabView::EqCard::drawPlainThumb (juce::Graphics& g, juce::Rectangle<float> square, juce::Colour colour)
{
    // The plain cap is a 40 x 20 rounded rectangle with a dark 2 px line across it.
    const auto cap = juce::Rectangle<float> (40.0f, 20.0f).withCentre (square.getCentre());
    g.setColour (colour);
    g.fillRoundedRectangle (cap, 4.0f);
    g.setColour (Palette::deep.withAlpha (colour.getFloatAlpha()));
    g.fillRect (cap.withSizeKeepingCentre (cap.getWidth() - 8.0f, 2.0f));
}

//==============================================================================
void CabView::EqCard::setEqEnabled (bool on)
{
    const bool old = eqTarget;
    eqTarget = on;

    // lastTickMs of 0 means no tick has happened yet, so the amount jumps to the target; once
    // ticking, an unchanged target returns here and tick does the fade.
    if (lastTickMs == 0)
        eqAmount = on ? 1.0f : 0.0f;
    else if (on == old)
        return;

    for (int i = 0; i < juce::jmin (numFaders, numEqFaders); ++i)
    {
        auto& label = *faderLabels[(size_t) i];
        // A label hides only when the cab EQ text is hidden, the section is off and the card is
        // not yet ticking.
        label.setVisible (lastTickMs != 0 || on || ! hideCabEqText());
        label.setColour (juce::Label::textColourId, sectionLabelColour);
        // Alpha runs from 0.3 when off to 1.0 when fully on.
        label.setAlpha (unlitLabelAlpha + (1.0f - unlitLabelAlpha) * eqAmount);
    }
}

void CabView::EqCard::setUnmudEnabled (bool on)
{
    const bool old = unmudTarget;
    unmudTarget = on;

    if (lastTickMs == 0)
        unmudAmount = on ? 1.0f : 0.0f;
    else if (on == old)
        return;

    // With no UNMUD fader there is no label to update.
    if (numFaders <= numEqFaders)
        return;

    auto& label = *faderLabels[(size_t) unmudFader];
    label.setVisible (lastTickMs != 0 || on || ! hideCabEqText());
    label.setColour (juce::Label::textColourId, sectionLabelColour);
    label.setAlpha (unlitLabelAlpha + (1.0f - unlitLabelAlpha) * unmudAmount);
}

void CabView::EqCard::tick (juce::uint32 nowMs)
{
    for (auto& valueLabel : valueLabels)
        valueLabel->tick (nowMs);

    const auto last = lastTickMs;
    // 0 is kept to mean "not ticking", so a clock reading of 0 is stored as 1.
    lastTickMs = nowMs != 0 ? nowMs : 1;   // 0 means not ticking

    // The first tick only records the time.
    if (last == 0)
        return;

    // The counter wraps: the difference is taken in 32 bits and read signed.
    const auto elapsedMs = juce::jlimit (0, longestTickGapMs, static_cast<int> (static_cast<juce::int32> (nowMs - last)));
    const auto step = juce::jlimit (0.0f, 1.0f, (float) elapsedMs / fadeMs);

    const auto oldEq = eqAmount, oldUnmud = unmudAmount;
    eqAmount = moveTowards (eqAmount, eqTarget, step);
    unmudAmount = moveTowards (unmudAmount, unmudTarget, step);

    showSectionLabels (0, numEqFaders - 1, eqAmount, eqTarget);
    showSectionLabels (unmudFader, unmudFader, unmudAmount, unmudTarget);

    // Repaint only while an amount is still moving, so idle ticks cost no paint.
    if (std::abs (eqAmount - oldEq) > 0.0001f || std::abs (unmudAmount - oldUnmud) > 0.0001f)
        repaint();
}

void CabView::EqCard::showSectionLabels (int first, int last, float amount, bool target)
{
    const auto alpha = alphaByteOf (unlitLabelAlpha + (1.0f - unlitLabelAlpha) * amount);
    // A label stays visible while its section is on, or is still fading out, even when the cab EQ
    // text is hidden.
    const bool visible = ! hideCabEqText() || target || amount > 0.001f;

    for (int i = first; i <= juce::jmin (last, numFaders - 1); ++i)
    {
        auto& label = *faderLabels[(size_t) i];

        // Compare in whole alpha steps, so rounding noise does not call setAlpha on every tick.
        if (alphaByteOf (label.getAlpha()) != alpha)
            label.setAlpha ((float) alpha / 255.0f);

        label.setVisible (visible);
    }
}
