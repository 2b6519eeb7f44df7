#pragma once

#include "dsp/cab/UserIRBank.h"
#include "dsp/cab/UserIRLoader.h"

#include <atomic>
#include <optional>
#include <vector>

// Turns the files found for the impulse-response chooser into bank entries:
// each file is checked against the load's limits, read by the bank's loader
// (which trusts nothing in a file), and counted as loaded or as one kind of
// failure. The entries come back sorted by name, with the entry to select.
//
// Threads: load runs on the cabinet selector's loader thread and touches
// nothing but its arguments; the cancel flag is written on the message thread.
struct UserIRBatchLoader
{
    struct Limits
    {
        double maxSeconds = UserIRLimits::maxSeconds;            // longer is "too long"; exactly this long loads
        juce::int64 maxFileBytes = UserIRLimits::maxFileBytes;   // larger, empty or unknown is a bad size
        int maxIRs = 512;                                        // entries per load
        juce::int64 maxSampleBytes = 268435456;                  // 4 bytes per mono sample, per load
    };

    struct Counts
    {
        int loaded = 0, tooLong = 0, badSize = 0, unreadable = 0, overLimit = 0;
        juce::int64 sampleBytes = 0;

        int failures() const noexcept { return tooLong + badSize + unreadable + overLimit; }
    };

    struct Outcome
    {
        std::vector<AmpCore::UserIRBank::IR> irs;   // sorted by name, ignoring case
        int selectIndex = 1;                        // 1-based entry to select
        Counts counts;
    };

    // Loads the files in order; a set cancel flag ends the loop before the next
    // file. A chosen file selects its own entry, or failing that the first entry
    // with its name, else entry 1.
    static Outcome load (const juce::StringArray& files, const juce::File& preferredFile,
                         const Limits&, const std::atomic<bool>& cancel);

    // What an audio file's header claims, read without decoding: enough to
    // tell a response that is too long from one that is broken. A data length
    // larger than the file is taken as claimed.
    struct Header
    {
        int channels = 0;
        double sampleRate = 0.0;
        juce::int64 frames = 0;
    };

    static std::optional<Header> readHeader (const juce::File&);
};
