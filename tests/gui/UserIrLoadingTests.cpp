// Loading a folder of the user's impulse responses through the cabinet
// selector, inside the real editor on a real, prepared processor: a folder
// made at test time with every kind of file a user's folder can hold (good
// files of each format, silence, too long, too large by one byte, hidden,
// text, a subfolder, a FIFO, a dangling link, a lying header), the counts and
// the one "User IRs" message, a folder that may not be read, a single file
// picked, stereo mixed down, the processor's slot playing the loaded file,
// a newer pick winning over a running load, and an editor closed mid-load.

#include "CabSelectorTestSupport.h"
#include "RawNames.h"

#include "editor/DialogHost.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cmath>
#include <numeric>
#include <set>
#include <thread>

namespace
{
    constexpr double fileRate = 48000.0;
    constexpr juce::int64 sizeLimit = 3145728;
    constexpr int echoDelay = 480;   // samples: 10 ms

    using Channels = std::vector<std::vector<float>>;

    // A response: a unit spike and, echo samples later, a spike of echoGain.
    std::vector<float> spikes (int length, float echoGain, int echo = echoDelay)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        x[0] = 0.9f;
        x[(size_t) echo] = 0.9f * echoGain;
        return x;
    }

    void writeAudio (juce::AudioFormat& format, const juce::File& file, const Channels& channels, int bits)
    {
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), fileRate, (unsigned int) channels.size(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();

        const int n = (int) channels[0].size();
        juce::AudioBuffer<float> buffer ((int) channels.size(), n);

        for (size_t c = 0; c < channels.size(); ++c)
            buffer.copyFrom ((int) c, 0, channels[c].data(), n);

        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, n));
    }

    void writeWav (const juce::File& file, const Channels& channels, int bits = 16)
    {
        juce::WavAudioFormat wav;
        writeAudio (wav, file, channels, bits);
    }

    void writeAiff (const juce::File& file, const Channels& channels)
    {
        juce::AiffAudioFormat aiff;
        writeAudio (aiff, file, channels, 16);
    }

    void putLe32 (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); }

    // A 10 ms mono 16-bit WAV whose JUNK chunk pads the file to exactly
    // totalBytes (an odd total gets one stray byte after the chunks).
    void writePaddedWav (const juce::File& file, juce::int64 totalBytes)
    {
        constexpr int frames = 480;
        const juce::int64 fixed = 12 + (8 + 16) + 8 + (8 + 2 * frames);
        const auto junk = (juce::uint32) ((totalBytes - fixed) & ~(juce::int64) 1);

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        putLe32 (out, (juce::uint32) (4 + (8 + 16) + (8 + junk) + (8 + 2 * frames)));
        out.write ("WAVEfmt ", 8);
        putLe32 (out, 16);
        out.writeShort (1);
        out.writeShort (1);
        putLe32 (out, (juce::uint32) fileRate);
        putLe32 (out, (juce::uint32) fileRate * 2);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("JUNK", 4);
        putLe32 (out, junk);
        out.writeRepeatedByte (0, junk);
        out.write ("data", 4);
        putLe32 (out, 2 * frames);

        for (int i = 0; i < frames; ++i)
            out.writeShort ((short) (i == 0 ? 20000 : (i == echoDelay / 2 ? -8000 : 0)));

        if ((juce::int64) out.getDataSize() < totalBytes)
            out.writeByte (0);

        ASSERT_EQ ((juce::int64) out.getDataSize(), totalBytes);
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }

    // A WAV whose data chunk claims two gigabytes; 100 bytes follow.
    void writeLyingWav (const juce::File& file)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        putLe32 (out, 0x7ffffff8u);
        out.write ("WAVEfmt ", 8);
        putLe32 (out, 16);
        out.writeShort (1);
        out.writeShort (1);
        putLe32 (out, (juce::uint32) fileRate);
        putLe32 (out, (juce::uint32) fileRate * 2);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        putLe32 (out, 0x7fffffd0u);

        for (int i = 0; i < 50; ++i)
            out.writeShort ((short) (1000 - 20 * i));

        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }

    // What every load of the main folder must show.
    struct FixtureFile
    {
        const char* name;
        const char* outcome;   // "loaded", "tooLong", "badSize", "unreadable", "ignored"
    };

    const FixtureFile mainFolder[] = {
        { "mono.wav", "loaded" },
        { "Stereo24.wav", "loaded" },
        { "quad.wav", "loaded" },
        { "cabinet.aiff", "loaded" },
        { "exact.wav", "loaded" },
        { "a.wav", "loaded" },
        { "A.wav", "loaded" },
        { "silent.wav", "unreadable" },
        { "threeSeconds.wav", "loaded" },   // exactly the longest allowed
        { "long.wav", "tooLong" },
        { "lying.wav", "tooLong" },
        { "oneByteOver.wav", "badSize" },
        { "empty.wav", "badSize" },
        { "pipe.wav", "badSize" },
        { "dangling.wav", "badSize" },
        { ".hidden.wav", "ignored" },
        { "notes.txt", "ignored" },
    };

    void makeMainFolder (const juce::File& folder)
    {
        ASSERT_TRUE (folder.createDirectory());
        const int second = (int) fileRate;

        writeWav (folder.getChildFile ("mono.wav"), { spikes (second, 0.5f) });
        writeWav (folder.getChildFile ("Stereo24.wav"), { spikes (4800, 0.0f), spikes (4800, 1.0f) }, 24);

        auto loud = spikes (4800, 0.0f);
        std::fill (loud.begin() + 1, loud.end(), 0.7f);   // channels 3 and 4 must not count
        writeWav (folder.getChildFile ("quad.wav"), { spikes (4800, 0.0f), spikes (4800, 0.5f), loud, loud });

        writeAiff (folder.getChildFile ("cabinet.aiff"), { spikes (4800, 0.25f) });
        writePaddedWav (folder.getChildFile ("exact.wav"), sizeLimit);
        writeWav (folder.getChildFile ("a.wav"), { spikes (2400, 0.1f) });
        writeWav (folder.getChildFile ("A.wav"), { spikes (2400, 0.2f) });
        writeWav (folder.getChildFile ("silent.wav"), { std::vector<float> (4800, 0.0f) });
        writeWav (folder.getChildFile ("threeSeconds.wav"), { spikes (second * 3, 0.5f) });
        writeWav (folder.getChildFile ("long.wav"), { spikes (second * 7 / 2, 0.5f) });
        ASSERT_TRUE (folder.getChildFile ("empty.wav").create());
        writeLyingWav (folder.getChildFile ("lying.wav"));
        writePaddedWav (folder.getChildFile ("oneByteOver.wav"), sizeLimit + 1);
        ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);
        ASSERT_TRUE (folder.getChildFile ("nowhere/gone.wav").createSymbolicLink (folder.getChildFile ("dangling.wav"), true));
        writeWav (folder.getChildFile (".hidden.wav"), { spikes (4800, 0.5f) });
        ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not audio"));
        ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
        writeWav (folder.getChildFile ("sub/inside.wav"), { spikes (4800, 0.5f) });
    }

    juce::StringArray sortedNames (juce::StringArray names)
    {
        names.sort (false);
        return names;
    }
}

