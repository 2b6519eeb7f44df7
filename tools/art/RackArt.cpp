// The effects page's images: the rack with its three 19-inch units (TIME,
// FLOOD, CIRCLE) in brushed aluminium, each unit's knob, and the pictures the
// page lays over its switches and lamps.
//
// Everything comes from the page's own layout table. The background shows
// every switch in the state in which the page draws no picture over it (power
// levers down and dark, the output lever at STEREO, lamps dark); each switch
// picture is the same scene in its other state, cut to the rectangle the page
// draws it into, so picture and background meet without a seam.

#include "ArtKit.h"
#include "ArtPages.h"

#include "editor/Palette.h"
#include "views/SFXViewLayout.h"

namespace
{
    using namespace ArtKit;
    using namespace SFXViewLayout;

    // The knob pictures are 120 x 120 pixels, drawn by the page into 80 x 80.
    constexpr float knobPictureSize = 60.0f;                        // 1x units of the 120-pixel file
    constexpr float knobPictureScale = (float) knobSize / knobPictureSize;
    constexpr float knobDiameterInPicture = 46.0f;                  // the square drawKnob fills
    constexpr float knobRadiusOnPage = knobDiameterInPicture * 0.5f * 0.88f * knobPictureScale;

    const juce::Colour ink          { 0xff232427 };
    const juce::Colour inkSoft      { 0xff4a4c50 };
    const juce::Colour engravingLip { 0x80ffffff };
    const juce::Colour aluminium    { 0xffc3c5c8 };
    const juce::Colour railSteel    { 0xff3a3b3e };
    const juce::Colour cabinet      { 0xff121213 };

    juce::Colour accentOf (Rack rack)
    {
        switch (rack)
        {
            case Rack::time:   return juce::Colour (0xffe89a2c);   // amber
            case Rack::flood:  return juce::Colour (0xff3f9fe0);   // deep water blue
            case Rack::circle: return juce::Colour (0xff3fbf84);   // green
        }

        return Palette::accent;
    }

    // A point at a knob angle (radians, 0 = twelve o'clock, clockwise).
    juce::Point<float> onArc (juce::Point<float> centre, float radius, float angle)
    {
        return centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * radius;
    }

    //==============================================================================
    // Which switches are on in a drawing of the page. The background is the
    // state in which the page shows no picture.
    struct SwitchStates
    {
        std::array<bool, switches.size()> on {};

        bool operator[] (Switch s) const { return on[(size_t) s]; }

        SwitchStates with (Switch s, bool value) const
        {
            auto copy = *this;
            copy.on[(size_t) s] = value;
            return copy;
        }
    };

    SwitchStates backgroundStates()
    {
        // The output switch's picture is its MONO position, shown while off.
        return SwitchStates {}.with (Switch::delayStereoMode, true);
    }

    float labelRowY (Rack rack)
    {
        int top = pageHeight;

        for (const auto& row : knobs)
            if (row.rack == rack)
                top = juce::jmin (top, row.bounds.y);

        return (float) top - 8.0f;
    }

    TextStyle panelLabelStyle()
    {
        return { Face::montserratBold, 10.0f, ink, juce::Justification::centred, 0.12f };
    }

