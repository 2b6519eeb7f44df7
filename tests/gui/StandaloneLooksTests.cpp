// The standalone program's looks: button colours by state and properties, the
// level meter's segments, ticked menu items, and the hover animator that the
// looks blend by.

#include "GuiTestSupport.h"

#include "standalone/HoverAnimator.h"
#include "standalone/StandaloneLooks.h"
#include "standalone/StandalonePalette.h"
#include "editor/EmbeddedFonts.h"
#include "editor/UiAnimations.h"

namespace
{
    using GuiTest::coloursNear;
}

namespace
{
    using namespace juce::qorvane_standalone;
    namespace Props = StandaloneProperties;

    // The component drawn on opaque black, so a translucent fill reads as its
    // colour scaled by its alpha.
    juce::Image renderOnBlack (juce::Component& c)
    {
        // The image is RGB with no alpha channel, so each pixel read back is already composited
        // over black. Building expectations with overBlack then uses the same base.
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        // Passing false keeps the component's own alpha in the paint, so a dimmed component reads
        // darker here.
        c.paintEntireComponent (g, false);
        return image;
    }

    juce::Colour overBlack (juce::Colour c)
    {
        // Gives the expected pixel for a translucent colour drawn on black. A colour at alpha 0x73
        // (115 of 255, about 45%) comes out at roughly 45% of each of its channels.
        return juce::Colours::black.overlaidWith (c);
    }

    // One row of the button table: the properties set on the button, its toggle and enabled state,
    // and the fill expected at an interior pixel.
    struct ButtonCase
    {
        const char* name;
        bool accentWhenOff, dangerWhenOn, dangerWhenOff, toggled, enabled;
        double dangerAlpha;     // < 0: property absent
        double hover;           // < 0: no hover property
        juce::Colour expected;  // before the alpha of a disabled button
    };

    // Linear blend: t = 0 gives a, t = 1 gives b, and 0.5 gives the midpoint used by the
    // half-hovered rows.
    juce::Colour mix (juce::Colour a, juce::Colour b, float t) { return a.interpolatedWith (b, t); }
}

TEST (StandaloneButtonLook, FillFollowsStateProperties)
{
    namespace P = StandalonePalette;

    // The rows pin down the blend rules. Hover moves button toward buttonHover. accentWhenOff
    // swaps the base to accent. dangerAlpha blends toward danger, reads as full when absent, and
    // 3.0 clamps to 1. A disabled button ignores hover but keeps its danger fill.
    const ButtonCase cases[] = {
        { "idle",                          false, false, false, false, true,  -1.0, 0.0,  P::button },
        { "hovered",                       false, false, false, false, true,  -1.0, 1.0,  P::buttonHover },
        { "half hovered",                  false, false, false, false, true,  -1.0, 0.5,  mix (P::button, P::buttonHover, 0.5f) },
        { "accent",                        true,  false, false, false, true,  -1.0, 0.0,  P::accent },
        { "accent hovered",                true,  false, false, false, true,  -1.0, 1.0,  P::accentHover },
        { "danger when on, on",            false, true,  false, true,  true,  -1.0, 0.0,  P::danger },
        { "danger when on, off",           false, true,  false, false, true,  -1.0, 0.0,  P::button },
        { "danger when off, off, hovered", false, false, true,  false, true,  1.0,  1.0,  P::dangerHover },
        { "danger faded out",              false, true,  true,  true,  true,  0.0,  0.0,  P::button },
        { "accent half way to danger",     true,  true,  false, true,  true,  0.5,  0.0,  mix (P::accent, P::danger, 0.5f) },
        { "danger alpha clamped",          false, true,  false, true,  true,  3.0,  0.0,  P::danger },
        { "disabled ignores hover",        false, false, false, false, false, -1.0, 1.0,  P::button },
        { "disabled danger",               false, true,  false, true,  false, 1.0,  1.0,  P::danger },
    };

    // One look serves every row. Each button detaches from it before it goes out of scope at the
    // end of its iteration.
    ButtonLookAndFeel look;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::TextButton button;
        button.setLookAndFeel (&look);
        button.setSize (112, 32);
        // dontSendNotification changes the state without firing click or state-change callbacks.
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        auto& props = button.getProperties();
        props.set (Props::accentWhenOff, c.accentWhenOff);
        props.set (Props::dangerWhenOn, c.dangerWhenOn);
        props.set (Props::dangerWhenOff, c.dangerWhenOff);

        // A negative dangerAlpha leaves the property unset, so rows can test the default. The
        // "danger when on, on" row shows that an absent value acts as full danger.
        if (c.dangerAlpha >= 0.0)
            props.set (Props::dangerAlpha, c.dangerAlpha);

        // Likewise, a negative hover leaves hoverAlpha unset rather than storing 0.
        if (c.hover >= 0.0)
            props.set (Props::hoverAlpha, c.hover);

        // Only disabled buttons are expected at alpha 0x73. Enabled rows expect the opaque palette
        // colour.
        auto expected = c.enabled ? c.expected : c.expected.withAlpha ((juce::uint8) 0x73);
        // Pixel (6, 16) lies near the left edge at mid-height of the 112 x 32 button, clear of any
        // text, and is compared with a tolerance of 2.
        EXPECT_TRUE (coloursNear (renderOnBlack (button).getPixelAt (6, 16), overBlack (expected), 2));

        button.setLookAndFeel (nullptr);
    }
}

