// The editor shell's images: the background behind the top bar, the wordmark
// over the info button, the tuner icon and the four tab icons in their "on"
// and "off" looks.

#include "ArtKit.h"
#include "ArtPages.h"

#include "editor/Palette.h"
#include "editor/QorvaneAudioProcessorEditor.h"

namespace
{
    using namespace ArtKit;

    // Where the editor puts the parts these images are drawn for (its fixed
    // layout, 1x pixels).
    namespace TopBar
    {
        constexpr int height = 144;  // the tab views cover everything below

        const juce::Rectangle<int> inputMeter  { 48, 40, 8, 88 };
        const juce::Rectangle<int> outputMeter { 936, 40, 8, 88 };
        const juce::Rectangle<int> pedalsTab   { 336, 40, 48, 32 };
        const juce::Rectangle<int> ampsTab     { 416, 40, 64, 32 };
        const juce::Rectangle<int> cabsTab     { 512, 40, 48, 32 };
        const juce::Rectangle<int> sfxTab      { 592, 40, 64, 32 };
        const juce::Rectangle<int> infoButton  { 736, 40, 88, 29 };  // the logo is stretched over it

        constexpr int tunerIconSize = 24;  // drawn centred on the TUNER button
    }

    constexpr float iconStroke = 2.0f;

