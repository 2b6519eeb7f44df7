// The card painter: the Stack Blur, the shadow cache's keys and the card's
// pixels (clipped shadows, body gradient, graphics state).

#include "GuiTestSupport.h"

#include "editor/CardPainter.h"

#include <cmath>

namespace
{
    // Bytes per pixel for the three formats the tests use: ARGB 4, RGB 3, and 1 for anything else
    // (here SingleChannel). Every channel loop uses it, so each byte of a pixel gets written and
    // checked.
    int channelsOf (juce::Image::PixelFormat format)
    {
        return format == juce::Image::ARGB ? 4 : format == juce::Image::RGB ? 3 : 1;
    }

    // Raw bytes, so that the test sees exactly what the blur wrote (ARGB is
    // premultiplied; getPixelAt would unpremultiply).
    juce::uint8 byteAt (const juce::Image& image, int x, int y, int channel)
    {
        // getPixelPointer steps by the bitmap's pixel stride, so channel indexes bytes within one
        // pixel in memory order, not a named colour.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return data.getPixelPointer (x, y)[channel];
    }

    // Every channel of a pixel gets the same value. An ARGB pixel's colour bytes then equal its
    // alpha, which is a valid premultiplied colour.
    void fillBytes (juce::Image& image, std::function<juce::uint8 (int x, int y)> value)
    {
        // writeOnly, because every byte is overwritten below and the old contents are never read.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        const int channels = channelsOf (image.getFormat());

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                for (int c = 0; c < channels; ++c)
                    data.getPixelPointer (x, y)[c] = value (x, y);
    }

    // The blur worked out directly: a triangle kernel with weights
    // (r + 1 - |k|) / (r + 1)^2 along rows, then along columns, edges repeated,
    // each pass rounded down as the integer blur does.
    std::vector<int> referenceBlur (const std::vector<int>& in, int w, int h, int r)
    {
        // One separable pass; horizontal picks whether k moves x or y. The weights r+1-|k| for k
        // from -r to r add up to (r+1)^2, hence the divisor. Example r=1: weights 1,2,1 over 4, so
        // the row 0,4,8 gives (0+8+8)/4 = 4 in the middle.
        auto pass = [r] (const std::vector<int>& src, int w2, int h2, bool horizontal)
        {
            std::vector<int> out (src.size());
            const double divisor = (double) (r + 1) * (r + 1);

            for (int y = 0; y < h2; ++y)
                for (int x = 0; x < w2; ++x)
                {
                    double sum = 0;

                    for (int k = -r; k <= r; ++k)
                    {
                        // Clamping the sample index repeats the edge pixel. At x=0 with r=2, the
                        // samples at -2 and -1 both read column 0.
                        const int xs = horizontal ? juce::jlimit (0, w2 - 1, x + k) : x;
                        const int ys = horizontal ? y : juce::jlimit (0, h2 - 1, y + k);
                        sum += (r + 1 - std::abs (k)) * src[(size_t) (ys * w2 + xs)];
                    }

                    // floor truncates each pass. The column pass then works on the truncated row
                    // results, so the reference rounds at the same points as the integer blur.
                    out[(size_t) (y * w2 + x)] = (int) std::floor (sum / divisor);
                }

            return out;
        };

        // Rows first, then columns. The order matters only through the rounding between the two
        // passes.
        return pass (pass (in, w, h, true), w, h, false);
    }

    // The image starts cleared, then gets an opaque fill, so every pixel has a known value and any
    // later drawing that changes one shows up.
    juce::Image opaqueCanvas (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (colour);
        return image;
    }

    // Every decoration is made transparent, so only the body fill reaches the canvas and its
    // colours can be read without shadow, sheen or outline on top.
    CardStyle bodyOnlyStyle()
    {
        CardStyle style;
        style.keyShadowColour = juce::Colours::transparentBlack;
        style.ambientShadowColour = juce::Colours::transparentBlack;
        style.sheen = juce::Colours::transparentWhite;
        style.bottomShade = juce::Colours::transparentBlack;
        style.outline = juce::Colours::transparentWhite;
        return style;
    }
}

