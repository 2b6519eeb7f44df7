// The factory presets compiled into the program, checked against the table they
// are made from (tools/presetgen/FactoryPresets.txt): each one is a saved state
// of its own preset, loads clean under its own name, sets what the table says
// and leaves every other parameter at its default.

#include "ProcessorFixture.h"

#include "processor/EmbeddedResources.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <set>

namespace
{
    struct TableEntry
    {
        juce::String id, value;
    };

    struct TablePreset
    {
        juce::String bank, name;
        std::vector<TableEntry> entries;

        juce::String path() const { return bank + "/" + name; }
        juce::String fileName() const { return name + ".vyr"; }
    };

    void PrintTo (const TablePreset& preset, std::ostream* out)
    {
        *out << preset.path();
    }

    // The table lies with the tool that turns it into the files, beside this folder.
    juce::File tableFile()
    {
        return juce::File (juce::String (juce::CharPointer_UTF8 (__FILE__)))
            .getParentDirectory()
            .getSiblingFile ("tools")
            .getChildFile ("presetgen")
            .getChildFile ("FactoryPresets.txt");
    }

    // A plain reading of the table: "[Bank/Name]" sections of "id = value"
    // lines, "#" starting a comment. What the values mean is checked against
    // the restored parameters, not interpreted here.
    std::vector<TablePreset> readTable()
    {
        juce::StringArray lines;
        lines.addLines (tableFile().loadFileAsString());

        std::vector<TablePreset> presets;

        for (const auto& rawLine : lines)
        {
            const auto line = rawLine.upToFirstOccurrenceOf ("#", false, false).trim();

            if (line.isEmpty())
                continue;

            if (line.startsWithChar ('[') && line.endsWithChar (']'))
            {
                const auto path = line.substring (1, line.length() - 1).trim();
                presets.push_back ({ path.upToFirstOccurrenceOf ("/", false, false).trim(),
                                     path.fromFirstOccurrenceOf ("/", false, false).trim(),
                                     {} });
            }
            else if (! presets.empty())
            {
                presets.back().entries.push_back ({ line.upToFirstOccurrenceOf ("=", false, false).trim(),
                                                    line.fromFirstOccurrenceOf ("=", false, false).trim() });
            }
        }

        return presets;
    }

    const std::vector<TablePreset>& tablePresets()
    {
        static const auto presets = readTable();
        return presets;
    }

    std::optional<EmbeddedResource> embeddedPreset (const juce::String& fileName)
    {
        for (const auto& resource : getEmbeddedResources (".vyr"))
            if (resource.fileName == fileName)
                return resource;

        return std::nullopt;
    }

    std::optional<double> plainNumber (const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);

        if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // A table value is either what the parameter shows or its plain value.
    bool holdsTableValue (const juce::RangedAudioParameter& parameter, const juce::String& value)
    {
        if (parameter.getCurrentValueAsText() == value)
            return true;

        const auto number = plainNumber (value);

        if (! number.has_value())
            return false;

        const auto& range = parameter.getNormalisableRange();
        const float held = parameter.convertFrom0to1 (parameter.getValue());
        return std::abs (held - (float) *number) <= 1.0e-5f * juce::jmax (1.0f, range.end - range.start);
    }

    std::set<juce::String> paramIDsOf (const juce::XmlElement& state)
    {
        std::set<juce::String> ids;

        for (auto* child : state.getChildWithTagNameIterator ("PARAM"))
            ids.insert (child->getStringAttribute ("id"));

        return ids;
    }
}

//==============================================================================
class FactoryPresetTable : public ProcessorFixture
{
};

TEST_F (FactoryPresetTable, NamesExactlyTheEmbeddedPresetsEachInItsBank)
{
    const auto rootTag = processor->getValueTreeState().state.getType().toString();

    std::map<juce::String, juce::String> tableBanks, installedBanks;
    std::set<juce::String> embeddedNames;

    for (const auto& preset : tablePresets())
    {
        EXPECT_TRUE (tableBanks.emplace (preset.fileName(), preset.bank).second) << preset.path() << " appears twice";
        EXPECT_EQ (preset.bank, FactoryPresets::getBank (preset.fileName())) << preset.path();
    }

    for (const auto& resource : getEmbeddedResources (".vyr"))
        embeddedNames.insert (resource.fileName);

    // The installer's own list: every embedded file is a state it accepts, filed in the table's bank.
    for (const auto& entry : FactoryPresets::getList (rootTag))
        installedBanks.emplace (entry.fileName, entry.bank);

    std::set<juce::String> tableNames;

    for (const auto& [fileName, bank] : tableBanks)
        tableNames.insert (fileName);

    EXPECT_EQ (embeddedNames, tableNames);
    EXPECT_EQ (installedBanks, tableBanks);
}

TEST_F (FactoryPresetTable, DefaultListsNoParameter)
{
    const auto isDefault = [] (const TablePreset& preset) { return preset.path() == "Factory/Default"; };
    const auto found = std::find_if (tablePresets().begin(), tablePresets().end(), isDefault);

    ASSERT_NE (found, tablePresets().end());
    EXPECT_TRUE (found->entries.empty());
}

