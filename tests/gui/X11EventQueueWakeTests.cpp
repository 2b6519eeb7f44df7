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
}

TEST (X11EventQueueWake, EventsLeftInTheQueueWaitUntilWokenAndThenArriveOnce)
{
    juce::Component window;
    window.setSize (200, 100);
    GuiTest::showOnDesktop (window, 50, 50);
    ClickCounter clicks;
    window.addMouseListener (&clicks, false);

    QueuedClick click;
    ASSERT_TRUE (click.leaveInJuceQueue (window, { 20, 20 }));

    // Nothing else reaches the socket, so nothing reads the queue.
    GuiTest::pump (300);
    ASSERT_EQ (clicks.downs, 0) << "JUCE read its queue by itself: this wake is no longer needed";

    EXPECT_TRUE (X11EventQueueWake::wakeIfEventsWait (window));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return clicks.ups == 1; }));
    EXPECT_EQ (clicks.downs, 1);

    EXPECT_FALSE (X11EventQueueWake::wakeIfEventsWait (window)) << "an empty queue needs no wake";
    window.removeMouseListener (&clicks);
}

// The editor's own timer does it: a click left in the queue is seen within a
// few ticks, with nothing else happening on the display.
TEST (X11EventQueueWake, TheEditorTakesAClickLeftInTheQueue)
{
    auto processor = EditorTest::makePreparedProcessor();
    auto editor = EditorTest::showEditor (*processor);
    ASSERT_NE (editor, nullptr);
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
