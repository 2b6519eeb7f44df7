/*
 * Drives the GUI tests by hand: it turns the JUCE message loop, puts components on the desktop and
 * feeds synthetic mouse and key events straight into a component's peer, then compares snapshot
 * pixels. Every mouse helper goes through send, which maps the point into the peer's coordinates,
 * sets the global modifier state and stamps a time from one private event clock, so event times
 * across a test always rise. A press is sent as a buttonless move to the spot followed by the
 * button going down. The hover helpers also move the real pointer and then drain the pointer
 * events the server queued. A component must be on the desktop, as showOnDesktop leaves it, before
 * any input is sent to it.
 */
#include "GuiTestSupport.h"

#include "editor/X11EventQueueWake.h"

namespace GuiTest
{
    namespace
    {
        // Event times of our own: far enough apart that separate clicks never
        // count as a double click, close enough inside one click that JUCE does
        // not take it for a long press.
        juce::int64 eventClock = 0;

        // The first call seeds the clock from wall time, and each later call adds the gap, so
        // mouseDown's move comes 600 ms after the previous event and its button-down 1 ms after
        // that.
        juce::int64 nextEventTime (int gapMs)
        {
            if (eventClock == 0)
                eventClock = juce::Time::currentTimeMillis();

            eventClock += gapMs;
            return eventClock;
        }

        // ASSERT_NE returns from this void function on failure, so nothing is sent without a peer.
        // The point goes from local to screen to peer coordinates because the peer need not sit at
        // the component's origin.
        void send (juce::Component& component, juce::Point<float> local, juce::ModifierKeys mods, int gapMs)
        {
            auto* peer = component.getPeer();
            ASSERT_NE (peer, nullptr) << "the component is not on the desktop";

            auto screen = component.localPointToGlobal (local);
            auto inPeer = peer->globalToLocal (screen);

            // Code that reads the global modifiers while handling the event sees the same buttons
            // the event carries.
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    nextEventTime (gapMs));
        }

        // This adds the chosen button to the held keys, while keysOnly removes every button, so a
        // send with keysOnly is a move or a release.
        juce::ModifierKeys withButton (const Mouse& m)
        {
            return m.keys.withFlags (m.button.getRawFlags());
        }

        juce::ModifierKeys keysOnly (const Mouse& m)
        {
            return m.keys.withoutMouseButtons();
        }