    void drawPanelLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float width)
    {
        drawEngravedLabel (g, text, juce::Rectangle<float> (width, 13.0f).withCentre (centre), panelLabelStyle(), engravingLip);
    }

    //==============================================================================
    // The rack behind the units: a dark cabinet and two steel rails with their
    // rows of square cage-nut holes, seen where no unit covers them.
    void drawCabinet (juce::Graphics& g, juce::Rectangle<float> page)
    {
        g.setColour (cabinet);
        g.fillRect (page);

        // Light falls in from the top left of the cabinet's opening.
        juce::ColourGradient falloff (juce::Colours::white.withAlpha (0.05f), page.getTopLeft(),
                                      juce::Colours::transparentWhite, page.getTopLeft() + juce::Point<float> (500.0f, 400.0f), true);
        g.setGradientFill (falloff);
        g.fillRect (page);

        const auto leftEar = (float) rackUnits[0].panel.x;
        const auto rightEar = (float) (rackUnits[0].panel.x + rackUnits[0].panel.width);

        for (auto railX : { leftEar + 4.0f, rightEar - 4.0f - 28.0f })
        {
            const juce::Rectangle<float> rail (railX, 0.0f, 28.0f, page.getHeight());
            const auto shape = rect (rail);
            drawSoftShadow (g, shape, 4.0f, { 2.0f, 0.0f }, juce::Colours::black.withAlpha (0.6f));

            BrushedMetal steel;
            steel.base = railSteel;
            steel.streaks = 0.02f;
            steel.grain = 0.012f;
            steel.sheen = 0.05f;
            fillBrushedMetal (g, shape, steel, seedFor (railX < page.getCentreX() ? "rack left rail" : "rack right rail"));
            drawBevel (g, shape, 1.0f, 0.25f, true);

            // EIA spacing: three holes per rack unit, the middle one centred.
            constexpr float unitHeight = 44.45f * 0.9f;
            for (float unitTop = -6.0f; unitTop < page.getHeight(); unitTop += unitHeight)
            {
                for (auto offset : { 6.35f * 0.9f, 22.225f * 0.9f, 38.1f * 0.9f })
                {
                    const juce::Rectangle<float> hole (rail.getCentreX() - 4.0f, unitTop + offset - 4.0f, 8.0f, 8.0f);
                    const auto holeShape = rect (hole, 1.0f);
                    g.setColour (juce::Colour (0xff08080a));
                    g.fillPath (holeShape);
                    drawBevel (g, holeShape, 1.0f, 0.3f, false);
                }
            }
        }

        // A blank panel with vents fills the space under the last unit.
        const auto& last = rackUnits.back().panel;
        const juce::Rectangle<float> blank ((float) last.x, (float) (last.y + last.height + 4),
                                            (float) last.width, page.getBottom() - (float) (last.y + last.height + 4) - 4.0f);

        if (blank.getHeight() > 12.0f)
        {
            const auto shape = rect (blank, 2.0f);
            drawSoftShadow (g, shape, 5.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.7f));
            fillPaint (g, shape, juce::Colour (0xff1e1f21), 0.03f, seedFor ("rack blank panel"));
            drawBevel (g, shape, 1.0f, 0.3f, true);

            const auto vents = blank.reduced ((float) earWidth + 24.0f, 12.0f);
            drawVents (g, vents, 40, true);

            for (auto x : { blank.getX() + (float) earWidth * 0.5f, blank.getRight() - (float) earWidth * 0.5f })
                drawScrew (g, { x, blank.getCentreY() }, 4.5f, 0.5f, ScrewHead::phillips);
        }
    }

    //==============================================================================
    // A bat-handle toggle seen from the front: hex nut, bushing and a chrome
    // lever thrown up (on) or down (off).
    void drawToggle (juce::Graphics& g, juce::Point<float> centre, bool up)
    {
        // The nut.
        juce::Path nut;
        nut.addPolygon (centre, 6, 10.0f, juce::MathConstants<float>::pi / 6.0f);
        drawSoftShadow (g, nut, 2.5f, { 1.2f, 2.0f }, juce::Colours::black.withAlpha (0.55f));

        juce::ColourGradient nutMetal (juce::Colour (0xffe4e5e6), centre + juce::Point<float> (-8.0f, -8.0f),
                                       juce::Colour (0xff6d6f73), centre + juce::Point<float> (8.0f, 8.0f), false);
        g.setGradientFill (nutMetal);
        g.fillPath (nut);
        drawBevel (g, nut, 1.0f, 0.35f, true);

        // The threaded bushing.
        const auto bushing = circle (centre, 6.0f);
        juce::ColourGradient bushingMetal (juce::Colour (0xff9a9ca0), centre + juce::Point<float> (-4.0f, -4.0f),
                                           juce::Colour (0xff2c2d30), centre + juce::Point<float> (4.0f, 5.0f), false);
        g.setGradientFill (bushingMetal);
        g.fillPath (bushing);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillPath (circle (centre, 3.5f));

        // The lever: slim at the bushing, ending in a ball.
        const float direction = up ? -1.0f : 1.0f;
        const auto tip = centre + juce::Point<float> (0.0f, 19.0f * direction);

        juce::Path lever;
        lever.startNewSubPath (centre.x - 2.2f, centre.y);
        lever.lineTo (centre.x + 2.2f, centre.y);
        lever.lineTo (tip.x + 3.0f, tip.y);
        lever.lineTo (tip.x - 3.0f, tip.y);
        lever.closeSubPath();
        lever.addEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (tip));

        drawSoftShadow (g, lever, 2.0f, { 2.0f, 3.0f }, juce::Colours::black.withAlpha (0.5f));

        juce::ColourGradient chrome (juce::Colour (0xfff4f4f2), { tip.x - 3.5f, tip.y },
                                     juce::Colour (0xff55575b), { tip.x + 3.5f, tip.y }, false);
        chrome.addColour (0.3, juce::Colour (0xffd0d1d3));
        chrome.addColour (0.65, juce::Colour (0xff8d8f93));
        g.setGradientFill (chrome);
        g.fillPath (lever);

        // The ball catches the light at its upper left.
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillPath (circle (tip + juce::Point<float> (-1.3f, -1.3f), 1.4f));
    }

    //==============================================================================
    void drawKnobPosition (juce::Graphics& g, const KnobRow& row)
    {
        const auto box = row.bounds.toFloat();
        const auto centre = box.getCentre();
        const auto label = juce::String (row.label);

        drawPanelLabel (g, label, { centre.x, labelRowY (row.rack) }, box.getWidth() + 8.0f);

        // The scale: eleven ticks over the knob's arc, the ends longer.
        constexpr int ticks = 11;

        for (int i = 0; i < ticks; ++i)
        {
            const auto angle = row.arcStart + (row.arcEnd - row.arcStart) * (float) i / (float) (ticks - 1);
            const bool end = i == 0 || i == ticks - 1;
            const auto inner = knobRadiusOnPage + 5.0f;
            const auto outer = inner + (end ? 6.0f : 4.0f);

            juce::Path tick;
            tick.startNewSubPath (onArc (centre, inner, angle));
            tick.lineTo (onArc (centre, outer, angle));
            strokePath (g, tick, end ? 2.0f : 1.5f, ink.withAlpha (end ? 0.9f : 0.7f));
        }

        drawKnobShadow (g, centre, knobRadiusOnPage);
    }

    void drawSwitchPosition (juce::Graphics& g, const SwitchRow& row, bool on)
    {
        const auto box = row.bounds.toFloat();
        const auto centre = box.getCentre();
        const auto accent = accentOf (row.rack);

        drawPanelLabel (g, row.label, { centre.x, labelRowY (row.rack) }, box.getWidth() + 8.0f);

        const TextStyle markStyle { Face::montserratBold, 9.0f, ink, juce::Justification::centred, 0.08f };

        switch (row.look)
        {
            case SwitchLook::power:
            {
                // The red lamp above the lever shows the unit working; its glow
                // stays inside the switch's rectangle, where the picture ends.
                drawLed (g, { centre.x, box.getY() + 17.0f }, 4.0f, Palette::accent, on);
                drawToggle (g, { centre.x, box.getY() + 48.0f }, on);
                break;
            }

            case SwitchLook::stereoMode:
            case SwitchLook::modMode:
            {
                drawEngravedLabel (g, row.onMark, { box.getX(), box.getY() + 2.0f, box.getWidth(), 12.0f }, markStyle, engravingLip);
                drawEngravedLabel (g, row.offMark, { box.getX(), box.getBottom() - 14.0f, box.getWidth(), 12.0f }, markStyle, engravingLip);
                drawToggle (g, centre, on);
                break;
            }

            case SwitchLook::syncLamp:
            case SwitchLook::positionLamp:
            {
                // A jewel lamp in a machined ring.
                const auto ring = circle (centre, 15.0f);
                g.setColour (juce::Colour (0xff9a9ca0));
                g.fillPath (ring);
                drawBevel (g, ring, 1.5f, 0.4f, false);
                drawLed (g, centre, 8.0f, accent, on);
                break;
            }
        }
    }

    // One unit's front plate with everything printed and mounted on it.
    void drawUnit (juce::Graphics& g, const RackUnit& unit, const SwitchStates& states)
    {
        const auto panel = unit.panel.toFloat();
        const auto shape = rect (panel, 2.5f);
        const auto accent = accentOf (unit.rack);

        drawSoftShadow (g, shape, 6.0f, { 2.0f, 4.0f }, juce::Colours::black.withAlpha (0.75f));

        BrushedMetal metal;
        metal.base = aluminium;
        metal.streaks = 0.03f;
        metal.grain = 0.014f;
        metal.streakLength = 90.0f;
        metal.sheen = 0.07f;
        fillBrushedMetal (g, shape, metal, seedFor (unit.name));
        drawBevel (g, shape, 1.5f, 0.4f, true);

        // The ears: a bend line, and two screws in oval slots at each end.
        for (auto earX : { panel.getX(), panel.getRight() - (float) earWidth })
        {
            const auto bendX = earX == panel.getX() ? earX + (float) earWidth : earX;
            g.setColour (juce::Colours::black.withAlpha (0.16f));
            g.fillRect (bendX - 1.0f, panel.getY() + 2.0f, 1.0f, panel.getHeight() - 4.0f);
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillRect (bendX, panel.getY() + 2.0f, 1.0f, panel.getHeight() - 4.0f);

            for (auto y : { panel.getY() + 22.0f, panel.getBottom() - 22.0f })
            {
                const juce::Point<float> screw (earX + (float) earWidth * 0.5f, y);
                const auto slot = rect (juce::Rectangle<float> (20.0f, 12.0f).withCentre (screw), 6.0f);
                g.setColour (juce::Colour (0xff161618));
                g.fillPath (slot);
                drawBevel (g, slot, 1.0f, 0.4f, false);
                drawScrew (g, screw, 5.0f, 0.35f + (float) y * 0.01f, ScrewHead::phillips);
            }
        }

        // Name block at the left, vertically centred on the controls.
        int firstControl = pageWidth;

        for (const auto& row : knobs)
            if (row.rack == unit.rack)
                firstControl = juce::jmin (firstControl, row.bounds.x);

        for (const auto& row : switches)
            if (row.rack == unit.rack)
                firstControl = juce::jmin (firstControl, row.bounds.x);

        const float nameLeft = panel.getX() + (float) earWidth + 20.0f;
        const float nameWidth = (float) firstControl - 16.0f - nameLeft;
        const float middle = labelRowY (unit.rack) + 48.0f;

        drawLabel (g, unit.name, { nameLeft, middle - 26.0f, nameWidth, 34.0f },
                   { Face::jostBlack, 32.0f, ink, juce::Justification::centredLeft, 0.02f });

        g.setColour (accent);
        g.fillRoundedRectangle (nameLeft + 1.0f, middle + 10.0f, 34.0f, 4.0f, 2.0f);

        drawLabel (g, unit.subtitle, { nameLeft, middle + 18.0f, nameWidth, 13.0f },
                   { Face::montserratBold, 9.0f, inkSoft, juce::Justification::centredLeft, 0.16f });

        // The maker's name, small, under the power switch.
        for (const auto& row : switches)
        {
            if (row.rack == unit.rack && row.look == SwitchLook::power)
            {
                // A wordmark keeps its lower-case letters.
                auto wordmark = textOutline ("vyrnox", Face::jostBlack, 11.0f, 0.02f);
                const auto bounds = wordmark.getBounds();
                const juce::Point<float> centre (row.bounds.toFloat().getCentreX(), panel.getBottom() - 12.0f);
                wordmark.applyTransform (juce::AffineTransform::translation (centre - bounds.getCentre()));
                g.setColour (inkSoft);
                g.fillPath (wordmark);
            }
        }

        for (const auto& row : knobs)
            if (row.rack == unit.rack)
                drawKnobPosition (g, row);

        for (const auto& row : switches)
            if (row.rack == unit.rack)
                drawSwitchPosition (g, row, states[row.control]);
    }

    void drawScene (juce::Graphics& g, const SwitchStates& states, juce::Rectangle<float> page)
    {
        drawCabinet (g, page);

        for (const auto& unit : rackUnits)
            drawUnit (g, unit, states);
    }

    void drawBackground (juce::Graphics& g, juce::Rectangle<float> area)
    {
        drawScene (g, backgroundStates(), area);
    }

    //==============================================================================
    // A switch picture: the page around the switch, with the switch in the
    // state the picture shows. The page draws a picture with its aspect ratio
    // kept, covering the switch's rectangle and centred on it, so a square
    // picture over a 64 x 80 switch reaches 8 pixels past each side.
    std::function<void (juce::Graphics&, juce::Rectangle<float>)> switchPicture (Switch control, bool on)
    {
        return [control, on] (juce::Graphics& g, juce::Rectangle<float> area)
        {
            const auto& row = rowOf (control);
            const auto box = row.bounds.toFloat();
            const auto origin = box.getCentre() - area.getCentre();
            const auto page = juce::Rectangle<float> ((float) pageWidth, (float) pageHeight);

            g.addTransform (juce::AffineTransform::translation (-origin.x, -origin.y));
            g.reduceClipRegion (area.translated (origin.x, origin.y).getSmallestIntegerContainer());

            const auto states = backgroundStates().with (control, on);
            drawCabinet (g, page);
            drawUnit (g, unitOf (row.rack), states);
        };
    }

    //==============================================================================
    // A unit's knob, seen from above, its pointer at twelve o'clock in the
    // unit's colour; transparent around it so the scale on the panel shows.
    std::function<void (juce::Graphics&, juce::Rectangle<float>)> knobPicture (Rack rack)
    {
        return [rack] (juce::Graphics& g, juce::Rectangle<float> area)
        {
            ArtKit::Knob style;
            style.skirt = juce::Colour (0xff18181a);
            style.cap = juce::Colour (0xff2e2f32);
            style.pointer = accentOf (rack);
            style.capShare = 0.74f;
            style.spun = 0.035f;
            style.pointerWidth = 2.5f;
            style.pointerInner = 0.22f;
            style.pointerOverSkirt = true;

            drawKnob (g, juce::Rectangle<float> (knobDiameterInPicture, knobDiameterInPicture).withCentre (area.getCentre()), style);
        };
    }

    ArtEntry entryFor (const Picture& picture, bool opaque, std::function<void (juce::Graphics&, juce::Rectangle<float>)> draw)
    {
        // The file name is the resource name with "_png" turned into ".png".
        auto name = juce::String (picture.resource).dropLastCharacters (4) + ".png";
        return { name, picture.width / artScale, picture.height / artScale, opaque, std::move (draw) };
    }
}

