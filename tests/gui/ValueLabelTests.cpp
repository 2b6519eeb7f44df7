// The two companions that show a slider's value while it moves: the caption
// that swaps to the value (SliderValueLabel) and the bubble over a rack knob
// (rackKnobValueOverlay). Both are ticked here with exact millisecond-counter
// values; where a phase starts at a real mouse event, the event is bracketed
// by counter readings before and after it.

#include "GuiTestSupport.h"

#include "editor/EmbeddedFonts.h"
#include "editor/InteractiveSlider.h"
#include "editor/RackKnobValueOverlay.h"
#include "editor/SliderValueLabel.h"

namespace
{
    // Counter readings around an action that starts a phase "now".
    struct Bracket
    {
        // Together the two readings bound the moment a phase begins: the component read the
        // counter at or after before and at or before after.
        juce::uint32 before, after;
        // Unsigned subtraction, so the gap comes out right even if the counter wraps between the
        // two readings.
        juce::uint32 spread() const { return after - before; }
    };

    // Components keep their alpha in 8 bits.
    constexpr float alphaStep = 1.0f / 255.0f;

    // Reads the counter just before and just after calling action. A test can then tick at before
    // plus a time to stay inside a phase, or at after plus a time to be sure it has ended.
    template <typename Action>
    Bracket bracket (Action&& action)
    {
        Bracket b;
        b.before = juce::Time::getMillisecondCounter();
        action();
        b.after = juce::Time::getMillisecondCounter();
        return b;
    }

    // A knob with a caption under it, on the desktop, and counters on the
    // callbacks its owner had set before any companion came.
    struct KnobWithCaption
    {
        // The knob covers (100,100) to (200,200), so its centre is (150,150), and it starts
        // halfway through its 0 to 1 range. The caption sits just below it.
        KnobWithCaption()
        {
            host.setSize (400, 400);
            knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            knob.setRange (0.0, 1.0);
            knob.setValue (0.5, juce::dontSendNotification);
            knob.setBounds (100, 100, 100, 100);
            host.addAndMakeVisible (knob);

            caption = std::make_unique<juce::Label>();
            caption->setBounds (100, 210, 100, 30);
            host.addAndMakeVisible (*caption);

            // These callbacks are set before any companion is built. The tests can then check that
            // a companion chains to them, and that its destructor puts them back.
            knob.onValueChange = [this] { ++ownerValueChanges; };
            knob.onDragStart = [this] { ++ownerDragStarts; };
            knob.onDragEnd = [this] { ++ownerDragEnds; };

            // The host must be on the desktop for the simulated mouse events to reach the knob.
            GuiTest::showOnDesktop (host);
        }

        ~KnobWithCaption()
        {
            // Only the host is taken off the desktop; the knob and caption are members and go with
            // the struct.
            host.removeFromDesktop();
        }

        juce::Point<float> knobCentre() const { return knob.getBounds().getCentre().toFloat(); }

        // press records the centre in position, so that dragUp and release continue from the same
        // point.
        void press()   { GuiTest::mouseDown (host, position = knobCentre()); }
        void release() { GuiTest::mouseUp (host, position); }

        // Up raises the value: 500 px is the whole range.
        void dragUp (float pixels) { GuiTest::mouseDrag (host, position += { 0.0f, -pixels }); }

        // Two decimals, so 0.6 gives "0.60", the text the caption tests compare against.
        juce::String valueText() const { return juce::String (knob.getValue(), 2); }

        juce::Component host;
        InteractiveSlider knob;
        std::unique_ptr<juce::Label> caption;
        juce::Point<float> position;
        // These count calls to the owner's callbacks only. They show that the owner's work keeps
        // running under a companion.
        int ownerValueChanges = 0, ownerDragStarts = 0, ownerDragEnds = 0;
    };

    // Defaults give a 1500 ms hold and a 150 ms fade. The formatter captures ui by reference, so
    // ui must outlive the label that is returned.
    std::unique_ptr<SliderValueLabel> makeValueLabel (KnobWithCaption& ui, bool showName,
                                                      double holdSeconds = 1.5, double fadeSeconds = 0.15)
    {
        // "INPUT" is the name a named caption shows when the knob is at rest.
        return std::make_unique<SliderValueLabel> (ui.knob, *ui.caption, [&ui] { return ui.valueText(); },
                                                   showName, "INPUT", holdSeconds, fadeSeconds);
    }
}

