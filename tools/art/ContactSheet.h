#pragma once

#include "ArtRegistry.h"

// One page that shows every image of a run for review: grouped by page, each
// image at its file size (2x) and beside it at the size the product shows it
// (1x), with its file name and sizes, on a dark neutral background.

struct SheetItem
{
    juce::String pageName;
    const ArtEntry* entry = nullptr;
    juce::Image image;
};

juce::Image makeContactSheet (const std::vector<SheetItem>& items);
