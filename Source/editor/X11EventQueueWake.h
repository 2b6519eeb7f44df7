#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE 7.0.5 reads X events off its display connection only when the
// connection's socket turns readable. A request that waits for its reply (the
// XSync that follows a window's destruction, the pointer query behind a hover
// check) reads every event that came before the reply into Xlib's own queue,
// and there they wait for the next byte the server happens to send: a click, a
// key or a window close that arrives at such a moment is handled only when the
// pointer next moves. Called from a timer on the message thread, this has
// JUCE's own reader take whatever waits, from a message of its own so that a
// window closed by one of those events never closes under its caller. Elsewhere
// than on X11 it does nothing.
namespace X11EventQueueWake
{
    // Whether a read was posted.
    bool wakeIfEventsWait();
}
