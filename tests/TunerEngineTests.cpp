#include "dsp/tuner/TunerEngine.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr double twoPi = 2.0 * 3.14159265358979323846;

    double centsBetween (double frequencyHz, double targetHz)
    {
        return 1200.0 * std::log2 (frequencyHz / targetHz);
    }

    double noteFrequency (int note, double referenceHz = 440.0)
    {
        return referenceHz * std::pow (2.0, (note - 69) / 12.0);
    }

    // Partial levels of a plucked guitar string, fundamental first.
    const std::vector<double> guitarPartials { 1.0, 0.8, 0.55, 0.4, 0.3, 0.2, 0.12 };
    const std::vector<double> pureSine { 1.0 };

    struct Segment
    {
        double frequencyHz;
        double seconds;
        double amplitude;
    };

    // A harmonic tone through segments, phase-continuous where the frequency
    // changes; amplitude is the fundamental's peak.
    std::vector<float> render (const std::vector<Segment>& segments, double rate, const std::vector<double>& partials = pureSine)
    {
        std::vector<float> out;
        double phase = 0.3;

        for (const auto& s : segments)
        {
            const auto n = (size_t) std::llround (s.seconds * rate);
            for (size_t i = 0; i < n; ++i)
            {
                double x = 0.0;
                for (size_t k = 0; k < partials.size(); ++k)
                    x += partials[k] * std::sin ((double) (k + 1) * phase + 0.7 * (double) k);
                out.push_back ((float) (s.amplitude * x));
                phase = std::fmod (phase + twoPi * s.frequencyHz / rate, twoPi * 1000.0);
            }
        }

        return out;
    }

    std::vector<float> silence (double rate, double seconds)
    {
        return std::vector<float> ((size_t) std::llround (rate * seconds), 0.0f);
    }

    std::vector<float> operator+ (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    //==========================================================================
    // A Karplus-Strong string: a delay line closed through a one-zero loss
    // filter, a chain of first-order allpasses that delay low frequencies more
    // than high ones, and a tuning allpass that puts the fundamental exactly on
    // the wanted pitch. The allpass chain is fitted to a stiff string's
    // inharmonicity B: partial k at k f0 sqrt ((1 + B k^2) / (1 + B)).
    class PluckedString
    {
    public:
        static constexpr int dispersionStages = 32;
        static constexpr double pluckPosition = 0.2;   // of the string's length
        static constexpr double pickNoise = 0.05;

        PluckedString (double fundamentalHz, double sampleRate, double inharmonicity)
            : f0 (fundamentalHz), rate (sampleRate)
        {
            const double wanted = stiffStringStretchCents (inharmonicity, fittedPartial);
            double lo = -0.95, hi = 0.0;
            for (int i = 0; i < 50; ++i)
            {
                dispersion = 0.5 * (lo + hi);
                tune();
                (partialStretchCents (fittedPartial) > wanted ? lo : hi) = dispersion;
            }
            dispersion = 0.5 * (lo + hi);
            tune();
        }

        static double stiffStringStretchCents (double inharmonicity, int k)
        {
            return 600.0 * std::log2 ((1.0 + inharmonicity * k * k) / (1.0 + inharmonicity));
        }

        // Where partial k of the loop lies (its total loop phase is 2 pi k),
        // against k times the fundamental, in cents.
        double partialStretchCents (int k) const
        {
            double lo = twoPi * f0 * k / rate * 0.5, hi = std::min (3.1, twoPi * f0 * k / rate * 1.5);
            for (int i = 0; i < 100; ++i)
            {
                const double mid = 0.5 * (lo + hi);
                (loopPhase (mid) < twoPi * k ? lo : hi) = mid;
            }
            return centsBetween (0.5 * (lo + hi) * rate / twoPi, f0 * k);
        }

        std::vector<float> render (double seconds, double loopGain, uint32_t seed) const
        {
            // The pluck: one period of a string pulled into a triangle at a
            // fifth of its length, with a little pick noise, fed into the loop.
            const int period = (int) std::lround (rate / f0);
            const double peakAt = pluckPosition * period;
            std::mt19937 random (seed);
            std::uniform_real_distribution<double> noise (-1.0, 1.0);
            std::vector<double> pluck ((size_t) period);
            for (int i = 0; i < period; ++i)
                pluck[(size_t) i] = (i < peakAt ? i / peakAt : (period - i) / (period - peakAt)) - 0.5 + pickNoise * noise (random);

            std::vector<double> line ((size_t) delayLength, 0.0);
            std::vector<double> apIn (dispersionStages, 0.0), apOut (dispersionStages, 0.0);
            std::vector<float> out ((size_t) std::llround (seconds * rate));
            double previous = 0.0, tuneIn = 0.0, tuneOut = 0.0;
            size_t position = 0;

            for (size_t n = 0; n < out.size(); ++n)
            {
                const double x = line[position];
                double y = loopGain * 0.5 * (x + previous);
                previous = x;

                for (size_t s = 0; s < (size_t) dispersionStages; ++s)
                {
                    const double a = dispersion * y + apIn[s] - dispersion * apOut[s];
                    apIn[s] = y;
                    apOut[s] = a;
                    y = a;
                }

                const double tuned = tuning * y + tuneIn - tuning * tuneOut;
                tuneIn = y;
                tuneOut = tuned;

                line[position] = tuned + (n < pluck.size() ? pluck[n] : 0.0);
                position = (position + 1) % line.size();
                out[n] = (float) (0.4 * x);
            }

            return out;
        }

    private:
        static constexpr int fittedPartial = 10;

        static double allpassDelay (double a, double w)
        {
            return 1.0 - 2.0 / w * std::atan2 (a * std::sin (w), 1.0 + a * std::cos (w));
        }

        double loopPhase (double w) const
        {
            return w * (delayLength + 0.5 + dispersionStages * allpassDelay (dispersion, w) + allpassDelay (tuning, w));
        }

        void tune()
        {
            const double w0 = twoPi * f0 / rate;
            const double fixed = 0.5 + dispersionStages * allpassDelay (dispersion, w0);
            delayLength = std::max (1, (int) std::floor (rate / f0 - fixed - 0.5));
            const double wanted = rate / f0 - fixed - delayLength;
            double lo = -0.95, hi = 0.95;
            for (int i = 0; i < 100; ++i)
            {
                tuning = 0.5 * (lo + hi);
                (allpassDelay (tuning, w0) > wanted ? lo : hi) = tuning;
            }
            tuning = 0.5 * (lo + hi);
        }

        double f0, rate;
        double dispersion = 0.0, tuning = 0.0;
        int delayLength = 0;
    };

    //==========================================================================
    struct Observed
    {
        double seconds;         // signal time when the reading was taken
        TunerReading reading;
    };

    // The analysis driven directly, without the thread: the test is the
    // engine's thread.
    struct DirectTuner
    {
        DirectTuner (double sampleRate, bool fast, float referenceHz = 440.0f)
            : rate (sampleRate),
              fifo (TunerInputFifo::capacityForSampleRate (sampleRate)),
              engine (&fifo, &readings)
        {
            engine.prepare (rate);
            engine.setFastMode (fast);
            engine.setReferenceHz (referenceHz);
        }

        // Feeds the signal block by block, analysing after each block, and
        // returns the published reading after every block.
        std::vector<Observed> feed (const std::vector<float>& signal, int blockSize = 128)
        {
            std::vector<Observed> seen;
            for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
            {
                const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
                EXPECT_EQ (fifo.write (signal.data() + start, n), n);
                engine.processAvailableInput();
                fed += n;
                seen.push_back ({ (double) fed / rate, readings.read() });
            }
            return seen;
        }

        double rate;
        TunerInputFifo fifo;
        TunerReadingBuffer readings;
        TunerEngine engine;
        int64_t fed = 0;
    };

    bool isFinite (const TunerReading& r)
    {
        return std::isfinite (r.frequencyHz) && std::isfinite (r.cents) && std::isfinite (r.confidence)
            && std::isfinite (r.level) && std::isfinite (r.timeSeconds);
    }

    const double everyRate[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
}

//==============================================================================
// The time-domain estimate with its parabolic refinement: a sine reads within a
// fraction of a cent from the low B of a 7-string to E6.
TEST (TunerPitchEstimate, SinesReadWithinHalfACent)
{
    const double frequencies[] = { 41.2, 61.74, 82.41, 110.0, 196.0, 440.0, 987.77, 1318.51 };

    for (const double rate : { 44100.0, 48000.0 })
        for (const bool fast : { true, false })
            for (const double f : frequencies)
            {
                SCOPED_TRACE (::testing::Message() << rate << " Hz, fast " << fast << ", " << f << " Hz");

                DirectTuner tuner (rate, fast);
                const auto frame = render ({ { f, 2560.0 / rate, 0.5 } }, rate);
                const auto estimate = tuner.engine.estimatePitch (frame.data(), (int) frame.size(), rate,
                                                                   fast ? 2200.0f : 3000.0f, fast);

                ASSERT_GT (estimate.frequencyHz, 0.0f);
                EXPECT_NEAR (centsBetween (estimate.frequencyHz, f), 0.0, 0.5);
                EXPECT_GT (estimate.confidence, 0.95f);
            }
}

// A tone whose octave is five times stronger than its fundamental still reads
// the fundamental: the octave checks find the longer period.
TEST (TunerPitchEstimate, WeakFundamentalIsNotMistakenForItsOctave)
{
    const std::vector<double> strongOctave { 0.2, 1.0, 0.3, 0.2 };

    for (const bool fast : { true, false })
        for (const double f : { 82.41, 110.0, 146.83, 196.0 })
        {
            SCOPED_TRACE (::testing::Message() << "fast " << fast << ", " << f << " Hz");
            DirectTuner tuner (48000.0, fast);
            const auto frame = render ({ { f, 2560.0 / 48000.0, 0.3 } }, 48000.0, strongOctave);
            const auto estimate = tuner.engine.estimatePitch (frame.data(), (int) frame.size(), 48000.0,
                                                               fast ? 2200.0f : 3000.0f, fast);
            EXPECT_NEAR (centsBetween (estimate.frequencyHz, f), 0.0, 1.0);
        }
}

// The spectral low-note estimate finds a harmonic tone's fundamental within the
// agreement window it is used with.
TEST (TunerPitchEstimate, SpectrumFindsLowHarmonicNotes)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const double f : { 82.41, 98.0, 110.0, 146.83, 196.0, 246.94, 277.0, 400.0 })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, " << f << " Hz");
            DirectTuner tuner (rate, true);
            const auto frame = render ({ { f, 2560.0 / rate, 0.2 } }, rate, guitarPartials);
            const auto estimate = tuner.engine.estimateLowNoteSpectrum (frame.data(), (int) frame.size(), rate);

            ASSERT_GT (estimate.frequencyHz, 0.0f);
            EXPECT_NEAR (centsBetween (estimate.frequencyHz, f), 0.0, 20.0);
            EXPECT_GT (estimate.confidence, 0.24f);
        }
}