//==============================================================================
class FactoryPresetContent : public ProcessorFixture,
                             public ::testing::WithParamInterface<TablePreset>
{
protected:
    juce::MemoryBlock presetBytes()
    {
        const auto resource = embeddedPreset (GetParam().fileName());

        if (! resource.has_value())
        {
            ADD_FAILURE() << GetParam().fileName() << " is not embedded";
            return {};
        }

        return { resource->data, (size_t) resource->size };
    }

    std::unique_ptr<juce::XmlElement> presetXml()
    {
        const auto bytes = presetBytes();
        return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    }

    // Every parameter away from its default first, so that the preset has to
    // set each one itself.
    void restorePresetOverAnotherSound()
    {
        for (auto* parameter : processor->getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);

        const auto bytes = presetBytes();
        processor->setStateInformation (bytes.getData(), (int) bytes.getSize());
    }
};

// A preset is a sound: what belongs to the running instance (the tuner's fast
// mode, the current preset and its clean state) would overrule the user's own
// on every load.
TEST_P (FactoryPresetContent, IsASavedSoundWithoutInstanceStateOrUserImpulseResponses)
{
    const auto xml = presetXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), processor->getValueTreeState().state.getType().toString());

    EXPECT_FALSE (xml->hasAttribute (PluginState::tunerFastModeAttribute.toString()));
    EXPECT_EQ (xml->getChildByName (PluginState::presetDocumentTag), nullptr);

    const auto userIR = PluginState::readUserIRState (*xml, { PluginState::userIRStateTag.toString() });
    EXPECT_TRUE (userIR.found);
    EXPECT_TRUE (userIR.irPaths.isEmpty());
    EXPECT_FALSE (userIR.cab1UseUser);
    EXPECT_FALSE (userIR.cab2UseUser);
}

TEST_P (FactoryPresetContent, HoldsEverySoundParameterAndNoDeveloperSetting)
{
    const auto xml = presetXml();
    ASSERT_NE (xml, nullptr);

    std::set<juce::String> soundIDs;

    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! PluginState::isDeveloperReverbParameterID (ranged->getParameterID()))
                soundIDs.insert (ranged->getParameterID());

    EXPECT_EQ (paramIDsOf (*xml), soundIDs);
}

TEST_P (FactoryPresetContent, LoadsClean)
{
    restorePresetOverAnotherSound();

    processor->updateModifiedFlag();
    EXPECT_FALSE (processor->presetModified.load());
}

// The tuner's fast mode is the user's choice, whichever way it stands.
TEST_P (FactoryPresetContent, LeavesTheTunersFastModeAsItWas)
{
    for (const bool fast : { false, true })
    {
        processor->setTunerFastMode (fast);
        restorePresetOverAnotherSound();
        EXPECT_EQ (processor->isTunerFastMode(), fast) << (fast ? "on" : "off");
    }
}

TEST_P (FactoryPresetContent, SetsTheTableValuesAndEveryOtherParameterToItsDefault)
{
    restorePresetOverAnotherSound();

    std::map<juce::String, juce::String> listed;

    for (const auto& entry : GetParam().entries)
    {
        EXPECT_NE (processor->getValueTreeState().getParameter (entry.id), nullptr) << "unknown ID " << entry.id;
        EXPECT_FALSE (PluginState::isDeveloperReverbParameterID (entry.id)) << entry.id;
        listed.emplace (entry.id, entry.value);
    }

    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);

        const auto id = ranged->getParameterID();
        const auto entry = listed.find (id);

        if (entry != listed.end())
            EXPECT_TRUE (holdsTableValue (*ranged, entry->second))
                << id << " shows \"" << ranged->getCurrentValueAsText() << "\", the table says \"" << entry->second << "\"";
        else
            EXPECT_FLOAT_EQ (ranged->getValue(), ranged->getDefaultValue())
                << id << " shows \"" << ranged->getCurrentValueAsText() << "\", its default is \""
                << ranged->getText (ranged->getDefaultValue(), 1024) << "\"";
    }
}

// Loaded and saved again, a preset comes back byte for byte once the instance's
// own values are left out: the files are what the processor writes today, and a
// re-saved factory sound does not drift.
TEST_P (FactoryPresetContent, SavesBackToTheSameBytes)
{
    restorePresetOverAnotherSound();

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    xml->removeAttribute (PluginState::tunerFastModeAttribute);
    PluginState::removeChildElements (*xml, PluginState::presetDocumentTag.toString());

    juce::MemoryBlock sound;
    juce::AudioProcessor::copyXmlToBinary (*xml, sound);
    EXPECT_TRUE (sound == presetBytes());
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, FactoryPresetContent, ::testing::ValuesIn (tablePresets()),
                          [] (const ::testing::TestParamInfo<TablePreset>& info)
                          {
                              auto name = info.param.path().toStdString();

                              for (auto& c : name)
                                  if (! std::isalnum ((unsigned char) c))
                                      c = '_';

                              return name;
                          });