//==============================================================================
class UserIrLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // CTest runs each test in its own process, many at once: the process
        // id keeps two of them from picking the same free name at once.
        const auto name = "qorvane-user-irs-" + juce::String ((int) getpid());
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
        ASSERT_TRUE (root.createDirectory());
        ::chmod (root.getFullPathName().toRawUTF8(), 0755);

        processor = EditorTest::makePreparedProcessor();
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);

        cab1 = std::make_unique<CabSelector> (*processor, "cab1Index");
        cab2 = std::make_unique<CabSelector> (*processor, "cab2Index");
        editor->addAndMakeVisible (*cab1);
        editor->addAndMakeVisible (*cab2);
        cab1->setBounds (CabSelectorTest::cab1Bounds.translated (0, 144));
        cab2->setBounds (CabSelectorTest::cab2Bounds.translated (0, 144));
    }

    void TearDown() override
    {
        cab1.reset();
        cab2.reset();
        EditorTest::closeAsHost (editor, processor);
        GuiTest::pump (20);
        root.deleteRecursively();
    }

    // Loads as the chooser's answer would, and waits for the result.
    bool load (CabSelector& cab, const juce::Array<juce::File>& chosen)
    {
        // A load of hundreds of files takes long on a busy machine or under
        // a sanitizer: the wait ends as soon as it is done.
        cab.startUserIRLoad (chosen);
        return GuiTest::pumpUntil ([&cab] { return ! cab.isLoading(); }, 180000);
    }

    // The texts of the open dialogs' labels, newest dialog last.
    juce::StringArray dialogTexts() const
    {
        juce::StringArray texts;

        if (auto* dialog = editor->getTopDialog())
            for (auto* child : dialog->getContent()->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    texts.add (label->getText());

        return texts;
    }

    // A bank of one entry, "prior", loaded through cab 1.
    void installBankThroughCab1()
    {
        const auto folder = root.getChildFile ("prior");
        ASSERT_TRUE (folder.createDirectory());
        writeWav (folder.getChildFile ("prior.wav"), { spikes (4800, 0.5f) });
        ASSERT_TRUE (load (*cab1, { folder }));
        ASSERT_EQ (processor->getUserIRNames(), juce::StringArray ("prior"));
        closeDialogs();
    }

    void closeDialogs()
    {
        while (auto* dialog = editor->getTopDialog())
            editor->closeDialog (dialog);
    }

    juce::File root;
    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorTest::EditorPtr editor;
    std::unique_ptr<CabSelector> cab1, cab2;
};

//==============================================================================
TEST_F (UserIrLoading, AFolderGivesItsCountsOrderAndOneMessage)
{
    const auto folder = root.getChildFile ("My IRs");
    makeMainFolder (folder);

    bool bankChanged = false;
    cab1->onBankChanged = [&] { bankChanged = true; };
    ASSERT_TRUE (load (*cab1, { folder }));

    juce::StringArray loaded;
    UserIRBatchLoader::Counts expected;

    for (const auto& f : mainFolder)
    {
        const juce::String outcome (f.outcome);

        if (outcome == "loaded")
        {
            loaded.add (juce::File (folder.getChildFile (f.name)).getFileNameWithoutExtension());
            ++expected.loaded;
        }

        expected.tooLong += outcome == "tooLong" ? 1 : 0;
        expected.badSize += outcome == "badSize" ? 1 : 0;
        expected.unreadable += outcome == "unreadable" ? 1 : 0;
    }

    const auto& counts = cab1->getLastLoadCounts();
    EXPECT_EQ (counts.loaded, expected.loaded);
    EXPECT_EQ (counts.tooLong, expected.tooLong);
    EXPECT_EQ (counts.badSize, expected.badSize);
    EXPECT_EQ (counts.unreadable, expected.unreadable);
    EXPECT_EQ (counts.overLimit, 0);

    // The bank: every good file once ("a" and "A" are two files), sorted by
    // name without regard to case.
    const auto names = processor->getUserIRNames();
    EXPECT_EQ (sortedNames (names), sortedNames (loaded)) << names.joinIntoString (", ") << " / " << loaded.joinIntoString (", ");

    for (int i = 1; i < names.size(); ++i)
        EXPECT_LE (names[i - 1].compareIgnoreCase (names[i]), 0) << names[i - 1] << " before " << names[i];

    EXPECT_TRUE (bankChanged);

    // A folder chosen: entry 1 is selected, and the selector shows it.
    EXPECT_TRUE (cab1->isUserMode());
    EXPECT_EQ (processor->getUserIRIndex (1), 1);
    EXPECT_EQ (cab1->getComboBox().getText(), "User: " + names[0]);

    // One dialog with the failures' count.
    EXPECT_EQ (editor->getNumOpenDialogs(), 1);
    EXPECT_TRUE (dialogTexts().contains ("User IRs"));
    EXPECT_TRUE (dialogTexts().contains (juce::String (expected.failures()) + " cabs couldn't be loaded."))
        << dialogTexts().joinIntoString (" | ");
}

