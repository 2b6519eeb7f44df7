#pragma once

#include <benchmark/benchmark.h>

// Reports a case's cost the way audio developers read it: the fraction of one
// core that processing audio of this length takes, and how many times faster
// than real time it runs. Call after the timing loop with the number of audio
// seconds one iteration processes.
inline void reportAudioCost (benchmark::State& state, double audioSecondsPerIteration)
{
    const double audioSeconds = audioSecondsPerIteration * (double) state.iterations();

    // The loop's CPU time is known only after it ends, so the counters are rates:
    // kIsRate divides by the measured seconds.
    state.counters["realtime_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["core_fraction"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
