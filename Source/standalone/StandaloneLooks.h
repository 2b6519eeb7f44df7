#pragma once

#include "editor/VyrGlobalLNF.h"

namespace juce::qorvane_standalone
{
    // Text buttons of the banner and the settings card: rounded fills in the
    // standalone palette, blended by the hover animator's amount, with the
    // danger and accent variants chosen by the button's properties
    // ("dangerWhenOn", "dangerWhenOff", "accentWhenOff", "vyr_danger_alpha").
    class ButtonLookAndFeel : public vyrnox::presets::VyrGlobalLNF
    {
    public:
        ButtonLookAndFeel();

        void drawButtonBackground (Graphics&, Button&, const Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (Graphics&, TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // The settings card and everything in it: combo boxes and their menus,
    // toggles, labels, scroll bars and the input level meter. Text buttons are
    // handed to a ButtonLookAndFeel. Menus open inside the standalone window's
    // content rather than as desktop windows.
    class SettingsLookAndFeel : public vyrnox::presets::VyrGlobalLNF
    {
    public:
        SettingsLookAndFeel();

        void drawScrollbar (Graphics&, ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                            int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
        int getDefaultScrollbarWidth() override;

        void drawButtonBackground (Graphics&, Button&, const Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (Graphics&, TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        Font getTextButtonFont (TextButton&, int buttonHeight) override;
        void drawToggleButton (Graphics&, ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawTickBox (Graphics&, Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawPopupMenuBackground (Graphics&, int width, int height) override;
        void drawPopupMenuItem (Graphics&, const Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                                bool isTicked, bool hasSubMenu, const String& text, const String& shortcutKeyText,
                                const Drawable* icon, const Colour* textColour) override;
        Font getPopupMenuFont() override;
        void getIdealPopupMenuItemSize (const String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight) override;
        Component* getParentComponentForMenuOptions (const PopupMenu::Options&) override;
        void preparePopupMenuWindow (Component&) override;
        int getPopupMenuBorderSize() override;

        void drawComboBox (Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, ComboBox&) override;
        Font getComboBoxFont (ComboBox&) override;
        void positionComboBoxText (ComboBox&, Label&) override;
        PopupMenu::Options getOptionsForComboBoxPopupMenu (ComboBox&, Label&) override;

        void drawLabel (Graphics&, Label&) override;
        Font getLabelFont (Label&) override;

        void drawLevelMeter (Graphics&, int width, int height, float level) override;

        // Where this look opens a menu for the component: the content of the
        // standalone window it sits in, else its parent, else itself.
        static Component* getMenuParent (Component&);

        // How many of the meter's seven segments a level lights.
        static int getLitSegments (float level);

    private:
        ButtonLookAndFeel buttons;
    };
}
