/*
 * Builds in-editor modal dialogs (a name prompt, a yes/no confirm and a message) and shows each
 * inside a dimming overlay laid over a host component. showNamePrompt, showConfirm and showMessage
 * create a ModalOverlay with new, wrap each caller callback with makeChoice so that only the first
 * answer runs, add the overlay to the host, and later free it through dismiss. While shown, the
 * overlay listens to the host's child list and to global focus changes: it stays above other
 * children, pulls the focus back to the dialog, and swallows Escape, Return and the editor's
 * letter shortcuts. VyrDialogBase paints the card and header that every dialog shares. VyrConfirm
 * ignores Return until a key has been released and a guard time has passed.
 */
#include "PresetDialogs.h"

#include "editor/CardPainter.h"
#include "editor/EmbeddedFonts.h"

#include <cmath>
#include <utility>

namespace vyrnox::presets
{
    namespace
    {
        const juce::Colour buttonIdle   { 0xff2d2d2d };
        const juce::Colour buttonHot    { 0xffd368ac };
        const juce::Colour headerText   { 0xfff2f0e9 };
        const juce::Colour fieldColour  { 0xff2d2d2d };
        const juce::Colour scrollTrack  { 0xff383838 };

        constexpr float cornerRadius = 12.0f;
        constexpr int headerHeight = 48;            // the divider sits at its bottom
        constexpr int buttonWidth = 128, buttonHeight = 32, buttonGap = 20;
        constexpr int defaultContentWidth = 640, defaultContentHeight = 384;

        // Checks Shift, Ctrl and Alt only; Escape with any of these held is not treated as a
        // cancel by the dialogs.
        bool hasNoModifiers (const juce::KeyPress& key)
        {
            const auto mods = key.getModifiers();
            return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
        }

        // Matches by key code or by the typed character, so a Return reported only as a carriage
        // return or line feed still counts.
        bool isReturnLike (const juce::KeyPress& key)
        {
            const auto c = key.getTextCharacter();
            return key.getKeyCode() == juce::KeyPress::returnKey || c == '\r' || c == '\n';
        }

        // The callback a dialog runs for one of its choices: only the first
        // choice of the dialog counts; the caller's callback runs, then the
        // overlay is dismissed on a later turn of the message loop. Everything
        // it needs is copied onto the stack first, because the caller's
        // callback may delete the overlay, the dialog and this very function.
        template <typename... Args>
        std::function<void (Args...)> makeChoice (juce::Component::SafePointer<ModalOverlay> overlay,
                                                  std::function<void (Args...)> callback)
        {
            return [overlay, callback] (Args... args)
            {
                // Copied out of the lambda's captures onto the stack: if the callback deletes this
                // function object, the captures go with it, but these copies survive.
                auto safeOverlay = overlay;

                // A dead overlay, or a second answer such as a click after Return has already
                // answered, does nothing.
                if (safeOverlay == nullptr || safeOverlay->hasChosen())
                    return;

                // Marked before the callback runs, so any answer given from inside the callback is
                // ignored too.
                safeOverlay->markChosen();

                // The callback may be empty; then only the dismissal happens.
                if (auto toCall = callback)
                    toCall (args...);

                // Deferred so that the dialog's own handler, still on the stack, finishes before
                // dismiss deletes the overlay and the dialog inside it; if the overlay is already
                // gone by then, dismiss does nothing.
                juce::MessageManager::callAsync ([safeOverlay] { ModalOverlay::dismiss (safeOverlay); });
            };
        }

        ModalOverlay* showOverlay (juce::Component& host, std::unique_ptr<juce::Component> dialog,
                                   juce::Component* focusTarget, ModalOverlay* overlay)
        {
            // The overlay takes ownership of the dialog and sizes itself to the host.
            overlay->setContent (std::move (dialog), host, focusTarget);

            // Visible before it is added, so that it can take the focus as soon
            // as it has a parent.
            overlay->setVisible (true);
            host.addChildComponent (overlay);
            // The returned pointer does not own the overlay; the overlay lives until dismiss
            // deletes it.
            return overlay;
        }
    }

