#include "ProcessorFixture.h"

#include "GuitarPhrase.h"
#include "PresetMeasure.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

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
// No preset reaches the output's ceiling on the phrase. How loud the presets
// play against one another is held over many performances, by the balance test.
class FactoryPresetLevels : public ProcessorFixture {};

TEST_F (FactoryPresetLevels, NeverClipOnThePhrase)
{
    const auto phrase = GuitarPhrase::render (rate);
    const auto presets = PresetMeasure::factoryPresets();
    ASSERT_EQ (presets.size(), 35u);

    for (const auto& preset : presets)
    {
        const auto render = PresetMeasure::play (preset.state, phrase);
        const double loudness = PresetMeasure::loudness (render);
        EXPECT_TRUE (loudness > -40.0 && loudness < 0.0) << preset.path << " plays the phrase at " << loudness << " dB";
        EXPECT_LE (PresetMeasure::peakDecibels (render), -1.0) << preset.path << " clips";
    }
}

//==============================================================================
// What each name promises, by measurement.
//  - clean: a sustained clean chord keeps its distortion 26 dB below the chord
//    (about 5 % with every product of four tones counted);
//  - crunch: the same chord breaks up (distortion within 20 dB of the chord);
//  - high gain: dense (a power chord loses at most 2 dB over its first 0.4 s,
//    where a clean amp loses 3 to 7, and the phrase's crest factor stays
//    within 11 dB) and tight (palm-muted chugs stay 9 dB apart in the band
//    under 150 Hz, and the band under 120 Hz holds less than a fifth of their
//    energy);
//  - lead: dense;
//  - a preset that promises a tail has its delay or reverb on, and once the
//    strings are stopped its output rings on: in the next half second at least
//    10 dB above the same preset with the effects rack out, and within 20 dB of
//    the half second before. A preset that promises none has both off.
enum class Character { clean, crunch, highGain, lead };

struct PresetPromise
{
    const char* path;
    Character character;
    bool tail;
};

void PrintTo (const PresetPromise& p, std::ostream* os) { *os << p.path; }

constexpr bool wet = true, dry = false;

const PresetPromise promises[] = {
    { "Factory/00s Chorus Bass", Character::clean, dry },       { "Factory/Bass Crunch", Character::crunch, dry },
    { "Factory/Big Beautiful Reverb", Character::clean, wet },  { "Factory/Big Lead", Character::lead, wet },
    { "Factory/Chunky Boi", Character::highGain, dry },         { "Factory/Clean Arpeggio", Character::clean, wet },
    { "Factory/Default", Character::highGain, dry },            { "Factory/Marshallesque", Character::crunch, dry },
    { "Factory/Metal Machine", Character::highGain, dry },      { "Factory/Mid N Roll", Character::crunch, dry },
    { "Factory/Midrange Goodness", Character::crunch, dry },    { "Factory/Modern Rhythm Tone", Character::highGain, dry },
    { "Factory/Reverby Lead", Character::lead, wet },           { "Factory/Rhythm Attack", Character::highGain, dry },
    { "Factory/Rhythm Old Radio FX", Character::crunch, dry },  { "Factory/Solo", Character::lead, wet },
    { "Factory/Washy Reverb", Character::clean, wet },          { "Qor/BEEF 1", Character::highGain, dry },
    { "Qor/BEEF 2", Character::highGain, dry },                 { "Qor/BEEF 3", Character::highGain, dry },
    { "Qor/CRUNCHYNUT", Character::crunch, dry },               { "Qor/DISTANT TIDE CLEAN", Character::clean, wet },
    { "Qor/FAST N THRASH", Character::highGain, dry },          { "Qor/FAST", Character::highGain, dry },
    { "Qor/HC RIFF 2", Character::highGain, dry },              { "Qor/HC RIFF", Character::highGain, dry },
    { "Qor/HEAVY 1", Character::highGain, dry },                { "Qor/HEAVY 2", Character::highGain, dry },
    { "Qor/HEAVY 3", Character::highGain, dry },                { "Qor/HEAVY 4", Character::highGain, dry },
    { "Qor/HIGHER PLACE CLEAN", Character::clean, wet },        { "Qor/LEAD N KICKIN", Character::lead, wet },
    { "Qor/RIFF CITY", Character::highGain, dry },              { "Qor/RIFF MACHINE", Character::highGain, dry },
    { "Qor/SOLO MACHINE", Character::lead, wet },
};

