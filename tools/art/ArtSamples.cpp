// Swatches of the kit, one per material or part, for review on the contact
// sheet and for the tool's own tests. They are never product images.

#include "ArtKit.h"
#include "ArtRegistry.h"

#include "editor/Palette.h"

namespace
{
    using namespace ArtKit;

    void drawKnobSample (juce::Graphics& g, juce::Rectangle<float> area)
    {
        drawKnob (g, area, Knob {});
    }

    // Layers go in painting order: background, the plate's shadow, metal, bevel, then screws,
    // vents and knobs on top. For the 240 x 72 entry, the plate is 232 x 64 at (4, 4).
    void drawBrushedPanelSample (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.fillAll (Palette::deep);
        const auto plate = area.reduced (4.0f);
        const auto shape = rect (plate, 3.0f);
        drawSoftShadow (g, shape, 4.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.6f));
        fillBrushedMetal (g, shape, BrushedMetal {}, seedFor ("sample brushed panel"));
        drawBevel (g, shape, 1.0f, 0.35f, true);

        // Each screw sits 8 in from its corner of the plate, so the top left is at (12, 12) and
        // the bottom right at (228, 60).
        for (auto corner : { plate.getTopLeft() + juce::Point<float> (8.0f, 8.0f),
                             plate.getTopRight() + juce::Point<float> (-8.0f, 8.0f),
                             plate.getBottomLeft() + juce::Point<float> (8.0f, -8.0f),
                             plate.getBottomRight() + juce::Point<float> (-8.0f, -8.0f) })
            drawScrew (g, corner, 4.0f, 0.6f, ScrewHead::phillips);

        // The vent block starts at (24, 18) and is 48 x 44, so it ends at y 62, inside the plate's
        // bottom at 68.
        drawVents (g, { plate.getX() + 20.0f, plate.getY() + 14.0f, 48.0f, 44.0f }, 5, true);

        const TextStyle engraving { Face::montserratBold, 10.0f, juce::Colour (0xff2a2a2a),
                                    juce::Justification::centred, 0.08f };
        // These centres are fixed shown units, not taken from area. The loop below counts to 2 by
        // hand, so both arrays must keep two items.
        const juce::Point<float> knobCentres[] { { 118.0f, 34.0f }, { 178.0f, 34.0f } };
        const char* names[] { "Time", "Feedback" };

