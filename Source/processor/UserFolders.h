#pragma once

#include <juce_core/juce_core.h>

// The user's own folders that the program builds its paths on: the
// configuration folder (~/.config, where the presets and the standalone
// settings live) and the documents folder (where recordings are first
// proposed), as JUCE finds them.
//
// JUCE makes both from the home folder's path ($HOME, else the password
// database's entry), which it reads as UTF-8 without checking it; a home from
// an older Latin-1 system, or on a mount with legacy names, is not. JUCE's walk
// of such a path steps past its end while it is still making the folder, and
// every path made from it afterwards is another folder or none (a child's
// name loses letters). So the home's bytes are checked before JUCE is asked,
// and the folder JUCE gives is checked again: a home that is missing, empty or
// not well-formed UTF-8, or a folder that is not well-formed, stands for no
// folder at all (an empty File). Callers then make nothing and read nothing:
// they never fall back on a folder of JUCE's own choosing, which would be built
// from the same home again, or would be a folder at the root ("/Factory").
//
// Message thread, or any thread that does not run beside another reading the
// password database; reads the environment and may read ~/.config/user-dirs.dirs.
struct UserFolders
{
    // ~/.config, or the configuration folder the user's user-dirs.dirs names.
    static juce::File getApplicationDataFolder();

    // ~/Documents, or the documents folder the user's user-dirs.dirs names.
    static juce::File getDocumentsFolder();

    // Whether the home folder's path, as JUCE would read it, is there and
    // well-formed UTF-8.
    static bool isHomeUsable();
};
