// The animation registry (hover amounts, click flashes, crossfades) on a clock
// the tests set, and the self-timed hover fader.

#include "GuiTestSupport.h"

#include "editor/UiAnimations.h"


namespace
{
    // A window with one child in its middle, so that "the mouse over the
    // component or its children" and "over the component itself" differ.
    struct HoverTarget : juce::Component
    {
        // The child covers x 40..80 and y 20..60 inside a 120 by 80 window, so a point can fall on
        // the window but off the child, or on the child.
        HoverTarget()
        {
            setSize (120, 80);
            addAndMakeVisible (child);
            child.setBounds (40, 20, 40, 40);
        }

        void paint (juce::Graphics& g) override
        {
            // Counts calls to paint, so ASettledRegistryRepaintsNothing can tell whether the
            // registry asked for a repaint.
            ++paints;
            g.fillAll (juce::Colours::darkgrey);
        }

        juce::Component child;
        int paints = 0;
    };

    // (10, 10) lies outside the child's bounds and (60, 40) lies inside them, so the two points
    // separate "the component itself" from "its children".
    const juce::Point<float> onComponentItself { 10.0f, 10.0f };
    const juce::Point<float> onChild { 60.0f, 40.0f };

    // A step of zero seconds moves no hover amount. The call therefore sweeps all three registries
    // without advancing any fade.
    void tickAll()
    {
        tickHoverAmounts (0.0);
        tickClickFlashes();
        tickCrossfades();
    }

    class UiAnimationsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Every animation reads time from clockMs, so a test moves time by assigning to it.
            // The lambda captures this fixture.
            UiAnimationDetail::setClockForTesting ([this] { return clockMs; });
            // Entries of components that earlier tests deleted go on a tick.
            tickAll();
        }

        void TearDown() override
        {
            // The clock lambda holds a pointer to this fixture. Clearing it before the fixture is
            // destroyed keeps later code from reading a dead clockMs.
            UiAnimationDetail::setClockForTesting ({});
        }

        // Starting well above zero keeps ordinary tests away from the counter's zero and its wrap.
        // TimesAcrossTheCounterWrap sets those cases up on purpose.
        juce::uint32 clockMs = 100000;
    };
}

//==============================================================================
TEST_F (UiAnimationsTest, UnregisteredComponentsGetTheCallersDefault)
{
    juce::Component c;
    // With no entry, the flag passed in is returned as 1 or 0. hoverColour then picks the second
    // colour for true and the first for false.
    EXPECT_EQ (getHoverAmount (c, true), 1.0f);
    EXPECT_EQ (getHoverAmount (c, false), 0.0f);
    EXPECT_EQ (hoverColour (c, true, juce::Colours::black, juce::Colours::white).getARGB(), 0xffffffffu);
    EXPECT_EQ (hoverColour (c, false, juce::Colours::black, juce::Colours::white).getARGB(), 0xff000000u);

    // Once registered, the entry's own amount is read and the default is ignored.
    registerHover (c, false);
    EXPECT_EQ (getHoverAmount (c, true), 0.0f) << "a registered component starts idle whatever the default";
}

TEST_F (UiAnimationsTest, HoverFadesLinearlyOverAHundredAndFiftyMilliseconds)
{
    HoverTarget target;
    GuiTest::showOnDesktop (target);
    GuiTest::hoverAway (target);
    // The pointer is moved away before registering, so the entry starts idle and the fade-in
    // begins at 0.
    registerHover (target, true);

    GuiTest::hoverAt (target, onComponentItself);
    ASSERT_TRUE (target.isMouseOver (true));

    // The fade runs linearly over 150 ms. Each 0.05 s tick adds 0.05 / 0.15 = 1/3, and the fourth
    // tick is held at 1.
    const float fadeIn[] = { 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f };
    for (auto expected : fadeIn)
    {
        tickHoverAmounts (0.05);
        EXPECT_NEAR (getHoverAmount (target, false), expected, 1.0e-5f);
    }

    // At amount 1 the blend is exactly the second colour, so a tolerance of 0 holds.
    EXPECT_TRUE (GuiTest::coloursNear (hoverColour (target, false, juce::Colours::black, juce::Colours::white),
                                       juce::Colours::white, 0));

    GuiTest::hoverAway (target);
    // A step of 0.1 s is 2/3 of a fade, taking the amount from 1 to 1/3. The next 0.1 s would
    // reach -1/3 and is clamped to 0.
    tickHoverAmounts (0.1);
    EXPECT_NEAR (getHoverAmount (target, false), 1.0f / 3.0f, 1.0e-5f);
    tickHoverAmounts (0.1);
    EXPECT_EQ (getHoverAmount (target, false), 0.0f);
}

