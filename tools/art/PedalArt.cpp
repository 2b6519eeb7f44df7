// The pedals page's images: the pedal board with its three stomp boxes (KAMI, a
// blue compressor with a paper name plate; RAIJU, an amber overdrive with its
// VINTAGE / MODERN slide switch; SHI, a crimson parallel drive), each box's
// knob, its lit LED and its pressed footswitch, and RAIJU's switch at MODERN.
// Everything that a control lies over is placed from the view's own layout.

#include "ArtKit.h"
#include "ArtPages.h"

#include "editor/Palette.h"
#include "views/PedalsViewLayout.h"

#include <cmath>

namespace
{
    using namespace ArtKit;
    using PedalsLayout::Pedal;

    constexpr float pi = juce::MathConstants<float>::pi;

    //==============================================================================
    // Sizes of the painted parts, 1x pixels.
    constexpr float knobFace = 60.0f;          // the knob's square inside its 81 px picture
    constexpr float scaleInner = 32.5f;        // the printed scale around a knob
    constexpr float scaleOuter = 37.0f;
    constexpr int scaleTicks = 11;
    constexpr float labelGap = 39.0f;          // from a knob's centre down to its label's top
    constexpr float footswitchRadius = 15.0f;  // the hex nut is 1.5 times this: 45 px across
    constexpr float ledRadius = 6.0f;
    constexpr float ledGlowReach = 24.0f;

    const juce::Colour ledRed { 0xffff2a1f };

    // One stomp box's finish.
    struct Finish
    {
        StompBox box;
        juce::Colour ink;        // the print
        Knob knob;
        const char* seed;
    };

    Finish finishOf (Pedal pedal)
    {
        switch (pedal)
        {
            case Pedal::kami:
                return { StompBox { juce::Colour (0xff264377), 8.0f, 2.5f, 0.022f },
                         UiColours::offWhite,
                         Knob { juce::Colour (0xff151516), juce::Colour (0xff2b2c2e), UiColours::offWhite },
                         "kami enclosure" };

            case Pedal::raiju:
                return { StompBox { juce::Colour (0xffd99b1e), 8.0f, 2.5f, 0.02f },
                         juce::Colour (0xff17140f),
                         Knob { juce::Colour (0xff141414), juce::Colour (0xff262627), juce::Colour (0xfff4e7c4) },
                         "raiju enclosure" };

            case Pedal::shi:
                break;
        }

        return { StompBox { juce::Colour (0xff8c1526), 8.0f, 2.5f, 0.024f },
                 UiColours::offWhite,
                 Knob { juce::Colour (0xff7c7f83), juce::Colour (0xffc6c8cb), juce::Colour (0xff181818), 0.7f, 0.05f },
                 "shi enclosure" };
    }

    juce::Path roundedRect (juce::Rectangle<float> area, float corner)
    {
        juce::Path p;
        p.addRoundedRectangle (area, corner);
        return p;
    }

    // Where the painted footswitch of a pedal is: under its pressed picture,
    // which lies inside the footswitch's hit area.
    juce::Point<float> footswitchCentre (const PedalsLayout::PedalSpec& pedal)
    {
        return pedal.pressedSwitch.centre();
    }

    //==============================================================================
    // The board: dark loop fabric between two brushed aluminium rails.
    constexpr float railHeight = 14.0f;

    void drawBoard (juce::Graphics& g, juce::Rectangle<float> area)
    {
        juce::Path whole;
        whole.addRectangle (area);
        fillTolex (g, whole, Tolex { juce::Colour (0xff1c1c1e), 0.07f, 0.02f, 0.9f }, seedFor ("pedal board fabric"));

        // The light from the top left pools on the board and falls off to the right.
        juce::ColourGradient pool (juce::Colours::white.withAlpha (0.04f), area.getTopLeft(),
                                   juce::Colours::white.withAlpha (0.0f), area.getTopLeft() + juce::Point<float> (760.0f, 0.0f), true);
        g.setGradientFill (pool);
        g.fillRect (area);

        for (auto rail : { area.withHeight (railHeight), area.withTop (area.getBottom() - railHeight) })
        {
            const auto shape = roundedRect (rail, 1.0f);
            drawSoftShadow (g, shape, 4.0f, { 0.0f, 3.0f }, juce::Colours::black.withAlpha (0.6f));
            fillBrushedMetal (g, shape, BrushedMetal { juce::Colour (0xff8d8f92), 0.04f, 0.015f, 90.0f, 0.1f },
                              seedFor (rail.getY() < 1.0f ? "board back rail" : "board front rail"));
            drawBevel (g, shape, 1.0f, 0.35f, true);

            for (float x = 24.0f; x < area.getRight(); x += 236.0f)
                drawScrew (g, { x, rail.getCentreY() }, 3.5f, 0.3f + x * 0.01f, ScrewHead::phillips);
        }
    }

