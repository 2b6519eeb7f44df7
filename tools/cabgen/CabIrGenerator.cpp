// qorvane_cabgen: writes the 25 factory cabinet impulse responses.
//
//     qorvane_cabgen OUTPUT_FOLDER [--report]
//
// Each response is designed as a magnitude curve (speaker, enclosure,
// microphone and the discrete reflections that reach the microphone), made
// minimum phase through the real cepstrum, given a diffuse room tail when the
// microphone stands back, then written as mono 24-bit PCM at 48 kHz. Nothing
// depends on time, locale or iteration over unordered containers: the same
// command writes the same bytes.

#include "CabVoicings.h"
#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace cabgen
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int fftOrder = 16;               // 65,536 points: 0.73 Hz bins, and a cepstrum long enough not to alias
constexpr double speedOfSound = 343.0;     // m/s at 20 degrees C
constexpr double magnitudeFloorDb = -110.0; // below the response's maximum; keeps the logarithm finite at DC and in notches
constexpr double fadeOutFraction = 0.125;  // the last eighth of a response fades out on a half cosine
constexpr double targetEnergyDb = -12.0;   // sum of squared samples, in dB: the same for every response
constexpr int bitsPerSample = 24;
constexpr double pi = 3.14159265358979323846;

//==============================================================================
// Analogue prototypes evaluated on the j omega axis. Used only for their
// magnitudes (the phase comes from the cepstrum), except in the reflection
// paths, where a causal filter's phase is what places the comb.
Complex normalisedFrequency (double hz, double cornerHz) { return { 0.0, hz / cornerHz }; }

Complex lowPass1 (double hz, double cornerHz)
{
    return 1.0 / (normalisedFrequency (hz, cornerHz) + 1.0);
}

Complex highPass1 (double hz, double cornerHz)
{
    const Complex s = normalisedFrequency (hz, cornerHz);
    return s / (s + 1.0);
}

Complex lowPass2 (double hz, double cornerHz, double q)
{
    const Complex s = normalisedFrequency (hz, cornerHz);
    return 1.0 / (s * s + s / q + 1.0);
}

Complex highPass2 (double hz, double cornerHz, double q)
{
    const Complex s = normalisedFrequency (hz, cornerHz);
    return s * s / (s * s + s / q + 1.0);
}

Complex peak (double hz, double centreHz, double q, double gainDb)
{
    const Complex s = normalisedFrequency (hz, centreHz);
    const double a = std::pow (10.0, gainDb / 40.0);
    return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

// 0 well below the corner, 1 well above, 1/2 at the corner (a first-order shelf's shape).
double shelfWeight (double hz, double cornerHz)
{
    const double x = hz / cornerHz;
    return x * x / (1.0 + x * x);
}

//==============================================================================
// A small fixed generator (SplitMix64) so that everything drawn at random is
// the same on every machine and every run.
class NoiseSource
{
public:
    explicit NoiseSource (std::uint64_t seed) : state (seed) {}

    // Uniform in [0, 1), 53 bits.
    double nextUnipolar()
    {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (double) (z >> 11) / 9007199254740992.0;
    }

    double nextBipolar() { return 2.0 * nextUnipolar() - 1.0; }

private:
    std::uint64_t state;
};

// 64-bit FNV-1a: seeds come from names, so a response never changes because
// another one was added, removed or reordered.
std::uint64_t hashName (const std::string& name)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;

    for (const char c : name)
        hash = (hash ^ (unsigned char) c) * 0x100000001b3ull;

    return hash;
}

// One of the cone's many small break-up modes. Its nodal pattern runs across
// the cone, so how strongly it shows depends on where the microphone points:
// full at the cap, then waxing and waning radialCycles times towards the edge.
struct ConeMode
{
    double hz, q, db, radialCycles;
};

constexpr int coneModesPerSpeaker = 14;