TEST_F (UserIrLoading, EachFileIsJudgedOnItsOwn)
{
    const auto folder = root.getChildFile ("single");
    makeMainFolder (folder);
    const std::atomic<bool> running { false };

    for (const auto& f : mainFolder)
    {
        const juce::String outcome (f.outcome);

        if (outcome == "ignored")
            continue;

        SCOPED_TRACE (f.name);
        const auto result = UserIRBatchLoader::load ({ folder.getChildFile (f.name).getFullPathName() }, {}, {}, running);
        const auto& c = result.counts;
        EXPECT_EQ (c.loaded, outcome == "loaded" ? 1 : 0);
        EXPECT_EQ (c.tooLong, outcome == "tooLong" ? 1 : 0);
        EXPECT_EQ (c.badSize, outcome == "badSize" ? 1 : 0);
        EXPECT_EQ (c.unreadable, outcome == "unreadable" ? 1 : 0);
    }

    // The load's own limits: entries per load and sample bytes per load.
    const juce::StringArray three { folder.getChildFile ("a.wav").getFullPathName(), folder.getChildFile ("A.wav").getFullPathName(),
                                    folder.getChildFile ("quad.wav").getFullPathName() };

    struct Row { int maxIRs; juce::int64 maxSampleBytes; int loaded, overLimit; };
    const Row rows[] = {
        { 2, 268435456, 2, 1 },
        { 512, 4 * (2400 + 2400), 2, 1 },           // the two 2400-sample files fit exactly
        { 512, 4 * (2400 + 2400) - 1, 1, 2 },
    };

    for (const auto& row : rows)
    {
        UserIRBatchLoader::Limits limits;
        limits.maxIRs = row.maxIRs;
        limits.maxSampleBytes = row.maxSampleBytes;
        const auto result = UserIRBatchLoader::load (three, {}, limits, running);
        EXPECT_EQ (result.counts.loaded, row.loaded) << row.maxIRs << ", " << row.maxSampleBytes;
        EXPECT_EQ (result.counts.overLimit, row.overLimit) << row.maxIRs << ", " << row.maxSampleBytes;
    }

    // A set cancel flag stops before the first file.
    const std::atomic<bool> cancelled { true };
    EXPECT_EQ (UserIRBatchLoader::load (three, {}, {}, cancelled).counts.loaded, 0);
}

TEST_F (UserIrLoading, StereoBecomesTheAverageOfItsFirstTwoChannels)
{
    const auto folder = root.getChildFile ("channels");
    makeMainFolder (folder);
    ASSERT_TRUE (load (*cab1, { folder }));

    const auto names = processor->getUserIRNames();
    const std::atomic<bool> running { false };

    struct Row { const char* file; float echo; };
    const Row rows[] = { { "Stereo24.wav", 0.5f }, { "quad.wav", 0.25f }, { "mono.wav", 0.5f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        const auto result = UserIRBatchLoader::load ({ folder.getChildFile (row.file).getFullPathName() }, {}, {}, running);
        ASSERT_EQ (result.irs.size(), 1u);
        const auto& samples = result.irs[0].samples;
        ASSERT_EQ (samples.getNumChannels(), 1);
        EXPECT_NEAR (samples.getSample (0, 0), 0.9f, 1.0e-3f);
        EXPECT_NEAR (samples.getSample (0, echoDelay), 0.9f * row.echo, 1.0e-3f);
        EXPECT_NEAR (samples.getSample (0, 1), 0.0f, 1.0e-6f) << "channels past the second are ignored";
        EXPECT_TRUE (names.contains (result.irs[0].name));
    }
}

//==============================================================================
TEST_F (UserIrLoading, PickingOneFileLoadsItsFolderAndSelectsIt)
{
    const auto folder = root.getChildFile ("picked");
    ASSERT_TRUE (folder.createDirectory());
    writeWav (folder.getChildFile ("bravo.wav"), { spikes (4800, 0.5f) });
    writeWav (folder.getChildFile ("alpha.wav"), { spikes (4800, 0.5f) });
    writeWav (folder.getChildFile ("charlie.wav"), { spikes (4800, 0.5f) });
    writeWav (folder.getChildFile ("delta.wav"), { spikes (4800, 0.5f) });
    writeWav (folder.getChildFile ("echo.wav"), { std::vector<float> (4800, 0.0f) });
    writeAiff (folder.getChildFile ("echo.aiff"), { spikes (4800, 0.5f) });
    writeWav (folder.getChildFile ("golf.wav"), { std::vector<float> (4800, 0.0f) });

    struct Row { const char* picked; int expectedIndex; const char* shown; };
    const Row rows[] = {
        { "charlie.wav", 3, "User: charlie" },
        { "alpha.wav", 1, "User: alpha" },
        { "echo.wav", 5, "User: echo" },       // the picked file failed: another file of its name stands in
        { "golf.wav", 1, "User: alpha" },      // the picked file failed and no other has its name
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.picked);
        ASSERT_TRUE (load (*cab2, { folder.getChildFile (row.picked) }));
        EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ({ "alpha", "bravo", "charlie", "delta", "echo" }))
            << "the whole folder but the silent files";
        EXPECT_EQ (processor->getUserIRIndex (2), row.expectedIndex);
        EXPECT_EQ (cab2->getComboBox().getText(), row.shown);
        EXPECT_EQ (processor->getUserIRIndex (1), 0) << "the other slot keeps its factory cabinet";
        closeDialogs();
    }

    // Two items chosen: their folder is loaded once, and entry 1 is selected.
    ASSERT_TRUE (load (*cab2, { folder.getChildFile ("charlie.wav"), folder }));
    EXPECT_EQ (processor->getUserIRNames().size(), 5);
    EXPECT_EQ (processor->getUserIRIndex (2), 1);
}

