#include "PresetImpl.h"

#include "PresetNames.h"
#include "processor/AtomicFileWrite.h"
#include "processor/PluginState.h"
#include "processor/PresetFileReader.h"
#include "processor/ShallowXml.h"
#include "processor/QorvaneAudioProcessor.h"
#include "processor/WellFormedUtf8.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace
{
    const juce::String userFolder ("User");

    bool isIdIn (const juce::ValueTree& child, std::initializer_list<const char*> ids)
    {
        const auto id = child.getProperty ("id").toString();

        for (auto* candidate : ids)
            if (id.equalsIgnoreCase (candidate))
                return true;

        return false;
    }

    // What a preset never carries: the running instance's switches, the
    // developer reverb values, the tuner's mode, the panel switches, and any
    // user impulse-response element or preset document a restore brought in
    // (the save writes the one element that describes what plays).
    void stripForPreset (juce::ValueTree& state)
    {
        for (int i = state.getNumProperties(); --i >= 0;)
        {
            const auto property = state.getPropertyName (i).toString();

            if (property.equalsIgnoreCase (PluginState::lastTabProperty.toString())
                || property.equalsIgnoreCase (PluginState::shortcutsProperty.toString())
                || property.equalsIgnoreCase (PluginState::tunerFastModeAttribute.toString()))
                state.removeProperty (state.getPropertyName (i), nullptr);
        }

        PluginState::stripNonPresetState (state);

        for (int i = state.getNumChildren(); --i >= 0;)
        {
            const auto child = state.getChild (i);
            const auto type = child.getType().toString();

            if (isIdIn (child, { "advancedPanelVisible", "pedalsPanelVisible" })
                || type.equalsIgnoreCase (PluginState::userIRStateTag.toString())
                || type.equalsIgnoreCase (PluginState::legacyUserIRStateTag.toString())
                || type.equalsIgnoreCase (PluginState::presetDocumentTag.toString()))
                state.removeChild (i, nullptr);
        }
    }

    // A stored value counts when it is there, not blank and finite (text that
    // is no number reads as 0).
    bool readUsableValue (const juce::XmlElement& child, double& value)
    {
        const auto text = child.getStringAttribute ("value");

        if (text.trim().isEmpty())
            return false;

        value = text.getDoubleValue();
        return std::isfinite (value);
    }

    struct CabEqScan
    {
        bool carriesBypass = false;
        bool changesEq = false;
    };

    CabEqScan scanCabinetEqualiser (const juce::XmlElement& root, juce::AudioProcessorValueTreeState& parameters)
    {
        static const char* const eqIds[] { "cabEqHPF", "eq60", "eq125", "eq250", "eq500",
                                           "eq1k", "eq2k", "eq4k", "eq8k", "cabEqLPF" };
        CabEqScan scan;

        for (auto* child : root.getChildIterator())
        {
            if (! child->hasAttribute ("id"))
                continue;

            const auto id = child->getStringAttribute ("id");
            double value = 0.0;

            if (! readUsableValue (*child, value))
                continue;

            if (id.equalsIgnoreCase ("cabEqBypass"))
            {
                if (value >= 0.0 && value <= 1.0)
                    scan.carriesBypass = true;

                continue;
            }

            for (auto* eqId : eqIds)
            {
                if (! id.equalsIgnoreCase (eqId))
                    continue;

                if (auto* parameter = parameters.getParameter (eqId))
                    if (std::abs (parameter->convertTo0to1 ((float) value) - parameter->getDefaultValue()) > 1.0e-6f)
                        scan.changesEq = true;
            }
        }

        return scan;
    }

    namespace fs = std::filesystem;

    fs::path pathOf (const juce::File& file)
    {
        return fs::path (file.getFullPathName().toStdString());
    }

    // The path with every link resolved, the part that does not exist yet
    // appended as written; empty when it cannot be told or when a link on the
    // way leads nowhere (what would be created there is anybody's guess).
    // A save through such a link would fail at the folder anyway; what this
    // decides is that the list does not offer to delete a preset behind it.
    fs::path realPath (const fs::path& path)
    {
        std::error_code error;

        for (auto p = path; ! p.empty() && p != p.root_path(); p = p.parent_path())
        {
            if (fs::exists (p, error))
                break;

            if (fs::is_symlink (fs::symlink_status (p, error)))
                return {};
        }

        auto real = fs::weakly_canonical (path, error);
        return error ? fs::path() : real;
    }

    bool isWithin (const fs::path& inner, const fs::path& outer)
    {
        if (inner.empty() || outer.empty())
            return false;

        // Element by element; only a trailing separator makes an empty one.
        auto i = inner.begin();

        for (const auto& o : outer)
        {
            if (o.empty())
                break;

            if (i == inner.end() || *i != o)
                return false;

            ++i;
        }

        return true;
    }

    // A property of the live state that a load must leave as the running instance had it.
    struct KeptProperty
    {
        juce::Identifier name;
        bool present = false;
        juce::var value;
    };
}

