#include "QorvaneAudioProcessorEditor.h"

#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/SFXView.h"

namespace
{
    // Every letter the editor answers, whether or not the shortcuts switch is on.
    bool isShortcutLetter (juce::juce_wchar c)
    {
        for (const juce::juce_wchar letter : { 'g', 'o', 't', 'i', 'm', 'p', 'a', 'c', 's' })
            if (c == letter)
                return true;

        return false;
    }

    // One host gesture: begin, set, end.
    void setInOneGesture (juce::AudioProcessorParameter& parameter, float normalisedValue)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalisedValue);
        parameter.endChangeGesture();
    }
}

bool QorvaneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // A shortcut is a letter alone or with Shift; with Ctrl, Alt or the
    // command key it is the host's (or the window's) key.
    const auto modifiers = key.getModifiers();

    if (modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;

    // By the character, not the key code, so that a letter works on any
    // keyboard layout.
    const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (key.getTextCharacter() & 0xffff));

    // Under a dialog, a preset dialog or the open preset list the letters do
    // nothing, and go no further to the host. (The preset list is modal but
    // lets the keys it does not use rise to the editor.)
    if (getNumOpenDialogs() > 0 || isPresetDialogOpen() || isPresetListOpen())
        return isShortcutLetter (c);

    const bool shortcutsOn = areShortcutsEnabled (processor.getValueTreeState().state);

    switch (c)
    {
        case 'g':
            devPanelToggled = ! devPanelToggled;
            updateDevPanelVisibility();
            return true;

        case 'o':
            if (sfxView != nullptr)
                sfxView->toggleReverbDevCard();
            return true;

        case 't':
            toggleTuner();
            return true;

        case 'i':
            if (ampView != nullptr)
                ampView->toggleAdvancedCard();

            return true;

        default:
            break;
    }

    if (! shortcutsOn)
        return false;

    switch (c)
    {
        case 'm': flipAmpModel(); return true;
        case 'p': selectTab (0);  return true;
        case 'a': selectTab (1);  return true;
        case 'c': selectTab (2);  return true;
        case 's': selectTab (3);  return true;
        default:                  return false;
    }
}

void QorvaneAudioProcessorEditor::flipAmpModel()
{
    auto* model = dynamic_cast<juce::AudioParameterBool*> (processor.getValueTreeState().getParameter (ParameterSpec::idOf (Param::channelSwitch)));

    if (model != nullptr)
        setInOneGesture (*model, model->get() ? 0.0f : 1.0f);
}

void QorvaneAudioProcessorEditor::toggleTabBypass (const juce::String& parameterID)
{
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (processor.getValueTreeState().getParameter (parameterID));

    if (bypass != nullptr)
        setInOneGesture (*bypass, bypass->get() ? 0.0f : 1.0f);
}