    //==============================================================================
    // Patch cables: the chain runs KAMI, RAIJU, SHI, left to right, with the
    // jacks on the boxes' sides.
    struct Jack
    {
        juce::Point<float> socket;   // where the plug meets the box
        float outward;               // -1 on a left side, +1 on a right side
    };

    Jack jackOn (const PedalsLayout::PedalSpec& pedal, bool rightSide, float height)
    {
        const auto body = pedal.body.toFloat();
        return { { rightSide ? body.getRight() : body.getX(), body.getY() + height }, rightSide ? 1.0f : -1.0f };
    }

    constexpr float plugLength = 16.0f;
    constexpr float cableWidth = 6.0f;

    juce::Point<float> cableEnd (const Jack& jack)
    {
        return jack.socket + juce::Point<float> (jack.outward * plugLength, 0.0f);
    }

    void drawCable (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float sag)
    {
        juce::Path cable;
        cable.startNewSubPath (from);
        const auto dx = (to.x - from.x) * 0.45f;
        cable.cubicTo (from + juce::Point<float> (dx, sag), to - juce::Point<float> (dx, -sag), to);

        drawSoftShadow (g, strokeOutline (cable, cableWidth), 3.0f, { 2.0f, 4.0f }, juce::Colours::black.withAlpha (0.7f));
        strokePath (g, cable, cableWidth, juce::Colour (0xff0d0d0e));

        // A lit edge along the upper side of the cable.
        juce::Path lit (cable);
        lit.applyTransform (juce::AffineTransform::translation (-0.8f, -1.2f));
        strokePath (g, lit, 1.0f, juce::Colours::white.withAlpha (0.18f));
    }