//==============================================================================
QorvaneAudioProcessorEditor::PresetImpl::PresetImpl (QorvaneAudioProcessorEditor& e, QorvaneAudioProcessor& p)
    : editor (e), processor (p)
{
}

juce::File QorvaneAudioProcessorEditor::PresetImpl::getPresetRoot() const
{
    return QorvaneAudioProcessor::getPresetRootFolder();
}

juce::File QorvaneAudioProcessorEditor::PresetImpl::resolvePresetFile (const juce::String& name) const
{
    return vyrnox::presets::resolvePresetName (vyrnox::presets::PresetFolders (getPresetRoot()), name);
}

juce::File QorvaneAudioProcessorEditor::PresetImpl::resolveListedPresetFile (const juce::String& name,
                                                                             const vyrnox::presets::PresetFolders& folders) const
{
    // The folders a rescan has read already answer for every listed name.
    if (folders.getRoot() != getPresetRoot())
        return resolvePresetFile (name);

    return vyrnox::presets::resolvePresetName (folders, name);
}

bool QorvaneAudioProcessorEditor::PresetImpl::isReadOnly (const juce::String& name) const
{
    // A name that is not well-formed UTF-8 (a host state may carry one) is
    // not walked, and nothing may be written or deleted through it.
    if (! WellFormedUtf8::check (name.toRawUTF8()))
        return true;

    const auto n = name.trim().replaceCharacter ('\\', '/');

    if (n.isEmpty())
        return false;

    if (! n.containsChar ('/'))
        return true;

    return n.startsWithIgnoreCase ("Factory/") || n.startsWithIgnoreCase ("Qor/");
}

bool QorvaneAudioProcessorEditor::PresetImpl::isInUserFolder (const juce::File& file) const
{
    const auto root = getPresetRoot();

    if (file.getFullPathName().isEmpty() || root.getFullPathName().isEmpty() || ! file.isAChildOf (root))
        return false;

    const auto words = juce::StringArray::fromTokens (file.getRelativePathFrom (root),
                                                      juce::File::getSeparatorString(), {});
    return words.size() >= 2 && words[0].trim().equalsIgnoreCase (userFolder);
}

bool QorvaneAudioProcessorEditor::PresetImpl::isReallyInUserFolder (const juce::File& file) const
{
    if (! isInUserFolder (file))
        return false;

    // The User folder as the name resolved into it, in the spelling on disk.
    const auto root = getPresetRoot();
    const auto userFolderWord = file.getRelativePathFrom (root).upToFirstOccurrenceOf (juce::File::getSeparatorString(),
                                                                                      false, false);
    const auto user = root.getChildFile (userFolderWord);

    return isWithin (realPath (pathOf (file.getParentDirectory())), realPath (pathOf (user)));
}

bool QorvaneAudioProcessorEditor::PresetImpl::canDelete (const juce::String& name) const
{
    return ! isReadOnly (name) && isReallyInUserFolder (resolvePresetFile (name));
}

juce::String QorvaneAudioProcessorEditor::PresetImpl::canonicalPresetName (const juce::String& name,
                                                                            const juce::File& file) const
{
    const auto root = getPresetRoot();
    const auto folder = file.getParentDirectory();

    if (file.getFullPathName().isEmpty() || folder.getParentDirectory() != root)
        return name.trim();

    return vyrnox::presets::folderSpelling (root, folder.getFileName()) + "/" + file.getFileNameWithoutExtension();
}