//==============================================================================
TEST (SliderValueLabel, CaptionTakesTheLookAndIgnoresTheMouse)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, true);

    EXPECT_EQ (ui.caption->getText(), "INPUT");
    EXPECT_TRUE (ui.caption->isVisible());
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);
    EXPECT_EQ (ui.caption->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (ui.caption->getFont().getTypefacePtr().get(), getMontserratMediumTypeface().get());
    EXPECT_FLOAT_EQ (ui.caption->getFont().getHeight(), 18.0f);

    // Both flags start true, so the checks below fail unless the call really cleared them.
    bool clicksSelf = true, clicksChildren = true;
    ui.caption->getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);
}

TEST (SliderValueLabel, NamedCaptionShowsTheValueAtOnceHoldsItAndFadesBackToTheName)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, true);

    // The value appears on the press itself, at full alpha, before any tick or drag.
    ui.press();
    EXPECT_EQ (ui.caption->getText(), "0.50");
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);

    ui.dragUp (50.0f);
    // 50 px is a tenth of the 500 px range, so 0.50 becomes 0.60.
    EXPECT_EQ (ui.caption->getText(), "0.60");

    // Nothing moves while the knob is held, however long.
    valueLabel->tick (juce::Time::getMillisecondCounter() + 100000);
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);
    EXPECT_EQ (ui.caption->getText(), "0.60");

    const auto released = bracket ([&] { ui.release(); });

    // The release came at or after before, so before + 1499 is still inside the 1500 ms hold.
    valueLabel->tick (released.before + 1499);
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);
    EXPECT_EQ (ui.caption->getText(), "0.60");

    // after + 1500 is at or past the end of the hold, whatever the release's exact moment was.
    // Ticking here fixes the fade's start time.
    const auto fadeStart = released.after + 1500;
    valueLabel->tick (fadeStart);
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f) << "the hold ends; the fade starts here";

    // 75 of 150 ms gives an alpha of 0.5, within one 8-bit step.
    valueLabel->tick (fadeStart + 75);
    EXPECT_NEAR (ui.caption->getAlpha(), 0.5f, alphaStep);
    EXPECT_EQ (ui.caption->getText(), "0.60");

    // At the end of the fade-out the text swaps back to the name while the caption is fully
    // transparent. The name then fades back in over the same 150 ms.
    valueLabel->tick (fadeStart + 150);
    EXPECT_EQ (ui.caption->getAlpha(), 0.0f);
    EXPECT_EQ (ui.caption->getText(), "INPUT");
    EXPECT_TRUE (ui.caption->isVisible());

    // 30 of 150 ms into the fade-in gives an alpha of 0.2.
    valueLabel->tick (fadeStart + 150 + 30);
    EXPECT_NEAR (ui.caption->getAlpha(), 0.2f, alphaStep);

    valueLabel->tick (fadeStart + 300);
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);

    valueLabel->tick (fadeStart + 9000);
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);
    EXPECT_EQ (ui.caption->getText(), "INPUT");

    // The owner's own callbacks kept running underneath.
    EXPECT_EQ (ui.ownerDragStarts, 1);
    EXPECT_EQ (ui.ownerDragEnds, 1);
    // GE rather than EQ, because one drag may report more than one value change.
    EXPECT_GE (ui.ownerValueChanges, 1);
}

TEST (SliderValueLabel, ValueChangesFromOutsideADragDoNotShowTheValue)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, true);

    // A synchronous notification fires the owner's callback at once, but no drag is under way.
    ui.knob.setValue (0.8, juce::sendNotificationSync);
    valueLabel->tick (juce::Time::getMillisecondCounter() + 50);

    EXPECT_EQ (ui.caption->getText(), "INPUT");
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);
    // Exactly one change: the setValue above, seen by the owner with the companion in place.
    EXPECT_EQ (ui.ownerValueChanges, 1);
}

