/*
 * Gives the preset bar's look-and-feel one font per kind of text (buttons, popup menus, labels),
 * each made at height 18.
 */
#include "QorvaneAudioProcessorEditor.h"

#include "EmbeddedFonts.h"

juce::Font QorvaneAudioProcessorEditor::PresetBarLNF::getTextButtonFont (juce::TextButton&, int)
{
    return makeMontserratMediumFont (18.0f);
}

juce::Font QorvaneAudioProcessorEditor::PresetBarLNF::getPopupMenuFont()
{
    return makeMontserratLightFont (18.0f);
}

juce::Font QorvaneAudioProcessorEditor::PresetBarLNF::getLabelFont (juce::Label&)
{
    return makeJostFont (18.0f);
}
