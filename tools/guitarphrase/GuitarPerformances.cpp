/*
 * Synthesises the named guitar and bass performances sample by sample and levels them like a DI
 * recording. Each table entry pairs a Performance with an Instrument and a score function. A Score
 * turns beats into timed Event lists. play() runs one PluckedString per string, a tuned delay loop
 * excited by a pick burst, and sends their sum through two body band-passes and a pickup low-pass.
 * render() scales the result to the entry's RMS target without passing its peak limit. all()
 * builds each score once to derive the performance's length and caches the list.
 */
#include "GuitarPerformances.h"

#include "PickBurst.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace GuitarPerformances
{
namespace
{
    using namespace GuitarSynthesis;

    //==========================================================================
    // What differs between instruments: the strings (tuning, how long they
    // ring, how fast their highs fade), the pickup with its cable (a resonant
    // roll-off) and the body (a few resonant modes added to the string).
    struct BodyMode
    {
        // Centre frequency in Hz, the band-pass Q, and how much of the band-passed string sum
        // play() adds back to the dry sum.
        double hz, q, gain;
    };

    // Each PluckedString keeps a pointer to its Instrument, so the instrument has to outlive the
    // strings; the ones below are globals.
    struct Instrument
    {
        std::array<double, 6> openStrings;   // Hz, low to high
        // How many strings play() builds; events on higher strings are skipped, so the basses
        // never read their two unused tuning slots.
        int stringCount;
        double sustain;                      // scales how long a string rings
        double dullness;                     // added to the loss filter's balance: flatwounds fade faster
        double pickupHz, pickupQ;
        std::array<BodyMode, 2> body;
        // Mixed with each string's index to seed its pick noise, and with a constant to seed the
        // pick-position noise, so a render repeats exactly at one sample rate.
        uint32_t seed;
    };

    constexpr std::array<double, 6> standardTuning { 82.4069, 110.0, 146.8324, 195.9977, 246.9417, 329.6276 };
    // Only the first four entries are read, because both basses have a stringCount of 4.
    constexpr std::array<double, 6> bassTuning { 41.2034, 55.0, 73.4162, 97.9989, 0.0, 0.0 };

    // A solid body with a bridge humbucker: dark, strong, little body.
    const Instrument humbucker { standardTuning, 6, 1.0, 0.0, 4200.0, 1.8, { { { 180.0, 2.0, 0.10 }, { 420.0, 3.0, 0.05 } } }, 0x1b873593u };
    // A solid body with a single coil: a higher, sharper pickup peak, brighter strings.
    const Instrument singleCoil { standardTuning, 6, 0.9, -0.06, 6200.0, 2.6, { { { 210.0, 2.5, 0.08 }, { 900.0, 4.0, 0.06 } } }, 0xcc9e2d51u };
    // A hollow body with a neck humbucker: a soft pickup, strong air and top modes, shorter sustain.
    const Instrument hollowBody { standardTuning, 6, 0.7, 0.05, 3000.0, 1.1, { { { 105.0, 4.0, 0.45 }, { 240.0, 5.0, 0.30 } } }, 0xe6546b64u };
    // Basses: round-wounds under a bridge single coil, and a split coil nearer the neck.
    const Instrument bassBridge { bassTuning, 4, 1.3, -0.02, 3400.0, 1.5, { { { 90.0, 2.0, 0.08 }, { 700.0, 3.0, 0.05 } } }, 0x85ebca6bu };
    const Instrument bassSplitCoil { bassTuning, 4, 1.1, 0.08, 2400.0, 1.3, { { { 70.0, 2.0, 0.12 }, { 300.0, 3.0, 0.06 } } }, 0xc2b2ae35u };

    //==========================================================================
    // One string: a delay line a period long, a loss filter in the loop, and a
    // first-order all-pass that tunes the fractional part of the period and,
    // swept, gives vibrato.
    class PluckedString
    {
    public:
        // Sizes the line for a period at lowestHz plus four samples of slack; play() passes 90% of
        // the lowest open string, so an open low string's loop fits with room to spare.
        PluckedString (uint32_t seed, const Instrument& instrument, double lowestHz, double newRate)
            : noise { seed }, model (&instrument), rate (newRate)
        {
            line.assign ((size_t) (rate / lowestHz) + 4, 0.0);
        }

        // `ring` scales how long the note lasts: above 1 for a note held and
        // sustained by the fretting hand.
        void pluck (double requestedFrequency, double velocity, double hardness, double position, bool palmMuted,
                    double vibratoCents, double ring)
        {
            // Two samples of line, one to two of all-pass and the loss filter's half.
            const double frequency = playableFrequency (requestedFrequency, rate, 3.5);
            muted = palmMuted;
            // Ring time in seconds. A muted note gets 0.09 s; otherwise lower notes ring longer.
            // For example, the open A at 110 Hz on the humbucker (sustain 1) gets 1 × 1.0 × (2.6 +
            // 1.2) = 3.8 s, and a held lead note with ring 2.5 gets 2.5 times that.
            setDecay (frequency, muted ? 0.09 : ring * model->sustain * (2.6 + 1.2 * (110.0 / frequency)));

            // The loss filter delays by half a sample; the all-pass takes one
            // to two samples, so a vibrato can sweep it either way.
            period = rate / frequency - 0.5;
            // At 48 kHz the open A gives period 48000/110 − 0.5 ≈ 435.86 and length =
            // floor(434.86) = 434, leaving 1.86 samples for the all-pass. Subtracting one before
            // flooring keeps that remainder between 1 and 2.
            length = std::max (2, (int) std::floor (period - 1.0));
            // Depth in samples of delay: the period change for the given cents, capped at 0.8 so
            // the swept all-pass delay of 1 to 2 samples stays above 0.2. For example, fret 17 on
            // the top string (about 880 Hz) at 48 kHz has a period of about 54.05, and 20 cents
            // gives 54.05 × 0.0116 ≈ 0.63.
            vibratoDepth = std::min (0.8, period * (std::pow (2.0, vibratoCents / 1200.0) - 1.0));
            vibratoPhase = 0.0;
            setAllpass (period - length);
            // Clearing the all-pass and loss-filter memories keeps the previous note's state out
            // of the new loop.
            allpassState = 0.0;
            lastLossInput = 0.0;

            // The pick: a one-period burst, low-passed by how hard it strikes,
            // and combed by where it strikes; its level follows the velocity.
            writePickBurst (line, length, 900.0 + 7500.0 * hardness * (muted ? 0.4 : 1.0), rate, position, velocity, noise);

            // Reading restarts at index 0 with the freshly written loop.
            writeIndex = 0;
            sounding = true;
        }

        void damp (double seconds)
        {
            // Only a sounding string is affected, and only its decay changes. The loop rate is
            // rebuilt from the integer length, so the per-period gain yields the requested T60,
            // and brightness is recomputed for that rate.
            if (sounding)
                setDecay (rate / std::max (length, 2), seconds);
        }

        double next()
        {
            if (! sounding)
                return 0.0;

            // Sweeps the all-pass delay at 5.5 Hz around the note's fractional part, recomputing
            // the coefficient every sample; notes without vibrato skip this.
            if (vibratoDepth > 0.0)
            {
                constexpr double vibratoHz = 5.5;
                vibratoPhase += 2.0 * pi * vibratoHz / rate;
                setAllpass (period - length + vibratoDepth * std::sin (vibratoPhase));
            }

            const double out = line[(size_t) writeIndex];
            // Two-point loss filter. Brightness weights the previous sample, so 0.5 is a plain
            // average that dulls highs fastest and smaller values keep them longer; gain then
            // takes off one period's share of the decay.
            const double lost = gain * ((1.0 - brightness) * out + brightness * lastLossInput);
            lastLossInput = out;

            // All-pass y = c·x + s, s = x − c·y, adding the fractional delay before the sample
            // goes back into the loop.
            const double tuned = allpassCoefficient * lost + allpassState;
            allpassState = lost - allpassCoefficient * tuned;

            line[(size_t) writeIndex] = tuned;
            // The loop wraps at length, not at the line's size; the rest of the line lies unused
            // for this note.
            writeIndex = (writeIndex + 1) % length;
            return out;
        }

    private:
        void setAllpass (double fraction)
        {
            // A first-order all-pass with coefficient (1 − d)/(1 + d) delays low frequencies by
            // about d samples; for d = 1.86 the coefficient is about −0.30.
            allpassCoefficient = (1.0 - fraction) / (1.0 + fraction);
        }

        void setDecay (double frequency, double t60)
        {
            // Per-period gain chosen so that after frequency × t60 periods the level has fallen 60
            // dB: 110 Hz and 3.8 s give 0.9836, since 0.9836^418 ≈ 0.001.
            gain = std::pow (10.0, -3.0 / (frequency * t60));
            // Muted strings fade their highs fastest. Otherwise higher notes get a larger weight
            // and so fade their highs faster, with the instrument's dullness shifting the weight.
            // For example, 110 Hz on the humbucker gives 0.5 − 0.42 × 80/110 ≈ 0.19, and any note
            // at or below 80 Hz gets 0.08 before dullness.
            brightness = muted ? 0.5 : std::clamp (0.5 - 0.42 * std::min (1.0, 80.0 / frequency) + model->dullness, 0.02, 0.5);
        }

        Noise noise;
        const Instrument* model;
        double rate;
        std::vector<double> line;
        int length = 2;
        int writeIndex = 0;
        // period is the whole loop delay in samples; the all-pass supplies period − length of it.
        double period = 2.0, vibratoDepth = 0.0, vibratoPhase = 0.0;
        double gain = 0.0, brightness = 0.5;
        double allpassCoefficient = 0.0, allpassState = 0.0, lastLossInput = 0.0;
        bool muted = false, sounding = false;
    };

    // A biquad in transposed direct form II.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, s1 = 0.0, s2 = 0.0;

        static Biquad lowPass (double hz, double q, double rate)
        {
            // Second-order low-pass coefficients from the bilinear transform, divided by a0 so
            // that process() can treat a0 as 1; the Q sets the resonance at the corner.
            const double w = 2.0 * pi * heldFrequency (hz, rate) / rate, alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
            return { (1.0 - std::cos (w)) / 2.0 / a0, (1.0 - std::cos (w)) / a0, (1.0 - std::cos (w)) / 2.0 / a0,
                     -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
        }

        // Unity gain at the centre.
        static Biquad bandPass (double hz, double q, double rate)
        {
            const double w = 2.0 * pi * heldFrequency (hz, rate) / rate, alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
            // Band-pass with b1 = 0 and b2 = −b0 and a peak gain of 1, so a body mode's gain is
            // its level relative to the dry sum at its centre.
            return { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
        }

        double process (double x)
        {
            // The output uses the state left by the last sample; then both states are updated from
            // this input and output.
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    //==========================================================================
    // What the player does: at `time` (seconds), `string` is picked at `fret`,
    // or damped when `fret` is `damped`.
    struct Event
    {
        double time;
        int string;
        int fret;
        double velocity;
        double hardness;
        bool palmMuted;
        double vibratoCents;
        double ring;
    };

    // A fret of damped makes play() damp that string; strum skips x entries, so they never reach
    // play().
    constexpr int damped = -1;
    constexpr int x = -2;   // a string the chord leaves out

    using Shape = std::array<int, 6>;

    // Writes a score in beats at a tempo.
    class Score
    {
    public:
        // beat is seconds per beat: 96 bpm gives 0.625 s.
        explicit Score (double beatsPerMinute) : beat (60.0 / beatsPerMinute) {}

        // Across the strings of `shape`, `spread` seconds apart: low to high
        // going down, high to low (and softer) coming up.
        void strum (double beats, const Shape& shape, bool down, double velocity, double hardness,
                    bool palmMuted = false, double spread = 0.009)
        {
            double t = beats * beat;

            for (int k = 0; k < 6; ++k)
            {
                const int string = down ? k : 5 - k;

                if (shape[(size_t) string] == x)
                    continue;

                // The spread accumulates only over played strings, so an x string adds no gap.
                events.push_back ({ t, string, shape[(size_t) string], velocity * (down ? 1.0 : 0.8), hardness * (down ? 1.0 : 0.8),
                                    palmMuted, 0.0, 1.0 });
                t += spread;
            }
        }

        // One note, the other strings held quiet by the hands.
        void note (double beats, int string, int fret, double velocity, double hardness,
                   bool palmMuted = false, double vibratoCents = 0.0, double ring = 1.0)
        {
            const double t = beats * beat;

            // The damps on the other strings are pushed before the pick at the same time, and the
            // stable sort keeps them ahead of it.
            for (int s = 0; s < 6; ++s)
                if (s != string)
                    events.push_back ({ t, s, damped, 0.0, 0.0, false, 0.0, 1.0 });

            events.push_back ({ t, string, fret, velocity, hardness, palmMuted, vibratoCents, ring });
        }

        // A note that lets the strings already ringing go on.
        void let (double beats, int string, int fret, double velocity, double hardness)
        {
            // Adds no damps, so notes on other strings keep ringing; a new pick on the same string
            // restarts it.
            events.push_back ({ beats * beat, string, fret, velocity, hardness, false, 0.0, 1.0 });
        }

        void dampAll (double beats)
        {
            // Placed 4 ms before the beat so the stop sorts ahead of any stroke written at that
            // beat, whatever order the calls came in.
            for (int s = 0; s < 6; ++s)
                events.push_back ({ beats * beat - 0.004, s, damped, 0.0, 0.0, false, 0.0, 1.0 });
        }

        std::vector<Event> finish()
        {
            // The sort is stable, so events at equal times keep their written order; play() reads
            // events in time order.
            std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.time < b.time; });
            return events;
        }

        const double beat;

    private:
        std::vector<Event> events;
    };

    //==========================================================================
    // The scores. Picking strength is velocity (0..1) with hardness (0..1,
    // the attack's brightness); the final level is set by the DI level.
    std::vector<Event> strumsGCDEm()
    {
        Score s (96.0);
        const std::array<Shape, 4> chords { Shape { 3, 2, 0, 0, 0, 3 }, Shape { x, 3, 2, 0, 1, 0 },
                                            Shape { x, x, 0, 2, 3, 2 }, Shape { 0, 2, 2, 0, 0, 0 } };
        // Beat offsets within the bar, paired index by index with down.
        const std::array<double, 6> pattern { 0.0, 1.0, 1.5, 2.5, 3.0, 3.5 };
        const std::array<bool, 6> down { true, true, false, false, true, false };

        for (size_t bar = 0; bar < chords.size(); ++bar)
            for (size_t k = 0; k < pattern.size(); ++k)
                s.strum (4.0 * (double) bar + pattern[k], chords[bar], down[k], 0.8, 0.6);

        return s.finish();
    }

    std::vector<Event> strumsCAmFG()
    {
        Score s (112.0);
        const std::array<Shape, 4> chords { Shape { x, 3, 2, 0, 1, 0 }, Shape { x, 0, 2, 2, 1, 0 },
                                            Shape { 1, 3, 3, 2, 1, 1 }, Shape { 3, 2, 0, 0, 3, 3 } };

        for (size_t bar = 0; bar < chords.size(); ++bar)
            for (int k = 0; k < 8; ++k)
                s.strum (4.0 * (double) bar + 0.5 * k, chords[bar], k % 2 == 0, k % 4 == 0 ? 0.85 : 0.7, 0.55, false, 0.007);

        s.dampAll (16.0);
        // The damps at beat 16 stop the last G before the closing C chord.
        s.strum (16.0, chords[0], true, 0.85, 0.6);
        return s.finish();
    }

    std::vector<Event> lowRiffE()
    {
        Score s (130.0);
        const std::array<std::array<int, 2>, 16> riff { { { 0, 0 }, { 0, 0 }, { 0, 3 }, { 0, 0 }, { 0, 5 }, { 0, 0 }, { 1, 2 }, { 0, 3 },
                                                           { 0, 0 }, { 0, 0 }, { 1, 0 }, { 1, 2 }, { 0, 5 }, { 0, 3 }, { 0, 2 }, { 0, 0 } } };

        for (int rep = 0; rep < 2; ++rep)
            for (size_t i = 0; i < riff.size(); ++i)
                s.note (rep * 8.0 + 0.5 * (double) i, riff[i][0], riff[i][1], i % 2 == 0 ? 0.85 : 0.7, i % 2 == 0 ? 0.7 : 0.55);

        return s.finish();
    }

    std::vector<Event> lowRiffA()
    {
        Score s (100.0);
        const std::array<std::array<int, 2>, 12> riff { { { 1, 0 }, { 1, 0 }, { 1, 3 }, { 1, 5 }, { 2, 2 }, { 1, 5 },
                                                           { 1, 3 }, { 1, 0 }, { 0, 5 }, { 0, 3 }, { 0, 5 }, { 1, 0 } } };

        for (int rep = 0; rep < 2; ++rep)
            for (size_t i = 0; i < riff.size(); ++i)
                s.note (rep * 6.0 + 0.5 * (double) i, riff[i][0], riff[i][1], 0.8 - 0.1 * (double) (i % 3), 0.6);

        return s.finish();
    }

    std::vector<Event> highLeadPentatonic()
    {
        Score s (120.0);
        const std::array<std::array<int, 2>, 10> box { { { 3, 12 }, { 3, 14 }, { 4, 12 }, { 4, 15 }, { 5, 12 },
                                                          { 5, 15 }, { 5, 17 }, { 4, 17 }, { 4, 15 }, { 3, 14 } } };

        for (int i = 0; i < 36; ++i)
        {
            // 36 sixteenths cycle the 10-note box 3.6 times, ending on beat 8.75; a final note
            // with 20 cents of vibrato follows at beat 9.
            const auto& n = box[(size_t) (i % (int) box.size())];
            s.note (0.25 * i, n[0], n[1], i % 2 == 0 ? 0.8 : 0.65, i % 2 == 0 ? 0.8 : 0.65);
        }

        s.note (9.0, 5, 17, 0.85, 0.8, false, 20.0);
        return s.finish();
    }

    std::vector<Event> highLeadTriplets()
    {
        Score s (100.0);
        const std::array<std::array<int, 2>, 9> run { { { 5, 12 }, { 5, 10 }, { 4, 12 }, { 4, 10 }, { 4, 8 },
                                                         { 3, 9 }, { 3, 7 }, { 4, 8 }, { 4, 10 } } };

        for (int i = 0; i < 27; ++i)
        {
            const auto& n = run[(size_t) (i % (int) run.size())];
            // i / 3.0 puts three notes in each beat, so 27 notes run three passes of the 9-note
            // line over beats 0 to 8.67, accenting each beat's first note.
            s.note (i / 3.0, n[0], n[1], i % 3 == 0 ? 0.85 : 0.7, 0.75);
        }

        s.note (9.0, 4, 12, 0.8, 0.7, false, 25.0);
        return s.finish();
    }

    // Fingerpicked: the thumb on the bass string, fingers on the top three,
    // every note let ring until the next chord.
    std::vector<Event> arpeggio (double beatsPerMinute, const std::array<Shape, 4>& chords, const std::array<int, 4>& bassStrings)
    {
        Score s (beatsPerMinute);
        // -1 marks the thumb and is replaced by the bar's bass string; 3, 4 and 5 are the top
        // three strings.
        const std::array<int, 8> order { -1, 3, 4, 5, 4, 3, 4, 5 };

        for (size_t bar = 0; bar < chords.size(); ++bar)
        {
            // Each bar starts by stopping every string 4 ms before its first note, so only the
            // current chord rings.
            s.dampAll (4.0 * (double) bar);

            for (size_t k = 0; k < order.size(); ++k)
            {
                const int string = order[k] < 0 ? bassStrings[bar] : order[k];
                s.let (4.0 * (double) bar + 0.5 * (double) k, string, chords[bar][(size_t) string], k == 0 ? 0.6 : 0.45, 0.25);
            }
        }

        return s.finish();
    }

    std::vector<Event> softArpeggioAmFCG()
    {
        return arpeggio (92.0, { Shape { x, 0, 2, 2, 1, 0 }, Shape { 1, 3, 3, 2, 1, 1 }, Shape { x, 3, 2, 0, 1, 0 }, Shape { 3, 2, 0, 0, 0, 3 } },
                         { 1, 0, 1, 0 });
    }

    std::vector<Event> softArpeggioDAGBm()
    {
        return arpeggio (80.0, { Shape { x, x, 0, 2, 3, 2 }, Shape { x, 0, 2, 2, 2, 0 }, Shape { 3, 2, 0, 0, 0, 3 }, Shape { x, 2, 4, 4, 3, 2 } },
                         { 2, 1, 0, 1 });
    }

    // Power chords down-picked hard in eighths, each stopped as the hand moves.
    std::vector<Event> hardPowerChords (double beatsPerMinute, const std::array<int, 4>& roots, int rootString)
    {
        Score s (beatsPerMinute);

        for (size_t bar = 0; bar < roots.size(); ++bar)
        {
            Shape shape { x, x, x, x, x, x };
            const int root = roots[bar];
            // Puts the root on rootString and two frets up on the next two strings: roots {0, 3,
            // 5, 7} on string 0 give {5, 7, 7} in bar 2. rootString + 2 has to stay within the
            // six-string shape.
            shape[(size_t) rootString] = root;
            shape[(size_t) rootString + 1] = root + 2;
            shape[(size_t) rootString + 2] = root + 2;
            s.dampAll (4.0 * (double) bar);

            for (int k = 0; k < 8; ++k)
                s.strum (4.0 * (double) bar + 0.5 * k, shape, true, k % 2 == 0 ? 1.0 : 0.9, 0.95, false, 0.005);
        }

        return s.finish();
    }

    std::vector<Event> hardPowerChordsE() { return hardPowerChords (140.0, { 0, 3, 5, 7 }, 0); }
    std::vector<Event> hardPowerChordsA() { return hardPowerChords (120.0, { 0, 3, 5, 2 }, 1); }

    // A lead line: in each bar three picked eighths run up to a note that is
    // held for the rest of the bar with vibrato.
    constexpr double heldNoteRing = 2.5;
    using Fretted = std::array<int, 2>;

    std::vector<Event> sustainedLead (double beatsPerMinute, const std::array<std::array<Fretted, 4>, 4>& bars, double cents)
    {
        Score s (beatsPerMinute);

        for (size_t bar = 0; bar < bars.size(); ++bar)
        {
            const double start = 4.0 * (double) bar;

            for (size_t k = 0; k < 3; ++k)
                s.note (start + 0.5 * (double) k, bars[bar][k][0], bars[bar][k][1], 0.75, 0.65);

            // The three eighths fall at beats 0, 0.5 and 1, and the held note at 1.5 rings 2.5
            // beats, until the next bar's first note damps or re-picks its string.
            s.note (start + 1.5, bars[bar][3][0], bars[bar][3][1], 0.9, 0.7, false, cents, heldNoteRing);
        }

        return s.finish();
    }

    std::vector<Event> sustainedLeadHigh()
    {
        return sustainedLead (116.0, { { { { { 4, 12 }, { 4, 15 }, { 5, 12 }, { 5, 15 } } },
                                         { { { 5, 12 }, { 4, 15 }, { 4, 12 }, { 4, 17 } } },
                                         { { { 3, 14 }, { 4, 12 }, { 4, 15 }, { 5, 17 } } },
                                         { { { 5, 15 }, { 5, 12 }, { 4, 15 }, { 3, 14 } } } } },
                              22.0);
    }

    std::vector<Event> sustainedLeadMid()
    {
        return sustainedLead (104.0, { { { { { 3, 7 }, { 3, 9 }, { 4, 7 }, { 4, 10 } } },
                                         { { { 4, 8 }, { 4, 7 }, { 3, 9 }, { 3, 7 } } },
                                         { { { 2, 7 }, { 2, 9 }, { 3, 7 }, { 3, 9 } } },
                                         { { { 4, 7 }, { 4, 8 }, { 4, 10 }, { 4, 12 } } } } },
                              16.0);
    }

    std::vector<Event> palmMutedSixteenths()
    {
        Score s (125.0);
        const Shape e5 { 0, 2, 2, x, x, x };

        for (int i = 0; i < 40; ++i)
            s.strum (0.25 * i, e5, true, i % 4 == 0 ? 0.95 : 0.7, 0.8, true, 0.004);

        s.dampAll (10.0);
        s.strum (10.0, e5, true, 1.0, 0.9);
        return s.finish();
    }

    std::vector<Event> palmMutedGallop()
    {
        Score s (150.0);
        const Shape a5 { x, 0, 2, 2, x, x };
        const Shape c5 { x, 3, 5, 5, x, x };

        for (int beatIndex = 0; beatIndex < 12; ++beatIndex)
        {
            const double b = (double) beatIndex;
            // Beats 3, 7 and 11 are accents: a damped, unmuted C5. The other beats gallop: an
            // eighth, then two sixteenths of muted A5.
            const bool accent = beatIndex % 4 == 3;

            if (accent)
            {
                s.dampAll (b);
                s.strum (b, c5, true, 1.0, 0.9);
            }
            else
            {
                s.strum (b, a5, true, 0.9, 0.8, true, 0.004);
                s.strum (b + 0.5, a5, true, 0.7, 0.7, true, 0.004);
                s.strum (b + 0.75, a5, true, 0.7, 0.7, true, 0.004);
            }
        }

        return s.finish();
    }

    // Basses: the same hands on the four low strings, plucked softer-edged.
    std::vector<Event> bassFingeredE()
    {
        Score s (110.0);
        const std::array<std::array<int, 2>, 8> line { { { 0, 0 }, { 0, 0 }, { 0, 7 }, { 1, 5 }, { 1, 7 }, { 0, 5 }, { 0, 3 }, { 0, 0 } } };

        for (int rep = 0; rep < 3; ++rep)
            for (size_t i = 0; i < line.size(); ++i)
                s.note (4.0 * rep + 0.5 * (double) i, line[i][0], line[i][1], i % 2 == 0 ? 0.9 : 0.75, 0.35);

        return s.finish();
    }

    std::vector<Event> bassPickedA()
    {
        Score s (128.0);
        const std::array<std::array<int, 2>, 4> roots { { { 1, 0 }, { 1, 3 }, { 0, 5 }, { 0, 3 } } };

        for (size_t bar = 0; bar < roots.size(); ++bar)
            for (int k = 0; k < 8; ++k)
            {
                // k = 6 plays the fifth, one string up and two frets higher: root {1, 0} gives {2,
                // 2}.
                const bool fifth = k == 6;
                s.note (4.0 * (double) bar + 0.5 * k, roots[bar][0] + (fifth ? 1 : 0), roots[bar][1] + (fifth ? 2 : 0),
                        k % 2 == 0 ? 0.95 : 0.8, 0.75);
            }

        return s.finish();
    }

    //==========================================================================
    struct Entry
    {
        Performance performance;
        const Instrument* instrument;
        // Called on each all() build and each render(); it has to return at least one event,
        // because the last event's time sets the length.
        std::vector<Event> (*score)();
    };

    // The tail after the last event, added in both all() and render() so that their lengths agree.
    constexpr double ringOutSeconds = 1.0;
    // DI levels: RMS over the performance, dBFS. A player sets the input so
    // that normal playing peaks near -6 dBFS; picking that would peak higher
    // is held to the loudest peak of its touch, as the input gain would be.
    constexpr double normal = -23.0, soft = -25.0, hard = -21.0;
    // The peak ceiling in dBFS for an RMS target is −7 for soft (≤ −25), −2 for hard (≥ −21) and
    // −3 between, so the normal −23 may peak at −3.
    constexpr double peakLimit (double rms) { return rms <= soft ? -7.0 : (rms >= hard ? -2.0 : -3.0); }

    const std::vector<Entry>& entries()
    {
        using U = Use;
        // Built on the first call; render() matches entries by name and uses the first match.
        static const std::vector<Entry> list {
            { { "strummedChords", "open chords G C D Em strummed in eighths, humbucker solid body", U::tuning, 0.0, normal }, &humbucker, strumsGCDEm },
            { { "lowRiff", "single-note riff in E on the low strings, single-coil solid body", U::tuning, 0.0, normal }, &singleCoil, lowRiffE },
            { { "highLead", "pentatonic sixteenths at the 12th to 17th fret, single-coil solid body", U::tuning, 0.0, normal }, &singleCoil, highLeadPentatonic },
            { { "softArpeggio", "fingerpicked Am F C G, soft, hollow body", U::tuning, 0.0, soft }, &hollowBody, softArpeggioAmFCG },
            { { "hardPowerChords", "power chords down-picked hard in eighths, humbucker solid body", U::tuning, 0.0, hard }, &humbucker, hardPowerChordsE },
            { { "sustainedLead", "runs up to long notes held with vibrato, 12th to 17th fret, humbucker solid body", U::tuning, 0.0, normal }, &humbucker, sustainedLeadHigh },
            { { "palmMutes", "palm-muted E5 sixteenths with accents, humbucker solid body", U::tuning, 0.0, normal }, &humbucker, palmMutedSixteenths },
            { { "bassLine", "fingered bass line in E, bass with a bridge pickup", U::tuning, 0.0, normal }, &bassBridge, bassFingeredE },

            { { "strummedChordsHeldOut", "open chords C Am F G strummed in eighths, single-coil solid body", U::heldOut, 0.0, normal }, &singleCoil, strumsCAmFG },
            { { "lowRiffHeldOut", "single-note riff in A on the low strings, hollow body", U::heldOut, 0.0, normal }, &hollowBody, lowRiffA },
            { { "highLeadHeldOut", "triplet run at the 7th to 12th fret, humbucker solid body", U::heldOut, 0.0, normal }, &humbucker, highLeadTriplets },
            { { "softArpeggioHeldOut", "fingerpicked D A G Bm, soft, single-coil solid body", U::heldOut, 0.0, soft }, &singleCoil, softArpeggioDAGBm },
            { { "hardPowerChordsHeldOut", "power chords on the A string down-picked hard, single-coil solid body", U::heldOut, 0.0, hard }, &singleCoil, hardPowerChordsA },
            { { "sustainedLeadHeldOut", "runs up to long notes held with vibrato, 7th to 12th fret, hollow body", U::heldOut, 0.0, normal }, &hollowBody, sustainedLeadMid },
            { { "palmMutesHeldOut", "palm-muted A5 gallop with C5 accents, single-coil solid body", U::heldOut, 0.0, normal }, &singleCoil, palmMutedGallop },
            { { "bassLineHeldOut", "picked bass roots and fifths in A, bass with a split-coil pickup", U::heldOut, 0.0, normal }, &bassSplitCoil, bassPickedA },
        };
        return list;
    }

    std::vector<double> play (const Instrument& instrument, const std::vector<Event>& events, double seconds, double sampleRate)
    {
        std::vector<PluckedString> strings;

        for (int s = 0; s < instrument.stringCount; ++s)
            strings.emplace_back (instrument.seed ^ ((uint32_t) s * 0x27d4eb2fu + 1u), instrument, instrument.openStrings[0] * 0.9, sampleRate);

        auto pickup = Biquad::lowPass (instrument.pickupHz, instrument.pickupQ, sampleRate);
        std::array<Biquad, 2> body;

        for (size_t k = 0; k < body.size(); ++k)
            body[k] = Biquad::bandPass (instrument.body[k].hz, instrument.body[k].q, sampleRate);

        // The length is rounded to the nearest sample: 10 s at 48 kHz is 480000.
        const auto total = (size_t) std::llround (seconds * sampleRate);
        std::vector<double> out (total);
        size_t next = 0;

        // Where each string is picked, from the bridge: a little different each time.
        Noise hand { instrument.seed * 0x9e3779b9u + 7u };

        for (size_t i = 0; i < total; ++i)
        {
            // Fires every event whose time has been reached, so an event at t starts on the first
            // sample with i ≥ t × rate; several can fire on one sample.
            while (next < events.size() && events[next].time * sampleRate <= (double) i)
            {
                const auto& e = events[next++];

                // Drops events past stringCount, such as the damps Score writes for strings 4 and
                // 5 on a four-string bass.
                if (e.string >= instrument.stringCount)
                    continue;

                auto& string = strings[(size_t) e.string];

                // A damp fades over 0.06 s. A pick's frequency is the open string times
                // 2^(fret/12), so fret 12 doubles it, and the pick point jitters around 0.16 (0.09
                // palm-muted) with the hand noise.
                if (e.fret == damped)
                    string.damp (0.06);
                else
                    string.pluck (instrument.openStrings[(size_t) e.string] * std::pow (2.0, e.fret / 12.0), e.velocity,
                                  e.hardness, (e.palmMuted ? 0.09 : 0.16) + 0.03 * hand.next(), e.palmMuted, e.vibratoCents, e.ring);
            }

            double sum = 0.0;

            for (auto& string : strings)
                sum += string.next();

            double resonant = sum;

            // The body modes run in parallel on the dry sum and are added to it before the pickup
            // filter.
            for (size_t k = 0; k < body.size(); ++k)
                resonant += instrument.body[k].gain * body[k].process (sum);

            out[i] = pickup.process (resonant);
        }

        return out;
    }
}

// Built once. Each entry's score is built here only for its last event time, which is the greatest
// because finish() sorts.
const std::vector<Performance>& all()
{
    static const std::vector<Performance> list = []
    {
        std::vector<Performance> performances;

        // Each lasts until a second after its last stroke.
        for (const auto& e : entries())
        {
            performances.push_back (e.performance);
            // seconds is the last event's time plus 1 s, the same length render() produces.
            performances.back().seconds = e.score().back().time + ringOutSeconds;
        }

        return performances;
    }();

    return list;
}

// Copies the matching performances, keeping the order of all().
std::vector<Performance> of (Use use)
{
    std::vector<Performance> part;

    for (const auto& p : all())
        if (p.use == use)
            part.push_back (p);

    return part;
}

std::vector<float> render (const Performance& performance, double sampleRate)
{
    for (const auto& e : entries())
    {
        // The performance is matched by name only; everything else comes from the table.
        if (e.performance.name != performance.name)
            continue;

        const auto events = e.score();
        // Rendered at full scale first, then measured and scaled.
        const auto played = play (*e.instrument, events, events.back().time + ringOutSeconds, sampleRate);
        double sum = 0.0;

        for (auto s : played)
            sum += s * s;

        // Taking the max with 1 keeps an empty render from dividing by zero.
        const double rms = std::sqrt (sum / (double) std::max<size_t> (played.size(), 1));
        double peak = 0.0;

        for (auto s : played)
            peak = std::max (peak, std::abs (s));

        // Takes the smaller of two gains: one brings the RMS to rmsDecibels, the other brings the
        // peak to peakLimit. For normal playing with RMS 0.1 and peak 0.8, the RMS gain 0.0708/0.1
        // = 0.708 leaves the peak at 0.566 (−4.9 dBFS), below −3 dBFS, so the RMS gain wins.
        // Silent playing gets gain 0.
        const double gain = rms > 0.0 ? std::min (std::pow (10.0, e.performance.rmsDecibels / 20.0) / rms,
                                                  std::pow (10.0, peakLimit (e.performance.rmsDecibels) / 20.0) / peak)
                                      : 0.0;
        std::vector<float> out (played.size());

        for (size_t i = 0; i < played.size(); ++i)
            out[i] = (float) (gain * played[i]);

        return out;
    }

    // An unknown name gives an empty buffer.
    return {};
}
}
