#include "TabView.h"

TabView::TabView (const void* imageData, int imageDataSize)
{
    if (imageData != nullptr && imageDataSize > 0)
        background = juce::ImageCache::getFromMemory (imageData, imageDataSize);
}

TabView::~TabView()
{
    background = {};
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
