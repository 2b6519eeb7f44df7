#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The base of the editor's pages: owns the page's background image and paints
// it stretched over the whole page. Pages built from the same image data share
// one decoded image through JUCE's image cache.
class TabView : public juce::Component
{
public:
    // The data is encoded image bytes (typically an embedded PNG) that outlive
    // the view; no data or a zero size leaves the page without an image.
    TabView (const void* imageData, int imageDataSize);
    ~TabView() override;

    void paint (juce::Graphics&) override;

private:
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabView)
};
