#include "ReverbDevCard.h"

#include "editor/EmbeddedFonts.h"

namespace
{
    const juce::Colour cardFill     = juce::Colour::fromString ("#EE141414");
    const juce::Colour cardOutline  = juce::Colour::fromString ("#2EFFFFFF");
    const juce::Colour buttonColour = juce::Colour::fromString ("#FF2C2C2C");

    constexpr float cornerRadius = 16.0f;
    constexpr int margin = 18, topStripHeight = 42, titleWidth = 320, closeWidth = 110;
}

SFXView::ReverbDevCard::ReverbDevCard (QorvaneAudioProcessor& p, std::function<void()> closeCallback)
    : processor (p), onClose (std::move (closeCallback))
{
    juce::ignoreUnused (processor);

    titleLabel.setText ("REVERB DEV LAB", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (makeMontserratBoldFont (22.0f));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    addAndMakeVisible (closeButton);
    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };
    closeButton.setColour (juce::TextButton::buttonColourId, buttonColour);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

SFXView::ReverbDevCard::~ReverbDevCard() = default;

void SFXView::ReverbDevCard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (cardFill);
    g.fillRoundedRectangle (bounds, cornerRadius);

    const auto outline = bounds.reduced (1.0f);

    if (! outline.isEmpty())
    {
        g.setColour (cardOutline);
        g.drawRoundedRectangle (outline, cornerRadius, 1.0f);
    }
}

void SFXView::ReverbDevCard::resized()
{
    const int innerWidth = juce::jmax (getWidth() - 2 * margin, 0);
    const int innerHeight = juce::jmax (getHeight() - 2 * margin, 0);
    const int stripHeight = juce::jmin (innerHeight, topStripHeight);

    const int title = juce::jmin (innerWidth, titleWidth);
    titleLabel.setBounds (margin, margin, title, stripHeight);

    const int close = juce::jmax (0, juce::jmin (innerWidth - title, closeWidth));
    closeButton.setBounds (margin + innerWidth - close, margin, close, stripHeight);
}
