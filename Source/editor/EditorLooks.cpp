/*
 * Draws the editor's text buttons in four looks over LookAndFeel_V4. Each look reads its fill,
 * overlay and text colour from the button's enabled, toggle and mouse state, from named component
 * properties and from the shared animation state (hover amounts, click flashes, colour
 * crossfades). Every font comes from makeMontserratMediumFont at a fixed size per look, whatever
 * the button height. The accessors at the end each hand out one function-local static instance.
 */
#include "EditorLooks.h"

#include "EmbeddedFonts.h"
#include "Palette.h"
#include "UiAnimations.h"

namespace
{
    constexpr float buttonCorner = 12.0f;

    // A property that was never set yields fallback, so a look works on a button that sets none of
    // its properties.
    bool property (const juce::Component& c, const char* name, bool fallback)
    {
        return (bool) c.getProperties().getWithDefault (name, fallback);
    }

    // The text is centred in the full local bounds; ellipsis chooses whether text too wide ends in
    // "..." or is simply cut.
    void drawCentredText (juce::Graphics& g, juce::TextButton& button, const juce::String& text, bool ellipsis)
    {
        g.drawText (text, button.getLocalBounds(), juce::Justification::centred, ellipsis);
    }
}

//==============================================================================
void RandoButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // At rest or when disabled nothing is drawn, so only the text shows until the pointer is over
    // the button or presses it.
    if (! (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown) || ! button.isEnabled())
        return;

    auto bounds = button.getLocalBounds().toFloat();

    // Pressed wins over hover: a slightly brighter solid fill, then return so the hover fill is
    // not drawn over it.
    if (shouldDrawButtonAsDown)
    {
        g.setColour (Palette::panelHover.brighter (0.05f));
        g.fillRoundedRectangle (bounds, buttonCorner);
        return;
    }

    // The hover amount is used as the fill's alpha, so an amount of 0.5 gives a half-transparent
    // panelHover fill.
    if (auto h = getHoverAmount (button, true); h > 0.0f)
    {
        g.setColour (Palette::panelHover.withAlpha (h));
        g.fillRoundedRectangle (bounds, buttonCorner);
    }
}

juce::Font RandoButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMontserratMediumFont (18.0f);
}

void RandoButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                             bool, bool shouldDrawButtonAsDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The text colour follows the pressed state, not the toggle state.
    g.setColour (button.findColour (shouldDrawButtonAsDown ? juce::TextButton::textColourOnId
                                                           : juce::TextButton::textColourOffId));
    drawCentredText (g, button, button.getButtonText(), true);
}

//==============================================================================
void InfoPanelButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                       bool, bool)
{
    static const auto litIdle = juce::Colour::fromString ("#FFD368AC");
    static const auto litHover = juce::Colour::fromString ("#FFDC91C2");

    auto bounds = button.getLocalBounds().toFloat();
    auto h = getHoverAmount (button, button.isMouseOver (true));
    // The hover amount h blends idle towards hover colour: 0 gives idle, 1 gives hover, 0.5
    // halfway. "shortcutLit" swaps in the lit pair for both ends.
    auto fill = property (button, "shortcutLit", false) ? litIdle.interpolatedWith (litHover, h)
                                                       : Palette::field.interpolatedWith (Palette::panelHover, h);
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, buttonCorner);

    // The flash is painted over the fill with its amount as alpha, so it fades as the registry
    // lowers the amount.
    if (auto flash = getClickFlashAmount (button); flash > 0.0f)
    {
        g.setColour (Palette::flash.withAlpha (flash));
        g.fillRoundedRectangle (bounds, buttonCorner);
    }
}

juce::Font InfoPanelButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMontserratMediumFont (15.0f);
}

void InfoPanelButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (makeMontserratMediumFont (15.0f));
    g.setColour (juce::Colours::white);
    // Upper-cased and drawn without an ellipsis.
    drawCentredText (g, button, button.getButtonText().toUpperCase(), false);
}

//==============================================================================
void PresetSelectorButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto bounds = button.getLocalBounds().toFloat();
    auto enabled = button.isEnabled();

    juce::Path shape;
    // Each corner is rounded unless its property is set false; with all four defaulting to true, a
    // segmented pair sets its inner corners false.
    shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                               buttonCorner, buttonCorner,
                               property (button, "roundTL", true), property (button, "roundTR", true),
                               property (button, "roundBL", true), property (button, "roundBR", true));

    auto fill = hoverColour (button, enabled && (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown),
                             Palette::panel, Palette::panelHover);
    // A disabled button keeps its fill at alpha 178 of 255, about 70 percent.
    g.setColour (enabled ? fill : fill.withAlpha ((juce::uint8) 178));
    g.fillPath (shape);

    // The overlay shows when the toggle state differs from "invertToggleOverlay": toggled with no
    // inversion, or untoggled with inversion.
    auto overlay = button.getToggleState() != property (button, "invertToggleOverlay", false);

    if (overlay && ! property (button, "suppressToggleOverlay", false))
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (enabled ? 20 : 14)));
        g.fillPath (shape);
    }

    // A faint white layer while pressed, painted over the toggle overlay.
    if (enabled && shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colour (0x0fffffffu));
        g.fillPath (shape);
    }
}

juce::Font PresetSelectorButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMontserratMediumFont (21.0f);
}

void PresetSelectorButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto text = button.getButtonText();

    // Empty text returns before any font or colour is set, so a button without text draws nothing
    // here.
    if (text.isEmpty())
        return;

    g.setFont (makeMontserratMediumFont (21.0f));
    g.setColour (button.isEnabled() ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 89));
    drawCentredText (g, button, text, true);
}

//==============================================================================
juce::Font AdvancedAmpToggleButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMontserratMediumFont (18.0f);
}

void AdvancedAmpToggleButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    static const auto dimOff = juce::Colour::fromString ("#FF6C6E6F");
    static const auto hoveredOff = juce::Colour::fromString ("#FFB6B7B7");

    auto offBase = property (button, "forceWhiteOffText", false) ? juce::Colours::white : dimOff;
    // The off colour moves towards hoveredOff as the hover amount rises from 0 to 1.
    auto off = offBase.interpolatedWith (hoveredOff, getHoverAmount (button, button.isMouseOver (true)));

    // A running crossfade overrides both the on and the off colour; only without one does the
    // toggle state choose.
    auto colour = getColourCrossfade (button).value_or (button.getToggleState() ? juce::Colours::white : off);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour);
    drawCentredText (g, button, button.getButtonText(), false);
}

//==============================================================================
RandoButtonLookAndFeel& getRandoButtonLookAndFeel()
{
    static RandoButtonLookAndFeel look;
    return look;
}

NoDrawLookAndFeel& getNoDrawLookAndFeel()
{
    static NoDrawLookAndFeel look;
    return look;
}

InfoPanelButtonLookAndFeel& getInfoPanelButtonLookAndFeel()
{
    static InfoPanelButtonLookAndFeel look;
    return look;
}

PresetSelectorButtonLookAndFeel& getPresetSelectorButtonLookAndFeel()
{
    static PresetSelectorButtonLookAndFeel look;
    return look;
}

AdvancedAmpToggleButtonLookAndFeel& getAdvancedAmpToggleButtonLookAndFeel()
{
    static AdvancedAmpToggleButtonLookAndFeel look;
    return look;
}
