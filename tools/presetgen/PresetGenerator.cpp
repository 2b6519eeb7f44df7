// qorvane_presetgen: writes the factory preset files from the readable table in
// FactoryPresets.txt (see README.md beside this file).
//
//   qorvane_presetgen <table> <output folder>
//
// Every preset is made by a fresh processor: the listed parameters are set
// through the parameters themselves, the preset is marked clean under its own
// name, and the state the processor saves is the file. Nothing depends on the
// clock or the machine, so the same table always gives the same bytes.

#include "processor/FactoryPresets.h"
#include "processor/PluginState.h"
#include "processor/QorvaneAudioProcessor.h"
#include "processor/ShallowXml.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace
{
    // What we ship, bank by bank. The table must hold exactly these presets.
    struct ShippedBank
    {
        const char* bank;
        std::vector<const char*> names;
    };

    const std::vector<ShippedBank>& shippedPresets()
    {
        static const std::vector<ShippedBank> banks {
            { "Factory", { "00s Chorus Bass", "Bass Crunch", "Big Beautiful Reverb", "Big Lead", "Chunky Boi",
                           "Clean Arpeggio", "Default", "Marshallesque", "Metal Machine", "Mid N Roll",
                           "Midrange Goodness", "Modern Rhythm Tone", "Reverby Lead", "Rhythm Attack",
                           "Rhythm Old Radio FX", "Solo", "Washy Reverb" } },
            { "Qor", { "BEEF 1", "BEEF 2", "BEEF 3", "CRUNCHYNUT", "DISTANT TIDE CLEAN", "FAST N THRASH", "FAST",
                       "HC RIFF 2", "HC RIFF", "HEAVY 1", "HEAVY 2", "HEAVY 3", "HEAVY 4", "HIGHER PLACE CLEAN",
                       "LEAD N KICKIN", "RIFF CITY", "RIFF MACHINE", "SOLO MACHINE" } },
        };
        return banks;
    }

    const juce::String presetExtension (".vyr");

    struct Entry
    {
        juce::String id, value;
        int line = 0;
    };

    struct Section
    {
        juce::String bank, name;
        int line = 0;
        std::vector<Entry> entries;

        juce::String path() const { return bank + "/" + name; }
    };

    struct Failure
    {
        juce::String message;
    };

    [[noreturn]] void fail (const juce::String& where, const juce::String& message)
    {
        throw Failure { where + ": " + message };
    }

    juce::String at (const juce::File& table, int line)
    {
        return table.getFileName() + ":" + juce::String (line);
    }

    //==============================================================================
    // The table: "[Bank/Name]" opens a preset, "id = value" sets one parameter,
    // and "#" starts a comment anywhere on a line.
    std::vector<Section> readTable (const juce::File& table)
    {
        if (! table.existsAsFile())
            throw Failure { "cannot read " + table.getFullPathName() };

        juce::StringArray lines;
        lines.addLines (table.loadFileAsString());

        std::vector<Section> sections;
        std::set<juce::String> paths;

        for (int i = 0; i < lines.size(); ++i)
        {
            const int lineNumber = i + 1;
            const auto where = at (table, lineNumber);
            const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

            if (line.isEmpty())
                continue;

            if (line.startsWithChar ('['))
            {
                if (! line.endsWithChar (']'))
                    fail (where, "a section header must end with ']'");

                const auto path = line.substring (1, line.length() - 1).trim();
                Section section;
                section.bank = path.upToFirstOccurrenceOf ("/", false, false).trim();
                section.name = path.fromFirstOccurrenceOf ("/", false, false).trim();
                section.line = lineNumber;

                if (! path.containsChar ('/') || section.bank.isEmpty() || section.name.isEmpty()
                    || section.name.containsAnyOf ("/\\"))
                    fail (where, "a section is named \"[Bank/Name]\", not \"" + line + "\"");

                if (! paths.insert (section.path().toLowerCase()).second)
                    fail (where, "\"" + section.path() + "\" appears twice");

                sections.push_back (section);
                continue;
            }

            if (sections.empty())
                fail (where, "a parameter line before the first section");

            if (! line.containsChar ('='))
                fail (where, "expected \"id = value\", found \"" + line + "\"");

            Entry entry { line.upToFirstOccurrenceOf ("=", false, false).trim(),
                          line.fromFirstOccurrenceOf ("=", false, false).trim(),
                          lineNumber };

            if (entry.id.isEmpty() || entry.value.isEmpty())
                fail (where, "expected \"id = value\", found \"" + line + "\"");

            auto& section = sections.back();

            for (const auto& earlier : section.entries)
                if (earlier.id == entry.id)
                    fail (where, entry.id + " is already set in this section on line " + juce::String (earlier.line));

            section.entries.push_back (entry);
        }

        return sections;
    }

    // Every section in the bank that decides its folder, and exactly the shipped set.
    void checkNamesAndBanks (const juce::File& table, const std::vector<Section>& sections)
    {
        std::map<juce::String, juce::String> expected; // path, lower case -> path

        for (const auto& bank : shippedPresets())
            for (const auto* name : bank.names)
                expected[(juce::String (bank.bank) + "/" + name).toLowerCase()] = juce::String (bank.bank) + "/" + name;

        for (const auto& section : sections)
        {
            const auto where = at (table, section.line);
            const auto bank = FactoryPresets::getBank (section.name + presetExtension);

            if (section.bank != bank)
                fail (where, "\"" + section.name + "\" belongs to the bank \"" + bank + "\", not \"" + section.bank + "\"");

            const auto known = expected.find (section.path().toLowerCase());

            if (known == expected.end())
                fail (where, "\"" + section.path() + "\" is not one of the factory presets");

            if (known->second != section.path())
                fail (where, "\"" + section.path() + "\" is spelt \"" + known->second + "\"");

            expected.erase (known);
        }

        if (! expected.empty())
        {
            juce::StringArray missing;

            for (const auto& [key, path] : expected)
                missing.add ("\"" + path + "\"");

            throw Failure { table.getFileName() + ": missing presets: " + missing.joinIntoString (", ") };
        }
    }

    //==============================================================================
    // A whole decimal number and nothing else.
    std::optional<double> readPlainNumber (const juce::String& text)
    {
        const auto utf8 = text.toStdString();

        if (utf8.empty())
            return std::nullopt;

        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);

        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    bool isDiscrete (const juce::RangedAudioParameter& parameter)
    {
        return dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr
            || dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr
            || dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr;
    }

    // The parameter's own text for a value, read back through the parameter.
    // Switches, choices and integers are matched against the text of each of
    // their values: a switch's parser only knows "on", "off" and numbers, so
    // "777" or "Post" would otherwise read as a different value.
    std::optional<float> readOwnText (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        const auto& range = parameter.getNormalisableRange();

        if (isDiscrete (parameter))
        {
            for (float v = range.start; v <= range.end; v += 1.0f)
                if (parameter.getText (parameter.convertTo0to1 (v), 1024) == text)
                    return v;

            return std::nullopt;
        }

        const float normalised = parameter.getValueForText (text);

        if (parameter.getText (normalised, 1024) != text)
            return std::nullopt;

        return parameter.convertFrom0to1 (normalised);
    }

    // The value to set, in parameter units: the parameter's own text, or a
    // plain number that lies in the range and is a value the parameter holds.
    float readValue (const juce::RangedAudioParameter& parameter, const Entry& entry, const juce::String& where)
    {
        if (const auto own = readOwnText (parameter, entry.value))
            return *own;

        const auto& range = parameter.getNormalisableRange();
        const auto number = readPlainNumber (entry.value);

        if (! number.has_value())
        {
            const auto readBack = parameter.getText (parameter.getValueForText (entry.value), 1024);
            fail (where, entry.id + " = \"" + entry.value + "\": not a number, and as text it reads back as \""
                             + readBack + "\"");
        }

        const auto value = (float) *number;

        if (! (value >= range.start && value <= range.end))
            fail (where, entry.id + " = " + entry.value + " lies outside " + juce::String (range.start) + " .. "
                             + juce::String (range.end));

        const float held = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
        const float tolerance = 1.0e-5f * juce::jmax (1.0f, range.end - range.start);

        if (std::abs (held - value) > tolerance)
            fail (where, entry.id + " = " + entry.value + " is not a value the parameter holds (nearest: "
                             + juce::String (held) + ")");

        return value;
    }

    // The last word before a file is written: nothing that belongs to an
    // instance rather than a sound leaves this tool.
    void refuseInstanceState (const juce::MemoryBlock& state, const juce::String& where)
    {
        const auto xml = ShallowXml::parseBinary (state.getData(), state.getSize());

        if (xml == nullptr)
            fail (where, "the preset is not a readable state");

        if (xml->hasAttribute (PluginState::tunerFastModeAttribute.toString()))
            fail (where, "the preset would carry the tuner's fast mode");

        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase (PluginState::presetDocumentTag.toString()))
                fail (where, "the preset would carry a current preset and its clean state");
    }

    //==============================================================================
    juce::MemoryBlock makePreset (const juce::File& table, const Section& section)
    {
        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        auto& tree = processor->getValueTreeState();

        std::vector<std::pair<juce::RangedAudioParameter*, float>> settings;

        for (const auto& entry : section.entries)
        {
            const auto where = at (table, entry.line);

            if (PluginState::isDeveloperReverbParameterID (entry.id))
                fail (where, entry.id + " is a developer setting of the reverb and never part of a preset");

            auto* parameter = tree.getParameter (entry.id);

            if (parameter == nullptr)
                fail (where, "no parameter has the ID \"" + entry.id + "\"");

            const float value = readValue (*parameter, entry, where);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            settings.emplace_back (parameter, value);
        }

        // Setting one parameter must not have moved another.
        for (const auto& [parameter, value] : settings)
        {
            const float held = parameter->convertFrom0to1 (parameter->getValue());
            const auto& range = parameter->getNormalisableRange();

            if (std::abs (held - value) > 1.0e-5f * juce::jmax (1.0f, range.end - range.start))
                fail (at (table, section.line), parameter->getParameterID() + " holds " + juce::String (held)
                                                    + " instead of " + juce::String (value));
        }

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);

        const auto xml = ShallowXml::parseBinary (saved.getData(), saved.getSize());

        if (xml == nullptr || ! xml->hasTagName (tree.state.getType()))
            fail (at (table, section.line), "the processor saved no state for \"" + section.path() + "\"");

        // A preset carries a sound only. The instance's tuner mode and its current
        // preset would come back with every load of the file and overrule the user's.
        xml->removeAttribute (PluginState::tunerFastModeAttribute);
        PluginState::removeChildElements (*xml, PluginState::presetDocumentTag.toString());

        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        refuseInstanceState (state, at (table, section.line));
        return state;
    }

    // A stray file would be embedded beside the table's presets.
    void checkNoStrayPresets (const juce::File& folder, const std::vector<Section>& sections)
    {
        std::set<juce::String> names;

        for (const auto& section : sections)
            names.insert (section.name + presetExtension);

        juce::StringArray strays;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
            if (names.count (file.getFileName()) == 0)
                strays.add (file.getFileName());

        if (! strays.isEmpty())
        {
            strays.sort (true);
            throw Failure { folder.getFullPathName() + " holds presets the table does not make: "
                            + strays.joinIntoString (", ") + " (remove them first)" };
        }
    }

    // A private HOME, so that no processor made here ever finds a real preset folder.
    class PrivateHome
    {
    public:
        PrivateHome()
        {
            const auto* tmp = std::getenv ("TMPDIR");
            std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qorvane-presetgen-XXXXXX";

            if (mkdtemp (pattern.data()) == nullptr)
                throw Failure { "cannot make a temporary folder" };

            folder = pattern;
            setenv ("HOME", folder.c_str(), 1);
        }

        ~PrivateHome()
        {
            juce::File (juce::String (folder)).deleteRecursively();
        }

    private:
        std::string folder;
    };
}

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: qorvane_presetgen <table> <output folder>\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto table = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    const auto output = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[2])));

    try
    {
        PrivateHome home;
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        const auto sections = readTable (table);
        checkNamesAndBanks (table, sections);

        if (! output.isDirectory() && ! output.createDirectory())
            throw Failure { "cannot make " + output.getFullPathName() };

        checkNoStrayPresets (output, sections);

        // Every preset is made before any file is written, so a bad table leaves the folder alone.
        std::vector<std::pair<juce::File, juce::MemoryBlock>> files;

        for (const auto& section : sections)
            files.emplace_back (output.getChildFile (section.name + presetExtension), makePreset (table, section));

        int written = 0;

        for (const auto& [file, bytes] : files)
        {
            juce::MemoryBlock existing;

            if (file.existsAsFile() && file.loadFileAsData (existing) && existing == bytes)
                continue;

            if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
                throw Failure { "cannot write " + file.getFullPathName() };

            ++written;
        }

        std::cout << files.size() << " presets in " << output.getFullPathName() << ", " << written << " rewritten\n";
    }
    catch (const Failure& failure)
    {
        std::cerr << "qorvane_presetgen: " << failure.message << "\n";
        return 1;
    }

    return 0;
}
