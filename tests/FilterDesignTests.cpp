#include "dsp/common/FilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Every biquad shape the product designs, asked for frequencies past half the
// rate of a low session (the delay's 7 kHz at 8 kHz, a 20 kHz corner at a
// validator's 1,234.5678 Hz): the design is made below Nyquist, so its poles
// stay inside the unit circle.
TEST (FilterDesign, EveryShapePastHalfTheRateStaysStable)
{
    using Design = std::function<std::array<float, 6> (double, float)>;
    constexpr float q = 0.707f, boost = 4.0f, cut = 0.25f;

    const std::pair<const char*, Design> shapes[] {
        { "high-pass", [] (double rate, float hz) { return FilterDesign::makeHighPass (rate, hz, q); } },
        { "low-pass", [] (double rate, float hz) { return FilterDesign::makeLowPass (rate, hz, q); } },
        { "band-pass", [] (double rate, float hz) { return FilterDesign::makeBandPass (rate, hz, q); } },
        { "peak, boost", [] (double rate, float hz) { return FilterDesign::makePeakFilter (rate, hz, q, boost); } },
        { "peak, cut", [] (double rate, float hz) { return FilterDesign::makePeakFilter (rate, hz, q, cut); } },
        { "low shelf", [] (double rate, float hz) { return FilterDesign::makeLowShelf (rate, hz, q, boost); } },
        { "high shelf", [] (double rate, float hz) { return FilterDesign::makeHighShelf (rate, hz, q, cut); } },
    };

    for (const double rate : { 1234.5678, 8000.0, 11025.0, 14000.0 })
    {
        for (const float hz : { 7000.0f, 20000.0f })
        {
            for (const auto& [name, design] : shapes)
            {
                const auto c = design (rate, hz);
                const float a1 = c[4] / c[3], a2 = c[5] / c[3];
                const bool finite = std::isfinite (a1) && std::isfinite (a2);

                // z^2 + a1 z + a2 has both roots inside the unit circle.
                EXPECT_TRUE (finite && std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2)
                    << name << ", " << hz << " Hz at " << rate << " Hz: a1 " << a1 << ", a2 " << a2;
            }
        }
    }
}
