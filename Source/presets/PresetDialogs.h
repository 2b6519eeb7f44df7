#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The preset module's own modal dialogs: a name prompt, a confirmation and a
// message, each shown over a host component inside a dimming overlay. They
// never block; a choice runs the caller's callback first and the overlay goes
// on a later turn of the message loop. Each dialog acts on its first choice
// only, so a second click or key before it has gone does nothing.
// Message thread only.

namespace vyrnox::presets
{
    // Dims the whole host, centres one dialog, takes every click that falls on
    // it and keeps the editor's letter shortcuts, Escape and Return from passing
    // through to the host. It stays in front of the host's other children while
    // it is open, and the newest one takes the keyboard focus back whenever it
    // wanders to the host or another of its children (a closing editor dialog,
    // a window that regains the focus), so no key reaches the editor under it.
    class ModalOverlay : public juce::Component,
                         private juce::ComponentListener,
                         private juce::FocusChangeListener
    {
    public:
        ModalOverlay();
        ~ModalOverlay() override;

        // Takes over the dialog (a previous one is deleted), fills the host and
        // remembers which component gets the keyboard focus when shown (may be
        // null: the dialog then gets it).
        void setContent (std::unique_ptr<juce::Component> dialog, juce::Component& host, juce::Component* focusTarget);

        juce::Component* getContent() const noexcept    { return content.get(); }

        // Whether a choice was made; the first one marks it.
        bool hasChosen() const noexcept                 { return chosen; }
        void markChosen() noexcept                      { chosen = true; }

        // Removes the overlay from its host and deletes it with its dialog.
        static void dismiss (juce::Component::SafePointer<ModalOverlay>);

        void parentHierarchyChanged() override;
        void paint (juce::Graphics&) override;
        void resized() override;
        bool keyPressed (const juce::KeyPress&) override;

        // The editor's letter shortcuts; a dialog must not let them through.
        static bool isEditorShortcut (const juce::KeyPress&);

    private:
        void componentChildrenChanged (juce::Component&) override;
        void componentBeingDeleted (juce::Component&) override;
        void globalFocusChanged (juce::Component* focusedComponent) override;
        void stopListeningToHost();
        void keepInFront();
        void focusDialog();
        bool isTopmostOverlay() const;

        std::unique_ptr<juce::Component> content;
        juce::WeakReference<juce::Component> focusTarget;
        juce::WeakReference<juce::Component> listenedHost;
        bool chosen = false;
        bool raising = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ModalOverlay)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalOverlay)
    };

    // The pill button of the preset dialogs: dark at rest, fading to the dialog
    // pink over 150 ms while the pointer is over it, under a white veil while
    // held. It never takes the keyboard focus.
    class DialogButton : public juce::TextButton,
                         private juce::Timer
    {
    public:
        explicit DialogButton (const juce::String& text);
        ~DialogButton() override;

        float getHoverAmount() const noexcept  { return hoverAmount; }

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;

        static constexpr juce::uint32 fadeMs = 150;

    protected:
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        void startFade (float target);
        void timerCallback() override;

        float hoverAmount = 0.0f;
        float fadeStart = 0.0f;
        float fadeTarget = 0.0f;
        juce::uint32 fadeStartMs = 0;   // juce::Time::getMillisecondCounter

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogButton)
    };

    // The card, header and brand line the three dialogs share. 640 x 224.
    class VyrDialogBase : public juce::Component
    {
    public:
        explicit VyrDialogBase (const juce::String& title);

        const juce::String& getTitle() const noexcept   { return title; }

        void paint (juce::Graphics&) override;
        void resized() override;

        static constexpr int dialogWidth = 640;
        static constexpr int dialogHeight = 224;

    protected:
        // The message of the confirm and message dialogs, fitted into six lines.
        void paintMessage (juce::Graphics&, const juce::String& message) const;

        const juce::Colour messageColour { 0xffe6e3da };
        const juce::Colour dividerColour { 0xff2e2e2e };
        juce::String title;
        juce::Label brandLabel, titleLabel;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrDialogBase)
    };

    // Asks for a name: a message, a text field, "CONFIRM" and "CANCEL".
    class VyrNamePrompt : public VyrDialogBase
    {
    public:
        class FocusTextEditor : public juce::TextEditor
        {
        public:
            std::function<void()> onFocusGained, onFocusLost;

            void focusGained (FocusChangeType) override;
            void focusLost (FocusChangeType) override;
        };

        class EditorBg : public juce::Component
        {
        public:
            bool focused = false;
            void paint (juce::Graphics&) override;
        };

        VyrNamePrompt (const juce::String& title, const juce::String& message,
                       const juce::String& initialText, bool singleLine);

        std::function<void (const juce::String&)> onConfirm;
        std::function<void()> onCancel;

        FocusTextEditor& getEditor() noexcept           { return editor; }
        DialogButton& getConfirmButton() noexcept       { return confirmButton; }
        DialogButton& getCancelButton() noexcept        { return cancelButton; }
        const juce::String& getMessage() const noexcept { return messageText; }

        void parentHierarchyChanged() override;
        void resized() override;

    private:
        void confirm();

        bool singleLineMode;
        bool focusRequested = false;
        juce::String messageText;
        juce::Label messageLabel;
        FocusTextEditor editor;
        EditorBg editorBg;
        DialogButton confirmButton { "CONFIRM" }, cancelButton { "CANCEL" };

        JUCE_DECLARE_WEAK_REFERENCEABLE (VyrNamePrompt)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrNamePrompt)
    };

    // Asks for confirmation: the message, "OK" and "CANCEL".
    //
    // Return answers OK only once this dialog has seen a key released since it
    // opened and returnGuardMs have passed. The dialog usually opens from a
    // Return given to the one before it (the save prompt, the list's delete
    // row); a held Return (X's auto-repeat sends presses only) or a double tap
    // would otherwise answer this question too. A click counts at once.
    class VyrConfirm : public VyrDialogBase
    {
    public:
        VyrConfirm (const juce::String& title, const juce::String& message);

        std::function<void()> onOk, onCancel;

        DialogButton& getOkButton() noexcept            { return okButton; }
        DialogButton& getCancelButton() noexcept        { return cancelButton; }
        const juce::String& getMessage() const noexcept { return message; }

        // The millisecond clock of the Return guard (juce::Time::getMillisecondCounter
        // when empty); the guard starts again from now.
        void setClock (std::function<juce::uint32()> clock);

        void resized() override;
        void paintOverChildren (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        bool keyStateChanged (bool isKeyDown) override;

        static constexpr juce::uint32 returnGuardMs = 300;

    private:
        juce::uint32 now() const;
        bool returnIsAnswer() const;

        juce::String message;
        DialogButton okButton { "OK" }, cancelButton { "CANCEL" };
        std::function<juce::uint32()> clock;
        juce::uint32 openedAtMs = 0;
        bool keyReleasedSinceOpening = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrConfirm)
    };

    // Reports something: the message and "OK".
    class VyrOK : public VyrDialogBase
    {
    public:
        VyrOK (const juce::String& title, const juce::String& message);

        std::function<void()> onClose;

        DialogButton& getOkButton() noexcept            { return okButton; }
        const juce::String& getMessage() const noexcept { return message; }

        void resized() override;
        void paintOverChildren (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        juce::String message;
        DialogButton okButton { "OK" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrOK)
    };

    // Each shows its dialog over the host at once and returns the overlay,
    // which deletes itself after the first choice. The overlay belongs to
    // nobody until then: whoever may die before the user chooses (the preset
    // controller) deletes the overlays it opened.
    ModalOverlay* showNamePrompt (juce::Component& host, const juce::String& title, const juce::String& message,
                                  const juce::String& initialText,
                                  std::function<void (const juce::String&)> onConfirm,
                                  std::function<void()> onCancel);

    // clock: the Return guard's millisecond clock (see VyrConfirm); empty for the system's.
    ModalOverlay* showConfirm (juce::Component& host, const juce::String& title, const juce::String& message,
                               std::function<void()> onOk, std::function<void()> onCancel,
                               std::function<juce::uint32()> clock = {});

    ModalOverlay* showMessage (juce::Component& host, const juce::String& title, const juce::String& message,
                               std::function<void()> onClose);
}
