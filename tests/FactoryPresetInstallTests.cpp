#include "FifoHangGuard.h"
#include "ProcessorFixture.h"
#include "RawNames.h"
#include "ScopedFileSizeLimit.h"

#include "processor/AtomicFileWrite.h"
#include "processor/EmbeddedResources.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginState.h"
#include "processor/UserFolders.h"
#include "presets/PresetNames.h"

#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

class FactoryPresetInstallTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        previousXdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        unsetenv ("XDG_CONFIG_HOME");
        ProcessorFixture::SetUp();
    }

    void TearDown() override
    {
        ProcessorFixture::TearDown();

        if (previousXdg.isNotEmpty())
            setenv ("XDG_CONFIG_HOME", previousXdg.toRawUTF8(), 1);
    }

    juce::File root() const { return QorvaneAudioProcessor::getPresetRootFolder(); }

    void firstTick() { processor->timerCallback(); }

    static juce::MemoryBlock embedded (const juce::String& fileName)
    {
        for (const auto& r : getEmbeddedResources (".vyr"))
            if (r.fileName == fileName)
                return { r.data, (size_t) r.size };

        return {};
    }

    juce::String previousXdg;
};

TEST_F (FactoryPresetInstallTest, RootFolderPrefersAnExistingMixedCaseFolder)
{
    const auto config = home->getFile().getChildFile (".config");
    EXPECT_EQ (root(), config.getChildFile ("vyrnox/QORVANE/Presets"));

    config.getChildFile ("vyrnox/Qorvane").createDirectory();
    EXPECT_EQ (root(), config.getChildFile ("vyrnox/Qorvane/Presets"));
}

TEST_F (FactoryPresetInstallTest, FirstTickWritesEveryBankAndLoadsTheDefault)
{
    setValue (Param::kleanBass, 9.0f); // a change that the default load must undo
    firstTick();

    const auto factory = root().getChildFile ("Factory");
    const auto qor = root().getChildFile ("Qor");
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, "*.vyr"), 17);
    EXPECT_EQ (qor.getNumberOfChildFiles (juce::File::findFiles, "*.vyr"), 18);
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, "*"), 17) << "nothing but presets, hidden files included";
    EXPECT_EQ (qor.getNumberOfChildFiles (juce::File::findFiles, "*"), 18) << "nothing but presets, hidden files included";

    for (const auto& entry : FactoryPresets::getList ("QorvaneParameters"))
    {
        if (entry.fileName == "Default.vyr")
            continue;

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (root().getChildFile (entry.bank).getChildFile (entry.fileName).loadFileAsData (onDisk)) << entry.fileName;
        EXPECT_EQ (onDisk, embedded (entry.fileName)) << entry.fileName;
    }

    // Default.vyr is the live state at the tick, written as it stood; the live
    // state already is what the file holds, so it is not loaded back.
    const auto defaultFile = factory.getChildFile ("Default.vyr");
    ASSERT_TRUE (defaultFile.existsAsFile());
    juce::MemoryBlock bytes;
    defaultFile.loadFileAsData (bytes);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName (PluginState::userIRStateTag), nullptr);
    EXPECT_EQ (xml->getChildByName (PluginState::presetDocumentTag), nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "reverbRackDevLiteWet"), nullptr) << "instance-only values travel in Default.vyr";
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 9.0f);
}

TEST_F (FactoryPresetInstallTest, EachFolderWrittenIsSyncedOnce)
{
    juce::Array<juce::File> synced;
    AtomicFileWriteSeams seams;
    seams.onFolderSync = [&synced] (const juce::File& f) { synced.add (f); };
    setAtomicFileWriteSeamsForTesting (seams);
    firstTick();
    setAtomicFileWriteSeamsForTesting ({});

    EXPECT_EQ (synced.size(), 2);
    EXPECT_TRUE (synced.contains (root().getChildFile ("Factory")));
    EXPECT_TRUE (synced.contains (root().getChildFile ("Qor")));
}