TEST (StandaloneButtonLook, DisabledParentDimsFillAndText)
{
    ButtonLookAndFeel look;
    juce::Component parent;
    // A row of wide glyphs makes sure the text covers the scanned middle region.
    juce::TextButton button ("MMMMMMMM");
    parent.setSize (112, 32);
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 112, 32);
    button.setLookAndFeel (&look);

    // Takes the highest red value in x 20..91, y 8..23, the band where the centred label is drawn.
    // White text puts its peak near 255.
    auto brightestText = [&]
    {
        auto image = renderOnBlack (button);
        int brightest = 0;

        for (int y = 8; y < 24; ++y)
            for (int x = 20; x < 92; ++x)
                brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());

        return brightest;
    };

    // While enabled, the text core should be nearly full white.
    EXPECT_GE (brightestText(), 250);

    // Only the parent is disabled. JUCE's isEnabled also checks parents, so the button must draw
    // as disabled too.
    parent.setEnabled (false);
    EXPECT_TRUE (coloursNear (renderOnBlack (button).getPixelAt (6, 16),
                              overBlack (StandalonePalette::button.withAlpha ((juce::uint8) 0x73)), 2));
    // White text at alpha 0x66 over the dimmed fill, never full white.
    EXPECT_LE (brightestText(), 0x66 + 12);
    // The window 0x66 - 8 to 0x66 + 12 (94 to 114) allows for anti-aliasing and the dim fill under
    // the glyphs.
    EXPECT_GE (brightestText(), 0x66 - 8);

    button.setLookAndFeel (nullptr);
}

TEST (StandaloneSettingsLook, LevelMeterLightsRoundedSegments)
{
    // A level fed to the meter and how many of the 7 segments it should light.
    struct Case { float level; int lit; };
    // Lit count is level × 7 rounded, then clamped to 0..7. For example, 0.5 gives 3.5 and lights
    // 4, 2.5/7 gives 2.5 and lights 2, and 0.99/7 lights 1. Meanwhile 1.7 lights all 7 and −0.3
    // lights none.
    const Case cases[] = {
        { 0.0f, 0 }, { 0.5f, 4 }, { 2.5f / 7.0f, 2 }, { 1.0f, 7 }, { 1.7f, 7 }, { -0.3f, 0 }, { 0.99f / 7.0f, 1 },
    };

    SettingsLookAndFeel look;
    const int w = 110, h = 24;
    // Segment width: the 108 pixels inside 1-pixel margins, minus six 5-pixel gaps (30), over 7
    // segments, gives 78/7 ≈ 11.14.
    const float f = ((float) (w - 2) - 30.0f) / 7.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        juce::Image image (juce::Image::RGB, w, h, true);
        {
            // Scoped so the Graphics context is gone before the pixels are read back.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            look.drawLevelMeter (g, w, h, c.level);
        }

        for (int i = 0; i < 7; ++i)
        {
            // Centre of segment i is 1 + i·(f + 5) + f/2. That is about 6.6 (pixel 7) for i = 0
            // and about 103.4 (pixel 103) for i = 6.
            const int x = juce::roundToInt (1.0f + (float) i * (f + 5.0f) + f / 2.0f);
            // Unlit segments show control. Lit ones show text, except the seventh, which shows
            // danger.
            auto expected = i >= c.lit ? StandalonePalette::control
                          : (i == 6 ? StandalonePalette::danger : StandalonePalette::text);
            EXPECT_TRUE (coloursNear (image.getPixelAt (x, h / 2), expected, 2)) << "segment " << i;
        }

        // The gaps between segments stay empty.
        EXPECT_TRUE (coloursNear (image.getPixelAt (juce::roundToInt (1.0f + f + 2.5f), h / 2), juce::Colours::black, 2));
    }
}

