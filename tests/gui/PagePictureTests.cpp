// The pages' pictures: decoded when first drawn or read, to exactly the pixels
// JUCE's own decoder gives, by one thread even when several need them at once;
// an editor decodes its shown page while it opens and the hidden pages only
// once it has been drawn, and stops its decoding threads when it closes. The
// editor's background shows only in the top bar: only the rows it needs are
// decoded, and every editor draws one render of them.

#include "GuiTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "editor/TabView.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"

#include <png.h>

#include <thread>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    using Editor = QorvaneAudioProcessorEditor;

    struct HostClose
    {
        void operator() (Editor* e) const
        {
            e->getAudioProcessor()->editorBeingDeleted (e);
            delete e;
        }
    };

    using EditorPtr = std::unique_ptr<Editor, HostClose>;

    constexpr int numPages = 4;

    // Encoded bytes stay alive for the whole run: the image cache knows
    // pictures by the address of their bytes.
    struct Encoded
    {
        juce::String what;
        const void* data;
        int size;
    };

    juce::MemoryBlock writeWithJuce (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // The PNG kinds JUCE's writer does not make: grey, grey with alpha, a palette
    // with transparency, 16 bits a channel.
    juce::MemoryBlock writeWithLibpng (png_uint_32 format, int width, int height, const void* pixels,
                                       const void* colourMap = nullptr, int colourMapEntries = 0)
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        image.format = format;
        image.width = (png_uint_32) width;
        image.height = (png_uint_32) height;
        image.colormap_entries = (png_uint_32) colourMapEntries;

        png_alloc_size_t size = 0;
        EXPECT_NE (png_image_write_to_memory (&image, nullptr, &size, 0, pixels, 0, colourMap), 0);

        juce::MemoryBlock block (size);
        EXPECT_NE (png_image_write_to_memory (&image, block.getData(), &size, 0, pixels, 0, colourMap), 0);
        block.setSize (size);
        return block;
    }

    // Small pictures of every kind, some of odd widths (padded rows), with
    // alpha between 0 and 255 so that premultiplying shows.
    const std::vector<juce::MemoryBlock>& syntheticPngs()
    {
        static const auto blocks = []
        {
            std::vector<juce::MemoryBlock> made;
            juce::Random random (20240601);

            for (const auto& [format, width, height] : { std::tuple (juce::Image::RGB, 7, 5), std::tuple (juce::Image::ARGB, 9, 4),
                                                         std::tuple (juce::Image::ARGB, 1, 1) })
            {
                juce::Image image (format, width, height, true);

                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));

                made.push_back (writeWithJuce (image));
            }

            std::vector<juce::uint8> grey (6 * 3), greyAlpha (5 * 4 * 2), indices (8 * 3);
            std::vector<juce::uint16> deep (3 * 2 * 4);

            for (auto* bytes : { &grey, &greyAlpha, &indices })
                for (auto& b : *bytes)
                    b = (juce::uint8) random.nextInt (256);

            for (auto& i : indices)
                i %= 4;

            for (auto& d : deep)
                d = (juce::uint16) random.nextInt (65536);

            const juce::uint8 palette[4 * 4] { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 40, 80, 120, 200 };

            made.push_back (writeWithLibpng (PNG_FORMAT_GRAY, 6, 3, grey.data()));
            made.push_back (writeWithLibpng (PNG_FORMAT_GA, 5, 4, greyAlpha.data()));
            made.push_back (writeWithLibpng (PNG_FORMAT_RGBA_COLORMAP, 8, 3, indices.data(), palette, 4));
            made.push_back (writeWithLibpng (PNG_FORMAT_LINEAR_RGB_ALPHA, 3, 2, deep.data()));
            return made;
        }();

        return blocks;
    }

    std::vector<Encoded> everyPng()
    {
        std::vector<Encoded> all;

        for (const auto& r : getEmbeddedResources (".png"))
            all.push_back ({ r.fileName, r.data, r.size });

        const char* names[] { "RGB 7 x 5", "ARGB 9 x 4", "ARGB 1 x 1", "grey", "grey and alpha", "palette with alpha",
                              "16-bit RGBA" };
        const auto& synthetic = syntheticPngs();

        for (size_t i = 0; i < synthetic.size(); ++i)
            all.push_back ({ names[i], synthetic[i].getData(), (int) synthetic[i].getSize() });

        return all;
    }

    ::testing::AssertionResult samePixels (const juce::Image& actual, const juce::Image& expected)
    {
        if (actual.getWidth() != expected.getWidth() || actual.getHeight() != expected.getHeight()
            || actual.getFormat() != expected.getFormat())
            return ::testing::AssertionFailure() << "size or format differ";

        const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.height; ++y)
            if (std::memcmp (a.getLinePointer (y), e.getLinePointer (y), (size_t) (a.width * a.pixelStride)) != 0)
                return ::testing::AssertionFailure() << "row " << y << " differs";

        return ::testing::AssertionSuccess();
    }

    // The image cache forgets every picture nobody holds, so that the next
    // load makes them anew, undecoded.
    void forgetUnheldPictures()
    {
        juce::ImageCache::releaseUnusedImages();
    }

    bool allDecoded (const juce::Array<juce::Image>& pictures)
    {
        for (const auto& p : pictures)
            if (! TabView::isPictureDecoded (p))
                return false;

        return true;
    }

    int numThreads()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }
}

