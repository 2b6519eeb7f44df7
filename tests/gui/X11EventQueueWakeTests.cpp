// Window events that a round trip of JUCE's own has read into Xlib's queue
// reach the component without waiting for the next byte from the server.

#include "EditorTestSupport.h"
#include "QueuedClick.h"

#include "editor/X11EventQueueWake.h"

namespace
{
    struct ClickCounter : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override { ++downs; }
        void mouseUp (const juce::MouseEvent&) override   { ++ups; }
        int downs = 0, ups = 0;
    };

    struct PaintCounter : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); ++paints; }
        int paints = 0;
    };
}

TEST (X11EventQueueWake, EventsLeftInTheQueueWaitUntilWokenAndThenArriveOnce)
{
    PaintCounter window;
    window.setSize (200, 100);
    GuiTest::showOnDesktop (window, 50, 50);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return window.paints > 0; }));
    GuiTest::pump (100);

    ClickCounter clicks;
    window.addMouseListener (&clicks, false);
    QueuedClick click;

    // Nothing else reaches the socket, so nothing reads the queue; a late
    // reply to the window's first paint may still wake the reader by chance,
    // so the click is tried again until it is seen to wait.
    bool waited = false;

    for (int attempt = 0; attempt < 5 && ! waited; ++attempt)
    {
        clicks = {};
        ASSERT_TRUE (click.leaveInJuceQueue (window, { 20, 20 }));
        GuiTest::pump (300);
        waited = clicks.downs == 0;

        if (! waited)
            GuiTest::pump (200);
    }

    ASSERT_TRUE (waited) << "JUCE read its queue by itself: this wake is no longer needed";

    EXPECT_TRUE (X11EventQueueWake::wakeIfEventsWait());
    EXPECT_FALSE (X11EventQueueWake::wakeIfEventsWait()) << "one read at a time";
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return clicks.ups == 1; }));
    EXPECT_EQ (clicks.downs, 1);

    EXPECT_FALSE (X11EventQueueWake::wakeIfEventsWait()) << "an empty queue needs no read";
    window.removeMouseListener (&clicks);
}

// The editor's own timer does it, with the pointer resting on a knob, whose
// hover check asks the server where the pointer is on every tick.
TEST (X11EventQueueWake, TheEditorTakesAClickLeftInTheQueueWhileAKnobIsHovered)
{
    auto processor = EditorTest::makePreparedProcessor();
    auto editor = EditorTest::showEditor (*processor);
    ASSERT_NE (editor, nullptr);
    GuiTest::pump (200);

    auto* knob = EditorTest::firstShowingSlider (*editor);
    ASSERT_NE (knob, nullptr);
    const auto centre = editor->getLocalPoint (knob, knob->getLocalBounds().getCentre());
    GuiTest::hoverAt (*editor, centre.toFloat());
    GuiTest::pump (200);

    ClickCounter clicks;
    editor->addMouseListener (&clicks, true);

    QueuedClick click;
    ASSERT_TRUE (click.leaveInJuceQueue (*editor, { 5, editor->getHeight() - 5 }));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return clicks.ups == 1; })) << "the click waited in the queue";
    EXPECT_EQ (clicks.downs, 1);

    editor->removeMouseListener (&clicks);
    EditorTest::closeAsHost (editor, processor);
}

// The test helpers' hover warps the real pointer, then asks the server where
// it is: the reply reads the pointer's own crossing events into Xlib's queue.
// Taken only at the next X traffic, after the helper's own move, they would
// move JUCE's mouse back over the window and out again mid-test (a fade then
// starts again late). The helpers take them at once.
TEST (X11EventQueueWake, TheHoverHelpersLeaveNoPointerEventWaiting)
{
    struct Crossings : juce::MouseListener
    {
        void mouseEnter (const juce::MouseEvent&) override { ++enters; }
        void mouseExit (const juce::MouseEvent&) override  { ++exits; }
        int enters = 0, exits = 0;
    };

    PaintCounter window;
    window.setSize (200, 100);
    GuiTest::showOnDesktop (window, 50, 50);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return window.paints > 0; }));
    GuiTest::hoverAway (window);
    GuiTest::pump (100);

    Crossings crossings;
    window.addMouseListener (&crossings, false);

    // Whatever might still wait is taken before each count.
    const auto settle = []
    {
        for (int round = 0; round < 20 && X11EventQueueWake::wakeIfEventsWait(); ++round)
            GuiTest::pump (5);

        GuiTest::pump (50);
    };

    // In and straight out again, as a test of a hover's fade does: one
    // crossing each way, however late the server's own events are taken.
    for (int round = 1; round <= 5; ++round)
    {
        GuiTest::hoverAt (window, { 100.0f, 50.0f });
        EXPECT_FALSE (X11EventQueueWake::wakeIfEventsWait()) << "round " << round << ": events wait after hovering";
        GuiTest::hoverAway (window);
        EXPECT_FALSE (X11EventQueueWake::wakeIfEventsWait()) << "round " << round << ": events wait after leaving";

        settle();
        EXPECT_EQ (crossings.enters, round) << "round " << round;
        EXPECT_EQ (crossings.exits, round) << "round " << round;
    }

    window.removeMouseListener (&crossings);
}
