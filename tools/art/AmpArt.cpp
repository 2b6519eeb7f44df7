// The amps tab's images: the two amplifier faces the page shows, their knobs,
// their lamps and the icons of the model switch. Both faces are drawn from the
// view's own layout table (views/AmpViewLayout.h), so every painted knob seat,
// lamp and label lies exactly under the control the view puts there.
//
// The 777 is a clean boutique combo: cream tolex, an oxblood grille with a
// brass logo, a brushed-brass control strip with engraved labels, ivory dome
// knobs and a warm jewel lamp. The 7170 is a high-gain head: black tolex with
// chrome corners, a black grille behind a chrome logo, a black textured panel
// with red accents and printed labels, machined metal knobs, and two lamps
// (POWER and ALL ON).

#include "ArtKit.h"
#include "ArtPages.h"

#include "editor/Palette.h"
#include "views/AmpViewLayout.h"

#include <cmath>

namespace
{
    using namespace ArtKit;
    namespace Layout = AmpViewLayout;

    constexpr float pi = juce::MathConstants<float>::pi;

    // Wraps a rounded rectangle in a Path so the ArtKit helpers that take paths can fill, stroke,
    // shadow and bevel it.
    juce::Path rounded (juce::Rectangle<float> area, float corner)
    {
        juce::Path p;
        p.addRoundedRectangle (area, corner);
        return p;
    }

    // The ellipse's box starts at centre minus radius and spans twice the radius: centre (100, 50)
    // with radius 10 gives the box (90, 40, 20, 20).
    juce::Path circle (juce::Point<float> centre, float radius)
    {
        juce::Path p;
        p.addEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
        return p;
    }

    // A point at a rotary angle (0 at twelve o'clock, clockwise) and a distance.
    juce::Point<float> onArc (juce::Point<float> centre, float radius, float angle)
    {
        // x grows with sin and y shrinks with cos because screen y runs downward. At centre (0, 0)
        // and radius 10, angle 0 gives (0, -10) straight up and angle pi/2 gives (10, 0).
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    juce::Point<float> knobCentre (const Layout::Knob& knob, bool use7170)
    {
        // Passes the model flag through to the view's own knobBounds, so the painted seat is
        // centred where that model's knob control is placed.
        return Layout::knobBounds (knob, use7170).toFloat().getCentre();
    }

    // The strip under a knob where the face prints its name.
    juce::Rectangle<float> labelUnder (juce::Point<float> centre, float top, float width)
    {
        // The strip is a fixed 12 pixels high and centred on the point's x. Centre x 200 and width
        // 70 give a strip from x 165 to 235, starting at top.
        return { centre.x - width * 0.5f, top, width, 12.0f };
    }

    //==============================================================================
    // What both faces share: the dim room the amp stands in, a wall behind it
    // and the floor under the row of the advanced button and the model switch.
    void drawRoom (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> cabinet)
    {
        // The wall ends 28 pixels above the cabinet's bottom, so the foot of the cabinet stands on
        // the floor rather than against the wall.
        const auto floorY = cabinet.getBottom() - 28.0f;
        const auto wall = area.withBottom (floorY);
        const auto floor = area.withTop (floorY);

        // Vertical gradients: the wall shades from its top to its bottom, and the floor does the
        // same toward the palette's deep colour.
        juce::ColourGradient wallShade (juce::Colour (0xff1a1a1b), wall.getTopLeft(), juce::Colour (0xff242425), wall.getBottomLeft(), false);
        g.setGradientFill (wallShade);
        g.fillRect (wall);

        juce::ColourGradient floorShade (juce::Colour (0xff2a2a2a), floor.getTopLeft(), Palette::deep, floor.getBottomLeft(), false);
        g.setGradientFill (floorShade);
        g.fillRect (floor);

        // The light from the upper left pools on the floor in front of the amp.
        juce::ColourGradient pool (juce::Colours::white.withAlpha (0.035f), { area.getCentreX() - 120.0f, cabinet.getBottom() + 20.0f },
                                   juce::Colours::white.withAlpha (0.0f), { area.getCentreX() + 420.0f, cabinet.getBottom() + 20.0f }, true);
        g.setGradientFill (pool);
        g.fillRect (floor);

        // Only the lower half of the cabinet casts the shadow, shifted down and right, so it lands
        // mostly on the floor. Both faces call this before painting the cabinet, so the cabinet
        // covers the shadow's upper part.
        drawSoftShadow (g, rounded (cabinet.withTrimmedTop (cabinet.getHeight() * 0.5f), 10.0f), 14.0f,
                        { 6.0f, 12.0f }, juce::Colours::black.withAlpha (0.85f));
    }

    // Rubber feet under a cabinet.
    void drawFeet (juce::Graphics& g, juce::Rectangle<float> cabinet)
    {
        // One foot 70 pixels in from each side. Each foot starts 2 pixels above the cabinet's
        // bottom, and the faces paint the cabinet after the feet, so those 2 pixels are hidden
        // under it.
        for (auto x : { cabinet.getX() + 70.0f, cabinet.getRight() - 70.0f })
        {
            const juce::Rectangle<float> foot (x - 26.0f, cabinet.getBottom() - 2.0f, 52.0f, 10.0f);
            const auto shape = rounded (foot, 4.0f);
            drawSoftShadow (g, shape, 3.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.7f));
            juce::ColourGradient rubber (juce::Colour (0xff2c2c2c), foot.getTopLeft(), juce::Colour (0xff0d0d0d), foot.getBottomLeft(), false);
            g.setGradientFill (rubber);
            g.fillPath (shape);
        }
    }

