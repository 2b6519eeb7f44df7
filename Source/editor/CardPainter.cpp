/*
 * Paints the floating cards. drawCard clips to the rounded shape, lays down two shadow layers,
 * then the body gradient, sheen, bottom shade and outline. Each shadow layer comes from a
 * process-wide map keyed by size, corner radius in hundredths, effective blur and ARGB. On a miss,
 * renderShadowImage fills a rounded rectangle on a transparent margin and runs stackBlur, which
 * passes blurRun over every row and then every column using multiplier tables built at compile
 * time.
 */
#include "CardPainter.h"

#include <array>
#include <map>
#include <tuple>

namespace
{
    // Stack Blur's multiplier and shift tables: for a radius r the weights of
    // one output pixel add up to (r + 1)^2, and (sum * mul[r]) >> shg[r]
    // divides by that. shg is the largest shift that keeps mul within 512, mul
    // the quotient rounded up, which yields the published tables
    // (512, 512, 456, 512, 328, ... and 9, 11, 12, 13, 13, ...).
    constexpr int maxBlurRadius = 254;

    struct BlurTables
    {
        std::array<juce::uint32, maxBlurRadius + 1> mul {};
        std::array<int, maxBlurRadius + 1> shg {};
    };

    constexpr BlurTables makeBlurTables()
    {
        BlurTables t;

        for (int r = 0; r <= maxBlurRadius; ++r)
        {
            // Worked example for r = 2: the divisor is 9, the loop stops at shift 12 (4096 <= 4608
            // < 8192), and mul = ceil (4096 / 9) = 456.
            const juce::uint64 divisor = (juce::uint64) (r + 1) * (juce::uint64) (r + 1);
            int shift = 0;

            while (((juce::uint64) 1 << (shift + 1)) <= 512 * divisor)
                ++shift;

            const juce::uint64 power = (juce::uint64) 1 << shift;
            // Rounding up returns a flat run of value v as exactly v: 2^shift exceeds 256 x
            // divisor, so the excess v x divisor stays below one step of the shift.
            t.mul[(size_t) r] = (juce::uint32) ((power + divisor - 1) / divisor);
            t.shg[(size_t) r] = shift;
        }

        return t;
    }

    constexpr BlurTables blurTables = makeBlurTables();

    // These pin the computed tables to known entries, so any change to the construction fails at
    // compile time.
    static_assert (blurTables.mul[0] == 512 && blurTables.mul[1] == 512 && blurTables.mul[2] == 456
                   && blurTables.mul[3] == 512 && blurTables.mul[4] == 328 && blurTables.mul[5] == 456
                   && blurTables.mul[6] == 335 && blurTables.mul[7] == 512 && blurTables.mul[8] == 405
                   && blurTables.mul[maxBlurRadius] == 259);
    static_assert (blurTables.shg[0] == 9 && blurTables.shg[1] == 11 && blurTables.shg[2] == 12
                   && blurTables.shg[3] == 13 && blurTables.shg[4] == 13 && blurTables.shg[5] == 14
                   && blurTables.shg[maxBlurRadius] == 24);

    constexpr int maxChannels = 4;
    constexpr int maxStackSize = 2 * maxBlurRadius + 1;

    // One pass of the blur over a run of n pixels, `step` bytes apart, for each
    // of `channels` bytes of a pixel. Pixels beyond both ends repeat the edge
    // pixel. Writes in place: the pixel read ahead of the output is always one
    // that has not been written yet.
    void blurRun (juce::uint8* first, int n, int step, int channels, int radius,
                  std::array<juce::uint8, (size_t) maxStackSize * maxChannels>& stack)
    {
        // The stack holds the 2r + 1 pixels under the kernel, whose weights form a triangle. For r
        // = 1 they are 1, 2, 1, which add up to 4 = (r + 1)^2.
        const int stackSize = 2 * radius + 1;
        const juce::uint64 mul = blurTables.mul[(size_t) radius];
        const int shg = blurTables.shg[(size_t) radius];
        const int last = n - 1;

        for (int c = 0; c < channels; ++c)
        {
            auto pixel = [&] (int i) -> juce::uint8& { return first[(size_t) i * (size_t) step + (size_t) c]; };
            auto slot  = [&] (int i) -> juce::uint8& { return stack[(size_t) i * maxChannels + (size_t) c]; };

            juce::uint64 sum = 0, sumIn = 0, sumOut = 0;

            const juce::uint32 edge = pixel (0);

            // Left half and centre: the edge pixel repeated r + 1 times with weights 1..r + 1.
            // sumOut holds the pixels that lose weight as the kernel moves.
            for (int i = 0; i <= radius; ++i)
            {
                slot (i) = (juce::uint8) edge;
                sum += edge * (juce::uint64) (i + 1);
                sumOut += edge;
            }

            // Right half with weights r..1, clamped to the last pixel for runs shorter than the
            // radius. sumIn holds the pixels that gain weight as the kernel moves.
            for (int i = 1; i <= radius; ++i)
            {
                const juce::uint32 p = pixel (juce::jmin (i, last));
                slot (i + radius) = (juce::uint8) p;
                sum += p * (juce::uint64) (radius + 1 - i);
                sumIn += p;
            }

            int stackPointer = radius;

            for (int x = 0; x < n; ++x)
            {
                pixel (x) = (juce::uint8) ((sum * mul) >> shg);

                // Subtracting sumOut, then adding sumIn after the incoming pixel joins, shifts the
                // whole triangle one pixel in constant time.
                sum -= sumOut;

                // The slot radius behind the centre holds the leftmost pixel, and the incoming
                // pixel reuses that slot.
                int oldest = stackPointer + stackSize - radius;
                if (oldest >= stackSize)
                    oldest -= stackSize;

                sumOut -= slot (oldest);

                const juce::uint32 incoming = pixel (juce::jmin (x + radius + 1, last));
                slot (oldest) = (juce::uint8) incoming;
                sumIn += incoming;
                sum += sumIn;

                if (++stackPointer >= stackSize)
                    stackPointer = 0;

                // The new centre stops gaining weight and starts losing it, so it moves from sumIn
                // to sumOut.
                const juce::uint32 centre = slot (stackPointer);
                sumOut += centre;
                sumIn -= centre;
            }
        }
    }

