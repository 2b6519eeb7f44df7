#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

namespace juce::qorvane_standalone
{
    class VyrStandalonePluginHolder;
    class StandaloneContent;

    // The window's constraint: the editor's own constrainer, applied to the
    // window's bounds less the native frame, the content border and the banner.
    class DecoratorConstrainer : public ComponentBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (DocumentWindow& windowToConstrain) : window (windowToConstrain) {}

        void setMainContentComponent (Component* content) noexcept { contentComponent = content; }

        ComponentBoundsConstrainer* getWrappedConstrainer() const;
        BorderSize<int> getAdditionalBorder() const;

        void checkBounds (Rectangle<int>& bounds, const Rectangle<int>& previous, const Rectangle<int>& limits,
                          bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;

    private:
        DocumentWindow& window;
        Component* contentComponent = nullptr;
    };

    // The "QORVANE" window: the banner above the plug-in's editor. It owns the
    // plug-in holder, keeps the recordings-folder chooser and the last warning
    // box, and remembers its position in the settings.
    class VyrStandaloneWindow : public DocumentWindow
    {
    public:
        VyrStandaloneWindow (const String& title, Colour backgroundColour, std::unique_ptr<VyrStandalonePluginHolder> holder);
        ~VyrStandaloneWindow() override;

        void closeButtonPressed() override;

        // The editor, or the settings panel while it is open, takes the keys
        // whenever the window becomes active (the window manager hands them
        // to the window itself).
        void activeWindowStatusChanged() override;

        // The X server's focus-in may be handled after the window was seen
        // active and gave the keys to the editor or the panel; JUCE then hands
        // them to the window itself, which has no use for them, and they go
        // on to what is in front.
        void focusGained (FocusChangeType) override;

        // Stores in the settings what the window keeps between runs: its
        // position, and through the holder the plug-in state, the audio
        // set-up and the input mute.
        void storeSettings();

        // The first bounds: the stored position clamped into its display, or
        // centred on the primary display when none is stored.
        Rectangle<int> getInitialBounds() const;

        // An asynchronous warning box that replaces the previous one.
        void showMessage (const String& title, const String& text);

        File getRecordingsFolder() const;
        bool hasRecordingsFolder() const;
        void chooseRecordingsFolder (std::function<void (bool)> callback, bool firstRun);
        void startRecordingFromUi (bool ok);

        VyrStandalonePluginHolder& getPluginHolder() const noexcept { return *pluginHolder; }
        StandaloneContent* getContent() const;
        Component* getMessageBox() const noexcept { return messageBox.getComponent(); }

    private:
        void storePosition();

        std::unique_ptr<VyrStandalonePluginHolder> pluginHolder;
        DecoratorConstrainer decoratorConstrainer { *this };
        std::unique_ptr<FileChooser> chooser;
        Component::SafePointer<Component> messageBox;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrStandaloneWindow)
    };
}
