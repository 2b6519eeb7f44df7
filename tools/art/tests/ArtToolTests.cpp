// The image tool as its user runs it (the built program, into temporary
// folders), and the kit's promises checked on pixels it draws in-process.

#include "ArtKit.h"
#include "ArtRegistry.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // The result of one run of the tool. exitCode stays -1 when the process could not be started,
    // so any check for 0 or 2 fails with the text in output.
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    // Runs the built tool with args, its own path put first as the program name, and returns its
    // combined stdout and stderr with its exit code. The output is read to its end before the
    // wait, which is capped at two minutes.
    ToolRun runTool (juce::StringArray args)
    {
        args.insert (0, QORVANE_ART_TOOL);
        juce::ChildProcess process;

        // A failed start returns a message in place of output, so the assertions that print
        // run.output say why.
        if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, "the tool did not start" };

        ToolRun run;
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        run.exitCode = (int) process.getExitCode();
        return run;
    }

    // A folder of this test's own, removed with everything in it.
    struct TemporaryFolder
    {
        // Creates the folder when the test starts. createTempFile only picks an unused name, so
        // nothing else exists there; the destructor removes the whole tree, including anything the
        // tool wrote.
        TemporaryFolder() { folder.createDirectory(); }
        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::String path (const juce::String& child) const { return folder.getChildFile (child).getFullPathName(); }
        juce::File file (const juce::String& child) const   { return folder.getChildFile (child); }

        const juce::File folder { juce::File::createTempFile ("qorvane_art") };
    };

    // One line of the tool's listing: file name, size in pixels and the page it belongs to.
    struct Listed
    {
        juce::String fileName;
        int width = 0, height = 0;
        juce::String page;
    };

    // Asks the tool for its listing with samples included. Each line must split on spaces into
    // exactly three tokens; a line reading "X.png 120x80 rack" gives width 120, height 80 and page
    // "rack". A line of any other shape fails the calling test and is left out of the result.
    std::vector<Listed> listImages()
    {
        const auto run = runTool ({ "--list", "--samples" });
        EXPECT_EQ (run.exitCode, 0) << run.output;

        std::vector<Listed> listed;

        for (const auto& line : juce::StringArray::fromLines (run.output.trim()))
        {
            const auto parts = juce::StringArray::fromTokens (line, " ", "");
            EXPECT_EQ (parts.size(), 3) << line;

            if (parts.size() == 3)
                listed.push_back ({ parts[0], parts[1].upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                                    parts[1].fromFirstOccurrenceOf ("x", false, false).getIntValue(), parts[2] });
        }

        return listed;
    }

    // Every file below the folder by its path relative to the folder.
    std::map<juce::String, juce::MemoryBlock> filesBelow (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock bytes;
            entry.getFile().loadFileAsData (bytes);
            files[entry.getFile().getRelativePathFrom (folder)] = bytes;
        }

        return files;
    }

    // Arguments for a full run: images, samples and the contact sheet all go inside one temporary
    // folder.
    juce::StringArray fullRunArguments (const TemporaryFolder& t)
    {
        return { "--out", t.path ("images"), "--samples", t.path ("samples"), "--sheet", t.path ("sheet.png") };
    }

    // Images listed on the page "samples" are written to the samples folder; those on every other
    // page go to images.
    juce::File folderFor (const TemporaryFolder& t, const Listed& image)
    {
        return t.file (image.page == "samples" ? "samples" : "images");
    }
}

//==============================================================================
TEST (ArtTool, TwoRunsWriteTheSameBytes)
{
    TemporaryFolder first, second;
    const auto a = runTool (fullRunArguments (first));
    const auto b = runTool (fullRunArguments (second));
    ASSERT_EQ (a.exitCode, 0) << a.output;
    ASSERT_EQ (b.exitCode, 0) << b.output;

    const auto filesA = filesBelow (first.folder);
    const auto filesB = filesBelow (second.folder);
    // One file per listed image plus the sheet, so a run that writes extra or missing files fails
    // here.
    EXPECT_EQ (filesA.size(), listImages().size() + 1); // every image and the sheet

    // With equal counts, finding each of A's names in B proves both runs wrote the same set of
    // files.
    ASSERT_EQ (filesA.size(), filesB.size());

    for (const auto& [name, bytes] : filesA)
    {
        const auto other = filesB.find (name);
        ASSERT_NE (other, filesB.end()) << name;
        EXPECT_TRUE (bytes == other->second) << name << " differs between two runs";
    }
}

