#pragma once

#include "VyrDialogButton.h"
#include "VyrQorDialogCard.h"

#include <functional>

// A message card with one "OK" button: the maker's mark and a title in the
// header, the message centred below. OK, Return and Escape all end it the same
// way: on a later turn of the message loop onDismiss runs (the host closes and
// deletes the card there), then onOk. Only the first press counts; later ones,
// before or after the card has gone, do nothing.
// Shown inside a host that sets VyrQorDialogLookAndFeel, which draws every
// label in Montserrat Medium 16. Message thread only.
class VyrQorOkDialogContent : public VyrQorModalContent
{
public:
    // Either callback may be empty.
    VyrQorOkDialogContent (juce::String title, juce::String message,
                           std::function<void()> onDismiss, std::function<void()> onOk);

    bool acceptsReturnKey() const override { return true; }
    void handleReturnKey() override;
    void handleEscapeKey() override;

    void resized() override;

    static constexpr int defaultWidth = 480;
    static constexpr int defaultHeight = 180;

private:
    void okClicked();

    juce::String title, message;
    juce::Label brandLabel, titleLabel, messageLabel;
    VyrDialogButton okButton;
    std::function<void()> onDismiss, onOk;
    bool okPressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrQorOkDialogContent)
};
