#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component that gives its controls callbacks into itself clears them first
// thing in its destructor: JUCE's Slider destructor still ends a drag in
// progress and calls onDragEnd, by then on an owner half destroyed. Helpers
// that hand a control's callbacks back when they go (value labels, value
// overlays) go before this is called, or they would put the owner's callbacks
// back.
//
// Clears the callbacks of every slider, button and combo box among the
// component's descendants. Message thread.
void clearControlCallbacks (juce::Component& owner);