TEST_F (FactoryPresetInstallTest, TheDefaultFileIsLoadedWhenNoStateCameFirst)
{
    const auto factory = root().getChildFile ("Factory");
    factory.createDirectory();

    // A hand-made Default.vyr: the tick rewrites it from the live state, so the
    // parameters stay where they are.
    setValue (Param::amp7170Gain, 7.0f);
    firstTick();
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("amp7170Gain")->load(), 7.0f);

    // A second processor loads what the first one left.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (factory.getChildFile ("Default.vyr").loadFileAsData (bytes));

    std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    EXPECT_TRUE (other->loadDefaultPresetFile());
    EXPECT_FLOAT_EQ (other->getValueTreeState().getRawParameterValue ("amp7170Gain")->load(), 7.0f);
}

TEST_F (FactoryPresetInstallTest, ARestoreBeforeTheTickIsKeptAndBecomesTheDefault)
{
    std::unique_ptr<QorvaneAudioProcessor> source (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    source->getValueTreeState().getParameter ("kleanMid")->setValueNotifyingHost (0.9f);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    processor->setStateInformation (state.getData(), (int) state.getSize());
    firstTick();

    EXPECT_NEAR (processor->getValueTreeState().getRawParameterValue ("kleanMid")->load(), 9.0f, 1.0e-4f);
    EXPECT_TRUE (processor->getValueTreeState().state.getChildWithName (PluginState::presetDocumentTag).isValid())
        << "loading Default.vyr would have replaced the restored document";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (root().getChildFile ("Factory/Default.vyr").loadFileAsData (bytes));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "kleanMid")->getDoubleAttribute ("value"), 9.0);
    EXPECT_EQ (xml->getChildByName (PluginState::userIRStateTag), nullptr) << "a restored element is not written into the default";
    EXPECT_EQ (xml->getChildByName (PluginState::presetDocumentTag), nullptr);
}

TEST_F (FactoryPresetInstallTest, GarbageBeforeTheTickStillCountsAsARestore)
{
    setValue (Param::amp7170Bass, 8.0f);
    const char garbage[] = "not a state";
    processor->setStateInformation (garbage, (int) sizeof (garbage));

    // A Default.vyr that would move the bass if it were loaded.
    std::unique_ptr<QorvaneAudioProcessor> other (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    juce::MemoryBlock state;
    other->getStateInformation (state);
    root().getChildFile ("Factory").createDirectory();
    root().getChildFile ("Factory/Default.vyr").replaceWithData (state.getData(), state.getSize());

    firstTick();
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("amp7170Bass")->load(), 8.0f);
}

TEST_F (FactoryPresetInstallTest, InstanceValuesAndTheFastModeStayOutOfTheDefaultFile)
{
    processor->setTunerFastMode (false);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->getValueTreeState().state.setProperty (PluginState::lastTabProperty, 3, nullptr);

    processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (processor->getValueTreeState().state.hasProperty (PluginState::lastTabProperty))
        << "a restore brings no last tab along";
    firstTick();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (root().getChildFile ("Factory/Default.vyr").loadFileAsData (bytes));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("tunerFastModeSession"));
    EXPECT_EQ (xml->getTagName(), "QorvaneParameters");
}

