// The pedals page's images, checked against the view's own layout: every
// picture the view loads is drawn, at the size the view expects, and the
// pictures laid over the board hide the painted state under them.

#include "ArtKit.h"
#include "ArtRegistry.h"

#include "views/PedalsViewLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    class PedalArt : public ::testing::Test
    {
    protected:
        // The entry for a resource name as the view loads it ("..._png").
        const ArtEntry* find (const juce::String& resourceName) const
        {
            for (const auto& e : pedals.entries)
                if (e.resourceName() == resourceName)
                    return &e;

            return nullptr;
        }

        juce::Image render (const juce::String& resourceName) const
        {
            const auto* e = find (resourceName);

            if (e == nullptr)
                throw std::runtime_error ("no entry " + resourceName.toStdString());

            return renderArt (*e);
        }

        static ArtPage pedalPage()
        {
            for (auto& page : getProductArt())
                if (page.name == "pedals")
                    return page;

            throw std::runtime_error ("no pedals page");
        }

        juce::ScopedJuceInitialiser_GUI juce;
        const ArtPage pedals { pedalPage() };
    };

    // Pixels within a radius of the image's centre whose alpha is below full.
    int seeThroughPixelsWithin (const juce::Image& image, float radius)
    {
        const auto cx = (float) image.getWidth() * 0.5f, cy = (float) image.getHeight() * 0.5f;
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (std::hypot ((float) x + 0.5f - cx, (float) y + 0.5f - cy) <= radius && image.getPixelAt (x, y).getAlpha() < 255)
                    ++count;

        return count;
    }

    // The alpha-weighted centre of the image's ink, in pixels.
    juce::Point<float> inkCentre (const juce::Image& image)
    {
        double sx = 0, sy = 0, weight = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto a = image.getPixelAt (x, y).getFloatAlpha();
                sx += a * ((double) x + 0.5);
                sy += a * ((double) y + 0.5);
                weight += a;
            }
        }

        return weight > 0 ? juce::Point<float> ((float) (sx / weight), (float) (sy / weight)) : juce::Point<float>();
    }
}

TEST_F (PedalArt, EveryPictureTheViewLoadsIsDrawnAtTheSizeItExpects)
{
    struct Expected
    {
        const char* resource;
        int width, height;
    };

    // Knob pictures at 121 px (the view draws them at 121 / 1.5 = 81 px), the
    // rest at twice their rectangle (the 56 x 64 KAMI lamp too, so it is not
    // squeezed into a square file).
    std::vector<Expected> expected { { PedalsLayout::backgroundImage, 1984, 1152 },
                                     { PedalsLayout::modeSwitchImage, 96, 96 } };

    for (const auto& pedal : PedalsLayout::pedals)
    {
        expected.push_back ({ pedal.knobImage, 121, 121 });
        expected.push_back ({ pedal.ledImage, pedal.led.width * 2, pedal.led.height * 2 });
        expected.push_back ({ pedal.pressedImage, pedal.pressedSwitch.width * 2, pedal.pressedSwitch.height * 2 });
    }

    EXPECT_EQ (pedals.entries.size(), expected.size()) << "nothing the view does not load";

    for (const auto& e : expected)
    {
        const auto* entry = find (e.resource);
        ASSERT_NE (entry, nullptr) << e.resource;
        const auto image = renderArt (*entry);
        EXPECT_EQ (image.getWidth(), e.width) << e.resource;
        EXPECT_EQ (image.getHeight(), e.height) << e.resource;
    }

    EXPECT_EQ (PedalsLayout::knobSizeForImage (121), 81);
}

TEST_F (PedalArt, PicturesOverTheBoardAreCentredOnTheirRectangles)
{
    // The view stretches each of these over its rectangle, whose centre is
    // where the board paints the part: the lamp, the footswitch, the switch.
    std::vector<juce::String> names { PedalsLayout::modeSwitchImage };

    for (const auto& pedal : PedalsLayout::pedals)
        for (auto* name : { pedal.knobImage, pedal.ledImage, pedal.pressedImage })
            names.push_back (name);

    for (const auto& name : names)
    {
        const auto image = render (name);
        const auto centre = inkCentre (image);
        const auto tolerance = (float) image.getWidth() * 0.02f;
        EXPECT_NEAR (centre.x, (float) image.getWidth() * 0.5f, tolerance) << name;
        EXPECT_NEAR (centre.y, (float) image.getHeight() * 0.5f, tolerance * 2.0f) << name;
    }
}

TEST_F (PedalArt, OverlaysHideThePaintedStateUnderThem)
{
    // A pressed footswitch covers the painted one out to its hex nut (22.5 px
    // at 1x, of its 48 px picture), so no raised cap shows round the pressed one.
    for (const auto& pedal : PedalsLayout::pedals)
    {
        const auto pressed = render (pedal.pressedImage);
        const auto pixelsPerUnit = (float) pressed.getWidth() / (float) pedal.pressedSwitch.width;
        EXPECT_EQ (seeThroughPixelsWithin (pressed, 18.0f * pixelsPerUnit), 0) << pedal.pressedImage;
    }

    // The MODERN switch covers the painted VINTAGE one: a solid band across
    // the middle of its 48 px rectangle, from one end of the slot to the other.
    const auto modern = render (PedalsLayout::modeSwitchImage);
    const auto unit = (float) modern.getWidth() / (float) PedalsLayout::modeSwitchArea.width;
    int holes = 0;

    for (int y = juce::roundToInt (16.0f * unit); y < juce::roundToInt (32.0f * unit); ++y)
        for (int x = juce::roundToInt (4.0f * unit); x < juce::roundToInt (44.0f * unit); ++x)
            holes += modern.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;

    EXPECT_EQ (holes, 0);
}

TEST_F (PedalArt, ALitLampIsRedAndBrightAtItsCentre)
{
    for (const auto& pedal : PedalsLayout::pedals)
    {
        const auto lamp = render (pedal.ledImage);
        const auto c = lamp.getPixelAt (lamp.getWidth() / 2, lamp.getHeight() / 2);
        EXPECT_EQ (c.getAlpha(), 255) << pedal.ledImage;
        EXPECT_GT (c.getRed(), 200) << pedal.ledImage;
        EXPECT_GT (c.getRed(), c.getBlue() + 40) << pedal.ledImage;
    }
}
