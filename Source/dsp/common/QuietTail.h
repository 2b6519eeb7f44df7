#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

// Ends a feedback unit's tail in exact silence. The rounding that keeps
// denormals out of a reverb's loops leaves a dead band in which a tiny cycle
// can run for ever; a delay's echoes fade geometrically for minutes before
// they underflow. Once a unit's input and output have both stayed below
// -120 dBFS for longer than its longest loop, whatever its state still holds
// can no longer be heard, and the unit clears it: from then on a silent input
// gives exact zeros. While anything is played nothing changes.
//
// The cycle in the dead band is not bound to stay under -120 dBFS: a short
// room with a long decay keeps one near -110 dBFS. A unit that knows how fast
// its loop falls says so, and is then also cleared once its input has stayed
// quiet for as long as the loop needs to bring the loudest output it gave
// since then below -120 dBFS: what still sounds after that is the cycle, at
// whatever level it runs, and no longer the tail.
//
// Audio thread only; no allocation.
class QuietTail
{
public:
    static constexpr float quietLevel = 1.0e-6f;   // -120 dBFS

    // After a block: the peaks of the unit's input and output over it, and
    // the samples both must stay quiet before the state is cleared (at least
    // the unit's longest loop). True once per quiet stretch: clear it now.
    bool settle (float inputPeak, float outputPeak, int numSamples, int holdSamples) noexcept
    {
        return settle (inputPeak, outputPeak, numSamples, holdSamples, 0.0);
    }

    // The same for a unit whose loop brings any state it holds down tenfold
    // (20 dB) within samplesPerTenfoldFall samples; 0 for a loop that does
    // not fall (a frozen reverb), which only the rule above clears. By this
    // rule a stir after a clear is cleared again once its own fall is over.
    bool settle (float inputPeak, float outputPeak, int numSamples, int holdSamples,
                 double samplesPerTenfoldFall) noexcept
    {
        if (! (inputPeak <= quietLevel))
        {
            reset();
            return false;
        }

        quietInputSamples = std::min (quietInputSamples + numSamples, holdLimit);

        if (outputPeak <= quietLevel)
        {
            quietSamples = std::min (quietSamples + numSamples, holdLimit);
        }
        else
        {
            quietSamples = 0;
            cleared = false;
        }

        // The peak may lie anywhere in the block: counting from its end
        // leaves the loop more time, never less.
        if (outputPeak > loudest)
        {
            loudest = outputPeak;
            sinceLoudest = 0;
        }
        else
        {
            sinceLoudest = std::min (sinceLoudest + numSamples, holdLimit);
        }

        if (quietInputSamples < holdSamples)
            return false;

        // After a clear only the fall rule clears again: a faint input can stir
        // the unit below -120 dBFS and leave it cycling there.
        if ((! cleared && quietSamples >= holdSamples) || hasFallen (samplesPerTenfoldFall))
        {
            // What a faint input stirs up afterwards is measured afresh: its
            // own fall decides the next clear, not the tail just cleared.
            cleared = true;
            loudest = 0.0f;
            sinceLoudest = 0;
            return true;
        }

        return false;
    }

    // The samples within which a loop that keeps at most loopGain of what it
    // holds on each pass of samplesPerPass brings it down tenfold; 0 for a
    // loop that does not fall.
    static double samplesPerTenfoldFall (double loopGain, double samplesPerPass) noexcept
    {
        if (! (loopGain < 1.0))
            return 0.0;

        const double passes = loopGain > 0.0 ? std::log (10.0) / -std::log (loopGain) : 1.0;
        return passes * samplesPerPass;
    }

    void reset() noexcept
    {
        quietSamples = quietInputSamples = sinceLoudest = 0;
        loudest = 0.0f;
        cleared = false;
    }

    // The largest magnitude over the first numChannels channels of a block.
    static float peakOf (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        float peak = 0.0f;

        // A block without samples may have no channel pointers to read.
        if (block.getNumSamples() == 0)
            return peak;

        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (block.getChannelPointer (c), (int) block.getNumSamples());
            peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
        }

        return peak;
    }

private:
    static constexpr int holdLimit = 1 << 30;

    // A block's peak can miss a little of what the loop holds: the fall is
    // counted from twice the loudest peak.
    static constexpr float fallMargin = 2.0f;

    bool hasFallen (double samplesPerTenfoldFall) const noexcept
    {
        // Nothing heard since the last clear leaves nothing to bring down.
        if (! (samplesPerTenfoldFall > 0.0) || ! (loudest > 0.0f) || ! std::isfinite (loudest))
            return false;

        // At least one tenfold fall, so that a stir far below -120 dBFS is not
        // cleared block after block.
        const double tenfolds = std::max (1.0, std::log10 ((double) fallMargin * (double) loudest / (double) quietLevel));
        return (double) sinceLoudest >= samplesPerTenfoldFall * tenfolds;
    }

    int quietSamples = 0;        // input and output both quiet
    int quietInputSamples = 0;
    int sinceLoudest = 0;        // since the block with the loudest output of the quiet stretch
    float loudest = 0.0f;
    bool cleared = false;
};