std::vector<ConeMode> makeConeModes (const Cabinet& cab)
{
    NoiseSource random (hashName (cab.family));
    const double lowestHz = 600.0;
    const double highestHz = cab.topHz * 1.1;
    std::vector<ConeMode> modes;

    for (int i = 0; i < coneModesPerSpeaker; ++i)
    {
        // One draw per statement: the order of draws must not depend on the
        // compiler's order of evaluating arguments.
        ConeMode mode;
        mode.hz = lowestHz * std::pow (highestHz / lowestHz, random.nextUnipolar());
        mode.q = 3.0 + 7.0 * random.nextUnipolar();
        mode.db = -5.0 + 8.5 * random.nextUnipolar();
        mode.radialCycles = 0.5 + 1.5 * random.nextUnipolar();
        modes.push_back (mode);
    }

    return modes;
}

//==============================================================================
// Speaker, enclosure loading and microphone: the tonal shape, with no delays.
Complex speakerAndMic (const Cabinet& cab, const std::vector<ConeMode>& coneModes, const MicPosition& mic, double hz)
{
    const double offAxis = mic.angleDeg / 45.0;

    Complex h = highPass2 (hz, cab.resonanceHz, cab.resonanceQ)
              * peak (hz, cab.resonanceHz, 1.4, cab.resonanceBumpDb);

    if (cab.leakageHz > 0.0)
        h *= highPass1 (hz, cab.leakageHz);

    h *= dbToGain (cab.bodyDb * (1.0 - shelfWeight (hz, 700.0)));

    // Away from the dust cap and off axis the cone's break-up peaks lose level:
    // they radiate from the cap region in a narrowing beam.
    const double breakUpScale = std::max (0.0, 1.0 - 0.45 * mic.radial - 0.35 * offAxis);

    // On axis a cone's output rises through the presence region as it beams.
    h *= peak (hz, 3200.0, 0.7, 4.0 * breakUpScale);

    for (const Band& band : cab.voicing)
    {
        if (band.db == 0.0)
            continue;

        const bool breakUp = band.hz >= 1500.0 && band.db > 0.0;
        h *= peak (hz, band.hz, band.q, breakUp ? band.db * breakUpScale : band.db);
    }

    for (const ConeMode& mode : coneModes)
        h *= peak (hz, mode.hz, mode.q, mode.db * std::cos (pi * mode.radialCycles * mic.radial) * (1.0 - 0.3 * offAxis));

    // The cone stops moving as one piece: a steep fall that starts lower the
    // further out (or more off axis) the microphone points.
    const double topHz = cab.topHz * (1.0 - 0.25 * mic.radial) * (1.0 - 0.08 * offAxis);
    h *= lowPass2 (hz, topHz, 0.54) * lowPass2 (hz, topHz, 1.31) * lowPass2 (hz, topHz * 1.3, 0.7);

    // Position tone: the cap's top is lost and the cone's body gained.
    const double positionTopDb = -(9.0 * mic.radial + 5.0 * offAxis) * shelfWeight (hz, 2500.0);
    h *= dbToGain (positionTopDb) * peak (hz, 400.0, 0.8, 2.5 * mic.radial);

    // Within a few centimetres the microphone hears the cap's own fizz; further
    // back the whole cone's smoother sum dominates.
    const double farness = 1.0 - std::min (1.0, 0.025 / mic.distance);
    h *= dbToGain (-5.0 * farness * shelfWeight (hz, 4000.0));

    // Proximity effect of a cardioid: +5 dB of bass at 2.5 cm, fading with distance.
    const double proximityDb = 5.0 * std::pow (std::min (1.0, 0.025 / mic.distance), 0.7);
    h *= dbToGain (proximityDb * (1.0 - shelfWeight (hz, 150.0)));

    // The dynamic microphone itself: bass roll-off, presence lift, top roll-off.
    h *= highPass2 (hz, 45.0, 0.7) * peak (hz, 5200.0, 1.4, 2.5) * lowPass2 (hz, 14000.0, 0.7);

    return h;
}

