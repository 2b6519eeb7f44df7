// The editor's button and knob looks, read from the pixels they draw.

#include "GuiTestSupport.h"

#include "editor/EditorLooks.h"
#include "editor/EmbeddedFonts.h"
#include "editor/Palette.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "editor/UiAnimations.h"

namespace
{
    // Renders the editor's custom looks into images and checks their pixels against expected
    // colours and positions. KnobGeometry recomputes the master knob's measures from its size, so
    // the rotary tests know where the centre, the arc and the dot should be. Knob and LookedButton
    // attach a look to a slider or text button and detach it on destruction; LookedButton also
    // puts the button on the desktop with the pointer away from it. Small scans reduce an image to
    // one colour, one point or one yes-or-no. Several tests drive the hover fade through
    // registerHover, setHoverLatched and tickHoverAmounts, or replace the animation clock and
    // reset it with an empty function at the end.
    constexpr float pi = juce::MathConstants<float>::pi;
    // The arc runs from 5π/4 to 11π/4, a 3π/2 sweep. In getPointOnCircumference's
    // clockwise-from-top angles, that leaves a π/2 gap centred on π, at the bottom.
    constexpr float arcStart = 5.0f * pi / 4.0f;
    constexpr float arcEnd = 11.0f * pi / 4.0f;

    // The colour the arc tests expect wherever the track is not covered by the value.
    const juce::Colour trackGrey = juce::Colour::fromString ("#FF5A5A5A");

    // The knob's measures for an 88 px slider: 2 px margin, so R = 42.
    struct KnobGeometry
    {
        explicit KnobGeometry (float size)
        {
            // Traced for 88 px: r = 42, arcRadius = 42 − max(2.52, 1) = 39.48, stroke = clamp(7.56
            // to 2..6) × 0.5 = 3, knobRadius = 42 − 3 − 8.4 = 30.6, dotDiameter = clamp(6.12) =
            // 6.12, and dotDistance = 30.6 − 3.672 − 4 = 22.928.
            auto r = (size - 4.0f) * 0.5f;
            centre = { size * 0.5f, size * 0.5f };
            arcRadius = r - juce::jmax (0.06f * r, 1.0f);
            stroke = juce::jlimit (2.0f, 6.0f, 0.18f * r) * 0.5f;
            knobRadius = r - stroke - juce::jmax (0.2f * r, 1.0f);
            dotDiameter = juce::jlimit (2.5f, 6.5f, 0.2f * knobRadius);
            dotDistance = knobRadius - 0.6f * dotDiameter - 4.0f;
        }

        juce::Point<float> onArc (float fraction) const
        {
            // Fraction 0 is arcStart and 1 is arcEnd. For example, 0.5 gives 2π, the top of the
            // knob.
            return centre.getPointOnCircumference (arcRadius, arcStart + fraction * (arcEnd - arcStart));
        }

        juce::Point<float> dotAt (float value) const
        {
            // Same angle mapping as onArc, but at the dot's distance from the centre instead of on
            // the arc.
            return centre.getPointOnCircumference (dotDistance, arcStart + value * (arcEnd - arcStart));
        }

        juce::Point<float> centre;
        float arcRadius, stroke, knobRadius, dotDiameter, dotDistance;
    };

    juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
    {
        // Floors the point to the pixel that contains it, so a point at 44.9 reads pixel 44.
        return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
    }

    struct Knob
    {
        // The rotary parameters match arcStart and arcEnd, and the range is 0..1, so a value
        // equals its fraction along the arc in KnobGeometry.
        explicit Knob (int size)
        {
            slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            slider.setRotaryParameters (arcStart, arcEnd, true);
            slider.setRange (0.0, 1.0);
            slider.setLookAndFeel (&look);
            slider.setSize (size, size);
        }

        // Detaches the look in the destructor body, before any member is destroyed.
        ~Knob() { slider.setLookAndFeel (nullptr); }

        QorvaneAudioProcessorEditor::MasterKnobLookAndFeel look;
        juce::Slider slider;
    };

