/*
 * Builds the standalone window's content: the plug-in's editor below a banner, with the audio
 * settings panel laid over both while it is open. Banner clicks are turned into actions on the
 * plug-in holder (mute, record, settings), and a DeviceWatcher keeps the banner's device warning
 * in step with the device manager. The content's size follows the editor: an editor resize calls
 * fitToEditor, and the content becomes the editor's size plus the banner height. Keyboard focus is
 * steered to whichever of the panel or editor is in front. Teardown stops the watcher, closes the
 * panel, then removes the editor.
 */
#include "StandaloneContent.h"

#include "StandaloneSettingsPanel.h"
#include "VyrStandalonePluginHolder.h"
#include "VyrStandaloneWindow.h"

#include "editor/QorvaneAudioProcessorEditor.h"

namespace juce::qorvane_standalone
{
    StandaloneContent::StandaloneContent (VyrStandaloneWindow& owner)
        : window (owner),
          banner (owner.getPluginHolder().shouldMuteInput, owner.getPluginHolder().recordingState)
    {
        auto& holder = window.getPluginHolder();

        // When no editor is made, the content holds only the banner, and fitToEditor leaves the
        // size as it is.
        editor.reset (holder.processor->createEditorIfNeeded());

        if (editor != nullptr)
        {
            // Listening to the editor is what brings its resizes to componentMovedOrResized.
            editor->addComponentListener (this);
            addAndMakeVisible (*editor);
        }

        fitToEditor();
        addAndMakeVisible (banner);

        banner.onMuteToggled = [this] (bool muted)
        {
            auto& h = window.getPluginHolder();

            // Muting during a take first clears the shared recording state and stops the take;
            // only then is the input muted.
            if (muted && h.isRecording.load())
            {
                h.recordingState = false;
                h.stopRecording (true, {});
            }

            h.shouldMuteInput = muted;
        };

        banner.onRecord = [this]
        {
            auto& h = window.getPluginHolder();

            // A click during a take stops it; otherwise a take starts at once if a folder is
            // known, or after the folder chooser returns, with the chooser's result handed on.
            if (h.isRecording.load())
            {
                h.stopRecording (true, {});
                return;
            }

            if (window.hasRecordingsFolder())
            {
                window.startRecordingFromUi (true);
                return;
            }

            // The chooser's callback may run after the window is gone; the SafePointer then reads
            // null and the callback does nothing.
            SafePointer<VyrStandaloneWindow> safeWindow (&window);
            window.chooseRecordingsFolder ([safeWindow] (bool ok)
            {
                if (safeWindow != nullptr)
                    safeWindow->startRecordingFromUi (ok);
            }, false);
        };

        banner.onSettings = [this]
        {
            // The call goes through the window's current content, not through this directly.
            if (auto* content = window.getContent())
                content->showAudioSettings();
        };

        // A device that did not open at start-up, or went away later, is
        // said in the banner rather than left as silence.
        deviceWatcher = std::make_unique<DeviceWatcher> (holder.deviceManager, banner);
    }

    namespace
    {
        constexpr int deviceRecheckMilliseconds = 16;

        // How long a device may sit stopped but open before the watcher stops
        // looking: a closing device takes microseconds, a busy machine more.
        constexpr int maxDeviceRecheckTicks = 125;
    }

    StandaloneContent::DeviceWatcher::DeviceWatcher (AudioDeviceManager& m, Banner& b)
        : manager (m), banner (b)
    {
        manager.addChangeListener (this);
        // The device state at construction is reported at once rather than on the first broadcast.
        changeListenerCallback (nullptr);
    }

    StandaloneContent::DeviceWatcher::~DeviceWatcher()
    {
        stopTimer();
        manager.removeChangeListener (this);
    }

    void StandaloneContent::DeviceWatcher::changeListenerCallback (ChangeBroadcaster*)
    {
        // Each broadcast resets the count, so every fresh stop gets a full set of 125 rechecks.
        recheckTicks = 0;
        update();
    }

    void StandaloneContent::DeviceWatcher::timerCallback()
    {
        ++recheckTicks;
        update();
    }

    void StandaloneContent::DeviceWatcher::update()
    {
        auto* device = manager.getCurrentAudioDevice();
        // No device at all counts the same as a closed one: both show noDeviceWarning, and an open
        // device clears it.
        const bool open = device != nullptr && device->isOpen();
        banner.setDeviceProblem (open ? String() : String (Banner::noDeviceWarning));

        const bool stopping = open && ! device->isPlaying();

        // Open but not playing keeps the timer going until the device closes, starts playing, or
        // 125 ticks pass. For example, a device seen closed on the third tick shows the warning
        // and stops the timer.
        if (stopping && recheckTicks < maxDeviceRecheckTicks)
        {
            if (! isTimerRunning())
                startTimer (deviceRecheckMilliseconds);
        }
        else
        {
            stopTimer();
        }
    }

    StandaloneContent::~StandaloneContent()
    {
        // The watcher goes first so the banner gets no updates during teardown. The processor is
        // told that the editor is going before the editor is deleted.
        deviceWatcher = nullptr;
        closeAudioSettings();

        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            window.getPluginHolder().processor->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
    }

