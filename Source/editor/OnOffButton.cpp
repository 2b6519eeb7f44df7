/*
 * A toggle button whose text follows a parameter's value rather than its own toggle state. It
 * draws a rounded panel whose fill changes on hover and on press, with a white "ON" or an
 * accent-coloured "OFF".
 */
#include "OnOffButton.h"

#include "EmbeddedFonts.h"
#include "Palette.h"
#include "UiAnimations.h"

OnOffButton::OnOffButton (juce::AudioProcessorValueTreeState& s, juce::String id)
    : state (s), parameterID (std::move (id))
{
    setClickingTogglesState (true);
    registerHover (*this, false);
}

bool OnOffButton::isParameterOn() const
{
    // A missing parameter reads as off.
    auto* value = state.getRawParameterValue (parameterID);
    // A raw value above 0.5 counts as on, so 1 is on and 0 is off.
    return value != nullptr && value->load() > 0.5f;
}

void OnOffButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto bounds = getLocalBounds();

    // A pressed button gets a fixed brighter fill; otherwise the fill comes from hoverColour
    // between the panel colour and the panel-hover colour.
    auto fill = shouldDrawButtonAsDown
                    ? Palette::panelHover.brighter (0.05f)
                    : hoverColour (*this, shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown,
                                   Palette::panel, Palette::panelHover);
    g.setColour (fill);
    g.fillRoundedRectangle (bounds.toFloat(), 12.0f);

    // The parameter is read at each paint, not taken from getToggleState.
    auto on = isParameterOn();
    g.setFont (makeMontserratMediumFont (18.0f));
    g.setColour (on ? juce::Colours::white : Palette::accent);
    g.drawText (on ? "ON" : "OFF", bounds, juce::Justification::centred, true);
}
