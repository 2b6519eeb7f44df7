#include "EmbeddedFonts.h"

#include "processor/EmbeddedResources.h"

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

    juce::Typeface::Ptr typefaceFromResource (const char* resourceName)
    {
        auto resource = getEmbeddedResource (resourceName);
        return EmbeddedFonts::createTypefaceFromFontData (resource.data, (size_t) juce::jmax (0, resource.size));
    }
}

namespace EmbeddedFonts
{
    juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t size)
    {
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
