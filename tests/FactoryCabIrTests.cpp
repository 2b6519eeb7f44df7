/*
 * Decodes every embedded factory cabinet response once, measures it, and checks that the set is
 * consistent and audibly varied. measure reads the format chunk by hand to find its size and tag,
 * decodes the audio through JUCE's WAV reader, and takes the power spectrum of the zero-padded
 * first channel. measuredCatalogue caches the MeasuredCab results for all the tests. The tests
 * check format, level, headroom, where the energy lands in time, the bass resonance, the treble
 * fall, and pairwise spectral distance. The band helpers bandDb, thirdOctaveDb and
 * thirdOctaveShape read only the cached power spectrum, so they need measure to have filled it.
 */
#include "processor/EmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The factory cabinet responses as the product embeds them, decoded and
// measured the way a listener would judge them: where the energy arrives, where
// the bass resonance sits, how far the top falls, and whether any two
// cabinets sound alike.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftOrder = 16;          // 65,536 points: 0.73 Hz bins, longer than any response
constexpr int fftSize = 1 << fftOrder;

// Must list the names in catalogue order, because entry i is checked against cabinet index i + 1.
const char* const factoryCabNames[] {
    "ARAGONITE", "BRONZE I", "BRONZE II", "CARBIDE I", "COBALT I", "COBALT II", "COBALT III",
    "COPPER I", "COPPER II", "COPPER III", "GRAPHITE I", "GRAPHITE II", "IVORY I", "IVORY II",
    "LITHIUM I", "LITHIUM II", "LITHIUM III", "OBSIDIAN I", "OBSIDIAN II", "OBSIDIAN III",
    "STEEL I", "STEEL II", "STEEL III", "TUNGSTEN I", "TUNGSTEN II",
};

constexpr int numFactoryCabs = (int) (sizeof (factoryCabNames) / sizeof (factoryCabNames[0]));

// Assembles up to 4 bytes, low byte first, into an unsigned value.
uint32_t readLE (const uint8_t* p, int numBytes)
{
    uint32_t value = 0;

    for (int i = 0; i < numBytes; ++i)
        value |= (uint32_t) p[i] << (8 * i);

    return value;
}

struct FormatChunk
{
    bool found = false;
    uint32_t size = 0;
    uint32_t tag = 0;
};

// The "fmt " chunk as written: its size and format tag, found by walking the
// chunks (the decoder hides whether the header was the plain or the
// extensible kind).
FormatChunk findFormatChunk (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    FormatChunk result;

    // Starts at 12, past the RIFF header and the "WAVE" id. Each step skips an 8-byte header, the
    // declared size and a pad byte when that size is odd, so a 5-byte chunk advances 14 bytes.
    for (size_t offset = 12; offset + 8 <= size;)
    {
        const uint32_t chunkSize = readLE (bytes + offset + 4, 4);

        // The extra check needs offset + 10 bytes, so that the 2-byte format tag after the header
        // is inside the buffer before it is read.
        if (std::memcmp (bytes + offset, "fmt ", 4) == 0 && offset + 10 <= size)
        {
            result.found = true;
            result.size = chunkSize;
            result.tag = readLE (bytes + offset + 8, 2);
            return result;
        }

        offset += 8 + (size_t) chunkSize + (chunkSize & 1u);
    }

    return result;
}

struct MeasuredCab
{
    juce::String name;
    double fileSampleRate = 0.0;
    int channels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    FormatChunk format;
    std::vector<float> samples;
    std::vector<double> power; // |X[k]|^2 of the zero-padded response, k = 0 .. fftSize / 2

