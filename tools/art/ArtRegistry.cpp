/*
 * Turns registry entries into files. renderArt makes a cleared software image at the entry's pixel
 * size, scales its context from shown to pixel units, and hands the draw function the shown
 * rectangle. encodePng turns that image into PNG bytes. getProductArt gathers the pages in a fixed
 * order.
 */
#include "ArtRegistry.h"

#include "ArtPages.h"

juce::String ArtEntry::baseName() const
{
    // Case is ignored, so "A.PNG" gives "A"; a name without the suffix comes back whole.
    return fileName.upToLastOccurrenceOf (".png", false, true);
}

juce::String ArtEntry::resourceName() const
{
    return baseName() + "_png";
}

std::vector<ArtPage> getProductArt()
{
    return {
        makeEditorArt(),
        makePedalArt(),
        makeRackArt(),
        makeAmpArt(),
        makeCabArt(),
    };
}

juce::Image renderArt (const ArtEntry& entry)
{
    juce::Image image (entry.opaque ? juce::Image::RGB : juce::Image::ARGB,
                       entry.pixelWidth(), entry.pixelHeight(), true, juce::SoftwareImageType());

    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // For a knob file of 121 shown at 81, the scale is 121 / 81, about 1.49. A zero shown size
    // skips the transform rather than divide by zero.
    if (entry.shownWidth > 0 && entry.shownHeight > 0)
        g.addTransform (juce::AffineTransform::scale ((float) entry.pixelWidth() / (float) entry.shownWidth,
                                                      (float) entry.pixelHeight() / (float) entry.shownHeight));

    if (entry.draw != nullptr)
        entry.draw (g, { 0.0f, 0.0f, (float) entry.shownWidth, (float) entry.shownHeight });

    return image;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
        throw std::runtime_error ("the PNG encoder failed");

    return stream.getMemoryBlock();
}
