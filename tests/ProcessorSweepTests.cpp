// A knob turned or a switch flipped while a note rings must not click. Every
// check here renders a steady chord through the whole processor, changes
// something between host blocks as automation arrives, and compares the
// largest sample-to-sample step of that output with the largest step of the
// same chord rendered with the setting held still. A change that only moves
// between sounds the held renders already make steps no more than they do; a
// step well above theirs is a discontinuity.
//
// - Sweeps (48 kHz, 64-sample blocks): every automatable continuous parameter
//   but the gate's threshold, its stage switched into the path, from its
//   minimum to its maximum in one second and back, against held renders at
//   points along its range. This catches a filter redesigned under its state,
//   a read head that jumps, a gate or a range edge that snaps. It cannot see a
//   value applied without smoothing: a second-long sweep moves it by a few
//   hundredths per block, and that step is no larger than the signal's own.
// - Jumps: the same parameters moved in one block, between a quarter and three
//   quarters of the range and between its ends, there and back twice, against
//   the held renders at both ends. A value applied without smoothing steps the
//   output at the block edge; so does a filter redesigned in one go, or a
//   crossfade that moves a read head it is still playing. AGainAppliedAtOnceIsCaught
//   shows the check failing for an output level changed at once, at every
//   host setup. Where a knob's stage hides even a change taken at once (a knob
//   ahead of heavy clipping, a band the chord hardly reaches: the RAIJU's
//   level and bite, the 777's bright switch, the amps' sag), the check passes
//   whatever the smoothing; each failure report gives, beside the measured
//   step, what the same change taken at once would measure.
// - Switches: every automatable switch and choice (the delay division synced,
//   between neighbouring and between the farthest note lengths), each where it
//   changes what is heard (the test checks that too), flipped there and back
//   twice, against the held renders of both positions.
//
// The jumps and switches run at 32, 64 and 2048-sample blocks and at 44.1, 48
// and 96 kHz: a ramp read once per host block, or a value taken at a block's
// end, clicks with long blocks only, and where a change meets the waveform
// differs with every setup.
//
// A change known to click would be listed below in knownJumpClicks or
// knownFlipClicks and skipped with its cause as the reason; none is.