TEST_F (FactoryPresetInstallTest, UserFilesStayAndStrayCopiesInTheRootMoveHome)
{
    const juce::String userBytes ("my own sound");
    const auto user = root().getChildFile ("User/Solo.vyr");
    const auto ownBank = root().getChildFile ("My Bank/Solo.vyr");
    const auto stray = root().getChildFile ("Big Lead.vyr");
    const auto edited = root().getChildFile ("Factory/Solo.vyr");
    const auto otherBankExisting = root().getChildFile ("Qor/Notes.txt");
    const auto strayDuplicate = root().getChildFile ("FAST.vyr");
    root().getChildFile ("Qor").createDirectory();
    root().getChildFile ("Qor/FAST.vyr").replaceWithText ("old copy in its bank");

    for (const auto& f : { user, ownBank, stray, edited, otherBankExisting, strayDuplicate })
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (userBytes));
    }

    firstTick();

    EXPECT_EQ (user.loadFileAsString(), userBytes);
    EXPECT_EQ (ownBank.loadFileAsString(), userBytes) << "a user's own bank folder is never tidied";
    EXPECT_EQ (otherBankExisting.loadFileAsString(), userBytes);
    EXPECT_FALSE (stray.exists()) << "a factory file lying in the root goes to its bank";
    EXPECT_FALSE (strayDuplicate.exists()) << "or is removed when its bank has it already";

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (edited.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk, embedded ("Solo.vyr")) << "factory banks are always rewritten";
    juce::MemoryBlock moved; // loadFileAsData appends, so a fresh block
    ASSERT_TRUE (root().getChildFile ("Factory/Big Lead.vyr").loadFileAsData (moved));
    EXPECT_EQ (moved, embedded ("Big Lead.vyr"));
}

// A factory preset filed in the wrong factory bank goes home as one in the root
// does; the same name in any folder of the user's is left where it is.
TEST_F (FactoryPresetInstallTest, MisfiledFactoryPresetsMoveOnlyBetweenTheFactoryBanks)
{
    struct Case { const char* lying; const char* home; bool homeHadIt; bool staysPut; };
    const Case cases[] {
        { "Factory/HEAVY 1.vyr", "Qor/HEAVY 1.vyr", false, false },
        { "Factory/FAST.vyr", "Qor/FAST.vyr", true, false },
        { "Qor/Solo.vyr", "Factory/Solo.vyr", false, false },
        { "Qor/Washy Reverb.vyr", "Factory/Washy Reverb.vyr", true, false },
        { "HEAVY 2.vyr", "Qor/HEAVY 2.vyr", false, false },
        { "qor/HEAVY 3.vyr", "Qor/HEAVY 3.vyr", false, true },
        { "User/HEAVY 4.vyr", "Qor/HEAVY 4.vyr", false, true },
        { "Live/Big Lead.vyr", "Factory/Big Lead.vyr", false, true },
        { "Live/Factory/Solo Machine.vyr", "Qor/SOLO MACHINE.vyr", false, true },
    };

    const juce::String strayText ("a copy the user put here");

    for (const auto& c : cases)
    {
        const auto lying = root().getChildFile (c.lying);
        ASSERT_TRUE (lying.getParentDirectory().createDirectory()) << c.lying;
        ASSERT_TRUE (lying.replaceWithText (strayText)) << c.lying;

        if (c.homeHadIt)
        {
            ASSERT_TRUE (root().getChildFile (c.home).getParentDirectory().createDirectory());
            ASSERT_TRUE (root().getChildFile (c.home).replaceWithText ("an old copy in its bank"));
        }
    }

    firstTick();

    for (const auto& c : cases)
    {
        const auto lying = root().getChildFile (c.lying);
        EXPECT_EQ (lying.existsAsFile(), c.staysPut) << c.lying;

        if (c.staysPut)
            EXPECT_EQ (lying.loadFileAsString(), strayText) << c.lying;

        juce::MemoryBlock atHome;
        ASSERT_TRUE (root().getChildFile (c.home).loadFileAsData (atHome)) << c.home;
        EXPECT_EQ (atHome, embedded (root().getChildFile (c.home).getFileName())) << c.home << ": rewritten from the program";
    }
}

// The first tick writes Default.vyr from a copy of the live state. A change that
// a host or the audio thread makes after that copy is the latest word and must
// not be overwritten by the file.
TEST_F (FactoryPresetInstallTest, AChangeMadeDuringTheFirstTickIsKept)
{
    processor->afterDefaultPresetRewrite = [this]
    {
        std::thread hostThread ([this] { setValue (Param::kleanBass, 9.0f); });
        hostThread.join();
    };

    firstTick();
    processor->afterDefaultPresetRewrite = nullptr;

    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 9.0f);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (root().getChildFile ("Factory/Default.vyr").loadFileAsData (bytes));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "kleanBass")->getDoubleAttribute ("value"), 9.0)
        << "the file holds the state as it was copied";
}

