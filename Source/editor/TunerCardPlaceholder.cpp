/*
 * Paints the tuner card (its shadowed body and a centred "TUNER" title) and places the MUTE toggle
 * button on it. Clicking MUTE flips the button's own toggle state and passes that new state to
 * onMuteChanged, while requestClose hands closing to the editor's hook.
 */
#include "TunerCardPlaceholder.h"

#include "CardPainter.h"
#include "EditorLooks.h"
#include "EmbeddedFonts.h"
#include "Palette.h"

namespace
{
    const juce::Rectangle<int> titleArea { 0, 28, TunerCardPlaceholder::cardWidth, 32 };
    // Centred across the card: (608 - 120) / 2 gives an x of 244.
    const juce::Rectangle<int> muteButtonBounds { (TunerCardPlaceholder::cardWidth - 120) / 2, 324, 120, 40 };

    CardStyle makeTunerCardStyle()
    {
        CardStyle style;
        style.keyShadowOffsetY = 15.0f;
        style.ambientShadowOffsetY = 4.0f;
        style.cornerRadius = 16.0f;
        return style;
    }
}

TunerCardPlaceholder::TunerCardPlaceholder()
{
    muteButton.setClickingTogglesState (true);
    muteButton.setWantsKeyboardFocus (false);
    // Reset to nullptr in the destructor, so the button holds no pointer to the shared
    // look-and-feel when it is deleted.
    muteButton.setLookAndFeel (&getPresetSelectorButtonLookAndFeel());
    muteButton.onClick = [this]
    {
        if (onMuteChanged)
            onMuteChanged (muteButton.getToggleState());
    };
    addAndMakeVisible (muteButton);

    setSize (cardWidth, cardHeight);
}

TunerCardPlaceholder::~TunerCardPlaceholder()
{
    muteButton.setLookAndFeel (nullptr);
}

// Runs a copy of the hook, so the function being called is not the member that is destroyed along
// with the card.
void TunerCardPlaceholder::requestClose()
{
    // The editor deletes this card from inside the request, hook included.
    if (auto close = onCloseRequest)
        close();
}

void TunerCardPlaceholder::paint (juce::Graphics& g)
{
    // Built once per process on the first paint, then reused by every card.
    static const auto style = makeTunerCardStyle();
    drawCard (g, getLocalBounds().toFloat(), style);

    g.setColour (UiColours::offWhite);
    g.setFont (makeMontserratBoldFont (22.0f));
    g.drawText ("TUNER", titleArea, juce::Justification::centred, false);
}

void TunerCardPlaceholder::resized()
{
    muteButton.setBounds (muteButtonBounds);
}
