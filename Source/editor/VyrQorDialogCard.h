#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The rounded card every editor dialog sits on. It paints only itself and is
// not opaque: the dimmed editor shows through its shadow and translucent body.
class VyrQorDialogCard : public juce::Component
{
public:
    VyrQorDialogCard();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrQorDialogCard)
};

// A card that a dialog host can drive from the keyboard. The host keeps the
// focus itself and hands Return and Escape over through these calls, so the
// card's own children never need the focus. Message thread only.
class VyrQorModalContent : public VyrQorDialogCard
{
public:
    // Whether a plain Return reaches handleReturnKey; Ctrl+Return always does.
    virtual bool acceptsReturnKey() const { return true; }

    virtual void handleReturnKey() {}
    virtual void handleEscapeKey() {}
};
