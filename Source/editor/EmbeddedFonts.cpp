#include "EmbeddedFonts.h"

#include "processor/EmbeddedResources.h"
#include "processor/UserFolders.h"
#include "processor/WellFormedUtf8.h"

#include <cstdlib>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
    // Whether FreeType can open the bytes as a face with a usable charmap: the
    // same steps JUCE takes, without its crash on a face FreeType refused.
    bool freeTypeAccepts (const void* data, size_t size)
    {
        if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<FT_Long>::max())
            return false;

        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return false;

        FT_Face face = nullptr;
        auto accepted = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0
                        && face != nullptr;

        if (accepted)
        {
            accepted = FT_Select_Charmap (face, ft_encoding_unicode) == 0 || face->num_charmaps > 0;
            FT_Done_Face (face);
        }

        FT_Done_FreeType (library);
        return accepted;
    }

    bool isReadableAbsolutePath (const char* path)
    {
        return path != nullptr && path[0] == '/' && WellFormedUtf8::check (path);
    }

    // The folders fonts.conf names that JUCE can take as they are: absolute,
    // well-formed, and from no home; the data folder's own ones only under an
    // XDG_DATA_HOME that is readable itself.
    juce::StringArray fontsConfFoldersWithoutTheHome()
    {
        juce::StringArray folders;

        for (const auto* conf : { "/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf",
                                  "/usr/local/etc/fonts/fonts.conf", "/usr/share/defaults/fonts/fonts.conf" })
        {
            const juce::File file (conf);

            if (! file.existsAsFile())
                continue;

            juce::MemoryBlock bytes;

            if (! file.loadFileAsData (bytes) || ! WellFormedUtf8::check (bytes))
                continue;

            auto xml = juce::parseXML (bytes.toString());

            if (xml == nullptr)
                continue;

            const char* dataHome = std::getenv ("XDG_DATA_HOME");

            for (auto* e : xml->getChildWithTagNameIterator ("dir"))
            {
                const auto folder = e->getAllSubText().trim();

                if (e->getStringAttribute ("prefix") == "xdg")
                {
                    if (isReadableAbsolutePath (dataHome) && ! folder.startsWithChar ('/'))
                        folders.add (juce::File (juce::String::fromUTF8 (dataHome)).getChildFile (folder).getFullPathName());
                }
                else if (folder.startsWithChar ('/'))
                {
                    folders.add (folder);
                }
            }

            break;   // JUCE reads the first it finds
        }

        folders.removeDuplicates (false);
        return folders;
    }

    // Whether JUCE's own choice of font folders would make a path from bytes
    // it cannot read: JUCE_FONT_PATH itself, else the home ("~/.fonts", and
    // "~/.local/share" for the data folder) and XDG_DATA_HOME.
    bool fontScanWouldReadUnreadablePaths()
    {
        const char* fontPath = std::getenv ("JUCE_FONT_PATH");

        if (fontPath != nullptr && juce::String::fromUTF8 (fontPath).trim().isNotEmpty())
            return ! WellFormedUtf8::check (fontPath)
                   || (! UserFolders::isHomeUsable() && juce::String::fromUTF8 (fontPath).contains ("~"));

        if (! UserFolders::isHomeUsable())
            return true;

        const char* dataHome = std::getenv ("XDG_DATA_HOME");
        return dataHome != nullptr && *dataHome != 0 && ! isReadableAbsolutePath (dataHome);
    }

    juce::Typeface::Ptr typefaceFromResource (const char* resourceName)
    {
        auto resource = getEmbeddedResource (resourceName);
        return EmbeddedFonts::createTypefaceFromFontData (resource.data, (size_t) juce::jmax (0, resource.size));
    }
}

namespace EmbeddedFonts
{
    void keepFontScanOnReadablePaths()
    {
        static std::once_flag once;

        std::call_once (once, []
        {
            // JUCE_FONT_PATH is checked before anything else, so JUCE is given
            // the folders itself. The environment belongs to the whole process
            // (a host's, for the plug-in): it is only changed for a home or a
            // data folder JUCE cannot read, where JUCE would write past the end
            // of its copy of the path.
            if (! fontScanWouldReadUnreadablePaths())
                return;

            auto folders = fontsConfFoldersWithoutTheHome();

            if (folders.isEmpty())
                folders.add ("/usr/X11R6/lib/X11/fonts");   // where JUCE looks when it finds none

            ::setenv ("JUCE_FONT_PATH", folders.joinIntoString (";").toRawUTF8(), 1);
        });
    }

    juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t size)
    {
        keepFontScanOnReadablePaths();

        if (! freeTypeAccepts (data, size))
            return {};

        auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);

        // A typeface without a name is JUCE's placeholder for a face it could not
        // use: treat it as none.
        if (typeface == nullptr || typeface->getName().isEmpty())
            return {};

        return typeface;
    }

    juce::Font makeFont (juce::Typeface::Ptr typeface, float height, bool bold)
    {
        if (typeface != nullptr)
            return juce::Font (typeface).withHeight (height);

        return juce::Font (juce::Font::getDefaultSansSerifFontName(), height,
                           bold ? juce::Font::bold : juce::Font::plain);
    }
}

juce::Typeface::Ptr getMontserratMediumTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("MontserratMedium_ttf");
    return typeface;
}

juce::Typeface::Ptr getMontserratLightTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("MontserratLight_ttf");
    return typeface;
}

juce::Typeface::Ptr getMontserratBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("MontserratBold_ttf");
    return typeface;
}

juce::Typeface::Ptr getJostTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("JostBlack_ttf");
    return typeface;
}

juce::Font makeMontserratMediumFont (float height) { return EmbeddedFonts::makeFont (getMontserratMediumTypeface(), height, false); }
juce::Font makeMontserratLightFont (float height)  { return EmbeddedFonts::makeFont (getMontserratLightTypeface(), height, false); }
juce::Font makeMontserratBoldFont (float height)   { return EmbeddedFonts::makeFont (getMontserratBoldTypeface(), height, true); }
juce::Font makeJostFont (float height)             { return EmbeddedFonts::makeFont (getJostTypeface(), height, false); }