TEST_F (UiAnimationsTest, IncludeChildrenDecidesWhetherThePointerOnAChildCounts)
{
    struct Row { bool includeChildren; juce::Point<float> pointer; float expected; };
    const Row rows[] = {
        { true,  onChild,           1.0f },
        { false, onChild,           0.0f },
        { false, onComponentItself, 1.0f },
    };

    for (const auto& row : rows)
    {
        // A fresh target for each row, so no row's entry or pointer state carries into the next.
        HoverTarget target;
        GuiTest::showOnDesktop (target);
        registerHover (target, row.includeChildren);
        GuiTest::hoverAt (target, row.pointer);

        // 0.2 s is longer than the 150 ms fade, so the amount has settled at exactly 0 or 1.
        tickHoverAmounts (0.2);
        EXPECT_EQ (getHoverAmount (target, false), row.expected)
            << "includeChildren " << row.includeChildren << " at " << row.pointer.toString();

        // The opposite flag is passed on purpose. The expectation that nothing changes means the
        // first registration's choice stands.
        registerHover (target, ! row.includeChildren);
        tickHoverAmounts (0.2);
        EXPECT_EQ (getHoverAmount (target, false), row.expected) << "registering again changes nothing";
    }
}

TEST_F (UiAnimationsTest, DisabledComponentsFadeOutEvenWhenLatchedOrUnderThePointer)
{
    juce::Component parent;
    parent.setSize (200, 100);
    HoverTarget target;
    parent.addAndMakeVisible (target);
    GuiTest::showOnDesktop (parent);

    // Both the latch and the pointer ask for 1 here. The rows below check that being disabled
    // overrides both.
    registerHover (target, true);
    setHoverLatched (target, true);
    GuiTest::hoverAt (target, onComponentItself);
    tickHoverAmounts (0.2);
    ASSERT_EQ (getHoverAmount (target, false), 1.0f);

    struct Row { const char* what; juce::Component* disabled; };
    const Row rows[] = { { "the component", &target }, { "its parent", &parent } };

    for (const auto& row : rows)
    {
        // The same fade-out is expected whether the component itself or its parent is disabled.
        row.disabled->setEnabled (false);
        // 0.075 s is half of 150 ms, so the amount goes from 1 to 0.5. The next 0.1 s would pass 0
        // and is clamped there.
        tickHoverAmounts (0.075);
        EXPECT_NEAR (getHoverAmount (target, false), 0.5f, 1.0e-5f) << row.what << " disabled";
        tickHoverAmounts (0.1);
        EXPECT_EQ (getHoverAmount (target, false), 0.0f) << row.what << " disabled";

        // The latch and the pointer are still present, so re-enabling brings the amount back to 1
        // within 0.2 s.
        row.disabled->setEnabled (true);
        tickHoverAmounts (0.2);
        EXPECT_EQ (getHoverAmount (target, false), 1.0f) << row.what << " enabled again";
    }
}

TEST_F (UiAnimationsTest, LatchingAnUnregisteredComponentRegistersItWithItsChildren)
{
    HoverTarget target;
    GuiTest::showOnDesktop (target);
    GuiTest::hoverAway (target);
    // Entry counts are global across tests, so every check compares against a count taken first.
    auto before = UiAnimationDetail::getNumHoverEntries();

    setHoverLatched (target, true);
    EXPECT_EQ (UiAnimationDetail::getNumHoverEntries(), before + 1);
    tickHoverAmounts (0.2);
    EXPECT_EQ (getHoverAmount (target, false), 1.0f);

    // Unlatched with the pointer on the child: only an entry that includes
    // children keeps its target at 1.
    GuiTest::hoverAt (target, onChild);
    // The latch is off and the pointer is on the child. Staying at 1 shows that the entry made by
    // latching includes children.
    setHoverLatched (target, false);
    tickHoverAmounts (0.2);
    EXPECT_EQ (getHoverAmount (target, false), 1.0f);

    GuiTest::hoverAway (target);
    tickHoverAmounts (0.2);
    EXPECT_EQ (getHoverAmount (target, false), 0.0f);
}

