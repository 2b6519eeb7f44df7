#include "GuitarPhrase.h"

#include "PickBurst.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace GuitarPhrase
{
namespace
{
    using namespace GuitarSynthesis;

    // Standard tuning, low E to high E.
    constexpr std::array<double, 6> openStrings { 82.4069, 110.0, 146.8324, 195.9977, 246.9417, 329.6276 };

    // One string: a delay line a period long, a loss filter in the loop, and a
    // first-order all-pass that tunes the fractional part of the period.
    class PluckedString
    {
    public:
        explicit PluckedString (uint32_t seed) : noise { seed } {}

        void prepare (double newRate)
        {
            rate = newRate;
            line.assign ((size_t) (rate / 60.0) + 4, 0.0);
        }

        // Picks the string at `frequency`. `hardness` 0..1 brightens the
        // attack; `position` is the pick's distance from the bridge as a
        // fraction of the string; a muted string dies within a tenth of a second.
        void pluck (double requestedFrequency, double velocity, double hardness, double position, bool palmMuted)
        {
            // The loop is at least two samples long, plus the loss filter's half.
            const double frequency = playableFrequency (requestedFrequency, rate, 2.5);
            muted = palmMuted;
            setDecay (frequency, muted ? 0.09 : 2.6 + 1.2 * (110.0 / frequency));

            const double period = rate / frequency - 0.5;     // the loss filter delays by half a sample
            length = std::max (2, (int) std::floor (period));
            const double fraction = period - length;
            allpassCoefficient = (1.0 - fraction) / (1.0 + fraction);
            allpassState = 0.0;
            lastLossInput = 0.0;

            // The pick: a one-period burst, low-passed by how hard it strikes,
            // and combed by where it strikes; its level follows the velocity.
            writePickBurst (line, length, 1200.0 + 7000.0 * hardness * (muted ? 0.4 : 1.0), rate, position, velocity, noise);

            writeIndex = 0;
            sounding = true;
        }

        // The fretting hand lifts or the palm comes down: the string dies away.
        void damp (double seconds)
        {
            if (sounding)
                setDecay (rate / std::max (length, 2), seconds);
        }

        double next()
        {
            if (! sounding)
                return 0.0;

            const double out = line[(size_t) writeIndex];

            // Loss: a two-point average whose balance sets how quickly the
            // highs fade, then the period's gain.
            const double lost = gain * ((1.0 - brightness) * out + brightness * lastLossInput);
            lastLossInput = out;

            const double tuned = allpassCoefficient * lost + allpassState;
            allpassState = lost - allpassCoefficient * tuned;

            line[(size_t) writeIndex] = tuned;
            writeIndex = (writeIndex + 1) % length;
            return out;
        }

    private:
        void setDecay (double frequency, double t60)
        {
            gain = std::pow (10.0, -3.0 / (frequency * t60));
            brightness = muted ? 0.5 : 0.5 - 0.42 * std::min (1.0, 80.0 / frequency);
        }

        Noise noise;
        double rate = 48000.0;
        std::vector<double> line;
        int length = 2;
        int writeIndex = 0;
        double gain = 0.0, brightness = 0.5;
        double allpassCoefficient = 0.0, allpassState = 0.0, lastLossInput = 0.0;
        bool muted = false, sounding = false;
    };

    // A passive pickup into a cable: a resonant second-order low-pass near 4 kHz.
    class Pickup
    {
    public:
        void prepare (double rate)
        {
            const double w = 2.0 * pi * heldFrequency (4200.0, rate) / rate;
            const double alpha = std::sin (w) / (2.0 * 1.8);
            const double a0 = 1.0 + alpha;
            b0 = (1.0 - std::cos (w)) / 2.0 / a0;
            b1 = (1.0 - std::cos (w)) / a0;
            b2 = b0;
            a1 = -2.0 * std::cos (w) / a0;
            a2 = (1.0 - alpha) / a0;
        }

        double process (double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }

    private:
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;
    };

    // What the player does: at `time`, `string` is picked at `fret`, or damped
    // when `fret` is negative.
    struct Event
    {
        double time;
        int string;
        int fret;
        double velocity;
        double hardness;
        bool palmMuted;
    };

    constexpr int damped = -1;
    constexpr int notPlayed = -2;

    using Shape = std::array<int, 6>;

    // A strum across the strings of `shape`, 9 ms apart: low to high going
    // down, high to low coming up.
    void strum (std::vector<Event>& events, double time, const Shape& shape, bool down, double velocity, bool palmMuted = false)
    {
        for (int k = 0; k < 6; ++k)
        {
            const int string = down ? k : 5 - k;

            if (shape[(size_t) string] == notPlayed)
                continue;

            events.push_back ({ time, string, shape[(size_t) string], velocity * (down ? 1.0 : 0.8),
                                down ? 0.7 : 0.5, palmMuted });
            time += 0.009;
        }
    }

    void dampAll (std::vector<Event>& events, double time)
    {
        for (int s = 0; s < 6; ++s)
            events.push_back ({ time, s, damped, 0.0, 0.0, false });
    }

    constexpr double phraseSeconds = 12.0;

    std::vector<Event> phraseEvents()
    {
        std::vector<Event> events;
        const double beat = 0.5;    // 120 beats per minute

        // Strums: E major, then A major, down-down-up-down.
        const Shape eMajor { 0, 2, 2, 1, 0, 0 };
        const Shape aMajor { notPlayed, 0, 2, 2, 2, 0 };
        const std::array<double, 4> strumBeats { 0.0, 1.0, 1.5, 2.0 };

        for (int bar = 0; bar < 2; ++bar)
            for (size_t k = 0; k < strumBeats.size(); ++k)
                strum (events, (bar * 2.0 + strumBeats[k]) * beat, bar == 0 ? eMajor : aMajor,
                       k != 2, 0.85 - 0.1 * (double) (k % 2));

        // Single notes: A minor pentatonic up and back in sixteenths, alternate picking.
        const std::array<std::pair<int, int>, 8> scale { { { 0, 5 }, { 0, 8 }, { 1, 5 }, { 1, 7 },
                                                           { 2, 5 }, { 2, 7 }, { 3, 5 }, { 3, 7 } } };
        double t = 2.0;

        for (int i = 0; i < 16; ++i, t += beat / 4.0)
        {
            const auto& note = scale[(size_t) (i < 8 ? i : 15 - i)];

            for (int s = 0; s < 6; ++s)
                if (s != note.first)
                    events.push_back ({ t, s, damped, 0.0, 0.0, false });

            events.push_back ({ t, note.first, note.second, i % 2 == 0 ? 0.75 : 0.6, i % 2 == 0 ? 0.8 : 0.6, false });
        }

        // Palm mutes: E5 chugs in sixteenths, accents on the beat.
        const Shape e5 { 0, 2, 2, notPlayed, notPlayed, notPlayed };
        dampAll (events, 3.995);

        for (int i = 0; i < 16; ++i)
            strum (events, 4.0 + i * beat / 4.0, e5, true, i % 4 == 0 ? 0.95 : 0.7, true);

        // Power chords left to ring, each stopped as the hand moves.
        const std::array<Shape, 4> powerChords { Shape { 0, 2, 2, notPlayed, notPlayed, notPlayed },
                                                 Shape { 3, 5, 5, notPlayed, notPlayed, notPlayed },
                                                 Shape { 5, 7, 7, notPlayed, notPlayed, notPlayed },
                                                 Shape { notPlayed, 3, 5, 5, notPlayed, notPlayed } };

        for (size_t i = 0; i < powerChords.size(); ++i)
        {
            dampAll (events, 6.0 + (double) i * beat - 0.004);
            strum (events, 6.0 + (double) i * beat, powerChords[i], true, 0.9);
        }

        // An open G chord left to ring out, then the hand stops the strings.
        dampAll (events, 7.995);
        strum (events, 8.0, Shape { 3, 2, 0, 0, 0, 3 }, true, 0.9);
        dampAll (events, 10.5);

        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.time < b.time; });
        return events;
    }

    std::vector<float> perform (double sampleRate, double seconds, const std::vector<Event>& events)
    {
        std::vector<PluckedString> strings;

        for (uint32_t s = 0; s < 6; ++s)
        {
            strings.emplace_back (0x9e3779b9u ^ (s * 0x85ebca6bu + 1u));
            strings.back().prepare (sampleRate);
        }

        Pickup pickup;
        pickup.prepare (sampleRate);

        const auto total = (size_t) std::llround (seconds * sampleRate);
        std::vector<float> out (total);
        size_t next = 0;

        // Where each string is picked, from the bridge: a little different
        // each time, as a hand is.
        Noise handNoise { 0x2545f491u };

        for (size_t i = 0; i < total; ++i)
        {
            while (next < events.size() && events[next].time * sampleRate <= (double) i)
            {
                const auto& e = events[next++];
                auto& string = strings[(size_t) e.string];

                if (e.fret == damped)
                    string.damp (0.06);
                else
                    string.pluck (openStrings[(size_t) e.string] * std::pow (2.0, e.fret / 12.0), e.velocity,
                                  e.hardness, (e.palmMuted ? 0.09 : 0.16) + 0.03 * handNoise.next(), e.palmMuted);
            }

            double sum = 0.0;

            for (auto& string : strings)
                sum += string.next();

            // A humbucker into a DI: hard strums peak around -6 dBFS.
            out[i] = (float) (0.2 * pickup.process (sum));
        }

        return out;
    }
}

std::vector<float> render (double sampleRate)
{
    return perform (sampleRate, phraseSeconds, phraseEvents());
}

double lengthSeconds()
{
    return phraseSeconds;
}

const std::vector<Section>& sections()
{
    static const std::vector<Section> list { { "strums", 0.0, 2.0 },        { "single notes", 2.0, 4.0 },
                                             { "palm mutes", 4.0, 6.0 },    { "power chords", 6.0, 8.0 },
                                             { "ringing chord", 8.0, 10.5 }, { "silence", 10.5, phraseSeconds } };
    return list;
}
}