        for (int i = 0; i < 2; ++i)
        {
            const auto c = knobCentres[i];
            // The shadow is drawn before its knob so the knob covers it.
            drawKnobShadow (g, c, 15.0f);
            drawKnob (g, juce::Rectangle<float> (34.0f, 34.0f).withCentre (c), Knob {});
            // The 60 x 12 label box is centred 26 below the knob centre, at y 60. Its top is then
            // at 54, below the knob's bottom edge at 34 + 17 = 51.
            drawEngravedLabel (g, names[i], juce::Rectangle<float> (60.0f, 12.0f).withCentre (c + juce::Point<float> (0.0f, 26.0f)),
                               engraving, juce::Colours::white.withAlpha (0.5f));
        }
    }

    void drawTolexSample (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // Black tolex fills the whole swatch first; cream then covers the right half, so the two
        // lie side by side.
        fillTolex (g, rect (area), Tolex {}, seedFor ("sample black tolex"));
        // removeFromRight changes the local area as well: on the 160 wide swatch, cream is the
        // right 80 and area keeps the left 80.
        const auto cream = area.removeFromRight (area.getWidth() * 0.5f);
        fillTolex (g, rect (cream), Tolex { juce::Colour (0xffd9ceb2), 0.045f, 0.01f, 1.6f }, seedFor ("sample cream tolex"));
    }

    void drawGrilleSample (juce::Graphics& g, juce::Rectangle<float> area)
    {
        fillTolex (g, rect (area), Tolex {}, seedFor ("sample grille frame"));
        // The opening sits 10 in from every edge and leaves a tolex frame; on the 160 x 96 swatch
        // it is 140 x 76.
        const auto opening = rect (area.reduced (10.0f), 4.0f);
        fillGrilleCloth (g, opening, GrilleCloth {}, seedFor ("sample grille cloth"));
        // The inner shadow comes after the cloth, so it darkens the cloth's edges instead of being
        // covered by the cloth.
        drawInnerShadow (g, opening, 4.0f, { 1.5f, 2.5f }, juce::Colours::black.withAlpha (0.8f));
    }

    void drawLedSample (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.fillAll (Palette::panel);
        const auto red = Palette::accent;
        // The area starts at 0, so a quarter and three quarters of the width give x 20 and 60 on
        // the 80 wide swatch. The lit LED is on the left.
        drawLed (g, { area.getWidth() * 0.25f, area.getCentreY() }, 6.0f, red, true);
        drawLed (g, { area.getWidth() * 0.75f, area.getCentreY() }, 6.0f, red, false);
    }

    void drawFootswitchSample (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.fillAll (juce::Colour (0xff2f6f5e));
        // The two footswitches sit at x 24 and 72 on the 96 wide swatch, with the pressed one
        // (true) on the right.
        drawFootswitch (g, { area.getWidth() * 0.25f, area.getCentreY() }, 11.0f, false);
        drawFootswitch (g, { area.getWidth() * 0.75f, area.getCentreY() }, 11.0f, true);
    }

    void drawStompSample (juce::Graphics& g, juce::Rectangle<float> area)
    {
        fillTolex (g, rect (area), Tolex { juce::Colour (0xff161616), 0.05f, 0.01f, 1.0f }, seedFor ("sample board"));

        const StompBox style;
        // The box gets the area less 14 each side and 12 top and bottom, 112 x 196 here. The knob,
        // lamp, labels and footswitch below are all placed from the returned rectangle, top.
        const auto top = drawStompBox (g, area.reduced (14.0f, 12.0f), style, seedFor ("sample stomp paint"));

        const auto knobY = top.getY() + 24.0f;

        // The two knobs sit 28% of top's width in from each side, 24 below its upper edge.
        for (auto x : { top.getX() + top.getWidth() * 0.28f, top.getRight() - top.getWidth() * 0.28f })
        {
            drawKnobShadow (g, { x, knobY }, 12.0f);
            drawKnob (g, juce::Rectangle<float> (28.0f, 28.0f).withCentre ({ x, knobY }),
                      Knob { juce::Colour (0xff151515), juce::Colour (0xff262626), juce::Colour (0xfff2f0e9) });
        }

        drawLed (g, { top.getCentreX(), top.getY() + 54.0f }, 3.5f, Palette::accent, true);

        // The name and type boxes start 70 and 98 below top, so the 30 high name box ends where
        // the 12 high type line begins.
        drawLabel (g, "Kami", { top.getX(), top.getY() + 70.0f, top.getWidth(), 30.0f },
                   TextStyle { Face::jostBlack, 26.0f, juce::Colour (0xfff2f0e9), juce::Justification::centred, 0.04f });
        drawLabel (g, "Compressor", { top.getX(), top.getY() + 98.0f, top.getWidth(), 12.0f },
                   TextStyle { Face::montserratBold, 9.0f, juce::Colour (0xccf2f0e9), juce::Justification::centred, 0.1f });

        // The footswitch centre sits 26 above top's bottom edge.
        drawFootswitch (g, { top.getCentreX(), top.getBottom() - 26.0f }, 12.0f, false);
    }
}

// Fields follow ArtEntry's order: name, shown width and height, opaque, draw. fileWidth and
// fileHeight stay 0, so each file is artScale times its shown size; the knob, for example, becomes
// 96 x 96. Only the knob keeps an alpha channel.
ArtPage getSampleArt()
{
    return { "samples",
             {
                 { "SAMPLE_KNOB.png",          48,  48, false, drawKnobSample },
                 { "SAMPLE_BRUSHED_PANEL.png", 240, 72, true,  drawBrushedPanelSample },
                 { "SAMPLE_TOLEX.png",         160, 72, true,  drawTolexSample },
                 { "SAMPLE_GRILLE.png",        160, 96, true,  drawGrilleSample },
                 { "SAMPLE_LED.png",           80,  32, true,  drawLedSample },
                 { "SAMPLE_FOOTSWITCH.png",    96,  48, true,  drawFootswitchSample },
                 { "SAMPLE_STOMP_BOX.png",     140, 220, true, drawStompSample },
             } };
}
