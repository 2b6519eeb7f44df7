#pragma once

#include "ArtRegistry.h"

// One function per page of product art, each in a file of its own named after
// the page. A new page is a new file here and one line in getProductArt.

// The editor shell: background, wordmark, tuner icon, tab icons.
ArtPage makeEditorArt();

// The pedals page: the board with KAMI, RAIJU and SHI, their knobs, lit LEDs,
// pressed footswitches and RAIJU's mode switch.
ArtPage makePedalArt();

// The effects rack: the three units, their knobs, switch and lamp pictures.
ArtPage makeRackArt();

// The amps tab: both amplifier faces, their knobs, lamps and model icons.
ArtPage makeAmpArt();

// The cabs page: the cabinet front, the EQ card with its fader slots, the
// switch plates, the fader thumbs in four states and the two lit lamps.
ArtPage makeCabArt();
