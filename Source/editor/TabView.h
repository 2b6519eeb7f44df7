#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The base of the editor's pages: keeps every picture the page draws and paints
// the page's background image stretched over the whole page.
//
// A page's pictures are decoded when they are first drawn or read, not when the
// page is built, so that an editor opens with only its shown page decoded. Their
// size and pixel format are known at once, from the image header, so a page lays
// itself out before its pixels exist. A picture is decoded once per process, by
// whichever thread needs it first; another thread that needs it meanwhile waits
// for that decode. Every editor shares the decoded pixels (JUCE's image cache
// hands out the same picture while anyone holds it).
class TabView : public juce::Component
{
public:
    // The data is encoded image bytes (typically an embedded PNG) that outlive
    // the view; no data, a zero size or bytes that are no image leave the page
    // without an image.
    TabView (const void* imageData, int imageDataSize);
    ~TabView() override;

    void paint (juce::Graphics&) override;

    // The pictures this page draws, its background first.
    const juce::Array<juce::Image>& getPictures() const noexcept  { return pagePictures; }

    // The pictures this page needs for its next frame, which a loader decodes
    // first; by default all of them.
    virtual juce::Array<juce::Image> getPicturesToShow() const    { return pagePictures; }

    // Whether every picture of the page has its pixels.
    bool arePicturesDecoded() const;

    //==============================================================================
    // A picture of encoded image bytes that outlive the program's use of them
    // (embedded data): a PNG decodes when it is first drawn or read, any other
    // format at once. The same bytes give the same picture while anyone holds
    // it. Invalid for no data or bytes that are no image; a PNG whose data
    // breaks off after its header decodes blank, at the size the header gives.
    // Any thread.
    static juce::Image loadPicture (const void* data, int size);

    // Decodes a picture of loadPicture on the calling thread, unless it has its
    // pixels already; waits if another thread is decoding it. Any thread.
    static void decodePicture (const juce::Image&);
    static bool isPictureDecoded (const juce::Image&);

    // The first numRows rows of the picture these bytes hold (all of it when it
    // has fewer), decoded now on the calling thread into an image of their own,
    // without the rest: for a picture of which only the top shows. Shares
    // nothing with loadPicture's pictures. Invalid for no data, no rows, bytes
    // that are no image, or an 8-bit RGB or RGBA PNG (what the image tool
    // writes) whose rows break off. Any other kind of PNG is decoded whole by
    // JUCE's decoder and then cut, and JUCE 7.0.5's decoder does not survive
    // damaged bytes: only whole pictures of those kinds. Any thread.
    static juce::Image decodeTopRows (const void* data, int size, int numRows);

    // Decodes pictures on two threads of its own, so that a page shown later
    // finds its pixels ready; the editor owns one. Its threads touch nothing
    // but the pictures they were given, which they hold while they decode.
    class PictureLoader;

protected:
    // loadPicture, kept as one of this page's pictures. Message thread.
    juce::Image addPicture (const void* data, int size);

    bool hasBackground() const noexcept  { return backgroundPicture.isValid(); }

private:
    juce::Array<juce::Image> pagePictures;
    juce::Image backgroundPicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabView)
};

//==============================================================================
// Message thread only, apart from the decoding on its own threads. Deleting it
// drops the pictures not started and waits for the decodes running (each well
// under a tenth of a second).
class TabView::PictureLoader : private juce::AsyncUpdater
{
public:
    PictureLoader();
    ~PictureLoader() override;

    // Decoded as soon as a thread is free, in this order.
    void decodeSoon (const juce::Array<juce::Image>&);

    // Held back until startDeferred, then decoded in this order.
    void decodeLater (const juce::Array<juce::Image>&);
    void startDeferred();

    // startDeferred once the message being handled (a paint) is done, so that
    // the deferred decodes do not compete with the frame being drawn.
    void startDeferredAfterThisMessage();

    // Whether no picture waits or is being decoded (deferred ones included).
    bool isIdle() const;

private:
    void handleAsyncUpdate() override;

    juce::ThreadPool pool;
    juce::Array<juce::Image> deferred;
    bool deferredStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PictureLoader)
};
