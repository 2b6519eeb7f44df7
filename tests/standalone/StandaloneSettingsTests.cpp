// The settings file and its values against nesting deep enough to overflow the
// stack inside JUCE's XML parser, which reads the file at start-up and every
// value again at each save.

#include "StandaloneTestSupport.h"

#include "processor/ShallowXml.h"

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

TEST_F (DeeplyNestedSettings, OnlyAFileNestedTooDeepIsSetAside)
{
    struct Case { const char* name; juce::String text; bool setAside; };
    const Case cases[] {
        { "our own settings", header + "<PROPERTIES><VALUE name=\"windowX\" val=\"12\"/><VALUE name=\"audioSetup\">"
                                       "<DEVICESETUP deviceType=\"JACK\"/></VALUE></PROPERTIES>", false },
        { "many tags, none deep", header + "<PROPERTIES>" + repeated ("<VALUE name=\"k\" val=\"1\"/>", 200) + "</PROPERTIES>", false },
        { "broken but shallow", "<PROPERTIES><VALUE name=", false },
        { "a '<' in a path", header + "<PROPERTIES><VALUE name=\"recordingsFolderPath\" val=\"/home/u/&lt;takes&gt;\"/></PROPERTIES>", false },
        { "nested too deep", header + "<PROPERTIES>" + repeated ("<n>", deep) + repeated ("</n>", deep) + "</PROPERTIES>", true },
        { "opened and never closed", "<PROPERTIES>" + repeated ("<n>", deep), true },
        { "just past the limit", "<PROPERTIES>" + repeated ("<n>", ShallowXml::maximumDepth) + repeated ("</n>", ShallowXml::maximumDepth)
                                   + "</PROPERTIES>", true },
    };

    EXPECT_FALSE (qs::setAsideDeeplyNestedSettingsFile (file())) << "no file";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        aside().deleteFile();
        ASSERT_TRUE (file().replaceWithText (c.text));
        const auto written = file().loadFileAsString();

        EXPECT_EQ (qs::setAsideDeeplyNestedSettingsFile (file()), c.setAside);
        EXPECT_EQ (file().existsAsFile(), ! c.setAside);
        EXPECT_EQ (aside().existsAsFile(), c.setAside);

        if (c.setAside)
        {
            EXPECT_TRUE (aside().loadFileAsString() == written) << "kept as it was";

            // What the program then opens is a fresh, empty settings file.
            auto settings = open();
            EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
        }
        else
        {
            EXPECT_TRUE (file().loadFileAsString() == written) << "left for JUCE to read";
        }
    }
}

// A value holds text, and text can spell a document of any depth; JUCE parses
// each value as XML when it saves, so the deep ones go before the first save.
TEST_F (DeeplyNestedSettings, ValuesNestedTooDeepAreRemovedAndTheRestSaved)
{
    const auto escapedDeep = repeated ("&lt;n&gt;", deep) + repeated ("&lt;/n&gt;", deep);
    const auto unclosedDeep = repeated ("&lt;n&gt;", deep);

    ASSERT_TRUE (file().replaceWithText (header + "<PROPERTIES>"
        "<VALUE name=\"windowX\" val=\"12\"/>"
        "<VALUE name=\"recordingsFolderPath\" val=\"/home/u/&lt;takes&gt;\"/>"
        "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\"/></VALUE>"
        "<VALUE name=\"deep\" val=\"" + escapedDeep + "\"/>"
        "<VALUE name=\"unclosed\" val=\"" + unclosedDeep + "\"/>"
        "</PROPERTIES>"));

    EXPECT_FALSE (qs::setAsideDeeplyNestedSettingsFile (file())) << "the file itself is four levels deep";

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
