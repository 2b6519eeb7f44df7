/*
 * Exercises the preset files behind the editor's PresetImpl: how typed names resolve to files
 * below the preset root, and which names are read-only. It also covers the exact bytes a save
 * writes, where saves, loads and deletes are allowed, and how loads refuse anything that is not a
 * preset. Further tests cover how the controller's rescan lists folders, links and names that are
 * not UTF-8. The fixture installs the factory presets into the home folder ProcessorFixture
 * provides, opens an editor and builds a PresetImpl on it whose onApplied callback counts loads
 * that reach the processor. Refused operations are checked by comparing snapshotTree and
 * stateBytes before and after.
 */
#include "FifoHangGuard.h"
#include "ProcessorFixture.h"
#include "RawNames.h"
#include "SameBytes.h"
#include "TestImpulseResponse.h"

#include "dsp/cab/UserIRLoader.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "presets/Controller.h"
#include "presets/PresetImpl.h"
#include "presets/PresetNames.h"
#include "processor/PluginState.h"

#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Tree = std::map<juce::String, juce::MemoryBlock>;

    // The block starts empty and the load result is ignored, so a missing file gives an empty
    // block.
    juce::MemoryBlock fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The same paths with the same bytes.
    ::testing::AssertionResult sameTree (const Tree& actual, const Tree& expected)
    {
        // First, every expected path must still exist with the same bytes.
        for (const auto& [path, bytes] : expected)
        {
            const auto found = actual.find (path);

            if (found == actual.end())
                return ::testing::AssertionFailure() << path << " has gone";

            if (! sameBytes (found->second, bytes))
                return ::testing::AssertionFailure() << path << " has changed";
        }

        // Then any path the expected tree lacks, such as a temporary file left by a refused save,
        // fails as new.
        for (const auto& entry : actual)
            if (expected.count (entry.first) == 0)
                return ::testing::AssertionFailure() << entry.first << " is new";

        return ::testing::AssertionSuccess();
    }

    // JUCE's binary XML wrapping, the same magic, length, text and zero byte a saved preset is
    // checked to have, so files made this way reach the loader as presets.
    juce::MemoryBlock wrap (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // Counts direct children whose tag equals the given one, ignoring case.
    int countChildren (const juce::XmlElement& xml, const juce::String& tag)
    {
        int n = 0;

        for (auto* child : xml.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                ++n;

        return n;
    }
}

// A processor with its factory presets installed in a temporary HOME, an editor
// for it, and the preset files of that editor.
class PresetFilesTest : public ProcessorFixture
{
protected:
    // Order matters: the base SetUp makes the processor, and the factory presets must exist before
    // the root is read and checked. The editor must exist before PresetImpl is built on it, and
    // onApplied counts every load that reaches the processor.
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        processor->installFactoryPresets();
        root = QorvaneAudioProcessor::getPresetRootFolder();
        ASSERT_TRUE (root.getChildFile ("Factory/Default.vyr").existsAsFile());

        // createEditor returns a plain pointer; the cast yields null for any other editor type,
        // which the next assertion catches.
        editor.reset (dynamic_cast<QorvaneAudioProcessorEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        presets = std::make_unique<QorvaneAudioProcessorEditor::PresetImpl> (*editor, *processor);
        presets->onApplied = [this] { ++applied; };
    }

    // presets is reset before the editor it was built on, and both go before the base tears down
    // the processor.
    void TearDown() override
    {
        presets.reset();
        editor.reset();
        ProcessorFixture::TearDown();
    }

    // The full state as the host would store it, used to show that a refused load changed nothing.
    juce::MemoryBlock stateBytes()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    // A parameter's value in its own units: the normalised value sent through the parameter's
    // range.
    float plain (Param p) { return param (p).convertFrom0to1 (param (p).getValue()); }

    // Every file below the root with its bytes.
    Tree snapshotTree()
    {
        Tree tree;

        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            tree[f.getRelativePathFrom (root)] = f.isDirectory() ? juce::MemoryBlock() : fileBytes (f);

        return tree;
    }

    // The default File, the resolver's answer for a refused name, becomes the empty string, so
    // tables write "" for a refusal.
    juce::String relative (const juce::File& f) const
    {
        return f == juce::File() ? juce::String() : f.getRelativePathFrom (root);
    }

    // A preset file made from the live state with an edit applied to its XML.
    juce::File writeEditedPreset (const juce::String& relativePath, std::function<void (juce::XmlElement&)> edit)
    {
        auto xml = processor->getValueTreeState().copyState().createXml();
        edit (*xml);
        const auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        const auto bytes = wrap (*xml);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::File root;
    std::unique_ptr<QorvaneAudioProcessorEditor> editor;
    std::unique_ptr<QorvaneAudioProcessorEditor::PresetImpl> presets;
    int applied = 0;
};

//==============================================================================
TEST_F (PresetFilesTest, NamesResolveToFilesInsideTheirFolder)
{
    // Lead gives the case-insensitive rows an existing file, and Ambient gives them an existing
    // bank.
    ASSERT_TRUE (presets->savePreset ("User/Lead", false));
    ASSERT_TRUE (root.getChildFile ("Ambient").createDirectory().wasOk());

    struct Case { const char* name; const char* file; };
    // Backslashes become slashes, and surrounding spaces and a .vyr extension in any case are
    // dropped. A doubled slash inside a name collapses, and a bare name goes to User. A leading or
    // trailing slash, a "." or ".." segment, a colon or an empty leaf gives no file.
    const Case cases[] {
        { "My Preset",                "User/My Preset.vyr" },
        { "  Factory\\Default.VYR  ", "Factory/Default.vyr" },
        { "User//A",                  "User/A.vyr" },
        { "A/B/C",                    "A/B/C.vyr" },
        { "User/Lead..2",             "User/Lead..2.vyr" },    // dots inside a word are an ordinary name
        { "User/..Lead",              "User/..Lead.vyr" },
        // folders and files compare ignoring case and keep the spelling on disk
        { "user/lead",                "User/Lead.vyr" },
        { "LEAD",                     "User/Lead.vyr" },
        { "factory/default",          "Factory/Default.vyr" },
        { "USER/new one",             "User/new one.vyr" },
        { "ambient/Pad",              "Ambient/Pad.vyr" },
        // nothing for names that are empty or could leave their folder
        { "",                         "" },
        { "   ",                      "" },
        { ".vyr",                     "" },
        { "/A",                       "" },
        { "A/",                       "" },
        { "User/x/",                  "" },
        { "..",                       "" },
        { "../x",                     "" },
        { "User/../x",                "" },
        { "User/..",                  "" },
        { "User/./x",                 "" },
        { "a:b",                      "" },
        { "User/a:b",                 "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (relative (presets->resolvePresetFile (c.name)), juce::String (c.file)) << "name: " << c.name;
}

TEST_F (PresetFilesTest, ReadOnlyRule)
{
    struct Case { const char* name; bool readOnly; };
    // Bare names and the Factory and QOR banks, in any case, are read-only; User and other banks
    // are not, nor is an empty name, and Factoryish is not Factory.
    const Case cases[] {
        { "Bare", true }, { "factory/X", true }, { "QOR/X", true }, { " Factory\\Default ", true },
        { "User/X", false }, { "user/X", false }, { "Ambient/X", false }, { "", false }, { "  ", false },
        { "Factoryish/X", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (presets->isReadOnly (c.name), c.readOnly) << "name: " << c.name;
}

//==============================================================================
TEST_F (PresetFilesTest, SavedFileByteByByte)
{
    // Two responses are written as files and loaded into the bank; selectUserIR (1, 2) puts the
    // second on slot 1, and slot 2 stays without one, as the attribute table below expects.
    const auto irFolder = home->getFile().getChildFile ("irs");
    ASSERT_TRUE (irFolder.createDirectory().wasOk());
    const auto first = writeImpulseResponse (irFolder, "Room A.wav", 0.9f);
    const auto second = writeImpulseResponse (irFolder, "Room B.wav", 0.5f);
    auto loaded = loadUserIRFiles ({ first.getFullPathName(), second.getFullPathName() });
    ASSERT_EQ (loaded.irs.size(), 2u);
    processor->setUserIRBank (std::move (loaded.irs));
    processor->selectUserIR (1, 2);
    editor->refreshAllViews();   // the cabinet selectors show what the slots play, as after a restore

    // Values to find in the file, one of them a developer reverb parameter that the file must
    // leave out.
    setValue (Param::kleanBass, 7.5f);
    setValue (Param::reverbRackDevLiteWet, 0.3f);

    // A live state that came through a restore carries the preset document and
    // the tuner's mode; an older one a legacy element and two panel switches.
    const auto restored = stateBytes();
    // A round trip through the host state gives it the preset document and tuner attribute
    // asserted below. The developer value is set again afterwards, so the end of the test can show
    // that the save kept it.
    processor->setStateInformation (restored.getData(), (int) restored.getSize());
    setValue (Param::reverbRackDevLiteWet, 0.3f);

    auto& state = processor->getValueTreeState().state;
    // Instance-only state that a save must leave out: the last tab, the shortcut switch, a legacy
    // response element and two panel switches, one in upper case.
    state.setProperty (PluginState::lastTabProperty, 2, nullptr);
    state.setProperty (PluginState::shortcutsProperty, false, nullptr);
    state.appendChild (juce::ValueTree (PluginState::legacyUserIRStateTag).setProperty ("cab1UseUser", 1, nullptr), nullptr);
    state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "advancedPanelVisible", nullptr).setProperty ("value", 1, nullptr), nullptr);
    state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "PEDALSPANELVISIBLE", nullptr).setProperty ("value", 1, nullptr), nullptr);
    ASSERT_TRUE (state.hasProperty (PluginState::tunerFastModeAttribute));
    ASSERT_TRUE (state.getChildWithName (PluginState::presetDocumentTag).isValid());

    ASSERT_TRUE (presets->savePreset ("User/Bytes", false));

    const auto file = root.getChildFile ("User/Bytes.vyr");
    const auto bytes = fileBytes (file);
    const auto* raw = static_cast<const char*> (bytes.getData());

    // Magic, length, the zero byte and at least one byte of text.
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (std::memcmp (raw, "VC2!", 4), 0);
    // A little-endian length at bytes 4 .. 7; the file is 8 header bytes, the text and one zero
    // byte, so length = size - 9.
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (raw + 4);
    ASSERT_EQ (length, bytes.getSize() - 9) << "magic, length, text, one zero byte";
    EXPECT_EQ (raw[bytes.getSize() - 1], 0);

    // The text starts after the 8-byte header and is read for exactly length bytes.
    const juce::String text (juce::CharPointer_UTF8 (raw + 8), length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QorvaneParameters")) << text.substring (0, 80);
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
    // The length counts UTF-8 bytes, not characters.
    EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), length);

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);

    // Session and UI attributes of the instance are not part of a preset.
    for (const char* attribute : { "uiLastTab", "uiShortcutsEnabled", "tunerFastModeSession" })
        EXPECT_FALSE (xml->hasAttribute (attribute)) << attribute;

    int params = 0;

    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        // Neither developer reverb parameters nor the panel switches, in any spelling, reach the
        // file.
        EXPECT_FALSE (PluginState::isDeveloperReverbParameterID (id)) << id;
        EXPECT_FALSE (id.equalsIgnoreCase ("advancedPanelVisible") || id.equalsIgnoreCase ("pedalsPanelVisible")) << id;

        if (child->hasTagName ("PARAM"))
            ++params;

        if (id == "kleanBass")
            EXPECT_EQ (child->getDoubleAttribute ("value"), 7.5);
    }

    // The live state has more than fifty parameters, and all are written.
    EXPECT_GT (params, 50);
    // Exactly one current response element; the legacy one and the preset document are dropped.
    EXPECT_EQ (countChildren (*xml, PluginState::userIRStateTag.toString()), 1);
    EXPECT_EQ (countChildren (*xml, PluginState::legacyUserIRStateTag.toString()), 0);
    EXPECT_EQ (countChildren (*xml, PluginState::presetDocumentTag.toString()), 0);

    // The one impulse-response element is the last child and lists what plays.
    auto* irs = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_TRUE (irs->hasTagName (PluginState::userIRStateTag.toString()));

    // Expected in this order: slot 1 uses the user bank at index 2, so its path is the second
    // file's, and slot 2 has none, so 0 and an empty path.
    const std::pair<const char*, juce::String> attributes[] {
        { "schemaVersion", "1" }, { "cab1UseUser", "1" }, { "cab2UseUser", "0" },
        { "cab1UserIndex", "2" }, { "cab2UserIndex", "0" },
        { "cab1UserPath", second.getFullPathName() }, { "cab2UserPath", "" } };

    // Seven attributes, checked by position, so their order is part of the format.
    ASSERT_EQ (irs->getNumAttributes(), 7);

    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (irs->getAttributeName (i), juce::String (attributes[i].first));
        EXPECT_EQ (irs->getAttributeValue (i), attributes[i].second) << attributes[i].first;
    }

    // One child per response in the bank, in bank order, each with its path.
    ASSERT_EQ (irs->getNumChildElements(), 2);
    EXPECT_EQ (irs->getChildElement (0)->getStringAttribute ("path"), first.getFullPathName());
    EXPECT_EQ (irs->getChildElement (1)->getStringAttribute ("path"), second.getFullPathName());

    // No temporary file is left beside it.
    EXPECT_EQ (root.getChildFile ("User").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);

    // The saved preset is current and clean, and nothing was reloaded: the
    // instance keeps its tab, its developer reverb value and its responses.
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Bytes");
    // The save leaves the instance unmodified, and the checks after it show it reloaded nothing.
    EXPECT_FALSE (processor->presetModified.load());
    EXPECT_EQ ((int) state.getProperty (PluginState::lastTabProperty), 2);
    EXPECT_NEAR (plain (Param::reverbRackDevLiteWet), 0.3f, 1.0e-6f);
    EXPECT_EQ (processor->getUserIRIndex (1), 2);
}

