#include "dsp/common/FilterDesign.h"
#include "processor/CabinetEqualiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The equaliser's own filter code against JUCE's IIR filters: with the same
// designs (JUCE's coefficient objects), JUCE's per-sample arithmetic, the same
// 64-sample steps and the same denormal snapping, the output must be the same
// to the bit, whatever the host block size and however many channels run. Each
// filter's two state values snap together: both become 0 once neither lies
// beyond +-1e-8 (a NaN always does), where JUCE's own filters snap each value
// alone. The high-pass before them is JUCE's transposed form in double.

namespace
{
    // The settings every row uses: corners and all eight bands away from flat.
    CabinetEqualiser::Settings shapedSettings()
    {
        CabinetEqualiser::Settings s;
        s.highPassHz = 120.0f;
        s.lowPassHz = 6500.0f;
        s.bandGainsDb = { 4.0f, -7.5f, 2.0f, -12.0f, 9.0f, -3.0f, 12.0f, -1.0f };
        s.switchedIn = true;
        return s;
    }

    // JUCE's filter arithmetic in the equaliser's order, designed once as the
    // equaliser designs its sections for settings that do not move.
    class ReferenceChain
    {
    public:
        ReferenceChain (double rate, const CabinetEqualiser::Settings& s)
            : highPass (CabinetEqualiser::highPassCoefficients (rate, CabinetEqualiser::highPassDesignFrequency (rate, s.highPassHz)))
        {

            for (size_t i = 0; i < (size_t) CabinetEqualiser::numBands; ++i)
            {
                const auto& band = CabinetEqualiser::bands[i];
                const float gainDb = s.bandGainsDb[i];
                const float frequencyHz = CabinetEqualiser::designFrequency (rate, band.frequencyHz);
                add (FilterDesign::makePeakFilter (rate, frequencyHz, CabinetEqualiser::bandQ (band, gainDb),
                                                   std::pow (10.0f, gainDb / 20.0f)));
            }

            add (CabinetEqualiser::lowPassCoefficients (rate, CabinetEqualiser::lowPassDesignFrequency (rate, s.lowPassHz)));
        }

        // One host block: the equaliser's 64-sample steps, each filter snapped after each step.
        void process (float* samples, int n)
        {
            for (int start = 0; start < n; start += CabinetEqualiser::subBlockSize)
            {
                const int length = juce::jmin (CabinetEqualiser::subBlockSize, n - start);

                for (int i = start; i < start + length; ++i)
                    samples[i] = highPass.processSample (samples[i]);

                highPass.snapToZero();

                for (auto& filter : filters)
                {
                    for (int i = start; i < start + length; ++i)
                        samples[i] = filter.processSample (samples[i]);

                    filter.snapToZero();
                }
            }
        }

    private:
        struct DoubleHighPass
        {
            explicit DoubleHighPass (const std::array<float, 6>& c)
                : b0 (c[0] / c[3]), b1 (c[1] / c[3]), b2 (c[2] / c[3]), a1 (c[4] / c[3]), a2 (c[5] / c[3]) {}

            float processSample (float input)
            {
                const double x = input;
                const double y = (b0 * x) + s1;
                s1 = (b1 * x) - (a1 * y) + s2;
                s2 = (b2 * x) - (a2 * y);
                return (float) y;
            }

            void snapToZero()
            {
                snapPair (s1, s2);
            }

            double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;
        };

        // Both values become 0 once neither lies beyond +-1e-8; a NaN always does.
        template <typename T>
        static void snapPair (T& s1, T& s2)
        {
            const auto beyond = [] (T v) { return v < -1.0e-8f || v > 1.0e-8f; };
            const bool ringing = beyond (s1) || beyond (s2);

            for (T* v : { &s1, &s2 })
                if (! ringing || std::isnan (*v))
                    *v = 0;
        }

        // juce::dsp::IIR::Filter's second-order step on JUCE's normalised
        // coefficients, with the state in reach of the snap above.
        struct JuceSection
        {
            explicit JuceSection (const std::array<float, 6>& c)
                : coefficients (new juce::dsp::IIR::Coefficients<float> (c[0], c[1], c[2], c[3], c[4], c[5])) {}