//==============================================================================
TEST (PagePictures, EveryPngDecodesWhenFirstReadToJucesOwnPixels)
{
    forgetUnheldPictures();

    for (const auto& png : everyPng())
    {
        SCOPED_TRACE (png.what.toStdString());
        const auto expected = juce::ImageFileFormat::loadFrom (png.data, (size_t) png.size);
        ASSERT_TRUE (expected.isValid());

        const auto picture = TabView::loadPicture (png.data, png.size);
        ASSERT_TRUE (picture.isValid());

        // Known from the header alone.
        EXPECT_FALSE (TabView::isPictureDecoded (picture));
        EXPECT_EQ (picture.getWidth(), expected.getWidth());
        EXPECT_EQ (picture.getHeight(), expected.getHeight());
        EXPECT_EQ (picture.getFormat(), expected.getFormat());

        EXPECT_TRUE (samePixels (picture, expected));
        EXPECT_TRUE (TabView::isPictureDecoded (picture));

        // The same bytes give the same picture.
        EXPECT_EQ (TabView::loadPicture (png.data, png.size), picture);
    }
}

TEST (PagePictures, DrawingDecodesAndDrawsTheSamePixelsAsJucesDecode)
{
    forgetUnheldPictures();
    const auto rack = getEmbeddedResource ("QOR_RACK_BG_png");
    ASSERT_NE (rack.data, nullptr);

    const auto draw = [] (const juce::Image& source)
    {
        juce::Image canvas (juce::Image::ARGB, 992, 576, true);
        juce::Graphics g (canvas);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, canvas.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return canvas;
    };

    const auto picture = TabView::loadPicture (rack.data, rack.size);
    ASSERT_FALSE (TabView::isPictureDecoded (picture));

    const auto drawn = draw (picture);
    EXPECT_TRUE (TabView::isPictureDecoded (picture));
    EXPECT_TRUE (samePixels (drawn, draw (juce::ImageFileFormat::loadFrom (rack.data, (size_t) rack.size))));
}

