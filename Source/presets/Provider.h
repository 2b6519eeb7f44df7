#pragma once

#include "presets/PresetNames.h"

#include <juce_core/juce_core.h>

namespace vyrnox::presets
{
    // Storage of presets as the controller sees it: names in, files and results
    // out. The controller touches neither files nor the processor except through
    // this interface.
    //
    // A preset name is a folder, "/" and a leaf without extension, such as
    // "Factory/Default". Every operation runs on the message thread, returns at
    // once and reports failure only by its result.
    class Provider
    {
    public:
        virtual ~Provider() = default;

        // The preset root folder; nothing is created.
        virtual juce::File getPresetRoot() const = 0;

        // The file a name stands for, or an empty juce::File when the name is
        // invalid or would lead outside the folder it belongs in.
        virtual juce::File resolvePresetFile (const juce::String& name) const = 0;

        // The same for a name the listing found, judged on the folders as the
        // listing read them, so that a rescan reads no folder twice. By default
        // the name is resolved alone.
        virtual juce::File resolveListedPresetFile (const juce::String& name, const PresetFolders& folders) const
        {
            juce::ignoreUnused (folders);
            return resolvePresetFile (name);
        }

        // Reads the preset and applies it; true when it was applied.
        virtual bool loadPreset (const juce::String& name) = 0;

        // Writes the sound that is playing under the name (User folder only);
        // true when written.
        virtual bool savePreset (const juce::String& name, bool overwrite) = 0;

        // Deletes a user preset file; true when deleted.
        virtual bool deletePreset (const juce::String& name) = 0;

        // True for names the user may neither overwrite nor delete.
        virtual bool isReadOnly (const juce::String& name) const = 0;

        // Whether deletePreset can remove the name's file at all; the list
        // offers the delete only then (and never for a read-only name).
        virtual bool canDelete (const juce::String& name) const   { return ! isReadOnly (name); }
    };
}
