#include "SfxRackTestSupport.h"

using namespace RackTest;

namespace
{
    // A peak of the cross-correlation: lag and normalised value with its sign.
    struct Tap { double lag; double gain; };

    Tap tapNear (const std::vector<float>& reference, const std::vector<float>& y, int from, int to)
    {
        double energy = 0.0;
        for (float v : reference)
            energy += (double) v * v;

        double bestLag = from, best = 0.0;

        for (int lag = from; lag <= to; ++lag)
        {
            double sum = 0.0;
            for (size_t i = 0; i + (size_t) lag < y.size(); ++i)
                sum += (double) reference[i] * y[i + (size_t) lag];

            if (std::abs (sum) > std::abs (best))
            {
                best = sum;
                bestLag = lag;
            }
        }

        return { bestLag, best / energy };
    }
}

//==============================================================================
// Each voice is a tap at its centre delay (25 ms left, 25.9 ms right) and a
// recirculation one delay and a sample later with the sign turned and the
// voice's feedback (0.25 left, 0.3 right) as its size.
TEST (ChorusRackUnit, VoicesTapAtTheirDelaysAndSigns)
{
    Host host;
    host.snapshot.chorusRackOn = true;
    host.snapshot.chorusRackRate = 0.0f;
    host.snapshot.chorusRackDepth = 0.0f;
    host.snapshot.chorusRackMix = 1.0f;

    std::vector<float> input ((size_t) samples (0.5), 0.0f);
    addBurst (input, samples (0.2), 1000.0, 0.5f);
    auto [left, right] = host.runMono (input);

    std::vector<float> reference ((size_t) samples (0.5), 0.0f);
    addBurst (reference, 0, 1000.0, 0.5f);

    struct Expected { const std::vector<float>* channel; double firstLag, secondLag, secondGain; const char* name; };

    for (const auto& e : { Expected { &left, 1200.0, 2401.0, -0.25, "left" },
                           Expected { &right, 1243.2, 2487.4, -0.3, "right" } })
    {
        const int origin = samples (0.2);
        const auto first = tapNear (reference, *e.channel, origin + 1100, origin + 1350);
        const auto second = tapNear (reference, *e.channel, origin + 2300, origin + 2600);

        EXPECT_NEAR (first.lag - origin, e.firstLag, 1.0) << e.name;
        EXPECT_GT (first.gain, 0.8) << e.name;
        EXPECT_NEAR (second.lag - origin, e.secondLag, 1.5) << e.name;
        EXPECT_NEAR (second.gain / first.gain, e.secondGain, 0.03) << e.name;
    }
}

// Switching on primes the voices for 64 ms, past the first return of their
// feedback: until then the output is the input.
TEST (ChorusRackUnit, SwitchingOnLeavesTheInputAloneWhileWarmingUp)
{
    Host host;
    host.snapshot.chorusRackMix = 1.0f;
    const auto input = noise (0.3, 0.5f, 31);
    auto [left, right] = host.runWith (input, input, [&] (int) { host.snapshot.chorusRackOn = true; });

    const int warmUp = (int) std::lround (0.064 * rate);

    for (int i = 0; i < (warmUp / block) * block; ++i)
        ASSERT_EQ (left[(size_t) i], input[(size_t) i]) << i;

    EXPECT_GT (std::abs (left[(size_t) samples (0.2)] - input[(size_t) samples (0.2)]), 0.0f);
}

// A mono input gets a thinner smear of the right wet channel than a stereo one.
TEST (ChorusRackUnit, SmearFollowsTheInputsWidth)
{
    for (const bool stereo : { false, true })
    {
        Host host;
        host.snapshot.chorusRackOn = true;
        const auto left = noise (0.2, 0.5f, 32);
        const auto right = stereo ? noise (0.2, 0.5f, 33) : left;
        host.runWith (left, right, [] (int) {});
        EXPECT_FLOAT_EQ (host.rack.getChorus().getSmearTarget(), stereo ? 0.2f : 0.05f);
    }
}

// A change of placement fades the chorus out (35 ms), holds it silent (49 ms)
// and fades it in at the new place: during the hold the output is the input.
TEST (ChorusRackUnit, PlacementChangeFadesOutHoldsAndFadesIn)
{
    Host host;
    host.snapshot.chorusRackOn = true;
    host.snapshot.chorusRackMix = 0.6f;
    const auto input = noise (1.5, 0.5f, 34);
    const int changeAt = samples (1.0);
    auto [left, right] = host.runWith (input, input, [&] (int start) { host.snapshot.chorusRackPrePost = start < changeAt; });

    const int holdFrom = changeAt + samples (0.035) + 2 * block;
    const int holdTo = changeAt + samples (0.035 + 0.049);

    for (int i = holdFrom; i < holdTo; ++i)
        ASSERT_EQ (left[(size_t) i], input[(size_t) i]) << i;

    EXPECT_FALSE (host.rack.getChorus().isPlacementPost());
    EXPECT_GT (std::abs (left[(size_t) samples (1.4)] - input[(size_t) samples (1.4)]), 0.0f);
    EXPECT_LE (largestStep (left, changeAt - block, samples (0.3)), 1.2f * largestStep (left, samples (0.5), samples (0.4)));
}

// Switched on from silence the chorus starts cleared, and a placement changed
// while it was off applies at once: the wet signal is heard from the end of
// the warm-up (64 ms) and its fade (20 ms), not after a placement cycle.
TEST (ChorusRackUnit, SwitchingOnFromSilenceStartsClearedAtItsPlace)
{
    Host host;
    host.snapshot.chorusRackMix = 1.0f;
    const auto input = sine (440.0, 2.0, 0.5f);
    const int offAt = samples (0.5), onAt = samples (1.0);

    auto [left, right] = host.runWith (input, input, [&] (int start)
    {
        host.snapshot.chorusRackOn = start < offAt || start >= onAt;
        host.snapshot.chorusRackPrePost = start < offAt;    // moved to "Pre" while off
    });

    double wet = 0.0;
    for (int i = onAt + samples (0.066); i < onAt + samples (0.084); ++i)
        wet += std::abs (left[(size_t) i] - input[(size_t) i]);

    EXPECT_GT (wet / samples (0.018), 0.05);
    EXPECT_FALSE (host.rack.getChorus().isPlacementPost());
}
