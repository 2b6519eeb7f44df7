/*
 * Turns the parameter tree's raw atomic values into a ParameterSnapshot. sourceParameters expands
 * the field list with macros that emit only parameters, in the order the Source enum is built, so
 * each table entry names the parameter behind the same Source. update resets the record, keeps the
 * pointer table that resolvePointers found, reads the amplifier model switch, then converts every
 * field by its type, falling back to the field's default.
 */
#include "ParameterSnapshot.h"

#include <algorithm>
#include <cmath>

namespace
{
    // A raw value, or nothing when the parameter is missing or not finite.
    inline bool readRaw (const std::atomic<float>* pointer, float& value) noexcept
    {
        if (pointer == nullptr)
            return false;

        // Relaxed loads order nothing between parameters, so one update can mix values from before
        // and after a concurrent host change.
        value = pointer->load (std::memory_order_relaxed);
        return std::isfinite (value);
    }

    inline void convert (float raw, float& field) noexcept    { field = raw; }
    inline void convert (float raw, bool& field) noexcept     { field = raw > 0.5f; }
    // Nearest integer, an exact half to the even neighbour (the default FP rounding mode).
    inline void convert (float raw, int32_t& field) noexcept
    {
        constexpr float limit = 1.0e9f; // keeps the cast defined for absurd raw values
        // For example 2.5 rounds to 2 and 3.5 to 4; a raw 5e9 is first clamped to 1e9.
        field = static_cast<int32_t> (std::nearbyint (std::clamp (raw, -limit, limit)));
    }

    template <typename Field>
    inline void read (const std::atomic<float>* pointer, Field& field, Field fallback) noexcept
    {
        float raw = 0.0f;

        if (readRaw (pointer, raw))
            convert (raw, field);
        else
            field = fallback;
    }
}

const std::array<Param, ParameterSnapshot::numSources>& ParameterSnapshot::sourceParameters()
{
    // Built on the first call as a function-local static; an amplifier field adds two entries, 777
    // then 7170, and a P field none, exactly as the Source enum does.
    static const std::array<Param, numSources> table {{
       #define QORVANE_SOURCE_F(type, field, def, param) Param::param,
       #define QORVANE_SOURCE_A(type, field, def, p777, p7170) Param::p777, Param::p7170,
       #define QORVANE_SOURCE_K(field) Param::field,
       #define QORVANE_SOURCE_P(type, field, def)
        QORVANE_SNAPSHOT_FIELDS (QORVANE_SOURCE_F, QORVANE_SOURCE_A, QORVANE_SOURCE_K, QORVANE_SOURCE_P)
       #undef QORVANE_SOURCE_F
       #undef QORVANE_SOURCE_A
       #undef QORVANE_SOURCE_K
       #undef QORVANE_SOURCE_P
    }};

    return table;
}

void ParameterSnapshot::resolvePointers (juce::AudioProcessorValueTreeState& tree)
{
    if (pointersResolved)
        return;

    const auto& sources = sourceParameters();

    for (size_t i = 0; i < sources.size(); ++i)
        parameterPointers[i] = tree.getRawParameterValue (ParameterSpec::idOf (sources[i]));

    pointersResolved = true;
}

void ParameterSnapshot::update (juce::AudioProcessorValueTreeState& tree) noexcept
{
    const auto keptResolved = pointersResolved;
    // The reset would wipe the pointer table and the resolved flag; restoring them keeps later
    // updates from redoing every ID lookup.
    const auto keptPointers = parameterPointers;
    *this = ParameterSnapshot();
    pointersResolved = keptResolved;
    parameterPointers = keptPointers;

    resolvePointers (tree);

    const auto pointer = [this] (Source s) { return parameterPointers[static_cast<size_t> (s)]; };

    // The model switch picks between the two parameters of every amplifier field,
    // so it is read first; a missing or broken switch means the 7170.
    bool use7170 = true;
    read (pointer (Source::channelSwitch), use7170, true);

   #define QORVANE_READ_F(type, field, def, param) read (pointer (Source::field), field, static_cast<type> (def));
   // Token pasting picks the Source: for ampBass, ampBass7170 when use7170 is true, else
   // ampBass777.
   #define QORVANE_READ_A(type, field, def, p777, p7170) \
        read (pointer (use7170 ? Source::field##7170 : Source::field##777), field, static_cast<type> (def));
   // channelSwitch records the model that was actually read, so it is true when the switch was
   // missing.
   #define QORVANE_READ_K(field) field = use7170;
   #define QORVANE_READ_P(type, field, def)
    QORVANE_SNAPSHOT_FIELDS (QORVANE_READ_F, QORVANE_READ_A, QORVANE_READ_K, QORVANE_READ_P)
   #undef QORVANE_READ_F
   #undef QORVANE_READ_A
   #undef QORVANE_READ_K
   #undef QORVANE_READ_P
}
