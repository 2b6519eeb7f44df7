// The cabs page's images: a speaker cabinet front in dark grille cloth behind
// the two cabinet slots, the EQ card above it (a black anodised graphic
// equaliser with eleven fader slots and their scales), the two switch plates
// under the card with their lamps, the fader thumbs in their four states, and
// the two lit lamps.
//
// Everything comes from the page's own layout table. The background shows both
// lamps dark; each lamp picture is the same scene with its lamp lit, cut to the
// switch's rectangle, which the page stretches the picture over, so picture and
// background meet without a seam.

#include "ArtKit.h"
#include "ArtPages.h"

#include "editor/Palette.h"
#include "views/CabViewLayout.h"

namespace
{
    using namespace ArtKit;
    using namespace CabViewLayout;

    const juce::Colour engravingLip { 0x30ffffff };
    const juce::Colour cardInk      { 0xffb8babd };   // print on the anodised card
    const juce::Colour cardInkSoft  { 0xff6c6f73 };
    const juce::Colour slotColour   { 0xff08080a };
    const juce::Colour eqLampColour    { 0xff49d17d };
    const juce::Colour unmudLampColour { 0xffe0569f };

    // Page coordinates of a point given in the card's own.
    juce::Point<float> onPage (float cardX, float cardY)
    {
        return { (float) eqCard.x + cardX, (float) eqCard.y + cardY };
    }

    float faderX (int index)   { return (float) (eqCard.x + faderCentreX (index)); }

    // The thumb's centre on the page for a share of the range.
    float thumbCentreY (float proportion)
    {
        return (float) eqCard.y + thumbCentreBottom - (thumbCentreBottom - thumbCentreTop) * proportion;
    }

    // The tick marks of a fader's scale: nine, from the top of the travel to
    // its bottom; the middle one is longer on the bells (their 0 dB).
    constexpr int scaleTicks = 9;

    bool isBell (int index) { return index >= 1 && index <= 8; }

    //==============================================================================
    void drawTolexPage (juce::Graphics& g, juce::Rectangle<float> page)
    {
        Tolex tolex;
        tolex.base = juce::Colour (0xff19191a);
        tolex.relief = 0.06f;
        tolex.pebbleSize = 1.1f;
        fillTolex (g, rect (page), tolex, seedFor ("cab page tolex"));

        juce::ColourGradient falloff (juce::Colours::white.withAlpha (0.04f), page.getTopLeft(),
                                      juce::Colours::transparentWhite, page.getTopLeft() + juce::Point<float> (600.0f, 420.0f), true);
        g.setGradientFill (falloff);
        g.fillRect (page);
    }

