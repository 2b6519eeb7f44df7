// The editor shell's images, checked on the pixels the registry draws.

#include "ArtKit.h"
#include "ArtRegistry.h"

#include <gtest/gtest.h>

namespace
{
    // Each test gets a fresh fixture, and `juce` is declared before `editor`, so the GUI
    // initialiser is already running when `editorPage()` fills the page.
    class EditorArt : public ::testing::Test
    {
    protected:
        // The first entry whose fileName matches exactly wins. A missing name throws, so the test
        // fails instead of checking an empty image. The returned reference lives as long as the
        // fixture.
        const ArtEntry& entry (const juce::String& fileName) const
        {
            for (const auto& e : editor.entries)
                if (e.fileName == fileName)
                    return e;

            throw std::runtime_error ("no entry " + fileName.toStdString());
        }

        juce::Image render (const juce::String& fileName) const { return renderArt (entry (fileName)); }

        // Returns a copy of the registry page named "editor", and throws if there is no such page.
        static ArtPage editorPage()
        {
            for (auto& page : getProductArt())
                if (page.name == "editor")
                    return page;

            throw std::runtime_error ("no editor page");
        }

        juce::ScopedJuceInitialiser_GUI juce;
        const ArtPage editor { editorPage() };
    };

    // Compares bounds, then every pixel's alpha exactly. Colour is ignored, so the ON and OFF
    // icons may differ only in colour.
    bool sameShape (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getAlpha() != b.getPixelAt (x, y).getAlpha())
                    return false;

        return true;
    }

    // The opaque pixels' colour, averaged and weighted by alpha.
    juce::Colour inkColour (const juce::Image& image)
    {
        // Weighting by alpha means transparent pixels add nothing. For example, red 200 at alpha 1
        // and red 100 at alpha 0.5 average to 250 / 1.5 = 166.
        double r = 0, g = 0, b = 0, weight = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const auto a = c.getFloatAlpha();
                r += a * c.getRed();
                g += a * c.getGreen();
                b += a * c.getBlue();
                weight += a;
            }
        }

        // An image with no ink at all returns transparentBlack rather than dividing by zero.
        if (weight <= 0)
            return juce::Colours::transparentBlack;

        return juce::Colour ((juce::uint8) (r / weight), (juce::uint8) (g / weight), (juce::uint8) (b / weight));
    }

    // Alpha is ignored: only the worst of the three colour channels counts.
    int largestChannelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()));
    }
}

TEST_F (EditorArt, TabIconsShowOneShapeLitWhenThePagePlaysAndDimWhenBypassed)
{
    // Builds names such as QOR_ICON_PED_ON.png; each page needs both files, or render throws.
    for (const auto* page : { "PED", "AMP", "CAB", "SFX" })
    {
        const auto on = render (juce::String ("QOR_ICON_") + page + "_ON.png");
        const auto off = render (juce::String ("QOR_ICON_") + page + "_OFF.png");

        EXPECT_TRUE (sameShape (on, off)) << page;
        EXPECT_LE (largestChannelDistance (inkColour (on), ArtKit::Colours::iconOn), 2) << page;
        EXPECT_LE (largestChannelDistance (inkColour (off), ArtKit::Colours::iconOff), 2) << page;
        // This checks only the two palette constants, so it gives the same result on every pass.
        EXPECT_GT (ArtKit::Colours::iconOn.getBrightness() - ArtKit::Colours::iconOff.getBrightness(), 0.4f);
    }
}

TEST_F (EditorArt, GlyphsAreWhollyInsideTheirImages)
{
    // Transparent margins all round: nothing is cut off where the product
    // stretches the image over its button, and the button shows round it.
    for (const auto& e : editor.entries)
    {
        // Opaque entries fill their image to the border by design, so the margin rule does not
        // apply to them.
        if (e.opaque)
            continue;

        const auto image = renderArt (e);
        int edgeInk = 0, ink = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto alpha = image.getPixelAt (x, y).getAlpha();
                // The border is one pixel wide. Any alpha above zero there counts as edge ink,
                // while body ink needs alpha above 128.
                const auto onEdge = x == 0 || y == 0 || x == image.getWidth() - 1 || y == image.getHeight() - 1;
                ink += alpha > 128 ? 1 : 0;
                edgeInk += onEdge && alpha > 0 ? 1 : 0;
            }
        }

        EXPECT_EQ (edgeInk, 0) << e.fileName;
        // Integer division: a 64 x 64 image needs more than 4096 / 20 = 204 inked pixels.
        EXPECT_GT (ink, image.getWidth() * image.getHeight() / 20) << e.fileName << " is nearly empty";
    }
}

TEST_F (EditorArt, BackgroundIsADarkBandEndingInAHairlineWhereThePagesBegin)
{
    const auto background = render ("QOR_Z0_BG.png");
    // 144 layout units, converted to art pixels.
    constexpr int pagesTop = 144 * artScale;  // the tab views cover everything below

    auto rowBrightness = [&] (int y)
    {
        float sum = 0.0f;

        for (int x = 0; x < background.getWidth(); ++x)
            sum += background.getPixelAt (x, y).getBrightness();

        return sum / (float) background.getWidth();
    };

    // The middle row of the band stands for the band's level.
    const auto band = rowBrightness (pagesTop / 2);
    EXPECT_LT (band, 0.2f);                               // dark charcoal
    EXPECT_GT (rowBrightness (pagesTop - 1), band + 0.02f); // the lit hairline, still above the pages
    EXPECT_LT (rowBrightness (pagesTop - 3), band);         // its dark groove

    // Quiet: no pixel of the open band strays far from its row.
    for (int y = 8; y < 60; y += 13)
    {
        const auto row = rowBrightness (y);

        for (int x = 0; x < background.getWidth(); x += 7)
            EXPECT_LT (std::abs (background.getPixelAt (x, y).getBrightness() - row), 0.06f) << x << ", " << y;
    }
}
