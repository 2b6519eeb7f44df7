#pragma once

#include "StandaloneLooks.h"
#include "StyledAudioDeviceSelector.h"

#include <functional>
#include <memory>

namespace juce::qorvane_standalone
{
    class VyrStandalonePluginHolder;

    // The audio settings card: a header ("vyrnox  |" "Audio Settings"), the
    // device selector, and a footer with the input mute, "RESET AUDIO" and
    // "CLOSE". The selector is always laid out at 612 x 496 inside it.
    class StandaloneSettingsComponent : public Component,
                                        public Value::Listener
    {
    public:
        StandaloneSettingsComponent (VyrStandalonePluginHolder&, AudioDeviceManager&, int maximumInputs, int maximumOutputs);
        ~StandaloneSettingsComponent() override;

        std::function<void()> onClose;

        void paint (Graphics&) override;
        void resized() override;
        void childBoundsChanged (Component*) override;
        void valueChanged (Value&) override;
        void updateMuteButton();

        static constexpr int cardWidth = 644;
        static constexpr int minimumCardHeight = 608;

        // 644 x max (608, selector height + 112).
        Rectangle<int> getCardSize() const;

        StyledAudioDeviceSelector& getSelector() noexcept { return selector; }
        TextButton& getMuteButton() noexcept   { return muteButton; }
        TextButton& getResetButton() noexcept  { return resetButton; }
        TextButton& getCloseButton() noexcept  { return closeButton; }

    private:
        VyrStandalonePluginHolder& holder;
        Value muteValue;
        SettingsLookAndFeel lookAndFeel;
        StyledAudioDeviceSelector selector;
        Label brandLabel, titleLabel;
        TextButton muteButton, resetButton { "RESET AUDIO" }, closeButton { "CLOSE" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSettingsComponent)
    };

    // The half-transparent backdrop over the whole window content that holds
    // the card centred. Escape or a click beside the card closes it.
    class StandaloneSettingsHost : public Component
    {
    public:
        StandaloneSettingsHost (std::unique_ptr<StandaloneSettingsComponent> card, std::function<void()> onCloseRequested);
        ~StandaloneSettingsHost() override;

        std::function<void()> onClose;

        void paint (Graphics&) override;
        void resized() override;
        bool keyPressed (const KeyPress&) override;
        void mouseUp (const MouseEvent&) override;

        StandaloneSettingsComponent& getCard() const noexcept { return *card; }

    private:
        std::unique_ptr<StandaloneSettingsComponent> card;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSettingsHost)
    };
}