//==============================================================================
TEST_F (PresetFilesTest, EveryAcceptedNameSavesWhereTheListingShowsIt)
{
    // Lead exists so the lower-case "lead" row meets an existing file.
    ASSERT_TRUE (presets->savePreset ("User/Lead", false));

    struct Case { juce::String typed, leaf; const char* file; };
    const juce::String seventy ("Seventy characters of a very long preset name that the prompt accepts!");
    // Characters that cannot be in a name, tabs and control characters are replaced by spaces, and
    // the result is trimmed. Trailing dots and repeated .vyr extensions go, a slash is no folder,
    // and a name longer than 64 characters is cut to 64. Device names such as CON and COM1, even
    // with an extension, give an empty result, while COM10 is kept; so do names with nothing left.
    const Case cases[] {
        { "  My:Tone?? .vyr",          "My Tone",          "User/My Tone.vyr" },
        { "Lead..2",                   "Lead..2",          "User/Lead..2.vyr" },
        { "v1.2",                      "v1.2",             "User/v1.2.vyr" },
        { ".hidden",                   ".hidden",          "User/.hidden.vyr" },
        { "Trailing dots...",          "Trailing dots",    "User/Trailing dots.vyr" },
        { "Twice.vyr.vyr",             "Twice",            "User/Twice.vyr" },
        { "tab\there",                 "tab here",         "User/tab here.vyr" },
        { juce::String ("ctl") + juce::String::charToString (27) + "x", "ctl x", "User/ctl x.vyr" },
        { "COM10",                     "COM10",            "User/COM10.vyr" },
        { "a/b",                       "a b",              "User/a b.vyr" },
        { seventy,                     seventy.substring (0, 64), nullptr },
        { "lead",                      "Lead",             "User/Lead.vyr" },   // the existing spelling stays
        { "CON",                       "",                 nullptr },
        { "COM1.preset",               "",                 nullptr },
        { "...",                       "",                 nullptr },
        { "   ",                       "",                 nullptr },
        { juce::String::charToString (7), "",              nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        const auto clean = vyrnox::presets::sanitisePresetName (c.typed);

        // An empty expected leaf means the typed name must be rejected outright.
        if (c.leaf.isEmpty())
        {
            EXPECT_TRUE (clean.isEmpty());
            continue;
        }

        ASSERT_TRUE (clean.isNotEmpty());
        const auto name = "User/" + clean;
        const auto file = presets->resolvePresetFile (name);
        // A null file in the row means the file is the leaf plus .vyr in User.
        EXPECT_EQ (relative (file), c.file != nullptr ? juce::String (c.file) : "User/" + c.leaf + ".vyr");

        // Overwrite consent, since "lead" meets the Lead saved earlier.
        EXPECT_TRUE (presets->savePreset (name, true));
        EXPECT_TRUE (file.existsAsFile());
        // The current preset takes the spelling on disk, so "lead" shows as User/Lead.
        EXPECT_EQ (processor->getCurrentPresetPath(), "User/" + c.leaf);

        juce::StringArray listed;
        // The listing, given the resolver, must offer the name just saved.
        vyrnox::presets::listPresetFiles (root, ".vyr", listed,
                                          [this] (const juce::String& n) { return presets->resolvePresetFile (n); });
        EXPECT_TRUE (listed.contains ("User/" + c.leaf));

        EXPECT_TRUE (presets->loadPreset ("User/" + c.leaf));
    }

    // "lead" and "Lead" are one preset: one file, spelled as it was first saved.
    juce::StringArray files;

    // All plain files left in User after every save.
    for (const auto& f : root.getChildFile ("User").findChildFiles (juce::File::findFiles, false, "*"))
        files.add (f.getFileName());

    EXPECT_TRUE (files.contains ("Lead.vyr"));
    EXPECT_FALSE (files.contains ("lead.vyr"));

    // No temporary file is left behind by any of the saves.
    for (const auto& f : files)
        EXPECT_TRUE (f.endsWith (".vyr")) << f;
}

TEST_F (PresetFilesTest, ExistingNameInAnyCaseNeedsOverwriteAndKeepsItsSpelling)
{
    ASSERT_TRUE (presets->savePreset ("User/Lead", false));
    const auto file = root.getChildFile ("User/Lead.vyr");
    const auto before = fileBytes (file);

    setValue (Param::kleanBass, 8.0f);

    // Without consent nothing changes, in any spelling.
    EXPECT_FALSE (presets->savePreset ("User/Lead", false));
    EXPECT_FALSE (presets->savePreset ("User/lead", false));
    EXPECT_FALSE (presets->savePreset ("user/LEAD", false));
    EXPECT_EQ (fileBytes (file), before);

    // With it, the same file is replaced and keeps its name.
    EXPECT_TRUE (presets->savePreset ("User/lead", true));
    // The changed bass shows in the new bytes.
    EXPECT_NE (fileBytes (file), before);

    juce::StringArray names;

    for (const auto& f : root.getChildFile ("User").findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());

    // One entry, with the spelling first saved and no temporary file.
    EXPECT_EQ (names, juce::StringArray ("Lead.vyr"));
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Lead");
}

TEST_F (PresetFilesTest, SavesGoToTheUserFolderAsSpelledOnDisk)
{
    // A missing User folder is made.
    ASSERT_FALSE (root.getChildFile ("User").exists());
    // The save creates the missing User folder.
    EXPECT_TRUE (presets->savePreset ("User/First", false));
    EXPECT_TRUE (root.getChildFile ("User/First.vyr").existsAsFile());

    // One spelled "user" is the same bank: no second folder appears.
    ASSERT_TRUE (root.getChildFile ("User").moveFileTo (root.getChildFile ("user")));
    EXPECT_TRUE (presets->savePreset ("User/Second", false));
    EXPECT_TRUE (root.getChildFile ("user/Second.vyr").existsAsFile());
    EXPECT_FALSE (root.getChildFile ("User").exists());
    // The current preset is named with "User" however the folder is spelled on disk.
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Second");

    juce::StringArray listed;
    vyrnox::presets::listPresetFiles (root, ".vyr", listed);
    EXPECT_TRUE (listed.contains ("User/First"));
    EXPECT_TRUE (listed.contains ("User/Second"));

    // Load and delete reach the file in the lower-case folder too.
    EXPECT_TRUE (presets->loadPreset ("User/First"));
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/First");
    EXPECT_TRUE (presets->deletePreset ("User/First"));
    EXPECT_FALSE (root.getChildFile ("user/First.vyr").exists());
}

TEST_F (PresetFilesTest, SavesOutsideTheUserFolderAreRefusedAndTouchNothing)
{
    ASSERT_TRUE (root.getChildFile ("Ambient").createDirectory().wasOk());
    ASSERT_TRUE (presets->savePreset ("User/Mine", false));
    // The live state now differs from Mine, so any save that got through would change bytes.
    setValue (Param::kleanBass, 9.0f);

    const auto tree = snapshotTree();
    const auto current = processor->getCurrentPresetPath();

    // Every bank but User, a path escaping User, an empty name, a leading slash and a colon; each
    // is refused with and without consent.
    for (const char* name : { "Factory/Mine", "factory/Default", "Qor/Mine", "QOR/HEAVY 1", "Ambient/Mine",
                              "Elsewhere/Mine", "A/B/C", "User/../Factory/Mine", "", "/User/Mine", "User/Mine:2" })
    {
        EXPECT_FALSE (presets->savePreset (name, true)) << name;
        EXPECT_FALSE (presets->savePreset (name, false)) << name;
    }

    // The whole tree and the current preset are as before.
    EXPECT_TRUE (sameTree (snapshotTree(), tree));
    EXPECT_EQ (processor->getCurrentPresetPath(), current);
}

TEST_F (PresetFilesTest, ANameHeldByAFolderIsNotSaved)
{
    ASSERT_TRUE (presets->savePreset ("User/Kept", false));
    setValue (Param::kleanBass, 4.0f);

    // Folders named like a preset, empty and not: neither is replaced or removed.
    ASSERT_TRUE (root.getChildFile ("User/Empty.vyr").createDirectory().wasOk());
    // create() makes the missing parent too, so Full.vyr becomes a folder holding a file.
    ASSERT_TRUE (root.getChildFile ("User/Full.vyr/inside.txt").create().wasOk());
    const auto tree = snapshotTree();

    for (const char* name : { "User/Empty", "User/Full" })
    {
        EXPECT_FALSE (presets->savePreset (name, true)) << name;
        EXPECT_FALSE (presets->savePreset (name, false)) << name;
    }

    EXPECT_TRUE (sameTree (snapshotTree(), tree)) << "no temporary file left beside them";
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Kept");
    EXPECT_TRUE (root.getChildFile ("User/Empty.vyr").isDirectory());
}

//==============================================================================
TEST_F (PresetFilesTest, AFileThatIsNoPresetFailsToLoadAndChangesNothing)
{
    ASSERT_TRUE (presets->savePreset ("User/Good", false));
    setValue (Param::kleanBass, 3.0f);
    // Marks the instance modified, so a refused load can be seen to leave the flag set.
    processor->updateModifiedFlag();
    ASSERT_TRUE (processor->presetModified.load());

    // Wrapped correctly, but with a root element other than QorvaneParameters.
    juce::XmlElement other ("SomethingElse");
    other.setAttribute ("id", "x");
    const auto otherBytes = wrap (other);

    // A preset of ours nested 100,000 deep: refused before the parser could overflow the stack.
    juce::MemoryOutputStream deepText;
    deepText << "<QorvaneParameters><PARAM id=\"kleanBass\" value=\"9.0\"/>"
             << juce::String::repeatedString ("<n>", 100000) << juce::String::repeatedString ("</n>", 100000)
             << "</QorvaneParameters>";
    juce::MemoryOutputStream deepBytes;
    // JUCE writes ints little-endian, matching the length a saved file carries at offset 4.
    deepBytes.writeInt (0x21324356);   // "VC2!"
    deepBytes.writeInt ((int) deepText.getDataSize());
    deepBytes.write (deepText.getData(), deepText.getDataSize());

    struct Case { const char* name; juce::MemoryBlock content; };
    // Plain text, an empty file, another root, the deep nesting, a header whose length does not
    // match the bytes after it, and bytes with no header.
    const Case cases[] {
        { "Text",        juce::MemoryBlock ("just some notes\n", 16) },
        { "Empty",       juce::MemoryBlock() },
        { "OtherRoot",   otherBytes },
        { "Deep",        deepBytes.getMemoryBlock() },
        { "BadLength",   juce::MemoryBlock ("VC2!\xff\xff\xff\x7f<a/>", 12) },
        { "Garbage",     juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = root.getChildFile ("User").getChildFile (juce::String (c.name) + ".vyr");
        // An empty block may leave no file, hence the alternative and the create on the next line.
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()) || c.content.isEmpty());
        ASSERT_TRUE (file.existsAsFile() || file.create().wasOk());

        // For each case the load fails, and the state, current preset, modified flag, bass value
        // and applied count are all untouched.
        const auto before = stateBytes();
        EXPECT_FALSE (presets->loadPreset ("User/" + juce::String (c.name)));
        EXPECT_EQ (stateBytes(), before);
        EXPECT_EQ (processor->getCurrentPresetPath(), "User/Good");
        EXPECT_TRUE (processor->presetModified.load());
        EXPECT_FLOAT_EQ (plain (Param::kleanBass), 3.0f);
        EXPECT_EQ (applied, 0);
    }
}