//==============================================================================
// The direct sound plus the delayed copies that reach the microphone: the back
// panel or the open back, the neighbouring speakers, the floor and the room.
// All are causal, and all but the room's are far weaker than the direct sound
// at a close microphone.
Complex acousticPaths (const Cabinet& cab, const MicPosition& mic, double hz)
{
    const double omega = 2.0 * pi * hz;
    const auto delayed = [omega] (double seconds) { return std::polar (1.0, -omega * seconds); };
    const double d = mic.distance;

    Complex sum = 1.0;

    if (cab.openBack)
    {
        // The rear wave, inverted, bends round the cabinet's sides; lows bend best.
        const double wrapSeconds = (2.0 * cab.depth + 0.1) / speedOfSound;
        const double gain = 0.5 * (d + 0.05) / (d + 0.05 + 2.0 * cab.depth);
        sum -= gain * lowPass2 (hz, 600.0, 0.7) * delayed (wrapSeconds);
    }
    else
    {
        // The back wave bounces off the back panel and comes through the cone,
        // inverted and dull; a second round trip is much weaker.
        const double roundTrip = 2.0 * cab.depth / speedOfSound;
        const Complex dull = lowPass1 (hz, 900.0);
        sum += -0.2 * dull * delayed (roundTrip);
        sum += 0.04 * dull * dull * delayed (2.0 * roundTrip);
    }

    // Neighbouring speakers, in units of the spacing: one beside, or one
    // beside, one below and one diagonal.
    std::vector<double> neighbourOffsets;

    if (cab.speakers == 2)
        neighbourOffsets = { 1.0 };
    else if (cab.speakers == 4)
        neighbourOffsets = { 1.0, 1.0, std::sqrt (2.0) };

    for (const double offset : neighbourOffsets)
    {
        const double lateral = offset * cab.spacing;
        const double path = std::sqrt (d * d + lateral * lateral);
        const double cosAngle = d / path;
        const double beamHz = 1000.0 + 5000.0 * cosAngle * cosAngle; // a speaker beams its top straight ahead
        sum += 0.4 * (d / path) * lowPass2 (hz, beamHz, 0.6) * delayed ((path - d) / speedOfSound);
    }

    // The floor reflection; at a close microphone it is over 30 dB down.
    {
        const double path = std::sqrt (d * d + 4.0 * cab.height * cab.height);
        sum += 0.6 * (d / path) * lowPass1 (hz, 5000.0) * delayed ((path - d) / speedOfSound);
    }

    if (mic.roomDb > -99.0)
    {
        // Side walls, ceiling and back wall of a small room, about 1.7 to 3.3 m
        // away; the first arrives in phase with the cabinet's resonance.
        struct Reflection { double seconds, relativeGain; };
        static const Reflection reflections[] { { 0.0098, 1.0 }, { 0.0121, 0.7 }, { 0.0157, 0.55 }, { 0.0193, 0.4 } };
        const double level = dbToGain (mic.roomDb);

        for (const auto& r : reflections)
            sum += level * r.relativeGain * lowPass1 (hz, 3500.0) * delayed (r.seconds);
    }

    return sum;
}

double binHz (std::size_t k, std::size_t fftSize)
{
    // Signed frequency, so that filters evaluated at the negative half give the
    // conjugate and the spectrum stays that of a real signal.
    const double index = k <= fftSize / 2 ? (double) k : (double) k - (double) fftSize;
    return index * sampleRate / (double) fftSize;
}

std::vector<Complex> minimumPhaseSpectrum (const std::vector<double>& magnitude, const Fft& fft)
{
    const std::size_t n = fft.getSize();
    const double peakMagnitude = *std::max_element (magnitude.begin(), magnitude.end());
    const double floorMagnitude = peakMagnitude * dbToGain (magnitudeFloorDb);

    std::vector<Complex> cepstrum (n);

    for (std::size_t k = 0; k < n; ++k)
        cepstrum[k] = std::log (std::max (magnitude[k], floorMagnitude));

    fft.inverse (cepstrum);

    // Fold the even real cepstrum onto positive quefrencies: the causal
    // (minimum-phase) sequence with the same log magnitude.
    std::vector<Complex> folded (n, 0.0);
    folded[0] = cepstrum[0].real();
    folded[n / 2] = cepstrum[n / 2].real();

    for (std::size_t q = 1; q < n / 2; ++q)
        folded[q] = 2.0 * cepstrum[q].real();

    fft.forward (folded);

    for (auto& value : folded)
        value = std::exp (value);

    return folded;
}