// Where the phrase plays what, from the phrase itself.
GuitarPhrase::Section section (const char* name)
{
    for (const auto& s : GuitarPhrase::sections())
        if (std::string (s.name) == name)
            return s;

    ADD_FAILURE() << "the phrase has no section " << name;
    return { name, 0.0, 0.0 };
}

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
    const auto stopped = section ("silence").start;
    const double playing = PresetMeasure::levelDecibels (played, 0.0, stopped);

    PresetMeasure::Options rackOut;
    rackOut.effectsRackBypassed = true;
    const auto amp = PresetMeasure::play (state, phrase, rackOut);
    const auto character = GetParam().character;

    if (character == Character::clean || character == Character::crunch)
    {
        const double distortion = chordDistortionDb (PresetMeasure::play (state, sustainedChord (2.5), rackOut));

        if (character == Character::clean)
            EXPECT_LE (distortion, -26.0) << "a clean chord comes out distorted";
        else
            EXPECT_GE (distortion, -20.0) << "a crunch that stays clean";
    }

    if (character == Character::highGain || character == Character::lead)
    {
        const auto chords = section ("power chords");
        double drop = 0.0;

        for (int k = 0; k < 4; ++k)
        {
            const double onset = chords.start + 0.5 * k;
            drop += PresetMeasure::levelDecibels (amp, onset + 0.05, onset + 0.1)
                  - PresetMeasure::levelDecibels (amp, onset + 0.4, onset + 0.45);
        }

        EXPECT_LE (drop / 4.0, 2.0) << "power chords fade instead of sustaining";
        EXPECT_LE (PresetMeasure::peakDecibels (played) - playing, 11.0) << "not dense: crest factor";

        if (character == Character::highGain)
        {
            const auto mutes = section ("palm mutes");
            const auto chugs = lowBandFrames (amp, 150.0, mutes.start, mutes.end);
            EXPECT_GE (toDb (percentile (chugs, 0.9)) - toDb (percentile (chugs, 0.1)), 9.0)
                << "palm mutes smear together in the low end";

            const auto bass = lowBandFrames (amp, 120.0, mutes.start, mutes.end);
            const double bassLevel = toDb (std::accumulate (bass.begin(), bass.end(), 0.0) / (double) bass.size());
            EXPECT_LE (bassLevel - PresetMeasure::levelDecibels (amp, mutes.start, mutes.end), -7.0)
                << "the low end is flabby";
        }
    }

    const bool effectsOn = isOn (state, Param::delayRackOn) || isOn (state, Param::reverbRackOn);
    EXPECT_EQ (effectsOn, GetParam().tail) << "delay and reverb switches against the name";

    if (GetParam().tail)
    {
        const double tail = PresetMeasure::levelDecibels (played, stopped + 0.1, stopped + 0.6);
        EXPECT_GE (tail - PresetMeasure::levelDecibels (amp, stopped + 0.1, stopped + 0.6), 10.0)
            << "the delay or reverb adds no tail";
        EXPECT_GE (tail - PresetMeasure::levelDecibels (played, stopped - 0.5, stopped), -20.0)
            << "the tail dies with the strings";
    }
}

INSTANTIATE_TEST_SUITE_P (AllFactoryPresets, FactoryPresetCharacter, ::testing::ValuesIn (promises),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.path).retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
                              return std::string (name.toRawUTF8());
                          });