    // The strongest pixel of a look that draws on nothing: its ink at (almost)
    // full coverage, as a plain colour.
    juce::Colour strongestPixel (const juce::Image& image)
    {
        // Keeps the first pixel of the highest alpha in row-major order. On a transparent image
        // this is the ink at its fullest coverage; callers force its alpha to 255 before comparing
        // it.
        juce::Colour best = juce::Colours::transparentBlack;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (auto c = image.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                    best = c;

        return best;
    }

    juce::Colour brightestPixel (const juce::Image& image)
    {
        // Considers only fully opaque pixels, so text is found over an opaque fill. If no pixel is
        // opaque, the result stays transparent black.
        juce::Colour best = juce::Colours::transparentBlack;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (auto c = image.getPixelAt (x, y); c.getAlpha() == 255 && c.getBrightness() > best.getBrightness())
                    best = c;

        return best;
    }

    // The centre of the white dot on the knob body: the centroid of the body's
    // pixels weighted by how far they are brightened towards white.
    juce::Point<float> dotCentroid (const juce::Image& image, juce::Point<float> centre, float bodyRadius)
    {
        // Each pixel is sampled at its centre, hence the +0.5 offsets.
        double sumW = 0.0, sumX = 0.0, sumY = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                juce::Point<float> p ((float) x + 0.5f, (float) y + 0.5f);

                if (p.getDistanceFrom (centre) > bodyRadius)
                    continue;

                // The weight is the red excess over the panel beyond 8 steps, clamped at 0. A
                // pixel 20 steps redder than the panel weighs 12, and one within 8 steps weighs
                // nothing.
                auto w = juce::jmax (0, image.getPixelAt (x, y).getRed() - Palette::panel.getRed() - 8);
                sumW += w;
                sumX += w * p.x;
                sumY += w * p.y;
            }

        // Falls back to the centre when no pixel inside the radius carries any weight.
        return sumW > 0.0 ? juce::Point<float> ((float) (sumX / sumW), (float) (sumY / sumW)) : centre;
    }

    bool drawsNothing (const juce::Image& image)
    {
        // Returns true only if every pixel has zero alpha, which includes an image with no pixels.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    // A text button with a look, on the desktop, away from the pointer.
    struct LookedButton
    {
        // The default 120×40 size is what the fixed sample points in the tests below, such as (60,
        // 4) or (118, 38), assume.
        LookedButton (juce::LookAndFeel& look, const juce::String& text, int w = 120, int h = 40)
        {
            button.setButtonText (text);
            button.setLookAndFeel (&look);
            button.setSize (w, h);
            GuiTest::showOnDesktop (button);
            // Moving the pointer away means a snapshot starts from the unhighlighted state.
            GuiTest::hoverAway (button);
        }

        ~LookedButton() { button.setLookAndFeel (nullptr); }

        juce::Image snapshot() { return GuiTest::snapshot (button); }

        juce::TextButton button;
    };

    void setFullHover (juce::Component& c, bool hovered)
    {
        // Moves the hover amount to fully on or off. The info panel rows show that a tick of 0.15
        // takes it from 0 to 1, so a tick of 0.2 is enough either way.
        registerHover (c, false);
        setHoverLatched (c, hovered);
        tickHoverAmounts (0.2);
    }

    juce::Colour over (juce::Colour below, juce::Colour above)
    {
        // Alpha-composites above onto below. For example, white at alpha 20 over the panel gives
        // the slightly lighter panel that a toggled button shows.
        return below.overlaidWith (above);
    }
}

//==============================================================================
TEST (MasterKnob, GeometryAtMinMidAndMax)
{
    Knob knob (88);
    GuiTest::showOnDesktop (knob.slider);
    GuiTest::hoverAway (knob.slider);
    const KnobGeometry geometry (88.0f);
    // Stops here if the test's geometry has drifted from the arithmetic traced in KnobGeometry,
    // because every position check below depends on it.
    ASSERT_FLOAT_EQ (geometry.dotDistance, 22.928f);

    const float values[] = { 0.0f, 0.5f, 1.0f };

    for (auto value : values)
    {
        knob.slider.setValue (value, juce::dontSendNotification);
        auto image = GuiTest::snapshot (knob.slider);

        EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.centre), Palette::panel, 1)) << "body at " << value;
        EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.dotAt (value)), juce::Colours::white, 2)) << "dot at " << value;
        // The radius knobRadius − 3 = 27.6 keeps the arc, which starts near 39.48, out of the
        // weighted sum.
        EXPECT_LT (dotCentroid (image, geometry.centre, geometry.knobRadius - 3.0f).getDistanceFrom (geometry.dotAt (value)), 0.25f)
            << "dot centre at " << value;

        // At every other tested value's dot position, the body colour must show, so there is only
        // one dot.
        for (auto other : values)
            if (other != value)
                EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.dotAt (other)), Palette::panel, 2))
                    << "no dot at " << other << " while the value is " << value;

        // Along the arc: white up to the value, the track's grey after it.
        for (auto fraction : { 0.05f, 0.2f, 0.4f, 0.45f, 0.55f, 0.6f, 0.8f, 0.95f })
        {
            auto expected = fraction < value ? juce::Colours::white : trackGrey;
            EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.onArc (fraction)), expected, 3))
                << "arc at " << fraction << " with the value at " << value;
        }

        // Outside the arc's stroke and inside the gap at the bottom: nothing.
        EXPECT_EQ (pixelAt (image, geometry.centre.getPointOnCircumference (geometry.arcRadius + 2.5f, 0.5f)).getAlpha(), 0);
        // Angle π lies in the gap between 3π/4 (arcEnd less 2π) and 5π/4, where nothing is drawn.
        EXPECT_EQ (pixelAt (image, geometry.centre.getPointOnCircumference (geometry.arcRadius, pi)).getAlpha(), 0);
    }
}

