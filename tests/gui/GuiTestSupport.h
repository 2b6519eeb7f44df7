#pragma once

// What the GUI tests share: components on the desktop, mouse and key events
// sent through the window's peer (so JUCE's own click counting, dragging and
// focus handling run as for a user), the message loop, and pixels.

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

namespace GuiTest
{
    // Runs the message loop for about that long.
    void pump (int milliseconds);

    // Runs the message loop until the predicate holds or the time is up;
    // returns the predicate's last answer. The limit only ends a wait for
    // something that never comes: a busy machine may take seconds.
    bool pumpUntil (std::function<bool()> predicate, int timeoutMs = 10000);

    // Puts a top-level component on the desktop at (x, y) of the screen, shows
    // it and lets the window appear.
    void showOnDesktop (juce::Component&, int x = 40, int y = 40);

    // Mouse events at a point in the component's own coordinates. Modifier keys
    // (shift, ctrl, alt) may be given; the button is added by the call. Every
    // call uses its own event time; pass gapMs to set the time since the last
    // event (double clicks need a short one, separate clicks a long one).
    struct Mouse
    {
        juce::ModifierKeys keys;                    // shift, ctrl, alt
        juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier;
    };

    void mouseMove (juce::Component&, juce::Point<float> local, juce::ModifierKeys keys = {});
    void mouseDown (juce::Component&, juce::Point<float> local, Mouse = {});
    void mouseDrag (juce::Component&, juce::Point<float> local, Mouse = {});
    void mouseUp (juce::Component&, juce::Point<float> local, Mouse = {});
    void click (juce::Component&, juce::Point<float> local, Mouse = {});
    void doubleClick (juce::Component&, juce::Point<float> local, Mouse = {});

    // Moves the real pointer too (JUCE asks the X server where it is when it
    // decides what is under the mouse), then sends a move there.
    void hoverAt (juce::Component&, juce::Point<float> local);

    // Moves the pointer away from every test window.
    void hoverAway (juce::Component&);

    // A key to the peer of the component's window, which hands it to the
    // focused component as a user's key would go.
    bool pressKey (juce::Component&, const juce::KeyPress&);

    // Gives a new top-level window the keys for good. When the X server grants
    // the window the focus, its focus-in event can end up in Xlib's queue
    // without waking JUCE's event loop, and waits there until other X traffic
    // arrives; handled late, it hands the keys to the window's own component,
    // taking them from whatever a test has focused meanwhile (a dialog). So:
    // ask until the server grants the focus (an ask made before the window is
    // mapped is lost), then, with nothing focused, make X traffic by
    // repainting until the event shows itself by putting the keys back.
    void takeKeyboardFocus (juce::Component& window);

    // A snapshot of the component at scale 1.
    juce::Image snapshot (juce::Component&);

    // Whether two colours are within tolerance per channel.
    ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 3);

    // A pixel's brightness: its strongest channel.
    int brightness (juce::Colour);

    // The spread between the darkest and the brightest pixel of an area: high
    // where something is painted, low on a plain fill.
    int brightnessSpread (const juce::Image&, juce::Rectangle<int> area);

    // How many pixels of an area differ by more than a few levels between two pictures.
    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);
}
