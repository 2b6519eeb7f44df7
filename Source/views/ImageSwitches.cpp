/*
 * Two picture switches bound to a boolean parameter. The component takes the click itself and
 * passes it to an inner toggle button, which the attachment keeps in step with the parameter.
 * ImageToggleButton draws one picture, optionally in only one state, and ImageStateButton draws
 * one picture per state. Either draws a plain lever switch when its pictures are missing, and
 * repaints from its own listener callback.
 */
#include "ImageSwitches.h"

#include "editor/Palette.h"

namespace
{
    // Both switches bind the same way; no binding when the tree lacks the ID.
    std::unique_ptr<ButtonParameterAttachment> bind (juce::AudioProcessorValueTreeState& tree,
                                                     const juce::String& parameterID, juce::Button& button)
    {
        // A null result leaves the inner button unbound, so it still toggles on click but no
        // parameter follows it.
        if (auto* parameter = tree.getParameter (parameterID))
            return std::make_unique<ButtonParameterAttachment> (*parameter, button, tree.undoManager);

        return nullptr;
    }

    void prepare (juce::Component& owner, juce::ToggleButton& button, juce::Button::Listener& listener)
    {
        button.setClickingTogglesState (true);
        button.addListener (&listener);
        // The owner takes clicks and its children do not, so a click arrives in mouseDown and
        // reaches the inner button only through triggerClick.
        owner.setInterceptsMouseClicks (true, false);
        // Hover and press do not repaint the owner; painting follows the inner button through
        // buttonStateChanged.
        owner.setRepaintsOnMouseActivity (false);
    }

    // The picture covers the switch's bounds, its aspect ratio kept, centred
    // and cut where it overflows.
    void drawPicture (juce::Graphics& g, const juce::Component& c, const juce::Image& image)
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // For example, a square picture on a 112 x 96 switch is scaled to 112 x 112 and loses 8 px
        // at the top and the bottom.
        g.drawImage (image, c.getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    }

    // A switch whose picture is missing: a dark plate with a slot, its lever up
    // and light when on, down and dim when off.
    void drawPlainSwitch (juce::Graphics& g, const juce::Component& c, bool on)
    {
        const auto bounds = c.getLocalBounds().toFloat().reduced (4.0f);

        if (bounds.isEmpty())
            return;

        // A disabled switch is drawn at half opacity throughout.
        const float alpha = c.isEnabled() ? 1.0f : 0.5f;

        g.setColour (Palette::field.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (Palette::panelHover.withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (bounds.reduced (1.0f), 6.0f, 2.0f);

        // The slot is at most 12 px wide, or 30% of the width when that is narrower, and 70% of
        // the height, which is 61.6 px for an 88 px plate.
        const auto slot = bounds.withSizeKeepingCentre (juce::jmin (12.0f, bounds.getWidth() * 0.3f),
                                                        bounds.getHeight() * 0.7f);
        g.setColour (Palette::deep.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (slot, slot.getWidth() * 0.5f);

        // The lever is 1.6 slot widths long, 19.2 px for a 12 px slot, and sits at the slot's top
        // when on and at its bottom when off.
        const auto lever = on ? slot.withHeight (slot.getWidth() * 1.6f)
                              : slot.withTrimmedTop (slot.getHeight() - slot.getWidth() * 1.6f);
        g.setColour ((on ? UiColours::offWhite : UiColours::dimText).withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (lever, slot.getWidth() * 0.5f);
    }
}

//==============================================================================
SFXView::ImageToggleButton::ImageToggleButton (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
                                               juce::Image picture, bool onlyInOneState)
    : image (std::move (picture)), drawOnlyInOneState (onlyInOneState)
{
    prepare (*this, button, *this);
    attachment = bind (tree, parameterID, button);
}

SFXView::ImageToggleButton::~ImageToggleButton()
{
    // The switch registered itself as the inner button's listener in prepare, so it unregisters
    // here.
    button.removeListener (this);
}

void SFXView::ImageToggleButton::paint (juce::Graphics& g)
{
    const bool on = button.getToggleState();

    if (! image.isValid())
    {
        drawPlainSwitch (g, *this, on);
        return;
    }

    // In one-state mode the picture appears only while the toggle state differs from
    // invertDrawing; otherwise nothing is drawn over the background.
    if (drawOnlyInOneState && on == invertDrawing)
        return;

    drawPicture (g, *this, image);
}

void SFXView::ImageToggleButton::mouseDown (const juce::MouseEvent&)
{
    // isEnabled is false under a disabled parent as well.
    if (isEnabled() && button.isEnabled())
        button.triggerClick();
}

void SFXView::ImageToggleButton::buttonStateChanged (juce::Button*)
{
    repaint();
}

//==============================================================================
SFXView::ImageStateButton::ImageStateButton (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
                                             juce::Image offPicture, juce::Image onPicture)
    : offImage (std::move (offPicture)), onImage (std::move (onPicture))
{
    prepare (*this, button, *this);
    attachment = bind (tree, parameterID, button);
}

SFXView::ImageStateButton::~ImageStateButton()
{
    button.removeListener (this);
}

void SFXView::ImageStateButton::paint (juce::Graphics& g)
{
    const bool on = button.getToggleState();

    // Plain drawing is used only when both pictures are missing; if only one is missing, that
    // state paints nothing.
    if (! offImage.isValid() && ! onImage.isValid())
    {
        drawPlainSwitch (g, *this, on);
        return;
    }

    const auto& image = on ? onImage : offImage;

    if (image.isValid())
        drawPicture (g, *this, image);
}

void SFXView::ImageStateButton::mouseDown (const juce::MouseEvent&)
{
    // A disabled inner button ignores the click by itself.
    button.triggerClick();
}

void SFXView::ImageStateButton::buttonStateChanged (juce::Button*)
{
    repaint();
}