TEST_F (FactoryPresetInstallTest, BrokenDefaultFilesAreRefused)
{
    const auto file = root().getChildFile ("Factory/Default.vyr");
    file.getParentDirectory().createDirectory();

    EXPECT_FALSE (processor->loadDefaultPresetFile()) << "missing";

    file.replaceWithText ("");
    EXPECT_FALSE (processor->loadDefaultPresetFile()) << "empty";

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Other"), foreign);
    file.replaceWithData (foreign.getData(), foreign.getSize());
    EXPECT_FALSE (processor->loadDefaultPresetFile()) << "foreign root";

    juce::XmlElement nanState ("QorvaneParameters");
    auto* param = nanState.createNewChildElement ("PARAM");
    param->setAttribute ("id", "cab1Delay");
    param->setAttribute ("value", "nan");
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (nanState, bytes);
    file.replaceWithData (bytes.getData(), bytes.getSize());

    EXPECT_TRUE (processor->loadDefaultPresetFile());
    EXPECT_EQ (processor->getValueTreeState().getRawParameterValue ("cab1Delay")->load(), 0.0f) << "a broken value keeps its default";

    // Nested past any state of ours: refused before the parser could overflow the stack.
    juce::String deep ("<QorvaneParameters><PARAM id=\"cab1Delay\" value=\"1.5\"/>");
    deep << juce::String::repeatedString ("<n>", 100000) << juce::String::repeatedString ("</n>", 100000) << "</QorvaneParameters>";
    juce::MemoryOutputStream deepBytes;
    deepBytes.writeInt (0x21324356);   // "VC2!"
    deepBytes.writeInt ((int) deep.getNumBytesAsUTF8());
    deepBytes << deep;
    file.replaceWithData (deepBytes.getData(), deepBytes.getDataSize());

    EXPECT_FALSE (processor->loadDefaultPresetFile()) << "nested 100,000 deep";
    EXPECT_FALSE (hasXmlRootTag (deepBytes.getData(), (int) deepBytes.getDataSize(), "QorvaneParameters"));
    EXPECT_FALSE (hasXmlRootTag (deep.toRawUTF8(), (int) deep.getNumBytesAsUTF8(), "QorvaneParameters")) << "as plain text";
    EXPECT_EQ (processor->getValueTreeState().getRawParameterValue ("cab1Delay")->load(), 0.0f);
}

// Default.vyr is the user's file too: a FIFO would block the first tick for
// ever, a link to a device would read until memory runs out, and a file far
// larger than any preset would be read whole. Each is refused at once.
TEST_F (FactoryPresetInstallTest, DefaultFilesThatNoSaveMakesAreRefusedAtOnce)
{
    const auto file = root().getChildFile ("Factory/Default.vyr");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const auto path = file.getFullPathName();

    juce::MemoryBlock oversized;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("QorvaneParameters"), oversized);
    oversized.setSize ((size_t) (16 << 20) + 1, true);

    const std::pair<const char*, std::function<bool()>> cases[] {
        { "a directory", [&] { return file.createDirectory().wasOk(); } },
        { "a FIFO", [&] { return ::mkfifo (path.toRawUTF8(), 0600) == 0; } },
        { "a link to /dev/zero", [&] { return ::symlink ("/dev/zero", path.toRawUTF8()) == 0; } },
        { "one byte over 16 MiB", [&] { return file.replaceWithData (oversized.getData(), oversized.getSize()); } },
    };

    setValue (Param::kleanBass, 9.0f);

    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (file.deleteRecursively());
        ASSERT_TRUE (make());
        FifoHangGuard guard (file);
        EXPECT_FALSE (processor->loadDefaultPresetFile());
        EXPECT_FALSE (guard.finish()) << "the load waited for a writer";
        EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 9.0f);
    }
}

