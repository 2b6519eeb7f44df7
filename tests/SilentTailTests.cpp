#include "GuitarPhrase.h"
#include "PresetMeasure.h"
#include "dsp/common/QuietTail.h"
#include "processor/EmbeddedResources.h"
#include "processor/FactoryPresets.h"
#include "processor/QorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <memory>
#include <string>

// After the playing stops, every reverb, room and delay falls silent for good:
// the output becomes exact zeros, so that a host can tell the tail has ended.
namespace
{
    struct Sound
    {
        PresetMeasure::Preset preset;
        double reportedTail = 0.0;
        bool delayOn = false;
        float delayFeedback = 0.0f;
    };

    std::vector<Sound> factorySounds()
    {
        std::vector<Sound> sounds;

        for (auto& preset : PresetMeasure::factoryPresets())
        {
            std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
            processor->setStateInformation (preset.state.getData(), (int) preset.state.getSize());
            processor->prepareToPlay (PresetMeasure::sampleRate, PresetMeasure::blockSize);
            processor->serviceEditorTick();

            auto& tree = processor->getValueTreeState();
            Sound sound;
            sound.preset = preset;
            sound.reportedTail = processor->getTailLengthSeconds();
            sound.delayOn = tree.getRawParameterValue (ParameterSpec::idOf (Param::delayRackOn))->load() > 0.5f;
            sound.delayFeedback = tree.getRawParameterValue (ParameterSpec::idOf (Param::delayRackFeedback))->load();
            processor->releaseResources();
            sounds.push_back (std::move (sound));
        }

        return sounds;
    }

    // Seconds from the end of the playing to the first sample after which
    // both channels hold exact zeros to the end; a negative value if the
    // output never gets there.
    double secondsToExactSilence (const PresetMeasure::Render& r, size_t playedSamples,
                                  double rate = PresetMeasure::sampleRate)
    {
        size_t lastNonZero = 0;
        bool any = false;

        for (size_t i = r.left.size(); i-- > playedSamples;)
        {
            if (r.left[i] != 0.0f || r.right[i] != 0.0f)
            {
                lastNonZero = i;
                any = true;
                break;
            }
        }

        if (! any)
            return 0.0;

        if (lastNonZero + 1 >= r.left.size())
            return -1.0;

        return (double) (lastNonZero + 1 - playedSamples) / rate;
    }

    class SilentTail : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            home.getFile().createDirectory();
            previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            home.getFile().deleteRecursively();
        }

        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::TemporaryFile home;
        juce::String previousHome;
    };
}

// The presets with the room or the FLOOD reverb, and the delay preset with the
// most feedback: each ends in exact zeros within twice its reported tail and
// a second.
TEST_F (SilentTail, ReverbRoomAndDelayPresetsReachExactZero)
{
    const juce::StringArray reverbAndRoom { "Big Beautiful Reverb", "DISTANT TIDE CLEAN", "HIGHER PLACE CLEAN",
                                            "Mid N Roll", "Rhythm Old Radio FX", "Washy Reverb" };
    const auto sounds = factorySounds();
    std::vector<const Sound*> chosen;
    const Sound* delaySound = nullptr;

    for (const auto& sound : sounds)
    {
        if (reverbAndRoom.contains (sound.preset.path.fromLastOccurrenceOf ("/", false, false)))
            chosen.push_back (&sound);

        if (sound.delayOn && (delaySound == nullptr || sound.delayFeedback > delaySound->delayFeedback))
            delaySound = &sound;
    }

    ASSERT_EQ (chosen.size(), (size_t) reverbAndRoom.size());
    ASSERT_NE (delaySound, nullptr);
    chosen.push_back (delaySound);

    const auto phrase = GuitarPhrase::render (PresetMeasure::sampleRate);

    for (const auto* sound : chosen)
    {
        const double limit = 2.0 * sound->reportedTail + 1.0;
        auto input = phrase;
        input.resize (phrase.size() + (size_t) ((limit + 2.0) * PresetMeasure::sampleRate), 0.0f);

        const auto render = PresetMeasure::play (sound->preset.state, input);
        const double seconds = secondsToExactSilence (render, phrase.size());

        EXPECT_GE (seconds, 0.0) << sound->preset.path << " never reaches exact zero";
        EXPECT_LE (seconds, limit) << sound->preset.path << " (reported tail " << sound->reportedTail << " s)";
    }
}

