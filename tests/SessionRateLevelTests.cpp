#include "GuitarPhrase.h"
#include "PresetMeasure.h"
#include "processor/QorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

// A project moved from one sample rate to another sounds as loud as before:
// the same performance through the same sound, played at each rate and
// brought back to 48 kHz, gains one level from the cabinets.
namespace
{
    constexpr double phraseSeconds = 6.0;

    // Band-limited resampling (Kaiser-windowed sinc, 128 taps, pass band to
    // 0.9 of the lower Nyquist frequency): flat over the guitar's band, so that
    // the measurement adds no level of its own.
    std::vector<float> resample (const std::vector<float>& x, double fromRate, double toRate)
    {
        if (fromRate == toRate)
            return x;

        constexpr int halfTaps = 64;
        const double cutoff = 0.9 * 0.5 * std::min (fromRate, toRate) / fromRate;   // cycles per input sample
        const double beta = 9.0;
        const auto bessel0 = [] (double v)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 30; ++k)
            {
                term *= (v / (2.0 * k)) * (v / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        const double windowNorm = bessel0 (beta);

        // Coefficients for 512 fractional positions between two input samples.
        constexpr int phases = 512;
        std::vector<double> table ((size_t) (phases + 1) * 2 * halfTaps);

        for (int phase = 0; phase <= phases; ++phase)
        {
            for (int tap = 0; tap < 2 * halfTaps; ++tap)
            {
                const double d = (double) (tap - halfTaps + 1) - (double) phase / phases;
                const double r = d / (double) halfTaps;
                const double window = std::abs (r) >= 1.0 ? 0.0 : bessel0 (beta * std::sqrt (1.0 - r * r)) / windowNorm;
                const double arg = 2.0 * cutoff * d;
                const double sinc = arg == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * arg) / (juce::MathConstants<double>::pi * arg);
                table[(size_t) (phase * 2 * halfTaps + tap)] = 2.0 * cutoff * sinc * window;
            }
        }

        std::vector<float> y ((size_t) ((double) x.size() * toRate / fromRate));

        for (size_t n = 0; n < y.size(); ++n)
        {
            const double centre = (double) n * fromRate / toRate;
            const auto whole = (long) std::floor (centre);
            const auto phase = (int) std::lround ((centre - (double) whole) * phases);
            const double* coefficients = table.data() + (size_t) phase * 2 * halfTaps;
            const long first = whole - halfTaps + 1;
            double sum = 0.0;

            for (int tap = 0; tap < 2 * halfTaps; ++tap)
            {
                const long k = first + tap;
                if (k >= 0 && k < (long) x.size())
                    sum += (double) x[(size_t) k] * coefficients[tap];
            }

            y[n] = (float) sum;
        }

        return y;
    }

    std::vector<float> toMeasuringRate (const std::vector<float>& x, double fromRate)
    {
        return resample (x, fromRate, PresetMeasure::sampleRate);
    }

    // One performance at every rate: the phrase is played at 48 kHz and
    // resampled, so that only the processor differs between the rates.
    double loudnessAt (const juce::MemoryBlock& state, double rate)
    {
        auto phrase = GuitarPhrase::render (PresetMeasure::sampleRate);
        phrase.resize ((size_t) (phraseSeconds * PresetMeasure::sampleRate));
        phrase = resample (phrase, PresetMeasure::sampleRate, rate);

        PresetMeasure::Options options;
        options.playRate = rate;
        const auto played = PresetMeasure::play (state, phrase, options);

        PresetMeasure::Render atMeasuringRate;
        atMeasuringRate.left = toMeasuringRate (played.left, rate);
        atMeasuringRate.right = toMeasuringRate (played.right, rate);

        // The first half second is left out: the processor's and the resampler's start.
        return PresetMeasure::loudness (atMeasuringRate, 0.5);
    }

    juce::MemoryBlock withCabinetsBypassed (const juce::MemoryBlock& state)
    {
        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        processor->setStateInformation (state.getData(), (int) state.getSize());
        auto* bypass = processor->getValueTreeState().getParameter (ParameterSpec::idOf (Param::cabBypass));
        bypass->setValueNotifyingHost (1.0f);

        juce::MemoryBlock bypassed;
        processor->getStateInformation (bypassed);
        return bypassed;
    }

    // The default sound, then the first factory presets whose first cabinet is
    // one not yet in the list: sounds of three other cabinets.
    std::vector<PresetMeasure::Preset> soundsOfDifferentCabinets()
    {
        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        const auto* cab1 = processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (Param::cab1Index));

        std::vector<PresetMeasure::Preset> sounds (1);
        sounds[0].path = "(default sound)";
        processor->getStateInformation (sounds[0].state);

        std::map<int, bool> cabinetsTaken { { (int) cab1->load(), true } };

        for (const auto& preset : PresetMeasure::factoryPresets())
        {
            processor->setStateInformation (preset.state.getData(), (int) preset.state.getSize());
            const int cabinet = (int) cab1->load();

            if (! cabinetsTaken[cabinet])
            {
                cabinetsTaken[cabinet] = true;
                sounds.push_back (preset);
            }

            if (sounds.size() == 4)
                break;
        }

        return sounds;
    }
}

TEST (SessionRateLevel, CabinetsKeepTheirGainAtEveryRate)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::TemporaryFile home;
    home.getFile().createDirectory();
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    const auto sounds = soundsOfDifferentCabinets();
    ASSERT_EQ (sounds.size(), 4u) << "fewer than four cabinets among the factory presets";

    for (const auto& sound : sounds)
    {
        // The cabinets' gain is the sound's level with them over its level
        // without them: the amplifier before them plays the same at both.
        const auto bypassed = withCabinetsBypassed (sound.state);
        const auto cabinetGainAt = [&] (double rate) { return loudnessAt (sound.state, rate) - loudnessAt (bypassed, rate); };
        const double at48k = cabinetGainAt (48000.0);

        for (const double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
            EXPECT_NEAR (cabinetGainAt (rate), at48k, 0.3) << sound.path << " at " << rate;
    }

    setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.getFile().deleteRecursively();
}

