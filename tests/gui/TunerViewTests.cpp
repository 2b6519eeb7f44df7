// The tuner card: driven by a stub reading and a clock of the test's own (the
// card's timer is stopped and its tick called at chosen times), so needle,
// readouts, idle fade and note crossfade are checked at exact moments; the
// reference control, MUTE and the fast-mode title through mouse events; the
// reading built from the processor's published tuner result; and one run of a
// 110 Hz sine through a real processor into the editor's tuner.

#include "EditorTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/TunerComponent.h"

#include <cmath>

namespace
{
    using Reading = TunerComponent::Reading;

    // Step of the test's clock per tick. All the waits below are counted in these steps: for
    // example, run (4.0) is 250 ticks and run (0.08) is 5.
    constexpr double tickSeconds = 0.016;

    // The meter's bars in card coordinates at 608 x 400: the meter area is
    // (28, 228, 552, 116), the bars run from y 234 to 338, bar i is centred on
    // floor (48 + i x 10.24) + 0.5.
    constexpr int meterMidY = 286;
    // Gives the whole pixel column that holds bar i's centre, since flooring the left edge and
    // adding 0.5 stays in that column. Bar 25 is x 304, bar 45 is x 508 and bar 5 is x 99.
    int barX (int i) { return (int) std::floor (48.0 + i * 10.24); }

    // Maps the child's centre into the coordinates of `in` through the component tree, so mouse
    // events sent to the card land on the child even when it is nested.
    juce::Point<float> centreOf (juce::Component& child, juce::Component& in)
    {
        return in.getLocalPoint (&child, child.getLocalBounds().getCentre()).toFloat();
    }