TEST (SliderValueLabel, EmptyCaptionFadesTheValueInAndDisappearsAfterwards)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, false);

    // Without a name, the caption stays hidden and transparent at rest, and its text is empty.
    EXPECT_FALSE (ui.caption->isVisible());
    EXPECT_EQ (ui.caption->getAlpha(), 0.0f);
    EXPECT_TRUE (ui.caption->getText().isEmpty());

    // The press makes the caption visible with the value's text, but starts it at alpha 0.
    const auto pressed = bracket ([&] { ui.press(); });
    EXPECT_TRUE (ui.caption->isVisible());
    EXPECT_EQ (ui.caption->getAlpha(), 0.0f);
    EXPECT_EQ (ui.caption->getText(), "0.50");

    // 50 ms of fade-in, counted from the press.
    valueLabel->tick (pressed.after + 25);
    EXPECT_GE (ui.caption->getAlpha(), 0.5f - alphaStep);
    // The press fell somewhere in the bracket, so 25 ms after after is between 25 and 25 + spread
    // ms into the 50 ms fade-in. Each extra ms adds 1/50 of alpha.
    EXPECT_LE (ui.caption->getAlpha(), 0.5f + (float) pressed.spread() / 50.0f + alphaStep);

    valueLabel->tick (pressed.after + 50);
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);

    const auto released = bracket ([&] { ui.release(); });
    const auto fadeStart = released.after + 1500;
    valueLabel->tick (fadeStart);
    // The first tick starts the fade. At 149 of 150 ms, 1/150 of alpha is left.
    valueLabel->tick (fadeStart + 149);
    EXPECT_GT (ui.caption->getAlpha(), 0.0f);
    EXPECT_TRUE (ui.caption->isVisible());

    valueLabel->tick (fadeStart + 150);
    // An unnamed caption ends hidden, with its text emptied, rather than showing a name.
    EXPECT_FALSE (ui.caption->isVisible());
    EXPECT_EQ (ui.caption->getAlpha(), 0.0f);
    EXPECT_TRUE (ui.caption->getText().isEmpty());

    valueLabel->tick (fadeStart + 1000);
    EXPECT_FALSE (ui.caption->isVisible());
}

TEST (SliderValueLabel, HoldAndFadeTimesFromSeconds)
{
    // Each case gives the seconds passed in and the milliseconds expected from them. For example,
    // 0.2504 s rounds to a 250 ms hold.
    struct Case { double holdSeconds, fadeSeconds; juce::uint32 holdMs, fadeMs; };
    const Case cases[] = {
        { 1.5, 0.15, 1500, 150 },
        { -1.0, 0.15, 0, 150 },     // a negative hold is none
        { 0.2, 0.0, 200, 150 },     // no fade time means the standard 150 ms
        { 0.0, 0.0004, 0, 150 },    // rounds to 0 ms
        { 0.2504, 0.3, 250, 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.holdSeconds) + " s hold, " + juce::String (c.fadeSeconds) + " s fade");

        KnobWithCaption ui;
        auto valueLabel = makeValueLabel (ui, true, c.holdSeconds, c.fadeSeconds);

        ui.press();
        const auto released = bracket ([&] { ui.release(); });

        // With no hold there is no moment to check still holding, and before - 1 would lie before
        // the release.
        if (c.holdMs > 0)
        {
            valueLabel->tick (released.before + c.holdMs - 1);
            EXPECT_EQ (ui.caption->getAlpha(), 1.0f) << "still holding";
        }

        const auto fadeStart = released.after + c.holdMs;
        valueLabel->tick (fadeStart);
        // Integer halves of the fade: 75 ms of 150 and 150 ms of 300, each giving about 0.5.
        valueLabel->tick (fadeStart + c.fadeMs / 2);
        EXPECT_NEAR (ui.caption->getAlpha(), 0.5f, 0.01f);

        valueLabel->tick (fadeStart + c.fadeMs);
        EXPECT_EQ (ui.caption->getText(), "INPUT");

        // The name comes back over the same time.
        valueLabel->tick (fadeStart + c.fadeMs + c.fadeMs / 2);
        EXPECT_NEAR (ui.caption->getAlpha(), 0.5f, 0.01f);
    }
}