    //==============================================================================
    ModalOverlay::ModalOverlay()
    {
        setOpaque (false);
        // Intercepts every click, so the dimmed area blocks the host's controls underneath.
        setInterceptsMouseClicks (true, true);
    }

    ModalOverlay::~ModalOverlay()
    {
        // Stops both kinds of notification, so neither reaches a deleted overlay.
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        stopListeningToHost();
    }

    void ModalOverlay::setContent (std::unique_ptr<juce::Component> dialog, juce::Component& host, juce::Component* target)
    {
        content = std::move (dialog);

        if (content != nullptr)
            addAndMakeVisible (*content);

        setBounds (host.getLocalBounds());
        focusTarget = target;
        // Called directly because setBounds calls resized only when the size changes, and the
        // content must be centred even when it does not.
        resized();
        repaint();
    }

    void ModalOverlay::dismiss (juce::Component::SafePointer<ModalOverlay> overlay)
    {
        auto* o = overlay.getComponent();

        // Already deleted means nothing to do, so calling dismiss twice does no harm.
        if (o == nullptr)
            return;

        if (auto* host = o->getParentComponent())
        {
            // The host's cursor goes back to the normal arrow.
            host->setMouseCursor (juce::MouseCursor::NormalCursor);
            host->removeChildComponent (o);
        }

        // The show functions create the overlay with new, and only this line frees it; its
        // destructor also destroys the dialog it owns.
        delete o;
    }

    void ModalOverlay::parentHierarchyChanged()
    {
        auto* parent = getParentComponent();

        // Listening moves to the new parent: the old host stops reporting to this overlay and the
        // new one starts. The global focus listener is kept only while the overlay has a parent.
        if (parent != listenedHost.get())
        {
            stopListeningToHost();

            if (parent != nullptr)
            {
                parent->addComponentListener (this);
                listenedHost = parent;
                juce::Desktop::getInstance().addFocusChangeListener (this);
            }
            else
            {
                juce::Desktop::getInstance().removeFocusChangeListener (this);
            }
        }

        if (parent == nullptr)
            return;

        // Each time it gains a parent, the overlay covers that parent, rises to the top and gives
        // the focus to its target if the target is on screen.
        setBounds (parent->getLocalBounds());
        toFront (true);

        if (auto* target = focusTarget.get(); target != nullptr && target->isShowing())
            target->grabKeyboardFocus();
    }

