// The plug-in state document, the current preset with its modified flag, and
// the preset folder with the factory presets. Message thread, or whatever
// thread a host saves and restores on; never the audio thread.

#include "QorvaneAudioProcessor.h"

#include "AtomicFileWrite.h"
#include "FactoryPresets.h"
#include "PluginState.h"
#include "PresetFileReader.h"
#include "ShallowXml.h"
#include "UserFolders.h"
#include "WellFormedUtf8.h"
#include "dsp/cab/UserIRLoader.h"

namespace
{
    const juce::String defaultPresetPath ("Factory/Default");
    constexpr size_t maxPresetPathBytes = 4096;   // UTF-8, as PATH_MAX counts

    const juce::StringArray& userIRStateTags()
    {
        static const juce::StringArray tags { PluginState::userIRStateTag.toString(),
                                              PluginState::legacyUserIRStateTag.toString() };
        return tags;
    }

    // Whether a path read from a state names nothing its writer could have
    // meant: the repair of the state's text may have touched it (it holds
    // U+FFFD there), or a character reference wrote a code point that UTF-8
    // cannot hold (a surrogate, or one past U+10FFFF), which JUCE's parser
    // encodes as it is. Only the raw bytes are read before the check.
    bool touchedByRepair (bool textRepaired, const juce::String& text)
    {
        if (! WellFormedUtf8::check (text.toRawUTF8()))
            return true;

        return textRepaired && text.contains (juce::CharPointer_UTF8 (WellFormedUtf8::replacementCharacter));
    }
}

//==============================================================================
void QorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = parameters.copyState();
    PluginState::stripNonPresetState (copy);

    auto xml = copy.createXml();

    if (xml == nullptr)
        return;

    // A restored legacy element must not travel on ahead of the current one.
    PluginState::removeChildElements (*xml, PluginState::legacyUserIRStateTag.toString());
    writeUserIRStateInto (*xml);

    juce::String path, snapshotText;
    bool valid = false;

    {
        const juce::ScopedLock lock (presetLock);
        path = currentPresetPath;
        snapshotText = cleanSnapshot;
        valid = cleanSnapshotValid;
    }

    PluginState::removeChildElements (*xml, PluginState::presetDocumentTag.toString());
    auto* document = xml->createNewChildElement (PluginState::presetDocumentTag);
    document->setAttribute ("currentPresetPath", path);
    document->setAttribute ("cleanSnapshotValid", valid ? "1" : "0");
    document->createNewChildElement ("cleanSnapshot")->addChildElement (juce::XmlElement::createTextElement (snapshotText));

    xml->setAttribute (PluginState::tunerFastModeAttribute, tunerFastMode ? "1" : "0");

    copyXmlToBinary (*xml, destData);
}

void QorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Counted last, once the lock below is let go (this goes after it): an
    // editor that sees the count move sees the whole restore, and finds no
    // restore running when it puts a slot past the bank back on its factory
    // cabinet; a count taken under the lock could leave that clear undone.
    struct CountWhenDone
    {
        std::atomic<juce::uint32>& count;
        const std::function<void()>& unlockedHook;

        ~CountWhenDone()
        {
            if (unlockedHook != nullptr)
                unlockedHook();

            count.fetch_add (1, std::memory_order_release);
        }
    };

    const CountWhenDone countWhenDone { completedRestores, restoreUnlockedForTesting };
    const juce::ScopedLock restoring (restoreLock);
    stateRestored = true;

    bool repaired = false;
    const auto xml = ShallowXml::parseBinary (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0, &repaired);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
    {
        markPresetClean (defaultPresetPath);
    }
    else
    {
        juce::String path = defaultPresetPath, text;
        bool valid = false;

        if (auto* document = xml->getChildByName (PluginState::presetDocumentTag))
        {
            path = document->getStringAttribute ("currentPresetPath", defaultPresetPath).trim();

            // No preset file has a longer path: a longer text names no preset
            // and would only weigh on every paint of the preset bar. A path the
            // repair touched names none either.
            if (path.getNumBytesAsUTF8() > maxPresetPathBytes || touchedByRepair (repaired, path))
                path = defaultPresetPath;

            valid = document->getBoolAttribute ("cleanSnapshotValid", false);

            if (auto* clean = document->getChildByName ("cleanSnapshot"))
                text = clean->getAllSubText().trim();
        }

        // A root tag in another letter case is accepted, but the tree keeps our own.
        juce::ValueTree tree (parameters.state.getType());
        tree.copyPropertiesAndChildrenFrom (PluginState::valueTreeFromXml (*xml), nullptr);
        PluginState::stripNonPresetState (tree);
        PluginState::dropNonFiniteParameterValues (tree);

        const auto record = PluginState::readUserIRState (*xml, userIRStateTags());

        // A repaired path names a file its writer never meant: it is skipped
        // as a missing file is, keeping the places of the others.
        auto loadable = record.irPaths;

        for (int i = 0; i < loadable.size(); ++i)
            if (touchedByRepair (repaired, loadable[i]))
                loadable.set (i, {});

        auto loaded = loadUserIRFiles (loadable);

        // The legacy element has been read; kept, it would shadow the current one.
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).getType().toString().equalsIgnoreCase (PluginState::legacyUserIRStateTag.toString()))
                tree.removeChild (i, nullptr);

        // The user index of each slot: by its saved path among the files that
        // loaded, or through the saved list by its saved index when no path was
        // saved; 0 when neither.
        const bool uses[] { record.found && record.cab1UseUser, record.found && record.cab2UseUser };
        const int savedIndex[] { record.cab1UserIndex, record.cab2UserIndex };
        int userIndex[] { 0, 0 };

        for (int slot = 0; slot < 2; ++slot)
        {
            if (! uses[slot])
                continue;

            userIndex[slot] = resolveUserIRIndex (loaded.paths, record.irPaths, record.cabUserPath[slot], savedIndex[slot]);

            // A response that cannot be found brings its slot back on the first factory cabinet.
            if (userIndex[slot] == 0)
                PluginState::resetCabIndexInState (parameters, tree, slot == 0 ? "cab1Index" : "cab2Index");
        }

        parameters.replaceState (tree);

        userIRBank.replaceAll (std::move (loaded.irs));

        for (int slot = 0; slot < 2; ++slot)
        {
            if (userIndex[slot] > 0)
                selectUserIR (slot + 1, userIndex[slot]);
            else
                clearUserIR (slot + 1);
        }

        if (xml->hasAttribute (PluginState::tunerFastModeAttribute.toString()))
            setTunerFastMode (xml->getIntAttribute (PluginState::tunerFastModeAttribute) != 0);

        if (valid && text.isNotEmpty())
        {
            const juce::ScopedLock lock (presetLock);
            currentPresetPath = path.isNotEmpty() ? path : defaultPresetPath;
            cleanSnapshot = text;
            cleanSnapshotValid = true;
        }
        else
        {
            markPresetClean (path);
        }
    }

    setAllParameterDirtyFlags();
    requestWarmUp();
    requestModifiedCheck();
    requestAsyncUpdate();

    // The restore's last change is made and it still holds the lock.
    if (restoreEndForTesting != nullptr)
        restoreEndForTesting();
}

void QorvaneAudioProcessor::writeUserIRStateInto (juce::XmlElement& xml) const
{
    // The first channel engine's slots speak for both: they always hold the same selection.
    const int user1 = ampEngineLeft.getUserIRIndex (1);
    const int user2 = ampEngineLeft.getUserIRIndex (2);
    PluginState::writeUserIRState (xml, PluginState::userIRStateTag.toString(), userIRBank.getPaths(),
                                   user1 > 0, user1, user2 > 0, user2);
}

//==============================================================================
juce::String QorvaneAudioProcessor::createComparableStateText()
{
    auto copy = parameters.copyState();
    PluginState::stripNonPresetState (copy);

    auto xml = copy.createXml();

    if (xml == nullptr)
        return {};

    // What a restore brought along besides the sound is no part of it.
    xml->removeAttribute (PluginState::tunerFastModeAttribute);
    PluginState::removeChildElements (*xml, PluginState::presetDocumentTag.toString());
    PluginState::removeChildElements (*xml, PluginState::legacyUserIRStateTag.toString());
    writeUserIRStateInto (*xml);

    // One line, so that the snapshot stored inside a state keeps that state's
    // XML on one line and comes back from it unchanged.
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}

