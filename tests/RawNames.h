#pragma once

// Files and folders whose names are raw bytes (not UTF-8, as archives from
// older systems leave them), made, read and removed through the system's own
// calls: nothing of JUCE walks such a name in a test, and a fixture's
// clean-up through juce::File never meets one (RawNames removes what it made).

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

class RawNames
{
public:
    RawNames() = default;
    RawNames (const RawNames&) = delete;
    RawNames& operator= (const RawNames&) = delete;

    // Everything made, newest first, removed with whatever it came to hold.
    ~RawNames()
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            removeTree (*it);
    }

    static std::string pathOf (const juce::File& f)    { return f.getFullPathName().toStdString(); }

    bool folder (const std::string& path)
    {
        made.push_back (path);
        return ::mkdir (path.c_str(), 0755) == 0;
    }

    bool file (const std::string& path, const void* data, size_t size)
    {
        made.push_back (path);
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (fd < 0)
            return false;

        const bool written = ::write (fd, data, size) == (ssize_t) size;
        return ::close (fd) == 0 && written;
    }

    bool file (const std::string& path, const juce::MemoryBlock& bytes)   { return file (path, bytes.getData(), bytes.getSize()); }

    // Every entry below dir (links not followed) by its path's bytes: a
    // file's bytes, "link:" and a link's target, or "" for a folder.
    static std::map<std::string, std::string> tree (const std::string& dir)
    {
        std::map<std::string, std::string> entries;
        addTree (dir, entries);
        return entries;
    }

    // The tree without anything in or below a folder of that name (".cache":
    // JUCE asks gsettings for the desktop's theme, and GLib keeps its cache in
    // the home's .cache/dconf, under whatever name the home has).
    static std::map<std::string, std::string> treeWithout (const std::string& dir, const std::string& folderName)
    {
        auto entries = tree (dir);
        const auto word = "/" + folderName;

        for (auto it = entries.begin(); it != entries.end();)
        {
            const auto at = it->first.find (word);
            const bool inside = at != std::string::npos
                                && (at + word.size() == it->first.size() || it->first[at + word.size()] == '/');
            it = inside ? entries.erase (it) : std::next (it);
        }

        return entries;
    }

    // What differs between two trees, one path a line (bytes that are not
    // UTF-8 as \xNN), for a failure to say; empty when they are the same.
    static std::string changes (const std::map<std::string, std::string>& before,
                                const std::map<std::string, std::string>& after)
    {
        std::string text;

        for (const auto& [path, content] : after)
        {
            const auto was = before.find (path);

            if (was == before.end())
                text += "made: " + printable (path) + "\n";
            else if (was->second != content)
                text += "changed: " + printable (path) + "\n";
        }

        for (const auto& [path, content] : before)
            if (after.count (path) == 0)
                text += "gone: " + printable (path) + "\n";

        return text;
    }

    static std::string printable (const std::string& bytes)
    {
        std::string text;

        for (const auto c : bytes)
        {
            const auto byte = (unsigned char) c;

            if (byte >= 0x20 && byte < 0x7f)
            {
                text += c;
            }
            else
            {
                char escaped[8];
                std::snprintf (escaped, sizeof (escaped), "\\x%02x", byte);
                text += escaped;
            }
        }

        return text;
    }

    static void removeTree (const std::string& path)
    {
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0)
            return;

        if (S_ISDIR (info.st_mode))
        {
            for (const auto& name : namesIn (path))
                removeTree (path + "/" + name);

            ::rmdir (path.c_str());
            return;
        }

        ::unlink (path.c_str());
    }

private:
    static std::vector<std::string> namesIn (const std::string& dir)
    {
        std::vector<std::string> names;

        if (auto* handle = ::opendir (dir.c_str()))
        {
            while (const auto* e = ::readdir (handle))
                if (std::string (e->d_name) != "." && std::string (e->d_name) != "..")
                    names.emplace_back (e->d_name);

            ::closedir (handle);
        }

        return names;
    }

    static void addTree (const std::string& dir, std::map<std::string, std::string>& entries)
    {
        for (const auto& name : namesIn (dir))
        {
            const auto path = dir + "/" + name;
            struct stat info {};

            if (::lstat (path.c_str(), &info) != 0)
                continue;

            if (S_ISLNK (info.st_mode))
            {
                char target[4096] {};
                const auto n = ::readlink (path.c_str(), target, sizeof (target) - 1);
                entries[path] = "link:" + std::string (target, n > 0 ? (size_t) n : 0);
            }
            else if (S_ISDIR (info.st_mode))
            {
                entries[path] = "";
                addTree (path, entries);
            }
            else
            {
                std::string bytes;
                const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK);

                if (fd >= 0)
                {
                    char buffer[65536];

                    for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
                        bytes.append (buffer, (size_t) n);

                    ::close (fd);
                }

                entries[path] = "file:" + bytes;
            }
        }
    }

    std::vector<std::string> made;
};