TEST (StandaloneSettingsLook, TickedMenuItemKeepsTheTextCentred)
{
    SettingsLookAndFeel look;
    const juce::Rectangle<int> area (0, 0, 240, 30);

    // Draws an active, unhighlighted item without submenu, shortcut, icon or colour, so the tick
    // flag is the only difference between the two images.
    auto render = [&] (bool ticked)
    {
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        look.drawPopupMenuItem (g, area, false, true, false, ticked, false, "48000 Hz", {}, nullptr, nullptr);
        return image;
    };

    // Returns the columns, from `from` rightwards, that hold any pixel brighter than 0.5. The
    // inner break stops at the first bright pixel of a column, since one is enough to count it.
    auto inkColumns = [] (const juce::Image& image, int from)
    {
        juce::Range<int> ink;

        for (int x = from; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                {
                    // The first bright column starts a one-column range, and later ones stretch
                    // the range to include their column.
                    ink = ink.isEmpty() ? juce::Range<int> (x, x + 1) : ink.getUnionWith (x);
                    break;
                }

        return ink;
    };

    auto plain = render (false);
    auto ticked = render (true);

    // The dot: 8 x 8 at the left, centred in the first 18 pixels after the margin.
    EXPECT_GT (ticked.getPixelAt (18 + 9, 15).getBrightness(), 0.8f);
    // The same pixel stays dark without the tick, so the brightness above comes from the tick
    // alone.
    EXPECT_LT (plain.getPixelAt (18 + 9, 15).getBrightness(), 0.2f);

    // The text itself stays where it was: shortened on the right by what the
    // tick took on the left.
    auto plainText = inkColumns (plain, 40);
    // Scanning starts at column 40, past the 18-pixel margin plus the 18-pixel tick area, so only
    // text is measured.
    auto tickedText = inkColumns (ticked, 40);
    // Guards against a blank render: two empty ranges would otherwise compare as equal.
    ASSERT_FALSE (plainText.isEmpty());
    EXPECT_NEAR (tickedText.getStart(), plainText.getStart(), 1);
    EXPECT_NEAR (tickedText.getEnd(), plainText.getEnd(), 1);
}

TEST (StandaloneSettingsLook, DisabledComboBoxIsDimmedAndFocusedOneOutlined)
{
    SettingsLookAndFeel look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.setSize (200, 32);
    box.addItem ("48000 Hz", 48000);

    // Pixel (100, 3) sits inside the box's fill near its top edge, below any outline.
    EXPECT_TRUE (coloursNear (renderOnBlack (box).getPixelAt (100, 3), StandalonePalette::control, 2));

    box.setEnabled (false);
    // A disabled box uses the same 0x73 alpha as disabled buttons.
    EXPECT_TRUE (coloursNear (renderOnBlack (box).getPixelAt (100, 3),
                              overBlack (StandalonePalette::control.withAlpha ((juce::uint8) 0x73)), 2));
    box.setEnabled (true);

    // Keyboard focus needs the box to be on the desktop with a real window.
    GuiTest::showOnDesktop (box);
    box.grabKeyboardFocus();
    GuiTest::pumpUntil ([&] { return box.hasKeyboardFocus (false); });

    // If focus never arrives in this environment, the outline check is skipped instead of failing.
    if (box.hasKeyboardFocus (false))
        EXPECT_TRUE (coloursNear (renderOnBlack (box).getPixelAt (100, 0), StandalonePalette::accent, 40));

    box.setLookAndFeel (nullptr);
}

TEST (StandaloneHoverAnimator, FadesInOnEnterAndBackFromWhereItWasOnExit)
{
    juce::TextButton button ("LIVE");
    button.setSize (112, 32);
    ensureHoverAnimator (button);
    ensureHoverAnimator (button);   // a second call adds no second animator

    // Reads the hoverAlpha property the animator writes, as a double.
    auto alpha = [&] { return (double) button.getProperties() [Props::hoverAlpha]; };
    // Before any mouse movement the amount starts at exactly 0.
    EXPECT_EQ (alpha(), 0.0);

    // The fades read the animations' clock, which moves here only when the
    // test moves it: a busy machine cannot carry a fade past where it is read.
    juce::uint32 now = 100000;
    // From here on, the fade clock reads `now` and moves only when the test changes it.
    UiAnimationDetail::setClockForTesting ([&] { return now; });
    // The guard restores the real clock on every exit, including an ASSERT that returns early.
    const juce::ScopeGuard realClock { [] { UiAnimationDetail::setClockForTesting ({}); } };

    GuiTest::showOnDesktop (button);
    // Moving away first makes the following hover a fresh enter, starting the fade from 0.
    GuiTest::hoverAway (button);
    GuiTest::hoverAt (button, { 56.0f, 16.0f });

    // Each step moves the clock 10 ms and waits for a tick to show it.
    const auto step = [&] (double expected)
    {
        now += 10;
        // Polls until the amount matches to 1e-6. The second argument bounds the wait, so a
        // missing tick fails instead of hanging.
        return GuiTest::pumpUntil ([&] { return std::abs (alpha() - expected) < 1.0e-6; }, 10000);
    };

    // A third of the 150 ms fade-in, then leave.
    for (int ms = 10; ms <= 50; ms += 10)
        ASSERT_TRUE (step (ms / 150.0)) << ms << " ms in: " << alpha();

    GuiTest::hoverAway (button);
    const double reached = alpha();
    // Five 10 ms steps into a linear 150 ms fade give 50/150 = 1/3.
    EXPECT_NEAR (reached, 1.0 / 3.0, 1.0e-6);

    // The fade-out runs from the amount reached, not from 1.
    for (int ms = 10; ms <= 150; ms += 10)
        ASSERT_TRUE (step (reached * (1.0 - ms / 150.0))) << ms << " ms out: " << alpha();

    // After the full 150 ms out, the amount lands on exactly 0, not a small remainder.
    EXPECT_EQ (alpha(), 0.0);

    // The clock moves on at every look: an enter or leave that the X server
    // still delivers late starts a fade again, which must also reach its end.
    GuiTest::hoverAt (button, { 56.0f, 16.0f });
    // The clock advances by 10 ms inside every poll, so the fade keeps moving for as long as the
    // test looks, and must settle at exactly 1.0.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { now += 10; return alpha() == 1.0; }, 30000));
}

TEST (StandaloneHoverAnimator, GoesWithItsComponentMidFade)
{
    auto button = std::make_unique<juce::TextButton> ("REC");
    button->setSize (112, 32);
    ensureHoverAnimator (*button);
    GuiTest::showOnDesktop (*button);
    GuiTest::hoverAway (*button);
    GuiTest::hoverAt (*button, { 56.0f, 16.0f });

    // Deleting the button mid-fade; pumping afterwards must not reach it through a pending tick.
    button.reset();   // the fade's timer must not tick on a deleted component
    GuiTest::pump (100);
    // Reaching here without a crash is the pass.
    SUCCEED();
}

TEST (StandaloneHoverAnimator, DisabledComponentReadsNoHover)
{
    juce::TextButton button;
    ensureHoverAnimator (button);
    // Sets the property directly, bypassing the fade, to test only how the amount is read.
    button.getProperties().set (Props::hoverAlpha, 1.0);
    // With the property present, the stored value wins over the flag passed in.
    EXPECT_EQ (juce::qorvane_standalone::getHoverAmount (button, false), 1.0f);

    button.setEnabled (false);
    // Disabling overrides both the stored 1.0 and the true flag.
    EXPECT_EQ (juce::qorvane_standalone::getHoverAmount (button, true), 0.0f);

    juce::TextButton plain;
    // Without the property, the result follows the flag: true gives 1 and false gives 0.
    EXPECT_EQ (juce::qorvane_standalone::getHoverAmount (plain, true), 1.0f);
    EXPECT_EQ (juce::qorvane_standalone::getHoverAmount (plain, false), 0.0f);
}

namespace
{
    // One drawing call of the settings look on a black image.
    juce::Image drawOnBlack (int w, int h, const std::function<void (juce::Graphics&)>& draw)
    {
        // Same base as renderOnBlack, for drawing calls that need no component.
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        draw (g);
        return image;
    }

    // One pixel probe: a renderer taking the shared look, the pixel to read and the colour
    // expected there.
    struct PixelCase
    {
        const char* name;
        std::function<juce::Image (SettingsLookAndFeel&)> render;
        juce::Point<int> at;
        juce::Colour expected;
    };
}

TEST (StandaloneSettingsLook, TogglesTickBoxesScrollBarsAndMenuRowsPaintTheirParts)
{
    namespace P = StandalonePalette;
    const auto black = juce::Colours::black;
    // The scrollbar thumb is accent at alpha 0xd9 (217 of 255, about 85%), so its expected pixel
    // is that share of accent over black.
    const auto thumb = overBlack (P::accent.withAlpha ((juce::uint8) 0xd9));

    auto toggle = [] (bool on)
    {
        // The flag is captured by value because the renderer outlives the factory call. The button
        // is built inside, so each case gets a fresh one.
        return [on] (SettingsLookAndFeel& look)
        {
            juce::ToggleButton button ("capture_1");
            button.setLookAndFeel (&look);
            button.setBounds (0, 0, 144, 24);
            button.setToggleState (on, juce::dontSendNotification);
            auto image = renderOnBlack (button);
            button.setLookAndFeel (nullptr);
            return image;
        };
    };

    auto tickBox = [] (bool ticked)
    {
        return [ticked] (SettingsLookAndFeel& look)
        {
            juce::Component owner;
            // Draws a 20 x 20 enabled box that is neither highlighted nor pressed, with only the
            // tick flag varying.
            return drawOnBlack (20, 20, [&] (juce::Graphics& g) { look.drawTickBox (g, owner, 0, 0, 20, 20, ticked, true, false, false); });
        };
    };

    // A 10-pixel bar 100 long, its thumb from 20 (or 30) over 40 (or 30).
    auto scrollBar = [] (bool vertical)
    {
        // The vertical thumb covers 20..60 and the horizontal one 30..60. The probes test inside
        // the thumb, before or after it (no track drawn), and just inside its ends and sides
        // (inset).
        return [vertical] (SettingsLookAndFeel& look)
        {
            juce::ScrollBar bar (vertical);
            const int w = vertical ? 10 : 100, h = vertical ? 100 : 10;
            return drawOnBlack (w, h, [&] (juce::Graphics& g)
            {
                look.drawScrollbar (g, bar, 0, 0, w, h, vertical, vertical ? 20 : 30, vertical ? 40 : 30, false, false);
            });
        };
    };

    auto menuRow = [] (bool separator, bool active, bool highlighted)
    {
        // `[=]` copies the flags into the returned renderer so they stay valid after menuRow
        // returns.
        return [=] (SettingsLookAndFeel& look)
        {
            return drawOnBlack (200, 30, [&] (juce::Graphics& g)
            {
                // Separator rows get 10 pixels of height, other rows 30, drawn on a 200 x 30
                // image.
                look.drawPopupMenuItem (g, { 0, 0, 200, separator ? 10 : 30 }, separator, active, highlighted,
                                        false, false, "", {}, nullptr, nullptr);
            });
        };
    };

    // Among the separator probes, x 100 at y 5 lit but y 4 dark shows a one-pixel line, and x 5
    // dark shows side margins. For a highlighted row, the fill starts inset from the left edge and
    // is skipped when the row is inactive.
    const PixelCase cases[] = {
        { "toggle on: accent inside the box",        toggle (true),      { 12, 12 }, P::accent },
        { "toggle on: box rim",                      toggle (true),      { 3, 12 },  P::control },
        { "toggle off: empty box",                   toggle (false),     { 12, 12 }, P::control },
        { "toggle: nothing left of the box",         toggle (false),     { 0, 12 },  black },
        { "tick box ticked",                         tickBox (true),     { 10, 10 }, P::accent },
        { "tick box ticked: rim",                    tickBox (true),     { 1, 10 },  P::control },
        { "tick box empty",                          tickBox (false),    { 10, 10 }, P::control },
        { "vertical thumb",                          scrollBar (true),   { 5, 40 },  thumb },
        { "vertical: no track",                      scrollBar (true),   { 5, 10 },  black },
        { "vertical thumb inset at its start",       scrollBar (true),   { 5, 21 },  black },
        { "vertical thumb inset across",             scrollBar (true),   { 1, 40 },  black },
        { "horizontal thumb",                        scrollBar (false),  { 45, 5 },  thumb },
        { "horizontal: no track",                    scrollBar (false),  { 80, 5 },  black },
        { "separator line",                          menuRow (true, true, false),  { 100, 5 }, P::buttonHover },
        { "separator: margins",                      menuRow (true, true, false),  { 5, 5 },   black },
        { "separator: one pixel",                    menuRow (true, true, false),  { 100, 4 }, black },
        { "highlighted item",                        menuRow (false, true, true),  { 12, 15 }, P::buttonHover },
        { "highlighted item: inset from the edge",   menuRow (false, true, true),  { 3, 15 },  black },
        { "highlighted but inactive item",           menuRow (false, false, true), { 12, 15 }, black },
    };

    SettingsLookAndFeel look;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case renders fresh and checks a single pixel within a tolerance of 2.
        EXPECT_TRUE (coloursNear (c.render (look).getPixelAt (c.at.x, c.at.y), c.expected, 2));
    }
}

