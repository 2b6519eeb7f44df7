// The on/off button, the page base and the top bar's page buttons, driven with
// the mouse and read back from their pixels.

#include "GuiTestSupport.h"

#include "editor/EmbeddedFonts.h"
#include "editor/OnOffButton.h"
#include "editor/Palette.h"
#include "editor/TabButton.h"
#include "editor/TabView.h"
#include "editor/UiAnimations.h"
#include "support/ParameterHost.h"

namespace
{
    // A plug-in holding one switch, "cabOn".
    struct SwitchProcessor : ParameterHost
    {
        // The host is built with one boolean parameter, "cabOn", starting off.
        SwitchProcessor()
            : ParameterHost (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "cabOn", 1 }, "Cab On", false))
        {
        }

        void setSwitch (bool on)
        {
            // setValueNotifyingHost takes a normalised value, so 1 means on and 0 means off for a
            // bool parameter.
            state.getParameter ("cabOn")->setValueNotifyingHost (on ? 1.0f : 0.0f);
        }
    };

    // The pixel of the area that differs most from the background: the core of
    // the text drawn there.
    juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        // Distance is the sum of absolute red, green and blue differences from the background.
        auto distance = [background] (juce::Colour c)
        {
            return std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                   + std::abs (c.getBlue() - background.getBlue());
        };

        // Starting from the background means a blank area returns the background itself. The
        // strict comparison keeps the first of equally distant pixels.
        auto best = background;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (auto c = image.getPixelAt (x, y); distance (c) > distance (best))
                    best = c;

        return best;
    }

    // Whether a pixel is text of that colour over the background: the background
    // mixed with the colour by more than half, the same share in every channel.
    ::testing::AssertionResult isInkOf (juce::Colour pixel, juce::Colour background, juce::Colour ink)
    {
        // One row per channel, holding the pixel, background and ink values in that order.
        const int channels[3][3] = {
            { pixel.getRed(),   background.getRed(),   ink.getRed() },
            { pixel.getGreen(), background.getGreen(), ink.getGreen() },
            { pixel.getBlue(),  background.getBlue(),  ink.getBlue() },
        };

        int widest = 0;
        // Picks the channel where ink and background differ most, so the share below divides by
        // the largest span available.
        for (int i = 1; i < 3; ++i)
            if (std::abs (channels[i][2] - channels[i][1]) > std::abs (channels[widest][2] - channels[widest][1]))
                widest = i;

        // The share is how far the pixel sits from background toward ink. For example, background
        // 20, ink 220 and pixel 170 give 150/200 = 0.75.
        auto share = (float) (channels[widest][0] - channels[widest][1]) / (float) (channels[widest][2] - channels[widest][1]);
        // Over one half means the pixel is text core rather than an anti-aliased edge.
        auto fits = share > 0.5f;

        for (const auto& ch : channels)
            fits = fits && std::abs ((float) ch[1] + share * (float) (ch[2] - ch[1]) - (float) ch[0]) <= 4.0f;

        if (fits)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel " << pixel.toDisplayString (true) << " is not "
                                             << ink.toDisplayString (true) << " text over " << background.toDisplayString (true);
    }

    // A word in Montserrat Medium 18, centred over a plain fill of the size of
    // the reference image.
    juce::Image wordOnFill (const juce::Image& like, juce::Colour fill, const juce::String& word, juce::Colour ink)
    {
        // Same size as the button snapshot, so the two can be compared pixel by pixel in mismatch.
        juce::Image image (juce::Image::ARGB, like.getWidth(), like.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (fill);
        g.setFont (makeMontserratMediumFont (18.0f));
        g.setColour (ink);
        g.drawText (word, image.getBounds(), juce::Justification::centred, true);
        return image;
    }

    // The summed brightness difference over the middle of two images.
    float mismatch (const juce::Image& a, const juce::Image& b)
    {
        float sum = 0.0f;

        // Only the middle half of the rows is compared, skipping 12 columns at each side, so edges
        // and corners do not weigh on the result.
        for (int y = a.getHeight() / 4; y < a.getHeight() * 3 / 4; ++y)
            for (int x = 12; x < a.getWidth() - 12; ++x)
                sum += std::abs (a.getPixelAt (x, y).getBrightness() - b.getPixelAt (x, y).getBrightness());

        return sum;
    }

    juce::Image solidImage (juce::Colour colour, int w = 4, int h = 4)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // Encoded once and kept: the image cache knows image data by its address.
    const juce::MemoryBlock& quadrantPng()
    {
        // The static local is built on first call only, so every caller sees the same block at the
        // same address.
        static const juce::MemoryBlock png = []
        {
            // A 2 x 2 image with a distinct colour in each quadrant, so stretching can be checked
            // at each corner.
            juce::Image image (juce::Image::ARGB, 2, 2, true);
            image.setPixelAt (0, 0, juce::Colours::red);
            image.setPixelAt (1, 0, juce::Colours::lime);
            image.setPixelAt (0, 1, juce::Colours::blue);
            image.setPixelAt (1, 1, juce::Colours::yellow);

            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            return out.getMemoryBlock();
        }();

        return png;
    }
}

