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
// and the folder JUCE gives is checked again: a home that is missing, empty,
// relative or not well-formed UTF-8, or a folder that is not well-formed,
// stands for no folder at all (an empty File). Callers then make nothing and
// read nothing: they never fall back on a folder of JUCE's own choosing, which
// would be built from the same home again, or would be a folder at the root
// ("/Factory") or under the working directory.
//
// Message thread, or any thread that does not run beside another reading the
// password database; reads the environment and may read ~/.config/user-dirs.dirs.
struct UserFolders
{
    // ~/.config, or the configuration folder the user's user-dirs.dirs names.
    static juce::File getApplicationDataFolder();

    // ~/Documents, or the documents folder the user's user-dirs.dirs names.
    static juce::File getDocumentsFolder();

    // Whether the home folder's path, as JUCE would read it, is there,
    // absolute and well-formed UTF-8 (and was so when the program started, if
    // standInForUnusableHome put another in its place).
    static bool isHomeUsable();

    // Only for a process that is the program's own, before it starts any
    // thread (never inside a host, whose environment is not ours to change).
    // JUCE reads the home by itself too, wherever it makes a path from "~":
    // the font folders it scans for the first typeface, the places its file
    // browser lists, the folders of user-dirs.dirs. For some homes that are
    // not well-formed (a byte 0x80, or 0xC0, 0xE0 or 0xF0 before an ASCII
    // one) its string copy of the path sizes the copy by its own reading,
    // which stops early, and then writes every byte: past the end of its
    // buffer. So an unusable home is replaced in this process's environment
    // by "/dev/null", a path JUCE reads exactly, that is no folder, and under
    // which nothing can be made (by root either): JUCE then finds no fonts,
    // places or settings there, and programs started from this one (GLib's
    // settings reader) make nothing either. The answers above stay those of
    // the home the process was given. False when the home is unusable and
    // could not be replaced: JUCE would then read it.
    static bool standInForUnusableHome();

    // Whether the home JUCE reads by itself (its file browser's places, "~")
    // is one it reads exactly: well-formed UTF-8 (relative or empty ones too,
    // though they stand for no folder of ours), none at all, or the stand-in.
    static bool isJuceHomeReadable();

    // The working directory is read by JUCE as the home is, with the same
    // unchecked copy: every font folder it scans is made from it, every child
    // program it starts (gsettings, for the desktop's theme) and every file
    // browser given no folder starts from it. A program started from its home
    // runs there, so a home JUCE cannot read is usually its working directory
    // too. Only for a process that is the program's own, before any thread:
    // a working directory whose path is not well-formed UTF-8 is left for
    // "/" (the program takes no path against it). False when it could not be.
    static bool leaveUnreadableWorkingDirectory();

    // Whether the working directory's path, as JUCE would read it, is
    // well-formed UTF-8 (or there is none JUCE can read at all).
    static bool isJuceWorkingDirectoryReadable();
};
