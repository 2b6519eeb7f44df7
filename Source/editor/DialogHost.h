#pragma once

#include "QorvaneAudioProcessorEditor.h"

// A modal layer over the whole editor: it dims everything under it, centres
// one card (a VyrQorModalContent in practice), keeps the keyboard focus among
// itself and its card and hands Escape and Return to the card. A click on the
// dimmed area does nothing. The editor stacks one host per open dialog.
//
// While it has the focus it also swallows the letters that the editor takes as
// shortcuts, so no shortcut acts under a dialog; every other key passes on to
// the editor and the host program (a DAW's transport keys keep working).
// Message thread only.
class QorvaneAudioProcessorEditor::DialogHost : public juce::Component
{
public:
    // Both may be empty. A card without a size is shown 640 x 384.
    explicit DialogHost (std::unique_ptr<juce::Component> content = {}, std::function<void()> onClose = {});
    ~DialogHost() override;

    // Takes the card and shows it (a card held before is deleted).
    void setContent (std::unique_ptr<juce::Component>);
    juce::Component* getContent() const noexcept { return content.get(); }

    // Run when the card asks to be closed; the editor's closeDialog deletes
    // this host from inside it.
    std::function<void()> onClose;

    // Runs onClose, when set; safe when onClose deletes this host.
    void requestClose();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    static constexpr int defaultContentWidth = 640;
    static constexpr int defaultContentHeight = 384;

private:
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogHost)
};