TEST_F (PresetFilesTest, AMissingFileFailsAndTheDefaultStillLoads)
{
    setValue (Param::kleanBass, 3.0f);
    const auto before = stateBytes();

    // Missing in User, in Factory and as a bare name, a path leaving User, and an empty name: all
    // fail without touching the state.
    for (const char* name : { "User/Gone", "Factory/Gone", "Gone", "User/../Factory/Default", "" })
    {
        EXPECT_FALSE (presets->loadPreset (name)) << name;
        EXPECT_EQ (stateBytes(), before) << name;
    }

    EXPECT_EQ (applied, 0);

    // The fallback the controller takes next.
    EXPECT_TRUE (presets->loadPreset ("Factory/Default"));
    // Exactly one applied load, and the default's bass of 5 replaces 3.
    EXPECT_EQ (applied, 1);
    EXPECT_EQ (processor->getCurrentPresetPath(), "Factory/Default");
    EXPECT_FLOAT_EQ (plain (Param::kleanBass), 5.0f);
}

// Names made by hand on this system that the resolver reads as another file (or
// none) are not offered: choosing them would load something else.
TEST_F (PresetFilesTest, OnlyNamesThatResolveToTheirOwnFileAreListed)
{
    ASSERT_TRUE (presets->savePreset ("User/Lead", false));
    const auto preset = fileBytes (root.getChildFile ("User/Lead.vyr"));

    struct Case { const char* file; const char* listedAs; };
    // Each file holds a valid preset, so only its name decides whether it is listed; only the last
    // two names resolve back to their own file.
    const Case cases[] {
        { "a:b.vyr",        nullptr },
        { "Lead .vyr",      nullptr },          // would load Lead
        { "back\\slash.vyr", nullptr },         // would name back/slash.vyr
        { "x.vyr.vyr",      nullptr },          // would load x.vyr
        { "..vyr",          nullptr },
        { "Lead..2.vyr",    "User/Lead..2" },
        { ".hidden.vyr",    "User/.hidden" },
    };

    const auto user = root.getChildFile ("User");

    for (const auto& c : cases)
        ASSERT_TRUE (user.getChildFile (c.file).replaceWithData (preset.getData(), preset.getSize())) << c.file;

    // The controller's rescan reads what the folders now hold.
    auto& controller = *editor->getPresetController();
    controller.rescan();
    juce::StringArray listed;

    for (const auto& entry : controller.getFlatEntries())
        listed.add (entry.name);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto leaf = user.getChildFile (c.file).getFileNameWithoutExtension();
        // Listed exactly when the row gives a name, checked through the leaf as read from disk.
        EXPECT_EQ (listed.contains ("User/" + leaf), c.listedAs != nullptr);

        if (c.listedAs != nullptr)
        {
            EXPECT_TRUE (listed.contains (c.listedAs));
            // A listed name must resolve to its own file, load, and become the current preset.
            EXPECT_EQ (presets->resolvePresetFile (c.listedAs), user.getChildFile (c.file));
            EXPECT_TRUE (presets->loadPreset (c.listedAs));
            EXPECT_EQ (processor->getCurrentPresetPath(), c.listedAs);
        }
    }

    EXPECT_TRUE (listed.contains ("User/Lead"));
}