// The short room at the levels where the rounding in its loop keeps a small
// cycle running above -120 dBFS, at the rates hosts use: the default sound
// with its Room Level raised ends in exact zeros within twice its reported
// tail and a second, as the presets do.
TEST_F (SilentTail, RaisedRoomLevelsReachExactZeroAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto phrase = GuitarPhrase::render (rate);

        for (const float level : { 0.55f, 0.78f, 1.0f })
        {
            std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
            auto* roomLevel = processor->getValueTreeState().getParameter (ParameterSpec::idOf (Param::shortRoomMix));
            roomLevel->setValueNotifyingHost (roomLevel->convertTo0to1 (level));

            juce::MemoryBlock state;
            processor->getStateInformation (state);
            const double reportedTail = processor->getTailLengthSeconds();
            processor.reset();

            const double limit = 2.0 * reportedTail + 1.0;
            auto input = phrase;
            input.resize (phrase.size() + (size_t) ((limit + 2.0) * rate), 0.0f);

            PresetMeasure::Options options;
            options.playRate = rate;
            const auto render = PresetMeasure::play (state, input, options);
            const double seconds = secondsToExactSilence (render, phrase.size(), rate);

            EXPECT_GE (seconds, 0.0) << "Room Level " << level << " at " << rate << " Hz never reaches exact zero";
            EXPECT_LE (seconds, limit) << "Room Level " << level << " at " << rate << " Hz (reported tail " << reportedTail << " s)";
        }
    }
}

//==============================================================================
// One table: a fixed input (seeded noise at -20 dBFS RMS for 2 s, then
// silence, Output 0 dB) through a fresh processor, each row ending in exact
// zeros within twice the tail it reports and a second. Where the reported
// tail (the fall to 60 dB below the playing) does not cover a tail still
// falling towards exact zeros, the row's limit is its measured time and half
// as much again. A delay fed back at 100 % or more is meant to sound on: its
// rows must still sound at the end. A row with the FLOOD on must not end
// early either: the reverb is cleared by an estimate of how fast its slowest
// loop falls, and what that clear cut (the last 250 ms before the zeros) was
// already below -120 dBFS, or, where the row's tail ends in a rounding cycle
// that holds its level, no louder than twice the level that cycle holds.
namespace
{
    constexpr double playedSeconds = 2.0;
    constexpr double zerosShownSeconds = 1.0;   // rendered past the limit, all zeros
    constexpr double cycleSeconds = 6.0;        // after the input: a tail that ends in a cycle has fallen to it

    struct TailRow
    {
        std::string name;
        double rate = 48000.0;
        int blockSize = 512;
        std::vector<std::pair<Param, float>> settings;
        juce::String preset;            // a factory preset's file name, or empty for the default sound
        bool soundsOn = false;
        double measuredSeconds = 0.0;   // > 0: the reported tail falls short; the limit is this plus 50 %
        float cycleLevel = 0.0f;        // > 0: the tail ends in a rounding cycle that holds at most this peak
    };

    void PrintTo (const TailRow& row, std::ostream* os)
    {
        *os << row.name;
    }