//==============================================================================
TEST (OnOffButton, ShowsTheParameterNotTheToggleState)
{
    const auto accent = juce::Colour::fromString ("#FFD90429");

    struct Row { const char* parameterID; bool parameterOn; bool toggle; bool showsOn; };
    // Each row sets the parameter and the toggle separately. The word must follow the parameter,
    // and an unknown ID shows off.
    const Row rows[] = {
        { "cabOn",     true,  true,  true },
        { "cabOn",     false, false, false },
        { "cabOn",     true,  false, true },   // attachment not yet synchronised
        { "cabOn",     false, true,  false },
        { "noSuchId",  true,  true,  false },  // a missing parameter reads as off
    };

    for (const auto& row : rows)
    {
        SwitchProcessor processor;
        processor.setSwitch (row.parameterOn);

        OnOffButton button (processor.state, row.parameterID);
        button.setSize (90, 40);
        GuiTest::showOnDesktop (button);
        // Moving the mouse away keeps the background at the idle panel colour.
        GuiTest::hoverAway (button);
        // The toggle is set after construction so it can disagree with the parameter.
        button.setToggleState (row.toggle, juce::dontSendNotification);

        auto image = GuiTest::snapshot (button);
        // Pixel (45, 3) is at the top centre, above the word, and serves as the local background.
        auto background = image.getPixelAt (45, 3);
        EXPECT_TRUE (GuiTest::coloursNear (background, Palette::panel, 1)) << row.parameterID;

        auto ink = row.showsOn ? juce::Colours::white : accent;
        // The search area, inset 12 by 6, covers the middle 66 x 28 where the word is drawn.
        EXPECT_TRUE (isInkOf (strongestInk (image, button.getLocalBounds().reduced (12, 6), background), background, ink))
            << row.parameterID << " on " << row.parameterOn << " toggle " << row.toggle;

        // The word itself: the button matches the word drawn on its own far
        // better than the other word.
        auto shown = mismatch (image, wordOnFill (image, background, row.showsOn ? "ON" : "OFF", ink));
        auto other = mismatch (image, wordOnFill (image, background, row.showsOn ? "OFF" : "ON", ink));
        // The word drawn must match at least five times better than the other word, which tells ON
        // from OFF, not just the colour.
        EXPECT_LT (shown * 5, other) << "shown " << shown << " other " << other;
    }
}

TEST (OnOffButton, ClickingFlipsTheBoundParameterAndTheWord)
{
    SwitchProcessor processor;
    OnOffButton button (processor.state, "cabOn");
    // The attachment binds the button to the parameter, so a click writes it.
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (processor.state, "cabOn", button);
    button.setSize (90, 40);
    GuiTest::showOnDesktop (button);

    auto inkNow = [&]
    {
        auto image = GuiTest::snapshot (button);
        return strongestInk (image, button.getLocalBounds().reduced (12, 6), image.getPixelAt (45, 3));
    };

    EXPECT_EQ (processor.state.getRawParameterValue ("cabOn")->load(), 0.0f);
    // The off word is reddish: its strongest pixel has red at least 60 above green.
    EXPECT_GT (inkNow().getRed(), inkNow().getGreen() + 60) << "red OFF";

    GuiTest::click (button, { 45.0f, 20.0f });
    EXPECT_EQ (processor.state.getRawParameterValue ("cabOn")->load(), 1.0f);
    EXPECT_TRUE (button.getToggleState());
    // White ink has equal channels, so red and green agree within 3.
    EXPECT_NEAR (inkNow().getRed(), inkNow().getGreen(), 3) << "white ON";

    GuiTest::click (button, { 45.0f, 20.0f });
    EXPECT_EQ (processor.state.getRawParameterValue ("cabOn")->load(), 0.0f);
}

