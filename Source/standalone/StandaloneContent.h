#pragma once

#include "StandaloneLooks.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace juce::qorvane_standalone
{
    class VyrStandaloneWindow;
    class VyrStandalonePluginHolder;
    class StandaloneSettingsHost;

    // What the standalone window shows: the 49-pixel banner above the plug-in's
    // editor, and the audio settings panel over both while it is open.
    class StandaloneContent : public Component,
                              public ComponentListener,
                              private FocusChangeListener
    {
    public:
        // The strip above the editor: the input mute (MUTED/LIVE), a message
        // line, REC/STOP with its dot, and SETTINGS. It shows state and reports
        // clicks; the content decides what a click does.
        class Banner : public Component,
                       public Value::Listener,
                       public Timer
        {
        public:
            // Both values are shared with the plug-in holder.
            Banner (const Value& muteInput, const Value& recording);
            ~Banner() override;

            std::function<void()> onSettings;
            std::function<void()> onRecord;
            std::function<void (bool)> onMuteToggled;   // the requested mute state

            void paint (Graphics&) override;
            void paintOverChildren (Graphics&) override;
            void resized() override;
            void parentHierarchyChanged() override;
            void valueChanged (Value&) override;
            void timerCallback() override;

            // Starts the notice that take n was saved.
            void showRecordingSaved (int takeNumber);

            // A device problem the user must know of (empty: none). It takes
            // the message line's place, except during a saved notice.
            void setDeviceProblem (const String& text);

            // A problem with the settings file (empty: none), shown where the
            // muted warning would be; a device problem comes first.
            void setSettingsProblem (const String& text);

            void updateMuteButton();
            void updateRecordButton();
            void updateMessageLabel();
            void updateTimer();

            TextButton& getMuteButton() noexcept     { return muteButton; }
            TextButton& getRecordButton() noexcept   { return recordButton; }
            TextButton& getSettingsButton() noexcept { return settingsButton; }
            Label& getMessageLabel() noexcept        { return messageLabel; }
            bool isRecordDotOn() const noexcept      { return recordDotOn; }

            static constexpr const char* mutedWarning = "Check your audio settings before unmuting.";
            static constexpr const char* noDeviceWarning = "No audio device could be opened. Choose one in SETTINGS.";
            static constexpr const char* settingsNotSavedWarning = "Settings could not be saved.";
            static constexpr const char* settingsLeftInPlaceWarning = "Settings could not be read and were left as they are; changes will not be saved.";

            // The line for a settings file that could not be read and was
            // kept under another name (the name alone, without its folder).
            static String settingsSetAsideNotice (const String& keptAsName)
            {
                return "Settings could not be read; kept as " + keptAsName + ".";
            }

        private:
            enum ToastState { toastNone = 0, toastFadingIn = 1, toastHolding = 2, toastFadingOut = 3 };

            TextButton muteButton, recordButton, settingsButton;
            Value muteValue, recordingValue;
            ButtonLookAndFeel lookAndFeel;
            Label messageLabel;

            String deviceProblem;
            String settingsProblem;
            String toastText;
            int toastState = toastNone;
            float toastAlpha = 0.0f;
            uint32 toastStart = 0;      // Time::getMillisecondCounter

            uint32 lastBlink = 0;
            bool recordDotOn = false;

            float dangerAlpha = 1.0f, fadeFrom = 1.0f, fadeTo = 1.0f;
            uint32 fadeStart = 0;
            bool fading = false;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Banner)
        };

        static constexpr int bannerHeight = 49;

        explicit StandaloneContent (VyrStandaloneWindow&);
        ~StandaloneContent() override;

        void resized() override;
        void componentMovedOrResized (Component&, bool wasMoved, bool wasResized) override;

        // Opens the audio settings panel, or brings an open one forward.
        void showAudioSettings();

        // Deletes an open settings panel.
        void closeAudioSettings();

        // Hands the keys to what is in front, so that the editor's letter
        // shortcuts work without a click first, and Escape closes the settings
        // panel: when the window becomes active or is given the keys itself,
        // when the panel closes, and while it is open, whenever the keys land
        // elsewhere in the window. To the panel while it is open (it covers
        // the editor and its dialogs), else to the editor while it is showing;
        // never while a box or a modal component is open, and keys already
        // inside the panel, or with the panel closed inside the editor (one of
        // its own dialogs), stay where they are.
        void giveKeysToFront();

        Banner& getBanner() noexcept                        { return banner; }
        AudioProcessorEditor* getEditor() const noexcept    { return editor.get(); }
        StandaloneSettingsHost* getSettingsHost() const noexcept { return settingsHost.get(); }

    private:
        // A focus-in handled late may give the keys back to what had them
        // before the panel opened (the editor, a banner button), with no call
        // to the window: the panel takes them back.
        void globalFocusChanged (Component* focused) override;

        // Tells the banner whether the device manager has a device open.
        //
        // A device may broadcast its stop before it marks itself closed (JUCE's
        // JACK device does, on the thread that saw its server die), and no
        // message follows: a device found stopped but still open is looked at
        // again on the next frames until it is closed or playing.
        class DeviceWatcher : public ChangeListener,
                              private Timer
        {
        public:
            DeviceWatcher (AudioDeviceManager&, Banner&);
            ~DeviceWatcher() override;
            void changeListenerCallback (ChangeBroadcaster*) override;

        private:
            void timerCallback() override;
            void update();

            AudioDeviceManager& manager;
            Banner& banner;
            int recheckTicks = 0;
        };

        void fitToEditor();

        VyrStandaloneWindow& window;
        Banner banner;
        std::unique_ptr<AudioProcessorEditor> editor;
        std::unique_ptr<StandaloneSettingsHost> settingsHost;
        bool preventResizingEditor = false;
        std::unique_ptr<DeviceWatcher> deviceWatcher;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneContent)
    };
}