    // Mean power of the bins between two frequencies, in dB.
    double bandDb (double lowHz, double highHz) const
    {
        // The bin width is 48000 / 65536 ≈ 0.732 Hz. For 1000 to 3000 Hz, first = ceil(1365.3) =
        // 1366 and last = 4096. The upper bin is clamped to 32768, the Nyquist bin.
        const double binHz = sampleRate / fftSize;
        const auto first = (size_t) std::ceil (lowHz / binHz);
        const auto last = std::min (power.size() - 1, (size_t) std::floor (highHz / binHz));
        double sum = 0.0;

        for (size_t k = first; k <= last; ++k)
            sum += power[k];

        // The tiny offset keeps log10 finite when the band holds no power.
        return 10.0 * std::log10 (sum / (double) (last - first + 1) + 1.0e-30);
    }

    double thirdOctaveDb (double centreHz) const
    {
        // A band one third of an octave wide, centred on the given frequency. At 1000 Hz its edges
        // are about 891 Hz and 1122 Hz.
        return bandDb (centreHz * std::pow (2.0, -1.0 / 6.0), centreHz * std::pow (2.0, 1.0 / 6.0));
    }

    // Base-ten third-octave bands from 79.4 Hz to 7.94 kHz with their mean
    // removed: the tonal shape, independent of level.
    std::vector<double> thirdOctaveShape() const
    {
        std::vector<double> shape;

        // 21 bands a tenth of a decade apart. Band −11 is centred at 1000 × 10^−1.1 ≈ 79.4 Hz and
        // band 9 at ≈ 7943 Hz, each spanning ±0.05 decade.
        for (int band = -11; band <= 9; ++band)
        {
            const double centre = 1000.0 * std::pow (10.0, band / 10.0);
            shape.push_back (bandDb (centre * std::pow (10.0, -0.05), centre * std::pow (10.0, 0.05)));
        }

        double mean = 0.0;

        for (const double v : shape)
            mean += v / (double) shape.size();

        for (auto& v : shape)
            v -= mean;

        return shape;
    }

    // Sums squared samples of the first channel only, the same samples the spectrum uses.
    double energy() const
    {
        double sum = 0.0;

        for (const float x : samples)
            sum += (double) x * (double) x;

        return sum;
    }
};

MeasuredCab measure (const FactoryCabIR& entry)
{
    MeasuredCab cab;
    cab.name = entry.name;
    cab.format = findFormatChunk (entry.data, entry.size);

    juce::WavAudioFormat wav;
    // The reader is given ownership of the stream. If it cannot parse the data, the entry keeps
    // empty samples and power, which the tests' emptiness asserts then report.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (entry.data, entry.size, false), true));

    if (reader == nullptr)
        return cab;

    cab.fileSampleRate = reader->sampleRate;
    cab.channels = (int) reader->numChannels;
    cab.bitsPerSample = (int) reader->bitsPerSample;
    cab.floatingPoint = reader->usesFloatingPointData;

    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    // Only channel 0 is kept. Mono files are expected, and the format test checks the channel
    // count separately.
    reader->read (&buffer, 0, length, 0, true, true);
    cab.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);

    // A response longer than the transform would be cut off, so its power stays empty and the
    // spectral tests stop at their asserts.
    if (length > fftSize)
        return cab;

    juce::dsp::FFT fft (fftOrder);
    // performFrequencyOnlyForwardTransform needs a buffer of twice the FFT size. The samples fill
    // the start and the rest stays zero as padding, and the magnitudes come back in place, so bins
    // 0 to 32768 are squared into power.
    std::vector<float> work ((size_t) fftSize * 2, 0.0f);
    std::copy (cab.samples.begin(), cab.samples.end(), work.begin());
    fft.performFrequencyOnlyForwardTransform (work.data());

    for (int k = 0; k <= fftSize / 2; ++k)
        cab.power.push_back ((double) work[(size_t) k] * (double) work[(size_t) k]);

    return cab;
}

// Decoded and measured once for all tests.
const std::vector<MeasuredCab>& measuredCatalogue()
{
    // A function-local static, so the whole catalogue is decoded once on the first call, and C++
    // makes that initialisation thread-safe.
    static const std::vector<MeasuredCab> cabs = []
    {
        std::vector<MeasuredCab> result;

        for (const auto& entry : getFactoryCabIRs())
            result.push_back (measure (entry));

        return result;
    }();

    return cabs;
}