TEST (MasterKnob, BodyBrightensUnderThePointerOnlyWhileEnabled)
{
    Knob knob (88);
    GuiTest::showOnDesktop (knob.slider);
    const KnobGeometry geometry (88.0f);

    struct Row { const char* what; bool pointerOver; bool enabled; juce::Colour body; };
    const Row rows[] = {
        { "idle",              false, true,  Palette::panel },
        { "hovered",           true,  true,  Palette::panelHover },
        { "hovered, disabled", true,  false, Palette::panel },
    };

    for (const auto& row : rows)
    {
        knob.slider.setEnabled (row.enabled);

        // Puts the pointer on the centre of the 88 px knob.
        if (row.pointerOver)
            GuiTest::hoverAt (knob.slider, { 44.0f, 44.0f });
        else
            GuiTest::hoverAway (knob.slider);

        EXPECT_TRUE (GuiTest::coloursNear (pixelAt (GuiTest::snapshot (knob.slider), geometry.centre), row.body, 1)) << row.what;
    }

    // A registered knob follows its hover amount.
    knob.slider.setEnabled (true);
    GuiTest::hoverAway (knob.slider);
    registerHover (knob.slider, true);
    setHoverLatched (knob.slider, true);
    // Registered knobs follow the animated amount rather than the pointer. A tick of 0.075 brings
    // the latched amount to half, hence the colour halfway between panel and panelHover.
    tickHoverAmounts (0.075);
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (GuiTest::snapshot (knob.slider), geometry.centre),
                                       Palette::panel.interpolatedWith (Palette::panelHover, 0.5f), 1));

    // Fully hovered, then disabled: idle at once, before the fade-out runs.
    tickHoverAmounts (0.1);
    ASSERT_EQ (getHoverAmount (knob.slider, false), 1.0f);
    // The body must fall back to the panel colour at once, although the hover amount is still 1.
    knob.slider.setEnabled (false);
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (GuiTest::snapshot (knob.slider), geometry.centre), Palette::panel, 1))
        << "registered, hovered and disabled";
}

TEST (MasterKnob, DisabledDrawsWithReducedAlphas)
{
    Knob knob (88);
    knob.slider.setEnabled (false);
    knob.slider.setValue (0.5, juce::dontSendNotification);
    const KnobGeometry geometry (88.0f);

    auto image = GuiTest::snapshot (knob.slider);

    // With the value at 0.5, the arc at 0.8 shows only the dimmed track, while 0.2 shows the
    // dimmed white value arc laid over it.
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.onArc (0.8f)), trackGrey.withAlpha ((juce::uint8) 89), 3)) << "track";
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.onArc (0.2f)),
                                       over (trackGrey.withAlpha ((juce::uint8) 89), juce::Colours::white.withAlpha ((juce::uint8) 128)), 3))
        << "value over the track";
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.dotAt (0.5f)),
                                       over (Palette::panel, juce::Colours::white.withAlpha ((juce::uint8) 128)), 3)) << "dot";
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, geometry.centre), Palette::panel, 1)) << "body";
}