TEST (TunerPitchEstimate, CentreClipRemovesTheSmallRipples)
{
    // A sine (crest 1.41): the clip level is 5 % (fast) or 12 % (normal) of the RMS.
    for (const bool fast : { true, false })
    {
        auto frame = render ({ { 100.0, 0.05, 1.0 } }, 48000.0);
        const auto original = frame;
        TunerEngine::centreClip (frame.data(), (int) frame.size(), fast);

        const float level = (fast ? 0.05f : 0.12f) * (float) (1.0 / std::sqrt (2.0));
        for (size_t i = 0; i < frame.size(); ++i)
        {
            const float x = original[i];
            const float expected = x > level ? x - level : (x < -level ? x + level : 0.0f);
            ASSERT_NEAR (frame[i], expected, 2.0e-4f) << "at " << i;
        }
    }
}

//==============================================================================
// A 110 Hz sine reads A2 (note 45) within one cent within 300 ms, at every rate
// the processor can run at, in both modes, and stays there.
TEST (TunerEngineAnalysis, SineReadsItsNoteWithinOneCentWithin300Milliseconds)
{
    for (const double rate : everyRate)
        for (const bool fast : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, fast " << fast);
            DirectTuner tuner (rate, fast);
            const auto seen = tuner.feed (render ({ { 110.0, 1.0, 0.5 } }, rate));

            int checked = 0;
            for (const auto& o : seen)
            {
                if (o.seconds < 0.3)
                    continue;
                ASSERT_TRUE (o.reading.hasPitch) << "at " << o.seconds << " s";
                ASSERT_EQ (o.reading.midiNote, 45) << "at " << o.seconds << " s";
                ASSERT_NEAR (o.reading.cents, 0.0f, 1.0f) << "at " << o.seconds << " s";
                ASSERT_NEAR (o.reading.frequencyHz, 110.0f, 0.06f);
                ++checked;
            }
            EXPECT_GT (checked, 0);
        }
}

