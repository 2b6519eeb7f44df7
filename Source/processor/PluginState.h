#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The pieces of the plug-in state document that do not need the processor:
// what a saved sound leaves out, the user impulse-response element, and the
// clean-up a restored document gets before it reaches the parameter tree.
namespace PluginState
{
    inline const juce::Identifier userIRStateTag { "vyrQORVANEUserIRState" };
    inline const juce::Identifier legacyUserIRStateTag { "vyrTOLVUserIRState" };
    inline const juce::Identifier presetDocumentTag { "vyrQORVANEPresetDocument" };
    inline const juce::Identifier tunerFastModeAttribute { "tunerFastModeSession" };
    inline const juce::Identifier lastTabProperty { "uiLastTab" };
    inline const juce::Identifier shortcutsProperty { "uiShortcutsEnabled" };

    bool isDeveloperReverbParameterID (const juce::String& id);

    // Removes the instance-only values: the last tab, the shortcut switch and
    // the developer reverb parameters.
    void stripNonPresetState (juce::ValueTree& stateTree);

    // The element as a value tree. Text elements (the clean snapshot's text, or
    // stray text in a hand-edited document) have no place in a value tree and
    // are left out, as juce::ValueTree::fromXml would, without its assertion.
    juce::ValueTree valueTreeFromXml (const juce::XmlElement&);

    // Removes every child element whose tag equals tag, ignoring case.
    void removeChildElements (juce::XmlElement& root, const juce::String& tag);

    // Drops PARAM children whose value is not a finite number, so that those
    // parameters take their defaults instead of passing NaN or inf on.
    void dropNonFiniteParameterValues (juce::ValueTree& stateTree);

    // Sets the PARAM child of parameterID (found ignoring case) to 1, when the
    // tree has that parameter.
    void resetCabIndexInState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& stateTree,
                               const juce::String& parameterID);

    struct UserIRStateRecord
    {
        bool found = false;
        juce::StringArray irPaths;
        bool cab1UseUser = false, cab2UseUser = false;
        int cab1UserIndex = 0, cab2UserIndex = 0;
        juce::String cabUserPath[2];
    };

    // Replaces the element with tag in root by one describing the bank and the
    // two slots' selections; appended as root's last child.
    void writeUserIRState (juce::XmlElement& root, const juce::String& tag, const juce::StringArray& bankPaths,
                           bool cab1UseUser, int cab1UserIndex, bool cab2UseUser, int cab2UserIndex);

    // Reads the first child whose tag is one of acceptedTags (ignoring case).
    UserIRStateRecord readUserIRState (const juce::XmlElement& root, const juce::StringArray& acceptedTags);

    // The form in which two comparable state texts are compared: line breaks
    // as "\n" and no blanks at either end, so a text that travelled through an
    // XML document compares equal to the one it was made from.
    juce::String normaliseComparableText (const juce::String& text);
}
