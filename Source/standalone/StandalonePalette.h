#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce::qorvane_standalone
{
    // The standalone program's own colours (banner, settings card, device
    // selector), parsed once from their ARGB strings.
    namespace StandalonePalette
    {
        inline const Colour background  = Colour::fromString ("#FF161616"); // banner background
        inline const Colour text        = Colour::fromString ("#FFE6E7E8"); // labels, toggle text, lit meter segments
        inline const Colour list        = Colour::fromString ("#FF1A1A1A"); // list boxes
        inline const Colour card        = Colour::fromString ("#FF2A2A2A"); // settings card divider
        inline const Colour button      = Colour::fromString ("#FF2D2D2D"); // idle button fill, banner rule
        inline const Colour buttonHover = Colour::fromString ("#FF4C4C4C"); // hovered fills, menu highlight, separators
        inline const Colour control     = Colour::fromString ("#FF282828"); // combo boxes, tick boxes, unlit meter segments, menus
        inline const Colour accent      = Colour::fromString ("#FFD368AC"); // focus outline, scroll thumb, ticks
        inline const Colour accentHover = Colour::fromString ("#FFDC91C2");
        inline const Colour danger      = Colour::fromString ("#FF952020"); // muted input, REC, top meter segment
        inline const Colour dangerHover = Colour::fromString ("#FFB03030");
        inline const Colour textDim     = Colour::fromString ("#FF8A8A8A"); // disabled tick
    }
}