// The reference pitch moves every note: 440 Hz against 442 is 7.85 cents flat.
TEST (TunerEngineAnalysis, ReferencePitchSetsTheScale)
{
    struct Case { double frequencyHz; float referenceHz; int note; double cents; };
    const Case cases[] = {
        { 440.0, 440.0f, 69, 0.0 },
        { 440.0, 442.0f, 69, centsBetween (440.0, 442.0) },   // -7.85
        { 440.0, 432.0f, 69, centsBetween (440.0, 432.0) },   // +31.8
        { 445.0, 440.0f, 69, centsBetween (445.0, 440.0) },
        { 415.30, 440.0f, 68, centsBetween (415.30, noteFrequency (68)) },
        { 110.0, 415.0f, 46, centsBetween (110.0, noteFrequency (46, 415.0)) },
    };

    for (const auto& c : cases)
        for (const bool fast : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << c.frequencyHz << " Hz against " << c.referenceHz << ", fast " << fast);
            DirectTuner tuner (48000.0, fast, c.referenceHz);
            const auto seen = tuner.feed (render ({ { c.frequencyHz, 0.8, 0.4 } }, 48000.0));
            const auto& last = seen.back().reading;

            ASSERT_TRUE (last.hasPitch);
            EXPECT_EQ (last.midiNote, c.note);
            EXPECT_NEAR (last.cents, c.cents, 1.0);
        }
}

