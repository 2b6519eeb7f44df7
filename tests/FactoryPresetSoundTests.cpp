#include "ProcessorFixture.h"

#include "GuitarPhrase.h"
#include "PresetMeasure.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numeric>

// The factory presets as a guitarist hears them: the same phrase through each,
// measured for loudness, clipping, distortion, density, low-end tightness and tails.
namespace
{
    constexpr double rate = PresetMeasure::sampleRate;

    double toDb (double meanSquare) { return 10.0 * std::log10 (std::max (meanSquare, 1.0e-20)); }

    // Mean square of both channels after a 4th-order low-pass (two cascaded
    // 2nd-order Butterworth sections), in 10 ms frames between two times.
    std::vector<double> lowBandFrames (const PresetMeasure::Render& r, double cutoff, double from, double to)
    {
        const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, (float) cutoff);
        std::vector<double> frames;

        juce::dsp::IIR::Filter<float> filters[4];

        for (auto& f : filters)
            f.coefficients = coefficients;

        const auto frame = (size_t) (0.01 * rate);
        double sum = 0.0;
        size_t count = 0;

        for (size_t i = (size_t) (from * rate); i < (size_t) (to * rate) && i < r.left.size(); ++i)
        {
            const float l = filters[1].processSample (filters[0].processSample (r.left[i]));
            const float rr = filters[3].processSample (filters[2].processSample (r.right[i]));
            sum += (double) l * l + (double) rr * rr;

            if (++count == frame)
            {
                frames.push_back (sum / (double) frame);
                sum = 0.0;
                count = 0;
            }
        }

        return frames;
    }

    double percentile (std::vector<double> v, double p)
    {
        std::sort (v.begin(), v.end());
        return v[(size_t) std::clamp (p * (double) (v.size() - 1), 0.0, (double) v.size() - 1.0)];
    }

    // A sustained A add9 chord at a clean picking level (tones at -30 dBFS,
    // peaks near -18 dBFS), with no tone an octave of another, so that every
    // harmonic and intermodulation product falls between the chord's own lines.
    const std::array<double, 4> chordTones { 110.0, 164.814, 246.942, 277.183 };

    std::vector<float> sustainedChord (double seconds)
    {
        std::vector<float> x ((size_t) (seconds * rate));

        for (size_t i = 0; i < x.size(); ++i)
        {
            double s = 0.0;

            for (size_t k = 0; k < chordTones.size(); ++k)
                s += std::sin (2.0 * juce::MathConstants<double>::pi * chordTones[k] * (double) i / rate + (double) k);

            x[i] = (float) (0.0316 * s);
        }

        return x;
    }

    // Everything the amplifier added to the chord, against the chord itself,
    // in dB: the output's spectrum (Blackman-Harris window, 1.4 s) away from
    // the four tones, over what lies within 4 Hz of them, 60 Hz to 8 kHz.
    double chordDistortionDb (const PresetMeasure::Render& r)
    {
        constexpr int order = 16;
        constexpr int size = 1 << order;
        const size_t start = r.left.size() - (size_t) size;
        std::vector<float> data ((size_t) size * 2, 0.0f);

        for (int i = 0; i < size; ++i)
        {
            const double t = (double) i / (double) size;
            const double w = 0.35875 - 0.48829 * std::cos (2 * M_PI * t) + 0.14128 * std::cos (4 * M_PI * t)
                           - 0.01168 * std::cos (6 * M_PI * t);
            data[(size_t) i] = (float) (w * 0.5 * (r.left[start + (size_t) i] + r.right[start + (size_t) i]));
        }

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());

        double tones = 0.0, rest = 0.0;
        const double binHz = rate / size;

        for (int bin = (int) (60.0 / binHz); bin < (int) (8000.0 / binHz); ++bin)
        {
            const double f = bin * binHz;
            const double energy = (double) data[(size_t) bin] * data[(size_t) bin];
            const bool nearTone = std::any_of (chordTones.begin(), chordTones.end(),
                                               [f] (double tone) { return std::abs (f - tone) < 4.0; });
            (nearTone ? tones : rest) += energy;
        }

        return toDb (rest) - toDb (tones);
    }
}

