// The editor's overlays: the tuner and the info card, each in front of a click
// catcher that closes it, and the stack of dialog hosts above everything.

#include "QorvaneAudioProcessorEditor.h"

#include "DialogHost.h"
#include "InfoCard.h"
#include "OverlayClickCatcher.h"
#include "VyrQorDialogLookAndFeel.h"
#include "VyrQorOkDialogContent.h"

#include "presets/Controller.h"
#include "presets/PresetDialogs.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/TunerComponent.h"

namespace
{
    // The keys go to the newest dialog while one is open (it swallows the
    // shortcuts), else to the editor. An open preset dialog lies above all of
    // them and keeps the keys itself. A component off the screen cannot take
    // the focus, so nothing is asked of one.
    void focusTopmost (QorvaneAudioProcessorEditor& editor)
    {
        if (auto* presets = editor.getPresetController(); presets != nullptr && ! presets->getOpenDialogs().empty())
            return;

        juce::Component* target = editor.getTopDialog();

        if (target == nullptr)
            target = &editor;

        if (target->isShowing())
            target->grabKeyboardFocus();
    }
}

//==============================================================================
void QorvaneAudioProcessorEditor::toggleTuner()
{
    if (infoCard != nullptr)
        toggleInfoCard();

    if (tuner != nullptr)
    {
        tunerMute = tuner->getMuteButton().getToggleState();

        removeChildComponent (tunerClickCatcher.get());
        tunerClickCatcher.reset();

        removeChildComponent (tuner.get());
        tuner.reset();

        processor.stopTuner();
        processor.setTunerMute (false);
        tunerButton.setToggleState (false, juce::dontSendNotification);
    }
    else
    {
        tunerClickCatcher = std::make_unique<OverlayClickCatcher> ([this] { toggleTuner(); });
        addAndMakeVisible (*tunerClickCatcher);
        tunerClickCatcher->setBounds (getLocalBounds());

        tuner = std::make_unique<TunerComponent> ([this] { return makeTunerReading (processor); },
                                                  [this] { toggleTuner(); });
        tuner->referenceGetter = [this] { return processor.getTunerReferenceHz(); };
        tuner->referenceSetter = [this] (float hz) { processor.setTunerReferenceHz (hz); };
        tuner->setFastModeCallbacks ([this] { return processor.isTunerFastMode(); },
                                     [this] (bool fast) { processor.setTunerFastMode (fast); });

        auto& mute = tuner->getMuteButton();
        mute.setToggleState (tunerMute, juce::dontSendNotification);
        mute.repaint();
        processor.setTunerMute (tunerMute);

        tuner->muteCallback = [this] (bool muted)
        {
            tunerMute = muted;
            processor.setTunerMute (muted);
        };

        addAndMakeVisible (*tuner);
        tuner->setBounds ((getWidth() - TunerComponent::cardWidth) / 2,
                          (getHeight() - TunerComponent::cardHeight) / 2,
                          TunerComponent::cardWidth, TunerComponent::cardHeight);

        processor.startTuner();
        tunerButton.setToggleState (true, juce::dontSendNotification);
    }

    raiseOverlays();

    // Opening takes the keys back for the shortcuts (t closes again), unless a
    // dialog is open: it keeps them, so no shortcut acts under it.
    if (tuner != nullptr)
        focusTopmost (*this);

    repaint();
}

void QorvaneAudioProcessorEditor::closeTunerForTeardown()
{
    // Without this an editor closed with the tuner open would leave the
    // instance silent, its tuner thread running, with no window to undo it.
    if (tuner != nullptr)
        toggleTuner();
}

//==============================================================================
void QorvaneAudioProcessorEditor::toggleInfoCard()
{
    if (tuner != nullptr)
        toggleTuner();

    if (infoCard != nullptr)
    {
        removeChildComponent (infoClickCatcher.get());
        infoClickCatcher.reset();

        removeChildComponent (infoCard.get());
        infoCard.reset();
    }
    else
    {
        infoClickCatcher = std::make_unique<OverlayClickCatcher> ([this] { toggleInfoCard(); });
        addAndMakeVisible (*infoClickCatcher);
        infoClickCatcher->setBounds (getLocalBounds());

        infoCard = std::make_unique<InfoCard> (processor);
        addAndMakeVisible (*infoCard);

        // The layout places the card under the info button.
        resized();
    }

    raiseOverlays();
}