TEST (TunerEngineAnalysis, ReferenceIsClampedAndNeverInvalid)
{
    TunerInputFifo fifo (100);
    TunerReadingBuffer readings;
    TunerEngine engine (&fifo, &readings);
    EXPECT_EQ (engine.getReferenceHz(), 440.0f);

    struct Case { float set; float stored; };
    const Case cases[] = {
        { 442.0f, 442.0f }, { 500.0f, 470.0f }, { 380.0f, 390.0f },
        { std::numeric_limits<float>::quiet_NaN(), 440.0f }, { std::numeric_limits<float>::infinity(), 440.0f },
    };

    for (const auto& c : cases)
    {
        engine.setReferenceHz (c.set);
        EXPECT_EQ (engine.getReferenceHz(), c.stored);
    }

    EXPECT_TRUE (engine.isFastMode());
    engine.setFastMode (false);
    EXPECT_FALSE (engine.isFastMode());
    EXPECT_EQ (engine.fastMode.load(), 0);
}

// The low strings of guitars and basses-in-all-but-name: E2, A2, drop-D's D2
// and a 7-string's B1, played as harmonic tones, read right at every rate.
TEST (TunerEngineAnalysis, LowStringsReadRightAtEverySampleRate)
{
    struct String { const char* name; int note; };
    const String strings[] = { { "E2", 40 }, { "A2", 45 }, { "D2", 38 }, { "B1", 35 } };

    for (const double rate : everyRate)
        for (const auto& s : strings)
            for (const bool fast : { true, false })
            {
                SCOPED_TRACE (::testing::Message() << s.name << " at " << rate << " Hz, fast " << fast);
                DirectTuner tuner (rate, fast);
                const double f = noteFrequency (s.note);
                const auto seen = tuner.feed (render ({ { f, 0.6, 0.15 } }, rate, guitarPartials));

                bool reached = false;
                for (const auto& o : seen)
                {
                    if (! o.reading.hasPitch)
                        continue;
                    reached = true;
                    ASSERT_EQ (o.reading.midiNote, s.note) << "at " << o.seconds << " s";   // never an octave off
                }

                EXPECT_TRUE (reached);
                EXPECT_TRUE (seen.back().reading.hasPitch);
                EXPECT_NEAR (seen.back().reading.cents, 0.0f, 1.0f);
            }
}

// The filters run once over the continuous input and the overlapping windows
// are cut from their output, so a steady low string gives a steady reading:
// every window agrees within a third of a cent, at full confidence.
TEST (TunerEngineAnalysis, SteadyToneGivesASteadyReading)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int note : { 35, 38, 40, 45 })
            for (const bool fast : { true, false })
            {
                SCOPED_TRACE (::testing::Message() << "note " << note << ", " << rate << " Hz, fast " << fast);
                DirectTuner tuner (rate, fast);
                const double f = noteFrequency (note) * std::pow (2.0, 13.0 / 1200.0);   // 13 cents sharp
                const auto seen = tuner.feed (render ({ { f, 1.0, 0.2 } }, rate, guitarPartials));

                for (const auto& o : seen)
                {
                    if (o.seconds < 0.3)
                        continue;
                    ASSERT_EQ (o.reading.midiNote, note);
                    ASSERT_NEAR (o.reading.cents, 13.0f, 0.3f) << "at " << o.seconds << " s";
                    ASSERT_GT (o.reading.confidence, 0.98f) << "at " << o.seconds << " s";
                }
            }
}

// Plucked strings, decaying, from the low B of a 7-string to the high E: each
// reads its note from the attack on. A string without stiffness reads its
// fundamental within a cent. On a stiff string the difference function
// measures the period of the whole tone, which the sharp upper partials pull
// sharp: up to about 20 cents on the lowest strings with a steel string's
// inharmonicity, never flat and never near the neighbouring note.
TEST (TunerEngineAnalysis, PluckedStringsReadTheirNotes)
{
    const int notes[] = { 35, 38, 40, 45, 50, 55, 59, 64 };   // B1, drop D, standard tuning
    constexpr float stiffStringCentsLimit = 25.0f;

    for (const double inharmonicity : { 0.0, 5.0e-5, 1.0e-4 })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int note : notes)
                for (const bool fast : { true, false })
                {
                    SCOPED_TRACE (::testing::Message() << "note " << note << ", B " << inharmonicity << ", " << rate << " Hz, fast " << fast);

                    const PluckedString string (noteFrequency (note), rate, inharmonicity);
                    ASSERT_NEAR (string.partialStretchCents (1), 0.0, 0.01);
                    for (const int k : { 5, 10, 20 })
                        ASSERT_NEAR (string.partialStretchCents (k), PluckedString::stiffStringStretchCents (inharmonicity, k),
                                     0.05 * k + 0.1 * PluckedString::stiffStringStretchCents (inharmonicity, k));

                    DirectTuner tuner (rate, fast);
                    const auto seen = tuner.feed (string.render (2.0, 0.996, (uint32_t) note));
                    const float flattest = -1.0f;
                    const float sharpest = inharmonicity > 0.0 ? stiffStringCentsLimit : 1.0f;

                    double firstPitch = -1.0;
                    for (const auto& o : seen)
                    {
                        if (! o.reading.hasPitch)
                            continue;
                        if (firstPitch < 0.0)
                            firstPitch = o.seconds;
                        ASSERT_EQ (o.reading.midiNote, note) << "at " << o.seconds << " s";
                        if (o.seconds > 0.5)
                        {
                            ASSERT_GE (o.reading.cents, flattest) << "at " << o.seconds << " s";
                            ASSERT_LE (o.reading.cents, sharpest) << "at " << o.seconds << " s";
                        }
                    }

                    EXPECT_GE (firstPitch, 0.0);
                    EXPECT_LT (firstPitch, 0.35);
                    EXPECT_TRUE (seen.back().reading.hasPitch);
                }
}