    // A leather or vinyl strap handle on the cabinet's top, with its end caps.
    void drawHandle (juce::Graphics& g, juce::Point<float> topCentre, float width, juce::Colour strap, juce::Colour caps)
    {
        // The band's top is 14 pixels above the cabinet's top and it is 16 high, so it overlaps
        // the cabinet by 2 pixels. The strap is the band inset by 20 at each end and 2 at the top
        // and bottom.
        const juce::Rectangle<float> band (topCentre.x - width * 0.5f, topCentre.y - 14.0f, width, 16.0f);
        const auto strapShape = rounded (band.reduced (20.0f, 2.0f), 7.0f);
        drawSoftShadow (g, strapShape, 3.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.6f));
        juce::ColourGradient leather (strap.brighter (0.25f), band.getTopLeft(), strap.darker (0.5f), band.getBottomLeft(), false);
        g.setGradientFill (leather);
        g.fillPath (strapShape);
        drawBevel (g, strapShape, 1.0f, 0.2f, true);

        // Stitching along the strap.
        juce::Path stitches;

        // Dashes 4 pixels long, one every 8 pixels, starting 30 pixels into the band and stopping
        // 32 before its end. This keeps them clear of the end caps, which cover the first and last
        // 24 pixels.
        for (float x = band.getX() + 30.0f; x < band.getRight() - 32.0f; x += 8.0f)
        {
            stitches.startNewSubPath (x, band.getY() + 5.0f);
            stitches.lineTo (x + 4.0f, band.getY() + 5.0f);
        }

        strokePath (g, stitches, 1.0f, strap.brighter (0.6f).withAlpha (0.5f));

