#pragma once

#include "parameters/ParameterTable.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Where everything on the pedals page sits, in the page's own design
// coordinates (992 x 576; the editor puts the page at y = 144). The view builds,
// binds and lays out its controls from these tables, and the image tool draws
// the pedal board from them (at twice the size), so every invisible footswitch,
// LED and knob lies on its painted counterpart.
namespace PedalsLayout
{
    // A rectangle that can live in a constexpr table.
    struct Box
    {
        int x = 0, y = 0, width = 0, height = 0;

        juce::Rectangle<int> toRectangle() const { return { x, y, width, height }; }
        juce::Rectangle<float> toFloat() const { return toRectangle().toFloat(); }
        juce::Point<float> centre() const { return toFloat().getCentre(); }
    };

    constexpr int pageWidth = 992, pageHeight = 576;

    // Knob positions are whole grid cells.
    constexpr int gridStep = 16;

    // The knob pictures are drawn at two thirds of their pixel size: the
    // embedded ones are 121 x 121, so the knobs are 81 x 81. A knob whose
    // picture failed to load keeps that design size.
    constexpr int knobImageSize = 121;
    constexpr double knobImageReduction = 1.5;

    // The knob size for a picture of that width or height: divided by the
    // reduction and rounded to the nearest integer, ties to even.
    inline int knobSizeForImage (int imageSize)
    {
        return (int) std::nearbyint ((double) imageSize / knobImageReduction);
    }

    inline int designKnobSize() { return knobSizeForImage (knobImageSize); }

    // The view leaves the sliders' rotary arc at JUCE's default, from 1.2 pi to
    // 2.8 pi clockwise from twelve o'clock; the painted scales follow it.
    constexpr float knobArcStart = juce::MathConstants<float>::pi * 1.2f;
    constexpr float knobArcEnd = juce::MathConstants<float>::pi * 2.8f;

    //==============================================================================
    enum class Pedal { kami, raiju, shi };
    constexpr int numPedals = 3;

    // Embedded picture names.
    constexpr const char* backgroundImage = "QOR_PEDALS_BG_png";

    // One stomp box: its print, its on switch, and where its footswitch, LED and
    // pressed-footswitch picture go. The body is the painted enclosure on the
    // board (for the pictures only; the view places no component there).
    struct PedalSpec
    {
        Pedal pedal;
        const char* name;             // printed on the box
        const char* kind;             // printed under the name
        Param power;                  // the footswitch's switch
        Box footswitch;               // invisible button over the painted footswitch
        Box led;                      // clickable LED, lit while the pedal is on
        Box pressedSwitch;            // where the pressed-footswitch picture is drawn
        const char* knobImage;
        const char* ledImage;
        const char* pressedImage;
        Box body;
    };

    // In building order: KAMI, RAIJU, SHI. SHI's pressed picture is drawn at
    // (800, 320), inside its larger 64 x 64 footswitch area, where the painted
    // footswitch is.
    constexpr PedalSpec pedals[numPedals] = {
        { Pedal::kami,  "KAMI",  "COMPRESSOR", Param::dynaCompMode,
          { 144, 240, 48, 48 }, { 88, 400, 56, 64 },  { 144, 240, 48, 48 },
          "QOR_PEDALS_CMP_KNOB_png", "QOR_PEDALS_CMP_LED_png", "QOR_PEDALS_CMP_TOGGLE_png",
          { 56, 88, 224, 400 } },
        { Pedal::raiju, "RAIJU", "OVERDRIVE",  Param::tsDriveMode,
          { 480, 384, 48, 48 }, { 464, 152, 64, 64 }, { 480, 384, 48, 48 },
          "QOR_PEDALS_OD_KNOB_png",  "QOR_PEDALS_OD_LED_png",  "QOR_PEDALS_OD_TOGGLE_png",
          { 376, 48, 240, 456 } },
        { Pedal::shi,   "SHI",   "PARALLEL DRIVE", Param::qorOn,
          { 792, 304, 64, 64 }, { 784, 256, 80, 80 }, { 800, 320, 48, 48 },
          "QOR_PEDALS_S_KNOB_png",   "QOR_PEDALS_S_LED_png",   "QOR_PEDALS_S_TOGGLE_png",
          { 696, 48, 256, 400 } },
    };

    constexpr const PedalSpec& specOf (Pedal p) { return pedals[(int) p]; }

    //==============================================================================
    // The knobs, in building order; x and y are grid cells.
    struct KnobSpec
    {
        Pedal pedal;
        Param parameter;
        int column, row;
        const char* label;   // printed under the knob

        Box bounds (int size) const { return { column * gridStep, row * gridStep, size, size }; }
        Box designBounds() const { return bounds (designKnobSize()); }
    };

    constexpr KnobSpec knobs[] = {
        { Pedal::kami,  Param::compPedalCompression, 5,  8,  "COMP" },
        { Pedal::kami,  Param::compPedalOutput,      11, 8,  "LEVEL" },
        { Pedal::raiju, Param::overdrivePedalDrive,  25, 5,  "DRIVE" },
        { Pedal::raiju, Param::overdrivePedalTone,   25, 12, "TONE" },
        { Pedal::raiju, Param::overdrivePedalVolume, 32, 5,  "LEVEL" },
        { Pedal::raiju, Param::overdrivePedalBite,   32, 12, "BITE" },
        { Pedal::shi,   Param::qorDriveDb,           45, 5,  "DRIVE" },
        { Pedal::shi,   Param::qorAmount,            53, 5,  "AMOUNT" },
        { Pedal::shi,   Param::qorFreq,              49, 10, "FREQ" },
    };

    //==============================================================================
    // RAIJU's mode switch: an invisible area over the painted switch that flips
    // the voicing with any mouse button. The background shows the switch at
    // VINTAGE; the mode picture, drawn over it while the mode is off, at MODERN.
    constexpr Param modeSwitchParameter = Param::overdrivePedalVintageMode;
    constexpr Box modeSwitchArea { 472, 304, 48, 48 };
    constexpr const char* modeSwitchImage = "QOR_PEDALS_OD_SWITCH_png";
}