TEST_F (UiAnimationsTest, ASettledRegistryRepaintsNothing)
{
    HoverTarget target;
    GuiTest::showOnDesktop (target);
    GuiTest::hoverAway (target);
    registerHover (target, true);
    setHoverLatched (target, true);
    tickHoverAmounts (0.2);

    // Whatever repaint is pending is painted now, however late the window's
    // own repaint timer would come: then only the ticks below could ask for one.
    const auto paintPending = [&]
    {
        // getPeer is null for a component not on the desktop, so the flush is skipped then.
        if (auto* peer = target.getPeer())
            peer->performAnyPendingRepaintsNow();
    };

    paintPending();
    // The baseline is taken after the flush, so any later paint must come from the ticks.
    auto paints = target.paints;
    for (int i = 0; i < 5; ++i)
    {
        // Five rounds of sweeping plus 16 ms hover steps on an amount already settled at 1 by the
        // latch.
        tickAll();
        tickHoverAmounts (0.016);
    }
    paintPending();
    EXPECT_EQ (target.paints, paints);

    // Unlatching with the pointer away gives a target of 0, so the amount starts moving.
    setHoverLatched (target, false);
    tickHoverAmounts (0.016);
    // The repaint arrives through the window's message loop, not inside the tick, so the test
    // waits for it.
    GuiTest::pumpUntil ([&] { return target.paints > paints; });
    EXPECT_GT (target.paints, paints) << "a moving amount repaints";
}

//==============================================================================
TEST_F (UiAnimationsTest, ClickFlashRisesOverFiftyAndFallsOverThreeHundredMilliseconds)
{
    // A component that never flashed reads 0 without any entry.
    juce::Component c;
    EXPECT_EQ (getClickFlashAmount (c), 0.0f);

    auto start = clockMs;
    startClickFlash (c);

    struct Row { juce::uint32 elapsed; float level; };
    // The flash rises over 50 ms (25 ms gives 0.5), then falls over 300 ms. At 80 ms it is 30 ms
    // into the fall: 1 - 30/300 = 0.9. At 200 ms: 1 - 150/300 = 0.5. At 349 ms 1/300 remains, and
    // at 350 ms it has ended.
    const Row rows[] = {
        { 0, 0.0f }, { 25, 0.5f }, { 50, 1.0f }, { 80, 0.9f }, { 200, 0.5f },
        { 349, 1.0f / 300.0f }, { 350, 0.0f }, { 351, 0.0f }, { 5000, 0.0f },
    };

    for (const auto& row : rows)
    {
        // Each read computes the level from the clock, so no tick is needed between rows.
        clockMs = start + row.elapsed;
        EXPECT_NEAR (getClickFlashAmount (c), row.level, 1.0e-5f) << row.elapsed << " ms";
    }
}

TEST_F (UiAnimationsTest, AFlashStaysUntilTheFirstTickAfterItEnds)
{
    juce::Component c;
    auto before = UiAnimationDetail::getNumClickFlashEntries();
    auto start = clockMs;
    startClickFlash (c);

    // At 349 ms the flash is still live and the tick keeps its entry. At 350 ms the same tick
    // removes it.
    clockMs = start + 349;
    tickClickFlashes();
    EXPECT_EQ (UiAnimationDetail::getNumClickFlashEntries(), before + 1);

    clockMs = start + 350;
    tickClickFlashes();
    EXPECT_EQ (UiAnimationDetail::getNumClickFlashEntries(), before);
}

TEST_F (UiAnimationsTest, AFlashRestartedDuringItsFadeRisesAgainFromZero)
{
    juce::Component c;
    startClickFlash (c);
    // 150 ms is 100 ms into the fall: 1 - 100/300 = 2/3.
    clockMs += 150;
    EXPECT_NEAR (getClickFlashAmount (c), 2.0f / 3.0f, 1.0e-5f);

    auto before = UiAnimationDetail::getNumClickFlashEntries();
    // Restarting resets the existing entry's start to now. The level drops to 0, and 10 ms later
    // it is 10/50 = 0.2.
    startClickFlash (c);
    EXPECT_EQ (UiAnimationDetail::getNumClickFlashEntries(), before) << "one entry per component";
    EXPECT_EQ (getClickFlashAmount (c), 0.0f);
    clockMs += 10;
    EXPECT_NEAR (getClickFlashAmount (c), 0.2f, 1.0e-5f);
}