TEST_F (UserIrLoading, NothingToLoadNamesTheFolderAndChangesNothing)
{
    installBankThroughCab1();

    const auto textOnly = root.getChildFile ("Text Only");
    ASSERT_TRUE (textOnly.createDirectory());
    ASSERT_TRUE (textOnly.getChildFile ("readme.txt").replaceWithText ("hello"));

    const auto silentOnly = root.getChildFile ("silence");
    ASSERT_TRUE (silentOnly.createDirectory());
    writeWav (silentOnly.getChildFile ("zero.wav"), { std::vector<float> (4800, 0.0f) });

    // Folder names with blanks at their ends: trimmed in a message decided
    // before the load, kept as they are in one decided by its result.
    const auto spacedText = root.getChildFile ("  Spaced Text ");
    ASSERT_TRUE (spacedText.createDirectory());
    ASSERT_TRUE (spacedText.getChildFile ("readme.txt").replaceWithText ("hello"));

    const auto spacedSilence = root.getChildFile (" hush ");
    ASSERT_TRUE (spacedSilence.createDirectory());
    writeWav (spacedSilence.getChildFile ("zero.wav"), { std::vector<float> (4800, 0.0f) });

    struct Row { juce::File chosen; juce::String message; };
    const Row rows[] = {
        { textOnly, "No valid cabs could be loaded from Text Only." },           // decided before any load
        { silentOnly, "No valid cabs could be loaded from silence." },           // decided by the load
        { spacedText, "No valid cabs could be loaded from Spaced Text." },
        { spacedSilence, "No valid cabs could be loaded from  hush ." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.message);
        const auto before = processor->getUserIRNames();
        ASSERT_TRUE (load (*cab1, { row.chosen }));
        EXPECT_EQ (editor->getNumOpenDialogs(), 1);
        EXPECT_TRUE (dialogTexts().contains (row.message)) << dialogTexts().joinIntoString (" | ");
        EXPECT_EQ (processor->getUserIRNames(), before);
        EXPECT_TRUE (cab1->isUserMode());
        closeDialogs();
    }

    // The chooser cancelled: nothing, not even a message.
    ASSERT_TRUE (load (*cab1, {}));
    EXPECT_EQ (editor->getNumOpenDialogs(), 0);
}

TEST_F (UserIrLoading, TheListingLooksAtNoMoreThanAThousandFilesOfAnyKind)
{
    // "Crowded" lists `notes` text files before its one response; "later"
    // holds another response.
    const auto crowded = root.getChildFile ("Crowded");
    const auto later = root.getChildFile ("later");
    ASSERT_TRUE (crowded.createDirectory());
    ASSERT_TRUE (later.createDirectory());
    writeWav (crowded.getChildFile ("after.wav"), { spikes (4800, 0.5f) });
    writeWav (later.getChildFile ("later.wav"), { spikes (4800, 0.5f) });

    int notes = 0;

    // The file system's order is its own; this lister fixes it.
    cab1->setFolderLister ([crowded, &notes] (const juce::File& folder, int maxEntries, const std::atomic<bool>& cancel)
                           -> std::optional<juce::Array<juce::File>>
    {
        if (folder != crowded)
            return UserIRListing::listFolder (folder, maxEntries, cancel);

        juce::Array<juce::File> entries;

        for (int i = 0; i < notes && entries.size() < maxEntries; ++i)
            entries.add (crowded.getChildFile ("note " + juce::String (i) + ".txt"));

        if (entries.size() < maxEntries)
            entries.add (crowded.getChildFile ("after.wav"));

        return entries;
    });

    struct Row { int notes; juce::Array<juce::File> chosen; juce::StringArray bank; juce::String message; };
    const Row rows[] = {
        { 1000, { crowded }, {}, "No valid cabs could be loaded from Crowded." },
        { 1000, { crowded, later }, {}, "No valid cabs could be loaded from Crowded." },   // the later folder is not listed
        { 999, { crowded, later }, { "after" }, {} },                                      // the response is the 1000th file
        { 1000, { crowded.getChildFile ("after.wav") }, { "after" }, {} },                 // a picked file is loaded past the bound
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << row.notes << " notes, " << row.chosen.size() << " folders");
        notes = row.notes;
        processor->setUserIRBank ({});
        ASSERT_TRUE (load (*cab1, row.chosen));
        EXPECT_EQ (processor->getUserIRNames(), row.bank);

        if (row.message.isEmpty())
            EXPECT_EQ (editor->getNumOpenDialogs(), 0) << dialogTexts().joinIntoString (" | ");
        else
            EXPECT_TRUE (dialogTexts().contains (row.message)) << dialogTexts().joinIntoString (" | ");

        closeDialogs();
    }
}

TEST_F (UserIrLoading, APickedFileTheBoundLeftOutIsLoadedWhateverWasListedBeforeIt)
{
    // The folder lists more good responses than one load takes (512) before
    // the bound of 1000 files is reached, and the picked file after it.
    const auto crowded = root.getChildFile ("crowded");
    ASSERT_TRUE (crowded.createDirectory());
    constexpr int maxIRs = UserIRBatchLoader::Limits {}.maxIRs;
    constexpr int responses = maxIRs + 8;

    for (int i = 0; i < responses; ++i)
        writeWav (crowded.getChildFile ("r" + juce::String (i) + ".wav"), { spikes (960, 0.5f) });

    const auto picked = crowded.getChildFile ("picked.wav");
    writeWav (picked, { spikes (960, 0.25f) });

    cab1->setFolderLister ([crowded] (const juce::File&, int maxEntries, const std::atomic<bool>&)
                           -> std::optional<juce::Array<juce::File>>
    {
        juce::Array<juce::File> entries;

        for (int i = 0; entries.size() < maxEntries; ++i)
            entries.add (crowded.getChildFile (i < responses ? "r" + juce::String (i) + ".wav"
                                                             : "note " + juce::String (i) + ".txt"));

        return entries;
    });

    ASSERT_TRUE (load (*cab1, { picked }));
    const auto names = processor->getUserIRNames();
    EXPECT_EQ (names.size(), maxIRs);
    EXPECT_TRUE (names.contains ("picked"));
    EXPECT_EQ (cab1->getComboBox().getText(), "User: picked");
    EXPECT_EQ (processor->getUserIRIndex (1), names.indexOf ("picked") + 1);
}

