#include "dsp/rack/RackFilters.h"

#include <gtest/gtest.h>

#include <cmath>

// The rack's state-variable filter asked for a cutoff past half the rate (the
// delay's 7 kHz echo filter in a session at 8 kHz or below, or right at half
// of 14 kHz): it holds the cutoff below Nyquist itself, so its impulse
// response stays finite and bounded, on the low-pass and the high-pass output.
TEST (RackSvf, ACutoffPastHalfTheRateGivesABoundedImpulseResponse)
{
    constexpr float cutoffHz = 7000.0f;
    constexpr float resonance = 0.707f;
    constexpr double seconds = 2.0;

    for (const double rate : { 1234.5678, 8000.0, 14000.0 })
    {
        for (const bool highPass : { false, true })
        {
            RackSvf filter;
            filter.setCutoff (rate, cutoffHz, resonance);
            filter.reset();

            const int length = (int) std::ceil (seconds * rate);
            int firstBad = -1;
            float largest = 0.0f;

            for (int i = 0; i < length; ++i)
            {
                const float x = i == 0 ? 1.0f : 0.0f;
                const float y = highPass ? filter.processHighPass (x) : filter.process (x);

                if (firstBad < 0 && ! (std::isfinite (y) && std::abs (y) <= 1.0f))
                    firstBad = i;

                if (std::isfinite (y))
                    largest = std::max (largest, std::abs (y));
            }

            EXPECT_EQ (firstBad, -1) << rate << " Hz, " << (highPass ? "high-pass" : "low-pass") << ", largest finite sample " << largest;
        }
    }
}