TEST_F (UiAnimationsTest, TimesAcrossTheCounterWrap)
{
    juce::Component c;
    // This is ten counts before the 32-bit wrap. Adding 40 lands on 30, yet both animations must
    // see 40 ms: 40/50 = 0.8 for the flash, and 40/100 = 0.4 for the crossfade.
    clockMs = 0xffffffffu - 9;
    startClickFlash (c);
    startColourCrossfade (c, juce::Colours::black, juce::Colours::white, 100);

    clockMs += 40; // wrapped past zero: 40 ms later
    EXPECT_NEAR (getClickFlashAmount (c), 0.8f, 1.0e-5f);
    ASSERT_TRUE (getColourCrossfade (c).has_value());
    EXPECT_EQ (getColourCrossfade (c)->getRed(), juce::Colours::black.interpolatedWith (juce::Colours::white, 0.4f).getRed());

    // The counter's zero is the one instant that would read as "no flash".
    juce::Component other;
    // The expected 0.5 at 26 ms means a flash started at counter 0 is timed from 1: 26 - 1 = 25
    // ms, and 25/50 = 0.5.
    clockMs = 0;
    startClickFlash (other);
    clockMs = 26;
    EXPECT_NEAR (getClickFlashAmount (other), 0.5f, 1.0e-5f);
}

//==============================================================================
TEST_F (UiAnimationsTest, TextCrossfadeProgressesAndEndsAtItsDuration)
{
    juce::Component c;
    EXPECT_FALSE (getTextCrossfade (c).has_value());

    auto start = clockMs;
    // Progress is the elapsed time over 200 ms: 50 ms gives 0.25, and 199 ms gives 0.995. At 200
    // ms the crossfade reads as finished.
    startTextCrossfade (c, "+", "-", 200);

    struct Row { juce::uint32 elapsed; bool running; float progress; };
    const Row rows[] = {
        { 0, true, 0.0f }, { 50, true, 0.25f }, { 199, true, 0.995f }, { 200, false, 0.0f }, { 900, false, 0.0f },
    };

    for (const auto& row : rows)
    {
        clockMs = start + row.elapsed;
        auto fade = getTextCrossfade (c);
        ASSERT_EQ (fade.has_value(), row.running) << row.elapsed << " ms";

        if (fade)
        {
            EXPECT_EQ (fade->oldText, "+");
            EXPECT_EQ (fade->newText, "-");
            EXPECT_NEAR (fade->progress, row.progress, 1.0e-5f) << row.elapsed << " ms";
        }
    }
}

TEST_F (UiAnimationsTest, ShortCrossfadesEndOnTheNextTick)
{
    // A negative, zero or one-millisecond duration still reads as running in its first
    // millisecond. After 16 ms it has ended, and the next tick drops its entry.
    for (int duration : { -5, 0, 1 })
    {
        juce::Component c;
        auto before = UiAnimationDetail::getNumCrossfadeEntries();
        startTextCrossfade (c, "a", "b", duration);
        ASSERT_TRUE (getTextCrossfade (c).has_value()) << "running in the millisecond it starts";

        clockMs += 16;
        EXPECT_FALSE (getTextCrossfade (c).has_value()) << duration;
        tickCrossfades();
        EXPECT_EQ (UiAnimationDetail::getNumCrossfadeEntries(), before) << duration;
    }
}

TEST_F (UiAnimationsTest, AColourCrossfadeReplacesATextCrossfadeAndBack)
{
    juce::Component c;
    auto before = UiAnimationDetail::getNumCrossfadeEntries();
    auto from = juce::Colour (0xff6c6e6f), to = juce::Colours::white;

    startTextCrossfade (c, "+", "-", 200);
    clockMs += 100;
    // A component holds one crossfade entry at a time. Starting a colour crossfade mid-way
    // replaces the text one instead of adding a second.
    startColourCrossfade (c, from, to, 100);
    EXPECT_EQ (UiAnimationDetail::getNumCrossfadeEntries(), before + 1);
    EXPECT_FALSE (getTextCrossfade (c).has_value());

    clockMs += 25;
    ASSERT_TRUE (getColourCrossfade (c).has_value());
    // 25 of 100 ms gives a blend factor of 0.25, compared exactly against juce's own
    // interpolation.
    EXPECT_EQ (getColourCrossfade (c)->getARGB(), from.interpolatedWith (to, 0.25f).getARGB());

    // Text replaces colour the same way, and its clock restarts: 50 of 100 ms gives progress 0.5.
    startTextCrossfade (c, "x", "y", 100);
    clockMs += 50;
    ASSERT_TRUE (getTextCrossfade (c).has_value());
    EXPECT_EQ (getTextCrossfade (c)->newText, "y");
    EXPECT_NEAR (getTextCrossfade (c)->progress, 0.5f, 1.0e-5f);
    EXPECT_EQ (UiAnimationDetail::getNumCrossfadeEntries(), before + 1);

    // 100 ms after the text crossfade started it has ended, and the replaced colour crossfade does
    // not come back.
    clockMs += 50;
    EXPECT_FALSE (getColourCrossfade (c).has_value());
    EXPECT_FALSE (getTextCrossfade (c).has_value());
}