TEST (MasterKnob, TinyKnobsStillDraw)
{
    // Sizes 5 and 1 only have to draw without failing; ink is checked only from 9 px up.
    for (int size : { 9, 5, 1 })
    {
        Knob knob (size);
        knob.slider.setValue (0.5, juce::dontSendNotification);
        auto image = GuiTest::snapshot (knob.slider);

        if (size >= 9)
            EXPECT_FALSE (drawsNothing (image)) << size << " px";
    }

    // A 9 px knob drawn ten times larger: stroke 1, ring inset 1, dot 2.5.
    QorvaneAudioProcessorEditor::MasterKnobLookAndFeel look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRotaryParameters (arcStart, arcEnd, true);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);

    // A 90 px image for a 9 px knob, scaled ten times below, so sub-pixel measures become whole
    // pixels that can be sampled.
    juce::Image image (juce::Image::ARGB, 90, 90, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (10.0f));
        // sliderPos 0.5 with the same arc angles puts the end of the value arc at the top.
        look.drawRotarySlider (g, 0, 0, 9, 9, 0.5f, arcStart, arcEnd, slider);
    }

    // R = 2.5, arc radius 1.5 with a stroke of 1: the track covers radii 10..20
    // here, and the value arc (start to top) is white.
    const juce::Point<float> centre (45.0f, 45.0f);
    // Radii here are in scaled pixels, ten per knob unit, with the fraction mapped exactly as in
    // KnobGeometry::onArc.
    auto at = [&] (float radius, float fraction)
    {
        return pixelAt (image, centre.getPointOnCircumference (radius, arcStart + fraction * (arcEnd - arcStart)));
    };

    // Radius 17 lies inside the track's band of 10..20; fraction 0.9 is past the value and 0.1 is
    // before it.
    EXPECT_TRUE (GuiTest::coloursNear (at (17.0f, 0.9f), trackGrey, 3));
    EXPECT_TRUE (GuiTest::coloursNear (at (17.0f, 0.1f), juce::Colours::white, 3));
    // Radius 22 is outside the band of 10..20, so a stroke wider than 1 unit would show ink there.
    EXPECT_EQ (at (22.0f, 0.9f).getAlpha(), 0) << "stroke no wider than 1";

    // The dot, 2.5 across, sits on the centre: 12.5 px here.
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, centre), juce::Colours::white, 2));
    // Radius 11 is still within the dot's 12.5 scaled radius, while 13.5 below is past it and back
    // on the track.
    EXPECT_TRUE (GuiTest::coloursNear (at (11.0f, 0.9f), juce::Colours::white, 2));
    EXPECT_TRUE (GuiTest::coloursNear (at (13.5f, 0.9f), trackGrey, 3));
}

TEST (MasterKnob, SmallKnobsNeverPointAwayFromTheValue)
{
    // 16 px: the knob radius 3.8 leaves no room to offset the 2.5 px dot from
    // the rim; it stays on the centre rather than crossing to the far side.
    QorvaneAudioProcessorEditor::MasterKnobLookAndFeel look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRotaryParameters (arcStart, arcEnd, true);
    slider.setRange (0.0, 1.0);
    slider.setValue (1.0);

    juce::Image image (juce::Image::ARGB, 160, 160, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (10.0f));
        look.drawRotarySlider (g, 0, 0, 16, 16, 1.0f, arcStart, arcEnd, slider);
    }

    // KnobGeometry's formula gives 3.8 − 1.5 − 4 = −1.7 here, which would put the dot 1.7 units,
    // or 17 px scaled, opposite the value. The second check samples exactly that spot and expects
    // the body colour.
    const juce::Point<float> centre (80.0f, 80.0f);
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, centre), juce::Colours::white, 2));
    EXPECT_TRUE (GuiTest::coloursNear (pixelAt (image, centre.getPointOnCircumference (17.0f, arcEnd + pi)), Palette::panel, 2))
        << "no dot opposite the value";
}

//==============================================================================
TEST (EditorLooks, EachLookExistsOncePerProcess)
{
    // Each getter must return the same object on every call, so all users share one look.
    EXPECT_EQ (&getRandoButtonLookAndFeel(), &getRandoButtonLookAndFeel());
    EXPECT_EQ (&getNoDrawLookAndFeel(), &getNoDrawLookAndFeel());
    EXPECT_EQ (&getInfoPanelButtonLookAndFeel(), &getInfoPanelButtonLookAndFeel());
    EXPECT_EQ (&getPresetSelectorButtonLookAndFeel(), &getPresetSelectorButtonLookAndFeel());
    EXPECT_EQ (&getAdvancedAmpToggleButtonLookAndFeel(), &getAdvancedAmpToggleButtonLookAndFeel());
}

TEST (EditorLooks, DeletingOneUserLeavesTheOtherPainting)
{
    auto& look = getPresetSelectorButtonLookAndFeel();
    auto first = std::make_unique<LookedButton> (look, "TUNER");
    LookedButton second (look, "MONO");
    second.button.setToggleState (true, juce::dontSendNotification);
    first->button.setToggleState (false, juce::dontSendNotification);

    // Destroying one user of the shared look must leave the other painting normally, which the
    // snapshot below checks.
    first.reset();

    auto image = second.snapshot();
    // (60, 4) is in the top middle of the fill, clear of the text.
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (60, 4), over (Palette::panel, juce::Colours::white.withAlpha ((juce::uint8) 20)), 1))
        << "the toggled look of the button that stayed";
    EXPECT_TRUE (GuiTest::coloursNear (brightestPixel (image), juce::Colours::white, 2)) << "its text";
}

