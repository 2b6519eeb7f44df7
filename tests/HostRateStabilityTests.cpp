#include "ProcessorFixture.h"

#include "PresetMeasure.h"
#include "processor/CabinetEqualiser.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Every sample rate a host may ask for: the odd rates of a plug-in validator,
// the low ones of old sample libraries and telephony, and the highest studio
// rates. The sound stays finite at each, the cabinet equaliser's bands, held
// below Nyquist, never boost beyond their range, and its corners never lift.
namespace
{
    constexpr double hostRates[] { 1234.5678, 8000.0, 11025.0, 12000.0, 12345.678, 16000.0, 22050.0, 192000.0, 384000.0 };
    constexpr double signalSeconds = 0.5;

    std::string rateName (const ::testing::TestParamInfo<double>& info)
    {
        auto name = juce::String (info.param, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return name.replaceCharacter ('.', '_').toStdString() + "Hz";
    }

    // The first sample that is not finite, or -1.
    long firstNonFinite (const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (! std::isfinite (x[i]))
                return (long) i;

        return -1;
    }

    int samplesIn (double seconds, double rate)
    {
        return juce::roundToInt (seconds * rate);
    }

    // Half a second of an open E chord strummed hard, made at any rate: a
    // burst of pick noise, then each string's harmonics below 0.45 of the
    // rate, decaying, the strings 10 ms apart.
    std::vector<float> strum (double rate)
    {
        constexpr double strings[] { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
        std::vector<float> x ((size_t) samplesIn (signalSeconds, rate), 0.0f);
        juce::Random noise (23);

        for (int i = 0; i < samplesIn (0.005, rate) && i < (int) x.size(); ++i)
            x[(size_t) i] = 0.3f * (2.0f * noise.nextFloat() - 1.0f);

        for (size_t s = 0; s < std::size (strings); ++s)
        {
            const int start = samplesIn (0.01 * (double) s, rate);

            for (int h = 1; h <= 20 && h * strings[s] < 0.45 * rate; ++h)
                for (int i = start; i < (int) x.size(); ++i)
                {
                    const double t = (i - start) / rate;
                    x[(size_t) i] += (float) (0.08 / h * std::exp (-t * (2.0 + h))
                                              * std::sin (juce::MathConstants<double>::twoPi * h * strings[s] * t));
                }
        }

        return x;
    }
}

//==============================================================================
class FactoryPresetsAtHostRate : public ProcessorFixture, public ::testing::WithParamInterface<double> {};

TEST_P (FactoryPresetsAtHostRate, EveryPresetGivesFiniteOutput)
{
    const double rate = GetParam();
    const auto phrase = strum (rate);

    PresetMeasure::Options options;
    options.playRate = rate;

    const auto presets = PresetMeasure::factoryPresets();
    ASSERT_FALSE (presets.empty());

    for (const auto& preset : presets)
    {
        const auto played = PresetMeasure::play (preset.state, phrase, options);
        ASSERT_EQ (played.left.size(), phrase.size());
        EXPECT_EQ (firstNonFinite (played.left), -1) << preset.path << ", left";
        EXPECT_EQ (firstNonFinite (played.right), -1) << preset.path << ", right";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, FactoryPresetsAtHostRate, ::testing::ValuesIn (hostRates), rateName);

//==============================================================================
// The equaliser alone, one band at a time at the ends of its range and the
// corners where a new instance has them: its impulse response stays finite, and its
// magnitude (the response's spectrum) nowhere exceeds the band's own boost.
class CabinetEqualiserAtHostRate : public ::testing::TestWithParam<double>
{
protected:
    static std::vector<float> impulseResponse (double rate, const CabinetEqualiser::Settings& settings)
    {
        constexpr int blockSize = 256;
        CabinetEqualiser eq;
        eq.prepare (rate, blockSize, settings);
        std::atomic<bool> dirty { true };

        std::vector<float> x ((size_t) samplesIn (signalSeconds, rate), 0.0f);
        x[0] = 1.0f;

        for (int start = 0; start < (int) x.size(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, (int) x.size() - start);
            float* channel = x.data() + start;
            juce::AudioBuffer<float> buffer (&channel, 1, n);
            eq.process (buffer, n, 1, settings, dirty);
        }

        return x;
    }

    // Gain in dB at each FFT bin from 0 Hz to half the rate.
    static std::vector<double> magnitudeDb (const std::vector<float>& response)
    {
        const int order = juce::roundToInt (std::ceil (std::log2 ((double) response.size())));
        const int size = 1 << order;
        std::vector<float> data ((size_t) (2 * size), 0.0f);
        std::copy (response.begin(), response.end(), data.begin());

        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());

        std::vector<double> db ((size_t) (size / 2 + 1));

        for (size_t k = 0; k < db.size(); ++k)
            db[k] = 20.0 * std::log10 (std::max ((double) data[k], 1.0e-12));

        return db;
    }
};

TEST_P (CabinetEqualiserAtHostRate, EachBandAloneStaysFiniteAndWithinItsBoost)
{
    const double rate = GetParam();
    constexpr float bandLimitDb = 12.0f;
    constexpr double allowedDb = 12.5;

    CabinetEqualiser::Settings flat;
    flat.switchedIn = true;
    const auto flatResponse = impulseResponse (rate, flat);
    ASSERT_EQ (firstNonFinite (flatResponse), -1) << "all bands at 0 dB";
    const auto flatDb = magnitudeDb (flatResponse);

    for (int band = 0; band < CabinetEqualiser::numBands; ++band)
    {
        for (const float gainDb : { bandLimitDb, -bandLimitDb })
        {
            auto settings = flat;
            settings.bandGainsDb[(size_t) band] = gainDb;

            const auto what = juce::String (CabinetEqualiser::bands[(size_t) band].frequencyHz) + " Hz band at "
                            + juce::String (gainDb) + " dB";
            const auto response = impulseResponse (rate, settings);
            const auto nonFinite = firstNonFinite (response);
            EXPECT_EQ (nonFinite, -1) << what;

            if (nonFinite >= 0)
                continue;

            const auto db = magnitudeDb (response);
            double highest = -1000.0, mostLifted = -1000.0, mostDipped = 1000.0;

            for (size_t k = 0; k < db.size(); ++k)
            {
                highest = std::max (highest, db[k]);

                // What the band adds where the corners leave something to shape.
                if (flatDb[k] > -40.0)
                {
                    mostLifted = std::max (mostLifted, db[k] - flatDb[k]);
                    mostDipped = std::min (mostDipped, db[k] - flatDb[k]);
                }
            }

            EXPECT_LE (highest, allowedDb) << what;

            // The band is heard: a boost lifts, a cut dips.
            if (gainDb > 0.0f)
                EXPECT_GT (mostLifted, 6.0) << what;
            else
                EXPECT_LT (mostDipped, -6.0) << what;
        }
    }
}

// The corners at the ends of their ranges, each pair of them, the bands flat:
// poles this near z = 1 (a 20 Hz high-pass at 384 kHz) or z = -1 leave little
// room for the single-precision coefficients. The response stays finite, a
// corner adds no lift to the pass band, and each still takes out what it
// must: the high-pass zero at 0 Hz, the low-pass zero at half the rate.
TEST_P (CabinetEqualiserAtHostRate, CornersAtTheirEndsStayFiniteAndNeverLift)
{
    const double rate = GetParam();
    constexpr double allowedDb = 0.5;
    constexpr double zeroDb = -40.0;

    for (const float highPassHz : { 20.0f, 400.0f })
    {
        for (const float lowPassHz : { 1000.0f, 20000.0f })
        {
            CabinetEqualiser::Settings settings;
            settings.switchedIn = true;
            settings.highPassHz = highPassHz;
            settings.lowPassHz = lowPassHz;

            const auto what = "high-pass " + juce::String (highPassHz) + " Hz, low-pass " + juce::String (lowPassHz) + " Hz";
            const auto response = impulseResponse (rate, settings);
            const auto nonFinite = firstNonFinite (response);
            EXPECT_EQ (nonFinite, -1) << what;

            if (nonFinite >= 0)
                continue;

            const auto db = magnitudeDb (response);
            EXPECT_LE (*std::max_element (db.begin(), db.end()), allowedDb) << what;
            EXPECT_LT (db.front(), zeroDb) << what << ", at 0 Hz";
            EXPECT_LT (db.back(), zeroDb) << what << ", at half the rate";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, CabinetEqualiserAtHostRate, ::testing::ValuesIn (hostRates), rateName);