//==============================================================================
TEST (StackBlur, UniformImageKeepsItsValueAtEveryRadiusAndFormat)
{
    // 3 formats × 3 values × 254 radii on a 7x5 image, so most radii are far wider than the image
    // and edge repetition does nearly all the work. A uniform input must come back byte-exact, so
    // any error in the kernel's normalisation shows.
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
        for (int value : { 1, 128, 255 })
            for (int radius = 1; radius <= 254; ++radius)
            {
                // Created uninitialised; fillBytes overwrites every byte before the blur.
                juce::Image image (format, 7, 5, false);
                fillBytes (image, [value] (int, int) { return (juce::uint8) value; });

                stackBlur (image, radius);

                for (int c = 0; c < channelsOf (format); ++c)
                    for (auto [x, y] : { std::pair { 0, 0 }, { 3, 2 }, { 6, 4 } })
                        ASSERT_EQ (byteAt (image, x, y, c), value)
                            << "format " << (int) format << " radius " << radius << " channel " << c;
            }
}

TEST (StackBlur, MatchesTheTriangleKernelOnEveryChannel)
{
    constexpr int w = 61, h = 23;
    // A fixed seed, so a failure repeats with the same pixels.
    juce::Random random (1234);

    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
        for (int radius : { 1, 2, 3, 7, 17, 52, 254 })
        {
            juce::Image image (format, w, h, false);
            const int channels = channelsOf (format);
            // Per channel, an int copy of exactly what was written, to feed referenceBlur.
            std::vector<std::vector<int>> original ((size_t) channels, std::vector<int> ((size_t) (w * h)));

            {
                // The scope ends the BitmapData before stackBlur runs, so the writes are complete
                // when the blur reads the image.
                juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < channels; ++c)
                        {
                            // Each channel its own pattern, so crossed channels would show.
                            const int v = (c * 70 + random.nextInt (256 - c * 70));
                            // v lies in [c*70, 255]: channel 0 takes any byte, channel 3 only 210
                            // to 255. Each channel therefore has its own range.
                            data.getPixelPointer (x, y)[c] = (juce::uint8) v;
                            original[(size_t) c][(size_t) (y * w + x)] = v;
                        }
            }

            stackBlur (image, radius);

            for (int c = 0; c < channels; ++c)
            {
                // Each channel is checked on its own against the double-precision triangle kernel.
                // The tolerance of 2 leaves room for rounding differences from the integer blur.
                auto expected = referenceBlur (original[(size_t) c], w, h, radius);

                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_NEAR (byteAt (image, x, y, c), expected[(size_t) (y * w + x)], 2)
                            << "format " << (int) format << " radius " << radius
                            << " channel " << c << " at " << x << "," << y;
            }
        }
}

TEST (StackBlur, BlurredStepIsMonotoneAndABarStaysSymmetric)
{
    for (int radius : { 2, 5, 32, 52 })
    {
        // A dark-to-light step across the width: the blur never reverses it.
        juce::Image step (juce::Image::SingleChannel, 200, 3, false);
        // Columns 0 to 99 are 0 and columns 100 to 199 are 255, so the step lies between x=99 and
        // x=100.
        fillBytes (step, [] (int x, int) { return (juce::uint8) (x < 100 ? 0 : 255); });
        stackBlur (step, radius);

        // Only the middle row is checked. Edge repetition makes all three rows alike, so one row
        // shows any reversal.
        for (int x = 1; x < 200; ++x)
            ASSERT_GE (byteAt (step, x, 1, 0), byteAt (step, x - 1, 1, 0)) << "radius " << radius << " x " << x;

        // These two checks show that, at every radius, the blur moves both sides of the step:
        // column 99 rises above 0 and column 100 drops below 255.
        EXPECT_LT (byteAt (step, 99, 1, 0), 255);
        EXPECT_GT (byteAt (step, 100, 1, 0), 0);

        // A bar centred in an odd-sized image blurs to the same values on both sides.
        juce::Image bar (juce::Image::SingleChannel, 201, 201, true);
        // The bar spans |x-100| ≤ 20 and |y-100| ≤ 8, which is 41 by 17 pixels, centred in a
        // 201x201 image. The mirrors x→200-x and y→200-y map the pattern onto itself.
        fillBytes (bar, [] (int x, int y) { return (juce::uint8) (std::abs (x - 100) <= 20 && std::abs (y - 100) <= 8 ? 255 : 0); });
        stackBlur (bar, radius);

        for (int x = 0; x < 201; x += 3)
            for (int y = 0; y < 201; y += 7)
            {
                // Any lean in the kernel or an off-by-one in edge handling would break this
                // equality. Sampling every 3rd column and 7th row keeps the check cheap.
                ASSERT_EQ (byteAt (bar, x, y, 0), byteAt (bar, 200 - x, y, 0)) << "radius " << radius;
                ASSERT_EQ (byteAt (bar, x, y, 0), byteAt (bar, x, 200 - y, 0)) << "radius " << radius;
            }
    }
}