    // A right-angle plug: a knurled metal barrel into the socket and a black boot.
    void drawPlug (juce::Graphics& g, const Jack& jack)
    {
        const auto s = jack.socket;
        const auto barrel = juce::Rectangle<float> (jack.outward > 0 ? s.x : s.x - 8.0f, s.y - 5.0f, 8.0f, 10.0f);
        const auto boot = juce::Rectangle<float> (jack.outward > 0 ? s.x + 7.0f : s.x - plugLength, s.y - 6.0f, 9.0f, 12.0f);

        drawSoftShadow (g, roundedRect (barrel.getUnion (boot), 2.0f), 2.5f, { 1.5f, 2.5f }, juce::Colours::black.withAlpha (0.6f));

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd8d8d6), barrel.getX(), barrel.getY(),
                                                 juce::Colour (0xff55565a), barrel.getX(), barrel.getBottom(), false));
        g.fillRoundedRectangle (barrel, 1.5f);

        g.setColour (juce::Colours::black.withAlpha (0.25f));

        for (float x = barrel.getX() + 2.0f; x < barrel.getRight() - 1.0f; x += 2.0f)
            g.fillRect (x, barrel.getY() + 1.0f, 1.0f, barrel.getHeight() - 2.0f);

        const auto bootShape = roundedRect (boot, 3.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3c), boot.getX(), boot.getY(),
                                                 juce::Colour (0xff111112), boot.getX(), boot.getBottom(), false));
        g.fillPath (bootShape);
        drawBevel (g, bootShape, 1.0f, 0.18f, true);
    }

    void drawPatchCables (juce::Graphics& g, juce::Rectangle<float> area, bool plugs)
    {
        const auto& kami = PedalsLayout::specOf (Pedal::kami);
        const auto& raiju = PedalsLayout::specOf (Pedal::raiju);
        const auto& shi = PedalsLayout::specOf (Pedal::shi);

        const Jack jacks[] = {
            jackOn (kami, false, 96.0f),   // the guitar comes in here
            jackOn (kami, true, 96.0f),
            jackOn (raiju, false, 120.0f),
            jackOn (raiju, true, 120.0f),
            jackOn (shi, false, 96.0f),
            jackOn (shi, true, 96.0f),     // and goes on to the amp from here
        };

        if (plugs)
        {
            for (const auto& jack : jacks)
                drawPlug (g, jack);

            return;
        }

        drawCable (g, { area.getX() - 10.0f, cableEnd (jacks[0]).y + 70.0f }, cableEnd (jacks[0]), 10.0f);
        drawCable (g, cableEnd (jacks[1]), cableEnd (jacks[2]), 64.0f);
        drawCable (g, cableEnd (jacks[3]), cableEnd (jacks[4]), 58.0f);
        drawCable (g, cableEnd (jacks[5]), { area.getRight() + 10.0f, cableEnd (jacks[5]).y + 90.0f }, 20.0f);
    }

    //==============================================================================
    // Print and parts on a box.

    TextStyle knobLabelStyle (juce::Colour ink)
    {
        return { Face::montserratBold, 10.0f, ink, juce::Justification::centred, 0.08f };
    }

    // The printed scale of a knob over the slider's arc, and its name under it.
    void drawKnobPrint (juce::Graphics& g, const PedalsLayout::KnobSpec& knob, juce::Colour ink)
    {
        const auto centre = knob.designBounds().centre();
        juce::Path ticks;

        for (int i = 0; i < scaleTicks; ++i)
        {
            const auto angle = PedalsLayout::knobArcStart
                             + (PedalsLayout::knobArcEnd - PedalsLayout::knobArcStart) * (float) i / (float) (scaleTicks - 1);
            const auto major = i == 0 || i == scaleTicks / 2 || i == scaleTicks - 1;
            ticks.startNewSubPath (centre.getPointOnCircumference (scaleInner, angle));
            ticks.lineTo (centre.getPointOnCircumference (major ? scaleOuter + 1.5f : scaleOuter, angle));
        }

        strokePath (g, ticks, 2.0f, ink.withMultipliedAlpha (0.85f));

        drawKnobShadow (g, centre, knobFace * 0.5f * 0.88f);

        drawLabel (g, knob.label, { centre.x - 40.0f, centre.y + labelGap, 80.0f, 13.0f }, knobLabelStyle (ink));
    }

    // RAIJU's slide switch: a chrome frame round a dark slot, the nub at the
    // VINTAGE (left) or MODERN (right) end.
    void drawSlideSwitch (juce::Graphics& g, juce::Point<float> centre, bool modern, bool withShadow)
    {
        const auto frame = juce::Rectangle<float> (44.0f, 24.0f).withCentre (centre);
        const auto slot = frame.reduced (4.0f, 5.0f);
        const auto frameShape = roundedRect (frame, 4.0f);

        if (withShadow)
            drawSoftShadow (g, frameShape, 3.0f, { 1.5f, 2.5f }, juce::Colours::black.withAlpha (0.6f));

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe6e6e4), frame.getTopLeft(),
                                                 juce::Colour (0xff4c4d50), frame.getBottomRight(), false));
        g.fillPath (frameShape);
        drawBevel (g, frameShape, 1.0f, 0.3f, true);

        const auto slotShape = roundedRect (slot, 2.5f);
        g.setColour (juce::Colour (0xff0c0c0d));
        g.fillPath (slotShape);
        drawInnerShadow (g, slotShape, 2.0f, { 1.0f, 1.5f }, juce::Colours::black);

        const auto nub = juce::Rectangle<float> (17.0f, slot.getHeight() + 2.0f)
                             .withCentre ({ modern ? slot.getRight() - 9.0f : slot.getX() + 9.0f, slot.getCentreY() });
        const auto nubShape = roundedRect (nub, 2.0f);
        drawSoftShadow (g, nubShape, 1.5f, { 1.0f, 1.5f }, juce::Colours::black.withAlpha (0.7f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f2f0), nub.getTopLeft(),
                                                 juce::Colour (0xff6a6b6e), nub.getBottomRight(), false));
        g.fillPath (nubShape);
        drawBevel (g, nubShape, 1.0f, 0.35f, true);

        // Grip ridges across the nub.
        for (int i = -1; i <= 1; ++i)
        {
            const auto x = nub.getCentreX() + 3.5f * (float) i;
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillRect (x, nub.getY() + 3.0f, 1.0f, nub.getHeight() - 6.0f);
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillRect (x + 1.0f, nub.getY() + 3.0f, 1.0f, nub.getHeight() - 6.0f);
        }
    }

    // A lit LED as it shows over the painted (unlit) one: the glow round the
    // bezel and the shining lens. The bezel itself is the background's.
    void drawLitLamp (juce::Graphics& g, juce::Point<float> centre, juce::Colour colour)
    {
        {
            juce::Path glowArea (circle (centre, ledGlowReach));
            glowArea.addPath (circle (centre, ledRadius * 1.45f));
            glowArea.setUsingNonZeroWinding (false);

            juce::ColourGradient glow (colour.withAlpha (0.6f), centre, colour.withAlpha (0.0f),
                                       centre + juce::Point<float> (ledGlowReach, 0.0f), true);
            glow.addColour (0.35, colour.withAlpha (0.28f));
            g.setGradientFill (glow);
            g.fillPath (glowArea);
        }

        juce::ColourGradient body (colour.interpolatedWith (juce::Colours::white, 0.75f), centre,
                                   colour.darker (0.3f), centre + juce::Point<float> (ledRadius, 0.0f), true);
        body.addColour (0.55, colour);
        g.setGradientFill (body);
        g.fillPath (circle (centre, ledRadius));

        const auto spot = centre + juce::Point<float> (-0.36f, -0.42f) * ledRadius;
        juce::ColourGradient highlight (juce::Colours::white.withAlpha (0.8f), spot,
                                        juce::Colours::white.withAlpha (0.0f), spot + juce::Point<float> (ledRadius * 0.5f, 0.0f), true);
        g.setGradientFill (highlight);
        g.fillEllipse (spot.x - ledRadius * 0.5f, spot.y - ledRadius * 0.4f, ledRadius, ledRadius * 0.8f);
    }

    // A pressed footswitch as it shows over the painted one: the nut and the
    // lowered cap, nothing outside the nut (whose shadow is the background's).
    void drawPressedFootswitch (juce::Graphics& g, juce::Point<float> centre)
    {
        juce::Path nut;
        nut.addPolygon (centre, 6, footswitchRadius * 1.5f, pi / 6.0f);

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (nut);
        drawFootswitch (g, centre, footswitchRadius, true);
    }

    //==============================================================================
    // The three boxes' own print.

    TextStyle nameStyle (float height, juce::Colour ink)
    {
        return { Face::jostBlack, height, ink, juce::Justification::centred, 0.06f };
    }

    TextStyle kindStyle (juce::Colour ink)
    {
        return { Face::montserratBold, 10.0f, ink, juce::Justification::centred, 0.22f };
    }

    // KAMI: a sheet of paper let into the lid carries the name, the lamp and a
    // gain-reduction meter.
    void drawKamiPrint (juce::Graphics& g, const PedalsLayout::PedalSpec& pedal, juce::Rectangle<float> top)
    {
        const auto led = pedal.led.centre();
        const auto paper = juce::Rectangle<float> (top.getX() + 14.0f, pedal.footswitch.toFloat().getBottom() + 22.0f,
                                                   top.getWidth() - 28.0f, 0.0f)
                               .withBottom (pedal.led.toFloat().getBottom() + 4.0f);
        const auto sheet = roundedRect (paper, 3.0f);

        drawSoftShadow (g, sheet, 2.0f, { 0.0f, 1.0f }, juce::Colours::black.withAlpha (0.35f));

        // The kit's textures are drawn as images, which take the context's opacity.
        g.setOpacity (1.0f);
        fillPaint (g, sheet, juce::Colour (0xffece5d2), 0.018f, seedFor ("kami paper"));
        drawBevel (g, sheet, 1.0f, 0.12f, false);

        const auto ink = juce::Colour (0xff1d2a4a);
        drawLabel (g, pedal.name, { paper.getX(), paper.getY() + 10.0f, paper.getWidth(), 44.0f }, nameStyle (40.0f, ink));
        drawLabel (g, pedal.kind, { paper.getX(), paper.getY() + 54.0f, paper.getWidth(), 13.0f }, kindStyle (ink));

        g.setColour (ink.withAlpha (0.6f));
        g.fillRect (paper.getX() + 16.0f, paper.getY() + 76.0f, paper.getWidth() - 32.0f, 1.0f);

        // Gain reduction, printed as a row of shrinking bars beside the lamp.
        const auto meterLeft = led.x + 30.0f;
        const auto meterRight = paper.getRight() - 16.0f;
        constexpr int bars = 7;
        const auto pitch = (meterRight - meterLeft) / (float) bars;

        g.setColour (ink.withAlpha (0.8f));

        for (int i = 0; i < bars; ++i)
        {
            const auto h = 20.0f - 2.4f * (float) i;
            g.fillRoundedRectangle (meterLeft + pitch * (float) i, led.y + 10.0f - h, pitch - 4.0f, h, 1.0f);
        }

        drawLabel (g, "Squeeze", { meterLeft, led.y + 13.0f, meterRight - meterLeft, 12.0f },
                   { Face::montserratBold, 9.0f, ink.withAlpha (0.8f), juce::Justification::centredLeft, 0.2f });
    }

    // RAIJU: the name between two lightning bolts under the footswitch, and the
    // voicing switch's two settings.
    void drawRaijuPrint (juce::Graphics& g, const PedalsLayout::PedalSpec& pedal, juce::Rectangle<float> top, juce::Colour ink)
    {
        const auto nameTop = pedal.footswitch.toFloat().getBottom() + 8.0f;
        drawLabel (g, pedal.name, { top.getX(), nameTop, top.getWidth(), 38.0f }, nameStyle (34.0f, ink));
        drawLabel (g, pedal.kind, { top.getX(), nameTop + 38.0f, top.getWidth(), 13.0f }, kindStyle (ink));

        for (auto side : { -1.0f, 1.0f })
        {
            const auto x = top.getCentreX() + side * 84.0f;
            const auto y = nameTop + 6.0f;
            juce::Path bolt;
            bolt.startNewSubPath (x + 4.0f, y);
            bolt.lineTo (x - 6.0f, y + 17.0f);
            bolt.lineTo (x + 0.5f, y + 17.0f);
            bolt.lineTo (x - 4.0f, y + 32.0f);
            bolt.lineTo (x + 7.0f, y + 12.0f);
            bolt.lineTo (x + 0.5f, y + 12.0f);
            bolt.lineTo (x + 6.0f, y);
            bolt.closeSubPath();
            g.setColour (ink);
            g.fillPath (bolt);
        }

        const auto mode = PedalsLayout::modeSwitchArea.toFloat();
        const TextStyle setting { Face::montserratBold, 10.0f, ink, juce::Justification::centredRight, 0.08f };
        drawLabel (g, "Vintage", { top.getX() + 8.0f, mode.getCentreY() - 6.5f, mode.getX() - top.getX() - 10.0f, 13.0f }, setting);

        auto right = setting;
        right.justification = juce::Justification::centredLeft;
        drawLabel (g, "Modern", { mode.getRight() + 2.0f, mode.getCentreY() - 6.5f, top.getRight() - mode.getRight() - 10.0f, 13.0f }, right);

        drawSlideSwitch (g, mode.getCentre(), false, true);
    }

    // SHI: a thin printed frame and the name under the footswitch.
    void drawShiPrint (juce::Graphics& g, const PedalsLayout::PedalSpec& pedal, juce::Rectangle<float> top, juce::Colour ink)
    {
        strokePath (g, roundedRect (top.reduced (9.0f), 5.0f), 1.5f, ink.withAlpha (0.45f));

        const auto nameTop = footswitchCentre (pedal).y + footswitchRadius * 1.5f + 8.0f;
        drawLabel (g, pedal.name, { top.getX(), nameTop, top.getWidth(), 38.0f }, nameStyle (36.0f, ink));
        drawLabel (g, pedal.kind, { top.getX(), nameTop + 38.0f, top.getWidth(), 13.0f }, kindStyle (ink));
    }

    void drawStompbox (juce::Graphics& g, const PedalsLayout::PedalSpec& pedal)
    {
        const auto finish = finishOf (pedal.pedal);
        const auto top = drawStompBox (g, pedal.body.toFloat(), finish.box, seedFor (finish.seed));

        switch (pedal.pedal)
        {
            case Pedal::kami:  drawKamiPrint (g, pedal, top); break;
            case Pedal::raiju: drawRaijuPrint (g, pedal, top, finish.ink); break;
            case Pedal::shi:   drawShiPrint (g, pedal, top, finish.ink); break;
        }

        for (const auto& knob : PedalsLayout::knobs)
            if (knob.pedal == pedal.pedal)
                drawKnobPrint (g, knob, finish.ink);

        drawLed (g, pedal.led.centre(), ledRadius, ledRed, false);
        drawFootswitch (g, footswitchCentre (pedal), footswitchRadius, false);
    }

    //==============================================================================
    void drawBackground (juce::Graphics& g, juce::Rectangle<float> area)
    {
        drawBoard (g, area);
        drawPatchCables (g, area, false);

        for (const auto& pedal : PedalsLayout::pedals)
            drawStompbox (g, pedal);

        drawPatchCables (g, area, true);
    }

    //==============================================================================
    // The pictures drawn over the background, each in the rectangle the view
    // gives it (so drawn in that rectangle's own units).

    ArtEntry knobEntry (Pedal pedal)
    {
        const auto& spec = PedalsLayout::specOf (pedal);
        const auto size = PedalsLayout::designKnobSize();
        return { juce::String (spec.knobImage).replace ("_png", ".png"), size, size, false,
                 [pedal] (juce::Graphics& g, juce::Rectangle<float> area)
                 {
                     drawKnob (g, juce::Rectangle<float> (knobFace, knobFace).withCentre (area.getCentre()), finishOf (pedal).knob);
                 },
                 PedalsLayout::knobImageSize, PedalsLayout::knobImageSize };
    }

    ArtEntry ledEntry (Pedal pedal)
    {
        const auto& spec = PedalsLayout::specOf (pedal);
        return { juce::String (spec.ledImage).replace ("_png", ".png"), spec.led.width, spec.led.height, false,
                 [] (juce::Graphics& g, juce::Rectangle<float> area) { drawLitLamp (g, area.getCentre(), ledRed); } };
    }

    ArtEntry pressedEntry (Pedal pedal)
    {
        const auto& spec = PedalsLayout::specOf (pedal);
        return { juce::String (spec.pressedImage).replace ("_png", ".png"), spec.pressedSwitch.width, spec.pressedSwitch.height, false,
                 [] (juce::Graphics& g, juce::Rectangle<float> area) { drawPressedFootswitch (g, area.getCentre()); } };
    }

    ArtEntry modeSwitchEntry()
    {
        const auto mode = PedalsLayout::modeSwitchArea;
        return { juce::String (PedalsLayout::modeSwitchImage).replace ("_png", ".png"), mode.width, mode.height, false,
                 [] (juce::Graphics& g, juce::Rectangle<float> area) { drawSlideSwitch (g, area.getCentre(), true, false); } };
    }
}

ArtPage makePedalArt()
{
    return { "pedals",
             {
                 { juce::String (PedalsLayout::backgroundImage).replace ("_png", ".png"),
                   PedalsLayout::pageWidth, PedalsLayout::pageHeight, true, drawBackground },
                 knobEntry (Pedal::kami),
                 ledEntry (Pedal::kami),
                 knobEntry (Pedal::raiju),
                 ledEntry (Pedal::raiju),
                 knobEntry (Pedal::shi),
                 ledEntry (Pedal::shi),
                 pressedEntry (Pedal::kami),
                 pressedEntry (Pedal::raiju),
                 modeSwitchEntry(),
                 pressedEntry (Pedal::shi),
             } };
}
