#pragma once

#include "LinearRamp.h"

// A ramp read once per block: its first and last sample values, with the
// samples between taken on the straight line through them. A ramp that reaches
// its target inside the block is thus heard as one straight segment. Reading
// advances the ramp by the whole block. Audio thread; no allocation.
struct RampEnds
{
    float first = 0.0f;
    float last = 0.0f;
    float slope = 0.0f; // per sample

    static RampEnds read (LinearRamp& ramp, int numSamples) noexcept
    {
        RampEnds ends;

        if (numSamples <= 0)
        {
            ends.first = ends.last = ramp.getCurrentValue();
            return ends;
        }

        ends.first = ramp.getNextValue();

        if (numSamples > 1)
        {
            ramp.skip (numSamples - 2);
            ends.last = ramp.getNextValue();
            ends.slope = (ends.last - ends.first) / (float) (numSamples - 1);
        }
        else
        {
            ends.last = ends.first;
        }

        return ends;
    }

    float at (int sample) const noexcept   { return first + slope * (float) sample; }
    float average() const noexcept         { return 0.5f * (first + last); }
};