    struct ShadowKey
    {
        // The corner radius is stored in hundredths so that nearly equal floats share a key and
        // keys compare exactly.
        juce::int32 width, height, cornerTimes100, blur, argb;

        bool operator< (const ShadowKey& other) const
        {
            return std::tie (width, height, cornerTimes100, blur, argb)
                 < std::tie (other.width, other.height, other.cornerTimes100, other.blur, other.argb);
        }
    };

    // Process-wide and never evicted: a handful of card sizes repeat for the
    // whole run, and each must be blurred only once.
    std::map<ShadowKey, juce::Image>& shadowCache()
    {
        static std::map<ShadowKey, juce::Image> cache;
        return cache;
    }

    // Counts every render, both cache misses and direct calls to renderShadowImage.
    size_t shadowRenderCount = 0;

    // Cached shadows use a blur of at least 2. The margin is 2 x blur + 6, for example 110 for
    // blur 52; the 6 floor only matters for blurs of 0 or less passed straight to
    // renderShadowImage.
    int effectiveBlur (int blurRadius)  { return juce::jmax (blurRadius, 2); }
    int shadowMargin (int blurRadius)   { return juce::jmax (2 * blurRadius + 6, 6); }
}

void stackBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || radius < 1)
        return;

    // Clamped so the radius indexes within the tables and the stack array.
    radius = juce::jmin (radius, maxBlurRadius);

    // Any format other than ARGB or RGB is blurred as one byte per pixel.
    const int channels = image.getFormat() == juce::Image::ARGB ? 4
                       : image.getFormat() == juce::Image::RGB  ? 3
                                                                : 1;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    // One stack serves every run, because each run primes its own slots before reading them.
    std::array<juce::uint8, (size_t) maxStackSize * maxChannels> stack {};

    for (int y = 0; y < data.height; ++y)
        blurRun (data.getLinePointer (y), data.width, data.pixelStride, channels, radius, stack);

    for (int x = 0; x < data.width; ++x)
        blurRun (data.getPixelPointer (x, 0), data.height, data.lineStride, channels, radius, stack);
}

juce::Image renderShadowImage (int width, int height, float cornerRadius, juce::Colour colour, int blurRadius)
{
    ++shadowRenderCount;

    width = juce::jmax (width, 1);
    height = juce::jmax (height, 1);
    const int margin = shadowMargin (blurRadius);

    // The image is created cleared, so the margin is fully transparent before the rectangle is
    // filled.
    juce::Image image (juce::Image::ARGB, width + 2 * margin, height + 2 * margin, true, juce::NativeImageType());

    {
        // The inner scope ends the Graphics context before the blur reads the pixels.
        juce::Graphics g (image);
        g.setColour (colour);
        g.fillRoundedRectangle ((float) margin, (float) margin, (float) width, (float) height, cornerRadius);
    }

    // A blur of 0 or less leaves the filled rectangle sharp.
    if (image.isValid() && blurRadius > 0)
        stackBlur (image, juce::jlimit (2, maxBlurRadius, blurRadius));

    return image;
}

