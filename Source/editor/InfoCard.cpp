/*
 * Builds the info panel: three buttons at fixed positions and a version label, drawn on a shadowed
 * rounded card. The manual and website buttons flash and then open their address through a
 * launcher shared by the whole process, which falls back to the default browser. The shortcuts
 * button flips the shortcut setting in the processor's state tree and copies the new value into a
 * property on the button before repainting it. All three buttons share one look-and-feel, which
 * the destructor detaches.
 */
#include "InfoCard.h"

#include "CardPainter.h"
#include "ControlCallbacks.h"
#include "EditorLooks.h"
#include "EmbeddedFonts.h"
#include "QorvaneAudioProcessorEditor.h"
#include "UiAnimations.h"

#include "processor/QorvaneAudioProcessor.h"

namespace
{
    const juce::Colour versionColour { 0xffd368ac };

    const juce::Rectangle<int> manualBounds    { 56, 152, 128, 32 };
    const juce::Rectangle<int> websiteBounds   { 56, 192, 128, 32 };
    const juce::Rectangle<int> shortcutsBounds { 56, 232, 128, 32 };
    const juce::Rectangle<int> versionBounds   { 16, 272, 208, 24 };

    constexpr auto shortcutLitProperty = "shortcutLit";

    // A function-local static, so every card shares one launcher. It starts empty, and an empty
    // launcher selects the browser.
    InfoCard::LinkLauncher& linkLauncher()
    {
        static InfoCard::LinkLauncher launcher;
        return launcher;
    }

    bool anyEmbeddedTypefaceMissing()
    {
        // If any one of the four faces fails to load, the version text gets a "*".
        return getMontserratLightTypeface() == nullptr || getMontserratMediumTypeface() == nullptr
            || getMontserratBoldTypeface() == nullptr || getJostTypeface() == nullptr;
    }

    CardStyle makeInfoCardStyle()
    {
        CardStyle style;
        // Only the shadow offsets and the corner radius differ from CardStyle's defaults.
        style.keyShadowOffsetY = 14.0f;
        style.ambientShadowOffsetY = 4.0f;
        style.cornerRadius = 16.0f;
        return style;
    }
}

void InfoCard::setLinkLauncher (LinkLauncher launcher)
{
    linkLauncher() = std::move (launcher);
}

juce::String InfoCard::makeVersionText (bool anyTypefaceMissing)
{
    // The version is the build's own, set once in the project's CMake file.
    return juce::String ("QORVANE") + " v" + JucePlugin_VersionString + (anyTypefaceMissing ? "*" : "");
}

InfoCard::InfoCard (QorvaneAudioProcessor& p)
    : processor (p)
{
    versionLabel.setFont (makeMontserratBoldFont (16.0f));
    versionLabel.setColour (juce::Label::textColourId, versionColour);
    versionLabel.setJustificationType (juce::Justification::centred);
    // The label takes no clicks, so presses on it reach the card.
    versionLabel.setInterceptsMouseClicks (false, false);
    versionLabel.setText (makeVersionText (anyEmbeddedTypefaceMissing()), juce::dontSendNotification);
    addAndMakeVisible (versionLabel);

    for (auto* button : { &manualButton, &websiteButton, &shortcutsButton })
    {
        addAndMakeVisible (*button);
        button->setLookAndFeel (&getInfoPanelButtonLookAndFeel());
        registerHover (*button, false);

        // A click leaves the keys where they were: Return is the host's, not a
        // second press of the button last clicked.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
    }

    // Read once at construction so that the lit state matches the stored setting when the card
    // opens; toggleShortcuts keeps it in step after that.
    shortcutsButton.getProperties().set (shortcutLitProperty,
        QorvaneAudioProcessorEditor::areShortcutsEnabled (processor.getValueTreeState().state));

    manualButton.onClick = [this]
    {
        startClickFlash (manualButton);
        openLink (manualAddress);
    };

    websiteButton.onClick = [this]
    {
        startClickFlash (websiteButton);
        openLink (websiteAddress);
    };

    shortcutsButton.onClick = [this] { toggleShortcuts(); };

    setSize (cardWidth, cardHeight);
}

InfoCard::~InfoCard()
{
    // A control held now ends its drag as it dies, with nothing of this
    // component left to run.
    clearControlCallbacks (*this);

    // Each button drops its pointer to the shared look-and-feel before the buttons are destroyed.
    for (auto* button : { &manualButton, &websiteButton, &shortcutsButton })
        button->setLookAndFeel (nullptr);
}

void InfoCard::openLink (const char* address)
{
    // The launcher, if one is set, replaces the browser entirely.
    const juce::URL url (address);

    // A browser that cannot be started is not reported.
    if (auto& launcher = linkLauncher())
        launcher (url);
    else
        url.launchInDefaultBrowser();
}

void InfoCard::toggleShortcuts()
{
    startClickFlash (shortcutsButton);

    auto& state = processor.getValueTreeState().state;
    // The current setting comes from the state tree, not from the button property, so the toggle
    // always flips the stored value.
    const auto enabled = ! QorvaneAudioProcessorEditor::areShortcutsEnabled (state);
    QorvaneAudioProcessorEditor::setShortcutsEnabled (state, enabled);

    // Set after the state changes, so the repaint that follows shows the new value.
    shortcutsButton.getProperties().set (shortcutLitProperty, enabled);
    shortcutsButton.repaint();
}

void InfoCard::paint (juce::Graphics& g)
{
    // Built once on the first paint and then shared by every card.
    static const auto style = makeInfoCardStyle();
    drawCard (g, getLocalBounds().toFloat(), style);
}

void InfoCard::resized()
{
    manualButton.setBounds (manualBounds);
    websiteButton.setBounds (websiteBounds);
    shortcutsButton.setBounds (shortcutsBounds);

    versionLabel.setVisible (true);
    versionLabel.setBounds (versionBounds);
}