    //==============================================================================
    // The equaliser card: black anodised aluminium with a fine brush, screwed
    // to the cabinet at its corners.
    void drawCard (juce::Graphics& g)
    {
        const auto card = eqCard.toFloat();
        const auto shape = rect (card, 10.0f);

        drawSoftShadow (g, shape, 8.0f, { 3.0f, 4.0f }, juce::Colours::black.withAlpha (0.7f));

        BrushedMetal anodised;
        anodised.base = juce::Colour (0xff2a2b2e);
        anodised.streaks = 0.05f;
        anodised.grain = 0.02f;
        anodised.streakLength = 90.0f;
        anodised.sheen = 0.10f;
        fillBrushedMetal (g, shape, anodised, seedFor ("cab eq card"));
        drawBevel (g, shape, 2.0f, 0.45f, true);

        for (auto corner : { card.getTopLeft() + juce::Point<float> (14.0f, 14.0f),
                             card.getTopRight() + juce::Point<float> (-14.0f, 14.0f),
                             card.getBottomLeft() + juce::Point<float> (14.0f, -14.0f),
                             card.getBottomRight() + juce::Point<float> (-14.0f, -14.0f) })
            drawScrew (g, corner, 5.0f, 0.6f, ScrewHead::phillips);

        // Title over the EQ section, and over UNMUD its own.
        const TextStyle title { Face::jostBlack, 17.0f, cardInk, juce::Justification::centredLeft, 0.14f };
        drawEngravedLabel (g, "CAB EQ", juce::Rectangle<float> (160.0f, 20.0f).withPosition (onPage (32.0f, 4.0f)),
                           title, engravingLip);

        // The groove between the two sections.
        const auto grooveX = (faderX (numEqFaders - 1) + faderX (unmudFader)) * 0.5f;
        const juce::Rectangle<float> groove (grooveX - 1.5f, (float) eqCard.y + 26.0f, 3.0f, 220.0f);
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.fillRoundedRectangle (groove, 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.fillRect (groove.withX (groove.getRight()).withWidth (1.0f));
    }

    // One fader's slot, cut through the card, and its printed scale.
    void drawFaderSlot (juce::Graphics& g, int index)
    {
        const auto x = faderX (index);
        const auto top = thumbCentreY (1.0f) - 8.0f;
        const auto bottom = thumbCentreY (0.0f) + 4.0f;
        const auto slot = rect (juce::Rectangle<float> (x - 3.0f, top, 6.0f, bottom - top), 3.0f);

        g.setColour (slotColour);
        g.fillPath (slot);
        drawInnerShadow (g, slot, 2.0f, { 1.0f, 1.5f }, juce::Colours::black);
        drawBevel (g, slot, 1.0f, 0.35f, false);

        for (int t = 0; t < scaleTicks; ++t)
        {
            const auto proportion = (float) t / (float) (scaleTicks - 1);
            const auto y = thumbCentreY (proportion);
            const bool major = t == 0 || t == scaleTicks - 1 || (t == scaleTicks / 2 && isBell (index));
            const auto length = major ? 9.0f : 5.0f;
            const auto colour = major ? cardInk : cardInkSoft;

            for (auto side : { -1.0f, 1.0f })
            {
                const auto inner = x + side * 9.0f;
                juce::Path tick;
                tick.startNewSubPath (inner, y);
                tick.lineTo (inner + side * length, y);
                strokePath (g, tick, 1.0f, colour);
            }
        }
    }

    // The numbers of a column of scales: top, middle and bottom.
    void drawScaleNumbers (juce::Graphics& g, float centreX, const char* topText, const char* middleText,
                           const char* bottomText)
    {
        const TextStyle numbers { Face::montserratBold, 9.5f, cardInkSoft, juce::Justification::centred, 0.04f };
        const auto box = [centreX] (float y) { return juce::Rectangle<float> (34.0f, 12.0f).withCentre ({ centreX, y }); };

        drawLabel (g, topText, box (thumbCentreY (1.0f)), numbers);

        if (middleText != nullptr)
            drawLabel (g, middleText, box (thumbCentreY (0.5f)), numbers);

        drawLabel (g, bottomText, box (thumbCentreY (0.0f)), numbers);
    }

    void drawEqFaces (juce::Graphics& g)
    {
        for (int i = 0; i < numFaders; ++i)
            drawFaderSlot (g, i);

        // dB columns between the filters and the bells, and beside UNMUD.
        drawScaleNumbers (g, (faderX (0) + faderX (1)) * 0.5f, "+12", "0", "-12");
        drawScaleNumbers (g, (faderX (8) + faderX (9)) * 0.5f, "+12", "0", "-12");
        drawScaleNumbers (g, faderX (unmudFader) + 44.0f, "0", nullptr, "-24");
    }

    //==============================================================================
    // A switch plate hanging under the card: a raised plate with a lamp behind
    // a round lens, and its name engraved under it.
    juce::Point<float> lampCentre (Box box)
    {
        return { (float) box.x + (float) box.width * 0.5f, (float) box.y + 40.0f };
    }

    void drawSwitchPlate (juce::Graphics& g, Box box, const char* name, juce::Colour lampColour, bool lit)
    {
        const auto plate = juce::Rectangle<float> ((float) box.x + 6.0f, (float) box.y + 4.0f,
                                                   (float) box.width - 12.0f, (float) box.height - 10.0f);
        const auto shape = rect (plate, 9.0f);

        drawSoftShadow (g, shape, 5.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.65f));

        BrushedMetal metal;
        metal.base = juce::Colour (0xff303134);
        metal.streaks = 0.045f;
        metal.sheen = 0.12f;
        fillBrushedMetal (g, shape, metal, seedFor (name));
        drawBevel (g, shape, 2.0f, 0.5f, true);

        drawLed (g, lampCentre (box), 13.0f, lampColour, lit);

        const TextStyle label { Face::montserratBold, 11.0f, cardInk, juce::Justification::centred, 0.14f };
        drawEngravedLabel (g, name, juce::Rectangle<float> (plate.getWidth() - 12.0f, 14.0f)
                                        .withCentre ({ plate.getCentreX(), (float) box.y + 72.0f }),
                           label, engravingLip);
    }