//==============================================================================
TEST (ShadowCache, TransparentShadowDrawsNothingAndIsNotCached)
{
    // An opaque white canvas, so a shadow drawn anywhere would change some pixel.
    auto canvas = opaqueCanvas (200, 200, juce::Colours::white);
    // The cache outlives each test, so the checks compare counts before and after rather than
    // absolute values.
    const auto entries = CardPainterDetail::getShadowCacheSize();

    {
        juce::Graphics g (canvas);
        // The arguments are area, corner, colour, blur, spread and offset, as in the layer test
        // below. With a transparent colour, neither a drawn pixel nor a new cache entry may
        // appear.
        drawCachedShadow (g, { 40.0f, 40.0f, 111.0f, 77.0f }, 10.0f, juce::Colours::transparentBlack, 12, 3.0f, 5.0f);
    }

    EXPECT_EQ (CardPainterDetail::getShadowCacheSize(), entries);

    for (int y = 0; y < 200; y += 4)
        for (int x = 0; x < 200; x += 4)
            ASSERT_EQ (canvas.getPixelAt (x, y).getARGB(), 0xffffffffu) << x << "," << y;
}

TEST (ShadowCache, KeysNormaliseBlurAndSize)
{
    const auto black = juce::Colours::black.withAlpha ((juce::uint8) 90);

    struct Row { const char* what; int width, height, blur; int sameAs; };
    // sameAs: the row whose image this one must share (-1: a new entry).
    const Row rows[] = {
        { "blur 2",                      131, 71,   2, -1 },
        { "blur 0 is keyed as 2",        131, 71,   0,  0 },
        { "blur 1 is keyed as 2",        131, 71,   1,  0 },
        { "negative blur is keyed as 2", 131, 71,  -5,  0 },
        { "blur 3 is its own",           131, 71,   3, -1 },
        { "one pixel taller",            131, 72,   2, -1 },
        { "one pixel wider",             132, 71,   2, -1 },
        { "zero size is keyed as 1x1",     0,  0,   4, -1 },
        { "1x1 with the same blur",        1,  1,   4,  7 },
    };

    // The returned references are kept by address. The same address means the same cache entry,
    // which is what sameAs checks.
    std::vector<const juce::Image*> images;

    for (const auto& row : rows)
    {
        const auto entries = CardPainterDetail::getShadowCacheSize();
        const auto renders = CardPainterDetail::getShadowRenderCount();

        // The corner and colour are fixed here, so within the rows only size and blur vary the
        // key.
        const auto& image = getShadowImage (row.width, row.height, 7.0f, black, row.blur);
        images.push_back (&image);

        // A new key must create one entry and render once; a shared key must do neither.
        if (row.sameAs < 0)
        {
            EXPECT_EQ (CardPainterDetail::getShadowCacheSize(), entries + 1) << row.what;
            EXPECT_EQ (CardPainterDetail::getShadowRenderCount(), renders + 1) << row.what;
        }
        else
        {
            EXPECT_EQ (&image, images[(size_t) row.sameAs]) << row.what;
            EXPECT_EQ (CardPainterDetail::getShadowCacheSize(), entries) << row.what;
            EXPECT_EQ (CardPainterDetail::getShadowRenderCount(), renders) << row.what;
        }

        // Margin of the effective blur on every side.
        const int margin = 2 * std::max (row.blur, 2) + 6;
        // Example: blur 3 gives a margin of 12, so the image is 131+24 = 155 wide. Zero size with
        // blur 4 gives a margin of 14 around 1x1, so it is 29 square.
        EXPECT_EQ (image.getWidth(), std::max (row.width, 1) + 2 * margin) << row.what;
        EXPECT_EQ (image.getHeight(), std::max (row.height, 1) + 2 * margin) << row.what;
    }

    // Corner and colour are part of the key too.
    const auto entries = CardPainterDetail::getShadowCacheSize();
    // A corner differing by 0.01 already makes a separate entry.
    EXPECT_NE (&getShadowImage (131, 71, 7.01f, black, 2), images[0]);
    EXPECT_NE (&getShadowImage (131, 71, 7.0f, black.withAlpha ((juce::uint8) 91), 2), images[0]);
    // The two calls above add exactly two entries, one for the corner and one for the colour.
    EXPECT_EQ (CardPainterDetail::getShadowCacheSize(), entries + 2);
}

