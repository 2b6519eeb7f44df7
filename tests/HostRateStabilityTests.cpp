#include "ProcessorFixture.h"

#include "GuitarPerformances.h"
#include "GuitarPhrase.h"
#include "PresetMeasure.h"
#include "processor/CabinetEqualiser.h"
#include "processor/FactoryPresets.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Every sample rate a host may ask for: the odd rates of a plug-in validator,
// the low ones of old sample libraries and telephony, and the highest studio
// rates. The sound stays finite and within reason at each, the cabinet
// equaliser's bands, held below Nyquist, never boost beyond their range, and
// its corners never lift.
namespace
{
    constexpr double hostRates[] { 1234.5678, 8000.0, 11025.0, 12000.0, 12345.678, 14000.0, 16000.0,
                                   22050.0, 192000.0, 384000.0 };
    constexpr double impulseResponseSeconds = 0.5;

    std::string rateText (double rate)
    {
        auto name = juce::String (rate, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return name.replaceCharacter ('.', '_').toStdString() + "Hz";
    }

    std::string rateName (const ::testing::TestParamInfo<double>& info)
    {
        return rateText (info.param);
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
}

//==============================================================================
// The whole chain as a host plays it: each effect switched on alone, and every
// factory preset, with a guitar performance and then silence, long enough for
// the echoes (550 ms at most in the presets, repeating) and the reverb tails
// to come back. A filter unstable at the rate shows as infinities or as a
// blow-up that a healthy chain never comes near (+18 dBFS), and a sound that
// has fallen silent while the guitar plays shows too.
namespace
{
    // "hardPowerChords": power chords down-picked hard, the loudest touch
    // the performances have, so that the echoes and tails get the most to
    // carry. Its first second, then silence.
    const char* const performanceName = "hardPowerChords";
    constexpr double playedSeconds = 1.0;
    constexpr double chainSeconds = 2.5;
    constexpr double ceilingDb = 18.0;
    constexpr double audibleDb = -60.0;   // the level while the guitar plays, at the least

    std::vector<float> performance (double rate)
    {
        for (const auto& p : GuitarPerformances::all())
        {
            if (p.name != performanceName)
                continue;

            auto x = GuitarPerformances::render (p, rate);
            x.resize ((size_t) samplesIn (playedSeconds, rate));
            x.resize ((size_t) samplesIn (chainSeconds, rate), 0.0f);
            return x;
        }

        return {};
    }

    // An effect switched on alone: the parameters set on a new instance.
    struct Effect
    {
        const char* name;
        std::vector<std::pair<Param, float>> settings;
    };

    const std::vector<Effect>& effects()
    {
        static const std::vector<Effect> list {
            { "KamiCompressor", { { Param::dynaCompMode, 1.0f } } },
            { "RaijuOverdrive", { { Param::tsDriveMode, 1.0f } } },
            { "ShiPedal", { { Param::qorOn, 1.0f } } },
            { "Unmud", { { Param::unmudOn, 1.0f } } },
            { "Delay", { { Param::delayRackOn, 1.0f } } },
            { "Reverb", { { Param::reverbRackOn, 1.0f } } },
            { "ReverbWithShimmer", { { Param::reverbRackOn, 1.0f }, { Param::reverbRackShimmer, 0.5f } } },
            { "Chorus", { { Param::chorusRackOn, 1.0f } } },
        };
        return list;
    }

    // The factory presets' file names, without the processor (the cases are
    // listed before any test runs).
    std::vector<std::string> presetNames()
    {
        std::vector<std::string> names;

        for (const auto& entry : FactoryPresets::getList ("QorvaneParameters"))
            names.push_back ((entry.bank + "/" + entry.fileName.upToLastOccurrenceOf (".", false, false)).toStdString());

        return names;
    }

    std::string atRate (double rate)
    {
        return " at " + juce::String (rate, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString() + " Hz";
    }

    std::string testName (const std::string& what)
    {
        std::string name;

        for (const char c : what)
            name += std::isalnum ((unsigned char) c) ? c : '_';

        return name;
    }
}

class ChainAtHostRate : public ProcessorFixture
{
protected:
    // Plays the performance at `rate` through a new instance restored from `state`
    // and checks what a host's mix bus would get.
    static void expectSaneOutput (const juce::MemoryBlock& state, double rate, const std::string& what)
    {
        const auto input = performance (rate);
        ASSERT_FALSE (input.empty()) << performanceName;

        PresetMeasure::Options options;
        options.playRate = rate;
        const auto out = PresetMeasure::play (state, input, options);
        ASSERT_EQ (out.left.size(), input.size()) << what;

        const auto left = firstNonFinite (out.left), right = firstNonFinite (out.right);
        EXPECT_EQ (left, -1) << what << ": left channel not finite from " << (double) left / rate << " s";
        EXPECT_EQ (right, -1) << what << ": right channel not finite from " << (double) right / rate << " s";

        if (left >= 0 || right >= 0)
            return;

        EXPECT_LE (PresetMeasure::peakDecibels (out), ceilingDb) << what;

        // (PresetMeasure's levels take their times at 48 kHz.)
        double sum = 0.0;
        const auto played = (size_t) samplesIn (playedSeconds, rate);

        for (size_t i = 0; i < played; ++i)
            sum += (double) out.left[i] * out.left[i] + (double) out.right[i] * out.right[i];

        EXPECT_GT (10.0 * std::log10 (std::max (sum / (double) played, 1.0e-30)), audibleDb) << what << ", while the guitar plays";
    }
};

// One sound per test, every rate inside it, so that CTest runs the sounds side by side.
class EffectAloneAtHostRates : public ChainAtHostRate, public ::testing::WithParamInterface<size_t> {};

TEST_P (EffectAloneAtHostRates, StaysFiniteAndBelowTheCeiling)
{
    const auto& effect = effects()[GetParam()];

    for (const auto& [p, value] : effect.settings)
        setValue (p, value);

    juce::MemoryBlock state;
    processor->getStateInformation (state);

    for (const double rate : hostRates)
        expectSaneOutput (state, rate, effect.name + atRate (rate));
}

INSTANTIATE_TEST_SUITE_P (Effects, EffectAloneAtHostRates, ::testing::Range ((size_t) 0, effects().size()),
                          [] (const auto& info) { return testName (effects()[info.param].name); });

class FactoryPresetAtHostRates : public ChainAtHostRate, public ::testing::WithParamInterface<std::string> {};

TEST_P (FactoryPresetAtHostRates, StaysFiniteAndBelowTheCeiling)
{
    const auto& name = GetParam();
    const auto presets = PresetMeasure::factoryPresets();
    const auto preset = std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.path.toStdString() == name; });
    ASSERT_NE (preset, presets.end()) << name << " is not embedded";

    for (const double rate : hostRates)
        expectSaneOutput (preset->state, rate, name + atRate (rate));
}

INSTANTIATE_TEST_SUITE_P (Presets, FactoryPresetAtHostRates, ::testing::ValuesIn (presetNames()),
                          [] (const auto& info) { return testName (info.param); });

//==============================================================================
// The synthetic guitars the tests and the benchmark play, rendered at the
// session's rate: each string's loop, its pickup and its body stay stable
// however few samples a second there are, so every performance and the
// phrase stay finite, within full scale and audible.
class GuitarRenderersAtHostRate : public ::testing::TestWithParam<double>
{
protected:
    static void expectPlayable (const std::vector<float>& x, const std::string& what)
    {
        ASSERT_FALSE (x.empty()) << what;
        const auto nonFinite = firstNonFinite (x);
        EXPECT_EQ (nonFinite, -1) << what;

        if (nonFinite >= 0)
            return;

        float peak = 0.0f;

        for (const float v : x)
            peak = std::max (peak, std::abs (v));

        EXPECT_LE (peak, 1.0f) << what;
        EXPECT_GT (peak, 0.1f) << what << ", fallen silent";
    }
};

TEST_P (GuitarRenderersAtHostRate, EveryPerformanceAndThePhraseStayFiniteAndWithinFullScale)
{
    const double rate = GetParam();

    for (const auto& p : GuitarPerformances::all())
        expectPlayable (GuitarPerformances::render (p, rate), p.name + atRate (rate));

    expectPlayable (GuitarPhrase::render (rate), "the phrase" + atRate (rate));
}

INSTANTIATE_TEST_SUITE_P (Rates, GuitarRenderersAtHostRate, ::testing::ValuesIn (hostRates), rateName);

//==============================================================================
// The equaliser alone, one band at a time at the ends of its range and the
// corners where a new instance has them: its impulse response stays finite, and its
// magnitude (the response's spectrum) nowhere exceeds the band's own boost.
//
// An impulse response costs little, so the equaliser has rates of its own:
// every 250 Hz from 8 to 384 kHz (what rounding does near z = 1 changes from
// one rate to the next), the studio rates between them and the odd rates above.
namespace
{
    std::vector<double> equaliserRates()
    {
        std::vector<double> rates { 1234.5678, 11025.0, 12345.678, 44100.0, 48000.0, 88200.0, 96000.0,
                                    176400.0, 192000.0, 352800.0 };

        for (int rate = 8000; rate <= 384000; rate += 250)
            rates.push_back (rate);

        std::sort (rates.begin(), rates.end());
        rates.erase (std::unique (rates.begin(), rates.end()), rates.end());
        return rates;
    }