//==============================================================================
void QorvaneAudioProcessorEditor::showOkDialog (const juce::String& title, const juce::String& message,
                                                std::function<void()> onOk)
{
    auto host = std::make_unique<DialogHost>();
    auto* hostPtr = host.get();
    host->setLookAndFeel (&getVyrQorDialogLookAndFeel());
    host->onClose = [this, hostPtr] { closeDialog (hostPtr); };

    // The card runs both calls from a message posted when OK is pressed. By
    // then the host or the whole editor may be gone: the close request checks
    // both, and the caller's handler runs only when that request found its
    // dialog still open, so it runs at most once and never into a dead editor.
    juce::Component::SafePointer<QorvaneAudioProcessorEditor> safeEditor (this);
    juce::Component::SafePointer<DialogHost> safeHost (hostPtr);
    auto closedOpenDialog = std::make_shared<bool> (false);

    auto closeRequest = [safeEditor, safeHost, closedOpenDialog]
    {
        *closedOpenDialog = safeEditor != nullptr && safeHost != nullptr;

        if (*closedOpenDialog)
            safeHost->requestClose();
    };

    auto okHandler = [safeEditor, closedOpenDialog, handler = std::move (onOk)]
    {
        const auto shouldRun = *closedOpenDialog && safeEditor != nullptr;
        *closedOpenDialog = false;

        if (shouldRun && handler)
            handler();
    };

    host->setContent (std::make_unique<VyrQorOkDialogContent> (title, message, std::move (closeRequest),
                                                               std::move (okHandler)));

    addAndMakeVisible (*host);
    host->setBounds (getLocalBounds());
    dialogStack.push_back (std::move (host));

    raiseOverlays();
    focusTopmost (*this);
}

void QorvaneAudioProcessorEditor::closeDialog (DialogHost* host)
{
    if (host == nullptr)
        return;

    auto found = std::find_if (dialogStack.begin(), dialogStack.end(),
                               [host] (const auto& open) { return open.get() == host; });

    if (found != dialogStack.end())
    {
        auto closing = std::move (*found);
        dialogStack.erase (found);

        closing->setLookAndFeel (nullptr);
        removeChildComponent (closing.get());
        closing.reset();
    }

    raiseOverlays();

    // The editor gets the keys back for the shortcuts; while an older dialog
    // is still open it gets them instead, so Escape reaches that one.
    focusTopmost (*this);
}

void QorvaneAudioProcessorEditor::focusGained (FocusChangeType)
{
    // A preset dialog that closes over one of the editor's own dialogs leaves
    // the keys with the editor; they belong to that dialog. Looked at once the
    // closing preset dialog has gone.
    if (getTopDialog() == nullptr)
        return;

    juce::Component::SafePointer<QorvaneAudioProcessorEditor> safeEditor (this);

    juce::MessageManager::callAsync ([safeEditor]
    {
        if (auto* editor = safeEditor.getComponent();
            editor != nullptr && editor->hasKeyboardFocus (false) && ! editor->isPresetDialogOpen())
            focusTopmost (*editor);
    });
}

void QorvaneAudioProcessorEditor::raiseOverlays()
{
    auto raise = [this] (juce::Component* overlay)
    {
        if (overlay != nullptr && overlay->getParentComponent() == this)
            overlay->toFront (false);
    };

    raise (tunerClickCatcher.get());
    raise (tuner.get());
    raise (infoClickCatcher.get());
    raise (infoCard.get());

    for (auto& host : dialogStack)
        raise (host.get());

    // The preset dialogs stay above all of these while they are open, the
    // newest on top.
    if (presetController != nullptr)
        for (auto* presetDialog : presetController->getOpenDialogs())
            raise (presetDialog);
}

bool QorvaneAudioProcessorEditor::isPresetDialogOpen() const
{
    return presetController != nullptr && ! presetController->getOpenDialogs().empty();
}

bool QorvaneAudioProcessorEditor::isPresetListOpen() const
{
    return presetController != nullptr && presetController->getPopupBox() != nullptr;
}