TEST_F (UiAnimationsTest, DeletingAnAnimatedComponentIsSafe)
{
    auto hovers = UiAnimationDetail::getNumHoverEntries();
    auto flashes = UiAnimationDetail::getNumClickFlashEntries();
    auto fades = UiAnimationDetail::getNumCrossfadeEntries();

    {
        HoverTarget target;
        GuiTest::showOnDesktop (target);
        registerHover (target, true);
        setHoverLatched (target, true);
        startClickFlash (target);
        startTextCrossfade (target, "a", "b", 500);
        // The clock moves 20 ms so the flash and crossfade are mid-run when ticked. The tick must
        // keep live entries.
        clockMs += 20;
        tickAll();
        ASSERT_EQ (UiAnimationDetail::getNumHoverEntries(), hovers + 1);
        ASSERT_EQ (UiAnimationDetail::getNumClickFlashEntries(), flashes + 1);
        ASSERT_EQ (UiAnimationDetail::getNumCrossfadeEntries(), fades + 1);
    }

    // A new component may take the dead one's address: it must not inherit.
    auto replacement = std::make_unique<HoverTarget>();
    EXPECT_EQ (getHoverAmount (*replacement, false), 0.0f);
    EXPECT_EQ (getClickFlashAmount (*replacement), 0.0f);
    EXPECT_FALSE (getTextCrossfade (*replacement).has_value());

    // One tick of each registry removes the dead component's entries, bringing every count back to
    // its baseline.
    clockMs += 16;
    tickHoverAmounts (0.016);
    tickClickFlashes();
    tickCrossfades();
    EXPECT_EQ (UiAnimationDetail::getNumHoverEntries(), hovers);
    EXPECT_EQ (UiAnimationDetail::getNumClickFlashEntries(), flashes);
    EXPECT_EQ (UiAnimationDetail::getNumCrossfadeEntries(), fades);
}

//==============================================================================
namespace
{
    // Calls the callback through the juce::Timer base, where it is public. This runs one fader
    // step on demand without waiting for the real timer.
    void tickFader (HoverFader& fader)
    {
        static_cast<juce::Timer&> (fader).timerCallback();
    }

    // The alpha the fader stores in the component's properties, read back as a double.
    double hoverAlphaProperty (const juce::Component& c)
    {
        return (double) c.getProperties()["hoverAlpha"];
    }
}

TEST (HoverFader, AFullFadeTakesNineTicksAndSettlesExactly)
{
    HoverTarget target;
    GuiTest::showOnDesktop (target);
    GuiTest::hoverAway (target);

    // A freshly installed fader with the pointer away has alpha 0 and no running timer.
    installHoverFader (target);
    auto* fader = getHoverFader (target);
    ASSERT_NE (fader, nullptr);
    EXPECT_EQ (hoverAlphaProperty (target), 0.0);
    EXPECT_FALSE (fader->isTimerRunning());

    struct Phase { bool latched; float from, to; };
    for (auto phase : { Phase { true, 0.0f, 1.0f }, Phase { false, 1.0f, 0.0f } })
    {
        setHoverFaderLatched (target, phase.latched);
        EXPECT_TRUE (fader->isTimerRunning());

        for (int tick = 1; tick <= 9; ++tick)
        {
            tickFader (*fader);
            // Each of nine ticks moves a ninth of the way. For example, tick 3 of the fade-in
            // expects 3/9, about 0.333.
            auto expected = phase.from + (phase.to - phase.from) * (float) tick / 9.0f;
            EXPECT_NEAR (getHoverAlpha (target, false), expected, 1.0e-5f) << "tick " << tick;
            EXPECT_TRUE (fader->isTimerRunning()) << "tick " << tick;
        }

        // The tenth tick writes the exact end value and stops the timer, even if nine float steps
        // of 1/9 do not sum to it exactly.
        tickFader (*fader);
        EXPECT_EQ (hoverAlphaProperty (target), (double) phase.to) << "settled exactly";
        EXPECT_EQ (fader->getAlpha(), phase.to);
        EXPECT_FALSE (fader->isTimerRunning());
    }
}

