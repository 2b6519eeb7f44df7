#pragma once

#include <vector>

// A guitar played into a DI box, made in code so that tests, benchmarks and
// the preset tools all hear the same, reproducible performance.
//
// Six plucked strings (extended Karplus-Strong: pick position, pick hardness,
// frequency-dependent loss, palm muting) through a passive pickup's resonant
// roll-off. The same sample rate gives the same samples on every machine.
namespace GuitarPhrase
{
    // What is played when, in seconds from the start of render().
    struct Section
    {
        const char* name;
        double start;
        double end;
    };

    // Strummed open chords, a single-note pentatonic line, palm-muted chugs,
    // ringing power chords, an open chord left to ring, then silence for tails.
    std::vector<float> render (double sampleRate);

    // Seconds of render(): 12.
    double lengthSeconds();

    // The parts of render(), in order: "strums", "single notes", "palm mutes",
    // "power chords", "ringing chord", "silence".
    const std::vector<Section>& sections();
}