    // The rates from `lowest` to `highest`: one test case each, so that CTest
    // runs them side by side.
    struct RateSpan
    {
        double lowest, highest;
    };

    std::vector<RateSpan> equaliserRateSpans()
    {
        constexpr size_t ratesPerSpan = 48;
        const auto rates = equaliserRates();
        std::vector<RateSpan> spans;

        for (size_t i = 0; i < rates.size(); i += ratesPerSpan)
            spans.push_back ({ rates[i], rates[std::min (i + ratesPerSpan, rates.size()) - 1] });

        return spans;
    }

    std::string spanName (const ::testing::TestParamInfo<RateSpan>& info)
    {
        return "From" + rateText (info.param.lowest) + "To" + rateText (info.param.highest);
    }

    void PrintTo (const RateSpan& span, std::ostream* os)
    {
        *os << span.lowest << " to " << span.highest << " Hz";
    }
}

class CabinetEqualiserAtHostRate : public ::testing::TestWithParam<RateSpan>
{
protected:
    static std::vector<double> rates()
    {
        std::vector<double> inSpan;

        for (const double rate : equaliserRates())
            if (rate >= GetParam().lowest && rate <= GetParam().highest)
                inSpan.push_back (rate);

        return inSpan;
    }

    // The response to an impulse of 2^16, scaled back to a unit impulse's.
    // The equaliser snaps each filter's state to zero once it is below 1e-8,
    // and a 20 Hz high-pass at some rates (98.5 kHz) has both its state values
    // that small at a zero crossing of its ring when that ring is only some
    // 105 dB down: a unit impulse's response is cut there, and the cut
    // response reads about -40 dB at 0 Hz, which the equaliser never passes
    // (a DC step leaves below -216 dB). At 2^16 the cut comes 96 dB further
    // down. A power of two scales every single-precision step exactly, so
    // that rounding in the filters (a state kept in single precision reads
    // -39 dB at 48 kHz, -29 dB at 96 kHz) shows here as at any level.
    static std::vector<float> impulseResponse (double rate, const CabinetEqualiser::Settings& settings)
    {
        constexpr int blockSize = 256;
        constexpr float impulse = 65536.0f;
        CabinetEqualiser eq;
        eq.prepare (rate, blockSize, settings);
        std::atomic<bool> dirty { true };

        std::vector<float> x ((size_t) samplesIn (impulseResponseSeconds, rate), 0.0f);
        x[0] = impulse;

        for (int start = 0; start < (int) x.size(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, (int) x.size() - start);
            float* channel = x.data() + start;
            juce::AudioBuffer<float> buffer (&channel, 1, n);
            eq.process (buffer, n, 1, settings, dirty);
        }

        for (auto& sample : x)
            sample /= impulse;

        return x;
    }

