#include "UserFolders.h"

#include "WellFormedUtf8.h"

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{
    // Set once, before any thread, when the home was replaced.
    std::atomic<bool> homeStoodIn { false };

    juce::File checkedSpecialLocation (juce::File::SpecialLocationType type)
    {
        if (! UserFolders::isHomeUsable())
            return {};

        const auto folder = juce::File::getSpecialLocation (type);
        const auto& path = folder.getFullPathName();

        return path.isNotEmpty() && WellFormedUtf8::check (path.toRawUTF8()) ? folder : juce::File();
    }

    // The home as JUCE finds it, in its order; null without one.
    const char* homeAsJuceReadsIt()
    {
        const char* home = std::getenv ("HOME");

        if (home == nullptr)
            if (const auto* entry = ::getpwuid (::getuid()))
                home = entry->pw_dir;

        return home;
    }
}

bool UserFolders::isHomeUsable()
{
    if (homeStoodIn.load())
        return false;

    // JUCE would take a relative home against the working directory: the
    // folders made from it would move with wherever the program was started.
    const char* home = homeAsJuceReadsIt();
    return home != nullptr && home[0] == '/' && WellFormedUtf8::check (home);
}

bool UserFolders::standInForUnusableHome()
{
    if (homeStoodIn.load() || isHomeUsable())
        return true;

    if (::setenv ("HOME", "/dev/null", 1) != 0)
        return false;

    homeStoodIn.store (true);
    return true;
}

bool UserFolders::isJuceHomeReadable()
{
    // A relative or empty home is no folder of ours, but JUCE reads it exactly.
    if (homeStoodIn.load())
        return true;

    const char* home = homeAsJuceReadsIt();
    return home == nullptr || WellFormedUtf8::check (home);
}

bool UserFolders::isJuceWorkingDirectoryReadable()
{
    std::vector<char> path (1024);

    while (::getcwd (path.data(), path.size()) == nullptr)
    {
        // Gone, or out of reach: JUCE then reads no path at all.
        if (errno != ERANGE)
            return true;

        path.resize (path.size() * 2);
    }

    return WellFormedUtf8::check (path.data());
}

bool UserFolders::leaveUnreadableWorkingDirectory()
{
    return isJuceWorkingDirectoryReadable() || ::chdir ("/") == 0;
}

juce::File UserFolders::getApplicationDataFolder()
{
    return checkedSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File UserFolders::getDocumentsFolder()
{
    return checkedSpecialLocation (juce::File::userDocumentsDirectory);
}
