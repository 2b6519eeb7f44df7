// Replacing a file's contents through a temporary file beside it.

#include "ScopedFileSizeLimit.h"

#include "processor/AtomicFileWrite.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
    struct Folder
    {
        // Each case gets a fresh, uniquely named folder, and the destructor removes it with
        // everything inside. Leftovers from one case therefore never reach another case's count.
        Folder()  { dir.createDirectory(); }
        ~Folder() { dir.deleteRecursively(); }

        // Lists only the direct children, files and folders alike. Comparing its size with the
        // expected count catches a temporary file left beside the target.
        juce::Array<juce::File> everything() const
        {
            return dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        }

        juce::File dir { juce::File::createTempFile ("qorvane-atomic") };
    };

    // Installs the given seams for the life of the scope. The destructor puts back empty seams
    // even when an assertion leaves the scope early.
    struct ScopedSeams
    {
        explicit ScopedSeams (AtomicFileWriteSeams seams) { setAtomicFileWriteSeamsForTesting (std::move (seams)); }
        ~ScopedSeams() { setAtomicFileWriteSeamsForTesting ({}); }
    };

    // Byte i is (7 * i + seed) & 0xff, so seed 1 gives 1, 8, 15, … and seed 2 gives 2, 9, 16, ….
    // Two seeds one apart differ at every byte, so a partly replaced file can never equal the old
    // one.
    juce::MemoryBlock patterned (size_t size, int seed)
    {
        juce::MemoryBlock block (size);

        for (size_t i = 0; i < size; ++i)
            block[i] = (char) ((i * 7 + (size_t) seed) & 0xff);

        return block;
    }

    // A failed load leaves the block empty, which then fails any comparison with real contents.
    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}

TEST (AtomicFileWrite, WritesNewAndReplacesOldLeavingNothingElse)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("Lead.vyr");
    const char first[] = "first", second[] = "the second, longer";

    ASSERT_TRUE (replaceFileAtomically (target, first, sizeof (first)));
    ASSERT_TRUE (replaceFileAtomically (target, second, sizeof (second)));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock (second, sizeof (second)));
    EXPECT_EQ (folder.everything().size(), 1) << "no temporary file is left";
}

TEST (AtomicFileWrite, RefusesAFolderInThePlaceAndAMissingParent)
{
    Folder folder;
    const auto empty = folder.dir.getChildFile ("Empty.vyr");
    const auto full = folder.dir.getChildFile ("Full.vyr");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    ASSERT_TRUE (full.getChildFile ("inside.txt").create().wasOk());
    const char data[] = "preset";

    EXPECT_FALSE (replaceFileAtomically (empty, data, sizeof (data)));
    EXPECT_FALSE (replaceFileAtomically (full, data, sizeof (data)));
    EXPECT_TRUE (empty.isDirectory());
    EXPECT_TRUE (full.getChildFile ("inside.txt").existsAsFile());

    EXPECT_FALSE (replaceFileAtomically (folder.dir.getChildFile ("missing/Lead.vyr"), data, sizeof (data)));
    EXPECT_EQ (folder.everything().size(), 2) << "nothing was written";
}

// An old preset, overwritten by a save that fails part-way, must stay whole.
TEST (AtomicFileWrite, AFailedSaveLeavesTheOldFileByteIdenticalAndNothingElse)
{
    struct Case
    {
        const char* name;
        rlim_t fileSizeLimit;    // none when RLIM_INFINITY
        AtomicFileWriteSeams seams;
    };

    // Builds a seam that accepts any arguments, sets errno to the given code and returns -1, the
    // way a failing system call reports.
    const auto failWith = [] (int error) { return [error] (auto&&...) { errno = error; return -1; }; };

    // The first three cases cap the process's file size at 0, 1000 or 4096 bytes, so writing the
    // 4118-byte replacement stops short. The last three leave size unlimited and make one seam
    // fail instead: the temporary file's creation or the rename.
    const Case cases[] = {
        { "every write fails", 0, {} },
        { "a short write of the first kilobyte", 1000, {} },
        { "a short write at a page", 4096, {} },
        { "no temporary file can be made", RLIM_INFINITY, { failWith (EMFILE), {}, {} } },
        { "every temporary name is taken", RLIM_INFINITY, { failWith (EEXIST), {}, {} } },
        { "the rename fails", RLIM_INFINITY, { {}, failWith (EXDEV), {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        const auto target = folder.dir.getChildFile ("Lead.vyr");
        // At 4118 bytes the file is longer than one 4096-byte page, so even the page-sized limit
        // cuts the write short.
        const auto old = patterned (4118, 1);
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
        const auto replacement = patterned (4118, 2);

        bool saved = true;
        {
            ScopedSeams seams (c.seams);

            // The limit covers only the save itself. The old file was written before it and is
            // read back after it.
            if (c.fileSizeLimit != RLIM_INFINITY)
            {
                ScopedFileSizeLimit limit (c.fileSizeLimit);
                saved = replaceFileAtomically (target, replacement.getData(), replacement.getSize());
            }
            else
            {
                saved = replaceFileAtomically (target, replacement.getData(), replacement.getSize());
            }
        }

        EXPECT_FALSE (saved);
        EXPECT_EQ (contentsOf (target), old);
        EXPECT_EQ (folder.everything().size(), 1) << "no temporary file is left";
    }
}

TEST (AtomicFileWrite, TheFolderIsSyncedAfterTheRenameUnlessTheCallerSyncsItLater)
{
    Folder folder;
    juce::Array<juce::File> synced;
    AtomicFileWriteSeams seams;
    // Records every folder the save asks to sync, in order, so the test can check both which
    // folder is synced and whether any sync happens at all.
    seams.onFolderSync = [&synced] (const juce::File& f) { synced.add (f); };
    ScopedSeams scoped (seams);
    const char data[] = "preset";

    ASSERT_TRUE (replaceFileAtomically (folder.dir.getChildFile ("A.vyr"), data, sizeof (data)));
    EXPECT_EQ (synced, juce::Array<juce::File> { folder.dir });

    synced.clear();
    ASSERT_TRUE (replaceFileAtomically (folder.dir.getChildFile ("B.vyr"), data, sizeof (data), FolderSync::no));
    EXPECT_TRUE (synced.isEmpty());
    // syncFolder reports success for an existing folder and false for one that does not exist.
    EXPECT_TRUE (syncFolder (folder.dir));
    EXPECT_FALSE (syncFolder (folder.dir.getChildFile ("missing")));

    synced.clear();
    // Copying the seams keeps the recording hook while only the rename fails. The scoped object
    // still restores the defaults when the test ends.
    AtomicFileWriteSeams failingRename = seams;
    failingRename.rename = [] (const char*, const char*) { errno = EIO; return -1; };
    setAtomicFileWriteSeamsForTesting (failingRename);
    EXPECT_FALSE (replaceFileAtomically (folder.dir.getChildFile ("C.vyr"), data, sizeof (data)));
    EXPECT_TRUE (synced.isEmpty()) << "nothing to sync when nothing was renamed";
}

TEST (AtomicFileWrite, ALargeFileArrivesWhole)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("Big.vyr");
    // Three mebibytes plus 17 bytes, so the last piece of the write is not a whole mebibyte.
    const auto data = patterned (3 * 1024 * 1024 + 17, 3);

    ASSERT_TRUE (replaceFileAtomically (target, data.getData(), data.getSize()));
    EXPECT_EQ (contentsOf (target), data);
}
