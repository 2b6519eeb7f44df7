#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look a dialog host sets on itself, and so on everything inside it: every
// label and text button in Montserrat Medium, rounded text fields that show an
// outline only while focused, and slim translucent scroll-bar thumbs without a
// track. It keeps no per-component state; one instance serves every editor.
class VyrQorDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    juce::Font getLabelFont (juce::Label&) override;
};

// The process-wide instance, made on first use (message thread) and destroyed
// at exit. Made lazily because JUCE's look-and-feel constructor needs JUCE's
// own colour constants, which a static of another unit may not yet have.
VyrQorDialogLookAndFeel& getVyrQorDialogLookAndFeel();
