#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// What the image tool draws: pages of entries, each a file name, the size the
// product shows the image at, and the function that draws it.

// Every image is drawn at this multiple of the size it is shown at, since the
// editor stretches or crops them.
constexpr int artScale = 2;

struct ArtEntry
{
    juce::String fileName;     // "QOR_Z0_BG.png"; the build's resource name is "QOR_Z0_BG_png"
    int shownWidth = 0;        // the rectangle the product draws it into, in 1x pixels
    int shownHeight = 0;
    bool opaque = false;       // written without an alpha channel

    // Draws in shown (1x) units into a context already scaled by artScale;
    // area is (0, 0, shownWidth, shownHeight).
    std::function<void (juce::Graphics&, juce::Rectangle<float> area)> draw;

    // The file's own pixel size, for a picture whose size the product takes
    // from the file (the pedal knobs: 121 x 121, shown at 81 x 81); 0 means
    // artScale times the shown size. Drawing still works in shown units.
    int fileWidth = 0;
    int fileHeight = 0;

    int pixelWidth() const noexcept  { return fileWidth > 0 ? fileWidth : shownWidth * artScale; }
    int pixelHeight() const noexcept { return fileHeight > 0 ? fileHeight : shownHeight * artScale; }

    // The file name without ".png", and the build's resource key for it.
    juce::String baseName() const;
    juce::String resourceName() const;
};

struct ArtPage
{
    juce::String name;
    std::vector<ArtEntry> entries;
};

// The product's images, page by page; they go to Resources/images/.
std::vector<ArtPage> getProductArt();

// Swatches of the kit's materials and parts, for review and the tool's tests;
// never part of the product.
ArtPage getSampleArt();

// The entry's image at its pixel size. Throws ArtKit::RuleBroken when the
// drawing breaks one of the kit's limits.
juce::Image renderArt (const ArtEntry&);

// The image as PNG bytes: no time stamp or other varying chunk, so the same
// image always gives the same bytes.
juce::MemoryBlock encodePng (const juce::Image&);