TEST (ArtTool, EveryImageHasTheSizeItsEntryGives)
{
    TemporaryFolder t;
    const auto run = runTool (fullRunArguments (t));
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The listing comes from a separate run, so the written files are checked against what the
    // tool reports.
    const auto listed = listImages();
    ASSERT_FALSE (listed.empty());
    size_t found = 0;

    for (const auto& image : listed)
    {
        const auto file = folderFor (t, image).getChildFile (image.fileName);
        const auto loaded = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (loaded.isValid()) << image.fileName;
        EXPECT_EQ (loaded.getWidth(), image.width) << image.fileName;
        EXPECT_EQ (loaded.getHeight(), image.height) << image.fileName;
        ++found;
    }

    // Nothing besides the listed images lands in the two folders.
    EXPECT_EQ (filesBelow (t.file ("images")).size() + filesBelow (t.file ("samples")).size(), found);
}

TEST (ArtTool, ContactSheetShowsEveryImageOnOnePng)
{
    TemporaryFolder t;
    const auto run = runTool (fullRunArguments (t));
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto sheet = juce::ImageFileFormat::loadFrom (t.file ("sheet.png"));
    ASSERT_TRUE (sheet.isValid());

    // Each image is shown at its file size and at half of it, side by side.
    int area = 0;

    for (const auto& image : listImages())
    {
        // The image at full size and at half size side by side need at least one and a half
        // widths; a 120-pixel image needs a sheet 180 wide.
        EXPECT_GE (sheet.getWidth(), image.width + image.width / 2) << image.fileName;
        EXPECT_GE (sheet.getHeight(), image.height) << image.fileName;
        area += image.width * image.height;
    }

    // The summed area of the images is a lower bound for the sheet's area, since each is shown at
    // least once at full size.
    EXPECT_GE (sheet.getWidth() * sheet.getHeight(), area);
    EXPECT_LE (sheet.getWidth(), 8192);
    EXPECT_LE (sheet.getHeight(), 32768);
}

TEST (ArtTool, OnlyDrawsTheNamedImageAndTheSameBytes)
{
    TemporaryFolder full, single;
    // The full run gives the reference bytes for each single-image run.
    ASSERT_EQ (runTool (fullRunArguments (full)).exitCode, 0);

    for (const auto& image : listImages())
    {
        const auto baseName = image.fileName.upToLastOccurrenceOf (".png", false, false);
        // --only takes the image's resource name: the file's base name with "_png" added.
        const auto run = runTool ({ "--out", single.path ("images"), "--samples", single.path ("samples"),
                                    "--only", baseName + "_png" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock expected, actual;
        folderFor (full, image).getChildFile (image.fileName).loadFileAsData (expected);
        folderFor (single, image).getChildFile (image.fileName).loadFileAsData (actual);
        EXPECT_TRUE (expected == actual) << image.fileName;

        // Exactly one file may appear. The folder is then deleted, so the next image's count
        // starts from nothing and the next run has to create its folders itself.
        EXPECT_EQ (filesBelow (single.folder).size(), 1u) << image.fileName;
        single.folder.deleteRecursively();
    }
}

TEST (ArtTool, RefusesWhatWouldDrawNothingOrStrayIntoTheProductImages)
{
    TemporaryFolder t;
    // In order: an unknown image, a sheet inside the images folder, samples sharing the images
    // folder, --out with no value, an unknown option, and no arguments at all.
    const juce::StringArray refused[] {
        { "--out", t.path ("images"), "--only", "NO_SUCH_IMAGE" },
        { "--out", t.path ("images"), "--sheet", t.path ("images/sheet.png") },
        { "--out", t.path ("images"), "--samples", t.path ("images") },
        { "--out" },
        { "--frobnicate" },
        {},
    };

    for (const auto& args : refused)
    {
        const auto run = runTool (args);
        // Each refusal must exit with 2 and leave the temporary folder empty.
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (filesBelow (t.folder).empty()) << args.joinIntoString (" ");
    }
}

//==============================================================================
namespace
{
    // Size of the test knob image in pixels.
    constexpr int knobPixels = 96;

    juce::Image drawKnobImage()
    {
        juce::Image image (juce::Image::ARGB, knobPixels, knobPixels, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Drawing is done in 1x units; the scale maps them onto the image's pixels.
        g.addTransform (juce::AffineTransform::scale ((float) artScale));
        ArtKit::drawKnob (g, { 0.0f, 0.0f, (float) knobPixels / artScale, (float) knobPixels / artScale }, ArtKit::Knob {});
        return image;
    }

    // The largest difference over red, green, blue and alpha, from 0 to 255.
    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
    }
}

TEST (ArtKit, TurningAKnobImageTurnsOnlyItsPointer)
{
    const auto knob = drawKnobImage();
    constexpr int n = knobPixels, c = knobPixels / 2;
    const ArtKit::Knob style;
    // Half the pointer's width in pixels, rounded up, plus a two-pixel margin for antialiasing.
    const auto pointerReach = (int) std::ceil (style.pointerWidth * artScale * 0.5f) + 2;

    // The pointer stands at 12 o'clock and nowhere else.
    EXPECT_LT (channelDistance (knob.getPixelAt (c, c / 3), style.pointer), 40);
    // The right side, at the same distance from the centre as the top sample, must be far from the
    // pointer colour.
    EXPECT_GT (channelDistance (knob.getPixelAt (n - 1 - c / 3, c), style.pointer), 100);
    EXPECT_EQ (knob.getPixelAt (c, c).getAlpha(), 255);

    // A quarter turn clockwise leaves every pixel away from the pointer's two
    // positions as it was.
    int worst = 0;

    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            // One strip runs up from the centre, where the pointer is drawn, and one runs right
            // from it, where the turned pointer lands.
            const auto nearPointer = (std::abs (x - c) <= pointerReach && y <= c)
                                  || (std::abs (y - c) <= pointerReach && x >= c - 1);

            // (y, n - 1 - x) is the pixel a clockwise quarter turn carries to (x, y): with n = 96,
            // (16, 47) at nine o'clock lands on (48, 16) at twelve.
            if (! nearPointer)
                worst = juce::jmax (worst, channelDistance (knob.getPixelAt (x, y), knob.getPixelAt (y, n - 1 - x)));
        }
    }

    // Away from the pointer, the turned and unturned pixels may differ by at most 3 in any
    // channel.
    EXPECT_LE (worst, 3);
}

