#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

// The image tool's materials and primitives, shared by every page of art.
//
// Units: every function takes coordinates in the image's shown (1x) pixels and
// draws into a context that the tool has scaled to the file's resolution (2x).
// Pixel textures are computed at the device resolution the context reports, so
// noise and weave stay crisp instead of being drawn at 1x and magnified.
//
// Light: one source, from the top left. Bevels, shadows, screws, LEDs and text
// relief all follow it. Knob images are the exception: their shading depends
// on the distance from the centre only, so turning the image turns nothing but
// the pointer (their directional shadow belongs to the background under them).
//
// Determinism: all randomness comes from Prng with seeds the callers name; the
// same call draws the same pixels.
namespace ArtKit
{
    // Nothing on a picture is smaller than this at 1x: text height (ascent plus
    // descent) and stroke width.
    constexpr float minTextHeight = 9.0f;
    constexpr float minLineWidth  = 1.0f;

    // Thrown when a drawing breaks one of the limits above. The tool reports
    // the message and fails, so a picture that breaks them is never written.
    struct RuleBroken : std::runtime_error
    {
        explicit RuleBroken (const juce::String& message) : std::runtime_error (message.toStdString()) {}
    };

    //==============================================================================
    // SplitMix64: tiny, fast and the same on every platform.
    class Prng
    {
    public:
        explicit Prng (std::uint64_t seed) noexcept : state (seed) {}

        std::uint64_t next() noexcept;
        float nextFloat() noexcept;          // [0, 1)
        float nextSigned() noexcept;         // [-1, 1)

    private:
        std::uint64_t state;
    };

    // A seed from a name, so that each material keeps its pattern however the
    // calls around it change.
    std::uint64_t seedFor (const char* name) noexcept;

    //==============================================================================
    // The shared colours of the pictures, beside the editor's Palette.
    namespace Colours
    {
        inline const juce::Colour iconOn  { 0xfff2f0e9 }; // off-white: the page plays
        inline const juce::Colour iconOff { 0xff5f5f5f }; // dim grey: the page is bypassed
        inline const juce::Colour charcoal { 0xff1f1f20 };
        inline const juce::Colour sheetBackground { 0xff1b1b1b };
    }

    // The direction the light travels, a unit vector in screen coordinates
    // (x right, y down): it comes from the top left.
    inline const juce::Point<float> lightDirection { 0.70710678f, 0.70710678f };

    //==============================================================================
    // Text in the embedded fonts.
    enum class Face
    {
        montserratMedium,  // panel labels
        montserratBold,    // strong labels
        jostBlack          // names and the wordmark
    };

    // The face at a height in 1x pixels; throws RuleBroken below minTextHeight
    // and std::runtime_error when the embedded typeface cannot be read (a
    // fallback face would make the pictures depend on the machine).
    juce::Font font (Face, float height);

    struct TextStyle
    {
        Face face = Face::montserratMedium;
        float height = 11.0f;
        juce::Colour colour { 0xfff2f0e9 };
        juce::Justification justification = juce::Justification::centred;
        float tracking = 0.0f;   // extra space between letters, a share of the height
    };

    // A panel label: upper case, on one line, fitted into the area.
    void drawLabel (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, const TextStyle&);

    // A label cut into a surface: the text in a dark ink with a lit lip along
    // its lower right edges, as light from the top left makes of a groove.
    void drawEngravedLabel (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                            const TextStyle&, juce::Colour lip);

    // The outline of a line of text with its baseline at y = 0, not upper-cased
    // (a wordmark keeps its letters).
    juce::Path textOutline (const juce::String& text, Face, float height, float tracking = 0.0f);

    //==============================================================================
    // Shapes: a rectangle, rounded when corner > 0, and a circle.
    juce::Path rect (juce::Rectangle<float> area, float corner = 0.0f);
    juce::Path circle (juce::Point<float> centre, float radius);

    //==============================================================================
    // Lines. Round caps and joins; throws RuleBroken below minLineWidth.
    void strokePath (juce::Graphics&, const juce::Path&, float width, juce::Colour);
    juce::Path strokeOutline (const juce::Path&, float width);

    //==============================================================================
    // Relief, lit from the top left.

    // A soft shadow of the shape, moved by offset and blurred by blur (1x pixels).
    void drawSoftShadow (juce::Graphics&, const juce::Path&, float blur, juce::Point<float> offset, juce::Colour);

    // Shadow cast inside a recess: the shape's rim, blurred, moved by offset.
    void drawInnerShadow (juce::Graphics&, const juce::Path&, float blur, juce::Point<float> offset, juce::Colour);

    // A lit and a shaded edge along the inside of the shape: raised shapes catch
    // the light on their upper left rim, sunken ones on their lower right.
    void drawBevel (juce::Graphics&, const juce::Path&, float width, float strength, bool raised);

    //==============================================================================
    // Materials. Each fills the shape with the material; the area the texture is
    // computed over is the shape's bounds.

