#pragma once

#include <string>
#include <vector>

// Performances that differ as players do: strummed chords and single-note
// lines, low and high registers, soft and hard picking, a sustained lead with
// vibrato, palm mutes and bass lines, on several instruments (humbucker and
// single-coil solid bodies, a hollow body, two basses) whose strings, pickups
// and bodies differ. Each is levelled as a guitar DI is recorded: peaks near
// -6 dBFS and RMS near -23 dBFS when played normally, lower when soft, higher
// when hard.
//
// The set is split in two. The preset tools tune on the `tuning` part only;
// the `heldOut` part is for the tests, which check on it what was tuned on the
// other. Every kind of playing has one performance in each part, on different
// instruments or at a different tempo, key or touch.
//
// Plain C++: the same sample rate gives the same samples on every machine.
namespace GuitarPerformances
{
    enum class Use { tuning, heldOut };

    struct Performance
    {
        std::string name;      // short, unique, usable as a test name: "strummedChords"
        std::string playing;   // what is played, on what
        Use use;
        double seconds;        // to a second after the last stroke
        double rmsDecibels;    // the DI level it aims at: RMS over its whole length, dBFS;
                               // lower where its peaks would pass what its touch allows
    };

    // Every performance, tuning part first.
    const std::vector<Performance>& all();

    // The performances of one part, in the order of all().
    std::vector<Performance> of (Use use);

    // The performance, mono, at `sampleRate`, at its DI level.
    std::vector<float> render (const Performance& performance, double sampleRate);
}
