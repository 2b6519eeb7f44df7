// The X11 declarations JUCE keeps behind this switch: its display connection
// and the X functions it loaded.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "X11EventQueueWake.h"

namespace X11EventQueueWake
{
#if JUCE_LINUX || JUCE_BSD
    bool wakeIfEventsWait (juce::Component& anyShownComponent)
    {
        auto* peer = anyShownComponent.getPeer();
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

        if (peer == nullptr || system == nullptr)
            return false;

        auto* display = system->getDisplay();
        auto* x = juce::X11Symbols::getInstance();

        if (display == nullptr)
            return false;

        juce::XWindowSystemUtilities::ScopedXLock xLock;

        // Counts what already waits in Xlib's queue: no request, no I/O.
        if (x->xEventsQueued (display, QueuedAlready) == 0)
            return false;

        // JUCE hands a client message of a type it does not know to no one.
        static const Atom wake = x->xInternAtom (display, "QORVANE_WAKE", False);

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window) peer->getNativeHandle();
        event.xclient.message_type = wake;
        event.xclient.format = 32;
        x->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
        x->xFlush (display);
        return true;
    }
#else
    bool wakeIfEventsWait (juce::Component&)
    {
        return false;
    }
#endif
}