// The first tick loads Default.vyr when it could not rewrite it, here because
// the disk takes no more bytes; a link to a device in its place must not end
// the program, and the tidying of stray copies moves no FIFO or device.
TEST_F (FactoryPresetInstallTest, TheFirstTickRefusesADefaultLinkedToADevice)
{
    const auto file = root().getChildFile ("Factory/Default.vyr");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0);
    setValue (Param::kleanBass, 9.0f);

    // Under factory names in the root, where stray copies are tidied away:
    // neither is a copy of ours, and neither is moved.
    const auto fifo = root().getChildFile ("Solo.vyr");
    const auto device = root().getChildFile ("FAST.vyr");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", device.getFullPathName().toRawUTF8()), 0);

    {
        ScopedFileSizeLimit fullDisk (0);
        firstTick();
    }

    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("kleanBass")->load(), 9.0f);
    EXPECT_TRUE (file.isSymbolicLink()) << "the full disk kept the tick from replacing the link, so it loaded it";
    EXPECT_TRUE (fifo.exists() && device.isSymbolicLink());
    EXPECT_FALSE (root().getChildFile ("Factory/Solo.vyr").exists());
    EXPECT_FALSE (root().getChildFile ("Qor/FAST.vyr").exists());
}

// A home whose path is not UTF-8 (an account from an older Latin-1 system):
// JUCE builds the configuration folder from it without checking it, and a
// name resolved under the preset folder it gives walked up JUCE's paths until
// the stack was gone. The folder is not known, so there is no preset folder:
// the first tick installs and loads nothing, and nothing on disk is written,
// moved or removed, under that home or anywhere beside it.
TEST_F (FactoryPresetInstallTest, AHomeWhosePathIsNotUtf8HasNoPresetFolder)
{
    const auto homePath = RawNames::pathOf (home->getFile());
    const std::pair<const char*, const char*> homes[] { { "h\xe9", "ending in byte 0xE9" }, { "h\xc3", "ending in byte 0xC3" } };

    for (const auto& [name, description] : homes)
    {
        SCOPED_TRACE (description);
        RawNames raw;
        const auto badHome = homePath + "/" + name;
        const auto presets = badHome + "/.config/vyrnox/QORVANE/Presets";
        ASSERT_TRUE (raw.folder (badHome));

        // The preset folder as the program makes it, with a preset of the user's.
        for (const auto* folder : { "/.config", "/.config/vyrnox", "/.config/vyrnox/QORVANE", "/.config/vyrnox/QORVANE/Presets",
                                    "/.config/vyrnox/QORVANE/Presets/User", "/.config/vyrnox/QORVANE/Presets/Factory" })
            ASSERT_TRUE (raw.folder (badHome + folder));

        ASSERT_TRUE (raw.file (presets + "/User/Mine.vyr", embedded ("Solo.vyr")));
        ASSERT_TRUE (raw.file (presets + "/Factory/Default.vyr", embedded ("Solo.vyr")));
        const auto before = RawNames::tree (homePath);

        setenv ("HOME", badHome.c_str(), 1);
        const auto root = QorvaneAudioProcessor::getPresetRootFolder();

        // The folder JUCE gives for that home, as the preset root was made from it.
        const auto juceRoot = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("vyrnox").getChildFile ("QORVANE").getChildFile ("Presets");

        std::unique_ptr<QorvaneAudioProcessor> fresh (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        fresh->getValueTreeState().getParameter ("kleanBass")->setValueNotifyingHost (0.9f);
        const auto bass = fresh->getValueTreeState().getRawParameterValue ("kleanBass")->load();
        fresh->timerCallback();
        const bool loaded = fresh->loadDefaultPresetFile();
        const auto resolved = vyrnox::presets::resolvePresetName (vyrnox::presets::PresetFolders (juceRoot), "User/Mine");
        setenv ("HOME", homePath.c_str(), 1);

        EXPECT_EQ (root, juce::File()) << "a preset folder under a home that is not UTF-8";
        EXPECT_FALSE (loaded) << "a default preset was read";
        EXPECT_EQ (fresh->getValueTreeState().getRawParameterValue ("kleanBass")->load(), bass) << "a default preset was loaded";
        EXPECT_EQ (resolved, juce::File()) << "a name resolved under a root that is not UTF-8";
        EXPECT_EQ (RawNames::changes (before, RawNames::tree (homePath)), "") << "nothing is written, moved or removed";
    }
}

// A home that is empty or relative: JUCE would take a relative one against
// the working directory, so presets would land wherever the program was
// started. Neither is a home: there is no preset folder, no documents folder,
// and the first tick writes nothing, in the working directory or beside it.
TEST_F (FactoryPresetInstallTest, ARelativeOrEmptyHomeHasNoFolders)
{
    const auto homePath = RawNames::pathOf (home->getFile());
    const auto workingDirectory = homePath + "/started-here";
    RawNames raw;
    ASSERT_TRUE (raw.folder (workingDirectory));
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    ASSERT_EQ (::chdir (workingDirectory.c_str()), 0);
    const auto before = RawNames::tree (homePath);

    for (const auto* value : { "relative-home", "./home", "", ".config" })
    {
        SCOPED_TRACE (std::string ("HOME=\"") + value + "\"");
        setenv ("HOME", value, 1);

        const bool usable = UserFolders::isHomeUsable();
        const auto root = QorvaneAudioProcessor::getPresetRootFolder();
        const auto documents = UserFolders::getDocumentsFolder();
        std::unique_ptr<QorvaneAudioProcessor> fresh (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        fresh->timerCallback();
        const bool loaded = fresh->loadDefaultPresetFile();
        fresh.reset();
        setenv ("HOME", homePath.c_str(), 1);

        EXPECT_FALSE (usable);
        EXPECT_EQ (root, juce::File()) << "a preset folder at " << root.getFullPathName();
        EXPECT_EQ (documents, juce::File()) << "a documents folder at " << documents.getFullPathName();
        EXPECT_FALSE (loaded) << "a default preset was read";
        EXPECT_EQ (RawNames::changes (before, RawNames::tree (homePath)), "") << "nothing is written, moved or removed";
    }

    EXPECT_TRUE (previousDirectory.setAsCurrentWorkingDirectory());
}

TEST (FactoryPresetList, BanksAndFolderNames)
{
    const std::pair<const char*, const char*> banks[] {
        { "HEAVY 1.vyr", "Qor" }, { "heavy 1.VYR", "Qor" }, { "FAST.vyr", "Qor" }, { "Solo.vyr", "Factory" },
        { "Default.vyr", "Factory" }, { "HEAVY.vyr", "Factory" } };

    for (const auto& [name, bank] : banks)
        EXPECT_EQ (FactoryPresets::getBank (name), bank) << name;

    const std::pair<const char*, const char*> folders[] {
        { "Qor/x.vyr", "Qor" }, { " //Factory\\sub/ ", "Factory" }, { "\\User\\", "User" }, { "", "" }, { "Bank", "Bank" } };

    for (const auto& [path, folder] : folders)
        EXPECT_EQ (FactoryPresets::normaliseBankFolder (path), folder) << path;

    const auto list = FactoryPresets::getList ("QorvaneParameters");
    ASSERT_EQ (list.size(), 35u);
    EXPECT_EQ (list.front().bank, "Factory");
    EXPECT_EQ (list.front().fileName, "00s Chorus Bass.vyr");
    EXPECT_EQ (list.back().bank, "Qor");
    EXPECT_TRUE (FactoryPresets::getList ("SomethingElse").empty());
}
