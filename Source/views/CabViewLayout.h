#pragma once

#include "parameters/ParameterTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// The cabs page's design: every control of the page, the parameter it drives
// and where it sits, in the page's own coordinates (992 x 576; the editor shows
// the page at y = 144). The view builds, binds and lays itself out from these
// tables, and the image tool draws the page's background, the EQ card's fader
// thumbs and the two switch lamps from them (at twice the size), so every
// invisible switch and fader lies on its painted counterpart.
namespace CabViewLayout
{
    // A rectangle that can live in a constexpr table.
    struct Box
    {
        int x = 0, y = 0, width = 0, height = 0;

        constexpr int getRight() const noexcept   { return x + width; }
        constexpr int getBottom() const noexcept  { return y + height; }
        juce::Rectangle<int> toRectangle() const  { return { x, y, width, height }; }
        juce::Rectangle<float> toFloat() const    { return toRectangle().toFloat(); }
    };

    constexpr int pageWidth = 992, pageHeight = 576;

    // Embedded picture names.
    constexpr const char* backgroundImage = "CAB_BG_png";
    constexpr const char* eqLampImage     = "CAB_EQLED_ON_png";
    constexpr const char* unmudLampImage  = "CAB_ZORBLLED_ON_png";

    //==============================================================================
    // The upper half: the EQ card, and under it the two large switches whose lit
    // lamps are pictures stretched over them. The EQ switch shows the equaliser
    // on (cabEqBypass off); the UNMUD switch is bound to unmudOn.
    constexpr Box eqCard      { 16, 16, 960, 272 };
    constexpr Box eqSwitch    { 345, 287, 112, 96 };
    constexpr Box unmudSwitch { 544, 287, 112, 96 };

    // The UNMUD switch's area repainted when the UNMUD activity moves: its
    // bounds grown by this much on every side.
    constexpr int unmudActivityMargin = 24;

    //==============================================================================
    // The lower half: the two cabinet slots, RANDO between their selectors, and
    // the blend and ROOM sliders between their controls.
    struct Slot
    {
        Param index, on, phase, volume, delay;
        Box selector, volumeKnob, onButton, phaseButton, delayKnob;
    };

    constexpr std::array<Slot, 2> slots {{
        { Param::cab1Index, Param::cab1On, Param::cab1PhaseFlip, Param::cab1Vol, Param::cab1Delay,
          { 48, 392, 384, 40 }, { 104, 448, 64, 64 }, { 184, 456, 40, 40 }, { 240, 456, 40, 40 }, { 296, 448, 64, 64 } },
        { Param::cab2Index, Param::cab2On, Param::cab2PhaseFlip, Param::cab2Vol, Param::cab2Delay,
          { 560, 392, 384, 40 }, { 616, 448, 64, 64 }, { 696, 456, 40, 40 }, { 752, 456, 40, 40 }, { 808, 448, 64, 64 } },
    }};

    constexpr Box randoButton { 448, 392, 96, 40 };

    // Each knob's caption ("VOL", "DELAY", or the value while it moves), centred
    // under its knob.
    constexpr int knobLabelWidth = 96, knobLabelHeight = 16;

    constexpr Box knobLabel (Box knob)
    {
        return { knob.x + knob.width / 2 - knobLabelWidth / 2, knob.getBottom(), knobLabelWidth, knobLabelHeight };
    }

    constexpr const char* volumeCaption = "VOL";
    constexpr const char* delayCaption  = "DELAY";

    // The blend ("XY") and ROOM sliders, each with its label right below it at
    // the slider's x and width.
    constexpr Box blendSlider { 400, 464, 192, 22 };
    constexpr Box roomSlider  { 400, 512, 192, 22 };
    constexpr int sliderLabelHeight = 24;

    constexpr Box sliderLabel (Box slider)
    {
        return { slider.x, slider.getBottom(), slider.width, sliderLabelHeight };
    }

    constexpr const char* roomCaption = "ROOM";

    // Drag distances in pixels for the whole range, without and with Shift.
    constexpr int delayKnobDragPixels = 2200, delayKnobFineDragPixels = 17600;
    constexpr int sliderDragPixels = 425, sliderFineDragPixels = 3400;

