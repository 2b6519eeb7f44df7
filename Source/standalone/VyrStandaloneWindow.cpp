/*
 * Hosts the holder's processor in a native-titled window whose content is a StandaloneContent, and
 * forwards the holder's recording notices to a warning box or the content's banner.
 * DecoratorConstrainer lets the editor's own constrainer size the window: it removes the native
 * frame, the content border and the banner from the window bounds, applies the editor's rule, then
 * adds them back. The window position is stored in the holder's settings and restored on the next
 * start. On destruction the window saves its position, closes its dialogs, stops playback and
 * removes the content before the holder is released.
 */
#include "VyrStandaloneWindow.h"

#include "RecordingsFolder.h"
#include "StandaloneContent.h"
#include "StandaloneSettings.h"
#include "VyrStandalonePluginHolder.h"

namespace juce::qorvane_standalone
{
    namespace
    {
        // Default for a missing stored coordinate; if either coordinate still equals it,
        // getInitialBounds centres the window instead.
        constexpr int unsetPosition = -100;
    }

    //==============================================================================
    ComponentBoundsConstrainer* DecoratorConstrainer::getWrappedConstrainer() const
    {
        // Only StandaloneContent with a live editor yields a constrainer; otherwise checkBounds
        // falls back to the base class.
        if (auto* content = dynamic_cast<StandaloneContent*> (contentComponent))
            if (auto* editor = content->getEditor())
                return editor->getConstrainer();

        return nullptr;
    }

    BorderSize<int> DecoratorConstrainer::getAdditionalBorder() const
    {
        // Zero when the window has no peer yet or the peer reports no frame size.
        const auto nativeFrame = [&]() -> BorderSize<int>
        {
            if (auto* peer = window.getPeer())
                if (auto frame = peer->getFrameSizeIfPresent())
                    return *frame;

            return {};
        }();

        const auto border = window.getContentComponentBorder();
        // The banner counts as part of the top inset. With a top frame of 30 and a top content
        // border of 0, the top inset is 30 plus bannerHeight.
        return { nativeFrame.getTop() + border.getTop() + StandaloneContent::bannerHeight,
                 nativeFrame.getLeft() + border.getLeft(),
                 nativeFrame.getBottom() + border.getBottom(),
                 nativeFrame.getRight() + border.getRight() };
    }

    void DecoratorConstrainer::checkBounds (Rectangle<int>& bounds, const Rectangle<int>& previous, const Rectangle<int>& limits,
                                            bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
    {
        auto* wrapped = getWrappedConstrainer();

        if (wrapped == nullptr)
        {
            ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, isStretchingTop, isStretchingLeft,
                                                     isStretchingBottom, isStretchingRight);
            return;
        }

        // The editor's constraint applies to what is left for the editor; the
        // window keeps the position asked for, and the edge not dragged stays.
        const auto border = getAdditionalBorder();
        const auto requested = bounds;

        // The editor rule sees only the editor's area. Previous bounds are reduced by the same
        // border, so a ratio or limit is compared like for like.
        border.subtractFrom (bounds);
        wrapped->checkBounds (bounds, border.subtractedFrom (previous), limits, isStretchingTop, isStretchingLeft,
                              isStretchingBottom, isStretchingRight);
        border.addTo (bounds);
        // The editor rule may move the rectangle, so the requested position is put back. Then the
        // edge not being dragged is pinned. For example, when dragging the left edge, the right
        // edge stays at previous.getRight() and only the left edge follows the clamped width.
        bounds = bounds.withPosition (requested.getPosition());

        if (isStretchingTop && ! isStretchingBottom)
            bounds = bounds.withBottomY (previous.getBottom());

        if (! isStretchingTop && isStretchingBottom)
            bounds = bounds.withY (previous.getY());

        if (isStretchingLeft && ! isStretchingRight)
            bounds = bounds.withRightX (previous.getRight());

        if (! isStretchingLeft && isStretchingRight)
            bounds = bounds.withX (previous.getX());
    }

    //==============================================================================
    VyrStandaloneWindow::VyrStandaloneWindow (const String& title, Colour backgroundColour,
                                              std::unique_ptr<VyrStandalonePluginHolder> holder)
        : DocumentWindow (title, backgroundColour, DocumentWindow::minimiseButton | DocumentWindow::closeButton),
          pluginHolder (std::move (holder))
    {
        // The constrainer is installed first, so setBoundsConstrained below already goes through
        // it.
        setConstrainer (&decoratorConstrainer);
        setUsingNativeTitleBar (true);

        auto* content = new StandaloneContent (*this);
        decoratorConstrainer.setMainContentComponent (content);
        setContentOwned (content, true);

        setBoundsConstrained (getInitialBounds());

        if (auto* editor = pluginHolder->processor->getActiveEditor())
            setResizable (editor->isResizable(), false);

        // The callbacks are copied into messages posted by the holder, so they may run after this
        // window is gone; the SafePointer turns them into no-ops then.
        SafePointer<VyrStandaloneWindow> safeThis (this);

        pluginHolder->onRecordingError = [safeThis] (const String& text)
        {
            if (safeThis != nullptr)
                safeThis->showMessage ("Recording error", text);
        };

        pluginHolder->onRecordingFinished = [safeThis] (int takeNumber)
        {
            if (safeThis != nullptr)
                if (auto* c = safeThis->getContent())
                    c->getBanner().showRecordingSaved (takeNumber);
        };
    }