TEST_F (UserIrLoading, FoldersAreListedOnTheLoaderThreadNotTheMessageThread)
{
    // A folder full of skipped entries takes long to list: the editor must
    // not stand still meanwhile.
    const auto folder = root.getChildFile ("listed");
    const auto empty = root.getChildFile ("empty");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (empty.createDirectory());
    writeWav (folder.getChildFile ("one.wav"), { spikes (4800, 0.5f) });

    std::atomic<int> onMessageThread { 0 }, onOtherThreads { 0 };

    cab1->setFolderLister ([&] (const juce::File& listed, int maxEntries, const std::atomic<bool>& cancel)
    {
        ++(juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : onOtherThreads);
        return UserIRListing::listFolder (listed, maxEntries, cancel);
    });

    struct Row { const char* what; juce::Array<juce::File> chosen; juce::StringArray bank; juce::String message; };
    const Row rows[] = {
        { "a folder",           { folder },                           { "one" }, {} },
        { "a picked file",      { folder.getChildFile ("one.wav") },  { "one" }, {} },
        { "nothing to load",    { empty },                            {},        "No valid cabs could be loaded from empty." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        onMessageThread = 0;
        onOtherThreads = 0;
        processor->setUserIRBank ({});
        ASSERT_TRUE (load (*cab1, row.chosen));

        EXPECT_EQ (onMessageThread.load(), 0);
        EXPECT_EQ (onOtherThreads.load(), 1);
        EXPECT_EQ (processor->getUserIRNames(), row.bank);

        if (row.message.isEmpty())
            EXPECT_EQ (editor->getNumOpenDialogs(), 0) << dialogTexts().joinIntoString (" | ");
        else
            EXPECT_TRUE (dialogTexts().contains (row.message)) << dialogTexts().joinIntoString (" | ");

        closeDialogs();
    }
}

//==============================================================================
TEST_F (UserIrLoading, AFolderThatCannotBeReadGetsThePermissionMessage)
{
    const auto locked = root.getChildFile ("Locked IRs");
    const auto open = root.getChildFile ("Open IRs");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (open.createDirectory());
    writeWav (locked.getChildFile ("hidden away.wav"), { spikes (4800, 0.5f) });
    writeWav (open.getChildFile ("open.wav"), { spikes (4800, 0.5f) });

    // The lister says what the file system said to an unprivileged user.
    cab1->setFolderLister ([locked] (const juce::File& folder, int maxEntries, const std::atomic<bool>& cancel)
                           -> std::optional<juce::Array<juce::File>>
    {
        if (folder == locked)
            return std::nullopt;

        return UserIRListing::listFolder (folder, maxEntries, cancel);
    });

    const auto message = processor->getName() + " doesn't have permission to access Locked IRs.";

    // Nothing else to load: the permission message, the bank unchanged.
    ASSERT_TRUE (load (*cab1, { locked }));
    EXPECT_TRUE (dialogTexts().contains (message)) << dialogTexts().joinIntoString (" | ");
    EXPECT_TRUE (processor->getUserIRNames().isEmpty());
    EXPECT_FALSE (cab1->isUserMode());
    closeDialogs();

    // Another folder loads: its entries are published, and the message still
    // says which folder could not be read.
    ASSERT_TRUE (load (*cab1, { locked, open }));
    EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ("open"));
    EXPECT_TRUE (cab1->isUserMode());
    EXPECT_EQ (editor->getNumOpenDialogs(), 1);
    EXPECT_TRUE (dialogTexts().contains (message)) << dialogTexts().joinIntoString (" | ");
}

