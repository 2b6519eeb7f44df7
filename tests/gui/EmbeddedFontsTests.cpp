// The embedded typefaces, the font factories and the base look's typeface rule.

#include "GuiTestSupport.h"

#include "editor/EmbeddedFonts.h"
#include "editor/VyrGlobalLNF.h"
#include "processor/EmbeddedResources.h"

namespace
{
    // A typeface with an empty name counts as none, so a font made by name that resolved nothing
    // reads as null.
    juce::Typeface::Ptr typefaceOf (const juce::Font& font)
    {
        auto typeface = font.getTypefacePtr();
        return typeface != nullptr && typeface->getName().isNotEmpty() ? typeface : nullptr;
    }
}

TEST (EmbeddedFonts, EveryTypefaceLoadsOnceWithItsFamilyAndStyle)
{
    struct Row { juce::Typeface::Ptr (*getter)(); const char* family; const char* style; };
    const Row rows[] = {
        { getMontserratMediumTypeface, "Montserrat", "Medium" },
        { getMontserratLightTypeface,  "Montserrat", "Light" },
        { getMontserratBoldTypeface,   "Montserrat", "Bold" },
        { getJostTypeface,             "Jost",       "Black" },
    };

    for (const auto& row : rows)
    {
        auto typeface = row.getter();
        ASSERT_NE (typeface, nullptr) << row.family << " " << row.style;
        EXPECT_EQ (typeface->getName(), row.family);
        EXPECT_EQ (typeface->getStyle(), row.style);
        // Calling the getter a second time must return the very same object.
        EXPECT_EQ (typeface.get(), row.getter().get()) << "made once per process";
    }
}

TEST (EmbeddedFonts, FactoriesGiveTheTypefaceAtTheHeight)
{
    // Only the Bold factory's font is bold (from its typeface's style: JUCE 7
    // drops an attached typeface when a font's style is changed).
    struct Row { juce::Font (*factory)(float); juce::Typeface::Ptr (*getter)(); bool bold; };
    // Each factory is paired with its getter, so the font must carry exactly that typeface, not a
    // look-alike.
    const Row rows[] = {
        { makeMontserratMediumFont, getMontserratMediumTypeface, false },
        { makeMontserratLightFont,  getMontserratLightTypeface,  false },
        { makeMontserratBoldFont,   getMontserratBoldTypeface,   true },
        { makeJostFont,             getJostTypeface,             false },
    };

    for (const auto& row : rows)
    {
        auto font = row.factory (21.0f);
        EXPECT_FLOAT_EQ (font.getHeight(), 21.0f);
        EXPECT_EQ (font.getTypefacePtr().get(), row.getter().get());
        EXPECT_EQ (font.isBold(), row.bold) << font.getTypefaceName() << " " << font.getTypefaceStyle();
        EXPECT_FALSE (font.isItalic());
        // At height 21, seven capitals wider than 40 px (over 5.7 px each) show that the glyphs
        // have real advance widths.
        EXPECT_GT (font.getStringWidthFloat ("QORVANE"), 40.0f);
    }
}

