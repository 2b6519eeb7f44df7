#pragma once

#include "GuitarPerformances.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// How a preset sounds, measured: the guitar phrase played through a processor
// set to the preset, as a host would (mono in, stereo out, 48 kHz, 128-sample
// blocks), and the figures the factory presets are levelled and checked by.
//
// Call with JUCE initialised and HOME pointing somewhere disposable: the
// processor may create its preset folders there.
namespace PresetMeasure
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;

    struct Render
    {
        std::vector<float> left, right;
    };

    struct Options
    {
        bool effectsRackBypassed = false;   // delay, reverb and chorus out, for measuring the amplifier alone
        double playRate = sampleRate;       // the session's rate; the input is given at this rate
    };

    // Plays `input` (mono) through a fresh processor restored from `presetState`
    // (the bytes of a preset file), after the cabinets have loaded and settled.
    Render play (const juce::MemoryBlock& presetState, const std::vector<float>& input, Options options = {});

    // Integrated loudness in dB: K-weighted mean square over both channels, in
    // 400 ms blocks overlapping by 75 %, gated at -70 dB and then 10 dB below
    // the ungated level, as broadcast loudness meters do.
    double loudness (const Render& render, double fromSeconds = 0.0, double toSeconds = 1.0e9);

    // Largest sample magnitude on either channel, in dBFS.
    double peakDecibels (const Render& render);

    // Mean-square level in dB of both channels between two times, unweighted.
    double levelDecibels (const Render& render, double fromSeconds, double toSeconds);

    // One performance the presets are measured on, mono, at the measuring rate.
    struct Performance
    {
        std::string name;
        std::string playing;         // what is played, on what
        bool recorded = false;       // a recorded file rather than playing made in code
        std::vector<float> samples;
    };

    // The recorded guitar and bass performances of this source tree
    // (tools/recordedguitar/renders): mono 48 kHz FLAC files, already at a
    // DI's level; a file named "...HeldOut" belongs to the held-out part.
    juce::File recordedFolder();

    // Every performance of one part: the synthetic ones (GuitarPerformances,
    // rendered at the measuring rate), then the recorded ones in `folder`, in
    // name order, as stored, with no gain of their own. A file that is not a
    // mono FLAC at the measuring rate is left out and named in `problems`,
    // and so is a folder that holds no recording at all.
    std::vector<Performance> performancesOf (GuitarPerformances::Use use, const juce::File& folder,
                                             juce::StringArray& problems);

    // The embedded factory presets: "Bank/Name" and the file's bytes, in catalogue order.
    struct Preset
    {
        juce::String path;
        juce::MemoryBlock state;
    };

    std::vector<Preset> factoryPresets();
}