TEST (HoverFader, FollowsTheRealPointerOnItsOwnTimer)
{
    HoverTarget target;
    GuiTest::showOnDesktop (target);
    GuiTest::hoverAway (target);
    installHoverFader (target);
    auto* fader = getHoverFader (target);

    // Over a child counts too, and leaving through a child ends the hover.
    GuiTest::hoverAt (target, onComponentItself);
    GuiTest::hoverAt (target, onChild);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! fader->isTimerRunning() && getHoverAlpha (target, false) == 1.0f; }));

    GuiTest::hoverAway (target);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! fader->isTimerRunning() && getHoverAlpha (target, false) == 0.0f; }));
}

TEST (HoverFader, LivesAndDiesWithTheComponentsProperties)
{
    HoverFader::Ptr kept;

    {
        HoverTarget target;
        GuiTest::showOnDesktop (target);
        GuiTest::hoverAway (target);

        installHoverFader (target);
        kept = getHoverFader (target);
        // A second install reuses the same fader. The count of 2 is the property's reference plus
        // kept.
        installHoverFader (target);
        EXPECT_EQ (getHoverFader (target), kept.get()) << "one fader per component";
        EXPECT_EQ (kept->getReferenceCount(), 2);

        // The property holds the only other reference; once that goes the
        // fader goes, and leaves the component's mouse events.
        target.getProperties().remove ("hoverFader");
        EXPECT_EQ (kept->getReferenceCount(), 1);
        EXPECT_EQ (getHoverFader (target), nullptr);
        // Dropping the last reference destroys the fader. The pointer moves that follow must then
        // run with no fader attached.
        kept = nullptr;
        GuiTest::hoverAt (target, onComponentItself);
        GuiTest::hoverAway (target);

        // A leftover 0.7 in the properties is replaced when the fader is installed. Reading with a
        // default of true still gives 0, so the stored value is what is read.
        target.getProperties().set ("hoverAlpha", 0.7);
        installHoverFader (target);
        auto* second = getHoverFader (target);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (getHoverAlpha (target, true), 0.0f);

        // Deleted with the component while it runs.
        second->setLatched (true);
        kept = second;
    }

    EXPECT_EQ (kept->getReferenceCount(), 1);
    // The component is gone, so this step finds nothing to update and stops the timer.
    tickFader (*kept);
    EXPECT_FALSE (kept->isTimerRunning()) << "a fader without its component stops";
}

TEST (HoverFader, AlphaWithoutAFader)
{
    juce::Component c;
    EXPECT_EQ (getHoverAlpha (c, true), 1.0f);
    EXPECT_EQ (getHoverAlpha (c, false), 0.0f);

    // With no fader, latching writes 1.0 or 0.0 straight into the property, with no fade.
    setHoverFaderLatched (c, true);
    EXPECT_EQ (hoverAlphaProperty (c), 1.0);
    EXPECT_EQ (getHoverAlpha (c, false), 1.0f);
    setHoverFaderLatched (c, false);
    EXPECT_EQ (getHoverAlpha (c, true), 0.0f);

    struct Row { double stored; float read; };
    // Stored values are clamped to 0..1 when read: -0.5 reads as 0, and 3.0 reads as 1.
    for (auto row : { Row { -0.5, 0.0f }, Row { 0.25, 0.25f }, Row { 3.0, 1.0f } })
    {
        c.getProperties().set ("hoverAlpha", row.stored);
        EXPECT_EQ (getHoverAlpha (c, false), row.read) << row.stored;
    }

    // An alpha of 0.5 blends the two colours halfway.
    c.getProperties().set ("hoverAlpha", 0.5);
    EXPECT_EQ (hoverFaderColour (c, false, juce::Colours::black, juce::Colours::white).getARGB(),
               juce::Colours::black.interpolatedWith (juce::Colours::white, 0.5f).getARGB());
}