TEST (PagePictures, TopRowsDecodeToTheFirstRowsOfJucesOwnPixelsAndLeaveThePictureUndecoded)
{
    forgetUnheldPictures();

    for (const auto& png : everyPng())
    {
        SCOPED_TRACE (png.what.toStdString());
        const auto expected = juce::ImageFileFormat::loadFrom (png.data, (size_t) png.size);
        ASSERT_TRUE (expected.isValid());
        const auto height = expected.getHeight();

        for (const int rows : { 1, (height + 1) / 2, height, height + 7 })
        {
            SCOPED_TRACE (rows);
            const auto top = TabView::decodeTopRows (png.data, png.size, rows);
            ASSERT_TRUE (top.isValid());
            EXPECT_TRUE (samePixels (top, expected.getClippedImage ({ 0, 0, expected.getWidth(), juce::jmin (rows, height) })));
        }

        // The picture of the same bytes is another image, still undecoded.
        EXPECT_FALSE (TabView::isPictureDecoded (TabView::loadPicture (png.data, png.size)));
    }

    // No rows, no data, no image, or rows that break off: nothing.
    const auto pedals = getEmbeddedResource ("QOR_PEDALS_BG_png");
    ASSERT_NE (pedals.data, nullptr);
    static const juce::MemoryBlock cut (pedals.data, (size_t) pedals.size / 3);
    static const char notAnImage[] = "no picture here, only words";

    EXPECT_FALSE (TabView::decodeTopRows (pedals.data, pedals.size, 0).isValid());
    EXPECT_FALSE (TabView::decodeTopRows (nullptr, 100, 10).isValid());
    EXPECT_FALSE (TabView::decodeTopRows (notAnImage, (int) sizeof (notAnImage), 10).isValid());
    EXPECT_FALSE (TabView::decodeTopRows (cut.getData(), (int) cut.getSize(), 1152).isValid());

    // Rows before the break decode.
    EXPECT_TRUE (TabView::decodeTopRows (cut.getData(), (int) cut.getSize(), 8).isValid());
}

TEST (PagePictures, BytesThatAreNoImageOrBreakOffLeaveNoneOrABlankPicture)
{
    forgetUnheldPictures();

    static const char notAnImage[] = "no picture here, only words";
    EXPECT_FALSE (TabView::loadPicture (notAnImage, (int) sizeof (notAnImage)).isValid());
    EXPECT_FALSE (TabView::loadPicture (nullptr, 100).isValid());

    // A whole header, then the compressed rows cut short: the picture keeps the
    // size the header gives and reads as blank. (JUCE's own decoder crashes on
    // these bytes.)
    const auto pedals = getEmbeddedResource ("QOR_PEDALS_BG_png");
    ASSERT_NE (pedals.data, nullptr);
    static const juce::MemoryBlock cut (pedals.data, (size_t) pedals.size / 3);

    const auto picture = TabView::loadPicture (cut.getData(), (int) cut.getSize());
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1984);
    EXPECT_EQ (picture.getHeight(), 1152);

    for (auto [x, y] : { std::pair (0, 0), std::pair (992, 576), std::pair (1983, 1151) })
        EXPECT_EQ (picture.getPixelAt (x, y).getARGB() & 0x00ffffffu, 0u) << x << ", " << y;
}

TEST (PagePictures, ThreadsNeedingOnePictureAtOnceAllSeeItsPixels)
{
    forgetUnheldPictures();
    const auto pedals = getEmbeddedResource ("QOR_PEDALS_BG_png");
    ASSERT_NE (pedals.data, nullptr);

    const auto expected = juce::ImageFileFormat::loadFrom (pedals.data, (size_t) pedals.size);
    const auto picture = TabView::loadPicture (pedals.data, pedals.size);
    ASSERT_FALSE (TabView::isPictureDecoded (picture));

    constexpr int numReaders = 6;
    std::vector<juce::Image> copies (numReaders);
    std::vector<std::thread> readers;

    for (int i = 0; i < numReaders; ++i)
        readers.emplace_back ([&picture, &copies, i] { copies[(size_t) i] = picture.createCopy(); });

    for (auto& t : readers)
        t.join();

    for (const auto& copy : copies)
        EXPECT_TRUE (samePixels (copy, expected));
}