//==============================================================================
bool QorvaneAudioProcessorEditor::PresetImpl::deletePreset (const juce::String& name)
{
    if (isReadOnly (name))
        return false;

    const auto file = resolvePresetFile (name);

    if (! isReallyInUserFolder (file) || ! file.existsAsFile())
        return false;

    return file.deleteFile();
}

bool QorvaneAudioProcessorEditor::PresetImpl::savePreset (const juce::String& name, bool overwrite)
{
    const auto file = resolvePresetFile (name);

    // Checked before the folder is made: a folder made through a link would
    // already be outside.
    if (! isReallyInUserFolder (file))
        return false;

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    const bool exists = file.existsAsFile();

    // A folder of that name is never replaced: the move over it would first
    // remove it when it is empty.
    if (file.isDirectory())
        return false;

    if (! (exists ? file : folder).hasWriteAccess() || (exists && ! overwrite))
        return false;

    // Exactly what plays: the live state as it stands, nothing reloaded.
    auto state = processor.getValueTreeState().copyState();
    stripForPreset (state);

    const auto xml = state.createXml();

    if (xml == nullptr)
        return false;

    // Each slot as its selector on the cabinet page shows it; without the
    // page, both slots count as factory cabinets.
    bool useUser[2] {};
    int userIndex[2] {};

    for (int slot = 1; slot <= 2; ++slot)
    {
        if (auto* selector = editor.cabView != nullptr ? editor.cabView->getSelector (slot) : nullptr)
        {
            useUser[slot - 1] = selector->isUserMode();
            userIndex[slot - 1] = useUser[slot - 1] ? juce::jmax (1, selector->getSelectedIndex()) : 0;
        }
    }

    PluginState::writeUserIRState (*xml, PluginState::userIRStateTag.toString(), processor.getUserIRPaths(),
                                   useUser[0], userIndex[0], useUser[1], userIndex[1]);

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (*xml, bytes);

    // Written beside the target and renamed over it, so a reader sees the old
    // file or the new one, never half of either.
    if (! replaceFileAtomically (file, bytes.getData(), bytes.getSize()))
        return false;

    if (! file.existsAsFile() || file.getSize() < 1)
        return false;

    processor.markPresetClean (canonicalPresetName (name, file));

    if (onSaved)
        onSaved();

    return true;
}

bool QorvaneAudioProcessorEditor::PresetImpl::loadPreset (const juce::String& name)
{
    const auto file = resolvePresetFile (name);
    juce::MemoryBlock bytes;

    // The folder is the user's: only a regular file with a preset's header,
    // within the size cap, is read, and nothing there can block the read.
    if (! PresetFileReader::read (file, bytes))
        return false;

    // Only a plug-in state is a preset; anything else is refused before the
    // restore, which would otherwise take it for an empty state.
    auto& parameters = processor.getValueTreeState();
    const auto xml = ShallowXml::parseBinary (bytes.getData(), bytes.getSize());

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    const auto eq = scanCabinetEqualiser (*xml, parameters);

    KeptProperty kept[] { { PluginState::lastTabProperty, false, {} }, { PluginState::shortcutsProperty, false, {} } };

    for (auto& k : kept)
    {
        k.present = parameters.state.hasProperty (k.name);
        k.value = parameters.state.getProperty (k.name);
    }

    // The processor's own restore decodes the state, its user impulse
    // responses (with the loader's limits) and both cabinet selections.
    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

    for (const auto& k : kept)
    {
        if (k.present)
            parameters.state.setProperty (k.name, k.value, nullptr);
        else
            parameters.state.removeProperty (k.name, nullptr);
    }

    // A preset that shapes the equaliser without saying whether it is bypassed
    // is meant to be heard.
    if (eq.changesEq && ! eq.carriesBypass)
    {
        if (auto* bypass = parameters.getParameter ("cabEqBypass"))
        {
            if (bypass->convertFrom0to1 (bypass->getValue()) >= 0.5f)
            {
                bypass->beginChangeGesture();
                bypass->setValueNotifyingHost (0.0f);
                bypass->endChangeGesture();
            }
        }
    }

    if (onApplied)
        onApplied();

    processor.markPresetClean (canonicalPresetName (name, file));
    processor.markCabEqDirty();
    return true;
}