        // The caps are drawn after the strap so they cover its ends. Each is 24 wide and centred
        // 12 pixels in from a band end, so it spans the band's first or last 24 pixels.
        for (auto x : { band.getX() + 12.0f, band.getRight() - 12.0f })
        {
            const juce::Rectangle<float> cap (x - 12.0f, band.getY() + 2.0f, 24.0f, band.getHeight());
            const auto capShape = rounded (cap, 4.0f);
            drawSoftShadow (g, capShape, 2.5f, { 1.5f, 2.5f }, juce::Colours::black.withAlpha (0.6f));
            juce::ColourGradient metal (caps.brighter (0.5f), cap.getTopLeft(), caps.darker (0.6f), cap.getBottomRight(), false);
            g.setGradientFill (metal);
            g.fillPath (capShape);
            drawBevel (g, capShape, 1.0f, 0.3f, true);
            drawScrew (g, cap.getCentre(), 3.5f, 0.7f, ScrewHead::phillips);
        }
    }

    // A quarter-inch input jack: a nut, a bushing and the dark hole.
    void drawJack (juce::Graphics& g, juce::Point<float> centre)
    {
        juce::Path nut;
        // A six-sided polygon of radius 12, turned by pi/6 (a twelfth of a turn), forms the nut.
        nut.addPolygon (centre, 6, 12.0f, pi / 6.0f);
        drawSoftShadow (g, nut, 3.0f, { 1.5f, 2.5f }, juce::Colours::black.withAlpha (0.6f));
        // The diagonal gradient runs 9 pixels either side of the centre, lighter toward the upper
        // left.
        juce::ColourGradient steel (juce::Colour (0xffd8d8d6), centre - juce::Point<float> (9.0f, 9.0f),
                                    juce::Colour (0xff4a4a4a), centre + juce::Point<float> (9.0f, 9.0f), false);
        g.setGradientFill (steel);
        g.fillPath (nut);
        drawBevel (g, nut, 1.0f, 0.3f, true);

        // The dark hole, radius 5.5, is painted over the nut and then given its own inner shadow
        // and edge.
        const auto hole = circle (centre, 5.5f);
        g.setColour (juce::Colour (0xff0a0a0a));
        g.fillPath (hole);
        drawInnerShadow (g, hole, 2.0f, { 1.0f, 1.5f }, juce::Colours::black);
        drawBevel (g, hole, 1.0f, 0.25f, false);
    }

    // Scale ticks around a knob along the arc the knob turns through.
    void drawKnobScale (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour ink, int steps)
    {
        juce::Path minor, major;

        // Makes steps + 1 ticks, one at each end of the arc. t runs from 0 to 1 across the knob's
        // arc from the view's layout. The middle tick is major only when steps is even. With steps
        // 10: i 0, 5 and 10 are major (5 pixels long) and the other eight are minor (3 pixels
        // long).
        for (int i = 0; i <= steps; ++i)
        {
            const auto t = (float) i / (float) steps;
            const auto angle = Layout::knobArcStart + t * (Layout::knobArcEnd - Layout::knobArcStart);
            const bool isMajor = i == 0 || i == steps || i * 2 == steps;
            auto& path = isMajor ? major : minor;
            path.startNewSubPath (onArc (centre, radius, angle));
            path.lineTo (onArc (centre, radius + (isMajor ? 5.0f : 3.0f), angle));
        }

        // Each set is stroked once: minor ticks thinner and at 80% of the ink's alpha, major ticks
        // thicker at full ink.
        strokePath (g, minor, 1.2f, ink.withMultipliedAlpha (0.8f));
        strokePath (g, major, 1.6f, ink);
    }

    //==============================================================================
    // A jewel lamp: a faceted glass dome in a knurled chrome bezel.
    void drawJewelBezel (juce::Graphics& g, juce::Point<float> centre, float lensRadius)
    {
        // The bezel's radius is 1.5 times the lens radius: 22.5 pixels for the 777's 15-pixel
        // jewel.
        const auto bezelRadius = lensRadius * 1.5f;
        const auto bezel = circle (centre, bezelRadius);
        drawSoftShadow (g, bezel, 4.0f, { 2.0f, 3.5f }, juce::Colours::black.withAlpha (0.65f));

        // A diagonal gradient across 0.7 of the bezel radius each way, with a mid tone at its
        // halfway point.
        juce::ColourGradient chrome (juce::Colour (0xfff4f2ea), centre - juce::Point<float> (bezelRadius, bezelRadius) * 0.7f,
                                     juce::Colour (0xff3b3830), centre + juce::Point<float> (bezelRadius, bezelRadius) * 0.7f, false);
        chrome.addColour (0.5, juce::Colour (0xffa8a397));
        g.setGradientFill (chrome);
        g.fillPath (bezel);

        // Knurling: fine ridges round the rim.
        juce::Path ridges;

        // 48 evenly spaced radial ridges, running from 3.5 to 0.8 pixels inside the bezel's edge.
        for (int i = 0; i < 48; ++i)
        {
            const auto a = (float) i / 48.0f * 2.0f * pi;
            ridges.startNewSubPath (onArc (centre, bezelRadius - 3.5f, a));
            ridges.lineTo (onArc (centre, bezelRadius - 0.8f, a));
        }

        strokePath (g, ridges, 1.0f, juce::Colours::black.withAlpha (0.28f));
        drawBevel (g, bezel, 1.0f, 0.35f, true);

        // A dark disc 1.5 pixels wider than the lens. The lens is painted later at lensRadius, so
        // a thin dark ring shows between glass and bezel.
        const auto seat = circle (centre, lensRadius + 1.5f);
        g.setColour (juce::Colour (0xff15110c));
        g.fillPath (seat);
    }

    // The faceted glass: a ring of facets around a flat table, lit from inside
    // when the lamp burns, catching the room's light when it does not.
    void drawJewelLens (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour glass, bool lit)
    {
        const auto lens = circle (centre, radius);

        // When lit, the glass glows from a pale centre out to a darker glass colour at the rim,
        // with a brighter glass tone at 45% of the radius.
        if (lit)
        {
            juce::ColourGradient body (juce::Colour (0xfffff4d6), centre, glass.darker (0.3f), centre + juce::Point<float> (radius, 0.0f), true);
            body.addColour (0.45, glass.brighter (0.35f));
            g.setGradientFill (body);
        }
        else
        {
            // When unlit, the gradient centre is moved down and right by about a third of the
            // radius. It reaches 1.3 radii, so the whole lens stays in the two darkened glass
            // tones.
            const auto focus = centre + juce::Point<float> (0.3f, 0.35f) * radius;
            juce::ColourGradient body (glass.darker (1.1f), focus, glass.darker (3.2f), focus + juce::Point<float> (radius * 1.3f, 0.0f), true);
            g.setGradientFill (body);
        }

        g.fillPath (lens);

        // Facets: twelve kites round the table, alternately lighter and darker.
        constexpr int facets = 12;
        // The flat table in the middle spans 45% of the lens radius.
        const auto table = radius * 0.45f;

        // Each kite covers one twelfth of a turn. It runs from the table's edge at a0, out to 0.98
        // of the radius at the middle angle, and back to the table at a1.
        for (int i = 0; i < facets; ++i)
        {
            const auto a0 = (float) i / facets * 2.0f * pi;
            const auto a1 = (float) (i + 1) / facets * 2.0f * pi;
            juce::Path kite;
            kite.startNewSubPath (onArc (centre, table, a0));
            kite.lineTo (onArc (centre, radius * 0.98f, (a0 + a1) * 0.5f));
            kite.lineTo (onArc (centre, table, a1));
            kite.closeSubPath();

            // Facets facing the top left catch more light.
            const auto facing = std::cos ((a0 + a1) * 0.5f + pi * 0.25f);
            // Alternate facets are offset by ±0.10 and tilted by 0.12 times facing. The sign picks
            // white or black and the magnitude sets the alpha, scaled by 0.9 lit or 1.4 unlit. For
            // example, an even facet facing the upper left gives 0.22, which is white at alpha
            // 0.198 when lit.
            const auto shade = (i % 2 == 0 ? 0.10f : -0.10f) + 0.12f * facing;
            g.setColour ((shade > 0.0f ? juce::Colours::white : juce::Colours::black).withAlpha (std::abs (shade) * (lit ? 0.9f : 1.4f)));
            g.fillPath (kite);
        }

        juce::Path tableShape;
        // A twelve-sided polygon with the same count and radius as the kites' inner points, tinted
        // white much more strongly when the lamp is lit.
        tableShape.addPolygon (centre, facets, table, 0.0f);
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.25f : 0.06f));
        g.fillPath (tableShape);

        // The specular spot sits up and left of the centre. An ellipse 0.9 by 0.7 radii is filled
        // with a radial fade that reaches zero 0.45 radii from the spot.
        const auto spot = centre + juce::Point<float> (-0.4f, -0.45f) * radius;
        juce::ColourGradient highlight (juce::Colours::white.withAlpha (lit ? 0.8f : 0.55f), spot,
                                        juce::Colours::white.withAlpha (0.0f), spot + juce::Point<float> (radius * 0.45f, 0.0f), true);
        g.setGradientFill (highlight);
        g.fillEllipse (spot.x - radius * 0.45f, spot.y - radius * 0.35f, radius * 0.9f, radius * 0.7f);
    }

    // The glow is full strength at the centre, 55% at a quarter of reach, 15% at 0.6 and zero at
    // reach. It fills a circle of exactly that radius, so its edge does not show.
    void drawGlow (juce::Graphics& g, juce::Point<float> centre, float reach, juce::Colour colour, float strength)
    {
        juce::ColourGradient glow (colour.withAlpha (strength), centre, colour.withAlpha (0.0f),
                                   centre + juce::Point<float> (reach, 0.0f), true);
        glow.addColour (0.25, colour.withAlpha (strength * 0.55f));
        glow.addColour (0.6, colour.withAlpha (strength * 0.15f));
        g.setGradientFill (glow);
        g.fillPath (circle (centre, reach));
    }

    //==============================================================================
    // The 777.
    namespace Klean
    {
        // The 777's fixed geometry in face pixels. The grille and the control strip both lie
        // inside the cabinet: x 16 to 976 and y 26 to 470.
        const juce::Rectangle<float> cabinet { 16.0f, 26.0f, 960.0f, 444.0f };
        const juce::Rectangle<float> grille  { 44.0f, 52.0f, 904.0f, 204.0f };
        const juce::Rectangle<float> panel   { 40.0f, 276.0f, 912.0f, 156.0f };

        const auto tolex = juce::Colour (0xffdccfae);
        const auto brass = juce::Colour (0xffc9a55a);
        const auto engraving = juce::Colour (0xff3a2a14);
        const auto jewelGlass = juce::Colour (0xffe0781c);    // amber
        const auto lampLight = juce::Colour (0xffffa63a);

        // The jewel fills the middle of the lamp's click area.
        const float jewelRadius = 15.0f;
        // Both the face and the lit lamp picture take the jewel's position from the layout's lamp
        // rectangle, so they line up.
        juce::Point<float> jewelCentre() { return Layout::kleanLamp.toFloat().getCentre(); }

        constexpr float labelGap = 6.0f;    // between a knob's bottom and its label
    }

    void drawKleanKnobSeat (juce::Graphics& g, const Layout::Knob& knob)
    {
        // The scale ticks start 27 pixels from the knob's centre, outside the 20-pixel shadow the
        // knob's picture sits on.
        const auto c = knobCentre (knob, false);
        drawKnobScale (g, c, 27.0f, Klean::engraving, 10);
        drawKnobShadow (g, c, 20.0f);
    }

    void drawKleanFace (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // The room, the feet and then the cabinet are painted in this order, each one over the
        // last.
        drawRoom (g, area, Klean::cabinet);
        drawFeet (g, Klean::cabinet);

        // The cabinet in cream tolex, with a darker welt where the front meets the sides.
        const auto body = rounded (Klean::cabinet, 12.0f);
        // Each textured surface uses its own seed string, so each surface has its own texture.
        fillTolex (g, body, Tolex { Klean::tolex, 0.05f, 0.012f, 1.7f }, seedFor ("777 cream tolex"));
        drawBevel (g, body, 3.0f, 0.22f, true);
        // A thin line inset 7 pixels from the cabinet's edge forms the welt.
        strokePath (g, rounded (Klean::cabinet.reduced (7.0f), 8.0f), 1.4f, juce::Colour (0xff8a7550).withAlpha (0.55f));

        drawHandle (g, { Klean::cabinet.getCentreX(), Klean::cabinet.getY() }, 200.0f,
                    juce::Colour (0xff5a3a22), juce::Colour (0xffb89a5a));

        // The grille: oxblood cloth behind gold piping, sunk into the front.
        const auto grilleShape = rounded (Klean::grille, 6.0f);
        fillGrilleCloth (g, grilleShape,
                         GrilleCloth { juce::Colour (0xff7c302a), juce::Colour (0xff66251f), juce::Colour (0xff170807), 3.0f, 0.09f },
                         seedFor ("777 oxblood grille"));

        // Two twelve-inch speakers show faintly through the cloth.
        {
            // The clip keeps the speaker shadows inside the grille's rounded shape. The saved
            // state restores the clip at the end of this block.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (grilleShape);

            // The speaker centres sit at a quarter and three quarters of the grille's width. Their
            // radius is 0.46 of the grille's height: about 93.8 pixels for the 204-pixel grille.
            for (auto share : { 0.25f, 0.75f })
            {
                const juce::Point<float> centre { Klean::grille.getX() + Klean::grille.getWidth() * share, Klean::grille.getCentreY() };
                const auto radius = Klean::grille.getHeight() * 0.46f;
                juce::ColourGradient cone (juce::Colours::black.withAlpha (0.08f), centre, juce::Colours::black.withAlpha (0.26f),
                                           centre + juce::Point<float> (radius, 0.0f), true);
                g.setGradientFill (cone);
                g.fillPath (circle (centre, radius));
                g.setColour (juce::Colours::black.withAlpha (0.18f));
                g.fillPath (circle (centre, radius * 0.28f));
                g.setColour (juce::Colours::white.withAlpha (0.035f));
                g.fillPath (circle (centre, radius * 0.24f));
            }
        }

        // The inner shadow is painted over the cloth and the speakers. Two piping lines, 3 and 4.5
        // pixels outside the grille, frame it.
        drawInnerShadow (g, grilleShape, 6.0f, { 2.0f, 3.5f }, juce::Colours::black.withAlpha (0.75f));
        strokePath (g, rounded (Klean::grille.expanded (3.0f), 8.0f), 2.0f, juce::Colour (0xffe6cf8e));
        strokePath (g, rounded (Klean::grille.expanded (4.5f), 9.0f), 1.0f, juce::Colour (0xff6e5a32).withAlpha (0.6f));

        // The brass script badge on the cloth.
        {
            // The outline is first moved so its bounds are centred on the origin, then sheared and
            // moved to 6 pixels above the grille's centre. Because x gains -0.12 times y, points
            // above the centre move right, so the letters lean forward.
            const auto logo = textOutline ("777", Face::jostBlack, 96.0f, 0.04f);
            const auto b = logo.getBounds();
            const auto placement = juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                                       .sheared (-0.12f, 0.0f)
                                       .translated (Klean::grille.getCentreX(), Klean::grille.getCentreY() - 6.0f);
            juce::Path placed (logo);
            placed.applyTransform (placement);
            drawSoftShadow (g, placed, 4.0f, { 3.0f, 5.0f }, juce::Colours::black.withAlpha (0.75f));

            // The gold gradient spans the placed badge's own bounds, and the brand name is centred
            // in a 14-pixel strip 6 pixels below it.
            const auto pb = placed.getBounds();
            juce::ColourGradient gold (juce::Colour (0xfffbe7a6), pb.getTopLeft(), juce::Colour (0xff8a6424), pb.getBottomRight(), false);
            gold.addColour (0.45, juce::Colour (0xffd8b25e));
            g.setGradientFill (gold);
            g.fillPath (placed);
            drawBevel (g, placed, 1.5f, 0.45f, true);

            drawLabel (g, "Qorvane", { pb.getX(), pb.getBottom() + 6.0f, pb.getWidth(), 14.0f },
                       TextStyle { Face::montserratBold, 11.0f, juce::Colour (0xffe6cf8e), juce::Justification::centred, 0.45f });
        }

        // The control strip: brushed brass on its own plate, screwed to the front.
        const auto plate = rounded (Klean::panel, 5.0f);
        drawSoftShadow (g, plate, 3.0f, { 1.5f, 2.5f }, juce::Colours::black.withAlpha (0.55f));
        fillBrushedMetal (g, plate, BrushedMetal { Klean::brass, 0.03f, 0.014f, 80.0f, 0.12f }, seedFor ("777 brass strip"));
        drawBevel (g, plate, 1.5f, 0.4f, true);

        // An engraved border line inset round the strip.
        {
            // A light line half a pixel down and right under a dark line, 10 pixels inside the
            // strip, reads as an engraved groove.
            const auto border = Klean::panel.reduced (10.0f);
            strokePath (g, rounded (border.translated (0.5f, 0.5f), 3.0f), 1.0f, juce::Colour (0xfff6e2a6).withAlpha (0.55f));
            strokePath (g, rounded (border, 3.0f), 1.0f, Klean::engraving.withAlpha (0.7f));
        }

        // One screw 20 pixels in from each corner of the strip, which puts it inside the engraved
        // border.
        for (auto corner : { Klean::panel.getTopLeft() + juce::Point<float> (20.0f, 20.0f),
                             Klean::panel.getTopRight() + juce::Point<float> (-20.0f, 20.0f),
                             Klean::panel.getBottomLeft() + juce::Point<float> (20.0f, -20.0f),
                             Klean::panel.getBottomRight() + juce::Point<float> (-20.0f, -20.0f) })
            drawScrew (g, corner, 4.0f, 0.5f, ScrewHead::slotted);

        const TextStyle engraved { Face::montserratBold, 10.0f, Klean::engraving, juce::Justification::centred, 0.12f };
        const auto lip = juce::Colour (0xfff8e6b0).withAlpha (0.7f);

        // For each knob in the view's layout, the seat goes at its centre and the label goes in a
        // 70-pixel strip starting labelGap below the knob's bounds.
        for (const auto& knob : Layout::knobs)
        {
            drawKleanKnobSeat (g, knob);
            const auto c = knobCentre (knob, false);
            const auto top = (float) Layout::knobBounds (knob, false).getBottom() + Klean::labelGap;
            drawEngravedLabel (g, knob.kleanLabel, labelUnder (c, top, 70.0f), engraved, lip);
        }

        // The input jack at the left end of the strip, level with the knobs.
        const auto knobRowY = (float) (Layout::kleanKnobY + Layout::knobSize / 2);
        const juce::Point<float> jack { 92.0f, knobRowY };
        drawJack (g, jack);
        // The input label's top is worked out from the knob row's y plus knobSize and the gap.
        drawEngravedLabel (g, "Input", labelUnder (jack, (float) (Layout::kleanKnobY + Layout::knobSize) + Klean::labelGap, 56.0f), engraved, lip);

        // The jewel lamp at the right end, unlit: the lamp picture lights it.
        drawJewelBezel (g, Klean::jewelCentre(), Klean::jewelRadius);
        drawJewelLens (g, Klean::jewelCentre(), Klean::jewelRadius, Klean::jewelGlass, false);
        // The label starts 8 pixels below the bezel: 22.5 + 8 = 30.5 pixels below the jewel's
        // centre.
        drawEngravedLabel (g, "On", labelUnder (Klean::jewelCentre(), Klean::jewelCentre().y + Klean::jewelRadius * 1.5f + 8.0f, 40.0f),
                           engraved, lip);
    }

    // The lit jewel and its glow, over the lamp's area of the face.
    void drawKleanLamp (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // The lamp picture covers only the lamp rectangle, so the jewel's centre is shifted by
        // that rectangle's top left into picture coordinates.
        const auto origin = Layout::kleanLamp.toFloat().getTopLeft();
        const auto centre = Klean::jewelCentre() - origin;
        // The glow's reach is half the smaller side less 1 pixel, so it stays inside the picture.
        // A 60 by 50 area gives a reach of 24.
        const auto reach = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - 1.0f;

        drawGlow (g, centre, reach, Klean::lampLight, 0.55f);
        // The lit lens has the same centre and radius as the unlit one on the face, so it covers
        // that one exactly.
        drawJewelLens (g, centre, Klean::jewelRadius, Klean::jewelGlass, true);
    }

    // Ivory dome on a dark bakelite skirt, a brown line for the pointer.
    void drawKleanKnob (juce::Graphics& g, juce::Rectangle<float> area)
    {
        Knob style;
        style.skirt = juce::Colour (0xff2b1d13);
        style.cap = juce::Colour (0xffe9dcba);
        style.pointer = juce::Colour (0xff3b2414);
        style.capShare = 0.74f;
        style.spun = 0.0f;
        style.pointerWidth = 2.5f;
        style.pointerInner = 0.22f;
        style.pointerOverSkirt = false;
        // All the style fields are set before this single drawKnob call, so the cream tick below
        // is painted on top of the knob.
        drawKnob (g, area, style);

        // A cream line continues the pointer across the skirt.
        const auto centre = area.getCentre();
        // With an area 60 wide, the radius is 26.4. The tick then runs from 25.6 pixels above the
        // centre down to capShare of the radius (about 19.5 above it), a strip 2 pixels wide and
        // about 6 long.
        const auto radius = area.getWidth() * 0.5f * 0.88f;
        juce::Path tick;
        tick.addRoundedRectangle (centre.x - 1.0f, centre.y - radius * 0.97f, 2.0f, radius * (0.97f - style.capShare), 1.0f);
        g.setColour (juce::Colour (0xffefe3c4));
        g.fillPath (tick);
    }

    //==============================================================================
    // The 7170.
    namespace HighGain
    {
        // The 7170's fixed geometry in face pixels. The grille and the panel lie inside the
        // cabinet: x 16 to 976 and y 40 to 472.
        const juce::Rectangle<float> cabinet { 16.0f, 40.0f, 960.0f, 432.0f };
        const juce::Rectangle<float> grille  { 52.0f, 68.0f, 888.0f, 226.0f };
        const juce::Rectangle<float> panel   { 40.0f, 316.0f, 912.0f, 124.0f };

        // The accent colour from the editor's palette, used for the piping, the logo's outline,
        // the panel lines, the pointers and the All On label.
        const auto red = Palette::accent;
        const auto print = juce::Colour (0xfff2f0e9);

        // The two lamps sit on the knobs' row, in the left and right parts of
        // the lamp's click area.
        const float lampRadius = 7.0f;
        // The power lamp is 28% of the way across the lamp rectangle and the All On lamp 72%. Both
        // sit at the knob row's centre, halved in integers as at the 777's input jack.
        juce::Point<float> powerLampCentre()
        {
            const auto r = Layout::amp7170Lamp.toFloat();
            return { r.getX() + r.getWidth() * 0.28f, (float) (Layout::amp7170KnobY + Layout::knobSize / 2) };
        }

        juce::Point<float> allOnLampCentre()
        {
            const auto r = Layout::amp7170Lamp.toFloat();
            return { r.getX() + r.getWidth() * 0.72f, (float) (Layout::amp7170KnobY + Layout::knobSize / 2) };
        }

        const auto powerColour = juce::Colour (0xffff2a2a);
        const auto allOnColour = juce::Colour (0xffffb020);

        constexpr float labelGap = 6.0f;
    }

    // A chrome corner protector over one corner of the head.
    void drawCornerCap (juce::Graphics& g, juce::Point<float> corner, float size, int quadrant)
    {
        // Drawn for the top left corner, then mirrored into place.
        juce::Path cap;
        // The outline is built with the corner at the origin. Its two straight edges, each size
        // long, follow the cabinet's edges, with a 6-pixel rounded tip. The inner edge curves
        // through (0.42, 0.42) times size.
        cap.startNewSubPath (0.0f, size);
        cap.lineTo (0.0f, 6.0f);
        cap.quadraticTo (0.0f, 0.0f, 6.0f, 0.0f);
        cap.lineTo (size, 0.0f);
        cap.quadraticTo (size * 0.55f, size * 0.2f, size * 0.42f, size * 0.42f);
        cap.quadraticTo (size * 0.2f, size * 0.55f, 0.0f, size);
        cap.closeSubPath();

        // Quadrant 0 leaves the shape as is, 1 mirrors it in x, 2 in y and 3 in both. The mirrored
        // shape is then moved onto the corner point.
        const auto flipX = (quadrant == 1 || quadrant == 3) ? -1.0f : 1.0f;
        const auto flipY = (quadrant == 2 || quadrant == 3) ? -1.0f : 1.0f;
        cap.applyTransform (juce::AffineTransform::scale (flipX, flipY).translated (corner));

        drawSoftShadow (g, cap, 3.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.7f));
        // The gradient uses the mirrored shape's bounds, so every cap is lit from its top left
        // however it was flipped.
        const auto b = cap.getBounds();
        juce::ColourGradient chrome (juce::Colour (0xfff0f0ee), b.getTopLeft(), juce::Colour (0xff3a3a3a), b.getBottomRight(), false);
        chrome.addColour (0.5, juce::Colour (0xff9a9a98));
        g.setGradientFill (chrome);
        g.fillPath (cap);
        drawBevel (g, cap, 1.0f, 0.35f, true);

        // The screw sits 0.24 of size in from the corner along both edges: 8.16 pixels for size
        // 34.
        const juce::Point<float> screw { corner.x + flipX * size * 0.24f, corner.y + flipY * size * 0.24f };
        drawScrew (g, screw, 3.0f, 0.3f, ScrewHead::phillips);
    }

    void draw7170KnobSeat (juce::Graphics& g, const Layout::Knob& knob)
    {
        // The 7170 scale is 2 pixels tighter than the 777's, in the print colour at 85% alpha.
        const auto c = knobCentre (knob, true);
        drawKnobScale (g, c, 25.0f, HighGain::print.withAlpha (0.85f), 10);
        drawKnobShadow (g, c, 20.0f);
    }

    void draw7170Face (juce::Graphics& g, juce::Rectangle<float> area)
    {
        drawRoom (g, area, HighGain::cabinet);
        drawFeet (g, HighGain::cabinet);

        const auto body = rounded (HighGain::cabinet, 8.0f);
        fillTolex (g, body, Tolex { juce::Colour (0xff1a1a1a), 0.045f, 0.01f, 1.5f }, seedFor ("7170 black tolex"));
        drawBevel (g, body, 3.0f, 0.16f, true);

        drawHandle (g, { HighGain::cabinet.getCentreX(), HighGain::cabinet.getY() }, 220.0f,
                    juce::Colour (0xff1c1c1c), juce::Colour (0xff9a9a9a));

        // The caps are painted over the tolex so they sit on the cabinet's corners. The quadrant
        // numbers match the corners named in each call.
        drawCornerCap (g, HighGain::cabinet.getTopLeft(), 34.0f, 0);
        drawCornerCap (g, HighGain::cabinet.getTopRight(), 34.0f, 1);
        drawCornerCap (g, HighGain::cabinet.getBottomLeft(), 34.0f, 2);
        drawCornerCap (g, HighGain::cabinet.getBottomRight(), 34.0f, 3);

        // The grille: black cloth behind a red piping.
        const auto grilleShape = rounded (HighGain::grille, 4.0f);
        fillGrilleCloth (g, grilleShape,
                         GrilleCloth { juce::Colour (0xff3a3a3c), juce::Colour (0xff2c2c2e), juce::Colour (0xff060606), 2.5f, 0.07f },
                         seedFor ("7170 black grille"));
        drawInnerShadow (g, grilleShape, 6.0f, { 2.0f, 3.5f }, juce::Colours::black.withAlpha (0.85f));
        strokePath (g, rounded (HighGain::grille.expanded (3.0f), 6.0f), 2.0f, HighGain::red);

        // The chrome logo, leaning forward, outlined in red.
        {
            // The same centring and shear as the 777's badge, with a steeper lean of -0.22, placed
            // 8 pixels above the grille's centre.
            const auto logo = textOutline ("7170", Face::jostBlack, 110.0f, 0.02f);
            const auto b = logo.getBounds();
            const auto placement = juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                                       .sheared (-0.22f, 0.0f)
                                       .translated (HighGain::grille.getCentreX(), HighGain::grille.getCentreY() - 8.0f);
            juce::Path placed (logo);
            placed.applyTransform (placement);
            drawSoftShadow (g, placed, 5.0f, { 3.0f, 6.0f }, juce::Colours::black.withAlpha (0.9f));

            // The 5-pixel red stroke is drawn before the chrome fill covers its inner half,
            // leaving a red rim about 2.5 pixels wide outside the letters.
            strokePath (g, placed, 5.0f, HighGain::red);

            const auto pb = placed.getBounds();
            // A vertical gradient with a sharp step between 48% and 52% of the height, with a
            // lighter band lower down.
            juce::ColourGradient chrome (juce::Colour (0xffffffff), pb.getTopLeft(), juce::Colour (0xff5a5a5e), pb.getBottomLeft(), false);
            chrome.addColour (0.48, juce::Colour (0xffb8b8bc));
            chrome.addColour (0.52, juce::Colour (0xff6a6a70));
            chrome.addColour (0.8, juce::Colour (0xffd0d0d4));
            g.setGradientFill (chrome);
            g.fillPath (placed);
            drawBevel (g, placed, 1.5f, 0.4f, true);

            // The brand line is 40 pixels wider than the logo on each side, so the longer text
            // fits.
            drawLabel (g, "Qorvane  High Gain", { pb.getX() - 40.0f, pb.getBottom() + 8.0f, pb.getWidth() + 80.0f, 14.0f },
                       TextStyle { Face::montserratBold, 12.0f, HighGain::red, juce::Justification::centred, 0.4f });
        }

        // The control panel: black textured metal between two red lines.
        const auto plate = rounded (HighGain::panel, 4.0f);
        drawSoftShadow (g, plate, 3.0f, { 1.5f, 2.5f }, juce::Colours::black.withAlpha (0.7f));
        fillPaint (g, plate, juce::Colour (0xff161617), 0.05f, seedFor ("7170 panel texture"));
        drawBevel (g, plate, 1.5f, 0.22f, true);

        // Two red lines inset 14 pixels from each side, 9 pixels below the panel's top and 11
        // above its bottom.
        for (auto y : { HighGain::panel.getY() + 9.0f, HighGain::panel.getBottom() - 11.0f })
        {
            g.setColour (HighGain::red);
            g.fillRect (HighGain::panel.getX() + 14.0f, y, HighGain::panel.getWidth() - 28.0f, 2.0f);
        }

        // The screws sit 8 pixels in from each panel corner, in the margins outside the red lines.
        for (auto corner : { HighGain::panel.getTopLeft() + juce::Point<float> (8.0f, 8.0f),
                             HighGain::panel.getTopRight() + juce::Point<float> (-8.0f, 8.0f),
                             HighGain::panel.getBottomLeft() + juce::Point<float> (8.0f, -8.0f),
                             HighGain::panel.getBottomRight() + juce::Point<float> (-8.0f, -8.0f) })
            drawScrew (g, corner, 3.5f, 0.8f, ScrewHead::phillips);

        const TextStyle printed { Face::montserratBold, 10.0f, HighGain::print, juce::Justification::centred, 0.1f };

        // The same loop as on the 777, but against the 7170's knob row, with printed labels in
        // 62-pixel strips.
        for (const auto& knob : Layout::knobs)
        {
            draw7170KnobSeat (g, knob);
            const auto c = knobCentre (knob, true);
            const auto top = (float) Layout::knobBounds (knob, true).getBottom() + HighGain::labelGap;
            drawLabel (g, knob.amp7170Label, labelUnder (c, top, 62.0f), printed);
        }

        // A single label top serves the input jack and both lamp labels, so they line up with the
        // knob labels.
        const auto labelTop = (float) (Layout::amp7170KnobY + Layout::knobSize) + HighGain::labelGap;
        const juce::Point<float> jack { 140.0f, (float) (Layout::amp7170KnobY + Layout::knobSize / 2) };
        drawJack (g, jack);
        drawLabel (g, "Input", labelUnder (jack, labelTop, 56.0f), printed);

        // Both lamps unlit: the lamp pictures light them.
        drawLed (g, HighGain::powerLampCentre(), HighGain::lampRadius, HighGain::powerColour, false);
        drawLed (g, HighGain::allOnLampCentre(), HighGain::lampRadius, HighGain::allOnColour, false);
        drawLabel (g, "Power", labelUnder (HighGain::powerLampCentre(), labelTop, 56.0f), printed);
        drawLabel (g, "All On", labelUnder (HighGain::allOnLampCentre(), labelTop, 56.0f),
                   TextStyle { Face::montserratBold, 10.0f, HighGain::red, juce::Justification::centred, 0.1f });
    }

    // The 7170's lamps lit over their area of the face: the power lamp alone
    // (the amp is bypassed) or both.
    void draw7170Lamps (juce::Graphics& g, bool allOn)
    {
        // Moves the lamp centres into the lamp picture's own coordinates, as for the 777's jewel.
        // The power lamp is always lit here, and the All On lamp only when allOn is set.
        const auto origin = Layout::amp7170Lamp.toFloat().getTopLeft();
        drawLed (g, HighGain::powerLampCentre() - origin, HighGain::lampRadius, HighGain::powerColour, true);

        if (allOn)
            drawLed (g, HighGain::allOnLampCentre() - origin, HighGain::lampRadius, HighGain::allOnColour, true);
    }

    // Machined aluminium cap on a black skirt, a red pointer line.
    void draw7170Knob (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // The cap is given a share of 0.7 and a small spun value, and the pointer is drawn over
        // the skirt, unlike on the 777's knob.
        Knob style;
        style.skirt = juce::Colour (0xff141415);
        style.cap = juce::Colour (0xffb4b6b9);
        style.pointer = HighGain::red;
        style.capShare = 0.7f;
        style.spun = 0.06f;
        style.pointerWidth = 2.5f;
        style.pointerInner = 0.2f;
        style.pointerOverSkirt = true;
        drawKnob (g, area, style);
    }

    //==============================================================================
    // The model switch's icons: a button-like plate with a small picture of the
    // amp it selects and the model's name.
    void drawIconPlate (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // The plate is inset by 1 pixel and filled with a vertical gradient between two palette
        // tones.
        const auto plate = rounded (area.reduced (1.0f), 11.0f);
        juce::ColourGradient fill (Palette::panel.brighter (0.08f), area.getTopLeft(), Palette::field, area.getBottomLeft(), false);
        g.setGradientFill (fill);
        g.fillPath (plate);
        drawBevel (g, plate, 1.0f, 0.12f, true);
    }

    void drawKleanIcon (juce::Graphics& g, juce::Rectangle<float> area)
    {
        drawIconPlate (g, area);

        // A small combo: cream cabinet, oxblood grille, brass strip.
        const juce::Rectangle<float> combo (12.0f, 8.0f, 24.0f, 24.0f);
        g.setColour (Klean::tolex);
        g.fillRoundedRectangle (combo, 3.0f);
        g.setColour (juce::Colour (0xff7c302a));
        g.fillRoundedRectangle (combo.getX() + 3.0f, combo.getY() + 3.0f, combo.getWidth() - 6.0f, 11.0f, 1.5f);
        g.setColour (Klean::brass);
        g.fillRect (combo.getX() + 3.0f, combo.getY() + 16.0f, combo.getWidth() - 6.0f, 4.0f);

        drawLabel (g, "777", { 40.0f, 0.0f, 36.0f, area.getHeight() },
                   TextStyle { Face::jostBlack, 17.0f, UiColours::offWhite, juce::Justification::centred, 0.02f });
    }

    void draw7170Icon (juce::Graphics& g, juce::Rectangle<float> area)
    {
        drawIconPlate (g, area);

        // A small head: black box, grille, red stripe.
        const juce::Rectangle<float> head (8.0f, 11.0f, 26.0f, 18.0f);
        g.setColour (juce::Colour (0xff0e0e0e));
        g.fillRoundedRectangle (head, 2.5f);
        strokePath (g, rounded (head, 2.5f), 1.0f, juce::Colour (0xff8a8a8a));
        g.setColour (juce::Colour (0xff3a3a3c));
        g.fillRect (head.getX() + 3.0f, head.getY() + 3.0f, head.getWidth() - 6.0f, 6.0f);
        g.setColour (HighGain::red);
        g.fillRect (head.getX() + 3.0f, head.getY() + 11.0f, head.getWidth() - 6.0f, 2.0f);

        drawLabel (g, "7170", { 36.0f, 0.0f, 42.0f, area.getHeight() },
                   TextStyle { Face::jostBlack, 17.0f, UiColours::offWhite, juce::Justification::centred, 0.0f });
    }

    //==============================================================================
    ArtEntry lampEntry (const char* fileName, juce::Rectangle<int> lamp, std::function<void (juce::Graphics&, juce::Rectangle<float>)> draw)
    {
        // The picture takes the size of the lamp rectangle, so it covers exactly the area of the
        // face that the lamp control occupies.
        return { fileName, lamp.getWidth(), lamp.getHeight(), false, std::move (draw) };
    }
}

