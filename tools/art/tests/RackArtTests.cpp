// The effects rack's images, checked on the pixels the registry draws: the
// switch pictures meet the background without a seam, show their own state
// where the background shows the other one, and the knobs are round pictures
// that leave the panel's scale visible around them.

#include "ArtKit.h"
#include "ArtRegistry.h"

#include "views/SFXViewLayout.h"

#include <gtest/gtest.h>

namespace
{
    using namespace SFXViewLayout;

    class RackArt : public ::testing::Test
    {
    protected:
        juce::Image render (const Picture& picture) const
        {
            const auto fileName = juce::String (picture.resource).dropLastCharacters (4) + ".png";

            for (const auto& e : rack.entries)
                if (e.fileName == fileName)
                    return renderArt (e);

            throw std::runtime_error ("no entry " + fileName.toStdString());
        }

        static ArtPage rackPage()
        {
            for (auto& page : getProductArt())
                if (page.name == "rack")
                    return page;

            throw std::runtime_error ("no rack page");
        }

        juce::ScopedJuceInitialiser_GUI juce;
        const ArtPage rack { rackPage() };
    };

    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()));
    }

    struct PictureCase
    {
        const char* name;
        Picture picture;
        Switch control;
    };

    const PictureCase switchPictures[] = {
        { "delay power on",      delaySwitchOn,        Switch::delayPower },
        { "reverb power on",     reverbSwitchOn,       Switch::reverbPower },
        { "chorus power on",     chorusSwitchOn,       Switch::chorusPower },
        { "delay output mono",   delayStereoMode,      Switch::delayStereoMode },
        { "delay sync lit",      delaySyncLampOn,      Switch::delaySync },
        { "delay chorus mod",    delayModChorus,       Switch::delayModMode },
        { "delay vibrato mod",   delayModVibrato,      Switch::delayModMode },
        { "chorus post lit",     chorusPositionLampOn, Switch::chorusPosition },
    };

    // Where a picture's pixel lands on the background's pixels: the page draws
    // it covering the switch's rectangle, aspect kept and centred, and the
    // background is the page at twice its size.
    juce::Point<int> onBackground (const Picture& picture, Box box, int x, int y)
    {
        const auto centre = box.toFloat().getCentre() * (float) artScale;
        const float scale = juce::jmax ((float) (box.width * artScale) / (float) picture.width,
                                        (float) (box.height * artScale) / (float) picture.height);
        return { juce::roundToInt (centre.x + ((float) x + 0.5f - (float) picture.width * 0.5f) * scale - 0.5f),
                 juce::roundToInt (centre.y + ((float) y + 0.5f - (float) picture.height * 0.5f) * scale - 0.5f) };
    }
}

TEST_F (RackArt, SwitchPicturesMeetTheBackgroundWithoutASeamAndDifferInside)
{
    const auto background = render (SFXViewLayout::background);

    for (const auto& c : switchPictures)
    {
        const auto image = render (c.picture);
        const auto box = rowOf (c.control).bounds;
        const auto visible = box.toRectangle() * artScale;

        int edgeMismatch = 0, edgePixels = 0, insideDifferent = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto at = onBackground (c.picture, box, x, y);

                if (! visible.contains (at))
                    continue;

                const auto distance = channelDistance (image.getPixelAt (x, y), background.getPixelAt (at.x, at.y));
                const bool nearEdge = ! visible.reduced (3).contains (at);

                if (nearEdge)
                {
                    ++edgePixels;
                    edgeMismatch += distance > 4 ? 1 : 0;
                }
                else
                {
                    insideDifferent += distance > 40 ? 1 : 0;
                }

                EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << c.name << " has a hole at " << x << ", " << y;

                if (image.getPixelAt (x, y).getAlpha() != 255)
                    return;
            }
        }

        EXPECT_GT (edgePixels, 0) << c.name;
        EXPECT_EQ (edgeMismatch, 0) << c.name << ": the picture's edge does not match the panel under it";

        // The lever, lamp or LED in the picture's state: the mode pictures
        // are both unlike the background only where their lever differs.
        if (c.picture.resource != delayModChorus.resource)
            EXPECT_GT (insideDifferent, 150) << c.name << " shows the same as the background";
    }
}

TEST_F (RackArt, TheTwoModulationPicturesThrowTheLeverOppositeWays)
{
    const auto chorus = render (delayModChorus);
    const auto vibrato = render (delayModVibrato);

    // The ball of the lever is light chrome: up for vibrato, down for chorus.
    const auto ballBrightness = [] (const juce::Image& image, int dy)
    {
        float best = 0.0f;
        const int cx = image.getWidth() / 2, cy = image.getHeight() / 2 + dy;

        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - 6; x <= cx + 6; ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());

        return best;
    };

    constexpr int leverReach = 19 * artScale;
    EXPECT_GT (ballBrightness (vibrato, -leverReach), ballBrightness (vibrato, leverReach) + 0.1f);
    EXPECT_GT (ballBrightness (chorus, leverReach), ballBrightness (chorus, -leverReach) + 0.1f);
}

TEST_F (RackArt, KnobsAreRoundAndLeaveTheirScaleVisible)
{
    for (const auto& picture : { delayKnob, reverbKnob, chorusKnob })
    {
        const auto image = render (picture);
        const auto centre = juce::Point<float> ((float) image.getWidth(), (float) image.getHeight()) * 0.5f;

        // Opaque at the middle, nothing beyond the knob's contact shadow: on
        // the page the scale starts 5 pixels outside the knob (80 / 60 of the
        // picture's units).
        EXPECT_EQ (image.getPixelAt ((int) centre.x, (int) centre.y).getAlpha(), 255) << picture.resource;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto distance = centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f });

                if (distance > 24.0f * (float) artScale)
                    EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << picture.resource << " at " << x << ", " << y;
            }
        }
    }
}
