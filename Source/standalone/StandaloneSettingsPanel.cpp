/*
 * The settings card of the standalone program: a header of brand and title labels, a device
 * selector, and a footer row of close, reset and, when the processor may feed back, mute buttons.
 * The card's height follows the selector: whenever the selector's bounds change, the card takes
 * the selector's height plus 112 and lays itself out again. StandaloneSettingsHost owns one card,
 * dims what lies behind it, centres it, and closes through its onClose callback on Escape, on a
 * click outside the card, or from the card's close button. The mute button writes the holder's
 * shouldMuteInput value, whose listeners keep the button's text in step.
 */
#include "StandaloneSettingsPanel.h"

#include "editor/CardPainter.h"
#include "HoverAnimator.h"
#include "StandalonePalette.h"
#include "VyrStandalonePluginHolder.h"
#include "editor/EmbeddedFonts.h"

namespace juce::qorvane_standalone
{
    namespace
    {
        const Colour headerText = Colour::fromString ("FFF2F0E9");
        constexpr int cardPadding = 16;
        constexpr int defaultHostCardWidth = 580, defaultHostCardHeight = 544;
    }

    // muteValue refers to the holder's shouldMuteInput, so a change made anywhere else reaches
    // valueChanged and the button's text.
    StandaloneSettingsComponent::StandaloneSettingsComponent (VyrStandalonePluginHolder& h, AudioDeviceManager& manager,
                                                              int maximumInputs, int maximumOutputs)
        : holder (h),
          muteValue (h.shouldMuteInput),
          selector (manager, maximumInputs, maximumOutputs, lookAndFeel, h.settings.get())
    {
        setOpaque (false);
        setLookAndFeel (&lookAndFeel);

        brandLabel.setText ("vyrnox  |", dontSendNotification);
        brandLabel.setFont (makeMontserratBoldFont (16.0f));
        titleLabel.setText ("Audio Settings", dontSendNotification);
        titleLabel.setFont (makeMontserratMediumFont (16.0f));

        for (auto* label : { &brandLabel, &titleLabel })
        {
            label->setColour (Label::textColourId, headerText);
            label->setJustificationType (Justification::centredLeft);
            addAndMakeVisible (label);
        }

        addAndMakeVisible (selector);

        closeButton.setLookAndFeel (&lookAndFeel);
        ensureHoverAnimator (closeButton);
        closeButton.onClick = [this]
        {
            if (onClose)
                onClose();   // deletes this card: nothing may follow
            else if (auto* dialog = findParentComponentOfClass<DialogWindow>())
                dialog->exitModalState (0);
        };
        addAndMakeVisible (closeButton);

        resetButton.setLookAndFeel (&lookAndFeel);
        ensureHoverAnimator (resetButton);
        resetButton.onClick = [this] { selector.resetAudioSettings(); };
        addAndMakeVisible (resetButton);

        muteValue.addListener (this);

        // The mute button is only added here; resized knows whether it exists by checking whether
        // this card is its parent.
        if (holder.processorHasPotentialFeedbackLoop)
        {
            muteButton.setLookAndFeel (&lookAndFeel);
            muteButton.getProperties().set (StandaloneProperties::dangerWhenOn, true);
            ensureHoverAnimator (muteButton);
            muteButton.onClick = [this]
            {
                muteValue = ! (bool) muteValue.getValue();
                // The value's listeners hear of it only on a later message.
                updateMuteButton();
            };
            addAndMakeVisible (muteButton);
            updateMuteButton();
        }

        // A click leaves the keys with the panel (Escape closes it): a held
        // Return is never a reset or a mute toggled at every repeat.
        for (auto* button : { &muteButton, &resetButton, &closeButton })
        {
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }

        // The first size lays out the selector inside the minimum card; the second is taken from
        // the height the selector has after that layout.
        setSize (cardWidth, minimumCardHeight);
        setSize (getCardSize().getWidth(), getCardSize().getHeight());
    }

    StandaloneSettingsComponent::~StandaloneSettingsComponent()
    {
        muteValue.removeListener (this);

        // Each component is detached from lookAndFeel before that member is destroyed, so none
        // still refers to it.
        for (auto* button : { &muteButton, &resetButton, &closeButton })
            button->setLookAndFeel (nullptr);

        setLookAndFeel (nullptr);
    }

    Rectangle<int> StandaloneSettingsComponent::getCardSize() const
    {
        // resized leaves the selector the inner height less a 32-pixel header and a 48-pixel
        // footer, that is, the card height less 112. A card of 544 holds a selector of 432.
        return { cardWidth, jmax (minimumCardHeight, selector.getHeight() + 112) };
    }