// Converts an amplitude ratio, not a power, to dB, with a floor so that zero gives a large
// negative number instead of −infinity.
double toDb (double gain) { return 20.0 * std::log10 (gain + 1.0e-30); }
} // namespace

TEST (FactoryCabIrs, AreTheNamedMono48kHzResponsesOfUsableLength)
{
    const auto& cabs = measuredCatalogue();
    ASSERT_EQ ((int) cabs.size(), numFactoryCabs);

    for (int i = 0; i < numFactoryCabs; ++i)
    {
        const auto& cab = cabs[(size_t) i];
        SCOPED_TRACE (cab.name.toStdString());

        EXPECT_EQ (cab.name, juce::String (factoryCabNames[i])) << "cabinet index " << i + 1;
        ASSERT_TRUE (cab.format.found);
        // Sixteen bytes is the plain PCM or float header. The extensible form is larger, and the
        // decoder alone would not reveal it.
        EXPECT_EQ (cab.format.size, 16u) << "a plain format chunk, not the extensible kind";
        EXPECT_TRUE ((cab.format.tag == 1 && cab.bitsPerSample == 24 && ! cab.floatingPoint)
                     || (cab.format.tag == 3 && cab.bitsPerSample == 32 && cab.floatingPoint))
            << "tag " << cab.format.tag << ", " << cab.bitsPerSample << " bits";
        EXPECT_EQ (cab.channels, 1);
        EXPECT_EQ (cab.fileSampleRate, sampleRate);
        // At 48 kHz, 2048 to 8192 samples is about 42.7 ms to 170.7 ms.
        EXPECT_GE (cab.samples.size(), 2048u);
        EXPECT_LE (cab.samples.size(), 8192u);
    }
}

TEST (FactoryCabIrs, ShareOneLevelWithHeadroom)
{
    // Equal energy (what the convolution's own normalisation also aims at), so
    // switching cabinets does not jump in level, and peaks well clear of full scale.
    const auto& cabs = measuredCatalogue();
    ASSERT_FALSE (cabs.empty());
    // The first cabinet sets the reference, and every cabinet, itself included, must land within
    // 0.5 dB of its energy.
    const double referenceDb = 10.0 * std::log10 (cabs.front().energy());

    for (const auto& cab : cabs)
    {
        SCOPED_TRACE (cab.name.toStdString());
        ASSERT_FALSE (cab.samples.empty());

        float peak = 0.0f;

        for (const float x : cab.samples)
            peak = std::max (peak, std::abs (x));

        EXPECT_NEAR (10.0 * std::log10 (cab.energy()), referenceDb, 0.5);
        EXPECT_LT (toDb (peak), -6.0);
        EXPECT_GT (toDb (std::abs (cab.samples.front())), -80.0)
            << "the response starts at its first sample, so loaders that trim leading silence keep cabinets aligned";
    }
}