// A new note is shown once three of the last four windows were confident and
// the candidate has lasted the mode's confirmation time: 55 ms in fast mode
// (7 windows at 48 kHz), 126 ms in normal mode.
TEST (TunerEngineAnalysis, NoteStartsAfterTheModesConfirmationTime)
{
    struct Case { double rate; bool fast; int windows; };
    const Case cases[] = {
        { 48000.0, true, 7 },  { 48000.0, false, 16 },
        { 44100.0, true, 7 },  { 44100.0, false, 15 },
        { 96000.0, true, 7 },  { 96000.0, false, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.rate << " Hz, fast " << c.fast);
        DirectTuner tuner (c.rate, c.fast);
        const int factor = tuner.engine.getDecimationFactor();
        const int hop = tuner.engine.getHopSize() * factor;
        const auto signal = render ({ { 110.0, 0.5, 0.5 } }, c.rate);

        // The first window, then one hop at a time: one reading per window.
        auto seen = tuner.feed ({ signal.begin(), signal.begin() + tuner.engine.getWindowSize() * factor }, tuner.engine.getWindowSize() * factor);
        int windows = 1;
        size_t position = (size_t) (tuner.engine.getWindowSize() * factor);

        while (! seen.back().reading.hasPitch && position + (size_t) hop <= signal.size())
        {
            seen = tuner.feed ({ signal.begin() + (long) position, signal.begin() + (long) position + hop }, hop);
            position += (size_t) hop;
            ++windows;
        }

        EXPECT_EQ (windows, c.windows);
        EXPECT_EQ (seen.back().reading.midiNote, 45);
    }
}

// Normal mode, A4 held: a pitch 55 cents sharp is still A4 (hysteresis 8.6
// cents) and shows its full deviation until it drifts to A#4; a pitch 60 cents
// sharp is a different note at once, so until the change is confirmed the
// display is held within 35 cents.
TEST (TunerEngineAnalysis, NormalModeHysteresisDriftAndChange)
{
    struct Case { double centsSharp; bool beyond35WhileOnA4; };
    const Case cases[] = { { 55.0, true }, { 60.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.centsSharp);
        DirectTuner tuner (48000.0, false);
        const double moved = 440.0 * std::pow (2.0, c.centsSharp / 1200.0);
        const auto seen = tuner.feed (render ({ { 440.0, 0.6, 0.4 }, { moved, 1.2, 0.4 } }, 48000.0));

        float largestOnA4 = 0.0f;
        bool reachedASharp = false;

        for (const auto& o : seen)
        {
            ASSERT_TRUE (o.seconds < 0.2 || o.reading.hasPitch) << "at " << o.seconds << " s";

            if (o.seconds > 0.6 && o.reading.midiNote == 69)
            {
                ASSERT_FALSE (reachedASharp) << "back to A4 at " << o.seconds << " s";
                largestOnA4 = std::max (largestOnA4, o.reading.cents);
            }

            if (o.reading.midiNote == 70)
                reachedASharp = true;
        }

        EXPECT_TRUE (reachedASharp);
        EXPECT_EQ (seen.back().reading.midiNote, 70);
        EXPECT_NEAR (seen.back().reading.cents, c.centsSharp - 100.0, 1.0);

        if (c.beyond35WhileOnA4)
            EXPECT_GT (largestOnA4, 40.0f);
        else
            EXPECT_LE (largestOnA4, 35.0f);
    }
}