ArtPage makeRackArt()
{
    return { "rack",
             {
                 entryFor (SFXViewLayout::background, true, drawBackground),
                 entryFor (SFXViewLayout::delaySwitchOn, false, switchPicture (Switch::delayPower, true)),
                 entryFor (SFXViewLayout::reverbSwitchOn, false, switchPicture (Switch::reverbPower, true)),
                 entryFor (SFXViewLayout::chorusSwitchOn, false, switchPicture (Switch::chorusPower, true)),
                 entryFor (SFXViewLayout::delayStereoMode, false, switchPicture (Switch::delayStereoMode, false)),
                 entryFor (SFXViewLayout::delaySyncLampOn, false, switchPicture (Switch::delaySync, true)),
                 entryFor (SFXViewLayout::delayModChorus, false, switchPicture (Switch::delayModMode, false)),
                 entryFor (SFXViewLayout::delayModVibrato, false, switchPicture (Switch::delayModMode, true)),
                 entryFor (SFXViewLayout::chorusPositionLampOn, false, switchPicture (Switch::chorusPosition, true)),
                 entryFor (SFXViewLayout::delayKnob, false, knobPicture (Rack::time)),
                 entryFor (SFXViewLayout::reverbKnob, false, knobPicture (Rack::flood)),
                 entryFor (SFXViewLayout::chorusKnob, false, knobPicture (Rack::circle)),
             } };
}