    std::vector<TailRow> tailRows()
    {
        std::vector<TailRow> rows;

        // The rack effects alone, each at its defaults.
        for (const int block : { 1, 512 })
        {
            const auto suffix = "_48000_" + std::to_string (block);
            rows.push_back ({ "Delay" + suffix, 48000.0, block, { { Param::delayRackOn, 1.0f } } });
            rows.push_back ({ "Flood" + suffix, 48000.0, block, { { Param::reverbRackOn, 1.0f } } });
            // The chorus's voices fall until they underflow: exact zeros come
            // about 2 s after the input, long after they are 60 dB down.
            rows.push_back ({ "Chorus" + suffix, 48000.0, block, { { Param::chorusRackOn, 1.0f } }, {}, false, 2.1 });
        }

        for (const float feedback : { 1.0f, 1.5f })
            rows.push_back ({ "DelayFeedback" + std::to_string ((int) (feedback * 100.0f)) + "_48000_512", 48000.0, 512,
                              { { Param::delayRackOn, 1.0f }, { Param::delayRackFeedback, feedback } }, {}, true });

        // FLOOD with shimmer at short and default decays.
        for (const float shimmer : { 0.01f, 0.5f, 1.0f })
            for (const float decay : { 0.0f, 0.02f, -1.0f })
            {
                TailRow row { "FloodShimmer" + std::to_string ((int) (shimmer * 100.0f))
                                  + (decay < 0.0f ? std::string ("DecayDefault") : "Decay" + std::to_string ((int) (decay * 100.0f)))
                                  + "_48000_512",
                              48000.0, 512, { { Param::reverbRackOn, 1.0f }, { Param::reverbRackShimmer, shimmer } } };

                if (decay >= 0.0f)
                {
                    // The reported tail counts the shimmer as 0.9 s times its
                    // amount and nothing of the extender at short decays, but
                    // the extender (room size 0.8 whatever the decay) rings on
                    // for about 10 s, and the quiet rule clears it once its
                    // slowest loop has had the time to bring it below -120 dBFS:
                    // 15.4-16.1 s after the input, as measured.
                    row.settings.push_back ({ Param::reverbRackDecay, decay });
                    row.measuredSeconds = shimmer < 0.1f ? 15.4 : (shimmer < 0.75f ? 15.8 : 16.1);

                    // The tail falls to the extender's cycle 5.5 s after the
                    // input, as measured; the cycle then holds -111 to -114
                    // dBFS peak until the clear.
                    row.cycleLevel = 4.0e-6f;   // -108 dBFS
                }

                rows.push_back (row);
            }

        // The default sound.
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const int block : { 1, 2, 7, 512 })
                rows.push_back ({ "Default_" + std::to_string ((int) rate) + "_" + std::to_string (block), rate, block, {} });

        // Every factory preset.
        for (const auto& entry : FactoryPresets::getList ("QorvaneParameters"))
        {
            std::string name;

            for (auto c : entry.fileName.upToLastOccurrenceOf (".", false, false).toStdString())
                name += std::isalnum ((unsigned char) c) ? c : '_';

            // The one preset with the chorus on, and no longer tail, ends as the chorus does.
            const double measured = entry.fileName == "00s Chorus Bass.vyr" ? 1.9 : 0.0;
            rows.push_back ({ "Preset_" + name + "_48000_512", 48000.0, 512, {}, entry.fileName, false, measured });
        }

        return rows;
    }

    // The row's sound: a fresh processor set as the row says.
    std::unique_ptr<QorvaneAudioProcessor> makeSound (const TailRow& row)
    {
        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        auto& tree = processor->getValueTreeState();
        const auto set = [&tree] (Param p, float value)
        {
            auto* parameter = tree.getParameter (ParameterSpec::idOf (p));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };

        if (row.preset.isNotEmpty())
            for (const auto& resource : getEmbeddedResources (".vyr"))
                if (resource.fileName == row.preset)
                    processor->setStateInformation (resource.data, (int) resource.size);

        for (const auto& [p, value] : row.settings)
            set (p, value);

        set (Param::outputGain, 0.0f);
        return processor;
    }

    // The input played through the sound, prepared and settled for half a
    // second first: `seconds` of output from the input's start.
    PresetMeasure::Render play (QorvaneAudioProcessor& processor, const TailRow& row, double seconds)
    {
        processor.prepareToPlay (row.rate, row.blockSize);
        processor.serviceEditorTick();

        const auto settle = (size_t) (0.5 * row.rate);
        const auto played = settle + (size_t) (playedSeconds * row.rate);
        const auto total = settle + (size_t) (seconds * row.rate);
        const float amplitude = 0.1f * std::sqrt (3.0f);   // uniform noise at -20 dBFS RMS

        PresetMeasure::Render render;
        render.left.reserve (total - settle);
        render.right.reserve (total - settle);

        juce::Random random (52);
        juce::AudioBuffer<float> buffer (2, row.blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < total; start += (size_t) row.blockSize)
        {
            const int n = (int) std::min<size_t> ((size_t) row.blockSize, total - start);
            buffer.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
            {
                float* x = buffer.getWritePointer (c);

                for (int i = 0; i < n; ++i)
                {
                    const size_t t = start + (size_t) i;
                    x[i] = t >= settle && t < played ? amplitude * (2.0f * random.nextFloat() - 1.0f) : 0.0f;
                }
            }

            processor.processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
                if (start + (size_t) i >= settle)
                {
                    render.left.push_back (buffer.getSample (0, i));
                    render.right.push_back (buffer.getSample (1, i));
                }
        }

        processor.releaseResources();
        return render;
    }

    float peakOf (const PresetMeasure::Render& r, size_t from, size_t to)
    {
        float peak = 0.0f;

        for (size_t i = from; i < std::min (to, r.left.size()); ++i)
            peak = std::max ({ peak, std::abs (r.left[i]), std::abs (r.right[i]) });

        return peak;
    }

    double decibels (float peak)
    {
        return 20.0 * std::log10 (std::max (peak, 1.0e-30f));
    }

    class SilentTailTable : public SilentTail, public ::testing::WithParamInterface<TailRow> {};
}