TEST (SliderValueLabel, ANewDragShowsTheValueFullyFromAnyPhase)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, true);

    ui.press();
    const auto released = bracket ([&] { ui.release(); });
    const auto fadeStart = released.after + 1500;
    valueLabel->tick (fadeStart);
    valueLabel->tick (fadeStart + 75);
    // The fade-out is halfway through, at an alpha of 0.5.
    ASSERT_NEAR (ui.caption->getAlpha(), 0.5f, alphaStep);

    ui.press();
    // The press jumps straight to full alpha; it does not fade in from the partial alpha.
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);
    EXPECT_EQ (ui.caption->getText(), "0.50");
    ui.release();

    // And while the name is fading back in.
    const auto second = juce::Time::getMillisecondCounter() + 1500;
    valueLabel->tick (second);
    valueLabel->tick (second + 150);
    valueLabel->tick (second + 200);
    ASSERT_EQ (ui.caption->getText(), "INPUT");
    ASSERT_LT (ui.caption->getAlpha(), 1.0f);

    ui.press();
    ui.dragUp (100.0f);
    EXPECT_EQ (ui.caption->getAlpha(), 1.0f);
    // 100 px from 0.5 is a fifth of the range, giving 0.70.
    EXPECT_EQ (ui.caption->getText(), "0.70");
    ui.release();
}

TEST (SliderValueLabel, DeletedCaptionStopsTheAnimationAndTheKnobKeepsWorking)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, true);

    // Deleted in the middle of a drag, while the value is being shown...
    ui.press();
    ui.dragUp (20.0f);
    // The caption is destroyed while the companion still holds a reference to it.
    ui.caption.reset();
    ui.dragUp (30.0f);
    // 20 px plus 30 px is 50 px, so the knob reaches 0.6 even with the caption gone.
    EXPECT_NEAR (ui.knob.getValue(), 0.6, 1.0e-9);
    ui.release();

    const auto now = juce::Time::getMillisecondCounter();

    // Three seconds of 16 ms ticks run through the hold and the fade with no caption to change.
    for (juce::uint32 t = 0; t < 3000; t += 16)
        valueLabel->tick (now + t);

    // ...the knob still drags, double-clicks, and the owner still hears it all.
    const auto changesBefore = ui.ownerValueChanges;
    ui.press();
    ui.dragUp (50.0f);
    ui.release();

    // Another 50 px takes 0.6 to 0.7. Two presses give two drag starts and two drag ends.
    EXPECT_NEAR (ui.knob.getValue(), 0.7, 1.0e-9);
    EXPECT_GT (ui.ownerValueChanges, changesBefore);
    EXPECT_EQ (ui.ownerDragStarts, 2);
    EXPECT_EQ (ui.ownerDragEnds, 2);
}

TEST (SliderValueLabel, CaptionDeletedWhileFadingLeavesTicksHarmless)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, false);

    ui.press();
    const auto released = bracket ([&] { ui.release(); });
    valueLabel->tick (released.after + 1500);
    // 50 ms into the 150 ms fade-out, the caption is deleted partway through.
    valueLabel->tick (released.after + 1550);
    ui.caption.reset();

    valueLabel->tick (released.after + 1600);
    valueLabel->tick (released.after + 5000);

    ui.press();
    ui.dragUp (50.0f);
    ui.release();
    // This press starts at 0.5, since the first press had no drag, so 50 px ends at 0.6.
    EXPECT_NEAR (ui.knob.getValue(), 0.6, 1.0e-9);
}

TEST (SliderValueLabel, DestructionGivesTheKnobItsCallbacksBack)
{
    KnobWithCaption ui;
    auto valueLabel = makeValueLabel (ui, true);
    // Destroying the label before any drag leaves only the owner's callbacks on the knob.
    valueLabel.reset();

    ui.press();
    ui.dragUp (50.0f);
    ui.release();

    EXPECT_EQ (ui.ownerDragStarts, 1);
    EXPECT_EQ (ui.ownerDragEnds, 1);
    EXPECT_GE (ui.ownerValueChanges, 1);
    // The name was set when the label was built, and nothing changes it after the label is gone.
    EXPECT_EQ (ui.caption->getText(), "INPUT") << "the caption no longer follows the knob";
}