        // Asking the server where the pointer is reads the pointer's own
        // crossing and motion events into Xlib's queue. JUCE would leave them
        // there until the next X traffic and then move its mouse back to where
        // the pointer went, in the middle of a test: it takes them now. The
        // pump also runs a read the editor's timer posted just before.
        void takeWaitingPointerEvents()
        {
            // There are at most 20 rounds of 5 ms, and the loop stops as soon as no wake was
            // posted, so with nothing waiting it costs a single 5 ms pump.
            for (int round = 0; round < 20; ++round)
            {
                const auto posted = X11EventQueueWake::wakeIfEventsWait();
                pump (5);

                if (! posted)
                    return;
            }
        }
    }

    void pump (int milliseconds)
    {
        // The loop runs for the whole time whether or not anything is queued.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    bool pumpUntil (std::function<bool()> predicate, int timeoutMs)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // The predicate is checked before each 5 ms pump, and once time is up it is evaluated one
        // last time, so the result reflects the state at the end.
        while (! predicate())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return predicate();

            pump (5);
        }

        return true;
    }

    void showOnDesktop (juce::Component& component, int x, int y)
    {
        component.setTopLeftPosition (x, y);
        // It waits until the component both shows and has a peer, because send and the focus
        // helpers need the peer; the extra 20 ms pump lets events queued by the window's
        // appearance run.
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
        pumpUntil ([&] { return component.isShowing() && component.getPeer() != nullptr; });
        pump (20);
    }

    void mouseMove (juce::Component& component, juce::Point<float> local, juce::ModifierKeys keys)
    {
        // A move never carries buttons, even if the given keys hold some.
        send (component, local, keys.withoutMouseButtons(), 20);
    }

    void mouseDown (juce::Component& component, juce::Point<float> local, Mouse m)
    {
        send (component, local, keysOnly (m), 600);
        send (component, local, withButton (m), 1);
    }

    void mouseDrag (juce::Component& component, juce::Point<float> local, Mouse m)
    {
        send (component, local, withButton (m), 10);
    }

    void mouseUp (juce::Component& component, juce::Point<float> local, Mouse m)
    {
        send (component, local, keysOnly (m), 10);
    }

    void click (juce::Component& component, juce::Point<float> local, Mouse m)
    {
        mouseDown (component, local, m);
        mouseUp (component, local, m);
    }

    void doubleClick (juce::Component& component, juce::Point<float> local, Mouse m)
    {
        // The second press comes 60 ms after the first release and 70 ms after the first press,
        // while a lone mouseDown waits 600 ms, so only this pair can count as a double click.
        click (component, local, m);
        send (component, local, withButton (m), 60);
        send (component, local, keysOnly (m), 10);
    }

    void hoverAt (juce::Component& component, juce::Point<float> local)
    {
        auto screen = component.localPointToGlobal (local);
        // The real pointer is moved and the helper waits up to 5 s for the desktop to report it,
        // then drains the queued events; the synthetic move finally puts JUCE's mouse source at
        // the spot.
        juce::Desktop::setMousePosition (screen.roundToInt());
        pumpUntil ([&] { return juce::Desktop::getMousePosition() == screen.roundToInt(); }, 5000);
        takeWaitingPointerEvents();
        mouseMove (component, local);
    }

    void hoverAway (juce::Component& component)
    {
        auto* top = component.getTopLevelComponent();
        // The point lies 40 px right of and below the top-level window, so a window whose screen
        // bounds end at (800, 600) gives (840, 640).
        auto outside = top->getScreenBounds().getBottomRight() + juce::Point<int> (40, 40);
        juce::Desktop::setMousePosition (outside);
        pumpUntil ([&] { return juce::Desktop::getMousePosition() == outside; }, 5000);
        takeWaitingPointerEvents();
        mouseMove (*top, top->getLocalPoint (nullptr, outside.toFloat()));
    }

    bool pressKey (juce::Component& component, const juce::KeyPress& key)
    {
        auto* peer = component.getPeer();

        if (peer == nullptr)
            return false;

        // The modifiers are set only while the key is handled and then cleared to none; the result
        // is whether any component used the key.
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        auto used = peer->handleKeyPress (key);
        juce::ModifierKeys::currentModifiers = {};
        return used;
    }

    void takeKeyboardFocus (juce::Component& window)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);

        // It makes up to 200 attempts with a 10 ms pump after each failed grab, then drops the
        // focus so that the window itself, not a child, ends up holding it.
        for (int attempt = 0; ! peer->isFocused(); ++attempt)
        {
            ASSERT_LT (attempt, 200) << "the X server never gave the window the focus";
            window.grabKeyboardFocus();

            if (! peer->isFocused())
                pump (10);
        }

        juce::Component::unfocusAllComponents();

        // Repaints keep the loop turning until the queued focus-in event is in.
        const auto handled = pumpUntil ([&]
        {
            window.repaint();
            return window.hasKeyboardFocus (false);
        });

        ASSERT_TRUE (handled) << "the window's focus-in event never came";
    }

    juce::Image snapshot (juce::Component& component)
    {
        // The snapshot is taken at scale 1 with children included, so its pixel coordinates equal
        // the component's local coordinates.
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    int brightness (juce::Colour c)
    {
        // The brightest channel counts, so a colour of (200, 30, 30) gives 200.
        return juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    }

    int brightnessSpread (const juce::Image& image, juce::Rectangle<int> area)
    {
        // These start at the opposite extremes, so an empty area leaves them unchanged and gives 0
        // − 255 = −255.
        int lowest = 255, highest = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto b = brightness (image.getPixelAt (x, y));
                lowest = juce::jmin (lowest, b);
                highest = juce::jmax (highest, b);
            }
        }

        return highest - lowest;
    }

    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! coloursNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 6))
                    ++count;

        return count;
    }

    ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        // The bound is inclusive: with tolerance 6, channel values 100 and 106 are near, but 100
        // and 107 are not.
        auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
            && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                             << " is not within " << tolerance << " of " << expected.toDisplayString (true);
    }
}