// Names that are not UTF-8, as archives from older systems leave them: the
// folder's listing leaves them out and lists the rest; a file or folder so
// named, handed over by the chooser, is refused as one that cannot be read.
TEST_F (UserIrLoading, NamesThatAreNotUtf8AreLeftOutOrRefusedAsUnreadable)
{
    const auto folder = root.getChildFile ("mixed");
    ASSERT_TRUE (folder.createDirectory());
    writeWav (folder.getChildFile ("Good.wav"), { spikes (4800, 0.5f) });
    writeWav (folder.getChildFile ("Other.wav"), { spikes (4800, 0.25f) });

    // A name that starts with '~' is a name like any other, not a home folder.
    writeWav (juce::File (folder.getFullPathName() + "/~Tilde.wav"), { spikes (4800, 0.125f) });

    juce::MemoryBlock wav;
    ASSERT_TRUE (folder.getChildFile ("Good.wav").loadFileAsData (wav));

    // Each bad byte has bytes after it: JUCE's walk of the chooser's own
    // answer (made here as JUCE's browser makes it) stays inside the name.
    RawNames raw;
    const auto folderPath = RawNames::pathOf (folder), rootPath = RawNames::pathOf (root);

    for (const char* name : { "/Caf\xe9 cab.wav", "/a\x80z.wav", "/a\xc0\xafz.wav", "/s\xed\xa0\x80z.wav", "/end\xc3.wav" })
        ASSERT_TRUE (raw.file (folderPath + name, wav)) << name;

    ASSERT_TRUE (raw.folder (rootPath + "/Bad\xe9 folder"));
    ASSERT_TRUE (raw.file (rootPath + "/Bad\xe9 folder/In.wav", wav));

    const auto named = [] (const std::string& bytes) { return juce::File (juce::String::fromUTF8 (bytes.c_str())); };
    const auto permission = processor->getName() + " doesn't have permission to access Bad" + juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd")) + " folder.";

    struct Case { const char* name; juce::File chosen; int unreadable; const char* message; };
    const Case cases[] {
        { "the folder",                 folder,                                       0, nullptr },
        { "a file not UTF-8",           named (folderPath + "/Caf\xe9 cab.wav"),     1, "1 cabs couldn't be loaded." },
        { "a folder not UTF-8",         named (rootPath + "/Bad\xe9 folder"),        -1, "permission" },
        { "a file in such a folder",    named (rootPath + "/Bad\xe9 folder/In.wav"), -1, "permission" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        closeDialogs();
        ASSERT_TRUE (load (*cab1, { c.chosen }));

        // Nothing else is ever loaded: the bank holds the folder's three good files.
        EXPECT_EQ (sortedNames (processor->getUserIRNames()), juce::StringArray ({ "Good", "Other", "~Tilde" }));

        for (const auto& path : processor->getUserIRPaths())
            EXPECT_EQ (juce::File (path).getParentDirectory(), folder) << path;

        if (c.unreadable >= 0)
        {
            EXPECT_EQ (cab1->getLastLoadCounts().loaded, 3);
            EXPECT_EQ (cab1->getLastLoadCounts().unreadable, c.unreadable);
        }

        if (c.message == nullptr)
            EXPECT_EQ (editor->getNumOpenDialogs(), 0) << dialogTexts().joinIntoString (" | ");
        else
            EXPECT_TRUE (dialogTexts().contains (juce::String (c.message) == "permission" ? permission : juce::String (c.message)))
                << dialogTexts().joinIntoString (" | ");
    }
}

TEST_F (UserIrLoading, TheRealListerRefusesAFolderItsUserMayNotRead)
{
    // "locked" may not be read at all; "unsearchable" may be read (its names
    // listed) but not searched (r--: no entry's status can be had).
    const auto locked = root.getChildFile ("locked");
    const auto unsearchable = root.getChildFile ("unsearchable");
    const auto open = root.getChildFile ("open");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (unsearchable.createDirectory());
    ASSERT_TRUE (open.createDirectory());
    writeWav (locked.getChildFile ("x.wav"), { spikes (4800, 0.5f) });
    writeWav (unsearchable.getChildFile ("z.wav"), { spikes (4800, 0.5f) });
    writeWav (open.getChildFile ("y.wav"), { spikes (4800, 0.5f) });
    ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
    ::chmod (unsearchable.getFullPathName().toRawUTF8(), 0704);
    ::chmod (open.getFullPathName().toRawUTF8(), 0755);

    // Tests may run as root, who reads everything: the listing then runs in
    // a child that has given up its privileges.
    const auto check = [&]
    {
        const auto listing = UserIRListing::fromChoice ({ locked, unsearchable, open });
        return listing.denied == juce::Array<juce::File> { locked, unsearchable }
               && listing.files == juce::StringArray (open.getChildFile ("y.wav").getFullPathName());
    };

    if (::geteuid() != 0)
    {
        ::chmod (locked.getFullPathName().toRawUTF8(), 0);
        ::chmod (unsearchable.getFullPathName().toRawUTF8(), 0400);
        EXPECT_TRUE (check());
        ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
        ::chmod (unsearchable.getFullPathName().toRawUTF8(), 0700);
        return;
    }

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        const uid_t nobody = 65534;
        const bool dropped = ::setgroups (0, nullptr) == 0 && ::setresgid (nobody, nobody, nobody) == 0
                             && ::setresuid (nobody, nobody, nobody) == 0;
        ::_exit (! dropped ? 2 : (check() ? 0 : 1));
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "2: the child could not drop its privileges; 1: the listing was wrong";
}

//==============================================================================
TEST_F (UserIrLoading, ABankLoadRefreshesTheOtherSelector)
{
    const auto first = root.getChildFile ("first");
    const auto second = root.getChildFile ("second");
    ASSERT_TRUE (first.createDirectory());
    ASSERT_TRUE (second.createDirectory());

    for (auto* name : { "one.wav", "two.wav" })
        writeWav (first.getChildFile (name), { spikes (4800, 0.5f) });

    for (auto* name : { "uno.wav", "zwei.wav" })
        writeWav (second.getChildFile (name), { spikes (4800, 0.5f) });

    // As the cabinet page wires them: any bank change refreshes both.
    for (auto* cab : { cab1.get(), cab2.get() })
        cab->onBankChanged = [this] { cab1->refreshFromProcessor(); cab2->refreshFromProcessor(); };

    ASSERT_TRUE (load (*cab1, { first.getChildFile ("two.wav") }));
    cab2->selectUserIR (1);
    ASSERT_EQ (cab2->getComboBox().getText(), "User: one");

    // Cab 2 loads another bank: cab 1's slot now plays that bank's entry 2,
    // and its selector says so.
    ASSERT_TRUE (load (*cab2, { second }));
    EXPECT_EQ (processor->getUserIRIndex (1), 2);
    EXPECT_EQ (cab1->getComboBox().getText(), "User: zwei");
    EXPECT_EQ (cab2->getComboBox().getText(), "User: uno");
}

TEST_F (UserIrLoading, ANewerPickWinsOverARunningLoad)
{
    const auto big = root.getChildFile ("big");
    const auto small = root.getChildFile ("small");
    ASSERT_TRUE (big.createDirectory());
    ASSERT_TRUE (small.createDirectory());

    for (int i = 0; i < 120; ++i)
        writeWav (big.getChildFile ("big " + juce::String (i) + ".wav"), { spikes (96000, 0.5f) });

    writeWav (small.getChildFile ("winner.wav"), { spikes (4800, 0.5f) });

    cab1->startUserIRLoad ({ big });
    ASSERT_TRUE (cab1->isLoading());
    ASSERT_TRUE (load (*cab1, { small }));

    // Long enough for the first load's result to have arrived had it run on.
    GuiTest::pump (300);
    EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ("winner"));
    EXPECT_EQ (cab1->getComboBox().getText(), "User: winner");

    // A result already posted when the newer pick comes is dropped too: the
    // first load ends while the message loop stands still.
    const auto early = root.getChildFile ("early");
    ASSERT_TRUE (early.createDirectory());
    writeWav (early.getChildFile ("loser.wav"), { spikes (4800, 0.5f) });

    int publications = 0;
    cab1->onBankChanged = [&] { ++publications; };
    cab1->startUserIRLoad ({ early });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_TRUE (load (*cab1, { small }));
    GuiTest::pump (100);
    EXPECT_EQ (publications, 1);
    EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ("winner"));
}

TEST_F (UserIrLoading, ClosingTheEditorDuringALoadStopsTheLoaderCleanly)
{
    const auto big = root.getChildFile ("big");
    ASSERT_TRUE (big.createDirectory());

    for (int i = 0; i < 120; ++i)
        writeWav (big.getChildFile ("big " + juce::String (i) + ".wav"), { spikes (96000, 0.5f) });

    cab1->startUserIRLoad ({ big });
    ASSERT_TRUE (cab1->isLoading());

    // The page goes with the editor: the selector first, as the editor's
    // children go.
    cab1.reset();
    cab2.reset();
    editor.reset();

    GuiTest::pump (300);
    EXPECT_TRUE (processor->getUserIRNames().isEmpty()) << "the stopped load publishes nothing";
}