TEST (ShadowCache, HugeBlurIsKeyedWithItsRadiusButBlurredAt254)
{
    const auto colour = juce::Colours::black.withAlpha ((juce::uint8) 200);
    const auto& image = getShadowImage (40, 30, 6.0f, colour, 300);

    // The margin comes from the requested 300, not from 254: 606 per side, so the image is 40+1212
    // = 1252 wide.
    const int margin = 2 * 300 + 6;
    ASSERT_EQ (image.getWidth(), 40 + 2 * margin);
    ASSERT_EQ (image.getHeight(), 30 + 2 * margin);

    // 254 is the radius the image is blurred at below, yet it maps to a different entry than 300.
    EXPECT_NE (&getShadowImage (40, 30, 6.0f, colour, 254), &image) << "300 keeps its own key";

    // The same shape is built by hand: a rounded rectangle placed at the margin, blurred at 254.
    juce::Image expected (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.setColour (colour);
        g.fillRoundedRectangle ((float) margin, (float) margin, 40.0f, 30.0f, 6.0f);
    }
    stackBlur (expected, 254);

    // Byte 3 of every 37th pixel in each direction must match the hand-built image exactly.
    for (int y = 0; y < image.getHeight(); y += 37)
        for (int x = 0; x < image.getWidth(); x += 37)
            ASSERT_EQ (byteAt (image, x, y, 3), byteAt (expected, x, y, 3)) << x << "," << y;

    // Even at the widest blur, the shape's centre keeps a non-zero value.
    EXPECT_GT (byteAt (image, margin + 20, margin + 15, 3), 0);
}

TEST (ShadowCache, LayerSitsOnItsAreaGrownBySpreadAndMovedByOffset)
{
    struct Row { int blur; float spread, offsetY; };
    // The blurs 0 and 1 test the lower limit; the other rows add spread and an offset up or down.
    const Row rows[] = { { 0, 0.0f, 0.0f }, { 1, 0.0f, 0.0f }, { 2, 3.0f, 7.0f }, { 5, 2.0f, -4.0f }, { 9, 6.0f, 12.0f } };

    for (const auto& row : rows)
    {
        juce::Image canvas (juce::Image::ARGB, 240, 240, true);
        const juce::Rectangle<float> area (80.0f, 70.0f, 60.0f, 40.0f);

        {
            juce::Graphics g (canvas);
            drawCachedShadow (g, area, 4.0f, juce::Colours::black, row.blur, row.spread, row.offsetY);
        }

        // The shape the layer should blur: area grown by spread, moved down.
        const int left   = juce::roundToInt (area.getX() - row.spread);
        // Example row {2, 3, 7}: left 77, right 77+66 = 143, top round(70-3+7) = 74, bottom 74+46
        // = 120, so the centre is (110, 97).
        const int right  = left + juce::roundToInt (area.getWidth() + 2 * row.spread);
        const int top    = juce::roundToInt (area.getY() - row.spread + row.offsetY);
        const int bottom = top + juce::roundToInt (area.getHeight() + 2 * row.spread);
        const int cx = (left + right) / 2, cy = (top + bottom) / 2;

        auto alpha = [&] (int x, int y) { return (int) byteAt (canvas, x, y, 3); };

        // Symmetric about the shape's centre, so the image was placed with its margin.
        for (int d = 1; d <= 6; ++d)
        {
            // right-1+d is the mirror of left-d about the shape. Equal values on both sides show
            // the margin was subtracted when placing the image.
            EXPECT_EQ (alpha (left - d, cy), alpha (right - 1 + d, cy)) << "blur " << row.blur << " d " << d;
            EXPECT_EQ (alpha (cx, top - d), alpha (cx, bottom - 1 + d)) << "blur " << row.blur << " d " << d;
        }

        // Each blur here is small next to half the shape's height, so the centre stays fully
        // covered.
        EXPECT_EQ (alpha (cx, cy), 255) << "blur " << row.blur;
        // Example: blur 9 checks left-12, which lies beyond any reach of the blur.
        EXPECT_EQ (alpha (left - row.blur - 3, cy), 0) << "blur " << row.blur;

        // Blur 0 and 1 are rendered as 2: the edge is soft, never a hard step.
        const int effective = std::max (row.blur, 2);
        // Even the rows with blur 0 or 1 must bleed outside the shape and fall short of full
        // coverage on its edge.
        EXPECT_GT (alpha (left - 1, cy), 0) << "blur " << row.blur;
        EXPECT_LT (alpha (left, cy), 255) << "blur " << row.blur;
        EXPECT_EQ (alpha (left - effective - 1, cy), 0) << "blur " << row.blur;
    }
}

