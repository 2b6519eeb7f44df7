#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QorvaneAudioProcessor;

// The panel under the editor's info button: links to the manual and the web
// site, the SHORTCUTS switch (the instance's uiShortcutsEnabled, lit while on)
// and the version line. Made anew on every opening, so it shows the switch as
// it is now. Message thread only.
class InfoCard : public juce::Component
{
public:
    explicit InfoCard (QorvaneAudioProcessor&);
    ~InfoCard() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int cardWidth = 240;
    static constexpr int cardHeight = 312;

    static constexpr const char* manualAddress = "https://vyrnox.com/qorvane/manual";
    static constexpr const char* websiteAddress = "https://vyrnox.com";

    // How MANUAL and WEBSITE open their addresses, for every card of the
    // process: the default browser unless replaced (tests record the address
    // instead). An empty function restores the browser.
    using LinkLauncher = std::function<void (const juce::URL&)>;
    static void setLinkLauncher (LinkLauncher);

    // "QORVANE v<version>", with "*" appended when an embedded typeface is
    // missing (the editor then draws with a stand-in font).
    static juce::String makeVersionText (bool anyTypefaceMissing);

    const juce::Label& getVersionLabel() const noexcept { return versionLabel; }
    juce::TextButton& getManualButton() noexcept        { return manualButton; }
    juce::TextButton& getWebsiteButton() noexcept       { return websiteButton; }
    juce::TextButton& getShortcutsButton() noexcept     { return shortcutsButton; }

private:
    static void openLink (const char* address);
    void toggleShortcuts();

    QorvaneAudioProcessor& processor;
    juce::Label versionLabel;
    juce::TextButton manualButton { "MANUAL" }, websiteButton { "WEBSITE" }, shortcutsButton { "SHORTCUTS" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoCard)
};
