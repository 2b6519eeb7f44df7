#pragma once

#include <juce_graphics/juce_graphics.h>

// One painter for every floating panel (dialogs, info and tuner cards, menus):
// a rounded card with two soft shadow layers, a body gradient, a top sheen, a
// bottom shade and a thin outline. The blurred shadow images are made once per
// size, corner, blur and colour and kept for the life of the process.
// Message thread only: the shadow cache has no lock.

struct CardStyle
{
    juce::Colour keyShadowColour     { juce::Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 122) };
    int          keyShadowRadius     = 52;
    float        keyShadowSpread     = 8.0f;
    float        keyShadowOffsetY    = 16.0f;
    juce::Colour ambientShadowColour { juce::Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 59) };
    int          ambientShadowRadius = 32;
    float        ambientShadowSpread = 4.0f;
    float        ambientShadowOffsetY = 5.0f;
    juce::Colour fillTop             { juce::Colour::fromFloatRGBA (0.06f, 0.06f, 0.07f, 0.87f) };
    juce::Colour fillBottom          { juce::Colour::fromFloatRGBA (0.01f, 0.01f, 0.02f, 0.82f) };
    juce::Colour outline             { juce::Colours::white.withAlpha (0.18f) };
    juce::Colour sheen               { juce::Colours::white.withAlpha (0.08f) };
    juce::Colour bottomShade         { juce::Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 61) };
    float        cornerRadius        = 18.0f;
    float        outlineThickness    = 1.0f;
};

// Paints the card over bounds; leaves the graphics state as it found it.
void drawCard (juce::Graphics&, juce::Rectangle<float> bounds, const CardStyle&);

// One shadow layer: the cached blurred image of the area grown by spread,
// moved down by offsetY, drawn as an alpha mask with the context's current fill.
void drawCachedShadow (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius,
                       juce::Colour colour, int blurRadius, float spread, float offsetY);

// The cached shadow image for the key; rendered and kept on a miss. The
// reference stays valid until the process exits.
const juce::Image& getShadowImage (int width, int height, float cornerRadius, juce::Colour colour, int blurRadius);

// A new, uncached shadow image: the rounded rectangle in the colour, on a
// transparent margin of max (2 x blur + 6, 6), blurred with blur (2..254).
juce::Image renderShadowImage (int width, int height, float cornerRadius, juce::Colour colour, int blurRadius);

// Stack Blur of the image in place: a horizontal then a vertical pass, edge
// pixels repeated. ARGB, RGB and single-channel images.
void stackBlur (juce::Image&, int radius);

namespace CardPainterDetail
{
    // How many shadow images the process holds (for tests).
    size_t getShadowCacheSize();

    // How many shadow images have been rendered since start-up (for tests).
    size_t getShadowRenderCount();
}
