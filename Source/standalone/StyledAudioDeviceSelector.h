#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace juce::qorvane_standalone
{
    // The input level meter of the device selector: seven segments showing the
    // device manager's input level (which the manager measures only while this
    // meter holds its level getter). Message thread; the level itself is written
    // by the audio thread.
    class StandaloneInputLevelMeter : public Component,
                                      private Timer
    {
    public:
        explicit StandaloneInputLevelMeter (AudioDeviceManager&);
        ~StandaloneInputLevelMeter() override;

        void paint (Graphics&) override;

        float getShownLevel() const noexcept { return level; }

    private:
        void timerCallback() override;

        AudioDeviceManager::LevelMeter::Ptr levelGetter;
        float level = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneInputLevelMeter)
    };

    // The body of the audio settings card: driver type, output and input
    // device, sample rate, buffer size, the output channels (at most
    // maxOutputs) and the single input channel, a TEST tone and the input
    // meter. Every change goes to the device manager and is followed by the
    // audio set-up policy, so the device is never left in a state the policy
    // would not accept. Message thread only.
    class StyledAudioDeviceSelector : public Component,
                                      public ChangeListener
    {
    public:
        // One toggle per device channel, two to a row; a click asks the
        // selector, which decides and then shows the device's real state.
        class ChannelGridContent : public Component
        {
        public:
            ChannelGridContent (LookAndFeel&, bool isInput, std::function<void (int, bool)> onChannelClicked);

            void setChannelNames (const StringArray& names);
            void setActiveChannels (const BigInteger& channels);
            void resized() override;

            int getNumToggles() const noexcept          { return toggles.size(); }
            ToggleButton* getToggle (int index) const   { return toggles[index]; }

            std::function<void (int channelIndex, bool isInput)> onChannelClicked;

        private:
            void layoutToggles();

            LookAndFeel& lookAndFeel;
            const bool isInput;
            OwnedArray<ToggleButton> toggles;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelGridContent)
        };

        StyledAudioDeviceSelector (AudioDeviceManager&, int maximumInputs, int maximumOutputs,
                                   LookAndFeel&, PropertySet* settings);
        ~StyledAudioDeviceSelector() override;

        // Rebuilds every control from the device manager, after running the
        // set-up policy. Keeps the size a parent gave it.
        void refresh();

        void applySetup (const AudioDeviceManager::AudioDeviceSetup&);
        void reapplyPreferredSetup();
        void showDeviceError (const String& text);
        void resetAudioSettings();

        void driverTypeChanged();
        void deviceChanged (bool isInput);
        void channelToggled (int channelIndex, bool isInput);

        void changeListenerCallback (ChangeBroadcaster*) override;
        void paint (Graphics&) override;
        void resized() override;

        static constexpr int preferredWidth = 580;
        static constexpr int preferredHeight = 480;

        // What a test or a user reads off the panel.
        ComboBox& getSampleRateBox() noexcept     { return sampleRateBox; }
        ComboBox& getBufferSizeBox() noexcept     { return bufferSizeBox; }
        ComboBox& getOutputDeviceBox() noexcept   { return outputDeviceBox; }
        ComboBox& getInputDeviceBox() noexcept    { return inputDeviceBox; }
        ComboBox& getDriverTypeBox() noexcept     { return driverTypeBox; }
        TextButton& getTestButton() noexcept      { return testButton; }
        ChannelGridContent& getOutputGrid() noexcept { return outputGrid; }
        ChannelGridContent& getInputGrid() noexcept  { return inputGrid; }
        Viewport& getOutputViewport() noexcept    { return outputViewport; }
        Viewport& getInputViewport() noexcept     { return inputViewport; }
        StandaloneInputLevelMeter& getMeter() noexcept { return meter; }
        String getDriverSummary() const           { return driverSummary.getText(); }
        Component* getErrorBox() const noexcept   { return errorBox.getComponent(); }

    private:
        void refresh (bool runPolicy);
        void updateDriverSummary();

        // What a refresh showed, to tell the echo of the selector's own change
        // (the device manager broadcasts before it even tries to open) from a
        // change made elsewhere. The device is compared, never dereferenced.
        struct ShownState
        {
            String type;
            AudioDeviceManager::AudioDeviceSetup setup;
            AudioIODevice* device = nullptr;
            bool open = false;
            BigInteger activeInputs, activeOutputs;   // JACK's follow its patching
        };

        ShownState getCurrentState() const;
        bool isShown (const ShownState&) const;

        // A device may broadcast its stop before it marks itself closed (JUCE's
        // JACK device does, on the thread that saw its server die), and no
        // message follows: the state read then still looks like the one shown.
        // A device found stopped but still open is looked at again on the next
        // frames, and a change found then is handled as one made elsewhere.
        struct StopRecheck : Timer
        {
            std::function<void()> onTick;
            void timerCallback() override { onTick(); }
        };

        void watchForALateClose();

        AudioDeviceManager& deviceManager;
        const int maxInputs, maxOutputs;
        LookAndFeel& lookAndFeel;

        Label sampleRateLabel    { {}, "Sample rate" };
        Label bufferSizeLabel    { {}, "Audio buffer size" };
        Label outputLabel        { {}, "Output" };
        Label outputChannelsLabel { {}, "Output channels" };
        Label inputLabel         { {}, "Input" };
        Label inputChannelLabel  { {}, "Input channel" };

        ComboBox sampleRateBox, bufferSizeBox, outputDeviceBox, inputDeviceBox, driverTypeBox;
        TextButton testButton { "TEST" };
        StandaloneInputLevelMeter meter;
        Viewport outputViewport, inputViewport;
        ChannelGridContent outputGrid, inputGrid;

        bool updating = false, applying = false, reapplying = false;

        // A set-up the device manager failed to open is not tried again, nor
        // reported again, until the user changes something.
        bool setupFailed = false;
        ShownState shown;
        PropertySet* settings = nullptr;
        Component::SafePointer<Component> errorBox;
        Rectangle<int> outputFrame, inputFrame;

        // A one-line summary of the driver state, kept up to date but never
        // laid out: it is there for diagnosis, not for the user.
        Label driverSummary;

        // Last, so that it stops before anything it looks at goes.
        StopRecheck stopRecheck;
        int stopRecheckTicks = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyledAudioDeviceSelector)
    };
}
