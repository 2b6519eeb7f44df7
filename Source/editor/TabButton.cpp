/*
 * Draws a page tab as a stretched on or off icon with a white veil that follows the hover amount,
 * and turns presses into its callbacks. The selected flag is only stored and reported.
 */
#include "TabButton.h"

#include "UiAnimations.h"

TabButton::TabButton (juce::String name)
    : tabName (std::move (name))
{
    registerHover (*this, false);
}

void TabButton::setIcons (juce::Image newOffIcon, juce::Image newOnIcon)
{
    offIcon = std::move (newOffIcon);
    onIcon = std::move (newOnIcon);
    repaint();
}

void TabButton::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

void TabButton::setBypassed (bool shouldBeBypassed)
{
    bypassed = shouldBeBypassed;
    repaint();
}

void TabButton::mouseEnter (const juce::MouseEvent&) { repaint(); }
void TabButton::mouseExit (const juce::MouseEvent&)  { repaint(); }

void TabButton::mouseDown (const juce::MouseEvent& e)
{
    // A secondary press runs only onSecondaryClick and never onClick.
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        if (onSecondaryClick)
            onSecondaryClick();
    }
    else if (onClick)
    {
        onClick();
    }
}

void TabButton::mouseUp (const juce::MouseEvent&) {}

void TabButton::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void TabButton::paint (juce::Graphics& g)
{
    auto bounds = getLocalBounds().toFloat();
    // A missing icon leaves only the veil.
    const auto& icon = bypassed ? offIcon : onIcon;

    if (icon.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (icon, bounds, juce::RectanglePlacement::stretchToFit);
    }

    auto h = getHoverAmount (*this, isMouseOver (true));

    // A disabled button shows no veil.
    if (h > 0.0f && isEnabled())
    {
        // At full hover the veil's alpha is round(255 × 0.15) = 38.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (255.0f * 0.15f * h)));
        g.fillRoundedRectangle (bounds, 3.0f);
    }
}

void TabButton::timerCallback()
{
    stopTimer();
}