    // The magnitude of the equaliser's impulse response at `rate`, or nothing
    // (a failure recorded) when the response is not finite.
    static std::optional<std::vector<double>> finiteMagnitudeDb (double rate, const CabinetEqualiser::Settings& settings,
                                                                 const juce::String& what)
    {
        const auto response = impulseResponse (rate, settings);
        const auto nonFinite = firstNonFinite (response);
        EXPECT_EQ (nonFinite, -1) << what;

        if (nonFinite >= 0)
            return std::nullopt;

        return magnitudeDb (response);
    }

    // Gain in dB from 0 Hz to half the rate, at 2^14 frequencies at most: the
    // response folded onto that many samples (sample n added in at n modulo
    // the size) has for its transform the whole response's spectrum at those
    // frequencies, exactly; 0 Hz and half the rate among them.
    static std::vector<double> magnitudeDb (const std::vector<float>& response)
    {
        constexpr int largestOrder = 14;
        const int order = juce::jmin (largestOrder, juce::roundToInt (std::ceil (std::log2 ((double) response.size()))));
        const int size = 1 << order;
        std::vector<double> folded ((size_t) size, 0.0);

        for (size_t i = 0; i < response.size(); ++i)
            folded[i % (size_t) size] += response[i];

        std::vector<float> data ((size_t) (2 * size), 0.0f);
        std::copy (folded.begin(), folded.end(), data.begin());

        // One transform of each size for the whole run (setting one up costs more than using it).
        static std::map<int, std::unique_ptr<juce::dsp::FFT>> transforms;
        auto& transform = transforms[order];

        if (transform == nullptr)
            transform = std::make_unique<juce::dsp::FFT> (order);

        transform->performFrequencyOnlyForwardTransform (data.data());

        std::vector<double> db ((size_t) (size / 2 + 1));

        for (size_t k = 0; k < db.size(); ++k)
            db[k] = 20.0 * std::log10 (std::max ((double) data[k], 1.0e-12));

        return db;
    }
};

TEST_P (CabinetEqualiserAtHostRate, EachBandAloneStaysFiniteAndWithinItsBoost)
{
    constexpr float bandLimitDb = 12.0f;
    constexpr double allowedDb = 12.5;

    for (const double rate : rates())
    {
        CabinetEqualiser::Settings flat;
        flat.switchedIn = true;
        const auto flatDb = finiteMagnitudeDb (rate, flat, "all bands at 0 dB" + atRate (rate));

        if (! flatDb)
            continue;

        for (int band = 0; band < CabinetEqualiser::numBands; ++band)
        {
            for (const float gainDb : { bandLimitDb, -bandLimitDb })
            {
                auto settings = flat;
                settings.bandGainsDb[(size_t) band] = gainDb;

                const auto what = juce::String (CabinetEqualiser::bands[(size_t) band].frequencyHz) + " Hz band at "
                                + juce::String (gainDb) + " dB" + atRate (rate);
                const auto db = finiteMagnitudeDb (rate, settings, what);

                if (! db)
                    continue;

                double highest = -1000.0, mostLifted = -1000.0, mostDipped = 1000.0;

                for (size_t k = 0; k < db->size(); ++k)
                {
                    highest = std::max (highest, (*db)[k]);

                    // What the band adds where the corners leave something to shape.
                    if ((*flatDb)[k] > -40.0)
                    {
                        mostLifted = std::max (mostLifted, (*db)[k] - (*flatDb)[k]);
                        mostDipped = std::min (mostDipped, (*db)[k] - (*flatDb)[k]);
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
}

// The corners at the ends of their ranges, each pair of them, the bands flat:
// poles this near z = 1 (a 20 Hz high-pass at 384 kHz) or z = -1 leave little
// room for the single-precision coefficients. Each design keeps its poles
// strictly inside the unit circle, the response stays finite, a corner adds
// no lift to the pass band, and each still takes out what it must: the
// high-pass 40 dB at 0 Hz, the low-pass 40 dB at half the rate.
TEST_P (CabinetEqualiserAtHostRate, CornersAtTheirEndsStayFiniteAndNeverLift)
{
    constexpr double allowedDb = 0.5;
    constexpr double zeroDb = -40.0;

    // As the equaliser holds them: divided by a0 = 1; the sums are exact in double.
    const auto polesInside = [] (const std::array<float, 6>& c)
    {
        const double a1 = c[4], a2 = c[5];
        return c[3] == 1.0f && std::abs (a2) < 1.0 && 1.0 + a1 + a2 > 0.0 && 1.0 - a1 + a2 > 0.0;
    };

    for (const double rate : rates())
    {
        for (const float highPassHz : { 20.0f, 400.0f })
        {
            const auto design = CabinetEqualiser::highPassCoefficients (rate, CabinetEqualiser::highPassDesignFrequency (rate, highPassHz));
            EXPECT_TRUE (polesInside (design)) << "high-pass " << highPassHz << " Hz" << atRate (rate);
        }

        for (const float lowPassHz : { 1000.0f, 20000.0f })
        {
            const auto design = CabinetEqualiser::lowPassCoefficients (rate, CabinetEqualiser::lowPassDesignFrequency (rate, lowPassHz));
            EXPECT_TRUE (polesInside (design)) << "low-pass " << lowPassHz << " Hz" << atRate (rate);
        }

        for (const float highPassHz : { 20.0f, 400.0f })
        {
            for (const float lowPassHz : { 1000.0f, 20000.0f })
            {
                CabinetEqualiser::Settings settings;
                settings.switchedIn = true;
                settings.highPassHz = highPassHz;
                settings.lowPassHz = lowPassHz;

                const auto what = "high-pass " + juce::String (highPassHz) + " Hz, low-pass " + juce::String (lowPassHz) + " Hz"
                                + atRate (rate);
                const auto db = finiteMagnitudeDb (rate, settings, what);

                if (! db)
                    continue;

                EXPECT_LE (*std::max_element (db->begin(), db->end()), allowedDb) << what;
                EXPECT_LT (db->front(), zeroDb) << what << ", at 0 Hz";
                EXPECT_LT (db->back(), zeroDb) << what << ", at half the rate";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, CabinetEqualiserAtHostRate, ::testing::ValuesIn (equaliserRateSpans()), spanName);