double energyOf (const std::vector<double>& samples)
{
    double sum = 0.0;

    for (const double x : samples)
        sum += x * x;

    return sum;
}

std::vector<double> renderResponse (const CabIrVariant& variant, const Fft& fft)
{
    const std::size_t n = fft.getSize();
    const auto length = (std::size_t) variant.lengthSamples;
    const Cabinet& cab = *variant.cabinet;
    const MicPosition& mic = *variant.mic;

    const std::vector<ConeMode> coneModes = makeConeModes (cab);
    std::vector<double> magnitude (n);

    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        const double hz = binHz (k, n);
        magnitude[k] = std::abs (speakerAndMic (cab, coneModes, mic, hz) * acousticPaths (cab, mic, hz));
    }

    for (std::size_t k = n / 2 + 1; k < n; ++k)
        magnitude[k] = magnitude[n - k];

    const std::vector<Complex> direct = minimumPhaseSpectrum (magnitude, fft);

    std::vector<Complex> time = direct;
    fft.inverse (time);

    std::vector<double> response (length);

    for (std::size_t i = 0; i < length; ++i)
        response[i] = time[i].real();

    if (mic.roomDb > -99.0)
    {
        // Diffuse room sound: noise under an exponential envelope, starting
        // after the first wall reflection, coloured like a dull direct sound.
        constexpr double tailStartSeconds = 0.009;
        constexpr double tailRiseSeconds = 0.004;
        constexpr double tailDecaySeconds = 0.035; // amplitude time constant: RT60 about 0.24 s
        constexpr double tailBelowReflectionsDb = 3.0;

        NoiseSource noise (hashName (variant.fileStem));
        std::vector<Complex> tail (n, 0.0);

        for (std::size_t i = 0; i < length; ++i)
        {
            const double t = (double) i / sampleRate - tailStartSeconds;
            const double sample = noise.nextBipolar(); // drawn for every index so the sequence never depends on the envelope

            if (t <= 0.0)
                continue;

            const double rise = t < tailRiseSeconds ? 0.5 - 0.5 * std::cos (pi * t / tailRiseSeconds) : 1.0;
            tail[i] = sample * rise * std::exp (-t / tailDecaySeconds);
        }

        fft.forward (tail);

        for (std::size_t k = 0; k < n; ++k)
            tail[k] *= direct[k] * lowPass1 (binHz (k, n), 3000.0);

        fft.inverse (tail);

        std::vector<double> tailSamples (length);

        for (std::size_t i = 0; i < length; ++i)
            tailSamples[i] = tail[i].real();

        const double wantedEnergy = energyOf (response) * std::pow (10.0, (mic.roomDb - tailBelowReflectionsDb) / 10.0);
        const double scale = std::sqrt (wantedEnergy / energyOf (tailSamples));

        for (std::size_t i = 0; i < length; ++i)
            response[i] += scale * tailSamples[i];
    }

    const auto fadeLength = (std::size_t) ((double) length * fadeOutFraction);

    for (std::size_t i = 0; i < fadeLength; ++i)
        response[length - fadeLength + i] *= 0.5 + 0.5 * std::cos (pi * (double) (i + 1) / (double) fadeLength);

    const double gain = dbToGain (targetEnergyDb) / std::sqrt (energyOf (response));

    for (auto& x : response)
        x *= gain;

    return response;
}

//==============================================================================
std::vector<std::int32_t> quantise (const std::vector<double>& response)
{
    const double fullScale = (double) ((1 << (bitsPerSample - 1)) - 1);
    std::vector<std::int32_t> codes;
    codes.reserve (response.size());

    for (const double x : response)
        codes.push_back ((std::int32_t) std::lround (std::clamp (x, -1.0, 1.0) * fullScale));

    return codes;
}

void putLittleEndian (std::vector<unsigned char>& bytes, std::uint32_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes.push_back ((unsigned char) ((value >> (8 * i)) & 0xffu));
}

