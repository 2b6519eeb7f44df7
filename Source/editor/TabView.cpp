#include "TabView.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif
#include <cstring>
#include <mutex>
#include <optional>

namespace
{
    // What JUCE's PNG decoder will make of the bytes, read from the header
    // alone: the size, and ARGB for a colour type with alpha or a transparency
    // chunk (which it expands to alpha), RGB otherwise. Nothing for bytes that
    // are no PNG.
    struct PngHeader
    {
        int width = 0, height = 0;
        juce::Image::PixelFormat format = juce::Image::RGB;
    };

    std::optional<PngHeader> readPngHeader (const void* data, size_t size)
    {
        static constexpr unsigned char signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        constexpr size_t ihdrEnd = 8 + 8 + 13 + 4;   // signature, chunk length and type, IHDR data, CRC

        const auto* bytes = static_cast<const unsigned char*> (data);

        if (bytes == nullptr || size < ihdrEnd || std::memcmp (bytes, signature, sizeof (signature)) != 0
            || std::memcmp (bytes + 12, "IHDR", 4) != 0)
            return std::nullopt;

        const auto width = juce::ByteOrder::bigEndianInt (bytes + 16);
        const auto height = juce::ByteOrder::bigEndianInt (bytes + 20);
        const auto colourType = bytes[25];
        constexpr juce::uint32 largestSide = 1 << 15;

        if (width == 0 || height == 0 || width > largestSide || height > largestSide)
            return std::nullopt;

        bool alpha = (colourType & 4) != 0;

        // A tRNS chunk, if any, comes before the first IDAT.
        for (size_t at = 8; ! alpha && at + 8 <= size;)
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (bytes + at);
            const auto* type = bytes + at + 4;

            if (std::memcmp (type, "tRNS", 4) == 0)
                alpha = true;
            else if (std::memcmp (type, "IDAT", 4) == 0 || std::memcmp (type, "IEND", 4) == 0 || length > size)
                break;

            at += 12 + length;
        }

        return PngHeader { (int) width, (int) height, alpha ? juce::Image::ARGB : juce::Image::RGB };
    }

    //==============================================================================
    // A picture whose pixels are decoded on first use: drawing it or reading
    // its pixels decodes it (once, whichever thread comes first; the others
    // wait), and every use goes to the decoded pixels. The size and format come
    // from the header and never change.
    class DeferredPixelData final : public juce::ImagePixelData
    {
    public:
        DeferredPixelData (const void* encoded, size_t encodedSize, const PngHeader& header)
            : juce::ImagePixelData (header.format, header.width, header.height),
              data (encoded),
              size (encodedSize)
        {
            // What JUCE's decoder notes on the images it makes.
            userData.set ("originalImageHadAlpha", header.format == juce::Image::ARGB);
        }

        void decode()
        {
            std::call_once (decodeOnce, [this]
            {
                auto image = juce::ImageFileFormat::loadFrom (data, size);

                // Bytes that break off after a sound header leave a blank picture
                // of the announced size, so that the picture stays what it claimed.
                if (image.getWidth() != width || image.getHeight() != height)
                    image = juce::Image (pixelFormat, width, height, true);
                else if (image.getFormat() != pixelFormat)
                    image = image.convertedToFormat (pixelFormat);

                decoded = image.getPixelData();
                isDecoded.store (true, std::memory_order_release);
            });
        }

        bool hasPixels() const noexcept  { return isDecoded.load (std::memory_order_acquire); }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            decode();
            return decoded->createLowLevelContext();
        }

        Ptr clone() override
        {
            decode();
            return decoded->clone();
        }

        // What the decoder makes its images as.
        std::unique_ptr<juce::ImageType> createType() const override
        {
            return std::make_unique<juce::NativeImageType>();
        }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                   juce::Image::BitmapData::ReadWriteMode mode) override
        {
            decode();
            decoded->initialiseBitmapData (bitmap, x, y, mode);
        }

    private:
        const void* const data;
        const size_t size;

        std::once_flag decodeOnce;
        std::atomic<bool> isDecoded { false };
        juce::ImagePixelData::Ptr decoded;   // written once, inside decodeOnce

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeferredPixelData)
    };

    DeferredPixelData* deferredPixelsOf (const juce::Image& image)
    {
        return dynamic_cast<DeferredPixelData*> (image.getPixelData());
    }

    // The PNG decoder works in a scratch buffer of 4 bytes a pixel (9 MB for a
    // page background), freed once the picture is made. Freed on a decoding
    // thread, it stays resident in that thread's own malloc arena for as long
    // as the process runs, about a background's worth per thread; trimming
    // gives it back to the system.
    void releaseScratchMemory()
    {
       #if defined (__GLIBC__)
        malloc_trim (0);
       #endif
    }
}

//==============================================================================
TabView::TabView (const void* imageData, int imageDataSize)
{
    background = addPicture (imageData, imageDataSize);
}

TabView::~TabView()
{
    background = {};
    pictures.clear();
}

void TabView::paint (juce::Graphics& g)
{
    if (! background.isValid())
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

juce::Image TabView::addPicture (const void* data, int size)
{
    auto picture = loadPicture (data, size);

    if (picture.isValid())
        pictures.add (picture);

    return picture;
}

bool TabView::arePicturesDecoded() const
{
    for (const auto& picture : pictures)
        if (! isPictureDecoded (picture))
            return false;

    return true;
}

//==============================================================================
juce::Image TabView::loadPicture (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    // The image cache's own key for these bytes, so that ImageCache::getFromMemory
    // and this hand out the same picture.
    const auto hashCode = (juce::int64) (juce::pointer_sized_int) data;

    if (auto cached = juce::ImageCache::getFromHashCode (hashCode); cached.isValid())
        return cached;

    juce::Image picture;

    if (const auto header = readPngHeader (data, (size_t) size))
        picture = juce::Image (new DeferredPixelData (data, (size_t) size, *header));
    else
        picture = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    juce::ImageCache::addImageToCache (picture, hashCode);
    return picture;
}

void TabView::decodePicture (const juce::Image& picture)
{
    if (auto* pixels = deferredPixelsOf (picture))
        pixels->decode();
}

bool TabView::isPictureDecoded (const juce::Image& picture)
{
    auto* pixels = deferredPixelsOf (picture);
    return pixels == nullptr || pixels->hasPixels();
}

//==============================================================================
TabView::PictureLoader::PictureLoader() : pool (2)
{
}

TabView::PictureLoader::~PictureLoader()
{
    // The jobs reach nothing but their own reference to a picture and this
    // loader's counters: drop those waiting, wait for those running.
    pool.removeAllJobs (true, -1);
}

void TabView::PictureLoader::decodeSoon (const juce::Array<juce::Image>& pictures)
{
    for (const auto& picture : pictures)
    {
        if (! isPictureDecoded (picture))
        {
            ++jobsLeft;

            pool.addJob ([this, picture]
            {
                decodePicture (picture);

                if (--jobsLeft == 0 && deferredStarted.load())
                    releaseScratchMemory();
            });
        }
    }
}

void TabView::PictureLoader::decodeLater (const juce::Array<juce::Image>& pictures)
{
    if (deferredStarted.load())
    {
        decodeSoon (pictures);
        return;
    }

    deferred.addArray (pictures);
}

void TabView::PictureLoader::startDeferred()
{
    if (deferredStarted.load())
        return;

    deferredStarted = true;
    decodeSoon (deferred);
    deferred.clear();
}

bool TabView::PictureLoader::isIdle() const
{
    return deferred.isEmpty() && pool.getNumJobs() == 0;
}