    void StandaloneContent::fitToEditor()
    {
        if (editor == nullptr)
            return;

        // The flag holds for the resized call that setSize triggers, so that call only moves the
        // editor. Resizing the editor there would bring it back here through
        // componentMovedOrResized.
        const ScopedValueSetter<bool> keepEditorSize (preventResizingEditor, true);
        // Mapping through getLocalArea takes the editor's transform into account: an 800 by 600
        // editor at scale 1 gives an 800 by 649 content.
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight() + bannerHeight);
    }

    void StandaloneContent::resized()
    {
        // The banner never claims more than the content's own height.
        const int h = jmin (getHeight(), bannerHeight);
        banner.setBounds (0, 0, getWidth(), h);

        if (editor != nullptr)
        {
            const auto rect = getLocalBounds().withTrimmedTop (h);
            // The editor is positioned in its untransformed space, so the top-left corner is
            // mapped back through the inverse transform.
            const auto topLeft = rect.getTopLeft().toFloat().transformedBy (editor->getTransform().inverted());

            if (preventResizingEditor)
                editor->setTopLeftPosition (topLeft.roundToInt());
            else
                editor->setBoundsConstrained (editor->getLocalArea (this, rect.toFloat()).withPosition (topLeft).toNearestInt());
        }

        if (settingsHost != nullptr)
        {
            // The panel covers the banner as well as the editor and is kept on top after every
            // layout.
            settingsHost->setBounds (getLocalBounds());
            settingsHost->toFront (true);
        }
    }

    void StandaloneContent::componentMovedOrResized (Component&, bool, bool)
    {
        fitToEditor();
    }

    void StandaloneContent::showAudioSettings()
    {
        if (settingsHost != nullptr)
        {
            settingsHost->toFront (true);
            settingsHost->grabKeyboardFocus();
            return;
        }

        auto& holder = window.getPluginHolder();
        // Outputs default to 2. They are taken from the first output bus's default layout, or,
        // without a bus, from the first channel configuration entry.
        int maxOutputs = 2;

        if (auto* bus = holder.processor->getBus (false, 0))
            maxOutputs = jmax (0, bus->getDefaultLayout().size());
        else if (! holder.channelConfiguration.isEmpty())
            maxOutputs = holder.channelConfiguration.getReference (0).numOuts;

        auto card = std::make_unique<StandaloneSettingsComponent> (holder, holder.deviceManager, 1, maxOutputs);
        const auto size = card->getCardSize();
        card->setSize (size.getWidth(), size.getHeight());

        SafePointer<StandaloneContent> safeThis (this);
        settingsHost = std::make_unique<StandaloneSettingsHost> (std::move (card), [safeThis]
        {
            // Closing deletes the panel and this function with it.
            auto content = safeThis;

            if (content != nullptr)
            {
                content->closeAudioSettings();
                // Once the panel is gone, the keys go back to the editor.
                content->giveKeysToFront();
            }
        });

        addAndMakeVisible (*settingsHost);
        settingsHost->setBounds (getLocalBounds());
        settingsHost->toFront (true);
        settingsHost->grabKeyboardFocus();
        // The focus listener lives only while the panel is open; closeAudioSettings removes it.
        Desktop::getInstance().addFocusChangeListener (this);
    }

    void StandaloneContent::closeAudioSettings()
    {
        if (settingsHost == nullptr)
            return;

        Desktop::getInstance().removeFocusChangeListener (this);
        settingsHost = nullptr;
        repaint();
    }

    void StandaloneContent::globalFocusChanged (Component* focused)
    {
        if (settingsHost == nullptr || focused == nullptr)
            return;

        // The keys are pulled back only when focus lands in this window outside the panel; focus
        // in other windows is left alone.
        if ((focused == &window || window.isParentOf (focused))
            && focused != settingsHost.get() && ! settingsHost->isParentOf (focused))
            giveKeysToFront();
    }

    void StandaloneContent::giveKeysToFront()
    {
        if (window.getMessageBox() != nullptr || Component::getCurrentlyModalComponent() != nullptr)
            return;

        // This is true when the focused component is the given one or is inside it.
        const auto holds = [] (Component& front)
        {
            auto* focused = Component::getCurrentlyFocusedComponent();
            return focused != nullptr && (focused == &front || front.isParentOf (focused));
        };

        // grabKeyboardFocus asserts on a component that is not showing.
        if (settingsHost != nullptr)
        {
            if (settingsHost->isShowing() && ! holds (*settingsHost))
                settingsHost->grabKeyboardFocus();

            return;
        }

        if (editor == nullptr || ! editor->isShowing() || holds (*editor))
            return;

        // While one of the editor's own dialogs is open, the keys stay with that dialog.
        if (auto* ours = dynamic_cast<QorvaneAudioProcessorEditor*> (editor.get());
            ours != nullptr && ours->getNumOpenDialogs() > 0)
            return;

        editor->grabKeyboardFocus();
    }
}
