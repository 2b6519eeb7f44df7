#include "ProcessorFixture.h"

#include "GuitarPerformances.h"
#include "PresetMeasure.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

// The factory presets balanced on playing the level tool never heard: every
// held-out performance, made in code and recorded, through all 35 presets.
namespace
{
    constexpr double rate = PresetMeasure::sampleRate;
    constexpr double toleranceDb = 3.0;
    constexpr double mostUnderTheMedianDb = 6.0;
    constexpr double peakCeiling = -1.0;
    constexpr size_t recordedHeldOutCount = 5;

    // "Default" lists no parameter, so its level cannot move: the others are
    // levelled around it, and only it may peak past the ceiling.
    const juce::String defaultPreset = "Factory/Default";

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    double peakDb (const std::vector<float>& x)
    {
        float peak = 0.0f;

        for (auto s : x)
            peak = std::max (peak, std::abs (s));

        return 20.0 * std::log10 (std::max ((double) peak, 1.0e-10));
    }

    double rmsDb (const std::vector<float>& x)
    {
        double sum = 0.0;

        for (auto s : x)
            sum += (double) s * s;

        return 10.0 * std::log10 (std::max (sum / (double) std::max<size_t> (x.size(), 1), 1.0e-20));
    }
}

//==============================================================================
// A preset's program loudness is its mean loudness over the held-out
// performances, each counted once: the synthetic ones as they are rendered and
// the recorded ones as they are committed, with no gain of their own. Every
// preset lies within 3 dB of the median of all 35 presets' program loudness,
// Default too, since a new instance starts with it; none but Default peaks
// above -1 dBFS on any of them. The ceiling wins over the loudness, and only
// so far: a preset may lie 3 to 6 dB under the median only where lifting it to
// 3 dB under would take its peak above -1 dBFS.
class FactoryPresetBalance : public ProcessorFixture {};

TEST_F (FactoryPresetBalance, ProgramLoudnessNearTheMedianAndPeaksUnderTheCeiling)
{
    juce::StringArray problems;
    const auto performances = PresetMeasure::performancesOf (GuitarPerformances::Use::heldOut,
                                                             PresetMeasure::recordedFolder(), problems);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");

    const auto recorded = (size_t) std::count_if (performances.begin(), performances.end(), [] (const auto& p) { return p.recorded; });
    ASSERT_EQ (performances.size() - recorded, GuitarPerformances::of (GuitarPerformances::Use::heldOut).size());
    ASSERT_EQ (recorded, recordedHeldOutCount);

    const auto presets = PresetMeasure::factoryPresets();
    ASSERT_EQ (presets.size(), 35u);
    ASSERT_EQ (std::count_if (presets.begin(), presets.end(), [] (const auto& p) { return p.path == defaultPreset; }), 1);

    std::vector<double> program, peak;
    std::vector<std::string> peakOn;

    for (const auto& preset : presets)
    {
        double sum = 0.0, highest = -1000.0;
        std::string where;

        for (const auto& p : performances)
        {
            const auto render = PresetMeasure::play (preset.state, p.samples);
            const double loudness = PresetMeasure::loudness (render);
            const double peakHere = PresetMeasure::peakDecibels (render);

            // A preset that plays: neither silent nor blown up.
            EXPECT_TRUE (loudness > -40.0 && loudness < 0.0) << preset.path << " on " << p.name << ": " << loudness << " dB";
            sum += loudness;

            if (peakHere > highest)
            {
                highest = peakHere;
                where = p.name;
            }
        }

        program.push_back (sum / (double) performances.size());
        peak.push_back (highest);
        peakOn.push_back (where);
    }

    const double middle = median (program);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].path);
        const bool fixed = presets[i].path == defaultPreset;
        const double distance = program[i] - middle;
        EXPECT_LE (distance, toleranceDb) << "too loud against the other presets";

        if (fixed)
        {
            EXPECT_GE (distance, -toleranceDb) << "too quiet against the other presets";
            continue;
        }

        EXPECT_LE (peak[i], peakCeiling) << "peaks too high, on " << peakOn[i];

        if (distance < -toleranceDb)
        {
            EXPECT_GE (distance, -mostUnderTheMedianDb) << "too quiet against the other presets, even where the peaks hold it";
            EXPECT_GT (peak[i] + (-toleranceDb - distance), peakCeiling)
                << "too quiet against the other presets (" << distance << " dB), with room under the ceiling";
        }
    }
}

//==============================================================================
// The recorded performances as the level tool and the check above read them: a
// file's part follows its name, its samples come as stored, and a file that is
// not a mono FLAC at the measuring rate is named and never played.
namespace
{
    float recordedSample (int channel, int i)
    {
        return 0.25f * std::sin (0.01f * (float) i) + 0.05f * (float) channel;
    }

    juce::File writeRecording (const juce::File& folder, const juce::String& name, double fileRate, int channels)
    {
        const auto file = folder.getChildFile (name);
        juce::FlacAudioFormat flac;
        auto* stream = new juce::FileOutputStream (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, fileRate, (unsigned int) channels, 16, {}, 0));

        if (writer == nullptr)
        {
            delete stream;
            ADD_FAILURE() << "no FLAC writer for " << name;
            return file;
        }

        juce::AudioBuffer<float> content (channels, 4800);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < content.getNumSamples(); ++i)
                content.setSample (c, i, recordedSample (c, i));

        writer->writeFromAudioSampleBuffer (content, 0, content.getNumSamples());
        return file;
    }
}