TEST (OnOffButton, BackgroundFollowsHoverAndPress)
{
    SwitchProcessor processor;
    OnOffButton button (processor.state, "cabOn");
    button.setSize (90, 40);
    GuiTest::showOnDesktop (button);
    GuiTest::hoverAway (button);
    // Lets any fade from an earlier hover settle before the idle colour is read.
    tickHoverAmounts (0.2);

    auto fillAtTop = [&] { return GuiTest::snapshot (button).getPixelAt (45, 3); };
    EXPECT_TRUE (GuiTest::coloursNear (fillAtTop(), Palette::panel, 1)) << "idle";

    GuiTest::hoverAt (button, { 45.0f, 20.0f });
    // Half way at 0.075 means a linear fade over 0.15 in the same units.
    tickHoverAmounts (0.075);
    EXPECT_TRUE (GuiTest::coloursNear (fillAtTop(), Palette::panel.interpolatedWith (Palette::panelHover, 0.5f), 1)) << "half way";
    tickHoverAmounts (0.1);
    EXPECT_TRUE (GuiTest::coloursNear (fillAtTop(), Palette::panelHover, 1)) << "hovered";

    GuiTest::mouseDown (button, { 45.0f, 20.0f });
    // Pressing brightens the hovered fill by 0.05.
    EXPECT_TRUE (GuiTest::coloursNear (fillAtTop(), Palette::panelHover.brighter (0.05f), 1)) << "pressed";
    GuiTest::mouseUp (button, { 45.0f, 20.0f });

    // Corners are rounded with radius 12: the very corner stays clear.
    EXPECT_LT (GuiTest::snapshot (button).getPixelAt (0, 0).getAlpha(), 40);
}

//==============================================================================
TEST (TabView, WithoutAnImagePaintsBlack)
{
    struct Row { const char* what; const void* data; int size; };
    // Null data, a valid pointer with zero size, and bytes that are not an image must all leave
    // the page plain black.
    const Row rows[] = {
        { "no data",   nullptr, 0 },
        { "no size",   quadrantPng().getData(), 0 },
        { "not image", "definitely not a PNG", 20 },
    };

    for (const auto& row : rows)
    {
        TabView view (row.data, row.size);
        view.setSize (60, 40);
        auto image = GuiTest::snapshot (view);

        // Both corners and the centre must be opaque black.
        for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (30, 20), juce::Point<int> (59, 39) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), 0xff000000u) << row.what << " at " << p.toString();
    }
}

TEST (TabView, StretchesItsImageOverThePage)
{
    const auto& png = quadrantPng();
    TabView view (png.getData(), (int) png.getSize());
    view.setSize (300, 80); // a different aspect ratio from the 2 x 2 image

    auto image = GuiTest::snapshot (view);

    struct Row { juce::Point<int> at; juce::Colour expected; };
    // Each probe sits 4 pixels in from a corner of the 300 x 80 page, so each quadrant colour must
    // reach its own corner.
    const Row rows[] = {
        { { 4, 4 },     juce::Colours::red },
        { { 295, 4 },   juce::Colours::lime },
        { { 4, 75 },    juce::Colours::blue },
        { { 295, 75 },  juce::Colours::yellow },
    };

    for (const auto& row : rows)
        EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (row.at.x, row.at.y), row.expected, 2)) << row.at.toString();
}

//==============================================================================
namespace
{
    // Records the name of each callback in the order it fires.
    struct ClickLog
    {
        explicit ClickLog (TabButton& button)
        {
            button.onClick = [this] { events.add ("click"); };
            button.onDoubleClick = [this] { events.add ("double"); };
            button.onSecondaryClick = [this] { events.add ("secondary"); };
        }

        juce::StringArray events;
    };
}

