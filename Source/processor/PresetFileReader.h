#pragma once

#include <juce_core/juce_core.h>

// Reading preset files (.vyr). The preset folder is the user's: files copied in
// by hand or by other programs land there, and so may links, FIFOs and devices.
// Only a regular file (after following links) is read; it is opened without
// blocking, its 8-byte header ("VC2!" and the length of the XML text) is checked
// before anything else is read, and never more than maxPresetFileBytes + 1 bytes
// are read, whatever size the file claims. Any thread but the audio thread.
namespace PresetFileReader
{
    // Above the largest preset the program writes (about 12.6 MB: 512 user
    // impulse-response paths of 4,096 bytes, each character of which XML
    // writes as at most six bytes, a double quote as "&quot;").
    constexpr juce::int64 maxPresetFileBytes = juce::int64 (16) << 20;   // 16 MiB

    // A regular file, after following links: not missing, not a directory, a
    // FIFO, a socket or a device.
    bool isRegularFile (const juce::File&);

    // The whole file when it is a regular file that starts with the binary XML
    // header and holds at most maxPresetFileBytes; otherwise false, with out
    // empty.
    bool read (const juce::File&, juce::MemoryBlock& out);

    // The whole file, read the same way, when it is a regular file that holds
    // at most maxBytes, whatever it holds; otherwise false, with out empty.
    // For the other files the program reads that came from outside.
    bool readRegularFile (const juce::File&, juce::int64 maxBytes, juce::MemoryBlock& out);
}
