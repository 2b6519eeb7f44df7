#pragma once

#include "UserIRBank.h"
#include "dsp/common/SampleRateRange.h"

#include <optional>
#include <vector>

// Loading user impulse-response files for the bank: synchronous, on the
// calling thread (a state restore, or the cabinet selector's own loader
// thread); never the audio thread.
//
// A state or preset can name any path, so every file is treated as hostile:
// only regular files ending in .wav, .aif or .aiff are opened (never a FIFO, a
// device or a directory, which could stall or flood the reader); each is read
// whole into memory up to a size limit; its container is checked chunk by
// chunk against the bytes actually present before a decoder sees it, and the
// decoder only ever sees the format and sample chunks; the decoded samples
// must be finite.
namespace UserIRLimits
{
    constexpr juce::int64 maxFileBytes = 3145728;   // 3 MiB
    constexpr double maxSeconds = 3.0;
    constexpr int maxFiles = 512;                   // paths past this many are not looked at
    constexpr juce::int64 maxTotalSampleBytes = juce::int64 (1) << 28;   // a whole bank, 4 bytes a sample
    constexpr int channelsRead = 2;                 // further channels are ignored
    constexpr int maxChannelsInFile = 64;           // a header claiming more is refused
    constexpr double minSampleRate = SampleRateRange::lowest;
    constexpr double maxSampleRate = SampleRateRange::highest;
}

struct LoadedUserIRs
{
    std::vector<AmpCore::UserIRBank::IR> irs;
    juce::StringArray paths; // paths[i] is the full path of irs[i]
};

// Loads every path that names an acceptable file, in order, skipping the rest
// without a message. A relative path or one from another system ("C:\...")
// names no file here. A file listed again is loaded once, at its first place.
// The bank stays within maxTotalSampleBytes: loading stops at the first file
// that would take it past that.
LoadedUserIRs loadUserIRFiles (const juce::StringArray& paths);

// One file, as the cabinet selector loads it; nothing when it is refused.
std::optional<AmpCore::UserIRBank::IR> loadUserIRFile (const juce::String& path);

// The display name of a bank entry: its file name without the extension.
juce::String userIRDisplayName (const juce::String& fullPath);

// 1 + the position of savedPath among loadedPaths, 0 when it is blank or not
// there. An exact match wins; otherwise the first match ignoring case.
int indexOfUserIRPath (const juce::StringArray& loadedPaths, const juce::String& savedPath);

// The user index a restored slot gets: the loaded position of its saved path;
// failing that, when the saved path was empty, the loaded position of the
// saved list's entry at the saved index (the list as saved may hold files that
// were dropped or listed twice); else 0 (the slot goes back to its factory
// response).
int resolveUserIRIndex (const juce::StringArray& loadedPaths, const juce::StringArray& savedPaths,
                        const juce::String& savedPath, int savedIndex);
