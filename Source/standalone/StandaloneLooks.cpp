/*
 * Two look-and-feels for the standalone window's chrome. ButtonLookAndFeel draws rounded buttons
 * whose colour depends on properties their owners set on them: accent, danger when on or off, and
 * a danger strength. The banner sets and animates these properties. SettingsLookAndFeel colours
 * the settings panel's controls and draws toggles, tick boxes, combo boxes, labels, scrollbars,
 * popup menus and a seven-segment level meter. It passes buttons on to its own ButtonLookAndFeel
 * member and opens its menus as children of the window's content.
 */
#include "StandaloneLooks.h"

#include "HoverAnimator.h"
#include "StandalonePalette.h"
#include "editor/EmbeddedFonts.h"

namespace juce::qorvane_standalone
{
    namespace
    {
        // Disabled fills keep 0x73 of 255, about 45% opacity; disabled text keeps 0x66, 40%.
        constexpr uint8 disabledFillAlpha = 0x73;
        constexpr uint8 disabledTextAlpha = 0x66;
        constexpr float buttonCornerRadius = 12.0f;
        constexpr int meterSegments = 7;
        // The meter has seven segments with a 5-pixel gap between each pair, so six gaps take 30
        // pixels.
        constexpr float meterGap = 5.0f;

        Font standaloneFont()
        {
            return makeMontserratMediumFont (15.0f);
        }

        bool flag (const Component& c, const Identifier& name)
        {
            // A property that was never set reads as false.
            return (bool) c.getProperties().getWithDefault (name, false);
        }
    }

    //==============================================================================
    ButtonLookAndFeel::ButtonLookAndFeel()
    {
        setColour (TextButton::textColourOffId, Colours::white);
        setColour (TextButton::textColourOnId, Colours::white);
    }

    void ButtonLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour&,
                                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        using namespace StandaloneProperties;

        // Accent buttons start from the accent pair of colours, all others from the plain button
        // pair.
        const bool accent = flag (button, accentWhenOff);
        auto base  = accent ? StandalonePalette::accent      : StandalonePalette::button;
        auto hover = accent ? StandalonePalette::accentHover : StandalonePalette::buttonHover;

        const bool on = button.getToggleState();

        // The danger mix applies when the flag matching the toggle state is set; a button with
        // both flags is always in danger colours.
        if ((flag (button, dangerWhenOn) && on) || (flag (button, dangerWhenOff) && ! on))
        {
            // A missing strength counts as full; the stored double is clamped to 0 to 1, so 0
            // leaves the base colour and 1 gives pure danger.
            auto d = jlimit (0.0f, 1.0f, (float) (double) button.getProperties().getWithDefault (dangerAlpha, 1.0));
            base  = base.interpolatedWith (StandalonePalette::danger, d);
            hover = hover.interpolatedWith (StandalonePalette::dangerHover, d);
        }

        // The hover mix is applied on top of any danger mix. A pressed button counts as hovered
        // and is brightened a little more.
        auto colour = base.interpolatedWith (hover, getHoverAmount (button, shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown));

        if (shouldDrawButtonAsDown)
            colour = colour.brighter (0.04f);

        // The alpha is replaced, not multiplied: enabled buttons are opaque, disabled ones about
        // 45%.
        colour = colour.withAlpha (button.isEnabled() ? (uint8) 0xff : disabledFillAlpha);