    //==============================================================================
    // The EQ card, in the card's own coordinates: eleven vertical faders drawn
    // as thumb pictures. Faders 0 to 9 make the EQ section, fader 10 the UNMUD
    // section; a section's thumbs are lit while it is on.
    enum class Thumb { green, white, pink, off };

    constexpr const char* thumbImage (Thumb t)
    {
        return t == Thumb::green ? "CAB_SLIDER_GREEN_png"
             : t == Thumb::white ? "CAB_SLIDER_WHITE_png"
             : t == Thumb::pink  ? "CAB_SLIDER_PINK_png"
                                 : "CAB_SLIDER_OFF_png";
    }

    struct Fader
    {
        Param parameter;
        const char* label;
        const char* tooltip;
        Thumb litThumb;
        float column;          // the fader's centre, in columns of 16 px
    };

    constexpr std::array<Fader, 11> faders {{
        { Param::cabEqHPF,    "HPF",    "High-pass cutoff (post-cab)",        Thumb::green, 6.0f },
        { Param::eq60,        "60 Hz",  "60 Hz bell",                         Thumb::white, 11.0f },
        { Param::eq125,       "125 Hz", "125 Hz bell",                        Thumb::white, 16.0f },
        { Param::eq250,       "250 Hz", "250 Hz bell",                        Thumb::white, 20.5f },
        { Param::eq500,       "500 Hz", "500 Hz bell",                        Thumb::white, 25.0f },
        { Param::eq1k,        "1 kHz",  "1 kHz bell",                         Thumb::white, 30.0f },
        { Param::eq2k,        "2 kHz",  "2 kHz bell",                         Thumb::white, 35.0f },
        { Param::eq4k,        "4 kHz",  "4 kHz bell",                         Thumb::white, 39.5f },
        { Param::eq8k,        "8 kHz",  "8 kHz bell",                         Thumb::white, 44.0f },
        { Param::cabEqLPF,    "LPF",    "Low-pass cutoff (post-cab)",         Thumb::green, 49.0f },
        { Param::unmudThresh, "UNMUD",  "UNMUD threshold (0\xe2\x80\xa6-24 dB)", Thumb::pink,  54.0f },
    }};

    constexpr int numFaders = (int) faders.size();
    constexpr int numEqFaders = 10;            // faders 0..9; fader 10 is UNMUD's
    constexpr int unmudFader = 10;

    constexpr bool isUnmudFader (int index)   { return index >= numEqFaders; }

    constexpr int columnWidth = 16;

    // The fader's centre line: round (16 x column); the columns are whole or half.
    constexpr int faderCentreX (int index)
    {
        return (int) (faders[(size_t) index].column * (float) columnWidth + 0.5f);
    }

    constexpr int faderWidth = 48, faderTop = 24, faderHeight = 224;
    constexpr int faderLabelWidth = 112, faderLabelTop = 228, faderLabelHeight = 16;

    constexpr Box faderBounds (int index)
    {
        return { faderCentreX (index) - faderWidth / 2, faderTop, faderWidth, faderHeight };
    }

    constexpr Box faderLabelBounds (int index)
    {
        return { faderCentreX (index) - faderLabelWidth / 2, faderLabelTop, faderLabelWidth, faderLabelHeight };
    }

    // The thumb picture's square: 96 x 96 around the fader's centre line, its
    // top at 176 at the bottom of the range and at 0 at the top. So the thumb's
    // centre travels from y = 224 down at the range's start to y = 48.
    constexpr int thumbSize = 96;
    constexpr float thumbTravel = 176.0f;

    inline juce::Rectangle<float> thumbSquare (int index, float proportion)
    {
        const auto fader = faderBounds (index);
        const auto p = juce::jlimit (0.0f, 1.0f, proportion);
        return { (float) (fader.x + fader.width / 2 - thumbSize / 2), thumbTravel - thumbTravel * p,
                 (float) thumbSize, (float) thumbSize };
    }

    // The thumb's centre at the two ends of the travel, card y.
    constexpr float thumbCentreTop    = (float) thumbSize * 0.5f;
    constexpr float thumbCentreBottom = thumbTravel + (float) thumbSize * 0.5f;

    // The page coordinates of a rectangle of the card.
    inline juce::Rectangle<float> cardToPage (juce::Rectangle<float> r)
    {
        return r.translated ((float) eqCard.x, (float) eqCard.y);
    }
}