//==============================================================================
class EditorPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        forgetUnheldPictures();
    }

    void TearDown() override
    {
        editor.reset();

        if (processor != nullptr)
            processor->releaseResources();

        processor.reset();
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    // Every picture of the pages not shown, and the shown page's pictures that
    // it does not draw (the other amp model's face).
    juce::Array<juce::Image> hiddenPictures() const
    {
        juce::Array<juce::Image> hidden;
        const auto shown = editor->getCurrentTab();

        for (int i = 0; i < numPages; ++i)
        {
            const auto& page = *editor->getPage (i);

            for (const auto& picture : page.getPictures())
                if (i != shown || ! page.getPicturesToShow().contains (picture))
                    hidden.add (picture);
        }

        return hidden;
    }

    bool everyPageDecoded() const
    {
        for (int i = 0; i < numPages; ++i)
            if (! editor->getPage (i)->arePicturesDecoded())
                return false;

        return true;
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
};

TEST_F (EditorPictureTest, AnOpeningEditorDecodesItsShownPageAndTheHiddenOnesOnlyOnceItIsDrawn)
{
    openEditor();
    const auto& shownPage = *editor->getPage (editor->getCurrentTab());

    // The pages hold pictures to decode, so this run starts from none.
    ASSERT_FALSE (hiddenPictures().isEmpty());
    ASSERT_FALSE (allDecoded (hiddenPictures()));

    // Not drawn yet: the shown page decodes on the editor's threads, the others wait.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return allDecoded (shownPage.getPicturesToShow()); }, 30000));
    GuiTest::pump (300);
    EXPECT_TRUE (allDecoded (shownPage.getPicturesToShow()));

    for (const auto& picture : hiddenPictures())
        EXPECT_FALSE (TabView::isPictureDecoded (picture));

    // Drawn: every page follows, without being shown.
    GuiTest::showOnDesktop (*editor);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return everyPageDecoded(); }, 30000));
}

TEST_F (EditorPictureTest, APageShownBeforeItsPicturesArriveDecodesThemWhenDrawn)
{
    openEditor();

    // Never drawn as a whole, so the hidden pages' decoding has not started.
    const int rackTab = 3;
    ASSERT_NE (editor->getCurrentTab(), rackTab);
    editor->selectTab (rackTab);

    auto& rack = *editor->getPage (rackTab);
    ASSERT_FALSE (rack.getPictures().isEmpty());
    const auto background = rack.getPictures().getFirst();
    ASSERT_FALSE (TabView::isPictureDecoded (background));

    // Drawn: what it draws is decoded then (a lamp that is off draws nothing).
    const auto shown = GuiTest::snapshot (rack);
    EXPECT_TRUE (TabView::isPictureDecoded (background));

    // A corner free of controls shows the rack picture as JUCE decodes it.
    const auto resource = getEmbeddedResource ("QOR_RACK_BG_png");
    juce::Image reference (juce::Image::ARGB, rack.getWidth(), rack.getHeight(), true);

    {
        juce::Graphics g (reference);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size),
                     reference.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    for (auto [x, y] : { std::pair (2, 2), std::pair (rack.getWidth() - 3, rack.getHeight() - 3) })
        EXPECT_EQ (shown.getPixelAt (x, y).getARGB(), reference.getPixelAt (x, y).getARGB()) << x << ", " << y;
}