    //==============================================================================
    // Background: a dark charcoal band with a faint brushed grain, lit softly
    // from the top left, and a hairline where the pages begin. Quiet, so the
    // knobs, tabs and the preset bar read on it.
    void drawBackground (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.fillAll (Palette::deep);

        const auto band = area.withHeight ((float) TopBar::height);
        juce::Path bandShape;
        bandShape.addRectangle (band);

        BrushedMetal charcoal;
        charcoal.base = Colours::charcoal;
        charcoal.streaks = 0.011f;
        charcoal.grain = 0.005f;
        charcoal.streakLength = 140.0f;
        charcoal.sheen = 0.03f;
        fillBrushedMetal (g, bandShape, charcoal, seedFor ("editor top band"));

        // The light pools a little at the top left and falls away to the right.
        juce::ColourGradient pool (juce::Colours::white.withAlpha (0.035f), band.getTopLeft(),
                                   juce::Colours::white.withAlpha (0.0f), band.getTopLeft() + juce::Point<float> (620.0f, 0.0f), true);
        g.setGradientFill (pool);
        g.fillRect (band);

        // Top edge catching the light.
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (band.withHeight (1.0f));

        // Level meters sit in shallow slots.
        for (auto meter : { TopBar::inputMeter, TopBar::outputMeter })
        {
            juce::Path slot;
            slot.addRoundedRectangle (meter.toFloat().expanded (1.0f), 4.0f);
            g.setColour (juce::Colour (0xff121212));
            g.fillPath (slot);
            drawBevel (g, slot, 1.0f, 0.07f, false);
        }

        // The hairline: a dark groove with a lit lower lip where the band ends.
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRect (band.getX(), band.getBottom() - 2.0f, band.getWidth(), 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.09f));
        g.fillRect (band.getX(), band.getBottom() - 1.0f, band.getWidth(), 1.0f);
    }

    //==============================================================================
    // The wordmark, lower case as the company writes it, fitted to the button
    // with its x-height centred (the descender of the y hangs below).
    void drawLogo (juce::Graphics& g, juce::Rectangle<float> area)
    {
        constexpr float designHeight = 100.0f;
        constexpr float tracking = 0.02f;
        const auto word = textOutline ("vyrnox", Face::jostBlack, designHeight, tracking);
        const auto body = textOutline ("vrnox", Face::jostBlack, designHeight, tracking).getBounds();
        const auto bounds = word.getBounds();

        const auto room = area.reduced (5.0f, 3.0f);
        const auto scale = juce::jmin (room.getWidth() / bounds.getWidth(), room.getHeight() / bounds.getHeight());
        const auto centreY = (body.getY() + body.getBottom()) * 0.5f;
        auto placement = juce::AffineTransform::translation (-bounds.getCentreX(), -centreY)
                             .scaled (scale)
                             .translated (area.getCentreX(), area.getCentreY());

        // Keep the descender inside the image.
        const auto placed = word.getBoundsTransformed (placement);

        if (placed.getBottom() > room.getBottom())
            placement = placement.translated (0.0f, room.getBottom() - placed.getBottom());

        g.setColour (UiColours::offWhite);
        g.fillPath (word, placement);
    }

    //==============================================================================
    // A tuning fork with two short strokes of sound beside its tines.
    void drawTunerIcon (juce::Graphics& g, juce::Rectangle<float> area)
    {
        const auto u = area.getWidth() / 24.0f;
        const auto c = area.getCentreX();
        const auto colour = UiColours::offWhite;

        juce::Path fork;
        fork.startNewSubPath (c - 3.0f * u, 3.0f * u);
        fork.lineTo (c - 3.0f * u, 11.0f * u);
        fork.addCentredArc (c, 11.0f * u, 3.0f * u, 3.0f * u, 0.0f,
                            1.5f * juce::MathConstants<float>::pi, 0.5f * juce::MathConstants<float>::pi, false);
        fork.lineTo (c + 3.0f * u, 3.0f * u);
        fork.startNewSubPath (c, 14.0f * u);
        fork.lineTo (c, 20.0f * u);
        strokePath (g, fork, iconStroke * u, colour);
        g.setColour (colour);
        g.fillEllipse (c - 2.0f * u, 19.0f * u, 4.0f * u, 4.0f * u);

        juce::Path sound;

        for (auto side : { -1.0f, 1.0f })
        {
            const auto angle = side * juce::MathConstants<float>::halfPi;
            sound.addCentredArc (c, 7.0f * u, 8.0f * u, 8.0f * u, 0.0f, angle - 0.45f, angle + 0.45f, true);
        }

        strokePath (g, sound, iconStroke * u, colour.withAlpha (0.75f));
    }

    //==============================================================================
    // Tab icons: line drawings with 2 px strokes, centred in the tab.
    juce::Path roundedBox (float x, float y, float w, float h, float corner)
    {
        juce::Path p;
        p.addRoundedRectangle (x, y, w, h, corner);
        return p;
    }

    void dot (juce::Graphics& g, float x, float y, float radius)
    {
        g.fillEllipse (x - radius, y - radius, radius * 2.0f, radius * 2.0f);
    }

    // A stomp box: two knobs, a lamp and a footswitch.
    void drawPedalIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
    {
        const auto cx = area.getCentreX();
        strokePath (g, roundedBox (cx - 9.0f, 4.0f, 18.0f, 24.0f, 3.0f), iconStroke, colour);

        g.setColour (colour);
        dot (g, cx - 4.0f, 9.5f, 2.0f);
        dot (g, cx + 4.0f, 9.5f, 2.0f);
        dot (g, cx, 14.5f, 1.1f);

        juce::Path footswitch;
        footswitch.addEllipse (cx - 3.0f, 18.5f, 6.0f, 6.0f);
        strokePath (g, footswitch, iconStroke, colour);
    }

    // An amplifier head: handle on top, a panel of knobs along the front.
    void drawAmpIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
    {
        const auto cx = area.getCentreX();
        strokePath (g, roundedBox (cx - 18.0f, 9.0f, 36.0f, 19.0f, 2.5f), iconStroke, colour);

        juce::Path handle;
        handle.startNewSubPath (cx - 7.0f, 9.0f);
        handle.lineTo (cx - 7.0f, 6.5f);
        handle.quadraticTo (cx - 7.0f, 5.0f, cx - 5.5f, 5.0f);
        handle.lineTo (cx + 5.5f, 5.0f);
        handle.quadraticTo (cx + 7.0f, 5.0f, cx + 7.0f, 6.5f);
        handle.lineTo (cx + 7.0f, 9.0f);
        strokePath (g, handle, iconStroke, colour);

        juce::Path panel;
        panel.startNewSubPath (cx - 18.0f, 20.0f);
        panel.lineTo (cx + 18.0f, 20.0f);
        strokePath (g, panel, iconStroke, colour);

        g.setColour (colour);

        for (int i = 0; i < 6; ++i)
            dot (g, cx - 12.5f + 5.0f * (float) i, 24.0f, 1.4f);

        // The name plate above the panel.
        juce::Path plate;
        plate.startNewSubPath (cx - 11.0f, 14.5f);
        plate.lineTo (cx - 3.0f, 14.5f);
        strokePath (g, plate, iconStroke, colour);
    }

    // A speaker cabinet: four speakers behind the baffle.
    void drawCabIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
    {
        const auto cx = area.getCentreX();
        strokePath (g, roundedBox (cx - 13.0f, 3.0f, 26.0f, 26.0f, 2.5f), iconStroke, colour);

        juce::Path cones;
        g.setColour (colour);

        for (auto dx : { -6.0f, 6.0f })
        {
            for (auto y : { 10.0f, 22.0f })
            {
                cones.addEllipse (cx + dx - 4.0f, y - 4.0f, 8.0f, 8.0f);
                dot (g, cx + dx, y, 1.2f);
            }
        }

        strokePath (g, cones, iconStroke, colour);
    }

    // Two 19-inch rack units with their ears and screws.
    void drawRackIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
    {
        const auto cx = area.getCentreX();
        const auto left = cx - 22.0f, right = cx + 22.0f;

        for (auto top : { 5.0f, 17.0f })
        {
            strokePath (g, roundedBox (left, top, right - left, 10.0f, 1.5f), iconStroke, colour);

            juce::Path ears;
            ears.startNewSubPath (left + 5.0f, top);
            ears.lineTo (left + 5.0f, top + 10.0f);
            ears.startNewSubPath (right - 5.0f, top);
            ears.lineTo (right - 5.0f, top + 10.0f);
            strokePath (g, ears, iconStroke, colour);

            g.setColour (colour);
            dot (g, left + 2.5f, top + 5.0f, 1.0f);
            dot (g, right - 2.5f, top + 5.0f, 1.0f);

            for (int i = 0; i < 4; ++i)
                dot (g, cx - 9.0f + 6.0f * (float) i, top + 5.0f, 1.5f);
        }
    }

    using IconDrawer = void (*) (juce::Graphics&, juce::Rectangle<float>, juce::Colour);

    ArtEntry tabIcon (const char* fileName, juce::Rectangle<int> tab, IconDrawer drawer, bool on)
    {
        const auto colour = on ? Colours::iconOn : Colours::iconOff;
        return { fileName, tab.getWidth(), tab.getHeight(), false,
                 [drawer, colour] (juce::Graphics& g, juce::Rectangle<float> area) { drawer (g, area, colour); } };
    }
}

