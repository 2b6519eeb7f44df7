#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

// Ends a feedback unit's tail in exact silence. The rounding that keeps
// denormals out of a reverb's loops leaves a dead band in which a tiny cycle
// can run for ever (near -140 dBFS); a delay's echoes fade geometrically for
// minutes before they underflow. Once a unit's input and output have both
// stayed below -120 dBFS for longer than its longest loop, whatever its state
// still holds can no longer be heard, and the unit clears it: from then on a
// silent input gives exact zeros. While anything is played nothing changes.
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
        if (! (inputPeak <= quietLevel && outputPeak <= quietLevel))
        {
            quietSamples = 0;
            cleared = false;
            return false;
        }

        if (cleared)
            return false;

        quietSamples = std::min (quietSamples + numSamples, holdLimit);

        if (quietSamples < holdSamples)
            return false;

        cleared = true;
        return true;
    }

    void reset() noexcept
    {
        quietSamples = 0;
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

    int quietSamples = 0;
    bool cleared = false;
};