            float processSample (float input)
            {
                const float* k = coefficients->getRawCoefficients();
                const float output = (input * k[0]) + lv1;
                lv1 = (input * k[1]) - (output * k[3]) + lv2;
                lv2 = (input * k[2]) - (output * k[4]);
                return output;
            }

            void snapToZero() { snapPair (lv1, lv2); }

            juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
            float lv1 = 0.0f, lv2 = 0.0f;
        };

        void add (const std::array<float, 6>& c)
        {
            filters.emplace_back (c);
        }

        DoubleHighPass highPass;
        std::vector<JuceSection> filters;
    };

    // Noise and a low tone, loud passages, a NaN, and a long silence, so that
    // the states decay into the snapping range.
    std::vector<float> testSignal (int n, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> x ((size_t) n, 0.0f);

        for (int i = 0; i < n / 2; ++i)
            x[(size_t) i] = 0.4f * noise (random) + 0.8f * (float) std::sin (0.02 * i) * (i % 3000 < 1500 ? 2.5f : 0.1f);

        x[(size_t) n / 4] = std::numeric_limits<float>::quiet_NaN();
        return x;
    }

    bool sameBits (float a, float b)
    {
        if (std::isnan (a) || std::isnan (b))
            return std::isnan (a) && std::isnan (b);

        uint32_t ua, ub;
        std::memcpy (&ua, &a, sizeof (a));
        std::memcpy (&ub, &b, sizeof (b));
        return ua == ub;
    }
}

TEST (CabinetEqualiserFilters, MatchJuceFiltersToTheBitAtAnyBlockSize)
{
    struct Row { int blockSize; int channels; double rate; };
    const Row rows[] {
        { 1, 1, 48000.0 },   { 9, 1, 48000.0 },   { 10, 1, 48000.0 },  { 11, 2, 48000.0 },
        { 64, 1, 44100.0 },  { 65, 2, 44100.0 },  { 128, 1, 48000.0 }, { 128, 2, 48000.0 },
        { 200, 2, 96000.0 }, { 512, 1, 96000.0 },
    };

    const int n = 48000;
    const auto settings = shapedSettings();

    for (const auto& row : rows)
    {
        CabinetEqualiser eq;
        eq.prepare (row.rate, row.blockSize, settings);
        std::atomic<bool> dirty { true };

        std::vector<std::vector<float>> actual, expected;

        for (int ch = 0; ch < row.channels; ++ch)
        {
            actual.push_back (testSignal (n, 7u + (unsigned) ch));
            expected.push_back (actual.back());
        }

        std::vector<ReferenceChain> references;

        for (int ch = 0; ch < row.channels; ++ch)
            references.emplace_back (row.rate, settings);

        for (int start = 0; start < n; start += row.blockSize)
        {
            const int length = juce::jmin (row.blockSize, n - start);
            float* channels[2] {};

            for (int ch = 0; ch < row.channels; ++ch)
            {
                channels[ch] = actual[(size_t) ch].data() + start;
                references[(size_t) ch].process (expected[(size_t) ch].data() + start, length);
            }

            juce::AudioBuffer<float> buffer (channels, row.channels, length);
            eq.process (buffer, length, row.channels, settings, dirty);
        }

        for (int ch = 0; ch < row.channels; ++ch)
        {
            const auto& a = actual[(size_t) ch];
            const auto& e = expected[(size_t) ch];

            // The tone must have been shaped (not passed through) and the tail silenced by the snapping.
            ASSERT_NE (a[1000], testSignal (n, 7u + (unsigned) ch)[1000]);
            ASSERT_EQ (a.back(), 0.0f);

            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_TRUE (sameBits (a[i], e[i])) << "block " << row.blockSize << " channel " << ch << " sample " << i
                                                    << ": " << a[i] << " vs " << e[i];
        }
    }
}