    //==============================================================================
    // The cabinet front under the card: dark grille cloth in a piped frame,
    // with a badge for each slot.
    juce::Rectangle<float> grilleArea()
    {
        return { 24.0f, (float) slots[0].selector.y - 6.0f, (float) pageWidth - 48.0f,
                 (float) pageHeight - 6.0f - ((float) slots[0].selector.y - 6.0f) };
    }

    void drawCabinetFront (juce::Graphics& g)
    {
        const auto area = grilleArea();
        const auto shape = rect (area, 8.0f);

        GrilleCloth cloth;
        cloth.warp = juce::Colour (0xff5c5d62);
        cloth.weft = juce::Colour (0xff46474c);
        cloth.gap = juce::Colour (0xff0a0a0b);
        cloth.pitch = 3.0f;
        cloth.threadVariation = 0.1f;
        fillGrilleCloth (g, shape, cloth, seedFor ("cab grille"));

        // Shade where the captions and sliders' labels sit, so white text
        // reads on the weave; the cloth stays visible through it.
        g.setColour (juce::Colours::black.withAlpha (0.16f));
        g.fillPath (shape);

        drawInnerShadow (g, shape, 6.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.9f));

        // The piping: a light welt round the cloth.
        strokePath (g, rect (area.expanded (1.5f), 9.5f), 2.0f, juce::Colour (0xff8d8e90));
        strokePath (g, rect (area.expanded (3.0f), 11.0f), 1.0f, juce::Colours::black.withAlpha (0.6f));

        // RANDO's plate between the two selectors.
        const auto rando = randoButton.toFloat();
        g.setColour (juce::Colour (0xff1a1a1c).withAlpha (0.9f));
        g.fillRoundedRectangle (rando, 12.0f);
        drawBevel (g, rect (rando, 12.0f), 1.5f, 0.3f, false);

        // The slots' badges in the cloth's lower corners.
        const TextStyle badgeText { Face::jostBlack, 11.0f, juce::Colour (0xff1c1c1e), juce::Justification::centred, 0.16f };
        const juce::Rectangle<float> badge (64.0f, 18.0f);

