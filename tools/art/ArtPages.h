#pragma once

#include "ArtRegistry.h"

// One function per page of product art, each in a file of its own named after
// the page. A new page is a new file here and one line in getProductArt.

// The editor shell: background, wordmark, tuner icon, tab icons.
ArtPage makeEditorArt();

// The amps tab: both amplifier faces, their knobs, lamps and model icons.
ArtPage makeAmpArt();
