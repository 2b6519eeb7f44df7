#pragma once

#include <juce_graphics/juce_graphics.h>

// The four embedded typefaces and the fonts made from them. Each typeface is
// created once per process, on first use, and is null when its data cannot be
// read; the font factories then fall back to JUCE's default sans-serif face.
// Message thread (the one-time creation itself is thread-safe).

juce::Typeface::Ptr getMontserratMediumTypeface();
juce::Typeface::Ptr getMontserratLightTypeface();
juce::Typeface::Ptr getMontserratBoldTypeface();
juce::Typeface::Ptr getJostTypeface();

juce::Font makeMontserratMediumFont (float height);
juce::Font makeMontserratLightFont (float height);
juce::Font makeMontserratBoldFont (float height);
juce::Font makeJostFont (float height);

namespace EmbeddedFonts
{
    // JUCE scans its font folders once, when the first typeface is made:
    // those JUCE_FONT_PATH names, else those of fonts.conf, where "~/.fonts"
    // and the XDG data folder's "fonts" ($XDG_DATA_HOME, else
    // "~/.local/share") are made from the home. For a home or data folder
    // that is not an absolute, well-formed path, JUCE's copy of it can write
    // past its buffer, so JUCE is then given the list itself: fonts.conf's
    // folders outside them. Call before anything makes a typeface or measures
    // text; every typeface made here calls it first.
    void keepFontScanOnReadablePaths();

    // A typeface from TrueType bytes, or null when FreeType rejects them. JUCE
    // 7 would dereference a null face for such bytes, so they are opened with
    // FreeType first and only handed to JUCE when that succeeds.
    juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t size);

    // The font a factory builds: the typeface at the height (bold only marks
    // the font, the typeface already is the bold cut), or JUCE's default
    // sans-serif at that height and style when the typeface is null.
    juce::Font makeFont (juce::Typeface::Ptr typeface, float height, bool bold);
}