TEST_F (EditorPictureTest, TheBackgroundIsNeverDecodedWholeAndEveryEditorDrawsOneRenderOfItsTopBar)
{
    const auto resource = getEmbeddedResource ("QOR_Z0_BG_png");
    ASSERT_NE (resource.data, nullptr);

    openEditor();
    GuiTest::showOnDesktop (*editor);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return everyPageDecoded(); }, 30000));
    GuiTest::pump (100);

    // The picture as the editor knows it: its size, never its pixels.
    EXPECT_FALSE (TabView::isPictureDecoded (TabView::loadPicture (resource.data, resource.size)));

    // The render covers the top bar, and a row or two under the pages, with
    // the pixels the whole picture scaled over the whole editor gives there
    // (the picture has the design size's proportions).
    const auto picture = juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size);

    const auto expectRenderedForItsSize = [&]
    {
        const auto& rendered = editor->getCachedBackground();
        ASSERT_TRUE (rendered.isValid());
        EXPECT_EQ (rendered.getWidth(), editor->getWidth());
        EXPECT_GE (rendered.getHeight(), editor->getPage (0)->getY());
        EXPECT_LE (rendered.getHeight(), editor->getPage (0)->getY() + 4);

        juce::Image whole (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (whole);
        g.fillAll (juce::Colours::black);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture, 0, 0, whole.getWidth(), whole.getHeight(), 0, 0, picture.getWidth(), picture.getHeight());
        EXPECT_TRUE (samePixels (rendered, whole.getClippedImage (rendered.getBounds())));
    };

    expectRenderedForItsSize();
    const auto band = editor->getCachedBackground();

    // A second instance's editor draws the same render.
    std::unique_ptr<QorvaneAudioProcessor> otherProcessor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    {
        EditorPtr other (dynamic_cast<Editor*> (otherProcessor->createEditorIfNeeded()));
        ASSERT_NE (other, nullptr);
        EXPECT_EQ (other->getCachedBackground().getPixelData(), band.getPixelData());
    }
    otherProcessor.reset();

    // Larger in the same proportions, the bar as high: a render of its own.
    editor->setSize (editor->getWidth() * 5 / 4, editor->getHeight() * 5 / 4);
    EXPECT_NE (editor->getCachedBackground().getPixelData(), band.getPixelData());
    expectRenderedForItsSize();
}

TEST_F (EditorPictureTest, TheBackgroundRenderIsKeptForItsSizeAndLetGoOnceNoEditorDrawsIt)
{
    // Told when a render's pixels are freed, without holding them.
    struct FreedWatch : juce::ImagePixelData::Listener
    {
        void imageDataChanged (juce::ImagePixelData*) override {}
        void imageDataBeingDeleted (juce::ImagePixelData*) override { freed = true; }
        bool freed = false;
    };

    openEditor();
    const auto designSize = editor->getBounds();
    auto band = editor->getCachedBackground();
    ASSERT_TRUE (band.isValid());

    FreedWatch watch;
    auto* pixels = band.getPixelData();
    pixels->listeners.add (&watch);

    // Laid out again at the same size, or back at a size it had: no new render.
    editor->setSize (designSize.getWidth(), designSize.getHeight());
    editor->resized();
    EXPECT_EQ (editor->getCachedBackground().getPixelData(), band.getPixelData());

    editor->setSize (designSize.getWidth(), designSize.getHeight() + 40);
    EXPECT_NE (editor->getCachedBackground().getPixelData(), band.getPixelData());
    editor->setSize (designSize.getWidth(), designSize.getHeight());
    EXPECT_EQ (editor->getCachedBackground().getPixelData(), band.getPixelData());

    // With the editor gone, the image cache lets go of it: nothing else holds it.
    band = {};
    editor.reset();
    forgetUnheldPictures();
    EXPECT_TRUE (watch.freed);

    if (! watch.freed)
        pixels->listeners.remove (&watch);
}

TEST_F (EditorPictureTest, AnEditorClosedWhileItDecodesLeavesNoThreadBehind)
{
    // One editor opened and closed first, so that whatever JUCE starts once per
    // process is running before the count.
    openEditor();
    GuiTest::showOnDesktop (*editor);
    GuiTest::pumpUntil ([&] { return everyPageDecoded(); }, 30000);
    editor.reset();
    GuiTest::pump (50);

    forgetUnheldPictures();
    const auto threadsBefore = numThreads();

    for (const int delayMs : { 0, 20, 60 })
    {
        SCOPED_TRACE (delayMs);
        forgetUnheldPictures();
        openEditor();
        GuiTest::showOnDesktop (*editor);
        GuiTest::pump (delayMs);
        editor.reset();

        EXPECT_EQ (numThreads(), threadsBefore);
    }

    // The pictures stay whole for the next editor.
    openEditor();
    GuiTest::showOnDesktop (*editor);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return everyPageDecoded(); }, 30000));
}
