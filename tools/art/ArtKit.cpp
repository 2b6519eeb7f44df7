/*
 * Draws textured hardware art (metal, vinyl covering, woven cloth, paint, screws, vents, knobs,
 * LEDs, pedal bodies and footswitches) into a juce::Graphics, along with the text and line helpers
 * they use. The procedural fills all follow one path: deviceArea turns the shape's bounds into
 * physical pixels, noise from a seeded Prng goes into Field grids that are blurred and normalised,
 * and paintPixels shades an image pixel by pixel and draws it back clipped to the shape. Shadows
 * and bevels build their effect from masks and even-odd rims, and they too are sized in device
 * pixels. The same name passed to seedFor always gives the same seed, so textures repeat from one
 * paint to the next. Text that is too small, lines that are too thin and labels that do not fit
 * throw RuleBroken.
 */
#include "ArtKit.h"

#include "editor/EmbeddedFonts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ArtKit
{
    namespace
    {
        constexpr float pi = juce::MathConstants<float>::pi;

        // Rounds to the nearest integer and clamps to a channel byte, so 300.4 gives 255 and -3.0
        // gives 0.
        juce::uint8 toByte (float v) noexcept
        {
            return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v));
        }

        // The colour moved by delta (a share of full scale) on every channel.
        juce::Colour shifted (juce::Colour c, float delta) noexcept
        {
            // For example, a delta of 0.1 adds 25.5 to each channel, so a red of 100 becomes
            // 125.5, which rounds to 126. Alpha is left as it is.
            const auto d = delta * 255.0f;
            return juce::Colour (toByte ((float) c.getRed() + d), toByte ((float) c.getGreen() + d),
                                 toByte ((float) c.getBlue() + d), c.getAlpha());
        }

        // The colour with every channel multiplied by factor.
        juce::Colour scaled (juce::Colour c, float factor) noexcept
        {
            return juce::Colour (toByte ((float) c.getRed() * factor), toByte ((float) c.getGreen() * factor),
                                 toByte ((float) c.getBlue() * factor), c.getAlpha());
        }

        // Width and height are at least 1 so that an empty area still gives a valid image. The
        // true argument clears the pixels to transparent.
        juce::Image makeImage (juce::Image::PixelFormat format, juce::Rectangle<int> area)
        {
            return juce::Image (format, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()),
                                true, juce::SoftwareImageType());
        }

        // Fills a device-resolution image over the shape's bounds with shade (x, y)
        // and draws it clipped to the shape.
        template <typename Shade>
        void paintPixels (juce::Graphics& g, const juce::Path& shape, Shade&& shade)
        {
            // The shade callback gets pixel coordinates relative to this device-pixel area, along
            // with the area itself. The procedural fills rely on that when they index their Fields
            // of the same size.
            const auto area = deviceArea (g, shape.getBounds());

            if (area.isEmpty())
                return;

            auto image = makeImage (juce::Image::ARGB, area);

            {
                // The BitmapData is scoped so that it is released before the image is drawn.
                juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                        pixels.setPixelColour (x, y, shade (x, y, area));
            }

            // The clip is in user coordinates, so the rectangular image is trimmed to the exact,
            // antialiased outline of the shape, and the saved state undoes the clip afterwards.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (shape);
            drawDeviceImage (g, image, area);
        }

        // Widths are in user units at 1x. The message names the kind of line through the what
        // argument.
        void checkLineWidth (float width, const char* what)
        {
            if (width < minLineWidth)
                throw RuleBroken (juce::String (what) + " of width " + juce::String (width, 2)
                                  + " px is thinner than the " + juce::String (minLineWidth, 0) + " px minimum at 1x");
        }

        // A Gaussian-like blur of a single-channel image: three box passes.
        void blurMask (juce::Image& mask, float radius)
        {
            // Each box pass gets half the requested radius. For example, a radius of 6 gives r =
            // 3, so each pass averages 7 pixels along each axis, and three passes together
            // approach a bell-shaped falloff.
            const auto r = juce::jmax (1, (int) std::lround (radius * 0.5f));
            Field field (mask.getWidth(), mask.getHeight());

            {
                juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);

                for (int y = 0; y < field.getHeight(); ++y)
                    for (int x = 0; x < field.getWidth(); ++x)
                        field.at (x, y) = (float) *pixels.getPixelPointer (x, y);
            }

            for (int pass = 0; pass < 3; ++pass)
                field.boxBlur (r, r);

            juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::writeOnly);

            // Values are rounded and clamped back to bytes only after all three passes.
            for (int y = 0; y < field.getHeight(); ++y)
                for (int x = 0; x < field.getWidth(); ++x)
                    *pixels.getPixelPointer (x, y) = toByte (field.at (x, y));
        }

        // Smooth noise along one axis, one value per device pixel, for concentric
        // machining marks.
        std::vector<float> ringNoise (int length, std::uint64_t seed)
        {
            // Two extra values are generated so that sampleRing can interpolate at index length
            // without reading past the end.
            Prng rng (seed);
            std::vector<float> raw ((size_t) length + 2), smooth ((size_t) length + 2);

            for (auto& v : raw)
                v = rng.nextSigned();

            for (size_t i = 0; i < raw.size(); ++i)
            {
                // A [0.25, 0.5, 0.25] kernel, with the first and last value used again at the
                // ends.
                const auto a = raw[i > 0 ? i - 1 : i], b = raw[i], c = raw[std::min (i + 1, raw.size() - 1)];
                smooth[i] = 0.25f * a + 0.5f * b + 0.25f * c;
            }

            return smooth;
        }

        float sampleRing (const std::vector<float>& rings, float r) noexcept
        {
            // The upper limit sits just below the last index so that i + 1 is always valid. For
            // example, with 5 values, r = 10 clamps to 3.999, which gives i = 3 and t = 0.999.
            const auto clamped = juce::jlimit (0.0f, (float) rings.size() - 1.001f, r);
            const auto i = (size_t) clamped;
            const auto t = clamped - (float) i;
            return rings[i] + (rings[i + 1] - rings[i]) * t;
        }

        float smoothStep (float edge0, float edge1, float x) noexcept
        {
            // Hermite easing gives 0 at or below edge0 and 1 at or above edge1. Halfway between
            // them, t = 0.5 gives 0.5 with zero slope at both ends.
            const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
            return t * t * (3.0f - 2.0f * t);
        }
    }

    //==============================================================================
    std::uint64_t Prng::next() noexcept
    {
        // Each call moves the state on by a fixed odd constant and then mixes a copy with
        // xor-shifts and multiplies. The sequence depends only on the starting seed.
        state += 0x9e3779b97f4a7c15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    float Prng::nextFloat() noexcept
    {
        // The top 24 bits are scaled by 2^-24, which gives 16777216 evenly spaced values in [0,
        // 1). 1.0 itself never comes out.
        return (float) (next() >> 40) * (1.0f / 16777216.0f);
    }

    float Prng::nextSigned() noexcept
    {
        // Maps [0, 1) onto [-1, 1).
        return nextFloat() * 2.0f - 1.0f;
    }

    // Hashes the bytes of a zero-terminated name, so fixed names such as "knob spun rings" give
    // the same seed on every run.
    std::uint64_t seedFor (const char* name) noexcept
    {
        // FNV-1a
        std::uint64_t hash = 0xcbf29ce484222325ull;

        for (auto* c = name; *c != 0; ++c)
        {
            hash ^= (std::uint8_t) *c;
            hash *= 0x100000001b3ull;
        }

        return hash;
    }

    //==============================================================================
    juce::Font font (Face face, float height)
    {
        // The height is in user units at 1x. The check runs before the typeface is looked up, so
        // small text throws RuleBroken even if the face is fine.
        if (height < minTextHeight)
            throw RuleBroken ("text of height " + juce::String (height, 1) + " px is below the "
                              + juce::String (minTextHeight, 0) + " px minimum at 1x");

        // Any face other than the two Montserrat weights falls through to Jost.
        const auto typeface = face == Face::montserratMedium ? getMontserratMediumTypeface()
                            : face == Face::montserratBold   ? getMontserratBoldTypeface()
                                                             : getJostTypeface();

        // A typeface that fails to load throws std::runtime_error rather than RuleBroken.
        if (typeface == nullptr)
            throw std::runtime_error ("an embedded typeface could not be read");

        return juce::Font (typeface).withHeight (height);
    }

    namespace
    {
        juce::Font styledFont (const TextStyle& style)
        {
            // Tracking is applied as an extra kerning factor, so measurement and drawing use the
            // same spacing.
            return font (style.face, style.height).withExtraKerningFactor (style.tracking);
        }

        // Labels are always shown in upper case. The width check uses the upper-case string with
        // the styled font and allows 0.01 px of tolerance for float rounding.
        juce::String checkedLabel (const juce::String& text, juce::Rectangle<float> area, const juce::Font& f)
        {
            const auto upper = text.toUpperCase();

            if (f.getStringWidthFloat (upper) > area.getWidth() + 0.01f)
                throw RuleBroken ("the label \"" + upper + "\" is wider than its " + juce::String (area.getWidth(), 1)
                                  + " px area");

            return upper;
        }
    }

    // Throws RuleBroken from checkedLabel before anything is drawn if the text does not fit the
    // area. Font height rules are checked through styledFont.
    void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const TextStyle& style)
    {
        const auto f = styledFont (style);
        const auto upper = checkedLabel (text, area, f);
        g.setFont (f);
        g.setColour (style.colour);
        g.drawText (upper, area, style.justification, false);
    }

    void drawEngravedLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            const TextStyle& style, juce::Colour lip)
    {
        // The fit check comes first, so a label that is too wide leaves nothing half-drawn.
        const auto f = styledFont (style);
        const auto upper = checkedLabel (text, area, f);
        g.setFont (f);

        // One device pixel towards the lower right: the groove's lit wall.
        const auto step = 1.0f / deviceScale (g);
        // The lip is drawn first, and the main text is then drawn over it, so only a
        // one-device-pixel sliver of lip shows along the lower right of each glyph.
        g.setColour (lip);
        g.drawText (upper, area.translated (step, step), style.justification, false);
        g.setColour (style.colour);
        g.drawText (upper, area, style.justification, false);
    }

    // The text starts at x = 0 with its baseline at y = 0, so glyphs mostly extend into negative
    // y. Callers must transform the outline into place.
    juce::Path textOutline (const juce::String& text, Face face, float height, float tracking)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font (face, height).withExtraKerningFactor (tracking), text, 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        return outline;
    }

    //==============================================================================
    juce::Path rect (juce::Rectangle<float> area, float corner)
    {
        juce::Path p;

        // A corner of zero or less gives a square-cornered rectangle.
        if (corner > 0.0f)
            p.addRoundedRectangle (area, corner);
        else
            p.addRectangle (area);

        return p;
    }

    juce::Path circle (juce::Point<float> centre, float radius)
    {
        juce::Path p;
        p.addEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
        return p;
    }

    //==============================================================================
    void strokePath (juce::Graphics& g, const juce::Path& path, float width, juce::Colour colour)
    {
        checkLineWidth (width, "a line");
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Returns the filled outline of the stroke so that callers can fill, clip or shade it like any
    // other shape. It applies the same width rule as strokePath.
    juce::Path strokeOutline (const juce::Path& path, float width)
    {
        checkLineWidth (width, "a line");
        juce::Path outline;
        juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, path);
        return outline;
    }

    //==============================================================================
    void drawSoftShadow (juce::Graphics& g, const juce::Path& shape, float blur, juce::Point<float> offset, juce::Colour colour)
    {
        const auto s = deviceScale (g);
        // The mask covers the shape's bounds after the offset, grown by twice the blur plus one
        // unit, so the blurred falloff is not cut off at the mask's edge.
        const auto area = deviceArea (g, shape.getBounds().translated (offset.x, offset.y).expanded (blur * 2.0f + 1.0f));

        if (area.isEmpty())
            return;

        auto mask = makeImage (juce::Image::SingleChannel, area);

        {
            // The mask's Graphics is scoped so that it is flushed before blurMask reads the
            // pixels.
            juce::Graphics maskGraphics (mask);
            maskGraphics.setColour (juce::Colours::white);
            // The order is offset in user units, then scaling to device pixels, then moving to the
            // mask's origin. This mirrors the transform used to draw the mask back.
            maskGraphics.fillPath (shape, juce::AffineTransform::translation (offset)
                                              .scaled (s)
                                              .translated ((float) -area.getX(), (float) -area.getY()));
        }

        // The blur radius is converted to device pixels so that the softness looks the same at any
        // display scale.
        blurMask (mask, blur * s);

        g.setColour (colour);
        // Passing true fills the mask's alpha with the current colour, so the colour's own alpha
        // scales the whole shadow.
        g.drawImageTransformed (mask, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY())
                                          .scaled (1.0f / s),
                                true);
    }

    void drawInnerShadow (juce::Graphics& g, const juce::Path& shape, float blur, juce::Point<float> offset, juce::Colour colour)
    {
        juce::Path rim;
        // The rectangle is grown by three times the blur plus the offset on both axes plus two, so
        // that the shadow of its outer edge falls outside the clip. For example, a blur of 2 and
        // an offset of (0, 3) grow it by 11 units.
        rim.addRectangle (shape.getBounds().expanded (blur * 3.0f + std::abs (offset.x) + std::abs (offset.y) + 2.0f));
        rim.addPath (shape);
        // Even-odd winding makes the rim the area between the rectangle and the shape, so its
        // shadow falls inward across the shape's edges.
        rim.setUsingNonZeroWinding (false);

        juce::Graphics::ScopedSaveState saved (g);
        // Clipping to the shape keeps only the part of the rim's shadow that lies inside the
        // shape.
        g.reduceClipRegion (shape);
        drawSoftShadow (g, rim, blur, offset, colour);
    }

    void drawBevel (juce::Graphics& g, const juce::Path& shape, float width, float strength, bool raised)
    {
        checkLineWidth (width, "a bevel");

        // The part of the shape that the shape moved along the light does not
        // cover is its upper left rim, and the reverse gives the lower right one.
        const auto step = lightDirection * (width / lightDirection.x);

        auto rimTowards = [&] (juce::Point<float> shift)
        {
            // The even-odd union of the shape and its shifted copy is their symmetric difference.
            // Once clipped to the shape, only a strip about width wide along the edges facing away
            // from the shift is left.
            juce::Path rim (shape);
            rim.addPath (shape, juce::AffineTransform::translation (shift));
            rim.setUsingNonZeroWinding (false);
            return rim;
        };

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shape);

        // A raised bevel lights the rim facing the light and shades the other. A sunken bevel
        // swaps the two.
        g.setColour ((raised ? juce::Colours::white : juce::Colours::black).withAlpha (strength));
        g.fillPath (rimTowards (step));
        // The shaded side is 1.3 times as strong on a raised bevel, capped at 1, and 0.8 times as
        // strong on a sunken one. For example, a strength of 0.25 raised gives white at 0.25 and
        // black at 0.325.
        g.setColour ((raised ? juce::Colours::black : juce::Colours::white).withAlpha (juce::jmin (1.0f, strength * (raised ? 1.3f : 0.8f))));
        g.fillPath (rimTowards (-step));
    }

    //==============================================================================
    void fillBrushedMetal (juce::Graphics& g, const juce::Path& shape, const BrushedMetal& style, std::uint64_t seed)
    {
        const auto area = deviceArea (g, shape.getBounds());

        if (area.isEmpty())
            return;

        Prng rng (seed);
        // The streak radius is a quarter of the streak length in device pixels, with a minimum of
        // 1. For example, a length of 40 at scale 2 gives a radius of 20.
        const auto streakRadius = juce::jmax (1, (int) std::lround (style.streakLength * deviceScale (g) * 0.25f));

        // Computed wider than drawn: a running mean repeats the edge values, which
        // would leave the ends of every row streakier than its middle.
        const auto pad = 2 * streakRadius;
        Field streaks (area.getWidth() + 2 * pad, area.getHeight());
        streaks.fillNoise (rng);
        // Two horizontal passes only (radiusY 0) stretch the noise into streaks along x, while the
        // rows stay independent.
        streaks.boxBlur (streakRadius, 0);
        streaks.boxBlur (streakRadius, 0);
        // After normalising, both noise fields have zero mean and unit deviation, so the style's
        // streaks and grain weights set the contrast directly.
        streaks.normalise();

        Field grain (area.getWidth(), area.getHeight());
        grain.fillNoise (rng);
        grain.normalise();

        paintPixels (g, shape, [&] (int x, int y, juce::Rectangle<int> a)
        {
            const auto u = ((float) x + 0.5f) / (float) a.getWidth();
            const auto v = ((float) y + 0.5f) / (float) a.getHeight();
            // The light falls off towards the lower right. At u = v = 0 it is +0.5 times the
            // sheen, and at u = v = 1 it is -0.5 times the sheen.
            const auto light = style.sheen * (0.5f - (0.35f * u + 0.65f * v));
            // Streaks are read at x + pad to skip the padded margin on the left.
            return shifted (style.base, style.streaks * streaks.at (x + pad, y) + style.grain * grain.at (x, y) + light);
        });
    }

    void fillTolex (juce::Graphics& g, const juce::Path& shape, const Tolex& style, std::uint64_t seed)
    {
        const auto area = deviceArea (g, shape.getBounds());

        if (area.isEmpty())
            return;

        Prng rng (seed);
        const int w = area.getWidth(), h = area.getHeight();

        // Pebbles: one jittered point per grid cell; the height is how much
        // nearer a pixel is to its own point than to the next one, so every
        // pebble is a dome and the crevices between them run along the cell
        // borders (a cellular pattern).
        const auto cell = juce::jmax (2.0f, style.pebbleSize * deviceScale (g));
        // One extra column and row on each side (the -1 offset below) give pixels at the area's
        // edges neighbour points beyond it.
        const auto columns = (int) std::ceil ((float) w / cell) + 2;
        const auto rows = (int) std::ceil ((float) h / cell) + 2;
        std::vector<juce::Point<float>> points ((size_t) (columns * rows));

        for (int gy = 0; gy < rows; ++gy)
            for (int gx = 0; gx < columns; ++gx)
                points[(size_t) (gy * columns + gx)] = { ((float) gx - 1.0f + 0.15f + 0.7f * rng.nextFloat()) * cell,
                                                         ((float) gy - 1.0f + 0.15f + 0.7f * rng.nextFloat()) * cell };

        Field height (w, h);

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const juce::Point<float> p ((float) x + 0.5f, (float) y + 0.5f);
                // The +1 maps the pixel's cell onto the grid index, which is offset by one. Only
                // the surrounding 3x3 cells are searched for the two nearest points.
                const auto gx = (int) (p.x / cell) + 1, gy = (int) (p.y / cell) + 1;
                auto nearest = std::numeric_limits<float>::max(), second = nearest;

                for (int ny = gy - 1; ny <= gy + 1; ++ny)
                {
                    for (int nx = gx - 1; nx <= gx + 1; ++nx)
                    {
                        if (nx < 0 || ny < 0 || nx >= columns || ny >= rows)
                            continue;

                        const auto d = p.getDistanceFrom (points[(size_t) (ny * columns + nx)]);

                        if (d < nearest)        { second = nearest; nearest = d; }
                        else if (d < second)    { second = d; }
                    }
                }

                // For example, a nearest distance of 3, a second distance of 7 and a cell of 8
                // give sqrt(0.5), about 0.71. On a border between two pebbles the distances match
                // and the height is 0. The square root rounds the domes.
                height.at (x, y) = std::sqrt (juce::jmin (1.0f, (second - nearest) / cell));
            }
        }

        // A light 3x3 blur softens the creases where the nearest point changes.
        height.boxBlur (1, 1);

        // Slow swells span about two cells and are padded like the streaks in fillBrushedMetal so
        // that the edges blur as evenly as the middle.
        const auto swellRadius = juce::jmax (2, (int) (cell * 2.0f));
        const auto swellPad = 2 * swellRadius;
        Field swell (w + 2 * swellPad, h + 2 * swellPad);
        swell.fillNoise (rng);
        swell.boxBlur (swellRadius, swellRadius);
        swell.boxBlur (swellRadius, swellRadius);
        swell.normalise();

        // A slope that faces the top left is lit.
        Field relief (w, h);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                relief.at (x, y) = height.clampedAt (x - 1, y - 1) - height.clampedAt (x + 1, y + 1);

        relief.normalise();

        Field grain (w, h);
        grain.fillNoise (rng);
        grain.normalise();

        paintPixels (g, shape, [&] (int x, int y, juce::Rectangle<int>)
        {
            // The swell is added at 30% of the relief weight, so it is a gentle unevenness beneath
            // the pebbles.
            return shifted (style.base, style.relief * relief.at (x, y) + style.grain * grain.at (x, y)
                                            + 0.3f * style.relief * swell.at (x + swellPad, y + swellPad));
        });
    }

    void fillGrilleCloth (juce::Graphics& g, const juce::Path& shape, const GrilleCloth& style, std::uint64_t seed)
    {
        const auto area = deviceArea (g, shape.getBounds());

        if (area.isEmpty())
            return;

        // The pitch is in device pixels, with a minimum of 2. The +1 in each count covers the
        // partial cell at the far edge, so the indexes i and j stay in range.
        const auto pitch = juce::jmax (2.0f, style.pitch * deviceScale (g));
        const auto warps = (int) std::ceil ((float) area.getWidth() / pitch) + 1;
        const auto wefts = (int) std::ceil ((float) area.getHeight() / pitch) + 1;

        Prng rng (seed);
        std::vector<float> warpTint ((size_t) warps), weftTint ((size_t) wefts);

        // Each thread gets its own brightness factor around 1, which gives the uneven look of a
        // real weave.
        for (auto& t : warpTint) t = 1.0f + style.threadVariation * rng.nextSigned();
        for (auto& t : weftTint) t = 1.0f + style.threadVariation * rng.nextSigned();

        Field fibre (area.getWidth(), area.getHeight());
        // The fibre noise is left raw in [-1, 1), so the factor below stays within 0.94 to 1.06.
        fibre.fillNoise (rng);

        // Brightness across a round thread lit from the upper left: 0 in the
        // gaps, brightest a little before the middle. t runs 0..1 across a cell.
        auto across = [] (float t)
        {
            // The thread fills t from 0.08 to 0.92 of the cell, and d runs -1..1 across it.
            // Outside that band is the gap between threads.
            const auto d = (t - 0.5f) / 0.42f;

            if (std::abs (d) >= 1.0f)
                return 0.0f;

            const auto body = std::sqrt (1.0f - d * d);
            // The semicircular body gives the round cross-section. The cosine term peaks at t =
            // 0.35, which shifts the highlight towards the upper left.
            return body * (0.78f + 0.22f * std::cos ((t - 0.35f) * pi));
        };

        // Along its length a thread rises over the crossing thread and dives
        // under at the cell's ends.
        auto along = [] (float t) { return 0.62f + 0.38f * std::sin (t * pi); };

        paintPixels (g, shape, [&] (int x, int y, juce::Rectangle<int>)
        {
            const auto px = (float) x + 0.5f, py = (float) y + 0.5f;
            const auto i = (int) (px / pitch), j = (int) (py / pitch);
            const auto u = px / pitch - (float) i, v = py / pitch - (float) j;
            // A checkerboard: the warp passes over where i + j is even and the weft passes over
            // where it is odd, so the threads alternate at each crossing.
            const auto warpOver = ((i + j) & 1) == 0;

            // The thread that passes under has a flat 0.55 shade, so it reads as darker and
            // further back.
            const auto warpShade = across (u) * (warpOver ? along (v) : 0.55f);
            const auto weftShade = across (v) * (warpOver ? 0.55f : along (u));
            const auto noise = 1.0f + 0.06f * fibre.at (x, y);

            auto warpColour = [&] { return scaled (style.warp, warpShade * warpTint[(size_t) i] * noise); };
            auto weftColour = [&] { return scaled (style.weft, weftShade * weftTint[(size_t) j] * noise); };

            // The thread on top wins wherever it covers the pixel. The other thread shows only in
            // the top thread's gap, and the gap colour shows where neither thread does.
            if (warpOver)
                return warpShade > 0.0f ? warpColour() : weftShade > 0.0f ? weftColour() : style.gap;

            return weftShade > 0.0f ? weftColour() : warpShade > 0.0f ? warpColour() : style.gap;
        });
    }

    void fillPaint (juce::Graphics& g, const juce::Path& shape, juce::Colour base, float speckle, std::uint64_t seed)
    {
        const auto area = deviceArea (g, shape.getBounds());

        if (area.isEmpty())
            return;

        Prng rng (seed);
        Field noise (area.getWidth(), area.getHeight());
        noise.fillNoise (rng);
        // A single 3x3 blur keeps the speckle fine but removes single-pixel noise.
        noise.boxBlur (1, 1);
        noise.normalise();

        paintPixels (g, shape, [&] (int x, int y, juce::Rectangle<int> a)
        {
            const auto u = ((float) x + 0.5f) / (float) a.getWidth();
            const auto v = ((float) y + 0.5f) / (float) a.getHeight();
            // The tilt runs from +0.025 at the top left to -0.025 at the bottom right, a faint
            // light falloff under the speckle.
            return shifted (base, speckle * noise.at (x, y) + 0.05f * (0.5f - (0.4f * u + 0.6f * v)));
        });
    }

    //==============================================================================
    void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle, ScrewHead head)
    {
        const auto headShape = circle (centre, radius);
        // The shadow is drawn before the head, so the head covers it and only the offset part
        // towards the lower right shows.
        drawSoftShadow (g, headShape, radius * 0.4f, { radius * 0.15f, radius * 0.25f }, juce::Colours::black.withAlpha (0.6f));

        const auto lit = centre + juce::Point<float> (-0.4f, -0.45f) * radius;
        // A radial gradient from a highlight up and to the left of centre, reaching dark at 1.5
        // radii along the diagonal, with a mid-grey stop at 0.55.
        juce::ColourGradient metal (juce::Colour (0xffe8e8e6), lit, juce::Colour (0xff4a4a4a), lit + juce::Point<float> (1.0f, 1.0f) * radius * 1.5f, true);
        metal.addColour (0.55, juce::Colour (0xff9c9c9a));
        g.setGradientFill (metal);
        g.fillPath (headShape);

        // The slot is at least 1 unit wide, so very small screws still show a slot.
        const auto slotWidth = juce::jmax (1.0f, radius * 0.28f);
        const auto slotLength = radius * 1.5f;

        auto slotAt = [&] (float angle)
        {
            juce::Path slot;
            slot.addRoundedRectangle (-slotLength * 0.5f, -slotWidth * 0.5f, slotLength, slotWidth, slotWidth * 0.3f);
            // The slot is built around the origin and then rotated and moved to the centre, so any
            // angle works.
            slot.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
            return slot;
        };

        juce::Path slots (slotAt (slotAngle));

        // A Phillips head adds a second slot at right angles to the first.
        if (head == ScrewHead::phillips)
            slots.addPath (slotAt (slotAngle + pi * 0.5f));

        // The slot's lit wall is its lower right edge.
        const auto step = 1.0f / deviceScale (g);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        // The lip is drawn one device pixel towards the lower right, and the dark slot is then
        // drawn over it, so only the lower-right edge stays light.
        g.fillPath (slots, juce::AffineTransform::translation (step, step));
        g.setColour (juce::Colour (0xff1d1d1d));
        g.fillPath (slots);

        // Screws with a radius below 4 skip the bevel.
        if (radius >= 4.0f)
            drawBevel (g, headShape, 1.0f, 0.25f, true);
    }

    void drawVents (juce::Graphics& g, juce::Rectangle<float> area, int count, bool verticalSlots)
    {
        // A count of zero or less draws nothing and avoids dividing by zero.
        if (count <= 0)
            return;

        // Vertical slots are spread along the width and horizontal ones along the height.
        const auto along = verticalSlots ? area.getWidth() : area.getHeight();
        const auto pitch = along / (float) count;
        const auto slotThickness = pitch * 0.55f;

        for (int i = 0; i < count; ++i)
        {
            // Each slot fills 55% of its pitch and is centred in it. For example, a width of 100
            // and a count of 5 give a pitch of 20 and a thickness of 11, so the first slot starts
            // at 4.5 and the second at 24.5.
            const auto start = (float) i * pitch + (pitch - slotThickness) * 0.5f;
            const auto slotArea = verticalSlots
                                ? juce::Rectangle<float> (area.getX() + start, area.getY(), slotThickness, area.getHeight())
                                : juce::Rectangle<float> (area.getX(), area.getY() + start, area.getWidth(), slotThickness);

            juce::Path slot;
            slot.addRoundedRectangle (slotArea, slotThickness * 0.5f);

            g.setColour (juce::Colour (0xff0a0a0a));
            g.fillPath (slot);
            // After the dark fill, an inner shadow is pushed downwards, and a faint sunken bevel
            // makes each slot read as cut into the panel.
            drawInnerShadow (g, slot, slotThickness * 0.35f, { 0.0f, slotThickness * 0.3f }, juce::Colours::black);
            drawBevel (g, slot, 1.0f, 0.14f, false);
        }
    }

    //==============================================================================
    void drawKnob (juce::Graphics& g, juce::Rectangle<float> square, const Knob& style)
    {
        const auto centre = square.getCentre();
        // The knob uses the smaller side of the square. The disc takes 88% of that half, which
        // leaves a ring for the contact shadow.
        const auto half = juce::jmin (square.getWidth(), square.getHeight()) * 0.5f;
        const auto radius = half * 0.88f;

        // Contact shadow all round: it darkens the panel equally on every side.
        {
            juce::ColourGradient contact (juce::Colours::black.withAlpha (0.6f), centre,
                                          juce::Colours::transparentBlack, centre + juce::Point<float> (half, 0.0f), true);
            // The stop sits just inside the disc's edge, at 0.84 of the way out. The disc is drawn
            // over the inner part, so only the band from the disc to half fades from 0.5 to
            // transparent.
            contact.addColour (radius / half - 0.04f, juce::Colours::black.withAlpha (0.5f));
            g.setGradientFill (contact);
            g.fillPath (circle (centre, half));
        }

        const auto s = deviceScale (g);
        const auto area = deviceArea (g, square);
        // The centre and radii are in device pixels relative to the image's origin, so the
        // per-pixel work below needs no further transforms.
        const auto cx = centre.x * s - (float) area.getX();
        const auto cy = centre.y * s - (float) area.getY();
        const auto outer = radius * s;
        const auto capEdge = outer * style.capShare;
        // A fixed seed gives every knob the same ring pattern. The length covers the outer radius
        // plus room for interpolation.
        const auto rings = ringNoise ((int) std::ceil (outer) + 2, seedFor ("knob spun rings"));

        // Colour at a distance from the centre (device pixels), premultiplied.
        auto profile = [&] (float r) -> juce::Colour
        {
            if (r <= capEdge)
            {
                const auto u = r / capEdge;
                // The dome term is brightest at the centre and fades to 0 at the cap's edge. The
                // spun term adds the concentric machining rings.
                auto delta = 0.07f * (1.0f - u * u) + style.spun * sampleRing (rings, r);
                delta += 0.16f * smoothStep (capEdge - 2.5f * s, capEdge - 0.6f * s, r);   // chamfer catches the light
                delta -= 0.18f * smoothStep (capEdge - 0.6f * s, capEdge, r);             // and turns away at the very edge
                return shifted (style.cap, delta);
            }

            // t runs from 0 at the cap's edge to 1 at the outer rim. The jmax stops a cap that
            // fills the whole knob from dividing by almost zero.
            const auto t = (r - capEdge) / juce::jmax (1.0f, outer - capEdge);
            auto delta = -0.12f * std::exp (-(r - capEdge) / (1.2f * s));                 // the cap's wall shades the skirt
            delta += 0.05f * smoothStep (0.25f, 0.6f, t) - 0.14f * smoothStep (0.7f, 1.0f, t); // rounded outer shoulder
            // Sampling the rings at 1.5 times the radius makes them finer on the skirt than on the
            // cap.
            delta += 0.5f * style.spun * sampleRing (rings, r * 1.5f);
            return shifted (style.skirt, delta);
        };

        auto disc = makeImage (juce::Image::ARGB, area);

        {
            juce::Image::BitmapData pixels (disc, juce::Image::BitmapData::writeOnly);
            // Each pixel is sampled on a 4x4 grid, which gives 16 sub-samples, to antialias the
            // round edge.
            constexpr int sub = 4;

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;

                    for (int sy = 0; sy < sub; ++sy)
                    {
                        for (int sx = 0; sx < sub; ++sx)
                        {
                            const auto dx = (float) x + ((float) sx + 0.5f) / (float) sub - cx;
                            const auto dy = (float) y + ((float) sy + 0.5f) / (float) sub - cy;
                            const auto r = std::sqrt (dx * dx + dy * dy);

                            // Sub-samples outside the disc add neither colour nor coverage.
                            if (r > outer)
                                continue;

                            const auto c = profile (r);
                            red += (float) c.getRed();
                            green += (float) c.getGreen();
                            blue += (float) c.getBlue();
                            alpha += 1.0f;
                        }
                    }

                    // The colour is averaged over the covered sub-samples only, so the edge pixels
                    // keep the true edge colour. Coverage sets the alpha. For example, 6 of 16
                    // covered gives an alpha of 96.
                    if (alpha > 0.0f)
                    {
                        const auto n = (float) (sub * sub);
                        pixels.setPixelColour (x, y, juce::Colour (toByte (red / alpha), toByte (green / alpha),
                                                                   toByte (blue / alpha), toByte (255.0f * alpha / n)));
                    }
                }
            }
        }

        // The disc is drawn unclipped. Its transparent corners stay clear because alpha is 0
        // outside the circle.
        drawDeviceImage (g, disc, area);

        // The pointer, at 12 o'clock.
        checkLineWidth (style.pointerWidth, "a knob pointer");
        // The pointer either reaches almost to the outer edge over the skirt or stops just inside
        // the cap's edge. It runs down to pointerInner radii above the centre.
        const auto top = centre.y - radius * (style.pointerOverSkirt ? 0.96f : style.capShare * 0.94f);
        const auto bottom = centre.y - radius * style.pointerInner;
        juce::Path pointer;
        // A corner of half the width gives fully rounded ends.
        pointer.addRoundedRectangle (centre.x - style.pointerWidth * 0.5f, top, style.pointerWidth, bottom - top,
                                     style.pointerWidth * 0.5f);
        g.setColour (style.pointer);
        g.fillPath (pointer);
    }

    void drawKnobShadow (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        // Draws only the knob's cast shadow: a blurred circle offset down and to the right in
        // proportion to the radius. drawKnob itself draws no shadow of this kind.
        drawSoftShadow (g, circle (centre, radius), radius * 0.35f, { radius * 0.12f, radius * 0.2f },
                        juce::Colours::black.withAlpha (0.65f));
    }

    //==============================================================================
    void drawLed (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool lit)
    {
        const auto bezel = radius * 1.45f;

        // The glow is drawn first so that the bezel and lens cover its centre. It fades out at 3.4
        // radii.
        if (lit)
        {
            const auto reach = radius * 3.4f;
            juce::ColourGradient glow (colour.withAlpha (0.55f), centre, colour.withAlpha (0.0f),
                                       centre + juce::Point<float> (reach, 0.0f), true);
            glow.addColour (0.4, colour.withAlpha (0.2f));
            g.setGradientFill (glow);
            g.fillPath (circle (centre, reach));
        }

        // The shadow is cast by the chrome bezel, which is 1.45 radii across, not by the smaller
        // lens.
        drawSoftShadow (g, circle (centre, bezel), radius * 0.5f, { radius * 0.2f, radius * 0.35f }, juce::Colours::black.withAlpha (0.55f));

        juce::ColourGradient chrome (juce::Colour (0xffe2e2e0), centre - juce::Point<float> (bezel, bezel) * 0.7f,
                                     juce::Colour (0xff3c3c3c), centre + juce::Point<float> (bezel, bezel) * 0.7f, false);
        g.setGradientFill (chrome);
        g.fillPath (circle (centre, bezel));

        // A dark gap between the chrome and the lens.
        g.setColour (juce::Colour (0xff121212));
        g.fillPath (circle (centre, radius * 1.12f));

        const auto lens = circle (centre, radius);

        if (lit)
        {
            // A lit lens is near white at the centre and passes through the full colour at 0.55 to
            // a darker edge.
            juce::ColourGradient body (colour.interpolatedWith (juce::Colours::white, 0.7f), centre,
                                       colour.darker (0.35f), centre + juce::Point<float> (radius, 0.0f), true);
            body.addColour (0.55, colour);
            g.setGradientFill (body);
        }
        else
        {
            // Light passing through the dome gathers on the side away from the lamp.
            const auto focus = centre + juce::Point<float> (0.3f, 0.35f) * radius;
            // An unlit lens is dark and desaturated, with its brightest point offset towards the
            // lower right.
            juce::ColourGradient body (colour.darker (1.4f).withMultipliedSaturation (0.7f), focus,
                                       colour.darker (3.5f).withMultipliedSaturation (0.6f),
                                       focus + juce::Point<float> (radius * 1.3f, 0.0f), true);
            g.setGradientFill (body);
        }

        g.fillPath (lens);

        // Reflection of the light on the dome.
        const auto spot = centre + juce::Point<float> (-0.36f, -0.42f) * radius;
        juce::ColourGradient highlight (juce::Colours::white.withAlpha (lit ? 0.75f : 0.5f), spot,
                                        juce::Colours::white.withAlpha (0.0f), spot + juce::Point<float> (radius * 0.5f, 0.0f), true);
        g.setGradientFill (highlight);
        // The ellipse is centred on the highlight spot, one radius wide and 0.8 radii tall, and
        // the radial gradient fades it out towards its edges.
        g.fillEllipse (spot.x - radius * 0.5f, spot.y - radius * 0.4f, radius, radius * 0.8f);
    }

    //==============================================================================
    juce::Rectangle<float> drawStompBox (juce::Graphics& g, juce::Rectangle<float> area, const StompBox& style, std::uint64_t seed)
    {
        juce::Path body;
        body.addRoundedRectangle (area, style.cornerRadius);
        // The fixed blur and offset are in user units, whatever the box's size.
        drawSoftShadow (g, body, 7.0f, { 3.0f, 5.0f }, juce::Colours::black.withAlpha (0.7f));

        // The cast sides, seen from above: the upper and left ones face the light.
        g.setColour (scaled (style.paint, 0.78f));
        g.fillPath (body);
        // The rim width is checked as a line width, so a rim below the minimum throws RuleBroken.
        drawBevel (g, body, style.rim, 0.28f, true);

        // Returns the painted top face, inset by the rim, for the caller to lay controls onto.
        const auto top = area.reduced (style.rim);
        juce::Path face;
        // The face's corner shrinks with the inset but stays at least 1.
        face.addRoundedRectangle (top, juce::jmax (1.0f, style.cornerRadius - style.rim * 0.6f));
        fillPaint (g, face, style.paint, style.speckle, seed);

        // A linear white sheen that fades out by the face's centre, lighting the upper-left half.
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.12f), top.getTopLeft(),
                                    juce::Colours::white.withAlpha (0.0f), top.getCentre(), false);
        g.setGradientFill (sheen);
        g.fillPath (face);
        drawBevel (g, face, 1.0f, 0.2f, true);

        return top;
    }

    void drawFootswitch (juce::Graphics& g, juce::Point<float> centre, float radius, bool pressed)
    {
        // Hex nut.
        const auto nutRadius = radius * 1.5f;
        juce::Path nut;
        // A hexagon rotated by 30 degrees.
        nut.addPolygon (centre, 6, nutRadius, pi / 6.0f);
        drawSoftShadow (g, nut, radius * 0.3f, { radius * 0.12f, radius * 0.2f }, juce::Colours::black.withAlpha (0.6f));

        juce::ColourGradient steel (juce::Colour (0xffb4b4b2), centre - juce::Point<float> (nutRadius, nutRadius) * 0.7f,
                                    juce::Colour (0xff3e3e3e), centre + juce::Point<float> (nutRadius, nutRadius) * 0.7f, false);
        g.setGradientFill (steel);
        g.fillPath (nut);
        // Bevel widths are at least 1 so that small switches still pass the line-width rule.
        drawBevel (g, nut, juce::jmax (1.0f, radius * 0.1f), 0.3f, true);

        // The button: a chrome dome, lower and darker while pressed.
        const auto capRadius = pressed ? radius * 0.9f : radius;
        const auto cap = circle (centre, capRadius);
        drawSoftShadow (g, cap, radius * (pressed ? 0.12f : 0.25f),
                        juce::Point<float> (0.12f, 0.2f) * radius * (pressed ? 0.4f : 1.0f),
                        juce::Colours::black.withAlpha (0.7f));

        const auto lit = centre + juce::Point<float> (-0.35f, -0.4f) * capRadius;
        const auto dim = pressed ? 0.72f : 1.0f;
        juce::ColourGradient chrome (scaled (juce::Colour (0xfff4f4f2), dim), lit,
                                     scaled (juce::Colour (0xff505050), dim), lit + juce::Point<float> (capRadius * 1.6f, 0.0f), true);
        chrome.addColour (0.5, scaled (juce::Colour (0xffa4a4a2), dim));
        g.setGradientFill (chrome);
        g.fillPath (cap);
        drawBevel (g, cap, juce::jmax (1.0f, radius * 0.1f), pressed ? 0.25f : 0.4f, ! pressed);
    }

    //==============================================================================
    Field::Field (int w, int h)
        : width (juce::jmax (0, w)), height (juce::jmax (0, h)), values ((size_t) (width * height), 0.0f)
    {
    }

    // Reads outside the grid repeat the nearest edge value.
    float Field::clampedAt (int x, int y) const noexcept
    {
        return at (juce::jlimit (0, width - 1, x), juce::jlimit (0, height - 1, y));
    }

    void Field::fillNoise (Prng& rng)
    {
        // Noise values are in [-1, 1) and are drawn in row order, so the result depends on how
        // many values this Prng has already given out.
        for (auto& v : values)
            v = rng.nextSigned();
    }

    void Field::boxBlur (int radiusX, int radiusY)
    {
        // A running mean over a line of n values spaced stride apart, edge values repeated.
        auto blurLine = [] (float* line, int n, int stride, int radius, std::vector<double>& prefix)
        {
            // The line is conceptually padded by radius copies of its first and last values. The
            // prefix sums over that padded span give each window's sum with a single subtraction.
            const auto span = n + 2 * radius;
            prefix.assign ((size_t) span + 1, 0.0);

            for (int i = 0; i < span; ++i)
                prefix[(size_t) i + 1] = prefix[(size_t) i] + (double) line[juce::jlimit (0, n - 1, i - radius) * stride];

            const auto norm = 1.0 / (double) (2 * radius + 1);

            // All prefix sums are built before any value is written, so the line can be
            // overwritten in place. For example, [0, 3, 6] with radius 1 gives [1, 3, 5].
            for (int i = 0; i < n; ++i)
                line[i * stride] = (float) ((prefix[(size_t) (i + 2 * radius + 1)] - prefix[(size_t) i]) * norm);
        };

        std::vector<double> prefix;

        // Rows are blurred first and then columns. A column's values lie width apart in the
        // row-major storage.
        if (radiusX > 0 && width > 0)
            for (int y = 0; y < height; ++y)
                blurLine (values.data() + y * width, width, 1, radiusX, prefix);

        if (radiusY > 0 && height > 0)
            for (int x = 0; x < width; ++x)
                blurLine (values.data() + x, height, width, radiusY, prefix);
    }

    // Shifts the values to zero mean and scales them to a population standard deviation of one.
    // For example, [1, 3] becomes [-1, 1].
    void Field::normalise()
    {
        if (values.empty())
            return;

        double sum = 0.0, squares = 0.0;

        for (auto v : values)
            sum += v;

        const auto mean = sum / (double) values.size();

        for (auto v : values)
            squares += ((double) v - mean) * ((double) v - mean);

        const auto deviation = std::sqrt (squares / (double) values.size());
        // A flat field has no deviation to divide by, so it becomes all zeros.
        const auto scale = deviation > 1.0e-12 ? 1.0 / deviation : 0.0;

        for (auto& v : values)
            v = (float) (((double) v - mean) * scale);
    }

    //==============================================================================
    float deviceScale (juce::Graphics& g)
    {
        // Physical pixels per user unit for this context, for example 2 on a double-density
        // display.
        return g.getInternalContext().getPhysicalPixelScaleFactor();
    }

    juce::Rectangle<int> deviceArea (juce::Graphics& g, juce::Rectangle<float> area)
    {
        // Scales to physical pixels and then rounds outward. For example, x 0.3 and width 10 at
        // scale 2 give x 0 and width 21.
        return (area * deviceScale (g)).getSmallestIntegerContainer();
    }

    void drawDeviceImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area)
    {
        // The inverse of deviceArea: the image is moved to its device origin and then scaled back
        // to user units, so one image pixel lands on one physical pixel.
        g.drawImageTransformed (image, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY())
                                           .scaled (1.0f / deviceScale (g)));
    }
}