    void ModalOverlay::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    }

    void ModalOverlay::resized()
    {
        if (content == nullptr)
            return;

        // Content with no size yet gets the default 640 by 384. The content is centred: a 400 by
        // 240 dialog in an 800 by 600 host sits at 200, 180.
        const int w = content->getWidth() > 0 ? content->getWidth() : defaultContentWidth;
        const int h = content->getHeight() > 0 ? content->getHeight() : defaultContentHeight;
        content->setBounds (getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h);
    }

    bool ModalOverlay::isEditorShortcut (const juce::KeyPress& key)
    {
        // Lowering the case lets a capital letter match too. A key with no text character gives 0,
        // which never matches.
        const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (key.getTextCharacter() & 0xffff));
        return c != 0 && juce::String ("gotimpacs").containsChar (c);
    }

    // Receives the keys the focused dialog did not use. Returning true stops the keys listed here
    // from travelling up to the host; every other key still goes on.
    bool ModalOverlay::keyPressed (const juce::KeyPress& key)
    {
        // Whatever the dialog left unused must not reach the host: the editor
        // would open the tuner or switch pages under an open dialog.
        return key.isKeyCode (juce::KeyPress::escapeKey)
            || isReturnLike (key)
            || isEditorShortcut (key);
    }

    void ModalOverlay::componentChildrenChanged (juce::Component& host)
    {
        // Only the parent's changes count. Changes caused by this overlay's own toFront are
        // ignored, because raising reorders the host's children and would call back in here.
        if (&host != getParentComponent() || raising)
            return;

        keepInFront();

        // Whoever was added or raised may have taken the keyboard focus, and a
        // closing editor dialog hands it to the editor once it has gone; it is
        // taken back when that has settled.
        if (isTopmostOverlay())
        {
            juce::Component::SafePointer<ModalOverlay> self (this);
            // Deferred to a later turn of the message loop so that the other component's focus
            // change has happened first; the checks run again then, since the overlay may be gone
            // or no longer on top.
            juce::MessageManager::callAsync ([self]
            {
                if (self != nullptr && self->isTopmostOverlay())
                    self->focusDialog();
            });
        }
    }

    void ModalOverlay::globalFocusChanged (juce::Component* focused)
    {
        auto* host = getParentComponent();

        // Focus that has gone nowhere, is already inside this overlay, or belongs to a newer
        // overlay is left alone.
        if (focused == nullptr || host == nullptr || isParentOf (focused) || ! isTopmostOverlay())
            return;

        // Focus that lands on the host or on any of its other children is pulled back to the
        // dialog; focus elsewhere, such as in another window, stays where it is.
        if (focused == host || host->isParentOf (focused))
            focusDialog();
    }

    void ModalOverlay::componentBeingDeleted (juce::Component& host)
    {
        // The host is being deleted, so the overlay stops listening and forgets it now; a later
        // stopListeningToHost then does not touch it.
        if (&host == listenedHost.get())
        {
            host.removeComponentListener (this);
            listenedHost = nullptr;
        }
    }

    void ModalOverlay::stopListeningToHost()
    {
        if (auto* host = listenedHost.get())
            host->removeComponentListener (this);

        listenedHost = nullptr;
    }

    void ModalOverlay::keepInFront()
    {
        auto* host = getParentComponent();
        // The host is not null here: the only caller has just checked that it is the parent.
        const int index = host->getIndexOfChildComponent (this);

        if (index < 0)
            return;

        // Other preset dialogs above this one stay where they are: the newest
        // dialog is on top.
        for (int i = index + 1; i < host->getNumChildComponents(); ++i)
        {
            // The overlay is raised only if a component other than an overlay sits above it: with
            // children editor, overlay and panel, the overlay moves above panel; with editor,
            // overlay and a newer overlay, nothing moves.
            if (dynamic_cast<ModalOverlay*> (host->getChildComponent (i)) == nullptr)
            {
                // raising stays set while toFront runs and is restored on return, which silences
                // the componentChildrenChanged that the reorder causes.
                const juce::ScopedValueSetter<bool> guard (raising, true);
                toFront (false);
                return;
            }
        }
    }

    bool ModalOverlay::isTopmostOverlay() const
    {
        auto* host = getParentComponent();

        if (host == nullptr)
            return false;

        // Scans from the last child, which is the top one, downwards; the first overlay met
        // decides the answer.
        for (int i = host->getNumChildComponents(); --i >= 0;)
            if (auto* overlay = dynamic_cast<ModalOverlay*> (host->getChildComponent (i)))
                return overlay == this;

        return false;
    }

    void ModalOverlay::focusDialog()
    {
        if (! isShowing())
            return;

        // Focus already inside the dialog stays where it is, so a click into a field is not
        // undone.
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf (focused))
            return;

        // A name prompt hands the focus on to its text field; other dialogs give it to the target
        // or, when there is none, to the content itself.
        if (auto* prompt = dynamic_cast<VyrNamePrompt*> (focusTarget.get()))
            prompt->getEditor().grabKeyboardFocus();
        else if (auto* target = focusTarget.get())
            target->grabKeyboardFocus();
        else if (content != nullptr)
            content->grabKeyboardFocus();
    }

    //==============================================================================
    DialogButton::DialogButton (const juce::String& caption)
        : juce::TextButton (caption)
    {
        // The buttons never take the focus, so Return and Escape keep going to the dialog or its
        // text field.
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
    }

    DialogButton::~DialogButton()
    {
        stopTimer();
    }

    void DialogButton::mouseEnter (const juce::MouseEvent& e)
    {
        juce::TextButton::mouseEnter (e);
        startFade (1.0f);
    }

    void DialogButton::mouseExit (const juce::MouseEvent& e)
    {
        juce::TextButton::mouseExit (e);
        startFade (0.0f);
    }

    void DialogButton::mouseDown (const juce::MouseEvent& e)
    {
        juce::TextButton::mouseDown (e);
        // A press lights the button fully again, even if a fade out had started.
        startFade (1.0f);
    }

    void DialogButton::startFade (float target)
    {
        // The fade starts from the current amount, so reversing it mid-way causes no jump.
        fadeStart = hoverAmount;
        fadeTarget = juce::jlimit (0.0f, 1.0f, target);
        fadeStartMs = juce::Time::getMillisecondCounter();
        startTimer (16);
    }

    void DialogButton::timerCallback()
    {
        // The counter is unsigned, so the difference stays right across its wrap; the fade follows
        // real time, not the number of ticks.
        const auto elapsed = juce::Time::getMillisecondCounter() - fadeStartMs;
        const float p = juce::jlimit (0.0f, 1.0f, (float) elapsed / (float) fadeMs);
        hoverAmount = fadeStart + (fadeTarget - fadeStart) * p;

        if (p >= 1.0f)
            stopTimer();

        repaint();
    }

    void DialogButton::paintButton (juce::Graphics& g, bool, bool isDown)
    {
        const auto bounds = getLocalBounds().toFloat();
        // A pressed button shows the full hot colour whatever the fade, with a half-white wash on
        // top.
        const float t = isDown ? 1.0f : juce::jlimit (0.0f, 1.0f, hoverAmount);

        g.setColour (buttonIdle.interpolatedWith (buttonHot, t));
        g.fillRoundedRectangle (bounds, cornerRadius);

        if (isDown)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
            g.fillRoundedRectangle (bounds, cornerRadius);
        }

        g.setColour (juce::Colours::white);
        g.setFont (makeMontserratMediumFont (16.0f));
        g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
    }

    //==============================================================================
    VyrDialogBase::VyrDialogBase (const juce::String& dialogTitle)
        : title (dialogTitle)
    {
        brandLabel.setText ("vyrnox  |", juce::dontSendNotification);
        brandLabel.setFont (makeMontserratBoldFont (16.0f));
        brandLabel.setColour (juce::Label::textColourId, headerText);
        brandLabel.setJustificationType (juce::Justification::centredLeft);
        // The label is exactly as wide as its text: no side margins, or the
        // text would be squeezed.
        brandLabel.setBorderSize ({ 1, 0, 1, 0 });
        addAndMakeVisible (brandLabel);

        titleLabel.setText (title, juce::dontSendNotification);
        titleLabel.setFont (makeMontserratMediumFont (16.0f));
        titleLabel.setColour (juce::Label::textColourId, headerText);
        titleLabel.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (titleLabel);

        // The dialog itself can take the focus, so its keyPressed sees Return and Escape when no
        // field has the focus.
        setWantsKeyboardFocus (true);
    }

    void VyrDialogBase::paint (juce::Graphics& g)
    {
        CardStyle style;
        style.cornerRadius = cornerRadius;
        drawCard (g, getLocalBounds().toFloat(), style);

        g.setColour (dividerColour);
        // The divider sits at the bottom of the header, or at the dialog's bottom if the dialog is
        // shorter, with 12 px side margins.
        g.fillRect (12, juce::jmin (getHeight(), headerHeight), getWidth() - 24, 1);
    }

    void VyrDialogBase::resized()
    {
        // The header labels are 36 px high from y 6; a dialog shorter than the header gets labels
        // 12 px shorter than itself, never negative.
        const int hh = juce::jmax (0, getHeight() < headerHeight ? getHeight() - 12 : 36);
        const int w = juce::jmax (0, getWidth() - 24);
        // The brand label is exactly as wide as its text, rounded up, but no wider than the space;
        // the title takes the rest. Example: width 400 gives 376 px of space, a 70.3 px brand
        // gives 71, and the title starts at 83 with 305 px.
        const int b = juce::jmin (w, (int) std::ceil (brandLabel.getFont().getStringWidthFloat (brandLabel.getText())));

        brandLabel.setBounds (12, 6, b, hh);
        titleLabel.setBounds (12 + b, 6, w - b, hh);
    }

    void VyrDialogBase::paintMessage (juce::Graphics& g, const juce::String& message) const
    {
        // The height left for the message after 12, 56 and 44 px are taken off, none of them below
        // 0: a 240 px dialog gives 228, then 172, then 128 px. The message starts at y 62, below
        // the header, and stops above the buttons.
        const int hm = juce::jmax (0, juce::jmax (0, juce::jmax (0, getHeight() - 12) - 56) - 44);

        g.setColour (messageColour);
        g.setFont (makeMontserratMediumFont (16.0f));
        // The message is centred and may wrap onto at most 6 lines.
        g.drawFittedText (message, 14, 62, juce::jmax (0, getWidth() - 28), hm, juce::Justification::centred, 6);
    }

    //==============================================================================
    void VyrNamePrompt::FocusTextEditor::focusGained (FocusChangeType cause)
    {
        juce::TextEditor::focusGained (cause);

        // The hooks are optional; the text editor's own handling always runs first.
        if (onFocusGained != nullptr)
            onFocusGained();
    }

    void VyrNamePrompt::FocusTextEditor::focusLost (FocusChangeType cause)
    {
        juce::TextEditor::focusLost (cause);

        if (onFocusLost != nullptr)
            onFocusLost();
    }

    void VyrNamePrompt::EditorBg::paint (juce::Graphics& g)
    {
        g.setColour (fieldColour);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerRadius);

        // The white outline shows only while the field has the keyboard focus; it is drawn half a
        // pixel in so the 1 px line falls on whole pixels.
        if (focused)
        {
            g.setColour (juce::Colours::white);
            g.drawRoundedRectangle (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, cornerRadius, 1.0f);
        }
    }

    VyrNamePrompt::VyrNamePrompt (const juce::String& dialogTitle, const juce::String& message,
                                  const juce::String& initialText, bool singleLine)
        : VyrDialogBase (dialogTitle),
          singleLineMode (singleLine),
          messageText (message)
    {
        messageLabel.setText (message, juce::dontSendNotification);
        messageLabel.setFont (makeMontserratMediumFont (15.0f));
        messageLabel.setColour (juce::Label::textColourId, juce::Colours::white);
        messageLabel.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (messageLabel);

        addAndMakeVisible (editorBg);

        editor.setFont (makeMontserratMediumFont (16.0f));

        // A single-line prompt selects its whole text when focused, so typing replaces the initial
        // name.
        if (singleLineMode)
        {
            editor.setMultiLine (false, false);
            editor.setReturnKeyStartsNewLine (false);
            editor.setSelectAllWhenFocused (true);
            editor.setJustification (juce::Justification::centred);
        }
        else
        {
            editor.setMultiLine (true, true);
            editor.setReturnKeyStartsNewLine (true);
            editor.setSelectAllWhenFocused (false);
            editor.setJustification (juce::Justification::topLeft);
        }

        // The field's own background and outlines are transparent; EditorBg behind it paints them
        // instead.
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor.setColour (juce::TextEditor::highlightColourId, buttonHot.withAlpha ((juce::uint8) 0x42));
        editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        editor.setColour (juce::CaretComponent::caretColourId, buttonHot);
        editor.setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        editor.setColour (juce::ScrollBar::trackColourId, scrollTrack);
        editor.setText (initialText, false);

        editor.onFocusGained = [this] { editorBg.focused = true;  editorBg.repaint(); };
        editor.onFocusLost   = [this] { editorBg.focused = false; editorBg.repaint(); };

        // Return confirms only in single-line mode; in multi-line mode it starts a new line.
        editor.onReturnKey = [this]
        {
            if (singleLineMode)
                confirm();
        };

        editor.onEscapeKey = [this]
        {
            // Copied before the call, so the running function object survives even if the callback
            // replaces onCancel or deletes the dialog.
            if (auto cancel = onCancel)
                cancel();
        };

        addAndMakeVisible (editor);

        confirmButton.onClick = [this] { confirm(); };
        cancelButton.onClick = [this]
        {
            if (auto cancel = onCancel)
                cancel();
        };

        addAndMakeVisible (confirmButton);
        addAndMakeVisible (cancelButton);

        setSize (dialogWidth, dialogHeight);
    }

    void VyrNamePrompt::confirm()
    {
        // The name is passed on trimmed of leading and trailing whitespace; an empty result is
        // still passed on.
        if (auto confirmed = onConfirm)
            confirmed (editor.getText().trim());
    }

    void VyrNamePrompt::parentHierarchyChanged()
    {
        // Runs once: only the first hierarchy change schedules the focus grab.
        if (std::exchange (focusRequested, true))
            return;

        juce::Component::SafePointer<FocusTextEditor> safeEditor (&editor);

        // Deferred until the prompt is actually on screen; the SafePointer makes it do nothing if
        // the prompt is deleted first, and selectAll runs in both modes.
        juce::MessageManager::callAsync ([safeEditor]
        {
            if (auto* e = safeEditor.getComponent(); e != nullptr && e->isShowing())
            {
                e->grabKeyboardFocus();
                e->selectAll();
            }
        });
    }

    void VyrNamePrompt::resized()
    {
        VyrDialogBase::resized();

        const int w = getWidth(), h = getHeight();
        const int header = juce::jmin (h, headerHeight);
        // The 112 px block of message, field and gap is centred in the space below the header: a
        // height of 240 gives top 88, the message at 94 and the field at 124.
        const int top = header + juce::jmax (0, (h - header - 112) / 2);

        messageLabel.setBounds (12, top + 6, juce::jmax (0, w - 24), 16);
        editorBg.setBounds (24, top + 36, juce::jmax (0, w - 48), 32);
        editor.setBounds (editorBg.getBounds());

        // Both buttons and their 20 px gap are centred: width 400 gives left 62, so confirm spans
        // 62 to 190 and cancel 210 to 338, with their bottoms 12 px above the dialog's bottom.
        const int left = (w - (2 * buttonWidth + buttonGap)) / 2;
        confirmButton.setBounds (left, h - 44, buttonWidth, buttonHeight);
        cancelButton.setBounds (left + buttonWidth + buttonGap, h - 44, buttonWidth, buttonHeight);
    }

    //==============================================================================
    VyrConfirm::VyrConfirm (const juce::String& dialogTitle, const juce::String& text)
        : VyrDialogBase (dialogTitle),
          message (text)
    {
        okButton.onClick = [this]
        {
            if (auto ok = onOk)
                ok();
        };

        cancelButton.onClick = [this]
        {
            if (auto cancel = onCancel)
                cancel();
        };

        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);
        setSize (dialogWidth, dialogHeight);
        openedAtMs = now();
    }

    void VyrConfirm::setClock (std::function<juce::uint32()> newClock)
    {
        clock = std::move (newClock);
        // A new clock restarts the guard on its own timebase and forgets any key release seen so
        // far.
        openedAtMs = now();
        keyReleasedSinceOpening = false;
    }

    juce::uint32 VyrConfirm::now() const
    {
        // An empty clock falls back to the system millisecond counter.
        return clock != nullptr ? clock() : juce::Time::getMillisecondCounter();
    }

    bool VyrConfirm::returnIsAnswer() const
    {
        // Return answers only once some key has been released since opening and returnGuardMs have
        // passed, so a Return still held down or repeating from the action that opened the dialog
        // does not confirm it. The unsigned subtraction stays right across counter wrap.
        return keyReleasedSinceOpening && now() - openedAtMs >= returnGuardMs;
    }

    bool VyrConfirm::keyStateChanged (bool isKeyDown)
    {
        if (! isKeyDown)
            keyReleasedSinceOpening = true;

        // Returns false so the key state change is not consumed.
        return false;
    }

    void VyrConfirm::resized()
    {
        VyrDialogBase::resized();

        const int left = (getWidth() - (2 * buttonWidth + buttonGap)) / 2;
        okButton.setBounds (left, getHeight() - 44, buttonWidth, buttonHeight);
        cancelButton.setBounds (left + buttonWidth + buttonGap, getHeight() - 44, buttonWidth, buttonHeight);
    }

    void VyrConfirm::paintOverChildren (juce::Graphics& g)
    {
        paintMessage (g, message);
    }

    bool VyrConfirm::keyPressed (const juce::KeyPress& key)
    {
        // Escape with Shift, Ctrl or Alt held is not a cancel here; the overlay still swallows it.
        if (key.isKeyCode (juce::KeyPress::escapeKey) && hasNoModifiers (key))
        {
            if (auto cancel = onCancel)
                cancel();

            return true;
        }

        // A Return that is no answer yet is still this dialog's: the editor
        // under it must not see it either.
        if (isReturnLike (key))
        {
            if (returnIsAnswer())
                if (auto ok = onOk)
                    ok();

            return true;
        }

        return false;
    }

    //==============================================================================
    VyrOK::VyrOK (const juce::String& dialogTitle, const juce::String& text)
        : VyrDialogBase (dialogTitle),
          message (text)
    {
        okButton.onClick = [this]
        {
            if (auto close = onClose)
                close();
        };

        addAndMakeVisible (okButton);
        setSize (dialogWidth, dialogHeight);
    }

    void VyrOK::resized()
    {
        VyrDialogBase::resized();
        okButton.setBounds ((getWidth() - buttonWidth) / 2, getHeight() - 44, buttonWidth, buttonHeight);
    }

    void VyrOK::paintOverChildren (juce::Graphics& g)
    {
        paintMessage (g, message);
    }

    bool VyrOK::keyPressed (const juce::KeyPress& key)
    {
        // A message has only one answer, so Return and plain Escape both close it, with no guard
        // time.
        if (isReturnLike (key) || (key.isKeyCode (juce::KeyPress::escapeKey) && hasNoModifiers (key)))
        {
            if (auto close = onClose)
                close();

            return true;
        }

        return false;
    }

    //==============================================================================
    ModalOverlay* showNamePrompt (juce::Component& host, const juce::String& title, const juce::String& message,
                                  const juce::String& initialText,
                                  std::function<void (const juce::String&)> onConfirm,
                                  std::function<void()> onCancel)
    {
        // No one owns the overlay until dismiss deletes it; the SafePointer lets the answer
        // callbacks notice when it is gone.
        auto* overlay = new ModalOverlay();
        juce::Component::SafePointer<ModalOverlay> safe (overlay);

        auto prompt = std::make_unique<VyrNamePrompt> (title, message, initialText, true);
        // Both answers share the overlay's chosen flag, so between confirm and cancel only one
        // callback ever runs.
        prompt->onConfirm = makeChoice<const juce::String&> (safe, std::move (onConfirm));
        prompt->onCancel = makeChoice<> (safe, std::move (onCancel));

        // The prompt is the focus target, and focusDialog passes that on to its text field.
        auto* focusTarget = prompt.get();
        return showOverlay (host, std::move (prompt), focusTarget, overlay);
    }

    ModalOverlay* showConfirm (juce::Component& host, const juce::String& title, const juce::String& message,
                               std::function<void()> onOk, std::function<void()> onCancel,
                               std::function<juce::uint32()> clock)
    {
        auto* overlay = new ModalOverlay();
        juce::Component::SafePointer<ModalOverlay> safe (overlay);

        auto dialog = std::make_unique<VyrConfirm> (title, message);
        // An empty clock makes the dialog use the system millisecond counter.
        dialog->setClock (std::move (clock));
        dialog->onOk = makeChoice<> (safe, std::move (onOk));
        dialog->onCancel = makeChoice<> (safe, std::move (onCancel));

        // With no focus target, focusDialog gives the focus to the dialog itself.
        return showOverlay (host, std::move (dialog), nullptr, overlay);
    }

    ModalOverlay* showMessage (juce::Component& host, const juce::String& title, const juce::String& message,
                               std::function<void()> onClose)
    {
        auto* overlay = new ModalOverlay();
        juce::Component::SafePointer<ModalOverlay> safe (overlay);

        auto dialog = std::make_unique<VyrOK> (title, message);
        dialog->onClose = makeChoice<> (safe, std::move (onClose));

        return showOverlay (host, std::move (dialog), nullptr, overlay);
    }
}