TEST (FactoryCabIrs, DeliverTheirEnergyFirstWithoutPreRinging)
{
    // At 48 kHz these limits are 96 samples to the peak, a 960-sample early window, and a
    // 12-sample guard before the peak.
    constexpr double peakWithinSeconds = 0.002;
    constexpr double earlyWindowSeconds = 0.020;
    constexpr double minimumEarlyFraction = 0.9;
    constexpr double preRingingGuardSeconds = 0.00025; // the rise of the main peak itself
    constexpr double preRingingLimitDb = -40.0;

    for (const auto& cab : measuredCatalogue())
    {
        SCOPED_TRACE (cab.name.toStdString());
        ASSERT_FALSE (cab.samples.empty());

        const auto peakIt = std::max_element (cab.samples.begin(), cab.samples.end(),
                                              [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const auto peakIndex = (size_t) std::distance (cab.samples.begin(), peakIt);
        const double peak = std::abs (*peakIt);

        EXPECT_LT ((double) peakIndex / sampleRate, peakWithinSeconds);

        double early = 0.0;

        for (size_t i = 0; i < cab.samples.size() && (double) i < earlyWindowSeconds * sampleRate; ++i)
            early += (double) cab.samples[i] * (double) cab.samples[i];

        EXPECT_GT (early / cab.energy(), minimumEarlyFraction);

        const auto guard = (size_t) (preRingingGuardSeconds * sampleRate);
        double loudestBefore = 0.0;

        // Scans only samples more than 12 before the peak. A peak within the first 12 samples
        // leaves loudestBefore at 0, which toDb turns into a level far below −40 dB.
        for (size_t i = 0; i + guard < peakIndex; ++i)
            loudestBefore = std::max (loudestBefore, (double) std::abs (cab.samples[i]));

        EXPECT_LT (toDb (loudestBefore / peak), preRingingLimitDb);
    }
}

TEST (FactoryCabIrs, HaveTheirBassResonanceBetween70And140HzWithTheSubBassRolledOff)
{
    constexpr double minimumSubBassDropDb = 10.0;

    for (const auto& cab : measuredCatalogue())
    {
        SCOPED_TRACE (cab.name.toStdString());
        ASSERT_FALSE (cab.power.empty());

        double resonanceHz = 0.0, resonanceDb = -1.0e9;

        // Steps of a 24th of an octave from 50 Hz up to 250 Hz, about 56 candidate centres. Each
        // is judged by its third-octave mean, and the loudest one is taken as the resonance.
        for (double hz = 50.0; hz <= 250.0; hz *= std::pow (2.0, 1.0 / 24.0))
        {
            const double level = cab.thirdOctaveDb (hz);

            if (level > resonanceDb)
            {
                resonanceDb = level;
                resonanceHz = hz;
            }
        }

        EXPECT_GE (resonanceHz, 70.0);
        EXPECT_LE (resonanceHz, 140.0);
        // The third-octave around 40 Hz, about 36 to 45 Hz, must sit more than 10 dB under the
        // resonance peak.
        EXPECT_LT (cab.thirdOctaveDb (40.0), resonanceDb - minimumSubBassDropDb);
    }
}

TEST (FactoryCabIrs, FallAtLeast24dBFromThePresenceRegionTo10kHz)
{
    for (const auto& cab : measuredCatalogue())
    {
        SCOPED_TRACE (cab.name.toStdString());
        ASSERT_FALSE (cab.power.empty());

        // Compares the mean power over 1 to 3 kHz with the third-octave around 10 kHz, about 8.9
        // to 11.2 kHz.
        const double presenceDb = cab.bandDb (1000.0, 3000.0);
        EXPECT_LT (cab.thirdOctaveDb (10000.0), presenceDb - 24.0);
    }
}

TEST (FactoryCabIrs, NoTwoSoundAlike)
{
    // Third-octave shapes, mean level removed, compared over 80 Hz .. 8 kHz.
    constexpr double minimumDistanceDb = 1.5;
    const auto& cabs = measuredCatalogue();
    std::vector<std::vector<double>> shapes;

    for (const auto& cab : cabs)
    {
        ASSERT_FALSE (cab.power.empty()) << cab.name;
        shapes.push_back (cab.thirdOctaveShape());
    }

    // Compares each unordered pair once, which for 25 cabinets is 300 pairs. The distance is the
    // RMS difference of the 21 mean-removed band levels, so a pure level offset between two
    // cabinets does not count.
    for (size_t a = 0; a < shapes.size(); ++a)
    {
        for (size_t b = a + 1; b < shapes.size(); ++b)
        {
            double sum = 0.0;

            for (size_t band = 0; band < shapes[a].size(); ++band)
                sum += (shapes[a][band] - shapes[b][band]) * (shapes[a][band] - shapes[b][band]);

            EXPECT_GT (std::sqrt (sum / (double) shapes[a].size()), minimumDistanceDb)
                << cabs[a].name << " and " << cabs[b].name;
        }
    }
}
