#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The program's own reading of a folder the user fills (preset banks, folders
// of impulse responses). JUCE's iterator builds each entry's juce::String from
// the raw name before anyone could check it; here the name's bytes are checked
// first, and an entry whose name is not well-formed UTF-8 is left out, as an
// entry that cannot be read would be: nothing else of the program could walk
// that name safely. Nothing on disk is renamed. Each entry takes one look
// (one stat), where JUCE's iterator looks twice and a caller a third time.
// Any thread but the audio thread; it blocks on the file system.
struct FolderReader
{
    struct Entry
    {
        juce::File file;
        bool exists = false;    // it, or what it links to, is there
        bool folder = false;    // after following links
        bool regular = false;   // a regular file, after following links
    };

    // Calls visit with each entry of dir in the file system's order until
    // visit returns false; every entry is looked at once (lookAt). Left out:
    // "." and "..", every name made only of dots (no folder the program makes
    // or lists is named so, and Windows has none), and every name that is not
    // well-formed UTF-8. Hidden entries are included. False when dir cannot
    // be listed or its own path is not well-formed.
    static bool read (const juce::File& dir, const std::function<bool (const Entry&)>& visit);

    // What one look (one stat, links followed) tells of a file whose path is
    // well-formed.
    static Entry lookAt (const juce::File& file);

    // Whether a name from a folder may be used: well-formed UTF-8 and not
    // made only of dots.
    static bool isUsableName (const char* nulTerminatedName) noexcept;

    // The entry of dir named exactly name (one path component, no separator).
    // JUCE's getChildFile reads a name that starts with '~' as a home folder
    // ("~x.wav" would name a file outside dir, "~/..." another user's tree),
    // so names from a folder or from a state go through here instead.
    static juce::File childNamed (const juce::File& dir, const juce::String& name);
};