//==============================================================================
// All presets play the phrase at one loudness, give or take 1.5 dB, and none
// of them reaches the output's ceiling.
class FactoryPresetLevels : public ProcessorFixture {};

TEST_F (FactoryPresetLevels, LieWithinThreeDecibelsAndNeverClip)
{
    const auto phrase = GuitarPhrase::render (rate);
    const auto presets = PresetMeasure::factoryPresets();
    ASSERT_EQ (presets.size(), 35u);

    double quietest = 1.0e9, loudest = -1.0e9;
    juce::String quietestName, loudestName;

    for (const auto& preset : presets)
    {
        const auto render = PresetMeasure::play (preset.state, phrase);
        const double loudness = PresetMeasure::loudness (render);

        if (loudness < quietest) { quietest = loudness; quietestName = preset.path; }
        if (loudness > loudest)  { loudest = loudness; loudestName = preset.path; }

        EXPECT_LE (PresetMeasure::peakDecibels (render), -1.0) << preset.path << " clips";
    }

    EXPECT_LE (loudest - quietest, 3.0) << "quietest " << quietestName << " at " << quietest
                                        << " dB, loudest " << loudestName << " at " << loudest << " dB";
}

//==============================================================================
// What each name promises, by measurement.
//  - clean: a sustained clean chord keeps its distortion 26 dB below the chord
//    (about 5 % with every product of four tones counted);
//  - high gain: dense (a power chord loses at most 2 dB over its first 0.4 s,
//    and the phrase's crest factor stays below 10.5 dB) and tight (palm-muted
//    chugs stay 9 dB apart in the band under 150 Hz, and the band under
//    120 Hz holds less than a fifth of their energy);
//  - lead: dense;
//  - any preset with the delay or the reverb on rings on after the strings
//    are stopped: the next half second stays within 20 dB of the half second
//    before (dry presets fall 35 dB or more).
enum class Character { clean, crunch, highGain, lead };

struct PresetPromise
{
    const char* path;
    Character character;
};

void PrintTo (const PresetPromise& p, std::ostream* os) { *os << p.path; }

const PresetPromise promises[] = {
    { "Factory/00s Chorus Bass", Character::clean },      { "Factory/Bass Crunch", Character::crunch },
    { "Factory/Big Beautiful Reverb", Character::clean }, { "Factory/Big Lead", Character::lead },
    { "Factory/Chunky Boi", Character::highGain },        { "Factory/Clean Arpeggio", Character::clean },
    { "Factory/Default", Character::highGain },           { "Factory/Marshallesque", Character::crunch },
    { "Factory/Metal Machine", Character::highGain },     { "Factory/Mid N Roll", Character::crunch },
    { "Factory/Midrange Goodness", Character::crunch },   { "Factory/Modern Rhythm Tone", Character::highGain },
    { "Factory/Reverby Lead", Character::lead },          { "Factory/Rhythm Attack", Character::highGain },
    { "Factory/Rhythm Old Radio FX", Character::crunch }, { "Factory/Solo", Character::lead },
    { "Factory/Washy Reverb", Character::clean },         { "Qor/BEEF 1", Character::highGain },
    { "Qor/BEEF 2", Character::highGain },                { "Qor/BEEF 3", Character::highGain },
    { "Qor/CRUNCHYNUT", Character::crunch },              { "Qor/DISTANT TIDE CLEAN", Character::clean },
    { "Qor/FAST N THRASH", Character::highGain },         { "Qor/FAST", Character::highGain },
    { "Qor/HC RIFF 2", Character::highGain },             { "Qor/HC RIFF", Character::highGain },
    { "Qor/HEAVY 1", Character::highGain },               { "Qor/HEAVY 2", Character::highGain },
    { "Qor/HEAVY 3", Character::highGain },               { "Qor/HEAVY 4", Character::highGain },
    { "Qor/HIGHER PLACE CLEAN", Character::clean },       { "Qor/LEAD N KICKIN", Character::lead },
    { "Qor/RIFF CITY", Character::highGain },             { "Qor/RIFF MACHINE", Character::highGain },
    { "Qor/SOLO MACHINE", Character::lead },
};