#include "ProcessorFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    struct HostSetup
    {
        double sampleRate;
        int block;
    };

    // The sweeps run at the first; the jumps and switches at all of them.
    constexpr HostSetup hostSetups[] { { 48000.0, 64 }, { 48000.0, 32 }, { 48000.0, 2048 }, { 44100.0, 64 }, { 96000.0, 64 } };

    std::string hostName (const HostSetup& host)
    {
        // 48k, 44k1, 96k
        const auto tenthsOfKilohertz = juce::roundToInt (host.sampleRate / 100.0);
        auto name = juce::String (tenthsOfKilohertz / 10) + "k";

        if (tenthsOfKilohertz % 10 != 0)
            name << tenthsOfKilohertz % 10;

        return (name + "_" + juce::String (host.block)).toStdString();
    }

    constexpr double settleSeconds = 0.5;   // cabinet fade-in, warm-up blocks, filters and reverb filled
    constexpr double sweepSeconds = 1.0;    // minimum to maximum, then as long back

    // Jumps and flips go there and back twice, a change every 0.4 s: each ramp
    // and crossfade is over well within that, and the four changes meet the
    // chord at four points of its waveform (one change can land where the two
    // settings happen to give nearly the same sample and hide its own step).
    constexpr double changeSeconds = 0.4;
    constexpr int numChanges = 4;

    int blocksFor (const HostSetup& host, double seconds)
    {
        return (int) std::ceil (seconds * host.sampleRate / host.block);
    }

    // Where the sweeps' held renders sit, normalised.
    constexpr float heldPoints[] { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f };

    // The jumps, normalised: across the middle of the range and across all of it.
    constexpr float jumps[][2] { { 0.25f, 0.75f }, { 0.0f, 1.0f } };

    // How far a change may step beyond the held renders around it. Measured over
    // every parameter here, a smoothly sweeping parameter stays within 1.08
    // times the held step, and the delay time, whose glide is a pitch bend that
    // raises the echo's own steps, within 1.24; smooth jumps and flips stay
    // within 1.3 (the chorus's depth and placement), the cabinet equaliser's
    // 4 and 8 kHz bands within 1.46 at 44.1 kHz. A value taken at once measures
    // 2 to 60 times the held step at most of the four changes. The absolute
    // term (-74 dBFS, inaudible) covers stretches where the held renders are
    // all but silent, such as a closed gate's release.
    constexpr float stepRatioAllowed = 1.5f;
    constexpr float stepAllowance = 2.0e-4f;

    // A sustained open A chord at the level of a DI guitar's ringing sustain
    // (about -26 dBFS peak): clean enough through the amps that their own edges
    // do not hide a click, faded in so that its start is no click itself.
    float chordSample (int i, double sampleRate)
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

    using Settings = std::vector<std::pair<Param, float>>; // plain values over the layout defaults

    // The switches that put a parameter's stage in the signal path, over the
    // layout defaults with the clean 777 model. The 7170's own knobs run it at
    // its cleanest (its gain knob sweeps the rest of the way itself); the
    // cabinet controls get both cabinets audible (blend 0 is cabinet 1 alone).
    Settings stageFor (Param p)
    {
        Settings settings { { Param::channelSwitch, 0.0f } };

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

    // Every automatable continuous parameter, straight from the table, but the
    // gate's threshold: the gate opens with its 0.1 ms attack whenever the
    // signal passes the threshold, a note rising past it or the threshold
    // swept down under a ringing note alike; that edge is the gate's voicing.
    std::vector<Param> continuousParameters()
    {
        std::vector<Param> list;

        for (int i = 0; i < ParameterSpec::numParameters; ++i)
        {
            const auto p = static_cast<Param> (i);
            const auto& d = ParameterSpec::descriptor (p);

            if (p == Param::gateThreshold)
                continue;

            if (d.kind == ParameterSpec::Kind::floating && d.automation == ParameterSpec::Automation::automatable)
                list.push_back (p);
        }

        return list;
    }

    //==========================================================================
    // One switch flip: the settings that make it audible, the two positions
    // (plain values) and the input's right channel relative to its left.
    struct SwitchCase
    {
        Param id;
        float from, to;
        Settings stage;
        float rightInput = 1.0f;
        float audibleDifference = 0.01f; // RMS of the two held positions' difference, relative
    };

    void PrintTo (const SwitchCase& c, std::ostream* out)
    {
        *out << ParameterSpec::idOf (c.id) << " " << c.from << " to " << c.to;
    }

    // What a switch needs around it to be heard, by parameter.
    SwitchCase switchCaseFor (Param p)
    {
        const auto on = [] (Param q) { return std::pair<Param, float> { q, 1.0f }; };
        SwitchCase c { p, 0.0f, 1.0f, { { Param::channelSwitch, 0.0f } } };
        auto& stage = c.stage;

        switch (p)
        {
            // The tab bypasses over a path with something in each tab.
            case Param::tabBypassPedals:  stage.push_back (on (Param::tsDriveMode)); break;
            case Param::tabBypassSfx:     stage.push_back (on (Param::delayRackOn)); stage.push_back (on (Param::chorusRackOn));
                                          stage.push_back (on (Param::reverbRackOn)); break;

            // The amp model over the layout defaults: the 7170 at its default gain.
            case Param::channelSwitch:    stage.clear(); break;

            // The delay's own switches with the delay on; a division only counts when synced.
            case Param::delayRackSync:
            case Param::delayRackModMode:
            case Param::delayRackStereoMode: stage.push_back (on (Param::delayRackOn)); break;

            // The chorus before or after the other racks: with them on.
            case Param::chorusRackPrePost: stage.push_back (on (Param::chorusRackOn)); stage.push_back (on (Param::delayRackOn));
                                           stage.push_back (on (Param::reverbRackOn)); break;

            case Param::overdrivePedalVintageMode: stage.push_back (on (Param::tsDriveMode)); break;

            // Sag follows the level driving the power amp: a hot input.
            case Param::kleanSagOn:       stage.push_back ({ Param::inputGain, 24.0f }); break;
            // The 7170's own makeup gain levels its sag out on a steady chord:
            // the positions differ by 0.6 % at most, in the waveform's shape.
            case Param::amp7170SagOn:     stage = { on (Param::channelSwitch), { Param::inputGain, 30.0f }, { Param::amp7170Gain, 0.0f } };
                                          c.audibleDifference = 0.004f; break;

            // The 777's Tight acts with the EL84 power amp only.
            case Param::kleanDjent:       stage.push_back ({ Param::kleanPowerAmp6L6, 0.0f }); break;

            // The cut needs a threshold the chord reaches.
            case Param::unmudOn:          stage.push_back ({ Param::unmudThresh, -24.0f }); break;

            // Each cabinet's switches where both cabinets are heard.
            case Param::cab1On:
            case Param::cab2On:
            case Param::cab1PhaseFlip:
            case Param::cab2PhaseFlip:    stage.push_back ({ Param::cabBlend, 0.5f }); break;

            // The equaliser's power with a band that makes it plain.
            case Param::cabEqBypass:      stage.push_back ({ Param::eq1k, 6.0f }); break;

            // The limiter only acts on a signal that reaches full scale.
            case Param::safeMode:         stage.push_back ({ Param::outputGain, 30.0f }); break;

            // One engine or two only differ for an input whose sides differ.
            case Param::monoStereoMode:   c.rightInput = 0.5f; break;

            default:
                if (startsWith (p, "amp7170"))
                    stage = { { Param::channelSwitch, 1.0f }, { Param::amp7170Gain, 0.0f } };
                break;
        }

        return c;
    }

    // Every automatable switch and choice in the table, each flipped between
    // its two positions, and the delay division between neighbouring and
    // between the farthest note lengths. The list is whole: each of these
    // changes what is heard in its stage (the test checks that too).
    std::vector<SwitchCase> switchCases()
    {
        std::vector<SwitchCase> list;

        for (int i = 0; i < ParameterSpec::numParameters; ++i)
        {
            const auto p = static_cast<Param> (i);
            const auto& d = ParameterSpec::descriptor (p);

            if (d.automation != ParameterSpec::Automation::automatable
                || (d.kind != ParameterSpec::Kind::boolean && d.kind != ParameterSpec::Kind::choice))
                continue;

            if (p == Param::delayRackDivision)
            {
                const Settings synced { { Param::channelSwitch, 0.0f }, { Param::delayRackOn, 1.0f }, { Param::delayRackSync, 1.0f } };
                list.push_back ({ p, 5.0f, 8.0f, synced });   // a quarter to an eighth
                list.push_back ({ p, 0.0f, 13.0f, synced });  // a whole note to a thirty-second
                continue;
            }

            list.push_back (switchCaseFor (p));
        }

        return list;
    }

    //==========================================================================
    // Changes known to click, and why: none now. An entry is skipped with its
    // cause as the reason, and goes once the cause is fixed. `longBlocksOnly`
    // marks a cause that only shows when a host block outlasts a ramp (2048
    // samples).
    struct KnownClick
    {
        Param id;
        bool longBlocksOnly;
        const char* cause;
    };

    constexpr std::array<KnownClick, 0> knownJumpClicks {};
    constexpr std::array<KnownClick, 0> knownFlipClicks {};

    template <size_t size>
    const char* knownClick (const std::array<KnownClick, size>& clicks, Param p, const HostSetup& host)
    {
        const auto* begin = clicks.data();
        const auto* end = begin + clicks.size();

        for (auto* k = begin; k != end; ++k)
            if (k->id == p && (! k->longBlocksOnly || host.block >= 2048))
                return k->cause;

        return nullptr;
    }

    //==========================================================================
    // A render's output from its first measured sample on, with the sample
    // before it, so that the step into the first measured sample counts too.
    struct Output
    {
        std::vector<float> channels[2];
        float before[2] {};

        int size() const { return (int) channels[0].size(); }

        // The largest sample-to-sample step over [start, end) on either side,
        // and where it is.
        std::pair<float, int> largestStep (int start, int end) const
        {
            float step = 0.0f;
            int at = start;

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& y = channels[ch];
                float previous = start == 0 ? before[ch] : y[(size_t) start - 1];

                for (int i = start; i < end; ++i)
                {
                    const float s = std::abs (y[(size_t) i] - previous);

                    if (s > step)
                    {
                        step = s;
                        at = i;
                    }

                    previous = y[(size_t) i];
                }
            }

            return { step, at };
        }

        float largestStepOverall() const { return largestStep (0, size()).first; }
    };

    // The RMS of the difference of two renders over [start, end), relative to the second one's.
    float relativeDifference (const Output& a, const Output& b, int start, int end)
    {
        double difference = 0.0, level = 0.0;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = start; i < end; ++i)
            {
                const double d = (double) a.channels[ch][(size_t) i] - b.channels[ch][(size_t) i];
                difference += d * d;
                level += (double) b.channels[ch][(size_t) i] * b.channels[ch][(size_t) i];
            }
        }

        return (float) std::sqrt (difference / juce::jmax (level, 1.0e-20));
    }

    // What a value or a path changed at once sounds like: the held renders of
    // the two ends taken in turn, the second from the first change on, and so on.
    Output changedAtOnce (const Output& first, const Output& second, int period)
    {
        Output result = first;

        for (int k = 0; k < numChanges; k += 2)
            for (int ch = 0; ch < 2; ++ch)
                std::copy (second.channels[ch].begin() + k * period,
                           second.channels[ch].begin() + juce::jmin (second.size(), (k + 1) * period),
                           result.channels[ch].begin() + k * period);

        return result;
    }

    // The largest step after each change of a render that changes every `period` samples, and where.
    std::vector<std::pair<float, int>> stepsAfterChanges (const Output& changing, int period)
    {
        std::vector<std::pair<float, int>> steps;

        for (int k = 0; k < numChanges; ++k)
        {
            const auto [step, at] = changing.largestStep (k * period, (k + 1) * period);
            steps.push_back ({ step, at - k * period });
        }

        return steps;
    }

    float allowedStep (float heldStep)
    {
        return stepRatioAllowed * heldStep + stepAllowance;
    }

    // Checks every change of a render that goes from `first` to `second` and
    // back every `period` samples against the held renders of both, and adds
    // one line per change to `report`. Returns the worst ratio to the held step.
    float expectNoStepBeyondHeld (const Output& changing, const Output& heldFirst, const Output& heldSecond, int period,
                                  double sampleRate, const juce::String& what, const juce::String& first,
                                  const juce::String& second, juce::String& report)
    {
        const float reference = juce::jmax (heldFirst.largestStepOverall(), heldSecond.largestStepOverall());
        const auto steps = stepsAfterChanges (changing, period);
        const auto atOnce = stepsAfterChanges (changedAtOnce (heldFirst, heldSecond, period), period);
        float worst = 0.0f;

        for (int k = 0; k < numChanges; ++k)
        {
            const auto& from = k % 2 == 0 ? first : second;
            const auto& to = k % 2 == 0 ? second : first;
            const auto [step, at] = steps[(size_t) k];
            const float ratio = step / juce::jmax (reference, stepAllowance);
            const auto when = juce::String (1000.0 * at / sampleRate, 1) + " ms after the change";
            worst = juce::jmax (worst, ratio);

            report << "\n  " << from << " to " << to << ": " << step << " at " << when << ", held " << reference << ", x"
                   << ratio << " (changed at once: x" << atOnce[(size_t) k].first / juce::jmax (reference, stepAllowance) << ")";

            EXPECT_LE (step, allowedStep (reference))
                << what << " from " << from << " to " << to << " steps by " << step << ", " << ratio
                << " times the held renders of both, " << when;
        }

        return worst;
    }
}

