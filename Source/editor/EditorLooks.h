#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's stateless button looks. Each exists once per process and is
// shared by every editor the process opens, so none keeps anything per
// component: what varies comes from the button's own state and colour IDs, its
// component properties and the animation registry (hover amounts, flashes,
// crossfades).
//
// Get the shared instances from the accessors below, never construct your own
// for a component that outlives the call. Each accessor holds its look as a
// function-local static: it is made on first use (a LookAndFeel must not be
// built during static initialisation, before JUCE's colours exist) and goes at
// process exit, after every component that used it.

// The cabinet page's RANDO button: a fill only while hovered or pressed.
class RandoButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// Invisible hit areas: buttons and linear sliders whose parent draws them.
class NoDrawLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                           juce::Slider::SliderStyle, juce::Slider&) override {}
};

// The info card's buttons. Property "shortcutLit" (bool) turns the fill pink;
// a click flash (startClickFlash) brightens it for a moment.
class InfoPanelButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// Flat grey buttons (TUNER, mono/stereo, the advanced "+"/"-"). Properties:
// "roundTL", "roundTR", "roundBL", "roundBR" (bool, default true) choose the
// rounded corners, so two buttons can form a segmented pair; a toggled button
// gets a light overlay unless "suppressToggleOverlay" is set, and
// "invertToggleOverlay" shows it on the untoggled state instead.
class PresetSelectorButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// The amp page's text toggles: no background, white text when on, grey when
// off ("forceWhiteOffText" makes it white), a running colour crossfade wins.
class AdvancedAmpToggleButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// The shared instances, message thread only.
RandoButtonLookAndFeel& getRandoButtonLookAndFeel();
NoDrawLookAndFeel& getNoDrawLookAndFeel();
InfoPanelButtonLookAndFeel& getInfoPanelButtonLookAndFeel();
PresetSelectorButtonLookAndFeel& getPresetSelectorButtonLookAndFeel();
AdvancedAmpToggleButtonLookAndFeel& getAdvancedAmpToggleButtonLookAndFeel();
