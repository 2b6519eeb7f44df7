// The settings file and its values against what JUCE's reader should not be
// given: nesting deep enough to overflow the stack inside its XML parser
// (which reads the file at start-up and a value again whenever it is asked
// for as XML), files cut short or not XML, and files whose size, number of
// values, escaped values, keys or names would make it slow, or that JUCE
// would read apart from the check.

#include "SameBytes.h"
#include "StandaloneTestSupport.h"

#include "processor/ShallowXml.h"
#include "standalone/SettingsSaver.h"

using namespace StandaloneTest;
namespace qs = juce::qorvane_standalone;

namespace
{
    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (text, times);
    }

    // Twice the depth at which JUCE's parser overflows an 8 MB stack.
    constexpr int deep = 60000;

    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

    class DeeplyNestedSettings : public ::testing::Test
    {
    protected:
        juce::File file() const { return home.getFolder().getChildFile ("QORVANE.settings"); }
        juce::File aside() const { return home.getFolder().getChildFile ("QORVANE.settings.unreadable"); }

        std::unique_ptr<juce::PropertiesFile> open() const
        {
            return std::make_unique<juce::PropertiesFile> (file(), qs::getStandaloneSettingsOptions());
        }

        ScopedTemporaryHome home;
    };
}

// JUCE's reader gets only a file it reads quickly and safely: XML (it would
// inflate its compressed binary form without limit), of bounded size, depth
// and values (it decodes each entity of a value by copying the value so far),
// keys (each compared with those before it) and names (they go into one
// sorted pool), and text it reads as the check does.
TEST_F (DeeplyNestedSettings, UnreadableFilesAndOnlyThoseAreSetAside)
{
    const auto bytes = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    const auto binary = [] (const char* magic)
    {
        juce::MemoryBlock block (magic, 4);
        block.append ("\1\0\0\0k\0v\0", 8);
        return block;
    };
    const auto value = [] (const juce::String& name, const juce::String& text)
    {
        return "<VALUE name=\"" + name + "\" val=\"" + text + "\"/>";
    };
    const auto properties = [&] (const juce::String& values) { return bytes (header + "<PROPERTIES>" + values + "</PROPERTIES>"); };

    constexpr int mebibyte = 1024 * 1024;
    constexpr int maxSize = (int) qs::maximumSettingsFileSize;
    const auto& bounds = qs::settingsValueBounds;
    static_assert (qs::settingsValueBounds.maxEntities == 4096 && qs::settingsValueBounds.maxWork == 4096 * 4096 * 4
                       && qs::settingsValueBounds.maxKeyWork == 1 << 26,
                   "the cases below sit at these bounds");

    // 2047 keys of 31 bytes after 1 to 2047 elements (the root first) make
    // 32 x 2047 x 1024, the bound less 32768, which a key of 15 bytes after
    // 2048 elements makes up.
    const auto keys = [&] (int lastKeyLength)
    {
        juce::String values;
        for (int i = 0; i < 2047; ++i)
            values << value (juce::String (i).paddedLeft ('k', 31), "1");
        return properties (values + value (repeated ("k", lastKeyLength), "1"));
    };

    // Different attribute names, each sorting before the one read before it,
    // on a value: with the root's, the value's and its name and val, they
    // make count + 4 names.
    const auto attributeNames = [] (int count)
    {
        juce::String names;
        for (int i = count; --i >= 0;)
            names << " a" << juce::String (i).paddedLeft ('0', 6) << "=\"\"";
        return "<VALUE name=\"k\" val=\"1\"" + names + "/>";
    };
    const auto attributes = [&] (int count) { return properties (attributeNames (count)); };

    // Raw bytes: the check must read the file as JUCE does.
    const auto raw = [] (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock block;
        for (const auto& part : parts)
            block.append (part.getData(), part.getSize());
        return block;
    };
    const auto utf16 = [] (const juce::String& text)
    {
        juce::MemoryBlock block ("\xff\xfe", 2);
        block.append (text.toUTF16().getAddress(), juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer()));
        return block;
    };

    struct Case { const char* name; juce::MemoryBlock text; bool setAside; };
    const Case cases[] {
        { "our own settings", properties ("<VALUE name=\"windowX\" val=\"12\"/><VALUE name=\"audioSetup\">"
                                          "<DEVICESETUP deviceType=\"JACK\"/></VALUE>"), false },
        { "many tags, none deep", properties (repeated ("<VALUE name=\"k\" val=\"1\"/>", 200)), false },
        { "a '<' in a path", properties (value ("recordingsFolderPath", "/home/u/&lt;takes&gt;")), false },
        { "nested too deep", properties (repeated ("<n>", deep) + repeated ("</n>", deep)), true },
        { "opened and never closed", bytes ("<PROPERTIES>" + repeated ("<n>", deep)), true },
        { "just past the depth limit", properties (repeated ("<n>", ShallowXml::maximumDepth) + repeated ("</n>", ShallowXml::maximumDepth)), true },
        { "escaped, nested deep in a value", properties (value ("audioSetup", repeated ("&lt;n&gt;", deep) + repeated ("&lt;/n&gt;", deep))), true },

        // Cut short, or not XML at all.
        { "broken but shallow", bytes ("<PROPERTIES><VALUE name="), true },
        { "empty", {}, true },
        { "compressed binary", binary ("CPRP"), true },
        { "binary", binary ("PROP"), true },
        { "plain text", bytes ("windowX=12\n"), true },

        // The bounds on values: entities, length, and entities times length.
        { "entities at the bound", properties (value ("k", repeated ("&lt;", bounds.maxEntities))), false },
        { "one entity more", properties (value ("k", repeated ("&lt;", bounds.maxEntities + 1))), true },
        { "a long value without entities", properties (value ("k", repeated ("a", 8 * mebibyte))), false },
        { "values whose work reaches the bound", properties (juce::String::repeatedString (value ("k", repeated ("&lt;", 2048)), 4)), false },
        { "one value more", properties (juce::String::repeatedString (value ("k", repeated ("&lt;", 2048)), 5)), true },

        // The number of values, each looked up among those before it: the
        // header, the root's two tags and one tag per value.
        { "tags at the bound", properties (juce::String::repeatedString (value ("k", "1"), qs::maximumSettingsTags - 3)), false },
        { "one tag more", properties (juce::String::repeatedString (value ("k", "1"), qs::maximumSettingsTags - 2)), true },

        // The keys, each compared with those before it, and the names, which
        // JUCE pools process-wide; an instruction JUCE would loop on.
        { "keys at their bound", keys (15), false },
        { "a key byte more", keys (16), true },
        { "different names at the bound", attributes (ShallowXml::maximumDistinctNames - 4), false },
        { "one different name more", attributes (ShallowXml::maximumDistinctNames - 3), true },
        { "an instruction inside the root", properties (value ("k", "1") + "<?x?>t"), true },

        // Text JUCE reads as the check does, and text it would read apart:
        // after a byte that is not UTF-8, JUCE takes the '<' of a comment into
        // that character and reads the values the check took for a comment;
        // of a UTF-16 file, JUCE's PropertiesFile reads only the first 8 KiB.
        { "UTF-8 with a byte-order mark", raw ({ juce::MemoryBlock ("\xef\xbb\xbf", 3), properties (value ("k", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")))) }), false },
        { "UTF-16", utf16 (header + "<PROPERTIES>" + value ("k", "1") + "</PROPERTIES>"), true },
        { "a byte that is not UTF-8", raw ({ bytes (header + "<PROPERTIES>"), juce::MemoryBlock ("\xc9", 1),
                                             bytes ("<!--" + attributeNames (ShallowXml::maximumNames) + "--></PROPERTIES>") }), true },
        // Forms JUCE's own test lets through and then reads as other
        // characters: an overlong '/' and an encoded surrogate, in a path.
        { "an overlong '/'", raw ({ bytes (header + "<PROPERTIES><VALUE name=\"recordingsFolderPath\" val=\"/home/u"),
                                    juce::MemoryBlock ("\xc0\xaf", 2), bytes ("takes\"/></PROPERTIES>") }), true },
        { "an encoded surrogate", raw ({ bytes (header + "<PROPERTIES><VALUE name=\"recordingsFolderPath\" val=\"/home/u/"),
                                         juce::MemoryBlock ("\xed\xa0\x80", 3), bytes ("\"/></PROPERTIES>") }), true },

        // The size of the file.
        { "at the size bound", bytes (header + "<PROPERTIES>" + repeated (" ", maxSize - header.length() - 25) + "</PROPERTIES>"), false },
        { "a byte more", bytes (header + "<PROPERTIES>" + repeated (" ", maxSize - header.length() - 24) + "</PROPERTIES>"), true },
    };

    EXPECT_EQ (qs::setAsideUnreadableSettingsFile (file()).outcome, qs::SettingsFileCheck::readable) << "no file";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        aside().deleteFile();
        ASSERT_TRUE (file().deleteFile() && file().create() && file().appendData (c.text.getData(), c.text.getSize()));

        const auto check = qs::setAsideUnreadableSettingsFile (file());
        EXPECT_EQ (check.outcome, c.setAside ? qs::SettingsFileCheck::setAside : qs::SettingsFileCheck::readable);
        EXPECT_EQ (check.keptAs, c.setAside ? aside() : juce::File());
        EXPECT_EQ (file().existsAsFile(), ! c.setAside);
        EXPECT_EQ (aside().existsAsFile(), c.setAside);

        juce::MemoryBlock kept;
        (c.setAside ? aside() : file()).loadFileAsData (kept);
        EXPECT_TRUE (sameBytes (kept, c.text)) << (c.setAside ? "kept as it was" : "left for JUCE to read");

        if (c.setAside)
        {
            // What the program then opens is a fresh, empty settings file.
            auto settings = open();
            EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
        }
    }
}

// Whatever the program writes itself, it reads back: a file set aside at every
// start would lose the user's settings each time. The plug-in state is the
// long value: each impulse response's path is in it twice (the second time
// escaped twice, in the clean snapshot), every non-ASCII letter written as a
// character reference of 7 to 12 bytes, all of it in base64. A bank of 512
// responses whose paths hold some 80 Cyrillic or CJK letters each passes a
// mebibyte. The recordings folder's path may hold as many references as it
// has characters.
TEST_F (DeeplyNestedSettings, WhatTheProgramWritesIsNeverSetAside)
{
    constexpr int longestPath = 4095;   // bytes, as PATH_MAX counts
    juce::MemoryBlock state (3 * 1024 * 1024);
    juce::Random (26).fillBitsRandomly (state.getData(), state.getSize());
    const auto cyrillicPath = "/" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xd0\x96"), (longestPath - 1) / 2);

    {
        auto settings = open();
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe5\xa3\xb0 & \"USB\""));
        settings->setValue (qs::SettingsKeys::audioSetup, &setup);
        settings->setValue (qs::SettingsKeys::filterState, state.toBase64Encoding());
        settings->setValue (qs::SettingsKeys::recordingsFolderPath, cyrillicPath);
        settings->setValue (qs::SettingsKeys::windowX, 12);

        qs::SettingsSaver saver (*settings, qs::getStandaloneSettingsOptions().processLock);
        ASSERT_TRUE (saver.saveIfNeeded());
    }

    EXPECT_EQ (qs::setAsideUnreadableSettingsFile (file()).outcome, qs::SettingsFileCheck::readable);
    ASSERT_TRUE (file().existsAsFile());

    auto settings = open();
    juce::MemoryBlock read;
    EXPECT_TRUE (read.fromBase64Encoding (settings->getValue (qs::SettingsKeys::filterState)) && read == state);
    EXPECT_EQ (settings->getValue (qs::SettingsKeys::recordingsFolderPath), cyrillicPath);
}

// A file set aside earlier may be the copy worth keeping: a later unreadable
// file takes the next free name, and every earlier one stays as it was.
TEST_F (DeeplyNestedSettings, AnOlderFileSetAsideSurvivesALaterOne)
{
    const juce::StringArray refused { "first", "second", "third" };

    for (int i = 0; i < refused.size(); ++i)
    {
        SCOPED_TRACE (refused[i]);
        ASSERT_TRUE (file().replaceWithText (refused[i]));
        const auto check = qs::setAsideUnreadableSettingsFile (file());
        EXPECT_EQ (check.outcome, qs::SettingsFileCheck::setAside);
        EXPECT_EQ (check.keptAs.getFileName(), qs::getUnreadableSettingsFile (file(), i).getFileName());
        EXPECT_FALSE (file().exists());
    }

    for (int i = 0; i < refused.size(); ++i)
        EXPECT_EQ (qs::getUnreadableSettingsFile (file(), i).loadFileAsString(), refused[i]);

    EXPECT_EQ (aside(), qs::getUnreadableSettingsFile (file(), 0));
    EXPECT_EQ (home.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), refused.size());
}