// Lists every picture of the amps page with its file name, size, flag and drawing function. The
// faces are full layout size, the knobs are knobSize squares and the icons take the model switch's
// size.
ArtPage makeAmpArt()
{
    const auto knob = Layout::knobSize;
    const auto icon = Layout::modelSwitch;

    // Both 7170 lamp pictures use the same rectangle and differ only in allOn. Their lambdas
    // ignore the area they are given.
    return { "amp",
             {
                 { "QOR_AMP_KLEAN_BG.png", Layout::width, Layout::height, true, drawKleanFace },
                 { "QOR_AMP_6505_BG.png",  Layout::width, Layout::height, true, draw7170Face },
                 { "QOR_AMP_KLEAN_KNOB.png", knob, knob, false, drawKleanKnob },
                 { "QOR_AMP_6505_KNOB.png",  knob, knob, false, draw7170Knob },
                 lampEntry ("QOR_AMP_KLEAN_LED.png", Layout::kleanLamp, drawKleanLamp),
                 lampEntry ("QOR_6505_POWER_ON.png", Layout::amp7170Lamp, [] (juce::Graphics& g, juce::Rectangle<float>) { draw7170Lamps (g, false); }),
                 lampEntry ("QOR_6505_ALL_ON.png",   Layout::amp7170Lamp, [] (juce::Graphics& g, juce::Rectangle<float>) { draw7170Lamps (g, true); }),
                 { "QOR_KLEAN_ICON.png", icon.getWidth(), icon.getHeight(), false, drawKleanIcon },
                 { "QOR_7170_ICON.png",  icon.getWidth(), icon.getHeight(), false, draw7170Icon },
             } };
}