// Fast mode follows a melody note by note, each one confirmed within 120 ms.
TEST (TunerEngineAnalysis, FastModeFollowsNoteChanges)
{
    const int melody[] = { 45, 47, 52, 50, 40, 64, 59 };
    std::vector<Segment> segments;
    for (const int note : melody)
        segments.push_back ({ noteFrequency (note), 0.4, 0.3 });

    DirectTuner tuner (48000.0, true);
    const auto seen = tuner.feed (render (segments, 48000.0, guitarPartials));

    for (size_t i = 0; i < std::size (melody); ++i)
    {
        SCOPED_TRACE (melody[i]);
        const double start = 0.4 * (double) i;
        for (const auto& o : seen)
        {
            if (o.seconds > start + 0.17 && o.seconds < start + 0.4)
            {
                ASSERT_TRUE (o.reading.hasPitch) << "at " << o.seconds << " s";
                ASSERT_EQ (o.reading.midiNote, melody[i]) << "at " << o.seconds << " s";
            }
        }
    }
}

// Silence (or input below -69 dBFS) publishes an empty reading once it has
// lasted 0.25 s, and forgets the held note after 0.4 s.
TEST (TunerEngineAnalysis, SilenceClearsThePitch)
{
    struct Case { const char* name; double amplitude; };
    const Case cases[] = { { "digital silence", 0.0 }, { "-80 dBFS hum", 1.0e-4 } };

    for (const bool fast : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << c.name << ", fast " << fast);
            DirectTuner tuner (48000.0, fast);
            const double windowSeconds = tuner.engine.getWindowSize() / 48000.0;

            const auto signal = render ({ { 110.0, 0.6, 0.5 }, { 110.0, 1.0, c.amplitude } }, 48000.0);
            const auto seen = tuner.feed (signal);

            bool heldBefore = false;
            for (const auto& o : seen)
            {
                if (o.seconds > 0.3 && o.seconds < 0.6)
                    heldBefore = heldBefore || o.reading.hasPitch;

                // No pitch is shown 0.25 s after the string stops.
                if (o.seconds >= 0.6 + 0.25)
                    ASSERT_FALSE (o.reading.hasPitch) << "at " << o.seconds << " s";

                // Once a whole window has been quiet for 0.25 s, the readings are empty.
                if (o.seconds >= 0.6 + windowSeconds + 0.25 + 0.01)
                {
                    ASSERT_FALSE (o.reading.hasPitch) << "at " << o.seconds << " s";
                    ASSERT_EQ (o.reading.frequencyHz, 0.0f);
                    ASSERT_EQ (o.reading.cents, 0.0f);
                    ASSERT_EQ (o.reading.confidence, 0.0f);
                    ASSERT_EQ (o.reading.level, 0.0f);
                    ASSERT_GT (o.reading.timeSeconds, 0.0);
                }
            }

            EXPECT_TRUE (heldBefore);
            EXPECT_EQ (tuner.engine.getHeldNote(), -1);
        }
}

// The level is the window's RMS mapped from -69..0 dBFS to 0..1.
TEST (TunerEngineAnalysis, LevelFollowsTheWindowsRms)
{
    for (const double amplitude : { 1.0, 0.25, 0.01, 0.001 })
    {
        SCOPED_TRACE (amplitude);
        DirectTuner tuner (48000.0, true);
        const auto seen = tuner.feed (render ({ { 440.0, 0.5, amplitude } }, 48000.0));
        const double rmsDb = 20.0 * std::log10 (amplitude / std::sqrt (2.0));
        EXPECT_NEAR (seen.back().reading.level, (rmsDb + 69.0) / 69.0, 0.002);
    }
}

// NaN, infinity and absurd values in the input disturb the tuner only while
// they last: the reading is always finite, and the note comes back.
TEST (TunerEngineAnalysis, HostileInputPassesAndTheNoteComesBack)
{
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f };

    for (const float bad : hostile)
        for (const bool fast : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << bad << ", fast " << fast);
            DirectTuner tuner (48000.0, fast);

            auto burst = render ({ { 110.0, 0.1, 0.5 } }, 48000.0);
            for (size_t i = 0; i < burst.size(); i += 3)
                burst[i] = bad;

            const auto seen = tuner.feed (render ({ { 110.0, 0.5, 0.5 } }, 48000.0) + burst
                                          + render ({ { 110.0, 1.5, 0.5 } }, 48000.0));

            for (const auto& o : seen)
                ASSERT_TRUE (isFinite (o.reading)) << "at " << o.seconds << " s";

            EXPECT_TRUE (seen.back().reading.hasPitch);
            EXPECT_EQ (seen.back().reading.midiNote, 45);
            EXPECT_NEAR (seen.back().reading.cents, 0.0f, 1.0f);
        }
}

