#include "GuitarPhrase.h"
#include "PresetMeasure.h"
#include "processor/QorvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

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