//==============================================================================
class ChordRenderFixture : public ProcessorFixture
{
protected:
    // Renders the chord at a host setup from a fresh prepare: the layout
    // defaults, then `stage`, then automate (-1); then settles, and runs
    // `measuredBlocks` more with automate (block) called before each, as a
    // host delivers automation between blocks.
    template <typename Automate>
    Output render (const HostSetup& host, const Settings& stage, Automate&& automate, int measuredBlocks, float rightInput = 1.0f)
    {
        processor->releaseResources();

        for (auto* parameter : processor->getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        for (const auto& [p, value] : stage)
            setValue (p, value);

        automate (-1);
        processor->prepareToPlay (host.sampleRate, host.block);

        juce::AudioBuffer<float> buffer (2, host.block);
        juce::MidiBuffer midi;
        Output result;
        int position = 0;

        for (auto& channel : result.channels)
            channel.reserve ((size_t) (measuredBlocks * host.block));

        for (int block = -blocksFor (host, settleSeconds); block < measuredBlocks; ++block)
        {
            if (block >= 0)
                automate (block);

            processor->serviceEditorTick();

            for (int i = 0; i < host.block; ++i)
            {
                const float x = chordSample (position++, host.sampleRate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x * rightInput);
            }

            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
            {
                const float* y = buffer.getReadPointer (ch);

                if (block >= 0)
                    result.channels[ch].insert (result.channels[ch].end(), y, y + host.block);
                else
                    result.before[ch] = y[host.block - 1];
            }
        }

        return result;
    }

    // A render with one parameter held at a normalised value throughout.
    Output renderHeld (const HostSetup& host, Param p, float normalised, int measuredBlocks)
    {
        return render (host, stageFor (p), [&] (int) { param (p).setValueNotifyingHost (normalised); }, measuredBlocks);
    }
};

//==============================================================================
class ParameterSweepTest : public ChordRenderFixture,
                           public ::testing::WithParamInterface<Param>
{
};

TEST_P (ParameterSweepTest, SweepStepsNoMoreThanTheHeldSettingsAround)
{
    const auto& host = hostSetups[0];
    const auto p = GetParam();
    const auto id = ParameterSpec::idOf (p);
    const int sweepBlocks = blocksFor (host, sweepSeconds);
    const int measured = 2 * sweepBlocks;
    constexpr int numPoints = (int) std::size (heldPoints);

    const auto blockSteps = [&] (const Output& r)
    {
        std::vector<float> steps;

        for (int block = 0; block < measured; ++block)
            steps.push_back (r.largestStep (block * host.block, (block + 1) * host.block).first);

        return steps;
    };

    std::vector<float> held;
    std::vector<Output> renders;

    for (const float point : heldPoints)
    {
        renders.push_back (renderHeld (host, p, point, measured));
        held.push_back (renders.back().largestStepOverall());
    }

    // The stage is really in the path: the parameter changes what is heard.
    const int lastBlock = (measured - 1) * host.block;
    const auto differs = [&] (int a, int b) { return relativeDifference (renders[(size_t) a], renders[(size_t) b], lastBlock, lastBlock + host.block); };
    EXPECT_GT (juce::jmax (differs (0, numPoints - 1), differs (0, numPoints / 2), differs (numPoints / 2, numPoints - 1)), 0.01f)
        << id << " does not change the sound in this setting";

    // Up over the first second, down over the next.
    const auto sweepValue = [sweepBlocks] (int block)
    {
        if (block < 0)
            return 0.0f;

        return juce::jlimit (0.0f, 1.0f, (float) juce::jmin (block, 2 * sweepBlocks - block) / (float) sweepBlocks);
    };

    const auto swept = blockSteps (render (host, stageFor (p), [&] (int block) { param (p).setValueNotifyingHost (sweepValue (block)); }, measured));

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

INSTANTIATE_TEST_SUITE_P (Processor, ParameterSweepTest, ::testing::ValuesIn (continuousParameters()),
                          [] (const auto& testInfo) { return std::string (ParameterSpec::idOf (testInfo.param)); });

//==============================================================================
struct JumpCase
{
    Param id;
    HostSetup host;
};

void PrintTo (const JumpCase& c, std::ostream* out)
{
    *out << ParameterSpec::idOf (c.id) << " at " << hostName (c.host);
}

class ParameterJumpTest : public ChordRenderFixture,
                          public ::testing::WithParamInterface<JumpCase>
{
};

TEST_P (ParameterJumpTest, JumpInOneBlockStepsNoMoreThanTheHeldSettingsAtBothEnds)
{
    const auto& host = GetParam().host;
    const auto p = GetParam().id;
    const auto what = juce::String (ParameterSpec::idOf (p)) + " at " + hostName (host);

    if (const auto* cause = knownClick (knownJumpClicks, p, host))
        GTEST_SKIP() << "clicks: " << cause;

    const int periodBlocks = blocksFor (host, changeSeconds);
    const int measured = numChanges * periodBlocks;
    juce::String report;
    float worstRatio = 0.0f;

    for (const auto& [first, second] : jumps)
    {
        const auto heldFirst = renderHeld (host, p, first, measured);
        const auto heldSecond = renderHeld (host, p, second, measured);
        const auto jumping = render (host, stageFor (p), [&, first = first, second = second] (int block)
                                     {
                                         const bool atSecond = block >= 0 && (block / periodBlocks) % 2 == 0;
                                         param (p).setValueNotifyingHost (atSecond ? second : first);
                                     }, measured);

        worstRatio = juce::jmax (worstRatio, expectNoStepBeyondHeld (jumping, heldFirst, heldSecond, periodBlocks * host.block,
                                                                     host.sampleRate, what, juce::String (first), juce::String (second), report));
    }

    RecordProperty ("worstStepRatio", juce::String (worstRatio, 3).toStdString());

    if (HasFailure())
        ADD_FAILURE() << what << ", every jump:" << report;
}

std::vector<JumpCase> jumpCases()
{
    std::vector<JumpCase> list;

    for (const auto p : continuousParameters())
        for (const auto& host : hostSetups)
            list.push_back ({ p, host });

    return list;
}

INSTANTIATE_TEST_SUITE_P (Processor, ParameterJumpTest, ::testing::ValuesIn (jumpCases()),
                          [] (const auto& testInfo) { return std::string (ParameterSpec::idOf (testInfo.param.id)) + "_" + hostName (testInfo.param.host); });

//==============================================================================
// The jump check can fail: the output level jumping between the same two
// settings at once, as an unsmoothed gain would, steps far beyond the held
// renders at every change, at every host setup.
class ClickCheckTest : public ChordRenderFixture,
                       public ::testing::WithParamInterface<HostSetup>
{
};

TEST_P (ClickCheckTest, AGainAppliedAtOnceIsCaught)
{
    const auto& host = GetParam();
    const int periodBlocks = blocksFor (host, changeSeconds);
    const int period = periodBlocks * host.block;
    const int measured = numChanges * periodBlocks;
    const auto heldFirst = renderHeld (host, Param::outputGain, 0.25f, measured);
    const auto heldSecond = renderHeld (host, Param::outputGain, 0.75f, measured);
    const float allowed = allowedStep (juce::jmax (heldFirst.largestStepOverall(), heldSecond.largestStepOverall()));

    for (const auto& [step, at] : stepsAfterChanges (changedAtOnce (heldFirst, heldSecond, period), period))
    {
        EXPECT_GT (step, allowed) << "a level jump at " << hostName (host) << " passes as smooth";
        EXPECT_EQ (at, 0) << "a level jump at " << hostName (host) << " steps most where it did not jump";
    }
}

INSTANTIATE_TEST_SUITE_P (Processor, ClickCheckTest, ::testing::ValuesIn (hostSetups),
                          [] (const auto& testInfo) { return hostName (testInfo.param); });

//==============================================================================
struct FlipCase
{
    SwitchCase flip;
    HostSetup host;
};

void PrintTo (const FlipCase& c, std::ostream* out)
{
    PrintTo (c.flip, out);
    *out << " at " << hostName (c.host);
}

class SwitchFlipTest : public ChordRenderFixture,
                       public ::testing::WithParamInterface<FlipCase>
{
};

TEST_P (SwitchFlipTest, FlipStepsNoMoreThanTheHeldPositions)
{
    const auto& host = GetParam().host;
    const auto& c = GetParam().flip;
    const auto what = juce::String (ParameterSpec::idOf (c.id)) + " at " + hostName (host);

    if (const auto* cause = knownClick (knownFlipClicks, c.id, host))
        GTEST_SKIP() << "clicks: " << cause;

    const int periodBlocks = blocksFor (host, changeSeconds);
    const int measured = numChanges * periodBlocks;

    const auto renderWith = [&] (auto valueAt)
    {
        return render (host, c.stage, [&] (int block) { setValue (c.id, valueAt (block)); }, measured, c.rightInput);
    };

    const auto heldFrom = renderWith ([&] (int) { return c.from; });
    const auto heldTo = renderWith ([&] (int) { return c.to; });
    const auto flipping = renderWith ([&] (int block) { return block >= 0 && (block / periodBlocks) % 2 == 0 ? c.to : c.from; });

    // The switch is really in the path here: its two positions sound different.
    const int window = measured * host.block;
    EXPECT_GT (relativeDifference (heldFrom, heldTo, window - window / 4, window), c.audibleDifference)
        << what << ": " << c.from << " and " << c.to << " sound the same in this setting";

    juce::String report;
    const float worstRatio = expectNoStepBeyondHeld (flipping, heldFrom, heldTo, periodBlocks * host.block, host.sampleRate,
                                                     what, juce::String (c.from), juce::String (c.to), report);

    RecordProperty ("worstStepRatio", juce::String (worstRatio, 3).toStdString());

    if (HasFailure())
        ADD_FAILURE() << what << ", every flip:" << report;
}

std::vector<FlipCase> flipCases()
{
    std::vector<FlipCase> list;

    for (const auto& c : switchCases())
        for (const auto& host : hostSetups)
            list.push_back ({ c, host });

    return list;
}

INSTANTIATE_TEST_SUITE_P (Processor, SwitchFlipTest, ::testing::ValuesIn (flipCases()),
                          [] (const auto& info)
                          {
                              auto name = std::string (ParameterSpec::idOf (info.param.flip.id));

                              if (info.param.flip.id == Param::delayRackDivision)
                                  name += "_" + std::to_string ((int) info.param.flip.from) + "to" + std::to_string ((int) info.param.flip.to);

                              return name + "_" + hostName (info.param.host);
                          });
