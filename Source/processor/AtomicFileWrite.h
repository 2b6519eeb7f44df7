#pragma once

#include <juce_core/juce_core.h>

// Replaces a file's contents so that a reader sees the old file or the new one,
// never half of either: the bytes go to a hidden temporary file beside the
// target (".qorvane-save-<hex>.tmp", never taken for a preset, since it lacks
// the extension) and are renamed over it. A folder in the target's place is
// never replaced (a move over an empty folder would remove it). Returns false
// and leaves no temporary file when anything fails.
bool replaceFileAtomically (const juce::File& target, const void* data, size_t size);