const juce::Image& getShadowImage (int width, int height, float cornerRadius, juce::Colour colour, int blurRadius)
{
    // The key carries the clamped size and effective blur, so blurs 0, 1 and 2 share one entry,
    // and the render receives key.blur.
    const ShadowKey key { juce::jmax (width, 1),
                          juce::jmax (height, 1),
                          juce::roundToInt (cornerRadius * 100.0f),
                          effectiveBlur (blurRadius),
                          (juce::int32) colour.getARGB() };

    auto& cache = shadowCache();
    auto found = cache.find (key);

    // std::map nodes never move on insertion, so the returned reference outlives later misses.
    if (found == cache.end())
        found = cache.emplace (key, renderShadowImage (key.width, key.height, cornerRadius, colour, key.blur)).first;

    return found->second;
}

void drawCachedShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius,
                       juce::Colour colour, int blurRadius, float spread, float offsetY)
{
    // Fully transparent layers are skipped before any image is rendered or cached.
    if (colour.getAlpha() == 0)
        return;

    // The image covers the area grown by spread on each side: a width of 200 with spread 8 gives
    // 216.
    const int width  = juce::jmax (juce::roundToInt (juce::jmax (area.getWidth()  + 2.0f * spread, 0.0f)), 1);
    const int height = juce::jmax (juce::roundToInt (juce::jmax (area.getHeight() + 2.0f * spread, 0.0f)), 1);

    const auto& image = getShadowImage (width, height, cornerRadius, colour, blurRadius);

    // The same margin as at render time places the image's rectangle at the area's corner minus
    // spread. For the key shadow (blur 52, spread 8, offset 16) x is area.x - 118, and y is 16
    // lower than that offset from area.y.
    const int margin = shadowMargin (effectiveBlur (blurRadius));
    const int x = juce::roundToInt (area.getX() - spread) - margin;
    const int y = juce::roundToInt (area.getY() - spread + offsetY) - margin;

    // The blurred alpha is a mask: the shadow takes the hue of the current fill.
    if (image.isValid() && ! g.isClipEmpty())
        g.drawImageAt (image, x, y, true);
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> bounds, const CardStyle& style)
{
    juce::Path shape;
    shape.addRoundedRectangle (bounds, style.cornerRadius);

    // Restores the clip and fill on return, as the header promises.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (shape);

    // Both shadow layers are painted inside the card's clip, beneath the translucent body fill.
    drawCachedShadow (g, bounds, style.cornerRadius, style.keyShadowColour, style.keyShadowRadius,
                      style.keyShadowSpread, style.keyShadowOffsetY);
    drawCachedShadow (g, bounds, style.cornerRadius, style.ambientShadowColour, style.ambientShadowRadius,
                      style.ambientShadowSpread, style.ambientShadowOffsetY);

    g.setGradientFill (juce::ColourGradient (style.fillTop, bounds.getTopLeft(),
                                             style.fillBottom, bounds.getBottomLeft(), false));
    g.fillRoundedRectangle (bounds, style.cornerRadius);

    // The sheen and shade sit 1.5 px inside the edge; each size is floored at 0 for tiny cards.
    const juce::Rectangle<float> inner (bounds.getX() + 1.5f, bounds.getY() + 1.5f,
                                        juce::jmax (bounds.getWidth() - 3.0f, 0.0f),
                                        juce::jmax (bounds.getHeight() - 3.0f, 0.0f));
    const float centreX = inner.getCentreX();

    // The sheen fades from the top over at most 46 % of the card's height.
    const float sheenHeight = juce::jmin (inner.getHeight(), 0.46f * bounds.getHeight());
    g.setGradientFill (juce::ColourGradient (style.sheen, centreX, inner.getY(),
                                             style.sheen.withAlpha (0.0f), centreX, inner.getY() + sheenHeight, false));
    g.fillRect (inner.withHeight (sheenHeight));

    // The shade darkens toward the bottom over at most 52 % of the height.
    const float shadeHeight = juce::jmin (inner.getHeight(), 0.52f * bounds.getHeight());
    const float shadeTop = inner.getBottom() - shadeHeight;
    g.setGradientFill (juce::ColourGradient (style.bottomShade.withAlpha (0.0f), centreX, shadeTop,
                                             style.bottomShade, centreX, shadeTop + shadeHeight, false));
    g.fillRect (inner.withY (shadeTop).withHeight (shadeHeight));

    g.setColour (style.outline);
    // Inset by half a pixel so that a one-pixel stroke, centred on the path, lies inside the
    // bounds.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                            juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                            juce::jmax (bounds.getHeight() - 1.0f, 0.0f),
                            style.cornerRadius, style.outlineThickness);
}

namespace CardPainterDetail
{
    // Hooks that let tests check cache hits against renders.
    size_t getShadowCacheSize()     { return shadowCache().size(); }
    size_t getShadowRenderCount()   { return shadowRenderCount; }
}