class FactoryPresetCharacter : public ProcessorFixture,
                               public ::testing::WithParamInterface<PresetPromise>
{
protected:
    juce::MemoryBlock presetState()
    {
        for (auto& preset : PresetMeasure::factoryPresets())
            if (preset.path == GetParam().path)
                return preset.state;

        ADD_FAILURE() << GetParam().path << " is not a factory preset";
        return {};
    }

    bool isOn (const juce::MemoryBlock& state, Param p)
    {
        processor->setStateInformation (state.getData(), (int) state.getSize());
        return param (p).getValue() > 0.5f;
    }
};

TEST_F (FactoryPresetLevels, EveryPresetHasItsPromise)
{
    for (const auto& preset : PresetMeasure::factoryPresets())
        EXPECT_TRUE (std::any_of (std::begin (promises), std::end (promises),
                                  [&] (const PresetPromise& p) { return preset.path == p.path; }))
            << preset.path;
}

TEST_P (FactoryPresetCharacter, KeepsWhatItsNamePromises)
{
    const auto state = presetState();
    ASSERT_GT (state.getSize(), 0u);

    const auto phrase = GuitarPhrase::render (rate);
    const auto played = PresetMeasure::play (state, phrase);
    const double playing = PresetMeasure::levelDecibels (played, 0.0, 10.5);

    PresetMeasure::Options dry;
    dry.effectsRackBypassed = true;
    const auto character = GetParam().character;

    if (character == Character::clean)
    {
        const auto chord = PresetMeasure::play (state, sustainedChord (2.5), dry);
        EXPECT_LE (chordDistortionDb (chord), -26.0) << "a clean chord comes out distorted";
    }

    if (character == Character::highGain || character == Character::lead)
    {
        const auto amp = PresetMeasure::play (state, phrase, dry);
        double drop = 0.0;

        for (int k = 0; k < 4; ++k)
        {
            const double onset = 6.0 + 0.5 * k;
            drop += PresetMeasure::levelDecibels (amp, onset + 0.05, onset + 0.1)
                  - PresetMeasure::levelDecibels (amp, onset + 0.4, onset + 0.45);
        }

        EXPECT_LE (drop / 4.0, 2.0) << "power chords fade instead of sustaining";
        EXPECT_LE (PresetMeasure::peakDecibels (played) - playing, 10.5) << "not dense: crest factor";

        if (character == Character::highGain)
        {
            const auto chugs = lowBandFrames (amp, 150.0, 4.0, 6.0);
            EXPECT_GE (toDb (percentile (chugs, 0.9)) - toDb (percentile (chugs, 0.1)), 9.0)
                << "palm mutes smear together in the low end";

            const auto bass = lowBandFrames (amp, 120.0, 4.0, 6.0);
            const double bassLevel = toDb (std::accumulate (bass.begin(), bass.end(), 0.0) / (double) bass.size());
            EXPECT_LE (bassLevel - PresetMeasure::levelDecibels (amp, 4.0, 6.0), -7.0) << "the low end is flabby";
        }
    }

    // The tail against the chord that was ringing when the strings were stopped.
    const double tail = PresetMeasure::levelDecibels (played, 10.6, 11.1) - PresetMeasure::levelDecibels (played, 10.0, 10.5);

    if (isOn (state, Param::delayRackOn) || isOn (state, Param::reverbRackOn))
        EXPECT_GE (tail, -20.0) << "the delay or reverb leaves no tail";
}

INSTANTIATE_TEST_SUITE_P (AllFactoryPresets, FactoryPresetCharacter, ::testing::ValuesIn (promises),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.path).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
                              return std::string (name.toRawUTF8());
                          });