        g.setColour (colour);
        g.fillRoundedRectangle (button.getLocalBounds().toFloat(), buttonCornerRadius);
    }

    void ButtonLookAndFeel::drawButtonText (Graphics& g, TextButton& button, bool, bool)
    {
        // The text is always white, at 40% when disabled.
        g.setColour (button.isEnabled() ? Colours::white : Colours::white.withAlpha (disabledTextAlpha));
        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.drawText (button.getButtonText(), button.getLocalBounds(), Justification::centred, false);
    }

    //==============================================================================
    SettingsLookAndFeel::SettingsLookAndFeel()
    {
        setColour (Label::textColourId,                      StandalonePalette::text);
        setColour (Label::backgroundColourId,                Colours::transparentBlack);
        setColour (TextButton::textColourOffId,              Colours::white);
        setColour (TextButton::textColourOnId,               Colours::white);
        setColour (ComboBox::backgroundColourId,             StandalonePalette::control);
        setColour (ComboBox::textColourId,                   Colours::white);
        setColour (ComboBox::outlineColourId,                Colours::transparentBlack);
        setColour (ComboBox::focusedOutlineColourId,         StandalonePalette::accent);
        setColour (ComboBox::arrowColourId,                  Colours::white);
        setColour (PopupMenu::backgroundColourId,            StandalonePalette::control);
        setColour (PopupMenu::textColourId,                  Colours::white);
        setColour (PopupMenu::highlightedTextColourId,       Colours::white);
        setColour (PopupMenu::highlightedBackgroundColourId, StandalonePalette::buttonHover);
        setColour (ListBox::backgroundColourId,              StandalonePalette::list);
        setColour (ListBox::outlineColourId,                 Colours::transparentBlack);
        setColour (ScrollBar::trackColourId,                 StandalonePalette::buttonHover);
        setColour (ScrollBar::thumbColourId,                 StandalonePalette::accent.withAlpha ((uint8) 0xd9));
        setColour (ToggleButton::textColourId,               StandalonePalette::text);
        setColour (ToggleButton::tickColourId,               StandalonePalette::accent);
        setColour (ToggleButton::tickDisabledColourId,       StandalonePalette::textDim);
    }

    void SettingsLookAndFeel::drawScrollbar (Graphics& g, ScrollBar&, int x, int y, int width, int height,
                                             bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
    {
        // A thumb under one pixel draws nothing; no track is painted here at all.
        if (thumbSize < 1)
            return;

        // The thumb is inset 2 pixels on each side: in the 10-pixel vertical bar, that leaves 6
        // pixels of width.
        Rectangle<int> thumb = isScrollbarVertical
            ? Rectangle<int> (x + 2, thumbStartPosition + 2, jmax (0, width - 4), jmax (0, thumbSize - 4))
            : Rectangle<int> (thumbStartPosition + 2, y + 2, jmax (0, thumbSize - 4), jmax (0, height - 4));

        g.setColour (StandalonePalette::accent.withAlpha ((uint8) 0xd9));
        g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
    }

    int SettingsLookAndFeel::getDefaultScrollbarWidth()
    {
        return 10;
    }

    void SettingsLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour& backgroundColour,
                                                    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        // Settings buttons are drawn exactly as banner buttons, including any danger or accent
        // properties.
        buttons.drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    }

    void SettingsLookAndFeel::drawButtonText (Graphics& g, TextButton& button,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        buttons.drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    }

    Font SettingsLookAndFeel::getTextButtonFont (TextButton& button, int buttonHeight)
    {
        return VyrGlobalLNF::getTextButtonFont (button, buttonHeight);
    }

    void SettingsLookAndFeel::drawToggleButton (Graphics& g, ToggleButton& button, bool, bool)
    {
        // The box column is at most 24 pixels wide. A 200 by 24 button gets a 20 by 20 box at (2,
        // 2), a 16 by 16 fill at (4, 4) when on, and text from x 24 over 176 pixels.
        auto s = (float) jmin (button.getWidth(), 24);
        auto h = (float) button.getHeight();

        g.setColour (StandalonePalette::control);
        g.fillRoundedRectangle (2.0f, 2.0f, jmax (0.0f, s - 4.0f), jmax (0.0f, h - 4.0f), 6.0f);

        if (button.getToggleState())
        {
            g.setColour (StandalonePalette::accent);
            g.fillRoundedRectangle (4.0f, 4.0f, jmax (0.0f, s - 8.0f), jmax (0.0f, h - 8.0f), 4.0f);
        }
        else if (button.isMouseOver())
        {
            g.setColour (Colours::white.withAlpha ((uint8) 0x14));
            g.fillRoundedRectangle (3.0f, 3.0f, jmax (0.0f, s - 6.0f), jmax (0.0f, h - 6.0f), 5.0f);
        }

        g.setColour (button.findColour (ToggleButton::textColourId));
        g.setFont (standaloneFont());
        g.drawText (button.getButtonText(), Rectangle<float> (s, 0.0f, jmax (0.0f, (float) button.getWidth() - s), h),
                    Justification::centredLeft, false);
    }

    // This is the same nested look as the toggle: a filled box, an accent fill 2 pixels inside
    // when ticked, or a faint white wash 1 pixel inside on hover.
    void SettingsLookAndFeel::drawTickBox (Graphics& g, Component& component, float x, float y, float w, float h,
                                           bool ticked, bool, bool, bool)
    {
        g.setColour (StandalonePalette::control);
        g.fillRoundedRectangle (x, y, jmax (0.0f, w), jmax (0.0f, h), 6.0f);

        if (ticked)
        {
            g.setColour (StandalonePalette::accent);
            g.fillRoundedRectangle (x + 2.0f, y + 2.0f, jmax (0.0f, w - 4.0f), jmax (0.0f, h - 4.0f), 4.0f);
        }
        else if (component.isMouseOver (false))
        {
            g.setColour (Colours::white.withAlpha ((uint8) 0x14));
            g.fillRoundedRectangle (x + 1.0f, y + 1.0f, jmax (0.0f, w - 2.0f), jmax (0.0f, h - 2.0f), 5.0f);
        }
    }

    void SettingsLookAndFeel::drawPopupMenuBackground (Graphics& g, int width, int height)
    {
        g.setColour (StandalonePalette::control);
        // The rounded corners show through only because the menu window is made non-opaque and its
        // border is zero.
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
    }

    void SettingsLookAndFeel::drawPopupMenuItem (Graphics& g, const Rectangle<int>& area, bool isSeparator, bool isActive,
                                                 bool isHighlighted, bool isTicked, bool hasSubMenu, const String& text,
                                                 const String&, const Drawable*, const Colour* textColour)
    {
        // Separators are a one-pixel line, inset 10 pixels at each end, at mid-height.
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

        if (isSeparator)
        {
            g.setColour (StandalonePalette::buttonHover);
            g.fillRect (x + 10, y + h / 2, jmax (0, w - 20), 1);
            return;
        }

        const int innerHeight = jmax (0, h - 4);

        if (isHighlighted && isActive)
        {
            g.setColour (StandalonePalette::buttonHover);
            // The highlight is inset 6 pixels at the sides and 2 at top and bottom, and is drawn
            // only for an active item.
            g.fillRoundedRectangle (Rectangle<int> (x + 6, y + 2, jmax (0, w - 12), innerHeight).toFloat(), 8.0f);
        }

        auto colour = textColour != nullptr ? *textColour : Colours::white;

        if (! isActive)
            colour = colour.withAlpha (disabledTextAlpha);

        g.setColour (colour);
        g.setFont (getPopupMenuFont());

        // The text area is inset 18 pixels at each side. At w = 200, tw starts at 164; a tick
        // takes 18 from the left and 18 from the right, leaving 128.
        int tx = x + 18;
        int tw = jmax (0, w - 36);

        if (isTicked)
        {
            const int k = jmin (tw, 18);
            // The tick dot is 8 pixels, centred in the tick column and in the item's inner height.
            g.fillEllipse ((float) tx + (float) k / 2.0f - 4.0f, (float) (y + 2) + (float) innerHeight / 2.0f - 4.0f, 8.0f, 8.0f);
            tx += k;
            // The same width comes off the right, so the centred text keeps equal margins.
            tw -= k + jmin (tw - k, 18);
        }

        if (hasSubMenu)
            tw -= jmin (tw, 16);

        g.drawText (text, Rectangle<int> (tx, y + 2, jmax (0, tw), innerHeight), Justification::centred, true);
    }

    Font SettingsLookAndFeel::getPopupMenuFont()
    {
        return standaloneFont();
    }

    void SettingsLookAndFeel::getIdealPopupMenuItemSize (const String& text, bool isSeparator, int standardMenuItemHeight,
                                                         int& idealWidth, int& idealHeight)
    {
        VyrGlobalLNF::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);

        if (isSeparator)
        {
            // Separators are 10 pixels high and items 30, whatever the base class proposed; items
            // also get 42 pixels of extra width.
            idealHeight = 10;
        }
        else
        {
            idealHeight = 30;
            idealWidth += 42;
        }
    }

    Component* SettingsLookAndFeel::getMenuParent (Component& component)
    {
        // The menu parent is the content of the top-level DocumentWindow, if there is one;
        // otherwise the component's parent, and lastly the component itself. Giving a menu a
        // parent makes it a child component inside the window rather than a window of its own.
        if (auto* window = dynamic_cast<DocumentWindow*> (component.getTopLevelComponent()))
            if (auto* content = window->getContentComponent())
                return content;

        if (auto* parent = component.getParentComponent())
            return parent;

        return &component;
    }

    Component* SettingsLookAndFeel::getParentComponentForMenuOptions (const PopupMenu::Options& options)
    {
        if (auto* target = options.getTargetComponent())
            return getMenuParent (*target);

        // Without a target component, the options' own parent is kept as it is.
        return options.getParentComponent();
    }

    void SettingsLookAndFeel::preparePopupMenuWindow (Component& window)
    {
        window.setOpaque (false);
    }

    int SettingsLookAndFeel::getPopupMenuBorderSize()
    {
        return 0;
    }

    void SettingsLookAndFeel::drawComboBox (Graphics& g, int width, int height, bool isButtonDown,
                                            int, int, int, int, ComboBox& box)
    {
        const bool over = isButtonDown || box.isMouseOver (true);
        const auto w = (float) width, h = (float) height;

        // The fill moves from the control colour towards hover while the box is hovered or its
        // button is down. Disabled boxes use the same 45% fill alpha as buttons.
        auto fill = StandalonePalette::control.interpolatedWith (StandalonePalette::buttonHover, getHoverAmount (box, over));
        g.setColour (fill.withAlpha (box.isEnabled() ? (uint8) 0xff : disabledFillAlpha));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, buttonCornerRadius);

        // An accent outline, 1.4 pixels wide, marks only the box that currently has the keys.
        if (Component::getCurrentlyFocusedComponent() == &box)
        {
            g.setColour (StandalonePalette::accent);
            g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, buttonCornerRadius, 1.4f);
        }

        Path arrow;
        // The chevron spans 10 pixels, from 23 to 13 pixels in from the right edge, centred
        // vertically.
        arrow.startNewSubPath (w - 23.0f, h / 2.0f - 2.5f);
        arrow.lineTo (w - 18.0f, h / 2.0f + 3.0f);
        arrow.lineTo (w - 13.0f, h / 2.0f - 2.5f);

        g.setColour (Colours::white.withAlpha (box.isEnabled() ? 0.95f : 0.35f));
        g.strokePath (arrow, PathStrokeType (1.8f, PathStrokeType::curved, PathStrokeType::rounded));
    }

    Font SettingsLookAndFeel::getComboBoxFont (ComboBox&)
    {
        return standaloneFont();
    }

    void SettingsLookAndFeel::positionComboBoxText (ComboBox& box, Label& label)
    {
        // The label starts 8 pixels in and stops 28 pixels short of the right edge, which keeps it
        // clear of the chevron.
        label.setBounds (8, 1, box.getWidth() - 36, box.getHeight() - 2);
        label.setFont (standaloneFont());
        label.setColour (Label::textColourId, Colours::white);
        label.setJustificationType (Justification::centred);
    }

    PopupMenu::Options SettingsLookAndFeel::getOptionsForComboBoxPopupMenu (ComboBox& box, Label& label)
    {
        return VyrGlobalLNF::getOptionsForComboBoxPopupMenu (box, label).withParentComponent (getMenuParent (box));
    }

    void SettingsLookAndFeel::drawLabel (Graphics& g, Label& label)
    {
        // Nothing is drawn while the label is being edited; no background or outline is ever drawn
        // here.
        if (label.isBeingEdited())
            return;

        g.setColour (label.findColour (Label::textColourId));
        g.setFont (standaloneFont());
        g.drawText (label.getText(), label.getLocalBounds(), label.getJustificationType(), false);
    }

    Font SettingsLookAndFeel::getLabelFont (Label&)
    {
        return standaloneFont();
    }

    int SettingsLookAndFeel::getLitSegments (float level)
    {
        // roundToInt takes halves to the even neighbour: 3.5 lights 4, 2.5 lights 2.
        return jlimit (0, meterSegments, roundToInt (jlimit (0.0f, 1.0f, level) * (float) meterSegments));
    }

    void SettingsLookAndFeel::drawLevelMeter (Graphics& g, int width, int height, float level)
    {
        const int lit = getLitSegments (level);
        // Segments sit inside a 1-pixel margin. At width 100 and height 12, each is (98 - 30) / 7,
        // about 9.7 pixels wide and 10 high, with a corner radius of min(4, 4.4) = 4.
        const auto e = (float) jmax (0, height - 2);
        const auto f = ((float) jmax (0, width - 2) - meterGap * (meterSegments - 1)) / (float) meterSegments;

        // A meter too small to fit all segments draws nothing.
        if (f <= 0.0f || e <= 0.0f)
            return;

        const auto radius = jmin (0.4f * e, 0.45f * f);

        for (int i = 0; i < meterSegments; ++i)
        {
            Colour colour = StandalonePalette::control;

            if (i < lit)
                colour = i == meterSegments - 1 ? StandalonePalette::danger : StandalonePalette::text;

            g.setColour (colour);
            g.fillRoundedRectangle (1.0f + (float) i * (f + meterGap), 1.0f, f, e, radius);
        }
    }
}