TEST (EditorLooks, FontsOfEveryLook)
{
    juce::TextButton button;
    juce::Label label;
    QorvaneAudioProcessorEditor::PresetBarLNF presetBar;

    // Comparing typeface pointers below relies on these getters handing back the same shared
    // typeface objects that the looks use.
    auto medium = getMontserratMediumTypeface().get();
    auto light = getMontserratLightTypeface().get();
    auto jost = getJostTypeface().get();

    struct Row { const char* what; juce::Font font; juce::Typeface* typeface; float height; };
    const Row rows[] = {
        { "preset bar button",    presetBar.getTextButtonFont (button, 30),                              medium, 18.0f },
        { "preset bar menu",      presetBar.getPopupMenuFont(),                                          light,  18.0f },
        { "preset bar label",     presetBar.getLabelFont (label),                                        jost,   18.0f },
        { "rando",                getRandoButtonLookAndFeel().getTextButtonFont (button, 30),            medium, 18.0f },
        { "advanced amp toggle",  getAdvancedAmpToggleButtonLookAndFeel().getTextButtonFont (button, 30), medium, 18.0f },
        { "info panel",           getInfoPanelButtonLookAndFeel().getTextButtonFont (button, 30),        medium, 15.0f },
        { "preset selector",      getPresetSelectorButtonLookAndFeel().getTextButtonFont (button, 30),   medium, 21.0f },
    };

    // The height argument of 30 does not change any of the expected heights, which are fixed per
    // look.
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.font.getTypefacePtr().get(), row.typeface) << row.what;
        EXPECT_FLOAT_EQ (row.font.getHeight(), row.height) << row.what;
    }
}

//==============================================================================
TEST (PresetSelectorButtonLook, CornersFollowTheRoundProperties)
{
    struct Row { bool tl, tr, bl, br; };
    const Row rows[] = {
        { true,  true,  true,  true },
        { false, true,  false, true },  // the right half of a segmented pair
        { true,  false, true,  false },
    };

    for (const auto& row : rows)
    {
        LookedButton b (getPresetSelectorButtonLookAndFeel(), {});
        auto& props = b.button.getProperties();
        props.set ("roundTL", row.tl);
        props.set ("roundTR", row.tr);
        props.set ("roundBL", row.bl);
        props.set ("roundBR", row.br);

        auto image = b.snapshot();
        struct Corner { bool rounded; juce::Point<int> at; };
        // Each corner is sampled one pixel in from its edges. A rounded corner leaves it
        // transparent, while a square corner fills it with the panel colour.
        const Corner corners[] = { { row.tl, { 1, 1 } }, { row.tr, { 118, 1 } }, { row.bl, { 1, 38 } }, { row.br, { 118, 38 } } };

        for (const auto& corner : corners)
        {
            auto pixel = image.getPixelAt (corner.at.x, corner.at.y);

            if (corner.rounded)
                EXPECT_EQ (pixel.getAlpha(), 0) << corner.at.toString();
            else
                EXPECT_TRUE (GuiTest::coloursNear (pixel, Palette::panel, 1)) << corner.at.toString();
        }
    }
}

TEST (PresetSelectorButtonLook, ToggleOverlayAndDisabledFill)
{
    // The panel colour at reduced alpha, which the rows below expect for a disabled button.
    const auto panelOff = Palette::panel.withAlpha ((juce::uint8) 178);

    struct Row { bool toggled, invert, suppress, enabled; juce::Colour fill; };
    // invertToggleOverlay moves the overlay from the toggled to the untoggled state, and
    // suppressToggleOverlay removes it. A disabled toggled button gets a weaker overlay over the
    // dimmed fill.
    const Row rows[] = {
        { false, false, false, true,  Palette::panel },
        { true,  false, false, true,  over (Palette::panel, juce::Colours::white.withAlpha ((juce::uint8) 20)) },
        { true,  true,  false, true,  Palette::panel },
        { false, true,  false, true,  over (Palette::panel, juce::Colours::white.withAlpha ((juce::uint8) 20)) },
        { true,  false, true,  true,  Palette::panel },
        { false, false, false, false, panelOff },
        { true,  false, false, false, over (panelOff, juce::Colours::white.withAlpha ((juce::uint8) 14)) },
    };

    for (const auto& row : rows)
    {
        LookedButton b (getPresetSelectorButtonLookAndFeel(), {});
        b.button.setToggleState (row.toggled, juce::dontSendNotification);
        b.button.getProperties().set ("invertToggleOverlay", row.invert);
        b.button.getProperties().set ("suppressToggleOverlay", row.suppress);
        b.button.setEnabled (row.enabled);

        // The renderer's 8-bit blending differs from Colour's by a few steps.
        EXPECT_TRUE (GuiTest::coloursNear (b.snapshot().getPixelAt (60, 20), row.fill, 3))
            << "toggled " << row.toggled << " invert " << row.invert << " suppress " << row.suppress << " enabled " << row.enabled;
    }
}