void putTag (std::vector<unsigned char>& bytes, const char* tag)
{
    bytes.insert (bytes.end(), tag, tag + 4);
}

// A canonical 44-byte header: RIFF/WAVE, a 16-byte "fmt " chunk (PCM), then
// "data". No other chunks, so nothing like a date can creep in.
std::vector<unsigned char> encodeWav (const std::vector<std::int32_t>& codes)
{
    constexpr std::uint32_t channels = 1;
    constexpr std::uint32_t bytesPerSample = bitsPerSample / 8;
    const auto dataBytes = (std::uint32_t) (codes.size() * bytesPerSample);
    const std::uint32_t padBytes = dataBytes & 1u;

    std::vector<unsigned char> bytes;
    bytes.reserve (44 + dataBytes + padBytes);

    putTag (bytes, "RIFF");
    putLittleEndian (bytes, 4 + (8 + 16) + (8 + dataBytes + padBytes), 4);
    putTag (bytes, "WAVE");

    putTag (bytes, "fmt ");
    putLittleEndian (bytes, 16, 4);
    putLittleEndian (bytes, 1, 2); // integer PCM
    putLittleEndian (bytes, channels, 2);
    putLittleEndian (bytes, (std::uint32_t) sampleRate, 4);
    putLittleEndian (bytes, (std::uint32_t) sampleRate * channels * bytesPerSample, 4);
    putLittleEndian (bytes, channels * bytesPerSample, 2);
    putLittleEndian (bytes, bitsPerSample, 2);

    putTag (bytes, "data");
    putLittleEndian (bytes, dataBytes, 4);

    for (const std::int32_t code : codes)
        putLittleEndian (bytes, (std::uint32_t) code, (int) bytesPerSample);

    if (padBytes != 0)
        bytes.push_back (0);

    return bytes;
}

//==============================================================================
// Measurements for --report, made on the quantised samples as they are written.
struct Spectrum
{
    std::vector<double> power; // |X[k]|^2 for k = 0 .. N/2

    double bandPowerDb (double lowHz, double highHz) const
    {
        const double binWidth = sampleRate / (double) ((power.size() - 1) * 2);
        const auto first = (std::size_t) std::ceil (lowHz / binWidth);
        const auto last = std::min (power.size() - 1, (std::size_t) std::floor (highHz / binWidth));
        double sum = 0.0;

        for (std::size_t k = first; k <= last; ++k)
            sum += power[k];

        return 10.0 * std::log10 (sum / (double) (last - first + 1) + 1.0e-30);
    }
};

Spectrum analyse (const std::vector<std::int32_t>& codes, const Fft& fft)
{
    std::vector<Complex> data (fft.getSize(), 0.0);

    for (std::size_t i = 0; i < codes.size(); ++i)
        data[i] = (double) codes[i] / 8388608.0;

    fft.forward (data);

    Spectrum s;

    for (std::size_t k = 0; k <= fft.getSize() / 2; ++k)
        s.power.push_back (std::norm (data[k]));

    return s;
}

std::vector<double> thirdOctaveCurve (const Spectrum& s)
{
    // Base-ten band centres 79.4 Hz .. 7.94 kHz, mean level removed.
    std::vector<double> curve;

    for (int band = -11; band <= 9; ++band)
    {
        const double centre = 1000.0 * std::pow (10.0, band / 10.0);
        curve.push_back (s.bandPowerDb (centre * std::pow (10.0, -0.05), centre * std::pow (10.0, 0.05)));
    }

    double mean = 0.0;

    for (const double v : curve)
        mean += v / (double) curve.size();

    for (auto& v : curve)
        v -= mean;

    return curve;
}