//==============================================================================
namespace
{
    // The bubble over the knob, with its owner's times (1500, 50 and 150 ms).
    struct KnobWithBubble : KnobWithCaption
    {
        // With no formatter given, the bubble shows the same two-decimal text as the caption
        // tests.
        explicit KnobWithBubble (std::function<juce::String()> formatter = {})
        {
            if (formatter == nullptr)
                formatter = [this] { return valueText(); };

            // The three numbers are the hold, fade-in and fade-out in ms (1500, 50 and 150), as
            // the struct's comment says.
            overlay = std::make_unique<rackKnobValueOverlay> (knob, std::move (formatter), 1500, 50, 150);
            overlay->setBounds (knob.getBounds());
            // Added as a child but not made visible; a press is what shows it.
            host.addChildComponent (*overlay);
        }

        ~KnobWithBubble()
        {
            // The overlay is destroyed while the knob it hooks and the host it sits in still
            // exist.
            overlay.reset();
        }

        std::unique_ptr<rackKnobValueOverlay> overlay;
    };

    // The disc colour that the paint tests expect at points inside the disc.
    const juce::Colour bubble = juce::Colour::fromString ("#A6000000");

    bool anyWhitePixel (const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                auto c = image.getPixelAt (x, y);

                // Counts a pixel as text only if it is nearly opaque and all three channels are
                // near full. The translucent dark disc never qualifies.
                if (c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200)
                    return true;
            }

        return false;
    }
}

TEST (RackKnobValueOverlay, StartsHiddenAndLetsTheKnobTakeTheMouse)
{
    KnobWithBubble ui;

    EXPECT_FALSE (ui.overlay->isVisible());
    EXPECT_EQ (ui.overlay->getAlpha(), 0.0f);
    EXPECT_FALSE (ui.overlay->isOpaque());

    // The overlay lies on top of the knob; a drag there still turns the knob.
    ui.press();
    ui.dragUp (50.0f);
    ui.release();
    EXPECT_NEAR (ui.knob.getValue(), 0.6, 1.0e-9);
}

