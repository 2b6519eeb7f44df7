#include "UserFolders.h"

#include "WellFormedUtf8.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace
{
    juce::File checkedSpecialLocation (juce::File::SpecialLocationType type)
    {
        if (! UserFolders::isHomeUsable())
            return {};

        const auto folder = juce::File::getSpecialLocation (type);
        const auto& path = folder.getFullPathName();

        return path.isNotEmpty() && WellFormedUtf8::check (path.toRawUTF8()) ? folder : juce::File();
    }
}

bool UserFolders::isHomeUsable()
{
    // Where JUCE looks, in its order.
    const char* home = std::getenv ("HOME");

    if (home == nullptr)
        if (const auto* entry = ::getpwuid (::getuid()))
            home = entry->pw_dir;

    return home != nullptr && *home != 0 && WellFormedUtf8::check (home);
}

juce::File UserFolders::getApplicationDataFolder()
{
    return checkedSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File UserFolders::getDocumentsFolder()
{
    return checkedSpecialLocation (juce::File::userDocumentsDirectory);
}