TEST_F (UserIrLoading, AListingStopsWhenItsLoadIsStopped)
{
    // A folder of millions of skipped entries takes long to list, and whoever
    // stops the load (a newer pick, a restore, the editor closing) waits for
    // the loader on the message thread: the listing stops with the load.
    const auto endless = root.getChildFile ("endless");
    const auto small = root.getChildFile ("small");
    ASSERT_TRUE (endless.createDirectory());
    ASSERT_TRUE (small.createDirectory());

    for (auto* name : { "a.wav", "b.wav", "c.wav" })
        writeWav (endless.getChildFile (name), { spikes (4800, 0.5f) });

    writeWav (small.getChildFile ("winner.wav"), { spikes (4800, 0.5f) });

    // The real lister, stopped before it starts, lists nothing.
    const std::atomic<bool> stopped { true };
    const auto entries = UserIRListing::listFolder (endless, UserIRListing::maxListedFiles, stopped);
    ASSERT_TRUE (entries.has_value());
    EXPECT_TRUE (entries->isEmpty());

    // "endless" lists until its load is stopped; a generous bound ends a
    // listing that is never told.
    std::atomic<int> listings { 0 }, stoppedListings { 0 };

    const auto endlessLister = [&] (const juce::File& folder, int maxEntries, const std::atomic<bool>& cancel)
    {
        if (folder == endless)
        {
            ++listings;
            const auto giveUpAt = juce::Time::getMillisecondCounter() + 10000;

            while (! cancel.load() && juce::Time::getMillisecondCounter() < giveUpAt)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (cancel.load())
                ++stoppedListings;
        }

        return UserIRListing::listFolder (folder, maxEntries, cancel);
    };

    struct Row { const char* what; std::function<void()> stop; };
    const Row rows[] = {
        { "a newer pick",         [this, small] { ASSERT_TRUE (load (*cab1, { small })); } },
        { "a restore",            [this] { cab1->cancelUserIRLoad(); } },
        { "the editor closing",   [this] { cab1.reset(); cab2.reset(); editor.reset(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        listings = 0;
        stoppedListings = 0;
        processor->setUserIRBank ({});
        cab1->setFolderLister (endlessLister);
        cab1->startUserIRLoad ({ endless });
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return listings.load() == 1; }));

        row.stop();
        EXPECT_EQ (stoppedListings.load(), 1) << "the listing ran on after its load was stopped";

        GuiTest::pump (100);
        EXPECT_FALSE (processor->getUserIRNames().contains ("a")) << "the stopped load publishes nothing";
    }
}

//==============================================================================
TEST_F (UserIrLoading, TheSlotPlaysTheLoadedFile)
{
    // A folder of three responses: a plain spike, a spike with an echo of
    // half its height 10 ms later, and a stereo file whose channels average
    // to that same echo.
    const auto folder = root.getChildFile ("shapes");
    ASSERT_TRUE (folder.createDirectory());
    writeWav (folder.getChildFile ("dry.wav"), { spikes (4800, 0.0f, 2400) }, 24);
    writeWav (folder.getChildFile ("echo.wav"), { spikes (4800, 0.5f) }, 24);
    writeWav (folder.getChildFile ("stereo.wav"), { spikes (4800, 0.0f, 2400), spikes (4800, 1.0f) }, 24);

    // A chain that is linear around the cabinet for a small impulse: cab 1
    // alone, no room, no EQ, no UNMUD, no effects. The amplifier stays in (its
    // bypass takes the cabinets with it); at this level it is linear, and the
    // same for both responses.
    const auto set = [this] (Param p, float plain)
    {
        auto* parameter = processor->getValueTreeState().getParameter (ParameterSpec::idOf (p));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    };

    set (Param::cab2On, 0.0f);
    set (Param::shortRoomMix, 0.0f);
    set (Param::cabEqBypass, 1.0f);
    set (Param::unmudOn, 0.0f);
    set (Param::tabBypassSfx, 1.0f);

    constexpr int block = 256, length = 8192;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    // Runs silence with the message loop turning, so that the slot takes the
    // new response and its crossfades end.
    const auto settle = [&]
    {
        for (int i = 0; i < 120; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);

            if (i % 8 == 0)
                GuiTest::pump (5);
        }
    };

    const auto impulseResponse = [&]
    {
        settle();
        std::vector<float> out;

        for (int start = 0; start < length; start += block)
        {
            buffer.clear();

            if (start == 0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, 0, 0.01f);

            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        return out;
    };

    ASSERT_TRUE (load (*cab1, { folder.getChildFile ("dry.wav") }));
    ASSERT_EQ (processor->getUserIRIndex (1), 1);
    const auto dry = impulseResponse();
    for (const auto* picked : { "echo", "stereo" })
    {
        SCOPED_TRACE (picked);
        GuiTest::click (*cab1, CabSelectorTest::nextAt);
        ASSERT_EQ (cab1->getComboBox().getText(), "User: " + juce::String (picked));
        const auto wet = impulseResponse();

        // Before the echo both responses are the same shape; the scale between
        // them is the loader's normalisation.
        double dw = 0.0, dd = 0.0;

        for (int n = 0; n < echoDelay; ++n)
        {
            dw += (double) dry[(size_t) n] * wet[(size_t) n];
            dd += (double) dry[(size_t) n] * dry[(size_t) n];
        }

        ASSERT_GT (dd, 0.0) << "the chain passes the impulse";
        const double scale = dw / dd;

        // After it, what the echo adds is the dry shape at half height.
        double match = 0.0, energy = 0.0, residual = 0.0;

        for (int n = echoDelay; n < length; ++n)
        {
            const double added = wet[(size_t) n] - scale * dry[(size_t) n];
            const double shape = 0.5 * scale * dry[(size_t) (n - echoDelay)];
            match += added * shape;
            energy += shape * shape;
            residual += (added - shape) * (added - shape);
        }

        EXPECT_NEAR (match / energy, 1.0, 0.01);
        EXPECT_LT (residual / energy, 1.0e-4);
    }
}

