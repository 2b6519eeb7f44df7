#pragma once

#include "editor/QorvaneAudioProcessorEditor.h"
#include "presets/Provider.h"

#include <functional>

// Presets as .vyr files under the processor's preset root: one level of bank
// folders ("Factory" and "Qor" from the processor, "User" for the user's own,
// any folder made by hand), each file the plug-in state in JUCE's
// binary-wrapped XML. Owned by the editor; message thread only.
//
// Folder and file names match ignoring case, as on the product's home system:
// "user/lead" finds root/User/Lead.vyr, and a save under a name that exists in
// another case replaces that file and keeps its spelling.
class QorvaneAudioProcessorEditor::PresetImpl : public vyrnox::presets::Provider
{
public:
    PresetImpl (QorvaneAudioProcessorEditor& editor, QorvaneAudioProcessor& processor);

    juce::File getPresetRoot() const override;
    juce::File resolvePresetFile (const juce::String& name) const override;
    juce::File resolveListedPresetFile (const juce::String& name,
                                        const vyrnox::presets::PresetFolders& folders) const override;
    bool loadPreset (const juce::String& name) override;
    bool savePreset (const juce::String& name, bool overwrite) override;
    bool deletePreset (const juce::String& name) override;
    bool isReadOnly (const juce::String& name) const override;
    bool canDelete (const juce::String& name) const override;

    // True when the file lies anywhere below the root's User folder (in any case).
    bool isInUserFolder (const juce::File& file) const;

    // True when the file lies below the root's User folder (isInUserFolder) and
    // the folder the file is in, every link followed, lies inside that User
    // folder (the root's child of the file's first path word, as the name
    // resolved into it), every link followed, its own included: a User folder
    // linked to synced storage or a second disk is the user's choice and
    // works. A folder reached through a link below it that leads out of it,
    // or through a link that leads nowhere (the User folder's own included),
    // is outside: save and delete act on neither.
    bool isReallyInUserFolder (const juce::File& file) const;

    // The name the processor marks current for a preset file: the bank folder
    // as the listing spells it and the file's own leaf; the trimmed name for a
    // file that is not one folder below the root.
    juce::String canonicalPresetName (const juce::String& name, const juce::File& file) const;

private:
    QorvaneAudioProcessorEditor& editor;   // the cabinet view's selections come through it
    QorvaneAudioProcessor& processor;

public:
    // Called after a preset has been applied, before it is marked clean.
    std::function<void()> onApplied;
    // Called after a preset has been written and marked clean.
    std::function<void()> onSaved;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetImpl)
};
