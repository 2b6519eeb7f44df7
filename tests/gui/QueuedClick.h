#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A click on a window as a second client of the X server sends it, left in
// the queue of JUCE's own connection: what a reply that JUCE waits for does to
// events that arrive just before it.
class QueuedClick
{
public:
    QueuedClick();
    ~QueuedClick();

    // Whether the press and the release both wait in JUCE's queue.
    bool leaveInJuceQueue (juce::Component& target, juce::Point<int> at);

private:
    void* other = nullptr;   // the second connection's Display
};
