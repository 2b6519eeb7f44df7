// A knob turned while a note rings must not click. For every automatable
// continuous parameter, with its stage switched into the path, a steady chord
// is rendered while the parameter sweeps from its minimum to its maximum and
// back, in host blocks with the new value set between blocks as automation
// arrives; the largest sample-to-sample step of that output is compared with
// the largest step of the same chord rendered with the parameter held still at
// points along its range. A sweep only moves between sounds the held renders
// already make, so a step well above theirs is a discontinuity: a value taken
// without smoothing, a filter redesigned under its state, a read head that
// jumps.

#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int hostBlock = 64;
    constexpr double settleSeconds = 0.5;   // cabinet fade-in, warm-up blocks, filters and reverb filled
    constexpr double sweepSeconds = 1.0;    // minimum to maximum, then as long back

    constexpr int settleBlocks = (int) (settleSeconds * sampleRate) / hostBlock;
    constexpr int sweepBlocks = (int) (sweepSeconds * sampleRate) / hostBlock;

    // Where the held renders sit, normalised.
    constexpr float heldPoints[] { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f };

    // How far a sweep may step beyond the held renders around it. Measured over
    // every parameter here, a smoothly sweeping parameter stays within 1.08
    // times the held step, and the delay time, whose glide is a pitch bend that
    // raises the echo's own steps, within 1.24; a value jump or a gate snapping
    // open measures 4 and more. The absolute term (-74 dBFS, inaudible) covers
    // stretches where the held renders are all but silent, such as a closed
    // gate's release.
    constexpr float stepRatioAllowed = 1.5f;
    constexpr float stepAllowance = 2.0e-4f;

    // A sustained open A chord at the level of a DI guitar's ringing sustain
    // (about -26 dBFS peak): clean enough through the amps that their own edges
    // do not hide a click, faded in so that its start is no click itself.
    float chordSample (int i)
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double partials[][2] { { 110.0, 0.0125 }, { 164.81, 0.01 }, { 220.0, 0.01 }, { 277.18, 0.0075 },
                                         { 329.63, 0.0075 }, { 440.0, 0.00375 }, { 659.26, 0.002 } };
        const double t = i / sampleRate;
        double x = 0.0;

        for (const auto& p : partials)
            x += p[1] * std::sin (2.0 * pi * p[0] * t + p[0]);

        return (float) (x * juce::jmin (1.0, t / 0.02));
    }

    bool startsWith (Param p, const char* prefix)
    {
        return juce::String (ParameterSpec::idOf (p)).startsWith (prefix);
    }

    // The switches that put a parameter's stage in the signal path, over the
    // layout defaults with the clean 777 model. The 7170's own knobs run it at
    // its cleanest (its gain knob sweeps the rest of the way itself); the
    // cabinet controls get both cabinets audible (blend 0 is cabinet 1 alone).
    std::vector<std::pair<Param, float>> stageFor (Param p)
    {
        std::vector<std::pair<Param, float>> settings { { Param::channelSwitch, 0.0f } };

        if (startsWith (p, "amp7170"))
            settings = { { Param::channelSwitch, 1.0f }, { Param::amp7170Gain, 0.0f } };
        else if (startsWith (p, "delayRack"))
            settings.push_back ({ Param::delayRackOn, 1.0f });
        else if (startsWith (p, "reverbRack"))
            settings.push_back ({ Param::reverbRackOn, 1.0f });
        else if (startsWith (p, "chorusRack"))
            settings.push_back ({ Param::chorusRackOn, 1.0f });
        else if (startsWith (p, "compPedal"))
            settings.push_back ({ Param::dynaCompMode, 1.0f });
        else if (startsWith (p, "overdrivePedal"))
            settings.push_back ({ Param::tsDriveMode, 1.0f });
        else if (startsWith (p, "qor"))
            settings.push_back ({ Param::qorOn, 1.0f });
        else if (startsWith (p, "unmud"))
            settings.push_back ({ Param::unmudOn, 1.0f });
        else if (startsWith (p, "cabEq") || startsWith (p, "eq"))
            settings.push_back ({ Param::cabEqBypass, 0.0f });
        else if (startsWith (p, "cab1") || startsWith (p, "cab2"))
            settings.push_back ({ Param::cabBlend, 0.5f });

        return settings;
    }

    struct SweptParameter
    {
        Param id;
    };

    void PrintTo (const SweptParameter& p, std::ostream* out)
    {
        *out << ParameterSpec::idOf (p.id);
    }

    // Every automatable continuous parameter, straight from the table, but the
    // gate's threshold: the gate opens with its 0.1 ms attack whenever the
    // signal passes the threshold, a note rising past it or the threshold
    // swept down under a ringing note alike; that edge is the gate's voicing.
    std::vector<SweptParameter> sweptParameters()
    {
        std::vector<SweptParameter> list;

        for (int i = 0; i < ParameterSpec::numParameters; ++i)
        {
            const auto p = static_cast<Param> (i);
            const auto& d = ParameterSpec::descriptor (p);

            if (p == Param::gateThreshold)
                continue;

            if (d.kind == ParameterSpec::Kind::floating && d.automation == ParameterSpec::Automation::automatable)
                list.push_back ({ p });
        }

        return list;
    }
}

