#include "TabView.h"

#include <png.h>

#include <atomic>
#include <csetjmp>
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

        // 8-bit RGB or RGBA, not interlaced, no transparency chunk: what the
        // image tool writes, which decodeRows reads.
        bool plainTrueColour = false;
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
        const auto bitDepth = bytes[24];
        const auto colourType = bytes[25];
        const auto interlace = bytes[28];
        constexpr juce::uint32 largestSide = 1 << 15;

        if (width == 0 || height == 0 || width > largestSide || height > largestSide)
            return std::nullopt;

        bool alpha = (colourType & 4) != 0;
        bool transparencyChunk = false;

        // A tRNS chunk, if any, comes before the first IDAT.
        for (size_t at = 8; ! alpha && at + 8 <= size;)
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (bytes + at);
            const auto* type = bytes + at + 4;

            if (std::memcmp (type, "tRNS", 4) == 0)
                alpha = transparencyChunk = true;
            else if (std::memcmp (type, "IDAT", 4) == 0 || std::memcmp (type, "IEND", 4) == 0 || length > size)
                break;

            at += 12 + length;
        }

        const bool plain = bitDepth == 8 && (colourType == 2 || colourType == 6) && interlace == 0 && ! transparencyChunk;
        return PngHeader { (int) width, (int) height, alpha ? juce::Image::ARGB : juce::Image::RGB, plain };
    }

    //==============================================================================
    // A plain true-colour PNG decoded row by row straight into the picture, the
    // way JUCE's decoder converts its pixels (RGB as it is, RGBA premultiplied),
    // but without its scratch copy of the whole image at 4 bytes a pixel: freed
    // on a decoding thread, that copy would stay resident in the thread's
    // malloc arena for as long as the process runs.
    struct PngSource
    {
        const unsigned char* data;
        size_t size, position;
    };

    void readPngBytes (png_structp png, png_bytep out, size_t length)
    {
        auto& source = *static_cast<PngSource*> (png_get_io_ptr (png));

        if (length > source.size - source.position)
            png_error (png, "truncated");

        std::memcpy (out, source.data + source.position, length);
        source.position += length;
    }

    // libpng reports an error by a jump back to where the decode began.
    [[noreturn]] void onPngError (png_structp png, png_const_charp)
    {
        std::longjmp (*static_cast<std::jmp_buf*> (png_get_error_ptr (png)), 1);
    }

    void onPngWarning (png_structp, png_const_charp) {}

    // The picture's first pixels.height rows, of the imageHeight it has. Only
    // plain data lives in this frame, so an error's jump out of it skips no
    // destructor.
    bool readRows (png_structp png, png_infop info, int imageHeight, juce::Image::BitmapData& pixels, png_bytep row)
    {
        std::jmp_buf onError;
        png_set_error_fn (png, &onError, onPngError, onPngWarning);

        if (setjmp (onError) != 0)
            return false;

        png_read_info (png, info);

        const auto colourType = png_get_color_type (png, info);
        const bool alpha = colourType == PNG_COLOR_TYPE_RGB_ALPHA;

        if (png_get_bit_depth (png, info) != 8 || png_get_interlace_type (png, info) != PNG_INTERLACE_NONE
            || (colourType != PNG_COLOR_TYPE_RGB && ! alpha) || (int) png_get_image_width (png, info) != pixels.width
            || (int) png_get_image_height (png, info) != imageHeight
            || alpha != (pixels.pixelFormat == juce::Image::ARGB))
            return false;

        for (int y = 0; y < pixels.height; ++y)
        {
            png_read_row (png, row, nullptr);

            const auto* source = row;
            auto* dest = pixels.getLinePointer (y);

            for (int x = 0; x < pixels.width; ++x, dest += pixels.pixelStride)
            {
                if (alpha)
                {
                    auto* pixel = reinterpret_cast<juce::PixelARGB*> (dest);
                    pixel->setARGB (source[3], source[0], source[1], source[2]);
                    pixel->premultiply();
                    source += 4;
                }
                else
                {
                    reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0, source[0], source[1], source[2]);
                    source += 3;
                }
            }
        }

        return true;
    }

    // The first numRows rows (all of them by default); nothing when the bytes
    // are damaged.
    juce::Image decodeRows (const void* data, size_t size, const PngHeader& header, int numRows = -1)
    {
        const int rows = numRows < 0 ? header.height : juce::jmin (numRows, header.height);
        auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);

        if (png == nullptr)
            return {};

        auto* info = png_create_info_struct (png);
        PngSource source { static_cast<const unsigned char*> (data), size, 0 };
        juce::Image image (header.format, header.width, rows, false);
        bool decoded = false;

        if (info != nullptr)
        {
            png_set_read_fn (png, &source, readPngBytes);

            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            juce::HeapBlock<png_byte> row ((size_t) header.width * 4);
            decoded = readRows (png, info, header.height, pixels, row.get());
        }

        png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
        return decoded ? image : juce::Image();
    }

    //==============================================================================
    // A picture whose pixels are decoded on first use: drawing it or reading
    // its pixels decodes it (once, whichever thread comes first; the others
    // wait), and every use goes to the decoded pixels. The size and format come
    // from the header and never change.
    class DeferredPixelData final : public juce::ImagePixelData
    {
    public:
        DeferredPixelData (const void* encoded, size_t encodedSize, const PngHeader& pngHeader)
            : juce::ImagePixelData (pngHeader.format, pngHeader.width, pngHeader.height),
              data (encoded),
              size (encodedSize),
              header (pngHeader)
        {
            // What JUCE's decoder notes on the images it makes.
            userData.set ("originalImageHadAlpha", pngHeader.format == juce::Image::ARGB);
        }

        void decode()
        {
            std::call_once (decodeOnce, [this]
            {
                // Only the kinds decodeRows leaves alone go to JUCE's decoder:
                // a damaged PNG crashes it (Debian's JUCE 7.0.5 on the system's
                // libpng), where decodeRows gives up cleanly.
                auto image = header.plainTrueColour ? decodeRows (data, size, header)
                                                    : juce::ImageFileFormat::loadFrom (data, size);

                // Bytes that break off after a whole header leave a blank picture
                // of the size the header gave: the picture's size never changes.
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
        const PngHeader header;

        std::once_flag decodeOnce;
        std::atomic<bool> isDecoded { false };
        juce::ImagePixelData::Ptr decoded;   // written once, inside decodeOnce

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeferredPixelData)
    };

    DeferredPixelData* deferredPixelsOf (const juce::Image& image)
    {
        return dynamic_cast<DeferredPixelData*> (image.getPixelData());
    }
}

//==============================================================================
TabView::TabView (const void* imageData, int imageDataSize)
{
    backgroundPicture = addPicture (imageData, imageDataSize);
}

TabView::~TabView()
{
    backgroundPicture = {};
    pagePictures.clear();
}

void TabView::paint (juce::Graphics& g)
{
    if (! backgroundPicture.isValid())
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (backgroundPicture, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

juce::Image TabView::addPicture (const void* data, int size)
{
    auto picture = loadPicture (data, size);

    if (picture.isValid())
        pagePictures.add (picture);

    return picture;
}

bool TabView::arePicturesDecoded() const
{
    for (const auto& picture : pagePictures)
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

juce::Image TabView::decodeTopRows (const void* data, int size, int numRows)
{
    if (data == nullptr || size <= 0 || numRows < 1)
        return {};

    const auto header = readPngHeader (data, (size_t) size);

    if (header.has_value() && header->plainTrueColour)
        return decodeRows (data, (size_t) size, *header, numRows);

    // Any other kind through JUCE's decoder, whole, and cut (which crashes on
    // damaged bytes, as for loadPicture's pictures of those kinds).
    const auto whole = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    if (! whole.isValid())
        return {};

    return whole.getClippedImage ({ 0, 0, whole.getWidth(), juce::jmin (numRows, whole.getHeight()) }).createCopy();
}

//==============================================================================
TabView::PictureLoader::PictureLoader() : pool (2)
{
}

TabView::PictureLoader::~PictureLoader()
{
    cancelPendingUpdate();

    // The jobs reach nothing but their own reference to a picture: drop those
    // waiting, wait for those running.
    pool.removeAllJobs (true, -1);
}

void TabView::PictureLoader::decodeSoon (const juce::Array<juce::Image>& pictures)
{
    for (const auto& picture : pictures)
        if (! isPictureDecoded (picture))
            pool.addJob ([picture] { decodePicture (picture); });
}

void TabView::PictureLoader::decodeLater (const juce::Array<juce::Image>& pictures)
{
    if (deferredStarted)
    {
        decodeSoon (pictures);
        return;
    }

    deferred.addArray (pictures);
}

void TabView::PictureLoader::startDeferred()
{
    if (deferredStarted)
        return;

    deferredStarted = true;
    decodeSoon (deferred);
    deferred.clear();
}

void TabView::PictureLoader::startDeferredAfterThisMessage()
{
    if (! deferredStarted)
        triggerAsyncUpdate();
}

void TabView::PictureLoader::handleAsyncUpdate()
{
    startDeferred();
}

bool TabView::PictureLoader::isIdle() const
{
    return deferred.isEmpty() && pool.getNumJobs() == 0;
}