// A rescan reads the preset root once and each folder once, however many
// presets and banks there are and however their extension is spelled: a
// collector's folder of thousands must not freeze the editor for seconds each
// time the list opens.
TEST_F (PresetFilesTest, ARescanReadsTheRootAndEachFolderOnce)
{
    struct Case { const char* name; int banks, perBank; const char* extension; };
    const Case cases[] {
        { "300 .vyr presets in User",      0,   300, ".vyr" },
        { "300 .VYR presets in User",      0,   300, ".VYR" },
        { "300 .Vyr presets in user",      0,   300, ".Vyr" },
        { "200 banks of 10 .vyr presets",  200, 10,  ".vyr" },
        { "200 banks of 10 .VYR presets",  200, 10,  ".VYR" },
    };

    // Every folder read, by path, for as long as the test runs.
    struct ReadCounter
    {
        // The observer is installed on construction and removed on destruction, so it goes even
        // when an assertion ends the test early.
        ReadCounter()   { vyrnox::presets::PresetFolders::setReadObserverForTesting ([this] (const juce::File& dir) { ++reads[dir.getFullPathName()]; }); }
        ~ReadCounter()  { vyrnox::presets::PresetFolders::setReadObserverForTesting ({}); }
        std::map<juce::String, int> reads;
    };

    auto& controller = *editor->getPresetController();
    ReadCounter counter;
    auto& reads = counter.reads;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The row whose name contains "user" makes its presets in a lower-case folder.
        const auto userFolder = root.getChildFile (juce::String (c.name).contains ("user") ? "user" : "User");
        juce::Array<juce::File> made;

        // With no banks the presets go into the User folder, so the loop runs once.
        for (int b = 0; b < juce::jmax (1, c.banks); ++b)
        {
            const auto folder = c.banks == 0 ? userFolder : root.getChildFile ("Bank " + juce::String (b + 1));
            ASSERT_TRUE (folder.createDirectory().wasOk());
            made.add (folder);

            for (int i = 0; i < c.perBank; ++i)
                ASSERT_TRUE (folder.getChildFile ("Preset " + juce::String (i + 1) + c.extension).replaceWithText ("x"));
        }

        // Only the reads of this rescan are counted.
        reads.clear();
        controller.rescan();

        // Every folder at the root, the factory banks and User included, since each is read.
        const auto expectedFolders = (int) root.findChildFiles (juce::File::findDirectories, false, "*").size();
        EXPECT_EQ (reads[root.getFullPathName()], 1) << "the root";
        EXPECT_EQ ((int) reads.size(), 1 + expectedFolders) << "the root and every bank, nothing else";

        // No folder, the root included, is read twice.
        for (const auto& [path, count] : reads)
            EXPECT_LE (count, 1) << path;

        // Everything is listed all the same.
        int listed = 0;

        for (const auto& entry : controller.getFlatEntries())
            if (entry.name.startsWith ("User/Preset ") || entry.name.startsWith ("Bank "))
                ++listed;

        // That is 1 x 300 for the User rows and 200 x 10 = 2000 for the bank rows.
        EXPECT_EQ (listed, juce::jmax (1, c.banks) * c.perBank);

        // Removed so the next row starts with only the installed folders.
        for (const auto& folder : made)
            ASSERT_TRUE (folder.deleteRecursively());
    }
}