class ParameterSweepTest : public ProcessorFixture,
                           public ::testing::WithParamInterface<SweptParameter>
{
protected:
    struct Render
    {
        std::vector<float> steps; // each measured block's largest sample-to-sample step, the step into it included
        std::vector<float> tail;  // the left channel's last block
    };

    // Renders the chord from a fresh prepare with the stage set up and the
    // parameter at valueAt (-1), then at valueAt (block) before each measured block.
    template <typename ValueAt>
    Render render (ValueAt&& valueAt, int measuredBlocks)
    {
        processor->releaseResources();

        for (auto* parameter : processor->getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        for (const auto& [p, value] : stageFor (GetParam().id))
            setValue (p, value);

        auto& swept = param (GetParam().id);
        swept.setValueNotifyingHost (valueAt (-1));
        processor->prepareToPlay (sampleRate, hostBlock);

        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        Render result;
        int position = 0;
        float previous[2] {};

        for (int block = -settleBlocks; block < measuredBlocks; ++block)
        {
            if (block >= 0)
                swept.setValueNotifyingHost (valueAt (block));

            processor->serviceEditorTick();

            for (int i = 0; i < hostBlock; ++i)
            {
                const float x = chordSample (position++);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            processor->processBlock (buffer, midi);
            float step = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
            {
                const float* y = buffer.getReadPointer (ch);

                for (int i = 0; i < hostBlock; ++i)
                {
                    step = juce::jmax (step, std::abs (y[i] - previous[ch]));
                    previous[ch] = y[i];
                }
            }

            if (block >= 0)
                result.steps.push_back (step);
        }

        result.tail.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
        return result;
    }

    // The RMS of the difference of two renders, relative to the second one's.
    static float relativeDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double difference = 0.0, level = 0.0;

        for (size_t i = 0; i < a.size(); ++i)
        {
            difference += (double) (a[i] - b[i]) * (a[i] - b[i]);
            level += (double) b[i] * b[i];
        }

        return (float) std::sqrt (difference / juce::jmax (level, 1.0e-20));
    }
};

TEST_P (ParameterSweepTest, SweepStepsNoMoreThanTheHeldSettingsAround)
{
    const auto id = ParameterSpec::idOf (GetParam().id);
    const int measured = 2 * sweepBlocks;
    constexpr int numPoints = (int) std::size (heldPoints);
    std::vector<float> held;
    std::vector<std::vector<float>> tails;

    for (const float point : heldPoints)
    {
        const auto r = render ([point] (int) { return point; }, measured);
        held.push_back (*std::max_element (r.steps.begin(), r.steps.end()));
        tails.push_back (r.tail);
    }

    // The stage is really in the path: the parameter changes what is heard.
    const auto& lowest = tails.front();
    const auto& middle = tails[(size_t) numPoints / 2];
    const auto& highest = tails.back();
    EXPECT_GT (juce::jmax (relativeDifference (lowest, highest), relativeDifference (lowest, middle),
                           relativeDifference (middle, highest)), 0.01f)
        << id << " does not change the sound in this setting";

    // Up over the first second, down over the next.
    const auto sweepValue = [] (int block)
    {
        if (block < 0)
            return 0.0f;

        return juce::jlimit (0.0f, 1.0f, (float) juce::jmin (block, 2 * sweepBlocks - block) / (float) sweepBlocks);
    };

    const auto swept = render (sweepValue, measured).steps;

    // Each stretch of the sweep between two held points against the held
    // renders around it: its own two points and one more on either side, since
    // the processor's ramps and the gate's release carry a setting a good way
    // into the next stretch (an eighth of the range passes in 125 ms).
    juce::String stretches;
    float worstRatio = 0.0f;

    for (int k = 0; k + 1 < numPoints; ++k)
    {
        float step = 0.0f;
        int at = 0;

        for (int block = 0; block < measured; ++block)
        {
            const float v = sweepValue (block);

            if (v >= heldPoints[k] && v <= heldPoints[k + 1] && swept[(size_t) block] > step)
            {
                step = swept[(size_t) block];
                at = block;
            }
        }

        float reference = 0.0f;

        for (int j = juce::jmax (0, k - 1); j <= juce::jmin (numPoints - 1, k + 2); ++j)
            reference = juce::jmax (reference, held[(size_t) j]);

        const float ratio = step / juce::jmax (reference, stepAllowance);
        worstRatio = juce::jmax (worstRatio, ratio);
        const char* direction = at < sweepBlocks ? "up" : "down";
        stretches << "\n  " << heldPoints[k] << " to " << heldPoints[k + 1] << ": swept " << step << " going " << direction
                  << ", held around " << reference << ", x" << ratio;

        EXPECT_LE (step, stepRatioAllowed * reference + stepAllowance)
            << id << " steps by " << step << " between " << heldPoints[k] << " and " << heldPoints[k + 1]
            << " going " << direction << ": " << step / reference << " times the held renders around";
    }

    RecordProperty ("worstStepRatio", juce::String (worstRatio, 3).toStdString());

    if (HasFailure())
        ADD_FAILURE() << id << ", every stretch of the sweep:" << stretches;
}

INSTANTIATE_TEST_SUITE_P (Processor, ParameterSweepTest, ::testing::ValuesIn (sweptParameters()),
                          [] (const auto& info) { return std::string (ParameterSpec::idOf (info.param.id)); });