    void StandaloneSettingsComponent::updateMuteButton()
    {
        const bool muted = (bool) muteValue.getValue();
        muteButton.setToggleState (muted, dontSendNotification);
        muteButton.setButtonText (muted ? "MUTED" : "LIVE");
        muteButton.repaint();
    }

    void StandaloneSettingsComponent::valueChanged (Value&)
    {
        updateMuteButton();
    }

    void StandaloneSettingsComponent::paint (Graphics& g)
    {
        drawCard (g, getLocalBounds().toFloat(), CardStyle());

        g.setColour (StandalonePalette::card.withAlpha ((uint8) 0xd9));
        // The header rule sits 48 pixels down, clamped so it never falls below a very short card.
        g.fillRect (cardPadding, jmin (getHeight(), 48), getWidth() - 2 * cardPadding, 1);
    }

    void StandaloneSettingsComponent::resized()
    {
        const int W = getWidth(), H = getHeight();
        // A and B are the inner width and height; they become zero rather than negative on a card
        // narrower or shorter than twice the padding.
        const int A = W > 2 * cardPadding ? W - 2 * cardPadding : 0;
        const int B = H > 2 * cardPadding ? H - 2 * cardPadding : 0;

        // The header takes up to 32 pixels, the footer up to 48, and the selector gets what
        // remains. With H = 544: B = 512, h = 32, f = 48, b = 432, and the footer starts at y =
        // 480.
        const int h = jmin (B, 32);
        const int f = jmin (B - h, 48);
        const int b = B - h - f;
        const int y = cardPadding + h + b;

        // The brand label is made as wide as its text, capped at the inner width, so the title
        // starts right after it.
        const int brandWidth = jmin (A, (int) std::ceil (brandLabel.getFont().getStringWidthFloat (brandLabel.getText())));
        brandLabel.setBounds (cardPadding, 8, brandWidth, h);
        titleLabel.setBounds (cardPadding + brandWidth, 8, A - brandWidth, h);

        // With A = W - 32, the close button's right edge lands at W - 16, one padding in from the
        // card's edge.
        closeButton.setBounds (A - 94, y + 8, 110, 32);

        const bool hasMute = muteButton.getParentComponent() == this;

        if (hasMute)
            muteButton.setBounds (cardPadding, y + 8, 110, 32);

        const int gapStart = hasMute ? muteButton.getRight() : cardPadding;
        // The reset button is centred in the space between the mute button, or the left padding,
        // and the close button. For W = 580 with mute: close x = 454, gap = 454 - 126 - 132 = 196,
        // so reset x = 224. A negative gap puts it flush against gapStart.
        const int gap = closeButton.getX() - gapStart - 132;
        resetButton.setBounds (gapStart + jmax (0, gap) / 2, y + 8, 132, 32);

        selector.setBounds (cardPadding, cardPadding + h, A, b);
    }

    void StandaloneSettingsComponent::childBoundsChanged (Component* child)
    {
        // Only the selector's size drives the card's height; other children are laid out by
        // resized alone.
        if (child != &selector)
            return;

        const auto size = getCardSize();
        setSize (size.getWidth(), size.getHeight());

        // A refresh may have resized the selector while the card kept its size;
        // the card's layout wins.
        resized();
    }

    //==============================================================================
    StandaloneSettingsHost::StandaloneSettingsHost (std::unique_ptr<StandaloneSettingsComponent> cardToShow,
                                                    std::function<void()> onCloseRequested)
        : onClose (std::move (onCloseRequested)),
          card (std::move (cardToShow))
    {
        setOpaque (false);
        setWantsKeyboardFocus (true);
        addAndMakeVisible (*card);

        card->onClose = [this]
        {
            if (onClose)
                onClose();
        };
    }

    StandaloneSettingsHost::~StandaloneSettingsHost() = default;

    void StandaloneSettingsHost::paint (Graphics& g)
    {
        g.fillAll (Colours::black.withAlpha ((uint8) 128));
    }

    void StandaloneSettingsHost::resized()
    {
        // A card that has no size yet is centred at 580 by 544.
        const int w = card->getWidth() > 0 ? card->getWidth() : defaultHostCardWidth;
        const int h = card->getHeight() > 0 ? card->getHeight() : defaultHostCardHeight;
        card->setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
    }

    bool StandaloneSettingsHost::keyPressed (const KeyPress& key)
    {
        if (key.getKeyCode() != KeyPress::escapeKey)
            return false;

        if (onClose)
            onClose();   // deletes this host

        return true;
    }

    void StandaloneSettingsHost::mouseUp (const MouseEvent& e)
    {
        // A release outside the card's bounds counts as a request to close.
        if (! card->getBounds().contains (e.getPosition()) && onClose)
            onClose();   // deletes this host
    }
}
