// The X11 declarations JUCE keeps behind this switch: its display connection
// and the X functions it loaded.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "X11EventQueueWake.h"

#if JUCE_LINUX || JUCE_BSD
 // The run loop's entry for a descriptor's callback, as JUCE's VST3 wrapper
 // calls it for a host's run loop.
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace X11EventQueueWake
{
#if JUCE_LINUX || JUCE_BSD
    bool wakeIfEventsWait()
    {
        JUCE_ASSERT_MESSAGE_THREAD

        // One read at a time is enough: it takes everything that waits.
        static bool readPosted = false;
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

        if (readPosted || system == nullptr || system->getDisplay() == nullptr)
            return false;

        auto* display = system->getDisplay();
        auto* x = juce::X11Symbols::getInstance();

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;

            // Counts what already waits in Xlib's queue: no request, no I/O.
            if (x->xEventsQueued (display, QueuedAlready) == 0)
                return false;
        }

        readPosted = true;
        juce::MessageManager::callAsync ([]
        {
            readPosted = false;

            if (auto* current = juce::XWindowSystem::getInstanceWithoutCreating())
                if (auto* connection = current->getDisplay())
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (connection));
        });

        return true;
    }
#else
    bool wakeIfEventsWait()
    {
        return false;
    }
#endif
}
