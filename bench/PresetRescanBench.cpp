#include "presets/PresetNames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

// What one rescan of the preset folder costs the message thread: the listing
// and the check that each listed name resolves to its own file, as the preset
// list makes them when the editor opens, each time the list opens, after a
// delete and twice per save. Each case is a folder a collector has: presets by
// the thousand, copied from another system with the extension in capitals, or
// spread over many banks. A rescan must stay within 100 ms of one core here,
// or the editor freezes visibly.
namespace
{
    namespace vp = vyrnox::presets;

    constexpr double budgetMs = 100.0;

    struct Shape
    {
        int banks;          // 0: every preset in User
        int presetsPerBank;
        const char* extension;
    };

    constexpr Shape shapes[] {
        { 0, 2000, ".VYR" },   // 2,000 presets in User, extension in capitals
        { 200, 10, ".vyr" },   // 200 banks of 10
    };

    void makePresetFolder (const juce::File& root, const Shape& shape)
    {
        const auto write = [] (const juce::File& folder, int count, const char* extension)
        {
            folder.createDirectory();

            for (int i = 0; i < count; ++i)
                folder.getChildFile ("Preset " + juce::String (i + 1).paddedLeft ('0', 4) + extension).replaceWithText ("x");
        };

        if (shape.banks == 0)
        {
            write (root.getChildFile ("User"), shape.presetsPerBank, shape.extension);
            return;
        }

        for (int b = 0; b < shape.banks; ++b)
            write (root.getChildFile ("Bank " + juce::String (b + 1).paddedLeft ('0', 3)), shape.presetsPerBank, shape.extension);
    }

    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    void presetRescan (benchmark::State& state)
    {
        const auto& shape = shapes[(size_t) state.range (0)];
        const juce::TemporaryFile temporary;
        const auto root = temporary.getFile();
        makePresetFolder (root, shape);

        const int expected = std::max (1, shape.banks) * shape.presetsPerBank;
        double worstMs = 0.0;

        for (auto _ : state)
        {
            const auto start = threadCpuMs();

            // The rescan's own reading of the folders answers the check too.
            const vp::PresetFolders folders (root);
            juce::StringArray names;
            vp::listPresetFiles (folders, ".vyr", names, [] (const juce::String& name, const vp::PresetFolders& read)
            {
                return vp::resolvePresetName (read, name);
            });

            worstMs = std::max (worstMs, threadCpuMs() - start);

            if (names.size() != expected)
            {
                state.SkipWithError ("the rescan did not list every preset");
                break;
            }
        }

        root.deleteRecursively();

        state.counters["presets"] = expected;
        state.counters["worst_cpu_ms"] = worstMs;
        state.counters["budget_ms"] = budgetMs;
        state.counters["within_budget"] = worstMs <= budgetMs ? 1.0 : 0.0;

        if (worstMs > budgetMs)
            state.SetLabel ("MISS: over the budget");
    }
}

// shape: 0 2,000 ".VYR" presets in User, 1 200 banks of 10 ".vyr" presets.
BENCHMARK (presetRescan)
    ->ArgName ("shape")->DenseRange (0, 1)
    ->Unit (benchmark::kMillisecond)->Iterations (3);

namespace
{
    // What one name costs when the program looks it up on its own (a ">"
    // step does twice, a load, a save and the delete check once or more): a
    // name spelled as on disk in a User folder of 10,000 presets. Within 1 ms
    // of one core, as one look at one file was before folders were read.
    void presetResolve (benchmark::State& state)
    {
        constexpr double resolveBudgetMs = 1.0;
        constexpr Shape collection { 0, 10000, ".vyr" };

        const juce::TemporaryFile temporary;
        const auto root = temporary.getFile();
        makePresetFolder (root, collection);

        const juce::String name ("User/Preset 5000");
        const auto expected = root.getChildFile ("User/Preset 5000.vyr");
        double worstMs = 0.0;

        for (auto _ : state)
        {
            const auto start = threadCpuMs();
            const auto file = vp::resolvePresetName (vp::PresetFolders (root), name);
            worstMs = std::max (worstMs, threadCpuMs() - start);

            if (file != expected)
            {
                state.SkipWithError ("the name did not resolve to its file");
                break;
            }
        }

        root.deleteRecursively();

        state.counters["presets"] = collection.presetsPerBank;
        state.counters["worst_cpu_ms"] = worstMs;
        state.counters["budget_ms"] = resolveBudgetMs;
        state.counters["within_budget"] = worstMs <= resolveBudgetMs ? 1.0 : 0.0;

        if (worstMs > resolveBudgetMs)
            state.SetLabel ("MISS: over the budget");
    }
}

BENCHMARK (presetResolve)->Unit (benchmark::kMicrosecond)->Iterations (200);