//==============================================================================
namespace
{
    template <typename Type>
    Type* findDeep (juce::Component& parent, std::function<bool (Type&)> matches = {})
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (! matches || matches (*typed)))
                return typed;

            if (auto* found = findDeep<Type> (*child, matches))
                return found;
        }

        return nullptr;
    }

    juce::FileChooserDialogBox* findChooserDialog()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                return dialog;

        return nullptr;
    }
}

TEST_F (UserIrLoading, SelectUserIRsOffersFilesAndFoldersInJucesOwnBrowser)
{
    const auto folder = root.getChildFile ("browsed");
    ASSERT_TRUE (folder.createDirectory());

    for (auto* name : { "first.wav", "picked.wav", "zulu.wav" })
        writeWav (folder.getChildFile (name), { spikes (4800, 0.5f) });

    // The menu's first row opens the chooser; the user goes to a folder,
    // clicks a file in it (or none, to choose the folder itself) and presses
    // the browser's button.
    const auto chooseThroughMenu = [&] (const juce::File& browseFrom, const juce::String& fileName)
    {
        GuiTest::click (*cab1, CabSelectorTest::comboAt);
        juce::Component* box = nullptr;
        ASSERT_TRUE (GuiTest::pumpUntil ([&]
        {
            box = findDeep<juce::CallOutBox> (*editor);
            return box != nullptr && box->getAlpha() >= 1.0f;
        }));

        auto* list = findDeep<vyrnox::presets::HoverListBox> (*box);
        ASSERT_NE (list, nullptr);
        GuiTest::click (*list, list->getRowPosition (0, true).getCentre().toFloat());

        ASSERT_TRUE (GuiTest::pumpUntil ([] { return findChooserDialog() != nullptr; }))
            << "the chooser is JUCE's own window, not a native helper program";
        auto* dialog = findChooserDialog();
        EXPECT_EQ (dialog->getName(), "Select IR files or a folder (.wav/.aif/.aiff)");

        auto* browser = findDeep<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        EXPECT_FALSE (browser->isSaveMode());
        browser->setRoot (browseFrom);

        // The listing fills in on the browser's own thread.
        if (fileName.isNotEmpty())
            ASSERT_TRUE (GuiTest::pumpUntil ([&]
            {
                browser->setFileName (fileName);
                return browser->getNumSelectedFiles() == 1 && browser->getSelectedFile (0) == browseFrom.getChildFile (fileName);
            }));

        ASSERT_EQ (browser->getSelectedFile (0), browseFrom.getChildFile (fileName));
        ASSERT_TRUE (browser->currentFileIsValid()) << "a file or a folder can be chosen";

        auto* open = findDeep<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
        ASSERT_NE (open, nullptr);
        GuiTest::click (*open, open->getLocalBounds().getCentre().toFloat());
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return findChooserDialog() == nullptr && ! cab1->isLoading(); }, 20000));
    };

    // A file: its folder is loaded and the file's entry selected.
    chooseThroughMenu (folder, "picked.wav");

    EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ({ "first", "picked", "zulu" }));
    EXPECT_EQ (processor->getUserIRIndex (1), 2);
    EXPECT_EQ (cab1->getComboBox().getText(), "User: picked");

    // A folder: it is loaded and entry 1 selected.
    processor->setUserIRBank ({});
    chooseThroughMenu (folder, {});
    EXPECT_EQ (processor->getUserIRNames().size(), 3);
    EXPECT_EQ (processor->getUserIRIndex (1), 1);
    EXPECT_EQ (editor->getNumOpenDialogs(), 0) << "nothing failed, nothing to say";
}

TEST_F (UserIrLoading, ClosingTheEditorWhileTheChooserIsOpenClosesTheChooser)
{
    cab1->chooseUserIRs();
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return findChooserDialog() != nullptr; }));

    cab1.reset();
    cab2.reset();
    editor.reset();

    EXPECT_TRUE (GuiTest::pumpUntil ([] { return findChooserDialog() == nullptr; }));
    GuiTest::pump (100);
    EXPECT_TRUE (processor->getUserIRNames().isEmpty());
}

TEST_F (UserIrLoading, AfterARestoreBothSelectorsShowWhatTheirSlotsPlay)
{
    const auto folder = root.getChildFile ("restored");
    ASSERT_TRUE (folder.createDirectory());
    writeWav (folder.getChildFile ("one.wav"), { spikes (4800, 0.5f) });
    writeWav (folder.getChildFile ("two.wav"), { spikes (4800, 0.25f) });

    juce::MemoryBlock factoryState;
    processor->getStateInformation (factoryState);

    // Cab 1 on the user file "two", cab 2 on factory cabinet 9.
    ASSERT_TRUE (load (*cab1, { folder.getChildFile ("two.wav") }));
    cab2->selectFactoryIR (9);
    juce::MemoryBlock mixedState;
    processor->getStateInformation (mixedState);

    // Swapped meanwhile.
    cab1->selectFactoryIR (3);
    cab2->selectUserIR (1);

    struct Row { const char* what; const juce::MemoryBlock* state; bool user1; juce::String text1; bool user2; juce::String text2; };
    const Row rows[] = {
        { "the mixed state", &mixedState, true, "User: two", false, getFactoryCabIRs()[8].name },
        { "the factory state", &factoryState, false, getFactoryCabIRs()[0].name, false, getFactoryCabIRs()[1].name },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        processor->setStateInformation (row.state->getData(), (int) row.state->getSize());
        GuiTest::pump (50);
        cab1->refreshFromProcessor();
        cab2->refreshFromProcessor();

        EXPECT_EQ (cab1->isUserMode(), row.user1);
        EXPECT_EQ (cab1->getComboBox().getText(), row.text1);
        EXPECT_EQ (cab2->isUserMode(), row.user2);
        EXPECT_EQ (cab2->getComboBox().getText(), row.text2);
        EXPECT_EQ (processor->getUserIRIndex (1) > 0, row.user1);
        EXPECT_EQ (processor->getUserIRIndex (2) > 0, row.user2);
    }
}
