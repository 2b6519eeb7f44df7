#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace cabgen
{
// One peaking (positive dB) or dipping (negative dB) region of a speaker's
// response: the low-mid body and the cone's break-up resonances.
struct Band
{
    double hz = 1000.0;
    double q = 1.0;
    double db = 0.0;
};

// A cabinet family: speaker, enclosure and voicing. Frequencies in Hz,
// distances in metres.
struct Cabinet
{
    const char* family;
    int speakerInches;
    int speakers;
    bool openBack;
    const char* character;

    double resonanceHz;     // cone resonance in the enclosure
    double resonanceQ;      // how sharply the low end turns over below it
    double resonanceBumpDb; // extra level at the resonance
    double leakageHz;       // open back: first-order loss of the bass below this (0 = sealed)
    double bodyDb;          // broad level below about 700 Hz against the upper mids: heavy cones up, light cones down
    std::vector<Band> voicing;
    double topHz;           // where the cone's steep high-frequency fall begins
    double depth;           // baffle to back panel
    double spacing;         // centre-to-centre distance between neighbouring speakers
    double height;          // centre of the miked speaker above the floor
};

// Where the microphone (a dynamic cardioid) stands in front of the miked
// speaker.
struct MicPosition
{
    const char* label;
    double distance; // metres from the grille cloth
    double radial;   // 0 = centre of the dust cap, 1 = outer edge of the cone
    double angleDeg; // 0 = pointing straight at the cone
    double roomDb;   // level of the room's early reflections, dB against the direct sound; below -99 = none
};

// Mic positions. Close dynamic mics sit 2.5 cm from the grille cloth.
inline const MicPosition capOnAxis { "on the dust cap, on axis, 2.5 cm", 0.025, 0.0, 0.0, -120.0 };
inline const MicPosition capEdge   { "at the edge of the dust cap, on axis, 2.5 cm", 0.025, 0.35, 0.0, -120.0 };
inline const MicPosition cone      { "on the cone, halfway out, on axis, 2.5 cm", 0.025, 0.7, 0.0, -120.0 };
inline const MicPosition offAxis   { "at the cap edge, 45 degrees off axis, 4 cm", 0.04, 0.3, 45.0, -120.0 };
inline const MicPosition distant   { "on axis between cap and cone, 30 cm back", 0.30, 0.5, 0.0, -15.0 };
inline const MicPosition room      { "on axis, 1 m back, in a small room", 1.0, 0.2, 0.0, -13.0 };

// Families, in the order of their names. Voicings are invented to give each a
// recognisable character: speaker size sets the resonance and where the top
// falls away, the back and the number of speakers set the bass and the comb
// texture, the bands set vintage (mid-forward, soft top) or modern (scooped,
// sharper break-up). Band levels are for a microphone on the dust cap.
inline const std::vector<Cabinet>& getCabinets()
{
    static const std::vector<Cabinet> cabinets {
        { "ARAGONITE", 12, 1, true, "vintage combo, chiming and airy, loose bass",
          95.0, 1.0, 1.5, 60.0, -1.5,
          { { 500.0, 1.0, -3.0 }, { 1200.0, 1.5, 2.0 }, { 2600.0, 2.0, 6.0 }, { 4000.0, 2.5, 5.0 }, { 5200.0, 4.0, -4.0 } },
          5600.0, 0.24, 0.0, 0.45 },
        { "BRONZE", 12, 2, true, "vintage British combo, warm with an upper-mid honk, soft top",
          92.0, 1.1, 1.5, 55.0, 0.0,
          { { 300.0, 1.0, 1.5 }, { 1200.0, 1.0, 6.0 }, { 2400.0, 2.5, -2.0 }, { 3200.0, 2.5, 3.0 }, { 4000.0, 4.0, -4.0 } },
          4700.0, 0.26, 0.34, 0.40 },
        { "CARBIDE", 12, 4, false, "modern high-gain stack, tight bass, deep mid scoop, aggressive presence",
          105.0, 1.5, 3.0, 0.0, -0.5,
          { { 350.0, 0.7, -6.0 }, { 1300.0, 3.0, -3.0 }, { 2100.0, 2.0, 6.0 }, { 3500.0, 3.0, -2.0 }, { 5000.0, 3.0, 7.0 } },
          6200.0, 0.36, 0.36, 0.55 },
        { "COBALT", 12, 4, false, "vintage British stack, low-power speakers, mid-forward, early top roll-off",
          92.0, 1.3, 3.0, 0.0, 1.0,
          { { 350.0, 1.2, 1.0 }, { 1000.0, 0.9, 4.0 }, { 2000.0, 1.8, 5.0 }, { 3000.0, 3.0, 2.0 }, { 4500.0, 3.0, -3.0 } },
          5000.0, 0.36, 0.36, 0.55 },
        { "COPPER", 12, 2, false, "modern American, pronounced 2.5 kHz break-up peak, bright",
          100.0, 1.4, 1.5, 0.0, -2.5,
          { { 400.0, 1.0, -3.0 }, { 1500.0, 4.0, -3.0 }, { 2500.0, 2.5, 8.0 }, { 4300.0, 3.0, 4.0 }, { 5800.0, 4.0, -5.0 } },
          5600.0, 0.28, 0.34, 0.40 },
        { "GRAPHITE", 15, 1, true, "dark and round, deep resonance, jazz and clean",
          78.0, 1.2, 5.0, 50.0, 3.0,
          { { 600.0, 0.8, 3.0 }, { 1400.0, 1.2, -5.0 }, { 2500.0, 2.0, 5.0 }, { 3500.0, 3.0, -4.0 } },
          4000.0, 0.28, 0.0, 0.45 },
        { "IVORY", 10, 2, true, "bright American clean combo, glassy, light bass",
          95.0, 1.0, 1.0, 85.0, -3.5,
          { { 450.0, 0.9, -7.0 }, { 1800.0, 3.0, -2.0 }, { 3000.0, 1.8, 6.0 }, { 4500.0, 2.5, 6.0 } },
          6000.0, 0.22, 0.27, 0.45 },
        { "LITHIUM", 12, 1, false, "modern compact cabinet, tight and crisp",
          105.0, 1.6, 1.5, 0.0, -1.0,
          { { 220.0, 1.5, -3.0 }, { 900.0, 1.2, 2.5 }, { 3300.0, 2.0, 6.0 }, { 4800.0, 4.0, 3.0 }, { 6000.0, 4.0, -5.0 } },
          5800.0, 0.24, 0.0, 0.35 },
        { "OBSIDIAN", 12, 4, false, "modern extended-bass stack, dark, thick low mids",
          84.0, 1.4, 4.5, 0.0, 1.5,
          { { 250.0, 1.0, 3.0 }, { 1100.0, 2.5, -3.0 }, { 1900.0, 2.0, 5.0 }, { 3000.0, 3.0, 2.0 }, { 4200.0, 3.0, -3.0 } },
          4900.0, 0.40, 0.37, 0.55 },
        { "STEEL", 10, 4, true, "American vintage, round upper mids and sparkling top",
          100.0, 1.1, 3.0, 55.0, 1.5,
          { { 250.0, 1.0, 3.0 }, { 600.0, 0.8, -2.0 }, { 1200.0, 1.5, 2.0 }, { 2000.0, 3.0, -3.0 }, { 2900.0, 2.5, 2.0 }, { 4300.0, 2.5, 7.0 } },
          5600.0, 0.25, 0.27, 0.45 },
        { "TUNGSTEN", 15, 2, false, "huge low end, dark and heavy",
          76.0, 1.5, 4.0, 0.0, 6.0,
          { { 450.0, 1.0, -3.0 }, { 1600.0, 1.5, 5.0 }, { 2300.0, 2.5, 2.0 }, { 3200.0, 3.0, -4.0 } },
          3600.0, 0.38, 0.42, 0.50 },
    };

    return cabinets;
}

// One factory response: a family, a mic position and the file it goes to.
struct CabIrVariant
{
    std::string fileStem; // "COBALT II"; the file is fileStem + ".wav"
    const Cabinet* cabinet;
    const MicPosition* mic;
    int lengthSamples;    // at 48 kHz; distant positions get room for their reflections
};

constexpr int closeMicLength = 4096;   // 85 ms
constexpr int distantMicLength = 8192; // 171 ms

// The 25 factory responses in catalogue order (the natural order of the names).
inline std::vector<CabIrVariant> getVariants()
{
    const auto make = [] (const char* family, const char* numeral, const MicPosition& mic)
    {
        const auto& cabinets = getCabinets();
        const auto cabinet = std::find_if (cabinets.begin(), cabinets.end(),
                                           [family] (const Cabinet& c) { return std::string (c.family) == family; });

        if (cabinet == cabinets.end())
            throw std::logic_error (std::string ("no cabinet family ") + family);

        std::string stem (family);

        if (numeral[0] != '\0')
            stem += std::string (" ") + numeral;

        const bool distantPosition = mic.distance >= 0.1;
        return CabIrVariant { stem, &*cabinet, &mic, distantPosition ? distantMicLength : closeMicLength };
    };

    return {
        make ("ARAGONITE", "", capOnAxis),
        make ("BRONZE", "I", capOnAxis),
        make ("BRONZE", "II", cone),
        make ("CARBIDE", "I", capEdge),
        make ("COBALT", "I", capOnAxis),
        make ("COBALT", "II", offAxis),
        make ("COBALT", "III", distant),
        make ("COPPER", "I", capOnAxis),
        make ("COPPER", "II", capEdge),
        make ("COPPER", "III", cone),
        make ("GRAPHITE", "I", capOnAxis),
        make ("GRAPHITE", "II", distant),
        make ("IVORY", "I", capOnAxis),
        make ("IVORY", "II", cone),
        make ("LITHIUM", "I", capOnAxis),
        make ("LITHIUM", "II", offAxis),
        make ("LITHIUM", "III", room),
        make ("OBSIDIAN", "I", capOnAxis),
        make ("OBSIDIAN", "II", capEdge),
        make ("OBSIDIAN", "III", distant),
        make ("STEEL", "I", capOnAxis),
        make ("STEEL", "II", capEdge),
        make ("STEEL", "III", offAxis),
        make ("TUNGSTEN", "I", capOnAxis),
        make ("TUNGSTEN", "II", capEdge),
    };
}
} // namespace cabgen