// The start operation forgets the held note and the stale input: what the
// ring held from an earlier session is never analysed.
TEST (TunerEngineAnalysis, ResetForgetsTheNoteAndTheStaleInput)
{
    DirectTuner tuner (48000.0, true);
    tuner.feed (render ({ { 110.0, 0.5, 0.5 } }, 48000.0));
    ASSERT_EQ (tuner.engine.getHeldNote(), 45);

    // Input waiting from before the stop, and counted overflow.
    const auto stale = render ({ { 440.0, 0.2, 0.5 } }, 48000.0);
    tuner.fifo.write (stale.data(), (int) stale.size());
    tuner.fifo.droppedSamples = 5;
    tuner.fifo.overflowEvents = 1;

    tuner.engine.resetDetectionState();
    EXPECT_EQ (tuner.engine.getHeldNote(), -1);
    EXPECT_EQ (tuner.fifo.getNumWaiting(), 0);
    EXPECT_EQ (tuner.fifo.droppedSamples.load(), 0);
    EXPECT_EQ (tuner.fifo.overflowEvents.load(), 0);

    // A fresh note must be confirmed again: no pitch after three windows.
    const auto seen = tuner.feed (render ({ { 196.0, 0.075, 0.5 } }, 48000.0));
    EXPECT_FALSE (seen.back().reading.hasPitch);
    const auto later = tuner.feed (render ({ { 196.0, 0.4, 0.5 } }, 48000.0));
    EXPECT_EQ (later.back().reading.midiNote, 55);
}

// After prepare the analysis allocates nothing and takes no lock, whatever the
// input does (notes, changes, silence, overflow, a reset, a mode switch).
TEST (TunerEngineAnalysis, AnalysisAllocatesNothingAndTakesNoLock)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        TunerInputFifo fifo (TunerInputFifo::capacityForSampleRate (rate));
        TunerReadingBuffer readings;
        TunerEngine engine (&fifo, &readings);
        engine.prepare (rate);

        const auto signal = render ({ { 82.41, 0.5, 0.3 }, { 110.0, 0.3, 0.3 }, { 0.0, 0.6, 0.0 }, { 660.0, 0.4, 0.3 } },
                                    rate, guitarPartials);

        RealtimeGuard::Scope guard;
        for (int pass = 0; pass < 2; ++pass)
        {
            engine.setFastMode (pass == 0);
            for (size_t start = 0; start + 256 <= signal.size(); start += 256)
            {
                fifo.write (signal.data() + start, 256);
                engine.processAvailableInput();
            }
            fifo.write (signal.data(), (int) signal.size());   // overflows
            engine.processAvailableInput();
            engine.resetDetectionState();
        }

        if (RealtimeGuard::countsAreChecked())
        {
            EXPECT_EQ (guard.counts().allocations, 0);
            EXPECT_EQ (guard.counts().locks, 0);
        }
        EXPECT_TRUE (readings.read().hasPitch);
    }
}

//==============================================================================
namespace
{
    // Waits for a condition the test is sure to reach; the deadline only keeps
    // a broken build from hanging the suite.
    bool eventually (const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    // Pushes the whole signal as the audio thread would, never more than fits.
    void pushAll (TunerInputFifo& fifo, const std::vector<float>& signal, int blockSize = 256)
    {
        size_t position = 0;
        while (position < signal.size())
        {
            const int room = fifo.capacity - 1 - fifo.getNumWaiting();
            const int n = (int) std::min ({ (size_t) blockSize, (size_t) room, signal.size() - position });
            if (n == 0)
            {
                std::this_thread::yield();
                continue;
            }
            position += (size_t) fifo.write (signal.data() + position, n);
        }
    }

    struct ThreadedTuner
    {
        explicit ThreadedTuner (double sampleRate, bool fast = true)
            : rate (sampleRate),
              fifo (TunerInputFifo::capacityForSampleRate (sampleRate)),
              engine (std::make_unique<TunerEngine> (&fifo, &readings))
        {
            engine->prepare (rate);
            engine->setFastMode (fast);
        }

        // Pushes the signal and waits until the thread has analysed all of it.
        TunerReading play (const std::vector<float>& signal)
        {
            pushAll (fifo, signal);
            pushed += (int64_t) signal.size();
            EXPECT_TRUE (eventually ([this] { return engine->getInputSamplesTaken() == pushed; }));
            return readings.read();
        }

        double rate;
        TunerInputFifo fifo;
        TunerReadingBuffer readings;
        std::unique_ptr<TunerEngine> engine;
        int64_t pushed = 0;
    };
}

// Through the running thread, as the processor uses it: the same readings.
TEST (TunerEngineThread, RunningThreadReadsTheNote)
{
    for (const double rate : { 48000.0, 96000.0, 192000.0 })
        for (const bool fast : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, fast " << fast);
            ThreadedTuner tuner (rate, fast);
            tuner.engine->resetDetectionState();
            ASSERT_TRUE (tuner.engine->startThread());

            // 300 ms of A2: read within 1 cent by then.
            const auto first = tuner.play (render ({ { 110.0, 0.3, 0.5 } }, rate));
            EXPECT_TRUE (first.hasPitch);
            EXPECT_EQ (first.midiNote, 45);
            EXPECT_NEAR (first.cents, 0.0f, 1.0f);

            // The reference changes on the fly.
            tuner.engine->setReferenceHz (442.0f);
            const auto second = tuner.play (render ({ { 440.0, 0.6, 0.5 } }, rate));
            EXPECT_EQ (second.midiNote, 69);
            EXPECT_NEAR (second.cents, -7.85f, 1.0f);

            EXPECT_TRUE (tuner.engine->stopThread (TunerEngine::stopTimeoutMs));
            EXPECT_EQ (tuner.fifo.droppedSamples.load(), 0);
        }
}

// The start operation while the thread runs is a request the engine carries
// out itself: the held note is forgotten and must be confirmed again.
TEST (TunerEngineThread, ResetWhileRunningIsCarriedOutByTheEngine)
{
    ThreadedTuner tuner (48000.0, true);
    ASSERT_TRUE (tuner.engine->startThread());
    ASSERT_TRUE (tuner.play (render ({ { 110.0, 0.4, 0.5 } }, 48000.0)).hasPitch);

    tuner.engine->resetDetectionState();
    ASSERT_TRUE (eventually ([&] { return ! tuner.engine->isResetPending(); }));

    // Three windows of the same note: a candidate, not yet a note.
    EXPECT_FALSE (tuner.play (render ({ { 110.0, (2560.0 + 2.0 * 384.0) / 48000.0, 0.5 } }, 48000.0)).hasPitch);
    EXPECT_TRUE (tuner.play (render ({ { 110.0, 0.2, 0.5 } }, 48000.0)).hasPitch);

    tuner.engine->stopThread (TunerEngine::stopTimeoutMs);
}

// Start, stop and restart many times, and destroy the engine while its thread
// runs: the thread always ends before anything it uses goes away.
TEST (TunerEngineThread, StartStopAndDestructionWhileRunning)
{
    ThreadedTuner tuner (48000.0, true);
    const auto note = render ({ { 196.0, 0.1, 0.5 } }, 48000.0);

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        tuner.engine->resetDetectionState();
        ASSERT_TRUE (tuner.engine->startThread());
        tuner.play (note);
        tuner.engine->signalThreadShouldExit();
        tuner.engine->notify();
        ASSERT_TRUE (tuner.engine->stopThread (TunerEngine::stopTimeoutMs));
        ASSERT_FALSE (tuner.engine->isThreadRunning());
    }