    // The position is stored while the holder and its settings still exist. The constrainer's
    // content pointer is cleared after the content is deleted, so it never refers to a freed
    // component.
    VyrStandaloneWindow::~VyrStandaloneWindow()
    {
        storePosition();

        if (auto* content = getContent())
            content->closeAudioSettings();

        if (auto* box = messageBox.getComponent())
            delete box;

        chooser.reset();
        pluginHolder->stopPlaying();
        clearContentComponent();
        decoratorConstrainer.setMainContentComponent (nullptr);

        // Stores the audio set-up and the mute, closes a running take.
        pluginHolder.reset();
    }

    void VyrStandaloneWindow::storePosition()
    {
        if (auto* settings = pluginHolder->settings.get())
        {
            settings->setValue (SettingsKeys::windowX, getX());
            settings->setValue (SettingsKeys::windowY, getY());
        }
    }

    void VyrStandaloneWindow::storeSettings()
    {
        storePosition();
        pluginHolder->storeSettings();
    }

    StandaloneContent* VyrStandaloneWindow::getContent() const
    {
        return dynamic_cast<StandaloneContent*> (getContentComponent());
    }

    // Only the plugin state is saved here; the audio set-up and the mute are stored when the
    // holder is destroyed.
    void VyrStandaloneWindow::closeButtonPressed()
    {
        pluginHolder->savePluginState();
        JUCEApplication::quit();
    }

    void VyrStandaloneWindow::activeWindowStatusChanged()
    {
        DocumentWindow::activeWindowStatusChanged();

        if (isActiveWindow())
            if (auto* content = getContent())
                content->giveKeysToFront();
    }

    void VyrStandaloneWindow::focusGained (FocusChangeType cause)
    {
        DocumentWindow::focusGained (cause);

        if (auto* content = getContent())
            content->giveKeysToFront();
    }

    Rectangle<int> VyrStandaloneWindow::getInitialBounds() const
    {
        const int w = getWidth(), h = getHeight();
        const auto& displays = Desktop::getInstance().getDisplays();

        // With no display known, the window goes to the origin at its current size.
        if (displays.displays.isEmpty())
            return { 0, 0, w, h };

        int x = unsetPosition, y = unsetPosition;

        if (auto* settings = pluginHolder->settings.get())
        {
            x = settings->getIntValue (SettingsKeys::windowX, unsetPosition);
            y = settings->getIntValue (SettingsKeys::windowY, unsetPosition);
        }

        if (x != unsetPosition && y != unsetPosition)
        {
            const Rectangle<int> stored (x, y, w, h);
            const auto* display = displays.getDisplayForRect (stored);
            const auto area = display != nullptr ? display->userArea : displays.getPrimaryDisplay()->userArea;

            // Clamps into the display's user area. Example: an area spanning x 0 to 1920, w 800
            // and a stored x of 1500 give jlimit (0, 1120, 1500), so x is 1120. When the window is
            // wider than the area, jmax keeps the upper bound at area.getX().
            return { jlimit (area.getX(), jmax (area.getX(), area.getRight() - w), x),
                     jlimit (area.getY(), jmax (area.getY(), area.getBottom() - h), y),
                     w, h };
        }

        const auto area = displays.getPrimaryDisplay()->userArea;
        return { area.getCentreX() - w / 2, area.getCentreY() - h / 2, w, h };
    }

    void VyrStandaloneWindow::showMessage (const String& title, const String& text)
    {
        // Only one message box exists at a time; a new message replaces the previous one. The box
        // deletes itself when it is dismissed.
        if (auto* previous = messageBox.getComponent())
            delete previous;

        auto* box = new AlertWindow (title, text, MessageBoxIconType::WarningIcon);
        box->addButton ("OK", 1, KeyPress (KeyPress::returnKey));
        messageBox = box;
        box->enterModalState (true, nullptr, true);
    }

    File VyrStandaloneWindow::getRecordingsFolder() const
    {
        return RecordingsFolder::get (pluginHolder->settings.get());
    }

    bool VyrStandaloneWindow::hasRecordingsFolder() const
    {
        return RecordingsFolder::isChosen (pluginHolder->settings.get());
    }

    void VyrStandaloneWindow::chooseRecordingsFolder (std::function<void (bool)> callback, bool firstRun)
    {
        RecordingsFolder::choose (chooser, pluginHolder->settings.get(), this, std::move (callback), firstRun);
    }

    void VyrStandaloneWindow::startRecordingFromUi (bool ok)
    {
        // Ok is false when no recordings folder was chosen.
        if (! ok)
            return;

        // An empty result also covers a take that is already running, so pressing record twice
        // shows nothing.
        const auto error = pluginHolder->startRecording (getRecordingsFolder());

        if (error.isNotEmpty())
            showMessage ("Recording error", error);
    }
}