// A value holds text, and text can spell a document of any depth; JUCE parses
// each value as XML when it saves, so the deep ones go before the first save.
TEST_F (DeeplyNestedSettings, ValuesNestedTooDeepAreRemovedAndTheRestSaved)
{
    // As deep as the bounds on a file's values let a value go: far past our
    // depth limit, though not as deep as would overflow JUCE's parser.
    constexpr int deepValue = 500;
    const auto escapedDeep = repeated ("&lt;n&gt;", deepValue) + repeated ("&lt;/n&gt;", deepValue);
    const auto unclosedDeep = repeated ("&lt;n&gt;", deepValue);

    ASSERT_TRUE (file().replaceWithText (header + "<PROPERTIES>"
        "<VALUE name=\"windowX\" val=\"12\"/>"
        "<VALUE name=\"recordingsFolderPath\" val=\"/home/u/&lt;takes&gt;\"/>"
        "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\"/></VALUE>"
        "<VALUE name=\"deep\" val=\"" + escapedDeep + "\"/>"
        "<VALUE name=\"unclosed\" val=\"" + unclosedDeep + "\"/>"
        "</PROPERTIES>"));

    EXPECT_EQ (qs::setAsideUnreadableSettingsFile (file()).outcome, qs::SettingsFileCheck::readable) << "the file itself is four levels deep, its values within bounds";

    auto settings = open();
    ASSERT_TRUE (settings->isValidFile());
    ASSERT_TRUE (settings->containsKey ("deep"));

    EXPECT_EQ (qs::removeDeeplyNestedSettingsValues (*settings), 2);

    EXPECT_FALSE (settings->containsKey ("deep"));
    EXPECT_FALSE (settings->containsKey ("unclosed"));
    EXPECT_EQ (settings->getIntValue ("windowX"), 12);
    EXPECT_EQ (settings->getValue ("recordingsFolderPath"), "/home/u/<takes>");

    // The save parses every value as XML: it gets through now.
    settings->setValue ("windowY", 34);
    ASSERT_TRUE (settings->save());

    auto reread = open();
    EXPECT_EQ (reread->getIntValue ("windowY"), 34);
    EXPECT_EQ (reread->getValue ("recordingsFolderPath"), "/home/u/<takes>");
    auto setup = reread->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
}