TEST (PresetSelectorButtonLook, HoverPressAndText)
{
    LookedButton b (getPresetSelectorButtonLookAndFeel(), "TUNER");
    // Takes a fresh snapshot on each call, so it reflects the button's state at that moment.
    auto fill = [&] { return b.snapshot().getPixelAt (60, 4); };

    EXPECT_TRUE (GuiTest::coloursNear (fill(), Palette::panel, 1)) << "idle";
    auto text = brightestPixel (b.snapshot());
    EXPECT_TRUE (GuiTest::coloursNear (text, juce::Colours::white, 2)) << "white text";

    // Unregistered, the hover amount follows the button's own highlight.
    GuiTest::hoverAt (b.button, { 60.0f, 20.0f });
    EXPECT_TRUE (GuiTest::coloursNear (fill(), Palette::panelHover, 1)) << "highlighted";

    GuiTest::mouseDown (b.button, { 60.0f, 20.0f });
    // The press lays a faint white overlay on top of the hover fill.
    EXPECT_TRUE (GuiTest::coloursNear (fill(), over (Palette::panelHover, juce::Colour (0x0fffffffu)), 1)) << "pressed";
    GuiTest::mouseUp (b.button, { 60.0f, 20.0f });

    b.button.setButtonText ({});
    // With no text, the brightest opaque pixel is the fill itself.
    EXPECT_TRUE (GuiTest::coloursNear (brightestPixel (b.snapshot()), fill(), 1)) << "an empty text draws nothing";
}

//==============================================================================
TEST (InfoPanelButtonLook, FillFromShortcutLitHoverAndFlash)
{
    const auto litIdle = juce::Colour::fromString ("#FFD368AC");
    const auto litHover = juce::Colour::fromString ("#FFDC91C2");

    struct Row { bool lit; float hover; juce::Colour fill; };
    const Row rows[] = {
        { true,  0.0f, litIdle },
        { true,  1.0f, litHover },
        { true,  0.5f, litIdle.interpolatedWith (litHover, 0.5f) },
        { false, 0.0f, Palette::field },
        { false, 1.0f, Palette::panelHover },
    };

    for (const auto& row : rows)
    {
        LookedButton b (getInfoPanelButtonLookAndFeel(), "shortcuts");
        b.button.getProperties().set ("shortcutLit", row.lit);
        // A tick of 0.15 × hover sets the amount to the row's hover: 0.15 gives full and 0.075
        // gives half. For 0 nothing is latched and the amount stays 0.
        registerHover (b.button, false);
        setHoverLatched (b.button, row.hover > 0.0f);
        tickHoverAmounts (0.15 * row.hover);

        EXPECT_TRUE (GuiTest::coloursNear (b.snapshot().getPixelAt (60, 4), row.fill, 1)) << "lit " << row.lit << " hover " << row.hover;
    }

    // The click flash lays the flash grey over the fill.
    juce::uint32 now = 5000;
    // The fake clock lets the flash be sampled at exact times: 50 ms in at its peak, 200 ms in at
    // half, and gone by 350 ms.
    UiAnimationDetail::setClockForTesting ([&] { return now; });
    {
        LookedButton b (getInfoPanelButtonLookAndFeel(), "manual");
        startClickFlash (b.button);
        now += 50;
        EXPECT_TRUE (GuiTest::coloursNear (b.snapshot().getPixelAt (60, 4), Palette::flash, 1)) << "flash at its peak";
        now += 150;
        EXPECT_TRUE (GuiTest::coloursNear (b.snapshot().getPixelAt (60, 4), over (Palette::field, Palette::flash.withAlpha (0.5f)), 1))
            << "flash half way down";
        now += 150;
        EXPECT_TRUE (GuiTest::coloursNear (b.snapshot().getPixelAt (60, 4), Palette::field, 1)) << "flash over";
    }
    // Resets the clock to an empty function after the button has gone, so later tests use the real
    // clock.
    UiAnimationDetail::setClockForTesting ({});
}