    // Sends the wheel event through the window's peer rather than straight to the component, so
    // the normal hit test picks whatever lies under the point.
    void wheel (juce::Component& component, juce::Point<float> local, float deltaY)
    {
        auto* peer = component.getPeer();
        // Being a gtest ASSERT inside a void helper, a failure leaves only this function. The
        // calling test then carries on with its later checks.
        ASSERT_NE (peer, nullptr);

        // Only deltaY is set; the event is not reversed, not smooth and not inertial.
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (component.localPointToGlobal (local)),
                                juce::Time::currentTimeMillis(), details);
    }

    //==============================================================================
    class TunerCardTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The provider returns the fixture's `reading` at each call, so play and silence take
            // effect at the next tick.
            card = std::make_unique<TunerComponent> ([this] { return reading; }, [this] { ++closeRequests; });
            // With the timer stopped, the card moves only when tickOnce or run calls tick, which
            // keeps every animation step at a known time.
            card->stopTimer();
            card->referenceGetter = [this] { return reference; };
            card->referenceSetter = [this] (float hz) { reference = hz; referenceWrites.add (hz); };
            card->muteCallback = [this] (bool muted) { muteReports.push_back (muted); };
            // Fast mode is read from and written to the fixture's `fast`, and each write is logged
            // in fastWrites.
            card->setFastModeCallbacks ([this] { return fast; }, [this] (bool f) { fast = f; fastWrites.push_back (f); });

            GuiTest::showOnDesktop (*card);
            // Keeps the pointer off the card so that no hover highlight changes the pixels the
            // tests sample.
            GuiTest::hoverAway (*card);
        }

        // A live pitch; its timestamp 0 reads as "now" at every tick.
        void play (int midiNote, float cents, float hz = 440.0f)
        {
            reading = {};
            reading.hasPitch = true;
            reading.midiNote = midiNote;
            reading.cents = cents;
            reading.frequencyHz = hz;
        }

        // A silent reading stamped with the current test time, so the idle grace period counts
        // from this moment.
        void silence() { reading = {}; reading.timestampSeconds = now; }

        void run (double seconds)
        {
            // The 1e-9 margin stops the rounding error of summed 0.016 steps from adding one tick
            // too many.
            for (const double end = now + seconds - 1e-9; now < end;)
                tickOnce();
        }

        void tickOnce()
        {
            // The clock moves before the card is ticked, so the first tick after a change already
            // sees one step of elapsed time.
            now += tickSeconds;
            card->tick (now);
        }

        juce::Colour pixel (int x, int y)
        {
            // Renders a fresh snapshot at every call, with coordinates in the card's own space.
            return GuiTest::snapshot (*card).getPixelAt (x, y);
        }

        Reading reading;
        // Time in seconds that the card is ticked with.
        double now = 5000.0;
        // Backs the card's reference getter and setter, so tests can preset the value and see what
        // the card writes.
        float reference = 440.0f;
        bool fast = false;
        juce::Array<float> referenceWrites;
        std::vector<bool> muteReports, fastWrites;
        int closeRequests = 0;
        std::unique_ptr<TunerComponent> card;
    };

    //==============================================================================
    struct CentsCase { float cents; const char* text; };

    TEST_F (TunerCardTest, TheCentsReadoutSettlesOnTheReadingWithASoftLimitBelowFifty)
    {
        // The text rounds the settled needle, so the soft limit shows there too: 48.75 reads as 49
        // and 49.97 as 50, while the needle itself stays under 50 in each case.
        const CentsCase cases[] = {
            { 60.0f,   "+49 Cents" },   // 45 + 5 x 15 / 20 = 48.75
            { -60.0f,  "-49 Cents" },
            { 1000.0f, "+50 Cents" },   // 49.97, never 50
            { 12.0f,   "+12 Cents" },
            { -12.0f,  "-12 Cents" },
            { 0.0f,    "+0 Cents" },
            { -3.4f,   "-3 Cents" },
            { 2.6f,    "+3 Cents" },
            { -0.3f,   "+0 Cents" },    // the sign follows the rounded value
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.cents);
            play (69, c.cents, 441.3f);
            // Four seconds is 250 ticks, enough for the needle to settle from wherever the
            // previous case left it.
            run (4.0);

            EXPECT_EQ (card->getCentsText(), c.text);
            EXPECT_LT (std::abs (card->getNeedle()), 50.0f);
            EXPECT_EQ (card->getFrequencyText(), "441 Hz");
        }

        // Checks the needle value for 60 cents directly, not only its rounded text.
        play (69, 60.0f);
        run (4.0);
        EXPECT_NEAR (card->getNeedle(), 48.75f, 0.01f);
    }

    struct StepCase { bool fast; float cents; float firstStep; };

    // The needle moves a fixed fraction of the remaining distance per tick, and that fraction
    // depends on the mode and on how near the centre the needle is.
    TEST_F (TunerCardTest, TheNeedleMovesByTheModesCoefficientPerTick)
    {
        const StepCase cases[] = {
            { false, 12.0f, 12.0f * 0.12f },
            { false, 2.0f,  2.0f * 0.07f },    // near the centre: slower
            { true,  12.0f, 12.0f * 0.18f },
            { true,  -2.0f, -2.0f * 0.10f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.fast ? "fast " : "normal ") + juce::String (c.cents));
            fast = c.fast;
            silence();
            // Idle decay is 0.93 per tick, so 187 ticks shrink any leftover needle by a factor of
            // about a million.
            run (3.0);   // idle, needle back near 0
            ASSERT_NEAR (card->getNeedle(), 0.0f, 1e-3f);

            play (69, c.cents);
            tickOnce();
            EXPECT_NEAR (card->getNeedle(), c.firstStep, 2e-3f);

            tickOnce();
            // The second step applies the same coefficient, firstStep / cents, to the distance
            // that is left. For normal mode at 12 cents: 1.44 + 10.56 x 0.12 = 2.7072.
            const float second = c.firstStep + (c.cents - c.firstStep) * (c.firstStep / c.cents);
            EXPECT_NEAR (card->getNeedle(), second, 2e-3f);
        }
    }

    struct HzCase { float hz; const char* text; };

    TEST_F (TunerCardTest, TheFrequencyRoundsHalvesAwayFromZeroAndNoneShowsNothing)
    {
        // A reading with a pitch but 0 Hz leaves the frequency readout empty.
        const HzCase cases[] = { { 110.4f, "110 Hz" }, { 110.5f, "111 Hz" }, { 82.41f, "82 Hz" }, { 0.0f, "" } };

        for (const auto& c : cases)
        {
            play (45, 0.0f, c.hz);
            // One tick is enough, because the frequency text follows the reading at once without
            // smoothing.
            tickOnce();
            EXPECT_EQ (card->getFrequencyText(), c.text) << c.hz;
        }
    }

    struct NoteCase { int midiNote; const char* name; };

    TEST_F (TunerCardTest, TheNoteLabelShowsTheNameWithoutOctaveAfterItsCrossfade)
    {
        // Sharps are shown as flats. Notes outside 0 to 127 are named after the nearest end of
        // that range.
        const NoteCase cases[] = {
            { 69, "A" }, { 60, "C" }, { 61, "Db" }, { 63, "Eb" }, { 64, "E" }, { 65, "F" }, { 66, "Gb" },
            { 67, "G" }, { 68, "Ab" }, { 70, "Bb" }, { 71, "B" }, { 62, "D" },
            { -3, "C" },    // clamped to note 0
            { 200, "G" },   // clamped to note 127
        };

        // Before any tick the label shows the idle dash.
        EXPECT_EQ (card->getNoteText(), "-");

        for (const auto& c : cases)
        {
            play (c.midiNote, 0.0f);
            // That is 25 ticks, well past the 0.26 s of a full crossfade.
            run (0.4);   // two crossfade halves of 0.13 s
            EXPECT_EQ (card->getNoteText(), c.name) << c.midiNote;
            EXPECT_NEAR (card->getNoteColour().getFloatAlpha(), 1.0f, 0.01f) << "a live note is at full brightness";
        }
    }

    // A change of note dims the old name over 0.13 s, swaps the text, then brings the new name up
    // over the next 0.13 s.
    TEST_F (TunerCardTest, ANewNoteFadesTheOldOneOutThenTheNewOneIn)
    {
        play (69, 0.0f);
        run (0.5);

        play (71, 0.0f);
        run (0.08);    // about half of the first 0.13 s half
        EXPECT_EQ (card->getNoteText(), "A");
        EXPECT_NEAR (card->getNoteColour().getFloatAlpha(), 0.5f, 0.15f);

        // At 0.16 s the swap has happened and the fade-in is only 0.03 s along, so the new name is
        // still dim.
        run (0.08);
        EXPECT_EQ (card->getNoteText(), "B");
        EXPECT_LT (card->getNoteColour().getFloatAlpha(), 0.5f);

        // By 0.36 s both halves are over.
        run (0.2);
        EXPECT_NEAR (card->getNoteColour().getFloatAlpha(), 1.0f, 0.01f);
    }

    //==============================================================================
    struct IdleCase
    {
        const char* what;
        bool fast;
        double idleDelay, idleFade;
        bool staleReading;   // the pitch stays, but its timestamp stops moving
    };

    // Each case first makes the card live for one second, then stops the pitch. After the grace
    // period it checks that the readouts clear, the needle decays and the meter fades. The grace
    // period (idleDelay) and the fade (idleFade) are longer in fast mode.
    TEST_F (TunerCardTest, WithoutALivePitchTheCardWaitsThenGoesIdleAndFadesTheMeter)
    {
        const IdleCase cases[] = {
            { "silence, normal mode",       false, 0.25, 0.30, false },
            { "silence, fast mode",         true,  0.32, 0.38, false },
            { "a stale reading (0.35 s)",   false, 0.25, 0.30, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            fast = c.fast;
            play (69, 20.0f, 440.0f);
            run (1.0);
            ASSERT_FALSE (card->isIdle());
            ASSERT_EQ (card->getNoteText(), "A");

            // Start of the grace period for the silence cases: the last tick that saw a live
            // reading.
            double lastLive = now;

            // Once it has a real timestamp, a reading counts as live only while it is at most 0.35
            // s old. The loop ticks until that age is exceeded.
            if (c.staleReading)
            {
                reading.timestampSeconds = now;   // the engine stops publishing
                while (now - reading.timestampSeconds <= 0.35)
                    tickOnce();

                // The tick before the one that found the reading stale was the last live one.
                lastLive = now - tickSeconds;
            }
            else
            {
                silence();
            }

            const auto centsBefore = card->getCentsText();

            // Stops at the last tick that falls more than 5 ms before the idle deadline, so the
            // card is checked just inside its grace period.
            while (now + tickSeconds < lastLive + c.idleDelay - 0.005)
                tickOnce();

            EXPECT_FALSE (card->isIdle()) << "still in the grace period";
            EXPECT_EQ (card->getNoteText(), "A");
            EXPECT_EQ (card->getCentsText(), centsBefore) << "the readouts keep their values";

            // Goes just past the deadline, so the card has surely seen the delay end.
            while (now < lastLive + c.idleDelay + 0.001)
                tickOnce();

            ASSERT_TRUE (card->isIdle());
            EXPECT_TRUE (card->getFrequencyText().isEmpty());
            EXPECT_TRUE (card->getCentsText().isEmpty());

            // The needle sinks by 0.07 of itself per tick.
            const float before = card->getNeedle();
            tickOnce();
            EXPECT_NEAR (card->getNeedle(), before * 0.93f, 1e-3f);

            // The fade is timed from the tick that turned the card idle, one tick before the decay
            // check.
            const double fadeStart = now - tickSeconds;
            while (now < fadeStart + c.idleFade * 0.5)
                tickOnce();

            EXPECT_GT (card->getMeterAlpha(), 0.05f);
            EXPECT_LT (card->getMeterAlpha(), 0.95f);

            // Together with the half already run, that is one and a half fade lengths, so the fade
            // has surely ended.
            run (c.idleFade);
            EXPECT_EQ (card->getMeterAlpha(), 0.0f);
            EXPECT_EQ (card->getNoteText(), "-");
            EXPECT_NEAR (card->getNoteColour().getFloatAlpha(), 0.4f, 0.01f) << "the idle dash is dimmed";
        }
    }

    TEST_F (TunerCardTest, TheMeterShowsARedCentreWhileIdleAndAGreenOneInTune)
    {
        // The card has not been ticked yet, so it is still idle.
        const auto idleCentre = pixel (barX (25), meterMidY);
        EXPECT_GT (idleCentre.getRed(), idleCentre.getGreen() + 60) << idleCentre.toDisplayString (true);

        play (69, 0.0f);
        run (1.0);
        const auto tunedCentre = pixel (barX (25), meterMidY);
        EXPECT_GT (tunedCentre.getGreen(), tunedCentre.getRed() + 60) << tunedCentre.toDisplayString (true);

        // 40 cents sharp: the needle stands at bar 45, the mirror bar 5 is dark.
        play (69, 40.0f);
        run (3.0);
        // Bar 25 is the centre, and 40 cents lands 20 bars to its right. Bar 5, the same distance
        // to the left, serves as the unlit comparison.
        const auto needleBar = pixel (barX (45), meterMidY), mirrorBar = pixel (barX (5), meterMidY);
        EXPECT_GT (needleBar.getBlue(), mirrorBar.getBlue() + 80)
            << needleBar.toDisplayString (true) << " vs " << mirrorBar.toDisplayString (true);
    }

    //==============================================================================
    struct DragCase { float start; float dy; float expected; };

    // The value follows the whole vertical distance from mouse-down, with upward meaning higher,
    // and is clamped to 390 to 470 Hz. A press with no movement still writes, so each case expects
    // at least one write.
    TEST_F (TunerCardTest, TheReferenceDragsOneHertzPerEightPixelsWithinItsRange)
    {
        const DragCase cases[] = {
            { 440.0f, -80.0f,   450.0f },
            { 440.0f, 80.0f,    430.0f },
            { 440.0f, -4.0f,    441.0f },   // half a step rounds away from zero
            { 440.0f, -3.0f,    440.0f },
            { 460.0f, -2000.0f, 470.0f },
            { 400.0f, 2000.0f,  390.0f },
            { 500.0f, 0.0f,     470.0f },   // a value out of range is taken clamped
        };

        auto& control = card->getReferenceControl();
        const auto centre = centreOf (control, *card);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.start) + " by " + juce::String (c.dy));
            reference = c.start;
            referenceWrites.clear();

            GuiTest::mouseDown (*card, centre);
            EXPECT_TRUE (control.isDragging());
            // Moving in two halves rules out rounding each move on its own: 2 px plus 2 px would
            // each round to 0 Hz, yet 4 px gives 441.
            GuiTest::mouseDrag (*card, centre + juce::Point<float> (0.0f, c.dy * 0.5f));
            GuiTest::mouseDrag (*card, centre + juce::Point<float> (0.0f, c.dy));
            GuiTest::mouseUp (*card, centre + juce::Point<float> (0.0f, c.dy));

            EXPECT_FALSE (control.isDragging());
            EXPECT_EQ (reference, c.expected);
            EXPECT_FALSE (referenceWrites.isEmpty());

            // Each intermediate write is checked as well as the final value, so none may leave the
            // range.
            for (auto hz : referenceWrites)
                EXPECT_TRUE (hz >= 390.0f && hz <= 470.0f) << hz;
        }
    }

    // A double-click resets the value to 440. Each wheel event moves it by 1 Hz in the direction
    // of its deltaY sign.
    TEST_F (TunerCardTest, ADoubleClickResetsTheReferenceAndTheWheelStepsIt)
    {
        auto& control = card->getReferenceControl();
        const auto centre = centreOf (control, *card);

        reference = 455.0f;
        GuiTest::doubleClick (*card, centre);
        EXPECT_EQ (reference, 440.0f);

        wheel (*card, centre, 0.2f);
        EXPECT_EQ (reference, 441.0f);
        wheel (*card, centre, -0.2f);
        wheel (*card, centre, -0.2f);
        EXPECT_EQ (reference, 439.0f);

        referenceWrites.clear();
        wheel (*card, centre, 0.0f);
        EXPECT_TRUE (referenceWrites.isEmpty()) << "no vertical movement, no change";

        // At the top of the range an upward wheel step leaves the value at 470.
        reference = 470.0f;
        wheel (*card, centre, 1.0f);
        EXPECT_EQ (reference, 470.0f);
    }

    TEST_F (TunerCardTest, WithoutReferenceCallbacksTheControlShows440AndDropsChanges)
    {
        // With empty providers the card has no reference getter or setter to call.
        TunerComponent bare ({}, {});
        bare.stopTimer();
        GuiTest::showOnDesktop (bare, 40, 460);

        auto& control = bare.getReferenceControl();
        const auto centre = centreOf (control, bare);
        GuiTest::mouseDown (bare, centre);
        GuiTest::mouseDrag (bare, centre - juce::Point<float> (0.0f, 80.0f));
        // While the drag lasts, the control shows the dragged value itself.
        EXPECT_EQ (control.getValue(), 450.0f);
        GuiTest::mouseUp (bare, centre - juce::Point<float> (0.0f, 80.0f));

        // Checked after a painted frame: the control shows 440 again once it has been repainted
        // and snapshotted.
        bare.repaint();
        GuiTest::snapshot (bare);
        EXPECT_EQ (control.getValue(), 440.0f);
    }

    //==============================================================================
    TEST_F (TunerCardTest, MuteFlipsReportsAndShowsItsState)
    {
        auto& mute = card->getMuteButton();
        ASSERT_TRUE (mute.getToggleState()) << "a new card starts muted";
        // A click on it does not take keyboard focus.
        EXPECT_FALSE (mute.getWantsKeyboardFocus());

        // Away from the text, and without hover or flash.
        const auto fillPoint = card->getLocalPoint (&mute, juce::Point<int> (8, mute.getHeight() / 2));
        const auto onColour = pixel (fillPoint.x, fillPoint.y);
        EXPECT_TRUE (GuiTest::coloursNear (onColour, juce::Colour (0xFFC1131F), 12)) << onColour.toDisplayString (true);

        GuiTest::click (*card, centreOf (mute, *card));
        EXPECT_FALSE (mute.getToggleState());
        EXPECT_EQ (muteReports, std::vector<bool> { false });

        // The click flash shows at once and is gone after 0.15 s.
        EXPECT_GT ((float) mute.getProperties()["vyr_muteClickFlashMix"], 0.5f);
        // The click left the pointer over the button, so it is moved away before the hover mix is
        // expected to drop to 0.
        GuiTest::hoverAway (*card);
        // The flash started at the real time of the click, so the test clock jumps to the same
        // hi-res counter. The 0.2 s of ticks that follow then cover the 0.15 s flash.
        now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        run (0.2);
        EXPECT_EQ ((float) mute.getProperties()["vyr_muteClickFlashMix"], 0.0f);
        EXPECT_EQ ((float) mute.getProperties()["vyr_muteHoverMix"], 0.0f);

        const auto offColour = pixel (fillPoint.x, fillPoint.y);
        EXPECT_TRUE (GuiTest::coloursNear (offColour, juce::Colour (0xFF383838), 12)) << offColour.toDisplayString (true);

        GuiTest::click (*card, centreOf (mute, *card));
        EXPECT_EQ (muteReports, (std::vector<bool> { false, true }));
        EXPECT_TRUE (mute.getToggleState());
    }

    TEST_F (TunerCardTest, ClickingTheTitleFlipsFastModeAndItsColour)
    {
        const juce::Colour fastColour (0xFFE6E7E8), normalColour (0xFF669CBD);

        EXPECT_FALSE (card->isFastMode()) << "the getter's value replaces the initial flag";
        EXPECT_EQ (card->getTitleColour(), normalColour);

        // Title position in card coordinates; the editor test below uses the same point.
        const juce::Point<float> title { 114.0f, 60.0f };
        GuiTest::click (*card, title);
        EXPECT_TRUE (card->isFastMode());
        EXPECT_EQ (fastWrites, std::vector<bool> { true });
        EXPECT_EQ (card->getTitleColour(), fastColour);

        // A click elsewhere on the card must not write fast mode.
        GuiTest::click (*card, { 300.0f, 130.0f });   // the note: not the title
        EXPECT_EQ (fastWrites.size(), 1u);

        GuiTest::click (*card, title);
        EXPECT_FALSE (card->isFastMode());
        EXPECT_EQ (card->getTitleColour(), normalColour);

        // A change made elsewhere shows at the next tick.
        fast = true;
        tickOnce();
        EXPECT_TRUE (card->isFastMode());
        EXPECT_EQ (card->getTitleColour(), fastColour);
        // Still two writes, from the two title clicks: the tick only read the getter and wrote
        // nothing back.
        EXPECT_EQ (fastWrites.size(), 2u);
    }

    TEST_F (TunerCardTest, ANewCardIsIdleDimAndInFastModeUntilTold)
    {
        // Without a reading provider or close callback and without fast-mode callbacks, the card
        // keeps its initial state: fast mode, with a dash at 0x66 alpha.
        TunerComponent fresh ({}, {});
        fresh.stopTimer();

        EXPECT_TRUE (fresh.isFastMode());
        EXPECT_EQ (fresh.getTitleColour(), juce::Colour (0xFFE6E7E8));
        EXPECT_EQ (fresh.getNoteText(), "-");
        EXPECT_EQ (fresh.getNoteColour(), juce::Colour (0x66E6E7E8));
        EXPECT_EQ (fresh.getReadoutColour(), juce::Colour (0xFF669BBC));
        EXPECT_EQ (fresh.getMeterArea(), juce::Rectangle<int> (28, 228, 552, 116));

        // No provider: the display stays idle.
        fresh.tick (100.0);
        fresh.tick (101.0);
        EXPECT_TRUE (fresh.isIdle());
        EXPECT_TRUE (fresh.getCentsText().isEmpty());
    }

    //==============================================================================
    struct PublishedCase { int midiNote; const char* name; };

    TEST (TunerReadingFromProcessor, CopiesThePublishedResultAndNamesTheNoteWithItsOctave)
    {
        // Uses the plugin factory function and casts the result to the concrete processor to reach
        // its tuner members.
        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));

        // The octave is the note divided by 12, minus 1: 40 / 12 = 3 gives E2, and 69 gives A4.
        // The name clamps out-of-range notes to 0 to 127, while midiNote is copied unchanged.
        const PublishedCase cases[] = { { 69, "A4" }, { 40, "E2" }, { 61, "Db4" }, { -3, "C-1" }, { 200, "G9" }, { 0, "C-1" } };

        for (const auto& c : cases)
        {
            TunerReading published;
            published.hasPitch = true;
            published.frequencyHz = 441.5f;
            published.midiNote = c.midiNote;
            published.cents = -7.85f;
            published.confidence = 0.9f;
            published.level = 0.6f;
            published.timeSeconds = 1234.5;
            processor->tunerReading.publish (published);

            // Confidence maps to analysisValue1 and level to analysisValue2. The published time
            // becomes the reading's timestamp.
            const auto reading = makeTunerReading (*processor);
            EXPECT_EQ (reading.noteName, c.name);
            EXPECT_EQ (reading.midiNote, c.midiNote);
            EXPECT_TRUE (reading.hasPitch);
            EXPECT_EQ (reading.frequencyHz, 441.5f);
            EXPECT_EQ (reading.cents, -7.85f);
            EXPECT_EQ (reading.analysisValue1, 0.9f);
            EXPECT_EQ (reading.analysisValue2, 0.6f);
            EXPECT_EQ (reading.timestampSeconds, 1234.5);
        }
    }

    //==============================================================================
    // The editor's hooks: the title and the reference control of the card the
    // editor opens reach the processor's engine, and a new card starts from what
    // the engine holds. Without an engine (never prepared) the card shows 440
    // and its changes go nowhere.
    struct EditorCase { const char* what; bool prepared; float referenceAfterDrag; };

    TEST (TunerInTheEditor, TheTitleAndTheReferenceReachTheProcessorsEngine)
    {
        const EditorCase cases[] = {
            { "prepared", true,  462.0f },    // 452 + 80 px / 8
            { "never prepared", false, 440.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // An unprepared processor comes straight from the factory, so it never gets the engine
            // that preparation provides.
            std::unique_ptr<QorvaneAudioProcessor> processor;

            if (c.prepared)
                processor = EditorTest::makePreparedProcessor();
            else
                processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));

            // Set before the editor opens, so the card's first reads pick these values up.
            processor->setTunerFastMode (false);
            processor->setTunerReferenceHz (452.0f);

            auto editor = EditorTest::showEditor (*processor);
            ASSERT_NE (editor, nullptr);
            // Keyboard focus lets the 't' key presses reach the editor, which opens and closes the
            // tuner card with them.
            GuiTest::takeKeyboardFocus (*editor);
            ASSERT_TRUE (GuiTest::pressKey (*editor, EditorTest::letter ('t')));
            auto* card = editor->getTunerCard();
            ASSERT_NE (card, nullptr);

            // Fast mode: the card starts from the processor's flag; the title flips it there.
            EXPECT_FALSE (card->isFastMode());
            // The card's title point is converted into editor space, so the click goes through the
            // editor's own hit test.
            const auto title = editor->getLocalPoint (card, juce::Point<float> (114.0f, 60.0f));
            GuiTest::click (*editor, title);
            EXPECT_TRUE (processor->isTunerFastMode());
            EXPECT_EQ (card->getTitleColour(), juce::Colour (0xFFE6E7E8));
            GuiTest::click (*editor, title);
            EXPECT_FALSE (processor->isTunerFastMode());
            EXPECT_TRUE (editor->isTunerOpen()) << "a click on the card does not close it";

            // The reference: shown from the engine, dragged up 80 px, reset by a double-click.
            auto& control = card->getReferenceControl();
            control.repaint();
            GuiTest::snapshot (*card);
            // The control shows the engine's 452 only after a repaint and snapshot. Without an
            // engine it shows 440.
            EXPECT_EQ (control.getValue(), c.prepared ? 452.0f : 440.0f);

            // Editor coordinates of the control's centre, reused below for the double-click on the
            // reopened card.
            const auto centre = editor->getLocalPoint (&control, control.getLocalBounds().getCentre().toFloat());
            GuiTest::mouseDown (*editor, centre);
            GuiTest::mouseDrag (*editor, centre - juce::Point<float> (0.0f, 40.0f));
            GuiTest::mouseDrag (*editor, centre - juce::Point<float> (0.0f, 80.0f));
            GuiTest::mouseUp (*editor, centre - juce::Point<float> (0.0f, 80.0f));
            EXPECT_EQ (processor->getTunerReferenceHz(), c.referenceAfterDrag);

            // Closed and opened again: the new card shows what the engine kept.
            ASSERT_TRUE (GuiTest::pressKey (*editor, EditorTest::letter ('t')));
            // The first press closes the card and the second opens a new one. The pointer is
            // therefore fetched again.
            ASSERT_TRUE (GuiTest::pressKey (*editor, EditorTest::letter ('t')));
            card = editor->getTunerCard();
            ASSERT_NE (card, nullptr);
            card->getReferenceControl().repaint();
            GuiTest::snapshot (*card);
            EXPECT_EQ (card->getReferenceControl().getValue(), c.referenceAfterDrag);

            // Relies on the new card placing its control at the same spot as the old one.
            GuiTest::doubleClick (*editor, centre);
            EXPECT_EQ (processor->getTunerReferenceHz(), 440.0f);

            // Closes the editor and processor the way the test support does for a host.
            EditorTest::closeAsHost (editor, processor);
        }
    }

    //==============================================================================
    // The whole road: a 110 Hz sine into a prepared processor, its engine's
    // thread, the editor's reading provider and the card's display.
    TEST (TunerEndToEnd, AnOpenAStringShowsAAndCentsNearZero)
    {
        auto processor = EditorTest::makePreparedProcessor();
        auto editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        GuiTest::takeKeyboardFocus (*editor);

        ASSERT_TRUE (GuiTest::pressKey (*editor, EditorTest::letter ('t')));
        auto* card = editor->getTunerCard();
        ASSERT_NE (card, nullptr);

        // Each block of 256 samples at 48 kHz lasts about 5.33 ms.
        constexpr int blockSize = 256;
        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        constexpr double blockMs = 1000.0 * blockSize / rate;
        auto playedUntilMs = juce::Time::getMillisecondCounterHiRes();

        // Takes the text before the first space and drops a leading '+': "+12 Cents" gives 12 and
        // "110 Hz" gives 110.
        auto leadingNumber = [] (const juce::String& text) { return text.upToFirstOccurrenceOf (" ", false, false).removeCharacters ("+").getIntValue(); };
        auto centsValue = [&] { return leadingNumber (card->getCentsText()); };
        // The " Cents" suffix check makes sure a cents readout is actually shown, rather than
        // passing on the parsed number alone.
        auto shows = [&] { return card->getNoteText() == "A" && card->getCentsText().endsWith (" Cents") && std::abs (centsValue()) <= 2; };

        // The card is stepped here, at the time of the engine's latest reading,
        // instead of by its timer: on a machine busy enough that the message
        // loop takes longer than a reading's live age (0.35 s) between two of
        // the timer's ticks, every reading would be stale by the time the card
        // looked at it. Its steps on a clock of its own are tested above.
        card->stopTimer();
        // The card's clock stays at 0 until the engine publishes a reading with a time.
        double cardNow = 0.0;

        // Played at the pace of a sound card, so the engine's ring (0.45 s)
        // never overflows: time a busy machine spent elsewhere is not made up
        // in a burst of more than a tenth of a second.
        const bool reached = GuiTest::pumpUntil ([&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // After a long stall, at most 100 ms is played, which is 18 blocks, instead of the
            // whole gap.
            playedUntilMs = std::max (playedUntilMs, now - 100.0);

            for (; playedUntilMs + blockMs <= now; playedUntilMs += blockMs)
            {
                // Both channels get the same sine. Its phase is taken from the absolute sample
                // position, so consecutive blocks join without a jump.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0
                                                                          * (double) (position + i) / rate));
                processor->processBlock (buffer, midi);
                position += blockSize;
            }

            // Taking the maximum keeps the card's clock from ever stepping back.
            cardNow = std::max (cardNow, processor->tunerReading.read().timeSeconds);

            // No tick until the engine has published a positive time.
            if (cardNow > 0.0)
                card->tick (cardNow);

            // pumpUntil repeats this until the card shows A within 2 cents, or until 120000 ms
            // have passed.
            return shows();
        }, 120000);

        // On failure the message prints all three readouts.
        EXPECT_TRUE (reached) << "note " << card->getNoteText() << ", " << card->getCentsText() << ", " << card->getFrequencyText();
        EXPECT_FALSE (card->isIdle());
        // The frequency readout's number must be within 1 Hz of the 110 Hz played.
        EXPECT_NEAR (leadingNumber (card->getFrequencyText()), 110, 1) << card->getFrequencyText();

        // Closes the editor and processor the way the test support does for a host.
        EditorTest::closeAsHost (editor, processor);
    }
}