TEST (EmbeddedFonts, DataFreeTypeRejectsGivesNoTypefaceAndNoCrash)
{
    // This real font supplies the pointer for the empty and truncated rows and the final check
    // that succeeds.
    auto medium = getEmbeddedResource ("MontserratMedium_ttf");
    ASSERT_NE (medium.data, nullptr);

    juce::MemoryBlock junk (4096);
    // Each byte is (i × 131 + 7) & 0xff, so i = 0, 1, 2 give 7, 138, 13, and the data is the same
    // on every run.
    for (size_t i = 0; i < junk.getSize(); ++i)
        junk[i] = (char) ((i * 131 + 7) & 0xff);

    struct Row { const char* what; const void* data; size_t size; };
    const Row rows[] = {
        { "no data",   nullptr, 0 },
        { "empty",     medium.data, 0 },
        { "junk",      junk.getData(), junk.getSize() },
        { "truncated", medium.data, 64 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (EmbeddedFonts::createTypefaceFromFontData (row.data, row.size), nullptr) << row.what;

    // The whole font loads, which shows the null results above come from the data and not from a
    // function that always fails.
    EXPECT_NE (EmbeddedFonts::createTypefaceFromFontData (medium.data, (size_t) medium.size), nullptr);
}

TEST (EmbeddedFonts, AMissingTypefaceFallsBackToTheDefaultSansSerif)
{
    // The bold flag must survive the fallback in both of its values.
    for (bool bold : { false, true })
    {
        auto font = EmbeddedFonts::makeFont (nullptr, 21.0f, bold);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_FLOAT_EQ (font.getHeight(), 21.0f);
        EXPECT_EQ (font.isBold(), bold);
    }
}

TEST (VyrGlobalLNF, TypefaceForFontFollowsItsOrder)
{
    vyrnox::presets::VyrGlobalLNF lnf;
    auto medium = getMontserratMediumTypeface();
    auto light = getMontserratLightTypeface();
    auto bold = getMontserratBoldTypeface();

    // Fonts made by name: the system has none of these families, so the font
    // itself resolves to no typeface and the look's rule decides.
    struct Row { const char* name; bool isBold; juce::Typeface* expected; };
    // The test expects "Somewhat Light" to get Light, so "Light" anywhere in the name selects it,
    // while a bold font gets Bold whatever its name.
    const Row rows[] = {
        { "Montserrat Light",  false, light.get() },
        { "Montserrat Light",  true,  bold.get() },   // the bold test comes first
        { "Montserrat Medium", false, medium.get() },
        { "Nonexistent Face",  false, medium.get() },
        { "Nonexistent Face",  true,  bold.get() },
        { "Somewhat Light",    false, light.get() },
    };

    for (const auto& row : rows)
    {
        juce::Font font (row.name, 20.0f, row.isBold ? juce::Font::bold : juce::Font::plain);
        // If the system had such a family, the font would resolve by itself and the row would not
        // reach the look's rule.
        ASSERT_EQ (typefaceOf (font), nullptr) << row.name << " unexpectedly exists on this system";
        EXPECT_EQ (lnf.getTypefaceForFont (font).get(), row.expected) << row.name << (row.isBold ? " bold" : "");
    }

    // A font that has a typeface keeps it.
    for (auto typeface : { medium, light, bold, getJostTypeface() })
        EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (typeface).withHeight (12.0f)).get(), typeface.get());
}

TEST (VyrGlobalLNF, ColoursAndFonts)
{
    vyrnox::presets::VyrGlobalLNF lnf;

    struct Row { int id; juce::uint32 argb; };
    const Row rows[] = {
        { juce::PopupMenu::backgroundColourId,            0xff4c4c4c },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff1c1c1c },
        { juce::PopupMenu::textColourId,                  0xfff2f0e9 },
        { juce::TextEditor::backgroundColourId,           0xff2d2d2d },
        { juce::TextEditor::textColourId,                 0xfff2f0e9 },
        { juce::TextEditor::outlineColourId,              0x00000000 },
        { juce::TextEditor::focusedOutlineColourId,       0xffffffff },
        { juce::TextButton::buttonColourId,               0x00000000 },
        { juce::TextButton::textColourOnId,               0xffffffff },
        { juce::TextButton::textColourOffId,              0xffffffff },
    };

    for (const auto& row : rows)
        EXPECT_EQ (lnf.findColour (row.id).getARGB(), row.argb) << "colour id 0x" << juce::String::toHexString (row.id);

    juce::TextButton button;
    // For a button height of 30 the test expects a font height of 15.
    auto buttonFont = lnf.getTextButtonFont (button, 30);
    EXPECT_EQ (buttonFont.getTypefacePtr().get(), getMontserratMediumTypeface().get());
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 15.0f);

    // The menu font has Light at height 21, which matches the height used by the factory tests
    // above.
    auto menuFont = lnf.getPopupMenuFont();
    EXPECT_EQ (menuFont.getTypefacePtr().get(), getMontserratLightTypeface().get());
    EXPECT_FLOAT_EQ (menuFont.getHeight(), 21.0f);

    juce::Label label;
    // The label's own Jost font at 33 must come back unchanged, so the look leaves both its
    // typeface and its height alone.
    label.setFont (makeJostFont (33.0f));
    EXPECT_EQ (lnf.getLabelFont (label).getTypefacePtr().get(), getJostTypeface().get());
    EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), 33.0f);
}