//==============================================================================
TEST (CardPainter, RepaintsReuseTheCachedShadows)
{
    juce::Image canvas (juce::Image::ARGB, 500, 400, true);
    const juce::Rectangle<float> bounds (30.0f, 30.0f, 333.0f, 211.0f);

    const auto entries = CardPainterDetail::getShadowCacheSize();
    const auto renders = CardPainterDetail::getShadowRenderCount();

    {
        juce::Graphics g (canvas);
        // The default style draws two shadow layers, and this first paint must render both.
        drawCard (g, bounds, {});
    }

    EXPECT_EQ (CardPainterDetail::getShadowCacheSize(), entries + 2) << "the key and the ambient layer";
    EXPECT_EQ (CardPainterDetail::getShadowRenderCount(), renders + 2);

    for (int i = 0; i < 5; ++i)
    {
        juce::Graphics g (canvas);
        // Moving the card without resizing it keeps every key, so the five repaints add nothing.
        drawCard (g, bounds.translated (7.0f * (float) i, 3.0f), {});
    }

    EXPECT_EQ (CardPainterDetail::getShadowCacheSize(), entries + 2) << "same size elsewhere shares the images";
    EXPECT_EQ (CardPainterDetail::getShadowRenderCount(), renders + 2) << "no blur on repaint";

    {
        juce::Graphics g (canvas);
        // One pixel of height changes both keys, so the key and ambient layers each get a new
        // entry.
        drawCard (g, bounds.withHeight (bounds.getHeight() + 1.0f), {});
    }

    EXPECT_EQ (CardPainterDetail::getShadowCacheSize(), entries + 4) << "one pixel taller: its own pair";
}

TEST (CardPainter, ShadowsNeverShowOutsideTheRoundedShape)
{
    // An opaque mid-grey, so that both darkening and any change to an untouched pixel can be
    // measured.
    const auto background = juce::Colour (0xff8090a0);
    auto canvas = opaqueCanvas (400, 300, background);
    const juce::Rectangle<float> bounds (50.0f, 40.0f, 260.0f, 150.0f);

    CardStyle style;
    // A fully transparent body, so the shadow layers would show wherever drawn.
    style.fillTop = style.fillBottom = juce::Colours::transparentBlack;
    // Sheen, bottom shade and outline are also transparent, so any change inside the card comes
    // from the shadow layers.
    style.sheen = juce::Colours::transparentWhite;
    style.bottomShade = juce::Colours::transparentBlack;
    style.outline = juce::Colours::transparentWhite;

    {
        juce::Graphics g (canvas);
        drawCard (g, bounds, style);
    }

    // Outside the bounds, where the offset key shadow would fall, and the corner
    // pixels outside the corner radius.
    const juce::Point<int> untouched[] = {
        { 50, 200 }, { 180, 195 }, { 180, 230 }, { 300, 210 }, { 40, 100 }, { 320, 100 }, { 180, 30 },
        { 50, 40 }, { 52, 42 }, { 309, 40 }, { 307, 42 }, { 50, 189 }, { 52, 187 }, { 309, 189 }, { 307, 187 },
    };

    // The bounds span x 50 to 310 and y 40 to 190. The listed points lie outside them or on the
    // corner pixels, which the rounded shape leaves out.
    for (auto p : untouched)
        EXPECT_EQ (canvas.getPixelAt (p.x, p.y).getARGB(), background.getARGB()) << p.x << "," << p.y;

    // Inside, the layers do darken the card: most near its bottom, where the
    // downward offset puts the key shadow's body.
    const auto nearBottom = canvas.getPixelAt (180, 180);
    // Near the bottom, brightness drops by more than 0.1, and it drops further than near the top
    // at y=44.
    EXPECT_LT (nearBottom.getBrightness(), background.getBrightness() - 0.1f);
    EXPECT_LT (nearBottom.getBrightness(), canvas.getPixelAt (180, 44).getBrightness());
}