// A FIFO would block the open for ever; a link to a device never ends; a folder
// holds no preset. Each is refused at once and never listed.
TEST_F (PresetFilesTest, FilesThatAreNotRegularFilesAreRefusedAtOnce)
{
    ASSERT_TRUE (presets->savePreset ("User/Good", false));
    const auto user = root.getChildFile ("User");
    // A FIFO: opening it for reading waits for a writer.
    ASSERT_EQ (::mkfifo (user.getChildFile ("x.vyr").getFullPathName().toRawUTF8(), 0600), 0);
    // A link to a device that reads without end.
    ASSERT_EQ (::symlink ("/dev/zero", user.getChildFile ("devzero.vyr").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (user.getChildFile ("y.vyr").createDirectory().wasOk());

    auto& controller = *editor->getPresetController();
    controller.rescan();

    // None of the three appears in the list.
    for (const auto& entry : controller.getFlatEntries())
        EXPECT_FALSE (entry.name.startsWith ("User/x") || entry.name.startsWith ("User/devzero") || entry.name.startsWith ("User/y"))
            << entry.name;

    setValue (Param::kleanBass, 3.0f);
    const auto before = stateBytes();

    for (const char* name : { "User/y", "User/x", "User/devzero" })
    {
        SCOPED_TRACE (name);
        // A guard per attempt on the FIFO; finish() returning true is reported as the load having
        // waited for a writer.
        FifoHangGuard guard (user.getChildFile ("x.vyr"));
        EXPECT_FALSE (presets->loadPreset (name));
        EXPECT_FALSE (guard.finish()) << "the load waited for a writer";
        EXPECT_EQ (stateBytes(), before);
        EXPECT_EQ (processor->getCurrentPresetPath(), "User/Good");
    }

    EXPECT_EQ (applied, 0);
}

// The cap refuses what no save of ours can make: the largest preset the program
// writes (512 user responses whose 4,096-byte paths are all double quotes, of
// all bytes of a path the one XML writes widest: six bytes, "&quot;") loads
// back; a file one byte over 16 MiB does not, whatever it holds.
TEST_F (PresetFilesTest, TheLargestPresetLoadsAndAFileOverTheCapIsRefused)
{
    // "/" and 4,095 double quotes: a 4,096-byte path.
    const auto path = "/" + juce::String::repeatedString ("\"", 4095);
    // 512 one-sample responses sharing that path.
    std::vector<AmpCore::UserIRBank::IR> bank (512);

    for (auto& ir : bank)
    {
        ir.samples.setSize (1, 1);
        ir.samples.setSample (0, 0, 1.0f);
        ir.sampleRate = 48000.0;
        ir.name = "amp";
        ir.path = path;
    }

    processor->setUserIRBank (std::move (bank));
    // Both slots refer into the bank, so the save writes the full element.
    processor->selectUserIR (1, 512);
    processor->selectUserIR (2, 1);
    editor->refreshAllViews();

    ASSERT_TRUE (presets->savePreset ("User/Largest", false));
    const auto largest = root.getChildFile ("User/Largest.vyr");
    // At least 512 x 4095 x 6 = 12,579,840 bytes, still under the 16,777,216-byte cap.
    EXPECT_GT (largest.getSize(), 512 * 4095 * 6);
    EXPECT_TRUE (presets->loadPreset ("User/Largest"));
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Largest");

    // A good preset with bytes after its text: the loader reads only the text.
    constexpr juce::int64 cap = juce::int64 (16) << 20;
    ASSERT_TRUE (presets->savePreset ("User/Small", false));
    auto padded = fileBytes (root.getChildFile ("User/Small.vyr"));
    // Exactly at the cap the file still loads; one zero byte more and it is refused on size alone.
    padded.setSize ((size_t) cap, true);
    ASSERT_TRUE (root.getChildFile ("User/AtTheCap.vyr").replaceWithData (padded.getData(), padded.getSize()));
    padded.setSize ((size_t) cap + 1, true);
    ASSERT_TRUE (root.getChildFile ("User/OverTheCap.vyr").replaceWithData (padded.getData(), padded.getSize()));

    // A header that claims more text than the cap holds.
    juce::MemoryOutputStream claims;
    claims.writeInt (0x21324356);   // "VC2!"
    // A length equal to the cap: the 8 header bytes plus that much text cannot fit under it,
    // though the file itself is small.
    claims.writeInt ((int) cap);
    claims << "<QorvaneParameters/>";
    ASSERT_TRUE (root.getChildFile ("User/Claims.vyr").replaceWithData (claims.getData(), claims.getDataSize()));

    // The padded file loads and becomes current, so the refusals below must leave it current.
    EXPECT_TRUE (presets->loadPreset ("User/AtTheCap"));
    const auto before = stateBytes();

    for (const char* name : { "User/OverTheCap", "User/Claims" })
    {
        EXPECT_FALSE (presets->loadPreset (name)) << name;
        EXPECT_EQ (processor->getCurrentPresetPath(), "User/AtTheCap") << name;
        EXPECT_EQ (stateBytes(), before) << name;
    }
}

TEST_F (PresetFilesTest, LoadingKeepsTheInstanceTabAndShortcutSwitch)
{
    auto& parameters = processor->getValueTreeState();

    // A preset that carries the switches (an older or hand-made file).
    writeEditedPreset ("User/Switches.vyr", [] (juce::XmlElement& xml)
    {
        // Written outside PresetImpl, so the file carries both attributes a save would drop.
        xml.setAttribute ("uiLastTab", 0);
        xml.setAttribute ("uiShortcutsEnabled", 1);
    });

    // The instance's own values, unlike the file's; the load must keep them.
    parameters.state.setProperty (PluginState::lastTabProperty, 3, nullptr);
    parameters.state.setProperty (PluginState::shortcutsProperty, false, nullptr);
    ASSERT_TRUE (presets->loadPreset ("User/Switches"));
    EXPECT_EQ ((int) parameters.state.getProperty (PluginState::lastTabProperty), 3);
    EXPECT_FALSE ((bool) parameters.state.getProperty (PluginState::shortcutsProperty));

    // Their absence is kept too.
    parameters.state.removeProperty (PluginState::lastTabProperty, nullptr);
    parameters.state.removeProperty (PluginState::shortcutsProperty, nullptr);
    ASSERT_TRUE (presets->loadPreset ("User/Switches"));
    EXPECT_FALSE (parameters.state.hasProperty (PluginState::lastTabProperty));
    EXPECT_FALSE (parameters.state.hasProperty (PluginState::shortcutsProperty));
}

TEST_F (PresetFilesTest, APresetThatShapesTheEqualiserWithoutABypassValueSwitchesItOn)
{
    // Sets eq60's value when given one, and removes the cabEqBypass element unless told to keep
    // it.
    auto setEq60 = [] (juce::XmlElement& xml, const char* value, bool keepBypass)
    {
        for (auto* child = xml.getFirstChildElement(); child != nullptr;)
        {
            // Taken before a possible removal, since removeChildElement with true deletes the
            // child.
            auto* next = child->getNextElement();

            if (child->getStringAttribute ("id") == "eq60" && value != nullptr)
                child->setAttribute ("value", value);

            if (child->getStringAttribute ("id") == "cabEqBypass" && ! keepBypass)
                xml.removeChildElement (child, true);

            child = next;
        }
    };

    // The four files: a number on eq60 without a bypass element, the same with it, eq60 untouched,
    // and eq60 holding no number.
    writeEditedPreset ("User/Shaped.vyr",      [&] (juce::XmlElement& x) { setEq60 (x, "4.5", false); });
    writeEditedPreset ("User/ShapedKept.vyr",  [&] (juce::XmlElement& x) { setEq60 (x, "4.5", true); });
    writeEditedPreset ("User/Flat.vyr",        [&] (juce::XmlElement& x) { setEq60 (x, nullptr, false); });
    writeEditedPreset ("User/NoNumber.vyr",    [&] (juce::XmlElement& x) { setEq60 (x, "   ", false); });

    struct Case { const char* name; float bypassAfter; };
    // Only the shaped file without a bypass value switches the equaliser on; the others leave the
    // bypass at 1.
    const Case cases[] { { "User/Shaped", 0.0f }, { "User/ShapedKept", 1.0f }, { "User/Flat", 1.0f }, { "User/NoNumber", 1.0f } };

    for (const auto& c : cases)
    {
        // Set before each load, so the result shows what that load did.
        setValue (Param::cabEqBypass, 1.0f);
        ASSERT_TRUE (presets->loadPreset (c.name)) << c.name;
        EXPECT_EQ (plain (Param::cabEqBypass), c.bypassAfter) << c.name;
        // The load itself leaves the instance unmodified.
        EXPECT_FALSE (processor->presetModified.load()) << c.name;
    }
}

//==============================================================================
TEST_F (PresetFilesTest, OverwriteWithUserResponsesAndLoadAgainGivesTheSameState)
{
    // A user preset the guitarist loads and then tweaks.
    ASSERT_TRUE (presets->savePreset ("User/Round", false));
    // Loaded so that User/Round is the current preset before the changes.
    ASSERT_TRUE (presets->loadPreset ("User/Round"));
    const auto file = root.getChildFile ("User/Round.vyr");
    const auto original = fileBytes (file);

    const auto irFolder = home->getFile().getChildFile ("irs");
    ASSERT_TRUE (irFolder.createDirectory().wasOk());
    // Two responses, one per slot, crossed: slot 1 plays the second, slot 2 the first.
    const auto first = writeImpulseResponse (irFolder, "Close.wav", 0.8f);
    const auto second = writeImpulseResponse (irFolder, "Far.wav", 0.4f);
    auto loaded = loadUserIRFiles ({ first.getFullPathName(), second.getFullPathName() });
    ASSERT_EQ (loaded.irs.size(), 2u);
    processor->setUserIRBank (std::move (loaded.irs));
    processor->selectUserIR (1, 2);
    processor->selectUserIR (2, 1);
    editor->refreshAllViews();   // the cabinet selectors show what the slots play, as after a restore

    // Values to see come back, one of them a developer reverb parameter.
    setValue (Param::cabBlend, 0.37f);
    setValue (Param::reverbRackDevLiteDamping, 0.8f);
    setValue (Param::kleanBass, 6.1f);

    ASSERT_TRUE (presets->savePreset ("User/Round", true));
    const auto saved = fileBytes (file);
    EXPECT_NE (saved, original);
    // The state right after the save, the target of the reload below.
    const auto afterSave = stateBytes();

    // The save reloaded nothing: the developer value and the responses play on.
    EXPECT_NEAR (plain (Param::reverbRackDevLiteDamping), 0.8f, 1.0e-6f);
    EXPECT_EQ (processor->getUserIRPaths(), juce::StringArray (first.getFullPathName(), second.getFullPathName()));

    // Something else plays, then the preset comes back.
    processor->setUserIRBank ({});
    processor->clearUserIR (1);
    processor->clearUserIR (2);
    setValue (Param::cabBlend, 0.9f);
    setValue (Param::kleanBass, 2.0f);

    ASSERT_TRUE (presets->loadPreset ("User/Round"));
    // The whole state equals the one after the save, with the responses read back from their
    // paths.
    EXPECT_EQ (stateBytes(), afterSave);
    EXPECT_EQ (processor->getUserIRPaths(), juce::StringArray (first.getFullPathName(), second.getFullPathName()));
    EXPECT_EQ (processor->getUserIRIndex (1), 2);
    EXPECT_EQ (processor->getUserIRIndex (2), 1);
    EXPECT_NEAR (plain (Param::cabBlend), 0.37f, 1.0e-6f);
    EXPECT_FALSE (processor->presetModified.load());

    // Saved again unchanged, the file is the same to the byte.
    ASSERT_TRUE (presets->savePreset ("User/Round", true));
    // Saving unchanged state gives identical bytes, so the file holds nothing that varies between
    // saves.
    EXPECT_EQ (fileBytes (file), saved);
}

//==============================================================================
TEST_F (PresetFilesTest, DeleteOnlyRemovesUserPresetFiles)
{
    // Three User presets and one in another bank, plus a folder named like a preset below.
    for (const char* path : { "User/Del.vyr", "User/Del2.vyr", "User/Del3.vyr", "Ambient/Pad.vyr" })
    {
        root.getChildFile (path).getParentDirectory().createDirectory();
        ASSERT_TRUE (root.getChildFile (path).replaceWithText ("x"));
    }

    ASSERT_TRUE (root.getChildFile ("User/Dir.vyr").createDirectory().wasOk());

    struct Case { const char* name; bool deleted; const char* file; };
    // A bare name is read-only, so Del2 stays, and a path through ".." is refused though it would
    // land on Del. A name in another case deletes the file with its disk spelling.
    const Case cases[] {
        { "Factory/Default", false, "Factory/Default.vyr" },
        { "Del2",            false, "User/Del2.vyr" },      // a bare name is read-only
        { "Ambient/Pad",     false, "Ambient/Pad.vyr" },
        { "User/Missing",    false, nullptr },
        { "User/Dir",        false, "User/Dir.vyr" },
        { "User/../User/Del", false, "User/Del.vyr" },
        { "User/Del",        true,  "User/Del.vyr" },
        { "user/del3",       true,  "User/Del3.vyr" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (presets->deletePreset (c.name), c.deleted) << c.name;

        // A row without a file has nothing on disk to check.
        if (c.file != nullptr)
            EXPECT_EQ (root.getChildFile (c.file).exists(), ! c.deleted) << c.name;
    }
}

TEST_F (PresetFilesTest, InUserFolder)
{
    // Only files below the User folder count, in any case and at any depth; the folder itself, a
    // similar name, a User beside the root and the default File do not.
    EXPECT_TRUE (presets->isInUserFolder (root.getChildFile ("User/A.vyr")));
    EXPECT_TRUE (presets->isInUserFolder (root.getChildFile ("user/A.vyr")));
    EXPECT_TRUE (presets->isInUserFolder (root.getChildFile ("User/Deeper/A.vyr")));
    EXPECT_FALSE (presets->isInUserFolder (root.getChildFile ("User")));
    EXPECT_FALSE (presets->isInUserFolder (root.getChildFile ("Factory/A.vyr")));
    EXPECT_FALSE (presets->isInUserFolder (root.getChildFile ("Users/A.vyr")));
    EXPECT_FALSE (presets->isInUserFolder (root.getSiblingFile ("User").getChildFile ("A.vyr")));
    EXPECT_FALSE (presets->isInUserFolder (juce::File()));
    EXPECT_EQ (presets->getPresetRoot(), root);
}

//==============================================================================
// A link inside the preset folder may lead anywhere: what a save writes and a
// delete removes must stay inside the preset folder, every link followed. The
// name a restored host state carries as its current preset can be any path.
TEST_F (PresetFilesTest, SaveAndDeleteNeverReachThroughALinkOutOfTheFolder)
{
    const auto homeDir = home->getFile();
    const auto elsewhere = homeDir.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    const auto thesis = elsewhere.getChildFile ("thesis.vyr");
    // A file outside the preset root that nothing may touch.
    ASSERT_TRUE (thesis.replaceWithText ("years of work"));

    ASSERT_TRUE (presets->savePreset ("User/Mine", false));
    // createSymbolicLink makes the link at its argument, pointing at the file it is called on:
    // User/link and the root's Linked both lead to elsewhere.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("User/link"), true));
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("Linked"), true));

    // A link below the User folder into another bank of the root leads out of
    // the User folder all the same.
    ASSERT_TRUE (root.getChildFile ("Factory").createSymbolicLink (root.getChildFile ("User/factory link"), true));
    // The tree as it stands before the attempts, links included.
    const auto tree = snapshotTree();

    // Existing and new names through each link.
    for (const char* name : { "User/link/thesis", "User/link/new", "Linked/thesis",
                              "User/factory link/Default", "User/factory link/new" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (presets->deletePreset (name));
        EXPECT_FALSE (presets->canDelete (name));
        EXPECT_FALSE (presets->savePreset (name, true));
        EXPECT_FALSE (presets->savePreset (name, false));
    }

    EXPECT_TRUE (sameTree (snapshotTree(), tree));
    // Only the thesis is left there: no file was made through a link.
    EXPECT_EQ (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), 1);
    EXPECT_EQ (thesis.loadFileAsString(), "years of work");
}

// The whole User folder a link to a folder elsewhere (synced storage, a second
// disk): the user's choice, and everything works in the folder it links to.
TEST_F (PresetFilesTest, ALinkedUserFolderKeepsWorking)
{
    const auto homeDir = home->getFile();
    const auto synced = homeDir.getChildFile ("Synced/Presets");
    ASSERT_TRUE (synced.createDirectory().wasOk());
    ASSERT_TRUE (presets->savePreset ("User/Old", false));
    // The old preset moves to the synced folder, the real User folder goes, and a link to the
    // synced folder takes its place.
    ASSERT_TRUE (root.getChildFile ("User/Old.vyr").moveFileTo (synced.getChildFile ("Old.vyr")));
    ASSERT_TRUE (root.getChildFile ("User").deleteRecursively());
    ASSERT_TRUE (synced.createSymbolicLink (root.getChildFile ("User"), true));

    // Save, then overwrite with consent only.
    EXPECT_TRUE (presets->savePreset ("User/Fresh", false));
    // The save lands in the folder the link leads to.
    const auto fresh = synced.getChildFile ("Fresh.vyr");
    ASSERT_TRUE (fresh.existsAsFile());
    const auto first = fileBytes (fresh);
    EXPECT_EQ (processor->getCurrentPresetPath(), "User/Fresh");

    setValue (Param::kleanBass, 8.5f);
    EXPECT_FALSE (presets->savePreset ("User/Fresh", false));
    EXPECT_EQ (fileBytes (fresh), first);
    EXPECT_TRUE (presets->savePreset ("User/Fresh", true));
    EXPECT_NE (fileBytes (fresh), first);
    // A bare name lands in the User folder too, overwriting Old with consent.
    EXPECT_TRUE (presets->savePreset ("Old", true)) << "a bare name is the User folder's too";

    // Listed, loaded and deleted where they are.
    auto& controller = *editor->getPresetController();
    controller.rescan();
    juce::StringArray listed;

    for (const auto& entry : controller.getFlatEntries())
        listed.add (entry.name);

    EXPECT_TRUE (listed.contains ("User/Fresh"));
    EXPECT_TRUE (listed.contains ("User/Old"));
    EXPECT_TRUE (presets->loadPreset ("User/Old"));
    // Delete acts in the linked folder and leaves the link in place.
    EXPECT_TRUE (presets->canDelete ("User/Fresh"));
    EXPECT_TRUE (presets->deletePreset ("User/Fresh"));
    EXPECT_FALSE (fresh.exists());
    EXPECT_TRUE (synced.getChildFile ("Old.vyr").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("User").isSymbolicLink()) << "the link itself stays";

    // A link inside it that leads out of it stays closed.
    const auto outside = homeDir.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    ASSERT_TRUE (outside.getChildFile ("thesis.vyr").replaceWithText ("years of work"));
    // Inside the linked folder, a link out to another folder.
    ASSERT_TRUE (outside.createSymbolicLink (synced.getChildFile ("out"), true));

    for (const char* name : { "User/out/thesis", "User/out/new" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (presets->canDelete (name));
        EXPECT_FALSE (presets->deletePreset (name));
        EXPECT_FALSE (presets->savePreset (name, true));
        EXPECT_FALSE (presets->savePreset (name, false));
    }

    // Outside still holds only its file.
    EXPECT_EQ (outside.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), 1);
    EXPECT_EQ (outside.getChildFile ("thesis.vyr").loadFileAsString(), "years of work");
}

// A link that leads nowhere, below the User folder or as the User folder
// itself (a second disk not mounted): nothing is made at its far end, nothing
// deleted, and the list does not offer to delete what lies behind it.
TEST_F (PresetFilesTest, SaveAndDeleteRefuseALinkThatLeadsNowhere)
{
    const auto homeDir = home->getFile();
    const auto nowhere = homeDir.getChildFile ("nowhere");
    const auto user = root.getChildFile ("User");

    // Where the dangling link sits, and the names to try through it. The second row makes User
    // itself the link, so the bare name is tried too.
    struct Case { const char* link; std::vector<const char*> names; };
    const Case cases[] {
        { "User/gone", { "User/gone/new", "User/gone/deeper/new" } },
        { "User",      { "User/new", "new", "User/deeper/new" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        // Each row starts without a User folder; the first row then makes a real one so the link
        // can sit inside it.
        ASSERT_TRUE (user.deleteRecursively());

        if (juce::String (c.link) != "User")
            ASSERT_TRUE (user.createDirectory().wasOk());

        // Points at a path that is never created.
        ASSERT_EQ (::symlink (nowhere.getFullPathName().toRawUTF8(), root.getChildFile (c.link).getFullPathName().toRawUTF8()), 0);
        const auto tree = snapshotTree();

        for (const char* name : c.names)
        {
            SCOPED_TRACE (name);
            EXPECT_FALSE (presets->savePreset (name, false));
            EXPECT_FALSE (presets->savePreset (name, true));
            EXPECT_FALSE (presets->deletePreset (name));
            EXPECT_FALSE (presets->canDelete (name)) << "whatever lies behind it is anybody's guess";
        }

        // Nothing made at the far end, nothing changed at this end.
        EXPECT_FALSE (nowhere.exists());
        EXPECT_TRUE (sameTree (snapshotTree(), tree));
        // Removes the link itself for the next row.
        ASSERT_TRUE (root.getChildFile (c.link).deleteFile());
    }
}

// The root itself may be reached through links (a linked ~/.config or preset
// folder): everything works as before.
TEST_F (PresetFilesTest, ALinkedRootKeepsWorking)
{
    const auto homeDir = home->getFile();
    const auto config = homeDir.getChildFile (".config");
    // The root lies under the home's .config, which the second row replaces by a link.
    ASSERT_EQ (root, config.getChildFile ("vyrnox/QORVANE/Presets"));

    struct Case { const char* name; juce::File linked; };
    const Case cases[] = { { "the preset folder", root }, { "the whole .config folder", config } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A name beside it without the leading dot: real-Presets or real-config.
        const auto real = homeDir.getChildFile (juce::String ("real-") + c.linked.getFileName().trimCharactersAtStart ("."));
        // Moves the real folder out and puts a link in its place.
        ASSERT_TRUE (c.linked.moveFileTo (real));
        ASSERT_TRUE (real.createSymbolicLink (c.linked, true));

        ASSERT_TRUE (presets->savePreset ("User/Through", false));
        // The saved file lands in the real folder, at its depth for each row.
        EXPECT_TRUE (real.getChildFile (c.linked == root ? "User/Through.vyr" : "vyrnox/QORVANE/Presets/User/Through.vyr").existsAsFile());
        EXPECT_TRUE (presets->savePreset ("User/Through", true));
        EXPECT_TRUE (presets->loadPreset ("User/Through"));
        EXPECT_TRUE (presets->canDelete ("User/Through"));
        EXPECT_TRUE (presets->deletePreset ("User/Through"));
        EXPECT_FALSE (root.getChildFile ("User/Through.vyr").exists());

        // Back as it was for the next case.
        ASSERT_TRUE (c.linked.deleteFile());
        ASSERT_TRUE (real.moveFileTo (c.linked));
    }
}

// Delete is offered only for a name that resolves into the User folder.
TEST_F (PresetFilesTest, DeleteIsOfferedOnlyInsideTheUserFolder)
{
    ASSERT_TRUE (presets->savePreset ("User/Mine", false));
    ASSERT_TRUE (root.getChildFile ("Ambient").createDirectory().wasOk());
    ASSERT_TRUE (root.getChildFile ("User/Mine.vyr").copyFileTo (root.getChildFile ("Ambient/Pad.vyr")));

    struct Case { const char* name; bool offered; };
    // Only User presets are offered, in any case; the bare name, read-only, is not, though it
    // names the same file as User/Mine.
    const Case cases[] = { { "User/Mine", true }, { "user/mine", true }, { "Ambient/Pad", false },
                           { "Factory/Default", false }, { "Mine", false } };

    for (const auto& c : cases)
        EXPECT_EQ (presets->canDelete (c.name), c.offered) << c.name;
}

//==============================================================================
namespace
{
    // The look-up of one name as the program made it before one reading of
    // the folders answered every name: each folder listed again for each
    // question, by JUCE's own iterator. Kept here as the reference the shared
    // reading is compared with, over folders whose names are all well-formed.
    struct ReferenceLookUp
    {
        // The preset root the look-up starts from and must stay inside.
        juce::File root;

        // Nothing for a non-folder; sorted so that among several matches the first is always the
        // same.
        static juce::Array<juce::File> sortedChildren (const juce::File& dir, int whatToLookFor)
        {
            if (! dir.isDirectory())
                return {};

            auto children = dir.findChildFiles (whatToLookFor, false, "*");
            children.sort();
            return children;
        }

        // The folder spelled exactly, if any, comes first, then every other folder whose trimmed
        // name matches ignoring case, in sorted order.
        static juce::Array<juce::File> foldersNamed (const juce::File& dir, const juce::String& word)
        {
            juce::Array<juce::File> result;
            const auto exact = dir.getChildFile (word);

            if (exact.isDirectory())
                result.add (exact);

            for (const auto& sub : sortedChildren (dir, juce::File::findDirectories))
                if (sub != exact && sub.getFileName().trim().equalsIgnoreCase (word.trim()))
                    result.add (sub);

            return result;
        }

        // The exact file first, then the first file in sorted order that matches ignoring case;
        // the default File when none does.
        static juce::File existingPresetFile (const juce::File& dir, const juce::String& leaf)
        {
            const auto exact = dir.getChildFile (leaf + ".vyr");

            if (exact.existsAsFile())
                return exact;

            for (const auto& file : sortedChildren (dir, juce::File::findFiles))
                if (file.getFileName().equalsIgnoreCase (leaf + ".vyr"))
                    return file;

            return {};
        }

        // Depth first over every folder matching each word; the first existing preset at the end
        // of any path wins.
        static juce::File findExisting (const juce::File& dir, const juce::StringArray& folders, int index, const juce::String& leaf)
        {
            if (index == folders.size())
                return existingPresetFile (dir, leaf);

            for (const auto& sub : foldersNamed (dir, folders[index]))
            {
                const auto found = findExisting (sub, folders, index + 1, leaf);

                if (found != juce::File())
                    return found;
            }

            return {};
        }

        juce::File resolve (const juce::String& name) const
        {
            // Backslashes become slashes and a .vyr extension is dropped before the name is split
            // at slashes.
            auto n = name.trim().replaceCharacter ('\\', '/');

            if (n.endsWithIgnoreCase (".vyr"))
                n = n.dropLastCharacters (4).trim();

            auto words = juce::StringArray::fromTokens (n, "/", {});

            // Any empty, "." or ".." word refuses the whole name, and a single word goes into
            // User.
            if (words.isEmpty() || words.contains ("") || words.contains (".") || words.contains (".."))
                return {};

            if (words.size() == 1)
                words.insert (0, "User");

            const auto leaf = words[words.size() - 1];
            words.remove (words.size() - 1);

            auto file = findExisting (root, words, 0, leaf);

            // No existing preset: the path is built from the first matching folder per word, or
            // the word as written, then the leaf with .vyr.
            if (file == juce::File())
            {
                auto dir = root;

                for (const auto& word : words)
                {
                    const auto existing = foldersNamed (dir, word);
                    dir = existing.isEmpty() ? dir.getChildFile (word) : existing.getFirst();
                }

                file = dir.getChildFile (leaf + ".vyr");
            }

            // Whatever was found or built must lie inside the root.
            return file.isAChildOf (root) ? file : juce::File();
        }
    };

    // Turns a byte literal into a String, read as UTF-8.
    juce::String utf8 (const char* bytes)   { return juce::String (juce::CharPointer_UTF8 (bytes)); }

    // Listed names outside the factory banks.
    std::set<juce::String> listedOutsideFactory (vyrnox::presets::Controller& controller)
    {
        controller.rescan();
        std::set<juce::String> names;

        for (const auto& entry : controller.getFlatEntries())
            if (! entry.name.startsWith ("Factory/") && ! entry.name.startsWith ("Qor/"))
                names.insert (entry.name);

        return names;
    }
}

// Names that come in from outside as bytes that are not UTF-8 (archives from
// older systems leave them): none is listed, none resolves to a file, nothing
// is saved or deleted through one, and every well-formed name beside them -
// accents, case pairs that have no one-to-one mapping, hidden files, links of
// every kind - lists, resolves and loads as it did, the look-ups agreeing with
// a reference that lists the folders again for each name.
TEST_F (PresetFilesTest, NamesThatAreNotUtf8AreLeftOutAndEveryOtherNameStillWorks)
{
    ASSERT_TRUE (presets->savePreset ("User/Lead", false));
    const auto preset = fileBytes (root.getChildFile ("User/Lead.vyr"));
    const auto user = root.getChildFile ("User");

    // Where to make each entry, what a link points to (null for a plain preset copy), and the name
    // it must be listed as (null when it must not be listed).
    struct Valid { const char* path; const char* linkTo; const char* listedAs; };
    const Valid valid[] {
        { "User/Caf\xc3\xa9.vyr",                          nullptr,            "User/Caf\xc3\xa9" },
        { "User/Cafe\xcc\x81.vyr",                         nullptr,            "User/Cafe\xcc\x81" },       // combining accent
        { "User/Fu\xc3\x9f.vyr",                           nullptr,            "User/Fu\xc3\x9f" },         // sharp s
        { "User/FU\xe1\xba\x9e.vyr",                       nullptr,            "User/FU\xe1\xba\x9e" },     // capital sharp s
        { "User/\xc4\xb0stanbul.vyr",                      nullptr,            "User/\xc4\xb0stanbul" },    // dotted capital I
        { "User/\xc4\xb1rmak.vyr",                         nullptr,            "User/\xc4\xb1rmak" },       // dotless i
        { "User/\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82.vyr", nullptr,        "User/\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82" },   // final sigma
        { "User/\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3.vyr", nullptr,            "User/\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3" },       // full-width
        { "User/.hidden.vyr",                              nullptr,            "User/.hidden" },
        { "User/~tilde.vyr",                               nullptr,            "User/~tilde" },            // not a home folder
        { "~bank/P.vyr",                                   nullptr,            "~bank/P" },
        { "User/Link.vyr",                                 "Caf\xc3\xa9.vyr",  "User/Link" },
        { "User/Dangling.vyr",                             "nowhere.vyr",      nullptr },
        { "User/Loop.vyr",                                 "Loop.vyr",         nullptr },
        { "B\xc3\xa4nk/P.vyr",                             nullptr,            "B\xc3\xa4nk/P" },
        { "\xef\xbc\xa6\xef\xbc\xb5\xef\xbc\xac\xef\xbc\xac/P.vyr", nullptr,   "\xef\xbc\xa6\xef\xbc\xb5\xef\xbc\xac\xef\xbc\xac/P" },
        { ".hiddenbank/P.vyr",                             nullptr,            ".hiddenbank/P" },
        { "Linked",                                        "B\xc3\xa4nk",      "Linked/P" },
    };

    RawNames raw;
    // Byte paths of User and the root, joined below with names written as bytes.
    const auto userPath = RawNames::pathOf (user), rootPath = RawNames::pathOf (root);

    // Folders of dots are no banks (JUCE could not remove them either).
    for (const char* dots : { "...", "...." })
    {
        ASSERT_TRUE (raw.folder (rootPath + "/" + dots));
        ASSERT_TRUE (raw.file (rootPath + "/" + dots + "/P.vyr", preset));
    }

    // Lead, saved above, is listed too.
    std::set<juce::String> expected { "User/Lead" };

    for (const auto& v : valid)
    {
        // Joined by hand: getChildFile reads a leading '~' as a home folder.
        const auto file = juce::File (root.getFullPathName() + "/" + utf8 (v.path));
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk()) << v.path;

        // The target is relative, so it is read against the link's own folder.
        if (v.linkTo != nullptr)
            ASSERT_EQ (::symlink (v.linkTo, RawNames::pathOf (file).c_str()), 0) << v.path;
        else
            ASSERT_TRUE (file.replaceWithData (preset.getData(), preset.getSize())) << v.path;

        if (v.listedAs != nullptr)
            expected.insert (utf8 (v.listedAs));
    }

    // Names as they are listed, in other cases, through links, missing and new.
    juce::StringArray names;

    // Every listed name, then other spellings, names through links, missing names and new ones.
    for (const auto& name : expected)
        names.add (name);

    for (const char* other : { "user/caf\xc3\x89", "USER/\xce\x9b\xce\x8c\xce\x93\xce\x9f\xce\xa3", "User/\xc4\xb1RMAK",
                               "User/istanbul", "user/fuss", "User/\xef\xbd\x81\xef\xbd\x82\xef\xbd\x83", "b\xc3\x84nk/p",
                               "LINKED/P", ".HIDDENBANK/p", "User/dangling", "User/LOOP", "User/New", "Bare", "Neue Bank/X" })
        names.add (utf8 (other));

    // The reference lists folders through JUCE, which must not meet a name
    // that is not UTF-8: it answers before those are made.
    const ReferenceLookUp reference { root };
    std::map<juce::String, juce::String> referenceFiles;

    for (const auto& name : names)
        referenceFiles[name] = relative (reference.resolve (name));

    auto& controller = *editor->getPresetController();

    // Shared by both runs: the listing must equal the expected set, and every name must resolve as
    // the reference did. Every listed name must load and become current, and dot folders resolve
    // to nothing.
    const auto checkValidNames = [&]
    {
        EXPECT_EQ (listedOutsideFactory (controller), expected);

        for (const auto& name : names)
        {
            SCOPED_TRACE (name.toStdString());
            const auto file = presets->resolvePresetFile (name);
            EXPECT_EQ (relative (file), referenceFiles[name]);

            if (expected.count (name) > 0)
            {
                EXPECT_TRUE (presets->loadPreset (name));
                EXPECT_EQ (processor->getCurrentPresetPath(), name);
            }
        }

        for (const char* dots : { ".../P", "..../P" })
            EXPECT_EQ (presets->resolvePresetFile (dots), juce::File()) << dots;

        // A folder word "~" names a folder of that name, never the home
        // folder: no name reaches another preset through it.
        const auto fromHome = root.getRelativePathFrom (juce::File ("~"));
        ASSERT_FALSE (fromHome.startsWith (".."));

        for (const char* bank : { "User", "Factory" })
        {
            const auto viaHome = juce::String (bank) + "/~/" + fromHome + "/User/Lead";
            const auto file = presets->resolvePresetFile (viaHome);
            // Either nothing, or a file inside the bank named first.
            EXPECT_TRUE (file == juce::File() || file.isAChildOf (root.getChildFile (bank))) << viaHome;
            EXPECT_FALSE (presets->deletePreset (viaHome)) << viaHome;
            EXPECT_TRUE (root.getChildFile ("User/Lead.vyr").existsAsFile()) << viaHome;
        }
    };

    {
        SCOPED_TRACE ("well-formed names alone");
        checkValidNames();
    }

    // Beside them, names that are not UTF-8, as presets in User, as files
    // without an extension (read all the same) and as banks.
    const char* hostile[] {
        "notes\xe9",        // ends in a lead byte
        "Caf\xc3",          // ends in a lead byte that announces one more
        "a\x80z",           // a lone continuation byte
        "a\xc0\xafz",       // an overlong "/"
        "s\xed\xa0\x80",    // an encoded surrogate
        "Caf\xe9",          // Latin-1
    };

    // Each such name as a User file without an extension, as one with .vyr, and as a bank folder
    // with a preset inside it.
    for (const char* h : hostile)
    {
        ASSERT_TRUE (raw.file (userPath + "/" + h, "x", 1)) << h;
        ASSERT_TRUE (raw.file (userPath + "/" + h + ".vyr", preset)) << h;
        ASSERT_TRUE (raw.folder (rootPath + "/" + h)) << h;
        ASSERT_TRUE (raw.file (rootPath + "/" + h + "/P.vyr", preset)) << h;
    }

    // Two names that differ only in bytes that are not UTF-8 are two names.
    ASSERT_TRUE (raw.file (userPath + "/a\xc3" "b.vyr", preset));

    // Every entry's bytes before the second run, to show that the run and the attempts below
    // change nothing.
    const auto before = RawNames::tree (rootPath);

    {
        SCOPED_TRACE ("beside names that are not UTF-8");
        checkValidNames();
    }

    for (const char* h : hostile)
    {
        // Each name inside User, as a bank and bare, after conversion through fromUTF8.
        for (const auto& bytes : { std::string ("User/") + h, std::string (h) + "/P", std::string (h) })
        {
            SCOPED_TRACE (bytes);
            const auto name = juce::String::fromUTF8 (bytes.c_str());
            EXPECT_EQ (presets->resolvePresetFile (name), juce::File());
            EXPECT_FALSE (presets->savePreset (name, true));
            EXPECT_FALSE (presets->savePreset (name, false));
            EXPECT_FALSE (presets->deletePreset (name));
            EXPECT_FALSE (presets->canDelete (name));
            EXPECT_FALSE (presets->loadPreset (name));
        }
    }

    // A name beside the raw one made above resolves to nothing either, split the same way.
    EXPECT_EQ (presets->resolvePresetFile (juce::String::fromUTF8 ("User/a\xc3" "c")), juce::File());
    // The byte tree, links and raw names included, is unchanged.
    EXPECT_TRUE (RawNames::tree (rootPath) == before) << "every file's bytes as they were";
}
