/*
 * Sets fixed colours for popup menus, text editors and text buttons, and resolves fonts to the
 * embedded Montserrat typefaces. A font with its own named typeface keeps it. Otherwise a bold
 * font gets Bold, a typeface name containing "Light" gets Light, and anything else gets Medium.
 * JUCE's default is used only when no embedded typeface is returned. Text buttons and popup menus
 * get fixed Montserrat fonts, while labels keep whatever font was set on them.
 */
#include "VyrGlobalLNF.h"

#include "EmbeddedFonts.h"

namespace vyrnox::presets
{
    VyrGlobalLNF::VyrGlobalLNF()
    {
        setColour (juce::PopupMenu::backgroundColourId,            juce::Colour::fromString ("FF4C4C4C"));
        setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour::fromString ("FF1C1C1C"));
        setColour (juce::PopupMenu::textColourId,                  juce::Colour::fromString ("FFF2F0E9"));
        setColour (juce::TextEditor::backgroundColourId,           juce::Colour::fromString ("FF2D2D2D"));
        setColour (juce::TextEditor::textColourId,                 juce::Colour::fromString ("FFF2F0E9"));
        setColour (juce::TextEditor::outlineColourId,              juce::Colours::transparentBlack);
        setColour (juce::TextEditor::focusedOutlineColourId,       juce::Colours::white);
        // Text buttons paint no fill of their own, because their button colour is transparent.
        setColour (juce::TextButton::buttonColourId,               juce::Colours::transparentBlack);
        setColour (juce::TextButton::textColourOnId,               juce::Colours::white);
        setColour (juce::TextButton::textColourOffId,              juce::Colours::white);
    }

    juce::Typeface::Ptr VyrGlobalLNF::getTypefaceForFont (const juce::Font& font)
    {
        // On Linux a font whose family the system lacks still yields a typeface,
        // one without a name: that counts as none.
        if (auto own = font.getTypefacePtr(); own != nullptr && own->getName().isNotEmpty())
            return own;

        // The bold test comes first, so a bold font whose name contains "Light" still resolves to
        // Bold.
        if (font.isBold())
            if (auto bold = getMontserratBoldTypeface())
                return bold;

        if (font.getTypefaceName().contains ("Light"))
            if (auto light = getMontserratLightTypeface())
                return light;

        if (auto medium = getMontserratMediumTypeface())
            return medium;

        return juce::LookAndFeel::getTypefaceForFont (font);
    }

    juce::Font VyrGlobalLNF::getTextButtonFont (juce::TextButton&, int)
    {
        return makeMontserratMediumFont (15.0f);
    }

    juce::Font VyrGlobalLNF::getPopupMenuFont()
    {
        return makeMontserratLightFont (21.0f);
    }

    juce::Font VyrGlobalLNF::getLabelFont (juce::Label& label)
    {
        // Each label is drawn in its own font, not in a look-wide default.
        return label.getFont();
    }
}