TEST (InfoPanelButtonLook, TextIsWhiteUpperCaseWithoutEllipsis)
{
    // Draws what the look is expected to draw: the field colour in a rounded rectangle of radius
    // 12, with white text centred in the 15-point medium font.
    auto render = [] (const juce::String& text, bool ellipsis)
    {
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        g.setColour (Palette::field);
        g.fillRoundedRectangle (image.getBounds().toFloat(), 12.0f);
        g.setFont (makeMontserratMediumFont (15.0f));
        g.setColour (juce::Colours::white);
        g.drawText (text, image.getBounds(), juce::Justification::centred, ellipsis);
        return image;
    };

    // Sums the absolute red differences over every pixel; 0 means the red channels are identical.
    auto difference = [] (const juce::Image& a, const juce::Image& b)
    {
        int sum = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                sum += std::abs (a.getPixelAt (x, y).getRed() - b.getPixelAt (x, y).getRed());
        return sum;
    };

    LookedButton b (getInfoPanelButtonLookAndFeel(), "Website");
    auto image = b.snapshot();
    EXPECT_EQ (difference (image, render ("WEBSITE", false)), 0);
    // The large difference against mixed case shows that the comparison can tell the two apart.
    EXPECT_GT (difference (image, render ("Website", false)), 500);

    // Too long for the button: cut, not ended with "...".
    b.button.setButtonText ("a very long text for an info button");
    image = b.snapshot();
    EXPECT_EQ (difference (image, render ("A VERY LONG TEXT FOR AN INFO BUTTON", false)), 0);
    // Drawing with the ellipsis flag gives a clearly different image, so the look draws the cut
    // text without "...".
    EXPECT_GT (difference (image, render ("A VERY LONG TEXT FOR AN INFO BUTTON", true)), 500);
}

//==============================================================================
TEST (AdvancedAmpToggleLook, TextColours)
{
    const auto dim = juce::Colour::fromString ("#FF6C6E6F");
    const auto hoveredOff = juce::Colour::fromString ("#FFB6B7B7");

    struct Row { bool toggled; bool forceWhite; bool hovered; juce::Colour text; };
    const Row rows[] = {
        { false, false, false, dim },
        { false, false, true,  hoveredOff },
        { false, true,  false, juce::Colours::white },
        { false, true,  true,  hoveredOff },
        { true,  false, false, juce::Colours::white },
        { true,  false, true,  juce::Colours::white },
    };

    for (const auto& row : rows)
    {
        LookedButton b (getAdvancedAmpToggleButtonLookAndFeel(), "TIGHT");
        b.button.setToggleState (row.toggled, juce::dontSendNotification);
        b.button.getProperties().set ("forceWhiteOffText", row.forceWhite);
        // Each row latches hover fully on or off before the snapshot is taken.
        setFullHover (b.button, row.hovered);

        auto image = b.snapshot();
        auto ink = strongestPixel (image);
        EXPECT_GT (ink.getAlpha(), 200);
        EXPECT_TRUE (GuiTest::coloursNear (ink.withAlpha ((juce::uint8) 255), row.text, 4))
            << "toggled " << row.toggled << " forceWhite " << row.forceWhite << " hovered " << row.hovered;
        // (60, 3) is above the text, and it must stay transparent in every row.
        EXPECT_EQ (image.getPixelAt (60, 3).getAlpha(), 0) << "no background";
    }
}

TEST (AdvancedAmpToggleLook, ARunningColourCrossfadeWins)
{
    juce::uint32 now = 7000;
    UiAnimationDetail::setClockForTesting ([&] { return now; });

    {
        const auto from = juce::Colour::fromString ("#FF6C6E6F");
        LookedButton b (getAdvancedAmpToggleButtonLookAndFeel(), "SAG");
        b.button.setToggleState (true, juce::dontSendNotification);
        // A 200 ms crossfade started at the fake time 7000, sampled below at offsets from that
        // start.
        startColourCrossfade (b.button, from, juce::Colours::white, 200);

        struct Row { juce::uint32 at; juce::Colour text; };
        const Row rows[] = {
            { 0,   from },
            { 100, from.interpolatedWith (juce::Colours::white, 0.5f) },
            { 200, juce::Colours::white },
        };

        auto start = now;
        for (const auto& row : rows)
        {
            // Setting the clock to start plus an offset samples the crossfade at that moment; at
            // 100 ms it is halfway between the two colours.
            now = start + row.at;
            auto ink = strongestPixel (b.snapshot());
            EXPECT_TRUE (GuiTest::coloursNear (ink.withAlpha ((juce::uint8) 255), row.text, 4)) << row.at << " ms";
        }

        // A red crossfade shows on an untoggled button too.
        b.button.setToggleState (false, juce::dontSendNotification);
        // Red to red keeps the colour constant, so red ink on an untoggled button can only come
        // from the crossfade.
        startColourCrossfade (b.button, juce::Colours::red, juce::Colours::red, 200);
        EXPECT_TRUE (GuiTest::coloursNear (strongestPixel (b.snapshot()).withAlpha ((juce::uint8) 255), juce::Colours::red, 4));
    }

    UiAnimationDetail::setClockForTesting ({});
}

