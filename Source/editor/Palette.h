#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours. Every visible part of the editor draws with these
// greys and the red accent; the values are parsed once from their ARGB strings.
namespace Palette
{
    inline const juce::Colour panel      = juce::Colour::fromString ("#FF383838"); // idle fill of buttons and knobs, bar and popup backgrounds
    inline const juce::Colour panelHover = juce::Colour::fromString ("#FF4C4C4C"); // hovered fill, popup-menu background
    inline const juce::Colour flash      = juce::Colour::fromString ("#FF7A7A7A"); // click flashes
    inline const juce::Colour field      = juce::Colour::fromString ("#FF2D2D2D"); // text fields, meter tracks, unlit info buttons
    inline const juce::Colour deep       = juce::Colour::fromString ("#FF161616"); // darkest overlay shade
    inline const juce::Colour track      = juce::Colour::fromString ("#FF2D2D2D"); // slider tracks
    inline const juce::Colour accent     = juce::Colour::fromString ("#FFD90429"); // red: "OFF" text, lit phase-invert button
}

// Literals that recur across the editor but are not part of the palette proper.
namespace UiColours
{
    inline const juce::Colour offWhite     = juce::Colour::fromString ("FFF2F0E9"); // warm text
    inline const juce::Colour nearBlack    = juce::Colour::fromString ("FF1C1C1C"); // highlights
    inline const juce::Colour dimText      = juce::Colour::fromString ("FF8E8E8E");
    inline const juce::Colour dialogAccent = juce::Colour::fromString ("#FFD368AC"); // dialog pink
}