    struct BrushedMetal
    {
        juce::Colour base { 0xffb9bbbd };
        float streaks = 0.035f;     // long horizontal streaks, a share of full scale
        float grain = 0.015f;       // per-pixel grain
        float streakLength = 60.0f; // 1x pixels
        float sheen = 0.08f;        // light falling off away from the top left
    };
    void fillBrushedMetal (juce::Graphics&, const juce::Path&, const BrushedMetal&, std::uint64_t seed);

    struct Tolex
    {
        juce::Colour base { 0xff1c1c1c };
        float relief = 0.05f;       // strength of the pebble shading
        float grain = 0.012f;
        float pebbleSize = 1.6f;    // 1x pixels
    };
    void fillTolex (juce::Graphics&, const juce::Path&, const Tolex&, std::uint64_t seed);

    struct GrilleCloth
    {
        juce::Colour warp { 0xff8a7a5e };  // vertical threads
        juce::Colour weft { 0xff6e614b };  // horizontal threads
        juce::Colour gap  { 0xff141210 };  // what shows between the threads
        float pitch = 3.0f;                // thread spacing, 1x pixels
        float threadVariation = 0.08f;     // colour spread from thread to thread
    };
    void fillGrilleCloth (juce::Graphics&, const juce::Path&, const GrilleCloth&, std::uint64_t seed);

    // Fine speckle of a powder-coat or enamel finish.
    void fillPaint (juce::Graphics&, const juce::Path&, juce::Colour base, float speckle, std::uint64_t seed);

    //==============================================================================
    // Parts.

    enum class ScrewHead { slotted, phillips };
    void drawScrew (juce::Graphics&, juce::Point<float> centre, float radius, float slotAngle, ScrewHead);

    // A row of rounded vent slots across the area, cut through the panel.
    void drawVents (juce::Graphics&, juce::Rectangle<float> area, int count, bool verticalSlots);

    // A knob seen from above. Everything but the pointer depends only on the
    // distance from the centre; the pointer points at 12 o'clock.
    struct Knob
    {
        juce::Colour skirt   { 0xff1d1d1e };  // the outer, wider part
        juce::Colour cap     { 0xff3a3b3d };  // the top face
        juce::Colour pointer { 0xfff2f0e9 };
        float capShare = 0.72f;        // cap radius / knob radius
        float spun = 0.03f;            // strength of the concentric machining on the cap
        float pointerWidth = 2.0f;     // 1x pixels
        float pointerInner = 0.30f;    // where the pointer starts, share of the radius
        bool pointerOverSkirt = true;  // the pointer runs on to the skirt's edge
    };
    // Draws the knob filling the square, with a symmetric contact shadow inside it.
    void drawKnob (juce::Graphics&, juce::Rectangle<float> square, const Knob&);

    // The directional shadow a knob of that radius casts on the panel under it
    // (for backgrounds; the knob image itself carries none).
    void drawKnobShadow (juce::Graphics&, juce::Point<float> centre, float radius);

    // An LED in a chrome bezel; lit ones glow onto the panel around them.
    void drawLed (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour, bool lit);

    // A stomp box's die-cast body: cast rim, painted top, shadow on the board.
    struct StompBox
    {
        juce::Colour paint { 0xff2f6f5e };
        float cornerRadius = 7.0f;
        float rim = 2.5f;              // width of the cast rim, 1x pixels
        float speckle = 0.025f;
    };
    // Returns the painted top's area, for the caller to place knobs and print on.
    juce::Rectangle<float> drawStompBox (juce::Graphics&, juce::Rectangle<float> area, const StompBox&, std::uint64_t seed);

    // A chrome footswitch on its hex nut; pressed ones sit lower and darker.
    void drawFootswitch (juce::Graphics&, juce::Point<float> centre, float radius, bool pressed);

    //==============================================================================
    // Pixel-level helpers for materials of a page's own.

    // A grid of floats at device resolution.
    class Field
    {
    public:
        Field (int width, int height);

        int getWidth() const noexcept  { return width; }
        int getHeight() const noexcept { return height; }

        float& at (int x, int y) noexcept              { return values[(size_t) (y * width + x)]; }
        float at (int x, int y) const noexcept         { return values[(size_t) (y * width + x)]; }
        float clampedAt (int x, int y) const noexcept;

        void fillNoise (Prng&);                        // uniform in [-1, 1)
        void boxBlur (int radiusX, int radiusY);       // edges repeated
        void normalise();                              // mean 0, standard deviation 1

    private:
        int width, height;
        std::vector<float> values;
    };

    // The device scale of a context (2 in the tool), and the device pixels that
    // cover a 1x area.
    float deviceScale (juce::Graphics&);
    juce::Rectangle<int> deviceArea (juce::Graphics&, juce::Rectangle<float>);

    // Draws an image made at device resolution over the device area it was made for.
    void drawDeviceImage (juce::Graphics&, const juce::Image&, juce::Rectangle<int> deviceArea);
}