        for (const auto& [text, centre] : { std::pair<const char*, juce::Point<float>> { "CAB 1", { area.getX() + 48.0f, area.getBottom() - 20.0f } },
                                            std::pair<const char*, juce::Point<float>> { "CAB 2", { area.getRight() - 48.0f, area.getBottom() - 20.0f } } })
        {
            const auto plate = badge.withCentre (centre);
            const auto plateShape = rect (plate, 3.0f);
            drawSoftShadow (g, plateShape, 2.5f, { 1.0f, 1.5f }, juce::Colours::black.withAlpha (0.8f));

            BrushedMetal chrome;
            chrome.base = juce::Colour (0xffb9bcc0);
            fillBrushedMetal (g, plateShape, chrome, seedFor (text));
            drawBevel (g, plateShape, 1.0f, 0.6f, true);
            drawLabel (g, text, plate.reduced (4.0f, 2.0f), badgeText);
        }
    }

    //==============================================================================
    void drawPage (juce::Graphics& g, bool eqLit, bool unmudLit)
    {
        const auto page = juce::Rectangle<float> ((float) pageWidth, (float) pageHeight);

        drawTolexPage (g, page);
        drawCabinetFront (g);
        drawSwitchPlate (g, eqSwitch, "EQ", eqLampColour, eqLit);
        drawSwitchPlate (g, unmudSwitch, "UNMUD", unmudLampColour, unmudLit);
        drawCard (g);
        drawEqFaces (g);
    }

    void drawBackground (juce::Graphics& g, juce::Rectangle<float>)
    {
        drawPage (g, false, false);
    }

    // A lit lamp: the page with that lamp lit, cut to the switch's rectangle.
    std::function<void (juce::Graphics&, juce::Rectangle<float>)> lampPicture (Box box, bool eq)
    {
        return [box, eq] (juce::Graphics& g, juce::Rectangle<float>)
        {
            g.addTransform (juce::AffineTransform::translation ((float) -box.x, (float) -box.y));
            g.reduceClipRegion (box.toRectangle());
            drawPage (g, eq, ! eq);
        };
    }

    //==============================================================================
    // A fader thumb seen from the front, in the middle of its 96 px square: a
    // black cap with grip ridges and a coloured insert across it, glowing while
    // its section is on. Transparent elsewhere, so the slot and scale show.
    constexpr float capWidth = 44.0f, capHeight = 24.0f;

    std::function<void (juce::Graphics&, juce::Rectangle<float>)> thumbPicture (Thumb thumb)
    {
        return [thumb] (juce::Graphics& g, juce::Rectangle<float> area)
        {
            const bool lit = thumb != Thumb::off;
            const auto insertColour = thumb == Thumb::green ? juce::Colour (0xff49d17d)
                                    : thumb == Thumb::white ? juce::Colour (0xfff2f0e9)
                                    : thumb == Thumb::pink  ? UiColours::dialogAccent
                                                            : juce::Colour (0xff4a4b4e);

            const auto cap = juce::Rectangle<float> (capWidth, capHeight).withCentre (area.getCentre());
            const auto shape = rect (cap, 4.0f);

            if (lit)
            {
                // The insert's light on the card around the cap.
                juce::ColourGradient glow (insertColour.withAlpha (0.35f), cap.getCentre(),
                                           insertColour.withAlpha (0.0f), cap.getCentre() + juce::Point<float> (34.0f, 0.0f), true);
                g.setGradientFill (glow);
                g.fillEllipse (cap.expanded (14.0f, 12.0f));
            }

            drawSoftShadow (g, shape, 4.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.75f));

            juce::ColourGradient body (juce::Colour (0xff3b3c3f), cap.getTopLeft(),
                                       juce::Colour (0xff141416), cap.getBottomLeft(), false);
            g.setGradientFill (body);
            g.fillPath (shape);
            drawBevel (g, shape, 1.5f, 0.5f, true);

            // Grip ridges above and below the insert.
            for (auto dy : { -8.0f, -5.0f, 5.0f, 8.0f })
            {
                const auto y = cap.getCentreY() + dy;
                g.setColour (juce::Colours::black.withAlpha (0.6f));
                g.fillRect (juce::Rectangle<float> (cap.getX() + 5.0f, y, capWidth - 10.0f, 1.0f));
                g.setColour (juce::Colours::white.withAlpha (0.08f));
                g.fillRect (juce::Rectangle<float> (cap.getX() + 5.0f, y + 1.0f, capWidth - 10.0f, 1.0f));
            }

            const auto insert = juce::Rectangle<float> (capWidth - 6.0f, 3.0f).withCentre (cap.getCentre());
            g.setColour (insertColour.withMultipliedBrightness (lit ? 1.0f : 0.8f));
            g.fillRoundedRectangle (insert, 1.5f);

            if (lit)
            {
                g.setColour (juce::Colours::white.withAlpha (0.45f));
                g.fillRoundedRectangle (insert.withHeight (1.0f), 0.5f);
            }
        };
    }

    ArtEntry entryFor (const char* resourceName, int shownWidth, int shownHeight, bool opaque,
                       std::function<void (juce::Graphics&, juce::Rectangle<float>)> draw)
    {
        return { juce::String (resourceName).replace ("_png", ".png"), shownWidth, shownHeight, opaque, std::move (draw) };
    }
}

ArtPage makeCabArt()
{
    return { "cabs",
             {
                 entryFor (backgroundImage, pageWidth, pageHeight, true, drawBackground),
                 entryFor (thumbImage (Thumb::green), thumbSize, thumbSize, false, thumbPicture (Thumb::green)),
                 entryFor (thumbImage (Thumb::white), thumbSize, thumbSize, false, thumbPicture (Thumb::white)),
                 entryFor (thumbImage (Thumb::pink), thumbSize, thumbSize, false, thumbPicture (Thumb::pink)),
                 entryFor (thumbImage (Thumb::off), thumbSize, thumbSize, false, thumbPicture (Thumb::off)),
                 entryFor (eqLampImage, eqSwitch.width, eqSwitch.height, false, lampPicture (eqSwitch, true)),
                 entryFor (unmudLampImage, unmudSwitch.width, unmudSwitch.height, false, lampPicture (unmudSwitch, false)),
             } };
}