TEST (RackKnobValueOverlay, PaintsADarkDiscInsetTwelvePixelsWithWhiteText)
{
    KnobWithBubble ui ([] { return juce::String ("88"); });

    ui.press();
    auto image = GuiTest::snapshot (*ui.overlay);
    ui.release();

    // The overlay takes the knob's 100 by 100 bounds. A 12 px inset gives a disc of radius 38
    // centred on (50,50), and (50,16) is 4 px inside its edge.
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (50, 16), bubble));
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (16, 50), bubble));
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (50, 84), bubble));

    // Outside the inset, and in the corners of the disc's square.
    for (auto p : { juce::Point<int> (50, 8), juce::Point<int> (8, 50), juce::Point<int> (92, 50),
                    juce::Point<int> (50, 92), juce::Point<int> (18, 18), juce::Point<int> (82, 82) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

    // A band around the centre, from 30 to 70 across and 35 to 65 down, must hold some white text.
    EXPECT_TRUE (anyWhitePixel (image, { 30, 35, 40, 30 }));
    // No white in the top 30 rows, so the text is not wrapped onto extra lines.
    EXPECT_FALSE (anyWhitePixel (image, { 0, 0, 100, 30 })) << "the text is one centred line";
}

TEST (RackKnobValueOverlay, EmptyTextOrNoRoomPaintsNothing)
{
    KnobWithBubble ui ([] { return juce::String(); });

    ui.press();
    auto image = GuiTest::snapshot (*ui.overlay);
    EXPECT_EQ (image.getPixelAt (50, 50).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 16).getAlpha(), 0);
    ui.release();

    KnobWithBubble small ([] { return juce::String ("5"); });
    // At 20 by 20, a 12 px inset on each side leaves no room at all for the disc.
    small.overlay->setSize (20, 20);
    small.press();
    image = GuiTest::snapshot (*small.overlay);
    small.release();

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST (RackKnobValueOverlay, FadesInHoldsAndFadesOut)
{
    KnobWithBubble ui;

    const auto pressed = bracket ([&] { ui.press(); });
    EXPECT_TRUE (ui.overlay->isVisible());
    EXPECT_EQ (ui.overlay->getAlpha(), 0.0f);

    ui.overlay->tick (pressed.after + 25);
    EXPECT_GE (ui.overlay->getAlpha(), 0.5f - alphaStep);
    // This uses the same bound as the caption test, because the 50 ms fade-in counts from a press
    // somewhere in the bracket.
    EXPECT_LE (ui.overlay->getAlpha(), 0.5f + (float) pressed.spread() / 50.0f + alphaStep);

    ui.overlay->tick (pressed.after + 50);
    EXPECT_EQ (ui.overlay->getAlpha(), 1.0f);

    // Ticks during a press keep the bubble at full alpha; only a release starts the hold.
    ui.overlay->tick (pressed.after + 60000);
    EXPECT_EQ (ui.overlay->getAlpha(), 1.0f) << "shown for as long as the knob is held";

    const auto released = bracket ([&] { ui.release(); });
    ui.overlay->tick (released.before + 1499);
    EXPECT_EQ (ui.overlay->getAlpha(), 1.0f);

    const auto fadeStart = released.after + 1500;
    ui.overlay->tick (fadeStart);
    ui.overlay->tick (fadeStart + 75);
    EXPECT_NEAR (ui.overlay->getAlpha(), 0.5f, alphaStep);
    EXPECT_TRUE (ui.overlay->isVisible());

    // When the fade-out ends, the bubble hides as well as going transparent.
    ui.overlay->tick (fadeStart + 150);
    EXPECT_EQ (ui.overlay->getAlpha(), 0.0f);
    EXPECT_FALSE (ui.overlay->isVisible());

    // Hidden again: the next press fades in from nothing.
    ui.press();
    // The bubble ended hidden, so this press fades in from 0, unlike a press during the fade.
    EXPECT_EQ (ui.overlay->getAlpha(), 0.0f);
    ui.release();
}

TEST (RackKnobValueOverlay, PressWhileFadingOutShowsTheBubbleFullyAtOnce)
{
    KnobWithBubble ui;

    ui.press();
    const auto released = bracket ([&] { ui.release(); });
    const auto fadeStart = released.after + 1500;
    ui.overlay->tick (fadeStart);
    // 100 of 150 ms into the fade leaves an alpha near 1/3.
    ui.overlay->tick (fadeStart + 100);
    ASSERT_LT (ui.overlay->getAlpha(), 0.5f);

    ui.press();
    EXPECT_EQ (ui.overlay->getAlpha(), 1.0f);
    EXPECT_TRUE (ui.overlay->isVisible());

    ui.overlay->tick (fadeStart + 5000);
    // While held, ticks past the old fade's end leave the bubble at full alpha.
    EXPECT_EQ (ui.overlay->getAlpha(), 1.0f);
    ui.release();
}

TEST (RackKnobValueOverlay, TextFollowsTheValueWhileShown)
{
    int formats = 0;
    // The text is empty below 0.55, which lets the test see the bubble paint only once the value
    // crosses it.
    KnobWithBubble ui ([&formats, &ui] { ++formats; return ui.knob.getValue() >= 0.55 ? juce::String ("HI") : juce::String(); });

    ui.knob.setValue (0.7, juce::sendNotificationSync);
    // The value change above came while the bubble was hidden, and the formatter was not called.
    EXPECT_EQ (formats, 0) << "a hidden bubble does not format";
    ui.knob.setValue (0.5, juce::sendNotificationSync);

    ui.press();
    // At 0.5 the formatter gives empty text, so nothing is painted where the disc would be.
    EXPECT_EQ (GuiTest::snapshot (*ui.overlay).getPixelAt (50, 16).getAlpha(), 0);

    // Up 50 px reaches 0.6, the formatter returns "HI", and the disc appears.
    ui.dragUp (50.0f);
    EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (*ui.overlay).getPixelAt (50, 16), bubble));
    ui.release();

    // Two setValue calls plus the one step of the drag make three owner callbacks.
    EXPECT_EQ (ui.ownerValueChanges, 3) << "the owner's callback still runs first";
}

TEST (RackKnobValueOverlay, DestructionGivesTheKnobBackItsCallbackAndMouse)
{
    KnobWithBubble ui;
    ui.overlay.reset();

    ui.press();
    ui.dragUp (50.0f);
    ui.release();

    // With the overlay gone, the knob still gets the mouse: 50 px takes it from 0.5 to 0.6.
    EXPECT_NEAR (ui.knob.getValue(), 0.6, 1.0e-9);
    EXPECT_GE (ui.ownerValueChanges, 1);
}
