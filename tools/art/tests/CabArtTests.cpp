// The cabs page's images, checked on the pixels the registry draws: each lamp
// picture is the background around its switch with the lamp lit, so the two
// meet without a seam; the fader thumbs are caps in the middle of their
// squares that leave the slot and scale around them visible, and the lit ones
// differ from the unlit one where the cap is.

#include "ArtKit.h"
#include "ArtRegistry.h"

#include "views/CabViewLayout.h"

#include <gtest/gtest.h>

namespace
{
    using namespace CabViewLayout;

    class CabArt : public ::testing::Test
    {
    protected:
        juce::Image render (const char* resourceName) const
        {
            const auto fileName = juce::String (resourceName).replace ("_png", ".png");

            for (const auto& e : cabs.entries)
                if (e.fileName == fileName)
                    return renderArt (e);

            throw std::runtime_error ("no entry " + fileName.toStdString());
        }

        static ArtPage cabPage()
        {
            for (auto& page : getProductArt())
                if (page.name == "cabs")
                    return page;

            throw std::runtime_error ("no cabs page");
        }

        juce::ScopedJuceInitialiser_GUI juce;
        const ArtPage cabs { cabPage() };
    };

    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()));
    }

    int brightness (juce::Colour c) { return juce::jmax (c.getRed(), c.getGreen(), c.getBlue()); }
}

TEST_F (CabArt, EachLampPictureIsTheBackgroundAroundItsSwitchWithTheLampLit)
{
    struct LampCase { const char* name; const char* resource; Box box; };

    const LampCase lamps[] = {
        { "EQ",    eqLampImage,    eqSwitch },
        { "UNMUD", unmudLampImage, unmudSwitch },
    };

    const auto background = render (backgroundImage);

    for (const auto& lamp : lamps)
    {
        SCOPED_TRACE (lamp.name);
        const auto picture = render (lamp.resource);
        ASSERT_EQ (picture.getWidth(), lamp.box.width * artScale);
        ASSERT_EQ (picture.getHeight(), lamp.box.height * artScale);

        const auto at = [&] (int x, int y) { return background.getPixelAt (lamp.box.x * artScale + x, lamp.box.y * artScale + y); };

        // Along the edges the two agree.
        int seam = 0;

        for (int x = 0; x < picture.getWidth(); ++x)
            for (int y : { 0, 1, picture.getHeight() - 2, picture.getHeight() - 1 })
                seam = juce::jmax (seam, channelDistance (picture.getPixelAt (x, y), at (x, y)));

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x : { 0, 1, picture.getWidth() - 2, picture.getWidth() - 1 })
                seam = juce::jmax (seam, channelDistance (picture.getPixelAt (x, y), at (x, y)));

        EXPECT_LE (seam, 2);

        // Inside, the lamp: a good deal brighter than the dark one.
        int brighter = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (brightness (picture.getPixelAt (x, y)) > brightness (at (x, y)) + 40)
                    ++brighter;

        EXPECT_GT (brighter, 400);
    }
}

TEST_F (CabArt, ThumbsAreCapsThatLeaveTheSlotAroundThemVisible)
{
    const auto off = render (thumbImage (Thumb::off));

    for (auto thumb : { Thumb::green, Thumb::white, Thumb::pink, Thumb::off })
    {
        SCOPED_TRACE (thumbImage (thumb));
        const auto picture = render (thumbImage (thumb));
        ASSERT_EQ (picture.getWidth(), thumbSize * artScale);
        ASSERT_EQ (picture.getHeight(), thumbSize * artScale);

        // The square's outer band is clear: the slot's scale shows there.
        const int band = 12 * artScale;
        int covered = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if ((x < band || y < band || x >= picture.getWidth() - band || y >= picture.getHeight() - band)
                    && picture.getPixelAt (x, y).getAlpha() > 8)
                    ++covered;

        EXPECT_EQ (covered, 0);

        // The cap itself is solid at the centre.
        EXPECT_EQ (picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2 - 10).getAlpha(), 255);

        // A lit thumb differs from the unlit one along its insert.
        if (thumb != Thumb::off)
        {
            const auto centre = juce::Point<int> (picture.getWidth() / 2, picture.getHeight() / 2);
            EXPECT_GT (channelDistance (picture.getPixelAt (centre.x, centre.y), off.getPixelAt (centre.x, centre.y)), 40);
        }
    }
}
