// Kept apart from the tests: the X headers' macros (None, Bool) clash with
// GoogleTest's names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedClick.h"

namespace
{
    juce::X11Symbols& x() { return *juce::X11Symbols::getInstance(); }
}

QueuedClick::QueuedClick()
{
    other = x().xOpenDisplay (nullptr);
}

QueuedClick::~QueuedClick()
{
    if (other != nullptr)
        x().xCloseDisplay (static_cast<Display*> (other));
}

bool QueuedClick::leaveInJuceQueue (juce::Component& target, juce::Point<int> at)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* sender = static_cast<Display*> (other);

    if (sender == nullptr || display == nullptr || target.getPeer() == nullptr)
        return false;

    const auto window = (::Window) target.getPeer()->getNativeHandle();

    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow (sender);
        event.xbutton.time = CurrentTime;
        event.xbutton.x = at.x;
        event.xbutton.y = at.y;
        event.xbutton.button = Button1;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        x().xSendEvent (sender, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }

    // Once the server has sent them on, JUCE's own round trip reads them off
    // its socket and into the queue.
    x().xSync (sender, False);
    juce::XWindowSystemUtilities::ScopedXLock lock;
    x().xSync (display, False);
    return x().xEventsQueued (display, QueuedAlready) >= 2;
}