    ASSERT_TRUE (tuner.engine->startThread());
    pushAll (tuner.fifo, note);
    tuner.engine.reset();   // the destructor stops the running thread first

    // The ring and the reading buffer are still whole and usable.
    EXPECT_GE (tuner.fifo.getNumWaiting(), 0);
    EXPECT_TRUE (std::isfinite (tuner.readings.read().cents));
}

// Ten seconds of a guitar at 96 kHz through the running thread in 256-sample
// device blocks, the ring wrapping over twenty times: the writer runs ahead of
// the thread and waits only for the room a block needs, so the ring runs close
// to full. Every sample written is taken exactly once, none is dropped, and the
// last note reads. Whether the thread keeps up at a device's pace is a matter
// of speed, measured in bench/TunerBench.cpp.
TEST (TunerEngineThread, TakesEverySampleOfTenSecondsAt96kHz)
{
    constexpr double rate = 96000.0;
    ThreadedTuner tuner (rate, true);

    std::vector<float> signal;
    for (const int note : { 40, 45, 50, 55, 59, 64, 35, 38, 40, 45 })
        signal = signal + PluckedString (noteFrequency (note), rate, 5.0e-5).render (1.0, 0.996, (uint32_t) note);

    ASSERT_GT (signal.size(), (size_t) (20 * tuner.fifo.capacity));

    tuner.engine->resetDetectionState();
    ASSERT_TRUE (tuner.engine->startThread());

    constexpr int block = 256;
    int64_t written = 0;

    for (size_t position = 0; position + block <= signal.size(); position += block)
    {
        const auto room = [&] { return tuner.fifo.capacity - 1 - tuner.fifo.getNumWaiting(); };

        if (room() < block)
            ASSERT_TRUE (eventually ([&] { return room() >= block; })) << "at sample " << position;

        ASSERT_EQ (tuner.fifo.write (signal.data() + position, block), block) << "at sample " << position;
        written += block;
    }

    ASSERT_TRUE (eventually ([&] { return tuner.engine->getInputSamplesTaken() == written; }));
    EXPECT_TRUE (tuner.engine->stopThread (TunerEngine::stopTimeoutMs));

    EXPECT_EQ (tuner.engine->getInputSamplesTaken(), written);
    EXPECT_EQ (tuner.fifo.getNumWaiting(), 0);
    EXPECT_EQ (tuner.fifo.droppedSamples.load(), 0);
    EXPECT_EQ (tuner.fifo.overflowEvents.load(), 0);
    EXPECT_EQ (tuner.readings.read().midiNote, 45);
}
