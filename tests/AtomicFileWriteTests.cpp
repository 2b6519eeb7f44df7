// Replacing a file's contents through a temporary file beside it.

#include "processor/AtomicFileWrite.h"

#include <gtest/gtest.h>

namespace
{
    struct Folder
    {
        Folder()  { dir.createDirectory(); }
        ~Folder() { dir.deleteRecursively(); }

        juce::Array<juce::File> everything() const
        {
            return dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        }

        juce::File dir { juce::File::createTempFile ("qorvane-atomic") };
    };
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