TEST (TabButton, ClicksActOnPressAndReachTheirCallbacks)
{
    using Mods = juce::ModifierKeys;

    struct Row { const char* what; GuiTest::Mouse mouse; bool twice; const char* expected; };
    // Right-click and ctrl-click both count as secondary. A double-click logs two clicks before
    // the double.
    const Row rows[] = {
        { "left click",         {},                                                  false, "click" },
        { "right click",        { {}, Mods (Mods::rightButtonModifier) },            false, "secondary" },
        { "ctrl click",         { Mods (Mods::ctrlModifier) },                       false, "secondary" },
        { "left double-click",  {},                                                  true,  "click click double" },
    };

    for (const auto& row : rows)
    {
        TabButton button ("amps");
        button.setSize (60, 40);
        GuiTest::showOnDesktop (button);
        ClickLog log (button);

        GuiTest::mouseDown (button, { 30.0f, 20.0f }, row.mouse);
        // Checked before the release: secondary rows log "secondary" and the others "click", so
        // the action happens on the press.
        EXPECT_EQ (log.events.joinIntoString (" "), juce::String (row.expected) == "secondary" ? "secondary" : "click")
            << row.what << ": acts on the press";
        GuiTest::mouseUp (button, { 30.0f, 20.0f }, row.mouse);

        if (row.twice)
        {
            // Clears the first press so only the double-click sequence is compared.
            log.events.clear();
            GuiTest::doubleClick (button, { 30.0f, 20.0f }, row.mouse);
        }

        EXPECT_EQ (log.events.joinIntoString (" "), row.expected) << row.what;
    }

    // A button with no callbacks set must take a double-click and a right-click without anything
    // failing.
    TabButton silent ("sfx");
    silent.setSize (60, 40);
    GuiTest::showOnDesktop (silent);
    GuiTest::doubleClick (silent, { 30.0f, 20.0f });
    GuiTest::click (silent, { 30.0f, 20.0f }, { {}, Mods (Mods::rightButtonModifier) });
}

TEST (TabButton, BypassedPagesShowTheirOffIcon)
{
    const auto offColour = juce::Colour (0xff802020), onColour = juce::Colour (0xff20a040);

    TabButton button ("cabs");
    button.setSize (60, 40);
    GuiTest::showOnDesktop (button);
    GuiTest::hoverAway (button);
    tickHoverAmounts (0.2);

    // Without icons the button leaves its pixels transparent.
    EXPECT_EQ (GuiTest::snapshot (button).getPixelAt (30, 20).getAlpha(), 0) << "no icons, nothing drawn";

    // The first image is the off icon and the second the on icon, as the bypassed rows show.
    button.setIcons (solidImage (offColour), solidImage (onColour));

    struct Row { bool bypassed; bool selected; juce::Colour expected; };
    // Being bypassed alone picks the off icon, whether or not the page is selected.
    const Row rows[] = {
        { false, false, onColour },
        { false, true,  onColour },
        { true,  false, offColour },
        { true,  true,  offColour },
    };

    for (const auto& row : rows)
    {
        button.setBypassed (row.bypassed);
        button.setSelected (row.selected);
        auto image = GuiTest::snapshot (button);

        // Pixels near both corners and at the centre show the 4 x 4 icon stretched over the whole
        // button.
        for (auto p : { juce::Point<int> (1, 1), juce::Point<int> (30, 20), juce::Point<int> (58, 38) })
            EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (p.x, p.y), row.expected, 1))
                << "bypassed " << row.bypassed << " selected " << row.selected << " at " << p.toString();
    }
}

TEST (TabButton, HoverVeilOnlyWhileEnabled)
{
    const auto iconColour = juce::Colour (0xff204080);

    TabButton button ("pedals");
    button.setSize (60, 40);
    button.setIcons (solidImage (iconColour), solidImage (iconColour));
    GuiTest::showOnDesktop (button);

    GuiTest::hoverAt (button, { 30.0f, 20.0f });
    tickHoverAmounts (0.2);
    ASSERT_EQ (getHoverAmount (button, false), 1.0f);

    // Full hover lays white at alpha 38 (about 15%) over the icon.
    auto veiled = iconColour.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 38));
    EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (button).getPixelAt (30, 20), veiled, 1));

    // Zero time passes, so the amount stays fully hovered.
    tickHoverAmounts (0.0); // still fully hovered
    button.setEnabled (false);
    // A disabled button drops the veil at once, even though its hover amount has not faded.
    EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (button).getPixelAt (30, 20), iconColour, 1))
        << "disabled: no veil even before the fade";

    button.setEnabled (true);
    GuiTest::hoverAway (button);
    tickHoverAmounts (0.075);
    // Half way through the fade-out the veil is at alpha 19, half of 38.
    auto halfVeiled = iconColour.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 19));
    EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (button).getPixelAt (30, 20), halfVeiled, 1)) << "fading out";
}