TEST_P (SilentTailTable, EndsInExactZerosWithinItsTail)
{
    const auto& row = GetParam();
    auto sound = makeSound (row);
    const double reported = sound->getTailLengthSeconds();
    const bool reverbOn = sound->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (Param::reverbRackOn))->load() > 0.5f;
    const double limit = row.measuredSeconds > 0.0 ? 1.5 * row.measuredSeconds : 2.0 * reported + 1.0;
    const double seconds = playedSeconds + limit + zerosShownSeconds;
    const auto render = play (*sound, row, seconds);
    const auto playedSamples = (size_t) (playedSeconds * row.rate);
    const double toZeros = secondsToExactSilence (render, playedSamples, row.rate);
    const double lastSecond = decibels (peakOf (render, render.left.size() - (size_t) row.rate, render.left.size()));

    // The last 250 ms before the exact zeros: what the clear cut.
    const auto zerosFrom = playedSamples + (size_t) std::llround (std::max (toZeros, 0.0) * row.rate);
    const float cut = peakOf (render, zerosFrom - (size_t) (0.25 * row.rate), zerosFrom);

    std::cout << "[ tail ] " << row.name << ": reported " << reported << " s, limit " << limit << " s, "
              << (toZeros < 0.0 ? "no exact zeros within " + std::to_string (limit + zerosShownSeconds) + " s"
                                : "exact zeros from " + std::to_string (toZeros) + " s, the 250 ms before them "
                                      + std::to_string (decibels (cut)) + " dBFS peak")
              << " after the input; last second " << lastSecond << " dBFS peak" << std::endl;

    if (row.soundsOn)
    {
        EXPECT_LT (toZeros, 0.0) << "a delay fed back at 100 % or more was cut";
        EXPECT_GT (lastSecond, -80.0) << "a delay fed back at 100 % or more fell silent";
        return;
    }

    EXPECT_GE (toZeros, 0.0) << "never reaches exact zeros";
    EXPECT_LE (toZeros, limit) << "reported tail " << reported << " s";

    if (reverbOn && toZeros > 0.0)
    {
        // Where the row's tail ends in a cycle, the clear may cut that (the
        // room's own test allows twice the level its cycle holds); the cycle
        // must hold no more than the row says from the time it has taken over.
        const float quietFloor = std::max (QuietTail::quietLevel, 2.0f * row.cycleLevel);

        if (row.cycleLevel > 0.0f)
            EXPECT_LE (peakOf (render, playedSamples + (size_t) (cycleSeconds * row.rate), zerosFrom), row.cycleLevel)
                << "the cycle runs louder than stated";

        EXPECT_LE (cut, quietFloor) << "the clear came early: it cut " << decibels (cut) << " dBFS peak, "
                                    << toZeros << " s after the input, where the floor is " << decibels (quietFloor) << " dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P (SilentTail, SilentTailTable, ::testing::ValuesIn (tailRows()),
                          [] (const ::testing::TestParamInfo<TailRow>& info) { return info.param.name; });
