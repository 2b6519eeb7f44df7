/*
 * Renders a saved preset through a new processor on a mono guitar input and measures the stereo
 * result. Loudness is K weighted and gated over overlapping 0.4 s blocks, peaks are sample peaks,
 * and level is a plain mean square over a time range. Callers first call play, then pass its
 * Render to loudness, peakDecibels or levelDecibels. The performances list joins the ones made in
 * code with the FLAC files in a folder, and the factory presets are matched to the embedded preset
 * files by file name.
 */
#include "PresetMeasure.h"

#include "GuitarPerformances.h"

#include "parameters/ParameterTable.h"
#include "processor/EmbeddedResources.h"
#include "processor/FactoryPresets.h"
#include "processor/QorvaneAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace PresetMeasure
{
namespace
{
    // One biquad in direct form I, in double precision.
    struct Biquad
    {
        // The coefficients are already divided by a0, so the feedback terms enter the sum negated.
        double b0, b1, b2, a1, a2;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x)
        {
            // y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2]; the shifts after it
            // make x1 and y1 the previous sample for the next call.
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    // K weighting at 48 kHz: the head's high shelf (+4 dB above ~1.7 kHz),
    // then the revised low-frequency B-curve high-pass near 38 Hz.
    std::vector<double> kWeightedSquares (const std::vector<float>& channel)
    {
        // The filters are built on each call, so each channel starts from rest and one channel's
        // state never reaches the other.
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        std::vector<double> squares (channel.size());

        for (size_t i = 0; i < channel.size(); ++i)
        {
            const double y = highPass.process (shelf.process ((double) channel[i]));
            squares[i] = y * y;
        }

        return squares;
    }

    double toDecibels (double meanSquare)
    {
        return 10.0 * std::log10 (std::max (meanSquare, 1.0e-20));
    }

    size_t sampleAt (double seconds, size_t length)
    {
        // A negative time gives 0 and a time past the end gives length, so the result can be used
        // directly as a loop bound.
        return (size_t) std::clamp (seconds * sampleRate, 0.0, (double) length);
    }

    void setParameter (QorvaneAudioProcessor& processor, Param p, float value)
    {
        auto* parameter = processor.getValueTreeState().getParameter (ParameterSpec::idOf (p));
        // The parameter takes a normalised value, so the plain value is mapped into 0 to 1 first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void processInBlocks (QorvaneAudioProcessor& processor, const float* input, size_t length, Render* out)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < length; start += blockSize)
        {
            const int n = (int) std::min<size_t> (blockSize, length - start);
            // The last block may be short: if blockSize were 512, a length of 1000 would run as
            // blocks of 512 and 488. Keeping the allocation avoids a reallocation on that block.
            buffer.setSize (2, n, false, false, true);
            // Channel 1 is zeroed on every block, so only channel 0 carries the input.
            buffer.clear();

            // A null input plays zeros, and a null out discards the result.
            if (input != nullptr)
                buffer.copyFrom (0, 0, input + start, n);

            processor.processBlock (buffer, midi);

            if (out != nullptr)
            {
                out->left.insert (out->left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
                out->right.insert (out->right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
            }
        }
    }
}

Render play (const juce::MemoryBlock& presetState, const std::vector<float>& input, Options options)
{
    // Each call builds its own processor, so nothing carries over from an earlier render.
    std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));

    // A guitar into a stereo rig: one input, two outputs.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor->setBusesLayout (layout);

    processor->setStateInformation (presetState.getData(), (int) presetState.getSize());

    // This is set after the state is restored, so it overrides the preset's own value.
    if (options.effectsRackBypassed)
        setParameter (*processor, Param::tabBypassSfx, 1.0f);

    processor->prepareToPlay (options.playRate, blockSize);
    processor->serviceEditorTick();

    // Half a second of silence: cabinets faded in, ramps and glides at rest.
    const std::vector<float> silence ((size_t) (0.5 * options.playRate), 0.0f);
    // This warm-up is rendered and thrown away. Its length follows playRate: at 48000 Hz it is
    // 24000 samples.
    processInBlocks (*processor, silence.data(), silence.size(), nullptr);

    Render render;
    render.left.reserve (input.size());
    render.right.reserve (input.size());
    processInBlocks (*processor, input.data(), input.size(), &render);
    processor->releaseResources();
    return render;
}

double loudness (const Render& render, double fromSeconds, double toSeconds)
{
    const auto left = kWeightedSquares (render.left);
    const auto right = kWeightedSquares (render.right);
    const size_t from = sampleAt (fromSeconds, left.size());
    const size_t to = sampleAt (toSeconds, left.size());
    const auto window = (size_t) (0.4 * sampleRate);
    // The hop is a quarter of the window, so consecutive blocks overlap by 75%.
    const auto hop = window / 4;

    std::vector<double> blocks;

    // Only whole blocks that end by `to` are used. A range shorter than 0.4 s gives no blocks,
    // both means come out 0, and the result is the −200 dB floor.
    for (size_t start = from; start + window <= to; start += hop)
    {
        double sum = 0.0;

        for (size_t i = start; i < start + window; ++i)
            sum += left[i] + right[i];

        // The two channels are summed, not averaged. A mono signal on both channels therefore
        // reads 3 dB above one channel alone.
        blocks.push_back (sum / (double) window);
    }

    const auto gatedMean = [&blocks] (double gateDb)
    {
        double sum = 0.0;
        int count = 0;

        for (auto b : blocks)
            if (toDecibels (b) > gateDb)
            {
                sum += b;
                ++count;
            }

        return count > 0 ? sum / count : 0.0;
    };

    // The first pass gates at −70 dB, and the second keeps blocks within 10 dB of that mean. With
    // blocks at −20 and −35 dB, the first mean is −22.9 dB, the second gate is −32.9 dB, so the
    // −35 block is dropped and the result is −20 dB.
    const double ungated = toDecibels (gatedMean (-70.0));
    return toDecibels (gatedMean (ungated - 10.0));
}

double peakDecibels (const Render& render)
{
    float peak = 0.0f;

    for (const auto* channel : { &render.left, &render.right })
        for (auto s : *channel)
            peak = std::max (peak, std::abs (s));

    // Digital silence reads −200 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max ((double) peak, 1.0e-10));
}

double levelDecibels (const Render& render, double fromSeconds, double toSeconds)
{
    const size_t from = sampleAt (fromSeconds, render.left.size());
    const size_t to = sampleAt (toSeconds, render.left.size());

    // An empty or reversed range reads as silence, −200 dB.
    if (to <= from)
        return toDecibels (0.0);

    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) render.left[i] * render.left[i] + (double) render.right[i] * render.right[i];

    return toDecibels (sum / (double) (to - from));
}

juce::File recordedFolder()
{
    return juce::File (QORVANE_RECORDED_GUITAR_DIR);
}

std::vector<Performance> performancesOf (GuitarPerformances::Use use, const juce::File& folder, juce::StringArray& problems)
{
    std::vector<Performance> list;

    // The performances made in code come first, marked as not recorded, and are rendered at
    // sampleRate.
    for (const auto& p : GuitarPerformances::of (use))
        list.push_back ({ p.name, p.playing, false, GuitarPerformances::render (p, sampleRate) });

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.flac");
    // Sorting gives the recorded performances the same order on every run.
    files.sort();

    // An empty folder counts as a problem even though the performances made in code are present.
    if (files.isEmpty())
        problems.add (folder.getFullPathName() + ": no recorded performances");

    juce::FlacAudioFormat flac;

    for (const auto& file : files)
    {
        // A file whose name ends in "HeldOut" belongs only to the held-out set, and every other
        // file belongs only to the tuning set.
        const bool heldOut = file.getFileNameWithoutExtension().endsWith ("HeldOut");

        if (heldOut != (use == GuitarPerformances::Use::heldOut))
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));

        // The length is capped because the buffer below takes an int sample count.
        if (reader == nullptr || reader->sampleRate != sampleRate || reader->numChannels != 1
            || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        {
            problems.add (file.getFullPathName() + ": not a mono FLAC file at 48 kHz");
            continue;
        }

        juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);

        if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false))
        {
            problems.add (file.getFullPathName() + ": could not be read whole");
            continue;
        }

        list.push_back ({ file.getFileNameWithoutExtension().toStdString(), "recorded: " + file.getFileName().toStdString(),
                          true, std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples()) });
    }

    return list;
}

std::vector<Preset> factoryPresets()
{
    std::unique_ptr<QorvaneAudioProcessor> processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    const auto rootTag = processor->getValueTreeState().state.getType().toString();
    std::vector<Preset> list;

    // A list entry with no matching embedded file is left out. The path drops the extension, so
    // "Bank" and "Name.vyr" become "Bank/Name".
    for (const auto& entry : FactoryPresets::getList (rootTag))
        for (const auto& resource : getEmbeddedResources (".vyr"))
            if (resource.fileName == entry.fileName)
                list.push_back ({ entry.bank + "/" + entry.fileName.upToLastOccurrenceOf (".", false, false),
                                  juce::MemoryBlock (resource.data, (size_t) resource.size) });

    return list;
}
}