TEST (ArtKit, RaisedPartsCatchTheLightOnTheirUpperLeftEdges)
{
    const juce::Colour grey (0xff808080);

    for (const auto raised : { true, false })
    {
        juce::Image image (juce::Image::RGB, 200, 200, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (grey);
        g.addTransform (juce::AffineTransform::scale ((float) artScale));
        juce::Path shape;
        shape.addRoundedRectangle (10.0f, 10.0f, 80.0f, 80.0f, 6.0f);
        ArtKit::drawBevel (g, shape, 2.0f, 0.4f, raised);

        const auto topLeftEdge = image.getPixelAt (100, 21).getBrightness();       // inside the top edge
        const auto leftEdge = image.getPixelAt (21, 100).getBrightness();          // inside the left edge
        const auto bottomRightEdge = image.getPixelAt (100, 178).getBrightness();  // inside the bottom edge
        const auto middle = image.getPixelAt (100, 100).getBrightness();

        // The bevel paints only the rim; the middle stays the untouched background grey.
        EXPECT_FLOAT_EQ (middle, grey.getBrightness());

        // A raised shape is light along its top and left and dark along its bottom. A sunken one
        // is the reverse, with a smaller brightening required at the bottom.
        if (raised)
        {
            EXPECT_GT (topLeftEdge, middle + 0.1f);
            EXPECT_GT (leftEdge, middle + 0.1f);
            EXPECT_LT (bottomRightEdge, middle - 0.1f);
        }
        else
        {
            EXPECT_LT (topLeftEdge, middle - 0.1f);
            EXPECT_LT (leftEdge, middle - 0.1f);
            EXPECT_GT (bottomRightEdge, middle + 0.05f);
        }
    }
}

TEST (ArtKit, RefusesTextAndLinesBelowTheMinimum)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Image image (juce::Image::ARGB, 200, 60, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) artScale));

    juce::Path line;
    line.startNewSubPath (5.0f, 5.0f);
    line.lineTo (50.0f, 5.0f);

    // Only face and height are given; every other field keeps its default.
    const ArtKit::TextStyle smallest { ArtKit::Face::montserratMedium, ArtKit::minTextHeight };
    auto tooSmall = smallest;
    tooSmall.height = ArtKit::minTextHeight - 0.5f;

    struct Case
    {
        const char* what;
        std::function<void()> draw;
        bool refused;
    };

    // A label is refused when it is too wide for its area, even at the minimum height. The bevel
    // is drawn with a width of 0.5, below the minimum.
    const Case cases[] {
        { "text at the minimum",        [&] { ArtKit::drawLabel (g, "gain", { 0, 0, 100, 20 }, smallest); }, false },
        { "text below the minimum",     [&] { ArtKit::drawLabel (g, "gain", { 0, 0, 100, 20 }, tooSmall); }, true },
        { "a label wider than its area", [&] { ArtKit::drawLabel (g, "presence", { 0, 0, 20, 20 }, smallest); }, true },
        { "a line at the minimum",      [&] { ArtKit::strokePath (g, line, ArtKit::minLineWidth, juce::Colours::white); }, false },
        { "a line below the minimum",   [&] { ArtKit::strokePath (g, line, ArtKit::minLineWidth * 0.5f, juce::Colours::white); }, true },
        { "a bevel below the minimum",  [&] { ArtKit::drawBevel (g, line, 0.5f, 0.3f, true); }, true },
    };

    // Refused cases must throw RuleBroken; the others must not throw at all.
    for (const auto& c : cases)
    {
        if (c.refused)
            EXPECT_THROW (c.draw(), ArtKit::RuleBroken) << c.what;
        else
            EXPECT_NO_THROW (c.draw()) << c.what;
    }
}
