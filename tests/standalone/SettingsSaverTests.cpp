// The settings file written by the program's own saver: JUCE's document, the
// old file kept whole when a save fails, the save tried again, and JUCE's own
// save never running.

#include "StandaloneTestSupport.h"

#include "standalone/SettingsSaver.h"

#include <sys/stat.h>
#include <unistd.h>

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

// A settings file kept as a link into a folder of the user's own: the save
// writes where the link leads, through a temporary file in that folder, and
// the link stays. A link to nothing makes the file where it leads when that
// folder exists; one that leads to no folder, or round in a loop, fails the
// save as any failed save fails, and leaves the link as it was.
TEST_F (SettingsSaving, ALinkedSettingsFileIsSavedWhereItLeadsAndStaysALink)
{
    const auto own = home.getFolder().getChildFile ("dotfiles");
    const auto linkText = [] (const juce::File& link)
    {
        char text[4096];
        const auto length = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text));
        return length < 0 ? juce::String() : juce::String::fromUTF8 (text, (int) length);
    };
    const auto isLink = [] (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    };

    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> links;   // link (under home) -> the text it holds
        const char* leadsTo;                                         // under home; nullptr: the save fails
        bool targetExists;
    };

    const Case cases[] {
        { "to a file in another folder", { { "QORVANE/QORVANE.settings", "@/dotfiles/QORVANE.settings" } }, "dotfiles/QORVANE.settings", true },
        { "relative, through '..'", { { "QORVANE/QORVANE.settings", "../dotfiles/QORVANE.settings" } }, "dotfiles/QORVANE.settings", true },
        { "to another link", { { "QORVANE/QORVANE.settings", "../dotfiles/current" }, { "dotfiles/current", "settings-v2" } },
          "dotfiles/settings-v2", true },
        { "to nothing, in a folder that exists", { { "QORVANE/QORVANE.settings", "@/dotfiles/new.settings" } }, "dotfiles/new.settings", false },
        { "to nothing, in no folder", { { "QORVANE/QORVANE.settings", "@/gone/QORVANE.settings" } }, nullptr, false },
        { "round in a loop", { { "QORVANE/QORVANE.settings", "loop" }, { "QORVANE/loop", "QORVANE.settings" } }, nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folder().deleteRecursively() && own.deleteRecursively());
        ASSERT_TRUE (folder().createDirectory() && own.createDirectory());

        for (const auto& [link, text] : c.links)
        {
            const auto target = text.replace ("@", home.getFolder().getFullPathName());
            ASSERT_EQ (::symlink (target.toRawUTF8(), home.getFolder().getChildFile (link).getFullPathName().toRawUTF8()), 0);
        }

        const auto leadsTo = c.leadsTo != nullptr ? home.getFolder().getChildFile (c.leadsTo) : juce::File();

        if (c.targetExists)
        {
            ASSERT_TRUE (leadsTo.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"windowY\" val=\"34\"/></PROPERTIES>"));
        }

        juce::StringArray linkTexts;

        for (const auto& link : c.links)
            linkTexts.add (linkText (home.getFolder().getChildFile (link.first)));

        {
            auto settings = open();
            qs::SettingsSaver saver (*settings, qs::getStandaloneSettingsOptions().processLock);
            settings->setValue (qs::SettingsKeys::windowX, 12);

            EXPECT_EQ (saver.saveIfNeeded(), c.leadsTo != nullptr);
            EXPECT_EQ (saver.lastSaveFailed(), c.leadsTo == nullptr);

            if (c.leadsTo == nullptr)
            {
                EXPECT_TRUE (saver.getFailureReason().contains ("could not be written")) << saver.getFailureReason();
            }
        }

        // Every link as it was.
        for (int i = 0; i < (int) c.links.size(); ++i)
        {
            const auto link = home.getFolder().getChildFile (c.links[(size_t) i].first);
            EXPECT_TRUE (isLink (link)) << c.links[(size_t) i].first << " is no longer a link";
            EXPECT_EQ (linkText (link), linkTexts[i]);
        }

        if (c.leadsTo != nullptr)
        {
            // The file the links lead to holds the settings saved.
            EXPECT_FALSE (isLink (leadsTo));
            juce::PropertiesFile saved (leadsTo, qs::getStandaloneSettingsOptions());
            EXPECT_EQ (saved.getIntValue (qs::SettingsKeys::windowX), 12);
            EXPECT_EQ (saved.getIntValue (qs::SettingsKeys::windowY), c.targetExists ? 34 : 0) << "the values read through the link";
        }
        else
        {
            EXPECT_FALSE (home.getFolder().getChildFile ("gone").exists());
        }

        for (const auto& f : { folder(), own })
            EXPECT_EQ (f.getNumberOfChildFiles (juce::File::findFiles, ".qorvane-save-*"), 0)
                << "a temporary file was left in " << f.getFullPathName();
    }
}