TEST (StandaloneSettingsLook, MenuItemSizesComboTextAndMenuParents)
{
    SettingsLookAndFeel look;

    // JUCE's own sizing with the same menu font.
    struct JuceSizing : public vyrnox::presets::VyrGlobalLNF
    {
        // Only the menu font is overridden, so any size difference from the look under test comes
        // from its own layout.
        juce::Font getPopupMenuFont() override { return makeMontserratMediumFont (15.0f); }
    } base;

    struct SizeCase { const char* text; bool separator; };
    const SizeCase sizes[] = { { "48000 Hz", false }, { "Current driver buffer: 1024 samples", false }, { "", true } };

    for (const auto& c : sizes)
    {
        SCOPED_TRACE (c.text);
        int w = 0, h = 0, baseW = 0, baseH = 0;
        // Both looks get the same standard height of 24, yet the test expects fixed heights that
        // ignore it.
        look.getIdealPopupMenuItemSize (c.text, c.separator, 24, w, h);
        base.getIdealPopupMenuItemSize (c.text, c.separator, 24, baseW, baseH);
        EXPECT_EQ (h, c.separator ? 10 : 30);
        // Text rows are 42 pixels wider than the baseline. Separators keep the baseline width.
        EXPECT_EQ (w, c.separator ? baseW : baseW + 42);
    }

    // The combo box's text sits centred between the left margin and the arrow.
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.setBounds (0, 0, 240, 32);
    box.addItem ("48000 Hz", 48000);
    box.setSelectedId (48000, juce::dontSendNotification);

    juce::Label* text = nullptr;

    // The displayed text lives in a child Label. If there were several, the last one found would
    // be used.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            text = label;

    ASSERT_NE (text, nullptr);
    // Left margin 8 and 1 pixel top and bottom inside the 32-pixel height. The width of 240 − 36 =
    // 204 leaves the arrow's area on the right.
    EXPECT_EQ (text->getBounds(), juce::Rectangle<int> (8, 1, 240 - 36, 30));
    EXPECT_EQ (text->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (text->findColour (juce::Label::textColourId), juce::Colours::white);
    box.setLookAndFeel (nullptr);

    // Menus open inside the window's content, else beside the component.
    juce::DocumentWindow window ("QORVANE", juce::Colours::black, 0, false);
    auto* content = new juce::Component();
    juce::Component inner, lone, parent, child;
    // The window takes ownership of content and deletes it, which is why it was created with new.
    window.setContentOwned (content, false);
    content->addAndMakeVisible (inner);
    parent.addAndMakeVisible (child);

    // Inside the window's content the menu parent is the content component. With a plain parent it
    // is that parent. With no parent at all it is the component itself.
    EXPECT_EQ (SettingsLookAndFeel::getMenuParent (inner), content);
    EXPECT_EQ (SettingsLookAndFeel::getMenuParent (child), &parent);
    EXPECT_EQ (SettingsLookAndFeel::getMenuParent (lone), &lone);

    content->removeChildComponent (&inner);
}