ArtPage makeEditorArt()
{
    using Editor = QorvaneAudioProcessorEditor;

    return { "editor",
             {
                 { "QOR_Z0_BG.png", Editor::editorWidth, Editor::editorHeight, true, drawBackground },
                 { "vyrnox_logo.png", TopBar::infoButton.getWidth(), TopBar::infoButton.getHeight(), false, drawLogo },
                 { "TUNER_ICON.png", TopBar::tunerIconSize, TopBar::tunerIconSize, false, drawTunerIcon },
                 tabIcon ("QOR_ICON_PED_ON.png",  TopBar::pedalsTab, drawPedalIcon, true),
                 tabIcon ("QOR_ICON_PED_OFF.png", TopBar::pedalsTab, drawPedalIcon, false),
                 tabIcon ("QOR_ICON_AMP_ON.png",  TopBar::ampsTab,   drawAmpIcon,   true),
                 tabIcon ("QOR_ICON_AMP_OFF.png", TopBar::ampsTab,   drawAmpIcon,   false),
                 tabIcon ("QOR_ICON_CAB_ON.png",  TopBar::cabsTab,   drawCabIcon,   true),
                 tabIcon ("QOR_ICON_CAB_OFF.png", TopBar::cabsTab,   drawCabIcon,   false),
                 tabIcon ("QOR_ICON_SFX_ON.png",  TopBar::sfxTab,    drawRackIcon,  true),
                 tabIcon ("QOR_ICON_SFX_OFF.png", TopBar::sfxTab,    drawRackIcon,  false),
             } };
}