void printReport (const std::vector<CabIrVariant>& variants, const std::vector<std::vector<std::int32_t>>& allCodes, const Fft& fft)
{
    std::vector<std::vector<double>> curves;
    for (const auto& variant : variants)
    {
        const Cabinet& cab = *variant.cabinet;
        std::printf ("%-14s %dx%d\" %-6s %-80s mic %s\n", variant.fileStem.c_str(), cab.speakers, cab.speakerInches,
                     cab.openBack ? "open" : "closed", cab.character, variant.mic->label);
    }

    std::printf ("\n%-14s %6s %8s %8s %9s %8s %8s %9s\n", "name", "length", "peak dB", "peak ms", "early %", "low Hz", "40 Hz dB", "10 kHz dB");

    for (std::size_t v = 0; v < variants.size(); ++v)
    {
        const auto& codes = allCodes[v];
        std::size_t peakIndex = 0;
        double early = 0.0, total = 0.0;

        for (std::size_t i = 0; i < codes.size(); ++i)
        {
            const double x = (double) codes[i] / 8388608.0;
            total += x * x;

            if ((double) i < 0.020 * sampleRate)
                early += x * x;

            if (std::abs (codes[i]) > std::abs (codes[peakIndex]))
                peakIndex = i;
        }

        const Spectrum s = analyse (codes, fft);
        const auto thirdOctave = [&s] (double hz) { return s.bandPowerDb (hz * std::pow (2.0, -1.0 / 6.0), hz * std::pow (2.0, 1.0 / 6.0)); };

        double lowPeakHz = 0.0, lowPeakDb = -1.0e9;

        for (double hz = 50.0; hz <= 250.0; hz *= std::pow (2.0, 1.0 / 24.0))
            if (thirdOctave (hz) > lowPeakDb)
            {
                lowPeakDb = thirdOctave (hz);
                lowPeakHz = hz;
            }

        const double presenceDb = s.bandPowerDb (1000.0, 3000.0);
        const double tenKDb = s.bandPowerDb (10000.0 * std::pow (10.0, -0.05), 10000.0 * std::pow (10.0, 0.05));

        std::printf ("%-14s %6zu %8.2f %8.3f %9.2f %8.1f %8.1f %9.1f\n", variants[v].fileStem.c_str(), codes.size(),
                     20.0 * std::log10 (std::abs ((double) codes[peakIndex]) / 8388608.0), 1000.0 * (double) peakIndex / sampleRate,
                     100.0 * early / total, lowPeakHz, thirdOctave (40.0) - lowPeakDb, tenKDb - presenceDb);

        curves.push_back (thirdOctaveCurve (s));
    }

    double closest = 1.0e9;
    std::size_t closestA = 0, closestB = 0;

    for (std::size_t a = 0; a < curves.size(); ++a)
        for (std::size_t b = a + 1; b < curves.size(); ++b)
        {
            double sum = 0.0;

            for (std::size_t i = 0; i < curves[a].size(); ++i)
                sum += (curves[a][i] - curves[b][i]) * (curves[a][i] - curves[b][i]);

            const double rms = std::sqrt (sum / (double) curves[a].size());

            if (rms < closest)
            {
                closest = rms;
                closestA = a;
                closestB = b;
            }
        }

    std::printf ("closest third-octave curves (80 Hz .. 8 kHz, mean removed): %s / %s, %.2f dB RMS\n",
                 variants[closestA].fileStem.c_str(), variants[closestB].fileStem.c_str(), closest);
}
} // namespace
} // namespace cabgen

int main (int argc, char** argv)
{
    using namespace cabgen;

    if (argc < 2 || argc > 3 || (argc == 3 && std::string (argv[2]) != "--report"))
    {
        std::cerr << "usage: qorvane_cabgen OUTPUT_FOLDER [--report]\n";
        return 2;
    }

    const std::string folder = argv[1];
    const bool report = argc == 3;
    const Fft fft (fftOrder);
    const auto variants = getVariants();
    std::vector<std::vector<std::int32_t>> allCodes;

    for (std::size_t v = 0; v < variants.size(); ++v)
    {
        const auto codes = quantise (renderResponse (variants[v], fft));
        const auto bytes = encodeWav (codes);
        const std::string path = folder + "/" + variants[v].fileStem + ".wav";

        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());

        if (! out)
        {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }

        allCodes.push_back (codes);
    }

    if (report)
        printReport (variants, allCodes, fft);

    std::cout << "wrote " << variants.size() << " cabinet impulse responses to " << folder << "\n";
    return 0;
}
