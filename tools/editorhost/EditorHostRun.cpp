/*
 * Gives the editor-host programs a stderr logger that counts library assertion messages, and a
 * start-up that points HOME at a fresh temporary folder for the life of the JUCE application and
 * deletes the folder afterwards.
 */
#include "EditorHostRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace EditorHost
{
    void AssertionCountingLogger::logMessage (const juce::String& message)
    {
        if (message.contains ("JUCE Assertion failure"))
            ++assertions;

        std::fprintf (stderr, "%s\n", message.toRawUTF8());
    }

    namespace
    {
        class TemporaryHome
        {
        public:
            explicit TemporaryHome (const char* prefix)
            {
                auto pattern = std::string ("/tmp/") + prefix + "XXXXXX";

                // mkdtemp rewrites the XXXXXX in pattern in place; on failure path stays empty and
                // the environment is left untouched.
                if (const char* made = mkdtemp (pattern.data()))
                {
                    path = made;
                    setenv ("HOME", made, 1);
                    // With XDG_CONFIG_HOME unset, the XDG default of $HOME/.config applies, which
                    // now lies inside the temporary folder.
                    unsetenv ("XDG_CONFIG_HOME");
                }
            }

            ~TemporaryHome()
            {
                if (! path.empty())
                {
                    std::error_code ignored;
                    std::filesystem::remove_all (path, ignored);
                }
            }

            std::string path;
        };
    }

    int runInTemporaryHome (int argc, char* argv[], const char* homePrefix,
                            juce::JUCEApplicationBase* (*createApplication)())
    {
        TemporaryHome home (homePrefix);

        if (home.path.empty())
        {
            std::fprintf (stderr, "no temporary HOME could be made under /tmp\n");
            return 1;
        }

        juce::JUCEApplicationBase::createInstance = createApplication;
        return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    }
}
