#include "ProcessorFixture.h"

#include "GuitarPhrase.h"
#include "PresetMeasure.h"

#include <cmath>

// The tail a host is told must cover what it hears: after the guitar stops, the
// output falls 60 dB below its level while playing (the rule the delay's own
// tail follows) within the reported time. A host that stops processing at the
// reported end would otherwise cut a ringing sound off.
namespace
{
    constexpr double rate = PresetMeasure::sampleRate;

    // The phrase up to where its last, damped chord has fallen 60 dB below the
    // phrase's peak; the strings' faint remainder is left out, so that what
    // follows is silence.
    std::vector<float> playedPhrase()
    {
        auto phrase = GuitarPhrase::render (rate);
        float peak = 0.0f;

        for (auto x : phrase)
            peak = std::max (peak, std::abs (x));

        size_t end = phrase.size();

        while (end > 0 && std::abs (phrase[end - 1]) < 1.0e-3f * peak)
            --end;

        phrase.resize (end);
        return phrase;
    }

    double meanSquareDb (const PresetMeasure::Render& r, size_t from, size_t to)
    {
        double sum = 0.0;

        for (size_t i = from; i < to; ++i)
            sum += (double) r.left[i] * r.left[i] + (double) r.right[i] * r.right[i];

        return 10.0 * std::log10 (std::max (sum / (double) std::max<size_t> (1, to - from), 1.0e-30));
    }

    // Seconds from the end of the input to the end of the last 10 ms frame that is
    // less than 60 dB below the playing level.
    double measuredTail (const PresetMeasure::Render& r, size_t inputEnd)
    {
        const double floorDb = meanSquareDb (r, 0, inputEnd) - 60.0;
        const auto frame = (size_t) (0.01 * rate);
        size_t lastLoud = inputEnd;

        for (size_t start = inputEnd; start + frame <= r.left.size(); start += frame)
            if (meanSquareDb (r, start, start + frame) > floorDb)
                lastLoud = start + frame;

        return (double) (lastLoud - inputEnd) / rate;
    }

    double reportedTail (const juce::MemoryBlock& state)
    {
        std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor->setBusesLayout (layout);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        processor->prepareToPlay (rate, PresetMeasure::blockSize);
        const double tail = processor->getTailLengthSeconds();
        processor->releaseResources();
        return tail;
    }

    // A preset with some of its values changed, as bytes a restore takes.
    juce::MemoryBlock withValues (const juce::MemoryBlock& state, const std::vector<std::pair<const char*, const char*>>& values)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        for (const auto& [id, value] : values)
            if (auto* param = xml->getChildByAttribute ("id", id))
                param->setAttribute ("value", value);

        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
        return bytes;
    }

    struct TailCase
    {
        juce::String name;
        juce::MemoryBlock state;
    };

    std::vector<TailCase> tailCases()
    {
        std::vector<TailCase> cases;
        juce::MemoryBlock defaultState;

        for (auto& preset : PresetMeasure::factoryPresets())
        {
            if (preset.path == "Factory/Default")
                defaultState = preset.state;

            cases.push_back ({ preset.path, preset.state });
        }

        // The knob ends where the reverb and the chorus ring longest against what they report.
        cases.push_back ({ "reverb at decay 0, all wet", withValues (defaultState, { { "reverbRackOn", "1" }, { "reverbRackDecay", "0" },
                                                                                    { "reverbRackMix", "1" } }) });
        cases.push_back ({ "reverb at decay 1, all wet", withValues (defaultState, { { "reverbRackOn", "1" }, { "reverbRackDecay", "1" },
                                                                                    { "reverbRackMix", "1" } }) });
        cases.push_back ({ "chorus at full depth and mix", withValues (defaultState, { { "chorusRackOn", "1" }, { "chorusRackDepth", "1" },
                                                                                      { "chorusRackMix", "1" } }) });
        cases.push_back ({ "long delay with high feedback", withValues (defaultState, { { "delayRackOn", "1" }, { "delayRackTime", "1500" },
                                                                                       { "delayRackFeedback", "0.6" }, { "delayRackMix", "1" } }) });
        return cases;
    }
}

class TailLength : public ProcessorFixture {};

TEST_F (TailLength, CoversWhatEachPresetRingsAfterThePhrase)
{
    const auto phrase = playedPhrase();
    ASSERT_GT (phrase.size(), (size_t) (5.0 * rate));

    // Every factory preset, then the knob ends.
    const auto cases = tailCases();
    ASSERT_EQ (cases.size(), PresetMeasure::factoryPresets().size() + 4);
    ASSERT_EQ (PresetMeasure::factoryPresets().size(), 35u);

    for (const auto& c : cases)
    {
        const double reported = reportedTail (c.state);

        // Twice the reported tail and a second more: room to see a tail that runs long.
        auto input = phrase;
        input.resize (phrase.size() + (size_t) ((2.0 * reported + 1.0) * rate), 0.0f);

        const auto render = PresetMeasure::play (c.state, input);
        const double measured = measuredTail (render, phrase.size());

        EXPECT_LE (measured, reported) << c.name << ": rings " << measured << " s, reports " << reported << " s";
    }
}
