#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Replaces a file's contents so that a reader sees the old file or the new one,
// never half of either: the bytes go to a hidden temporary file beside the
// target (".qorvane-save-<hex>.tmp", never taken for a preset, since it lacks
// the extension), every byte is counted and synced, and only then is the
// temporary renamed over the target. A folder in the target's place is never
// replaced (a move over an empty folder would remove it). Returns false, with
// the old file untouched and no temporary file left, when anything fails: a
// short write (a full disk, a file size limit), a failed sync or close, a
// failed rename. Message thread or any other thread but the audio thread.

// Whether the folder is synced after the rename, so that the new name itself
// survives a power cut. A caller replacing many files in a few folders passes
// `no` and calls syncFolder once per folder at the end. A failed folder sync
// never makes the save fail: the file is in place either way.
enum class FolderSync { afterRename, no };

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size,
                            FolderSync folderSync = FolderSync::afterRename);

// Syncs a folder's entries to the disk; false when it could not be opened or synced.
bool syncFolder (const juce::File& folder);

// Stand-ins for the system calls that tests cannot make fail at will. An empty
// function means the system's own call.
struct AtomicFileWriteSeams
{
    // Opens a new file exclusively for writing, as ::open (path, O_CREAT | O_EXCL ...): a descriptor or -1.
    std::function<int (const char* path)> createTemporary;
    // As ::rename: 0 or -1.
    std::function<int (const char* from, const char* to)> rename;
    // Called with each folder synced, before the sync.
    std::function<void (const juce::File& folder)> onFolderSync;
};

// Replaces the seams; pass {} to restore the system calls. Not thread-safe: tests only.
void setAtomicFileWriteSeamsForTesting (AtomicFileWriteSeams seams);