TEST (RecordedPerformances, ReadAsStoredAndOnlyWhenMonoFlacAtTheMeasuringRate)
{
    juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    ASSERT_TRUE (folder.createDirectory());

    writeRecording (folder, "playedHeldOut.flac", rate, 1);
    writeRecording (folder, "played.flac", rate, 1);
    writeRecording (folder, "stereoHeldOut.flac", rate, 2);
    writeRecording (folder, "slowHeldOut.flac", 44100.0, 1);
    folder.getChildFile ("emptyHeldOut.flac").create();
    folder.getChildFile ("textHeldOut.flac").replaceWithText ("not audio");

    const auto synthetic = GuitarPerformances::of (GuitarPerformances::Use::heldOut).size();
    juce::StringArray problems;
    const auto heldOut = PresetMeasure::performancesOf (GuitarPerformances::Use::heldOut, folder, problems);

    ASSERT_EQ (heldOut.size(), synthetic + 1);
    EXPECT_FALSE (heldOut[synthetic - 1].recorded);
    const auto& played = heldOut.back();
    EXPECT_TRUE (played.recorded);
    EXPECT_EQ (played.name, "playedHeldOut");
    ASSERT_EQ (played.samples.size(), 4800u);

    for (size_t i = 0; i < played.samples.size(); i += 97)
        EXPECT_NEAR (played.samples[i], recordedSample (0, (int) i), 1.0 / 32768.0) << "sample " << i;

    EXPECT_EQ (problems.size(), 4) << problems.joinIntoString ("\n");

    for (const auto* name : { "stereoHeldOut", "slowHeldOut", "emptyHeldOut", "textHeldOut" })
        EXPECT_TRUE (problems.joinIntoString ("\n").contains (name)) << name << " is not named";

    // The tuning part reads only its own files, and none of the held-out ones.
    problems.clear();
    const auto tuning = PresetMeasure::performancesOf (GuitarPerformances::Use::tuning, folder, problems);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    ASSERT_EQ (tuning.size(), GuitarPerformances::of (GuitarPerformances::Use::tuning).size() + 1);
    EXPECT_EQ (tuning.back().name, "played");

    // A folder with no recordings is an error, not a part made in code alone.
    problems.clear();
    const auto empty = folder.getChildFile ("none");
    ASSERT_TRUE (empty.createDirectory());
    EXPECT_EQ (PresetMeasure::performancesOf (GuitarPerformances::Use::heldOut, empty, problems).size(), synthetic);
    EXPECT_EQ (problems.size(), 1);
    folder.deleteRecursively();
}

//==============================================================================
// The performances themselves: what the levelling and the check above rely on.
TEST (GuitarPerformanceSet, HeldOutPartCoversEveryKindOfTheTuningPart)
{
    const auto tuning = GuitarPerformances::of (GuitarPerformances::Use::tuning);
    const auto heldOut = GuitarPerformances::of (GuitarPerformances::Use::heldOut);
    ASSERT_GE (tuning.size(), 8u);
    ASSERT_EQ (tuning.size() + heldOut.size(), GuitarPerformances::all().size());

    std::set<std::string> names;

    for (const auto& p : GuitarPerformances::all())
        EXPECT_TRUE (names.insert (p.name).second) << p.name << " twice";

    // One held-out performance per kind of playing, named after its tuning twin.
    for (const auto& t : tuning)
        EXPECT_EQ (std::count_if (heldOut.begin(), heldOut.end(),
                                  [&] (const auto& h) { return h.name == t.name + "HeldOut"; }), 1)
            << t.name << " has no held-out twin";
}

TEST (GuitarPerformanceSet, PlaysLikeAGuitarIntoADi)
{
    std::vector<std::vector<float>> renders;

    for (const auto& p : GuitarPerformances::all())
    {
        SCOPED_TRACE (p.name);
        const auto x = GuitarPerformances::render (p, rate);
        ASSERT_EQ (x.size(), (size_t) std::llround (p.seconds * rate));
        EXPECT_TRUE (std::all_of (x.begin(), x.end(), [] (float s) { return std::isfinite (s); }));

        // Peaks with a pick's headroom, the level where it was aimed or, when
        // the attacks would pass the touch's limit, at most 3 dB under it.
        EXPECT_LE (peakDb (x), -2.0);
        EXPECT_GE (peakDb (x), -12.0);
        EXPECT_LE (rmsDb (x), p.rmsDecibels + 0.01);
        EXPECT_GE (rmsDb (x), p.rmsDecibels - 3.0);

        // Playing throughout: no second of it is silent.
        for (double t = 0.0; t + 1.0 <= p.seconds; t += 1.0)
            EXPECT_GT (rmsDb (std::vector<float> (x.begin() + (long) (t * rate), x.begin() + (long) ((t + 1.0) * rate))), -50.0)
                << "silent from " << t << " s";

        // Same samples every time, and no performance is a copy of another.
        EXPECT_EQ (GuitarPerformances::render (p, rate), x);

        for (const auto& other : renders)
            EXPECT_NE (other, x);

        renders.push_back (x);
    }
}

TEST (GuitarPerformanceSet, SoftIsQuieterAndHardIsLouder)
{
    for (const auto use : { GuitarPerformances::Use::tuning, GuitarPerformances::Use::heldOut })
    {
        double softest = 0.0, hardest = -100.0, normal = 0.0;

        for (const auto& p : GuitarPerformances::of (use))
        {
            const double level = rmsDb (GuitarPerformances::render (p, rate));

            if (p.name.rfind ("soft", 0) == 0)
                softest = level;
            else if (p.name.rfind ("hard", 0) == 0)
                hardest = level;
            else if (p.name.rfind ("strummedChords", 0) == 0)
                normal = level;
        }

        EXPECT_LE (softest, normal - 1.5);
        EXPECT_GE (hardest, normal + 1.5);
    }
}
