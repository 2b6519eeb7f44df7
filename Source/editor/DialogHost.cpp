#include "DialogHost.h"

#include "VyrQorDialogCard.h"

namespace
{
    const juce::Colour dimColour { 0x80000000 };

    // The letters the editor answers (with or without its shortcut switch),
    // identified as the editor identifies them: by the text character, any
    // case, whatever modifiers are held.
    bool isEditorShortcut (const juce::KeyPress& key)
    {
        const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (key.getTextCharacter() & 0xffff));
        return c != 0 && juce::String ("gotimpacs").containsChar (c);
    }
}

QorvaneAudioProcessorEditor::DialogHost::DialogHost (std::unique_ptr<juce::Component> initialContent,
                                                     std::function<void()> closeHandler)
    : onClose (std::move (closeHandler))
{
    setMouseClickGrabsKeyboardFocus (false);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    if (initialContent != nullptr)
        setContent (std::move (initialContent));
}

QorvaneAudioProcessorEditor::DialogHost::~DialogHost()
{
    content.reset();
}

void QorvaneAudioProcessorEditor::DialogHost::setContent (std::unique_ptr<juce::Component> newContent)
{
    content = std::move (newContent);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        resized();
    }
}

void QorvaneAudioProcessorEditor::DialogHost::requestClose()
{
    // onClose normally deletes this host, and with it onClose itself.
    if (auto close = onClose)
        close();
}

void QorvaneAudioProcessorEditor::DialogHost::paint (juce::Graphics& g)
{
    g.fillAll (dimColour);
}

bool QorvaneAudioProcessorEditor::DialogHost::keyPressed (const juce::KeyPress& key)
{
    auto* modal = dynamic_cast<VyrQorModalContent*> (content.get());

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        if (modal != nullptr)
            modal->handleEscapeKey();

        return true;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        if (modal != nullptr && (modal->acceptsReturnKey() || key.getModifiers().isCtrlDown()))
            modal->handleReturnKey();

        // Swallowed even when the card does not take it: a Return reaching the
        // host program under a modal card would act behind the user's back.
        return true;
    }

    return isEditorShortcut (key);
}

void QorvaneAudioProcessorEditor::DialogHost::resized()
{
    if (content == nullptr)
        return;

    auto w = content->getWidth();
    auto h = content->getHeight();

    if (w <= 0)
        w = defaultContentWidth;

    if (h <= 0)
        h = defaultContentHeight;

    content->setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
}
