// The settings file written by the program's own saver: JUCE's document, the
// old file kept whole when a save fails, the save tried again, and JUCE's own
// save never running.

#include "StandaloneTestSupport.h"

#include "standalone/SettingsSaver.h"

using namespace StandaloneTest;
namespace qs = juce::qorvane_standalone;

namespace
{
    class SettingsSaving : public ::testing::Test
    {
    protected:
        juce::File folder() const { return home.getFolder().getChildFile ("QORVANE"); }
        juce::File file() const   { return folder().getChildFile ("QORVANE.settings"); }

        std::unique_ptr<juce::PropertiesFile> open() const
        {
            return std::make_unique<juce::PropertiesFile> (file(), qs::getStandaloneSettingsOptions());
        }

        ScopedTemporaryHome home;
    };
}

TEST_F (SettingsSaving, WritesJucesDocumentAndClearsJucesFlag)
{
    auto settings = open();
    qs::SettingsSaver saver (*settings, qs::getStandaloneSettingsOptions().processLock);

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    settings->setValue (qs::SettingsKeys::audioSetup, &setup);
    settings->setValue (qs::SettingsKeys::recordingsFolderPath, "/home/u/<takes> & \"more\"");
    settings->setValue (qs::SettingsKeys::windowX, 12);
    // Only the audio set-up is kept as XML: any other value, however it
    // reads, is written and read back as the text it is.
    const juce::String looksLikeXml ("<PARAM id=\"a\"  value='1'/>");
    settings->setValue (qs::SettingsKeys::filterState, looksLikeXml);

    EXPECT_TRUE (saver.hasUnsavedChanges());
    ASSERT_TRUE (saver.saveIfNeeded());
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_FALSE (saver.hasUnsavedChanges());
    EXPECT_FALSE (saver.lastSaveFailed());

    // JUCE's layout: the XML value as a child element, the others as "val".
    auto document = juce::parseXML (file());
    ASSERT_NE (document, nullptr);
    EXPECT_TRUE (document->hasTagName ("PROPERTIES"));
    int values = 0;

    for (auto* entry : document->getChildWithTagNameIterator ("VALUE"))
    {
        ++values;

        if (entry->getStringAttribute ("name") == qs::SettingsKeys::audioSetup)
            EXPECT_NE (entry->getChildByName ("DEVICESETUP"), nullptr);
        else
            EXPECT_TRUE (entry->hasAttribute ("val"));
    }

    EXPECT_EQ (values, 4);

    // And JUCE reads it back.
    auto reread = open();
    EXPECT_EQ (reread->getValue (qs::SettingsKeys::filterState), looksLikeXml);
    EXPECT_EQ (reread->getValue (qs::SettingsKeys::recordingsFolderPath), "/home/u/<takes> & \"more\"");
    EXPECT_EQ (reread->getIntValue (qs::SettingsKeys::windowX), 12);
    auto readSetup = reread->getXmlValue (qs::SettingsKeys::audioSetup);
    ASSERT_NE (readSetup, nullptr);
    EXPECT_EQ (readSetup->getStringAttribute ("deviceType"), "JACK");
}

// A folder that cannot be made (a file in its place): the save fails and says
// why, the file in the way is left alone, JUCE's destructor writes nothing,
// and the timer tries again until a save succeeds.
TEST_F (SettingsSaving, AFailedSaveIsReportedRetriedAndNeverLeftToJuce)
{
    ASSERT_TRUE (folder().replaceWithText ("not a folder"));

    auto settings = open();
    auto saver = std::make_unique<qs::SettingsSaver> (*settings, qs::getStandaloneSettingsOptions().processLock);
    int failureChanges = 0;
    saver->onFailureChanged = [&] { ++failureChanges; };

    settings->setValue (qs::SettingsKeys::windowX, 12);
    EXPECT_FALSE (saver->saveIfNeeded());
    EXPECT_TRUE (saver->lastSaveFailed());
    EXPECT_TRUE (saver->getFailureReason().contains ("could not be created")) << saver->getFailureReason();
    EXPECT_EQ (failureChanges, 1);
    EXPECT_FALSE (settings->needsToBeSaved()) << "JUCE would write it unchecked";
    EXPECT_TRUE (saver->hasUnsavedChanges());
    EXPECT_EQ (folder().loadFileAsString(), "not a folder");

    // Still failing: one report, not one per try.
    saver->timerCallback();
    EXPECT_TRUE (saver->lastSaveFailed());
    EXPECT_EQ (failureChanges, 1);

    // The way cleared, the next try succeeds.
    ASSERT_TRUE (folder().deleteFile());
    saver->timerCallback();
    EXPECT_FALSE (saver->lastSaveFailed());
    EXPECT_TRUE (saver->getFailureReason().isEmpty());
    EXPECT_EQ (failureChanges, 2);
    EXPECT_EQ (open()->getIntValue (qs::SettingsKeys::windowX), 12);

    // A failed save leaves nothing for JUCE's destructor to write.
    ASSERT_TRUE (folder().deleteRecursively());
    ASSERT_TRUE (folder().replaceWithText ("not a folder"));
    settings->setValue (qs::SettingsKeys::windowX, 34);
    EXPECT_FALSE (saver->saveIfNeeded());
    ASSERT_TRUE (folder().deleteFile());
    saver.reset();
    settings.reset();
    EXPECT_FALSE (file().exists()) << "JUCE's destructor saved";
}

// A change made and left: the saver's timer, not JUCE's, writes it.
TEST_F (SettingsSaving, AChangeIsSavedByTheTimer)
{
    auto settings = open();
    qs::SettingsSaver saver (*settings, qs::getStandaloneSettingsOptions().processLock);

    settings->setValue (qs::SettingsKeys::windowX, 56);
    ASSERT_TRUE (pumpUntil ([&] { return file().existsAsFile(); }, qs::SettingsSaver::saveDelayMs + 30000))
        << "the change was never saved";
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_EQ (open()->getIntValue (qs::SettingsKeys::windowX), 56);
}
