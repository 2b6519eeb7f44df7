/*
 * Replaces a file's contents so that the target name shows either the old bytes or the new ones,
 * never a partial write. The data goes into a fresh hidden temporary file in the same folder, is
 * flushed to disk and closed, then renamed over the target. On any failure the temporary file is
 * unlinked and the target keeps its old contents. The folder can be synced afterwards so the
 * rename itself reaches the disk. A process-wide seams object lets tests replace creation and
 * rename and observe folder syncs.
 */
#include "AtomicFileWrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    AtomicFileWriteSeams& seams()
    {
        // One object per process; its hooks start empty, so the real system calls run until a test
        // sets them.
        static AtomicFileWriteSeams s;
        return s;
    }

    int createExclusive (const char* path)
    {
        if (seams().createTemporary)
            return seams().createTemporary (path);

        int fd;

        // O_EXCL fails with EEXIST when the name already exists; the open is retried when a signal
        // interrupts it.
        do
            fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        while (fd < 0 && errno == EINTR);

        return fd;
    }

    int renameFile (const char* from, const char* to)
    {
        return seams().rename ? seams().rename (from, to) : ::rename (from, to);
    }

    // A new hidden file beside the target, opened exclusively so that two
    // writers never share one; -1 when none could be made.
    int createTempFileBeside (const juce::File& target, juce::File& temp)
    {
        const auto folder = target.getParentDirectory();
        constexpr int attempts = 64;

        for (int i = 0; i < attempts; ++i)
        {
            temp = folder.getChildFile (".qorvane-save-"
                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                        + ".tmp");
            const int fd = createExclusive (temp.getFullPathName().toRawUTF8());

            // Only a name clash tries another random name; any other error gives up at once.
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }

    // True only when every byte was taken: a full disk or a size limit makes
    // ::write return fewer bytes than asked before it fails.
    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            // Each request is capped at SSIZE_MAX so the count returned fits the signed result.
            const auto written = ::write (fd, bytes, std::min (size, (size_t) SSIZE_MAX));

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            // Zero bytes taken with bytes still left would loop forever, so it counts as failure.
            if (written == 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    bool syncAndClose (int fd)
    {
        int synced;

        do
            synced = ::fsync (fd);
        while (synced != 0 && errno == EINTR);

        // On Linux the descriptor is gone after close whatever it returns: never retried.
        const bool closed = ::close (fd) == 0;
        return synced == 0 && closed;
    }
}

bool syncFolder (const juce::File& folder)
{
    if (seams().onFolderSync)
        seams().onFolderSync (folder);

    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const bool synced = ::fsync (fd) == 0;
    return ::close (fd) == 0 && synced;
}

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size, FolderSync folderSync)
{
    // Null data with size 0 is allowed and writes an empty file.
    if (target.isDirectory() || ! target.getParentDirectory().isDirectory() || (data == nullptr && size > 0))
        return false;

    juce::File temp;
    const int fd = createTempFileBeside (target, temp);

    if (fd < 0)
        return false;

    const bool written = writeAll (fd, data, size);

    // syncAndClose runs before the write result is checked, so the descriptor is closed on every
    // path; the rename happens only after both succeed.
    if (! syncAndClose (fd) || ! written
        || renameFile (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temp.getFullPathName().toRawUTF8());
        return false;
    }

    // The sync result is ignored: the new contents are already under the target name.
    if (folderSync == FolderSync::afterRename)
        syncFolder (target.getParentDirectory());

    return true;
}

void setAtomicFileWriteSeamsForTesting (AtomicFileWriteSeams newSeams)
{
    seams() = std::move (newSeams);
}
