// The amps tab's images, checked on the pixels the registry draws: knob
// pictures that only turn their pointer, and lamp pictures that light their
// lamps without a visible box round them. (Where the faces put their knobs and
// lamps is checked by the amp view's own tests, on the page itself.)

#include "ArtKit.h"
#include "ArtRegistry.h"

#include <gtest/gtest.h>

namespace
{
    class AmpArt : public ::testing::Test
    {
    protected:
        juce::Image render (const juce::String& fileName) const
        {
            for (const auto& e : amp.entries)
                if (e.fileName == fileName)
                    return renderArt (e);

            throw std::runtime_error ("no entry " + fileName.toStdString());
        }

        static ArtPage ampPage()
        {
            for (auto& page : getProductArt())
                if (page.name == "amp")
                    return page;

            throw std::runtime_error ("no amp page");
        }

        juce::ScopedJuceInitialiser_GUI juce;
        const ArtPage amp { ampPage() };
    };

    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
    }

}

TEST_F (AmpArt, KnobPicturesTurnOnlyTheirPointer)
{
    for (const auto* name : { "QOR_AMP_KLEAN_KNOB.png", "QOR_AMP_6505_KNOB.png" })
    {
        SCOPED_TRACE (name);
        const auto knob = render (name);
        ASSERT_EQ (knob.getWidth(), knob.getHeight());
        const int n = knob.getWidth(), c = n / 2;

        // The pointer stands at twelve o'clock: the top of the knob differs
        // from its right side at the same distance.
        EXPECT_GT (channelDistance (knob.getPixelAt (c, c / 3), knob.getPixelAt (n - 1 - c / 3, c)), 40);
        EXPECT_EQ (knob.getPixelAt (c, c).getAlpha(), 255);

        // A quarter turn clockwise leaves every pixel away from the pointer's
        // two positions as it was.
        const int pointerReach = 8;
        int worst = 0;

        for (int y = 0; y < n; ++y)
        {
            for (int x = 0; x < n; ++x)
            {
                const bool nearPointer = (std::abs (x - c) <= pointerReach && y <= c)
                                      || (std::abs (y - c) <= pointerReach && x >= c - 1);

                if (! nearPointer)
                    worst = juce::jmax (worst, channelDistance (knob.getPixelAt (x, y), knob.getPixelAt (y, n - 1 - x)));
            }
        }

        EXPECT_LE (worst, 4);
    }
}

TEST_F (AmpArt, LampPicturesAreClearAtTheirEdges)
{
    // Drawn stretched over their click areas, they must not show as boxes.
    for (const auto* name : { "QOR_AMP_KLEAN_LED.png", "QOR_6505_POWER_ON.png", "QOR_6505_ALL_ON.png" })
    {
        SCOPED_TRACE (name);
        const auto lamp = render (name);
        int edgeAlpha = 0;

        for (int x = 0; x < lamp.getWidth(); ++x)
            edgeAlpha = juce::jmax (edgeAlpha, (int) lamp.getPixelAt (x, 0).getAlpha(), (int) lamp.getPixelAt (x, lamp.getHeight() - 1).getAlpha());

        for (int y = 0; y < lamp.getHeight(); ++y)
            edgeAlpha = juce::jmax (edgeAlpha, (int) lamp.getPixelAt (0, y).getAlpha(), (int) lamp.getPixelAt (lamp.getWidth() - 1, y).getAlpha());

        EXPECT_LE (edgeAlpha, 2);
    }
}