void QorvaneAudioProcessor::markPresetClean (const juce::String& presetPath)
{
    auto p = presetPath.trim();

    if (p.isEmpty())
        p = defaultPresetPath;

    const auto text = createComparableStateText();

    {
        const juce::ScopedLock lock (presetLock);
        currentPresetPath = p;
        cleanSnapshot = text;
        cleanSnapshotValid = text.isNotEmpty();
    }

    presetModified = false;
    requestChangeMessage();
}

juce::String QorvaneAudioProcessor::getCurrentPresetPath() const
{
    const juce::ScopedLock lock (presetLock);
    return currentPresetPath;
}

void QorvaneAudioProcessor::updateModifiedFlag()
{
    juce::String clean;
    bool valid = false;

    {
        const juce::ScopedLock lock (presetLock);
        clean = cleanSnapshot;
        valid = cleanSnapshotValid;
    }

    // Compared in a form that survives a trip through a state document.
    const bool modified = valid && PluginState::normaliseComparableText (createComparableStateText())
                                       != PluginState::normaliseComparableText (clean);

    if (presetModified.exchange (modified) != modified)
        changeMessagePending = true;
}

//==============================================================================
juce::File QorvaneAudioProcessor::getPresetRootFolder()
{
    const auto appData = UserFolders::getApplicationDataFolder();

    if (appData == juce::File())
        return {};

    const auto vendor = appData.getChildFile ("vyrnox");
    const auto mixedCase = vendor.getChildFile ("Qorvane");
    return (mixedCase.isDirectory() ? mixedCase : vendor.getChildFile ("QORVANE")).getChildFile ("Presets");
}

bool QorvaneAudioProcessor::installFactoryPresets()
{
    const auto root = getPresetRootFolder();
    const auto rootTag = parameters.state.getType().toString();

    // No folder to write into: every path below would be one of the root's.
    if (root == juce::File())
        return false;

    auto writtenFolders = FactoryPresets::writeFiles (root, rootTag, FactoryPresets::getList (rootTag));
    const auto syncWrittenFolders = [&writtenFolders]
    {
        for (const auto& folder : writtenFolders)
            syncFolder (folder);
    };

    // The default preset is the live state as it stands, instance-only values
    // included, but without what a restore may have brought along.
    auto xml = parameters.copyState().createXml();

    if (xml == nullptr)
    {
        syncWrittenFolders();
        return false;
    }

    PluginState::removeChildElements (*xml, PluginState::userIRStateTag.toString());
    PluginState::removeChildElements (*xml, PluginState::legacyUserIRStateTag.toString());
    PluginState::removeChildElements (*xml, PluginState::presetDocumentTag.toString());
    xml->removeAttribute (PluginState::tunerFastModeAttribute);

    juce::MemoryBlock bytes;
    copyXmlToBinary (*xml, bytes);

    const auto factory = root.getChildFile ("Factory");

    const bool defaultWritten = bytes.getSize() > 0 && FactoryPresets::ensureDirectoryExists (factory)
                                && replaceFileAtomically (factory.getChildFile ("Default.vyr"), bytes.getData(),
                                                          bytes.getSize(), FolderSync::no);

    if (defaultWritten)
        writtenFolders.addIfNotAlreadyThere (factory);

    syncWrittenFolders();

    if (! defaultWritten)
        return false;

    if (afterDefaultPresetRewrite)
        afterDefaultPresetRewrite();

    return true;
}

bool QorvaneAudioProcessor::loadDefaultPresetFile()
{
    const auto root = getPresetRootFolder();

    if (root == juce::File())
        return false;

    const auto file = root.getChildFile ("Factory").getChildFile ("Default.vyr");
    juce::MemoryBlock bytes;

    // Whatever stands under that name, nothing may block or flood this tick.
    if (! PresetFileReader::read (file, bytes))
        return false;

    const auto xml = ShallowXml::parseBinary (bytes.getData(), bytes.getSize());

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    juce::ValueTree tree (parameters.state.getType());
    tree.copyPropertiesAndChildrenFrom (PluginState::valueTreeFromXml (*xml), nullptr);
    PluginState::dropNonFiniteParameterValues (tree);
    parameters.replaceState (tree);

    setAllParameterDirtyFlags();
    requestWarmUp();
    requestAsyncUpdate();
    return true;
}