//==============================================================================
TEST (NoDrawLook, DrawsNothing)
{
    LookedButton pressed (getNoDrawLookAndFeel(), "HIDDEN");
    pressed.button.setToggleState (true, juce::dontSendNotification);
    GuiTest::hoverAt (pressed.button, { 60.0f, 20.0f });
    GuiTest::mouseDown (pressed.button, { 60.0f, 20.0f });
    EXPECT_TRUE (drawsNothing (pressed.snapshot())) << "button, hovered and pressed";
    GuiTest::mouseUp (pressed.button, { 60.0f, 20.0f });

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&getNoDrawLookAndFeel());
    slider.setSize (200, 30);
    slider.setValue (0.4);
    EXPECT_TRUE (drawsNothing (GuiTest::snapshot (slider))) << "linear slider";
    // Detached before the slider goes out of scope; the look itself lives on as a shared object.
    slider.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (RandoButtonLook, FillOnlyWhileHighlightedOrDown)
{
    // Two distinct colours, so the text colour read back shows which one the look picked.
    const auto offText = juce::Colour (0xffe0a020), onText = juce::Colour (0xff20a0e0);

    LookedButton b (getRandoButtonLookAndFeel(), "RANDO");
    b.button.setColour (juce::TextButton::textColourOffId, offText);
    b.button.setColour (juce::TextButton::textColourOnId, onText);

    auto image = b.snapshot();
    EXPECT_EQ (image.getPixelAt (60, 3).getAlpha(), 0) << "idle: no fill";
    EXPECT_TRUE (GuiTest::coloursNear (strongestPixel (image).withAlpha ((juce::uint8) 255), offText, 4));

    // Unregistered, a highlighted button counts as fully hovered.
    GuiTest::hoverAt (b.button, { 60.0f, 20.0f });
    EXPECT_TRUE (GuiTest::coloursNear (b.snapshot().getPixelAt (60, 3), Palette::panelHover, 1)) << "highlighted";

    GuiTest::mouseDown (b.button, { 60.0f, 20.0f });
    image = b.snapshot();
    // Pressing brightens the hover fill slightly instead of adding an overlay.
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (60, 3), Palette::panelHover.brighter (0.05f), 1)) << "pressed";
    GuiTest::mouseUp (b.button, { 60.0f, 20.0f });

    // A registered button fades: half hovered is the hover grey at half alpha.
    registerHover (b.button, true);
    setHoverLatched (b.button, true);
    tickHoverAmounts (0.075);
    // Moving the pointer again while registered still gives half, so the animated amount decides
    // the fill, not the pointer's highlight.
    GuiTest::hoverAt (b.button, { 60.0f, 21.0f });
    EXPECT_TRUE (GuiTest::coloursNear (b.snapshot().getPixelAt (60, 3), Palette::panelHover.withAlpha (0.5f), 2)) << "half hovered";

    b.button.setEnabled (false);
    // A disabled button draws no fill, even with hover latched.
    EXPECT_EQ (b.snapshot().getPixelAt (60, 3).getAlpha(), 0) << "disabled: no fill";
}

TEST (RandoButtonLook, TextColourFollowsThePress)
{
    const auto offText = juce::Colour (0xffe0a020), onText = juce::Colour (0xff20a0e0);

    LookedButton b (getRandoButtonLookAndFeel(), "RANDO");
    b.button.setColour (juce::TextButton::textColourOffId, offText);
    b.button.setColour (juce::TextButton::textColourOnId, onText);

    // Drawn straight, so the text is read without the fill under it.
    auto textOf = [&] (bool down)
    {
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        // Draws with the highlight flag set; only down changes between calls, so any colour change
        // comes from the press alone.
        getRandoButtonLookAndFeel().drawButtonText (g, b.button, true, down);
        return strongestPixel (image).withAlpha ((juce::uint8) 255);
    };

    EXPECT_TRUE (GuiTest::coloursNear (textOf (false), offText, 4));
    EXPECT_TRUE (GuiTest::coloursNear (textOf (true), onText, 4));
}