TEST (CardPainter, BodyGradientRunsFromFillTopToFillBottom)
{
    struct Row { juce::Colour top, bottom; };
    const Row rows[] = {
        { CardStyle().fillTop, CardStyle().fillBottom },
        { juce::Colour (0xffd02040), juce::Colour (0xff2040d0) },
    };

    for (const auto& row : rows)
    {
        juce::Image canvas (juce::Image::ARGB, 300, 300, true);
        const juce::Rectangle<float> bounds (20.0f, 20.0f, 240.0f, 240.0f);

        auto style = bodyOnlyStyle();
        style.fillTop = row.top;
        style.fillBottom = row.bottom;

        {
            juce::Graphics g (canvas);
            drawCard (g, bounds, style);
        }

        // y=21 is just inside the top at 20, and y=258 just inside the bottom at 260. Both ends
        // must match the fill colours within 4.
        EXPECT_TRUE (GuiTest::coloursNear (canvas.getPixelAt (140, 21), row.top, 4));
        EXPECT_TRUE (GuiTest::coloursNear (canvas.getPixelAt (140, 258), row.bottom, 4));
        // y=140 is 20 + 120, the card's vertical middle, so the colour there is halfway between
        // the two fills.
        EXPECT_TRUE (GuiTest::coloursNear (canvas.getPixelAt (140, 140), row.top.interpolatedWith (row.bottom, 0.5f), 4));
    }
}

TEST (CardPainter, LeavesTheGraphicsStateAsItFoundIt)
{
    juce::Image canvas (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (canvas);

    // The caller's clip is x 10 to 290 and y 10 to 190. drawCard must restore exactly this clip.
    g.reduceClipRegion (10, 10, 280, 180);
    g.setColour (juce::Colours::red);
    g.setOpacity (1.0f);
    const auto clipBefore = g.getClipBounds();

    drawCard (g, { 40.0f, 40.0f, 150.0f, 100.0f }, {});

    EXPECT_EQ (g.getClipBounds(), clipBefore);

    // The fill is still the caller's red, and the clip is no longer the card's shape.
    g.fillRect (0, 0, 300, 200);
    // (12,12) lies inside the caller's clip but outside the card. (41,41) lies inside the card's
    // bounds, near its corner.
    EXPECT_EQ (canvas.getPixelAt (12, 12).getARGB(), 0xffff0000u);
    EXPECT_EQ (canvas.getPixelAt (41, 41).getARGB(), 0xffff0000u);
    // (5,5) lies outside the caller's clip, so it stays fully transparent.
    EXPECT_EQ (canvas.getPixelAt (5, 5).getARGB(), 0u);
}

TEST (CardPainter, DegenerateBoundsPaintWithoutFault)
{
    juce::Image canvas (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (canvas);

    // Empty, tiny, and very flat bounds. A 2.5-pixel height is smaller than a usual corner radius.
    for (auto bounds : { juce::Rectangle<float> (10.0f, 10.0f, 0.0f, 0.0f),
                         juce::Rectangle<float> (10.0f, 10.0f, 2.0f, 1.0f),
                         juce::Rectangle<float> (10.0f, 10.0f, 40.0f, 2.5f) })
        drawCard (g, bounds, {});

    // (90,90) is well away from all three bounds and must stay transparent.
    EXPECT_EQ (canvas.getPixelAt (90, 90).getARGB(), 0u);
}
