#pragma once

#include "ParameterTable.h"

#include <array>

// The parameters whose raw values the processor's own audio-thread code reads
// every chunk, without going through the snapshot. The order is the table's
// own (amplifier entries in 777/7170 pairs, the reverb switch before the
// developer rows) and the processor indexes it with RawParameter.
namespace RawParameter
{
    constexpr int numEntries = 120;

    // Named slots the processor reads by position.
    enum Index : int
    {
        inputGain = 0,
        tabBypassPedals = 1, tabBypassAmp = 2, tabBypassCab = 3, tabBypassSfx = 4,
        unmudOn = 5, unmudThresh = 6, monoStereoMode = 7, cabEqBypass = 8,
        cabEqHPF = 9, cabEqLPF = 10,
        eq60 = 11, // eight bands, 11 to 18
        kleanSagOn = 19, amp7170SagOn = 20,
        kleanHPF = 21, amp7170HPF = 22,
        kleanBright = 23, amp7170Bright = 24,
        ampKleanOutput = 25, amp7170Output = 26,
        cab1Index = 27, cab2Index = 28,
        cab1Delay = 29, cab2Delay = 30,
        firstDelayRack = 31,   // 31 to 40
        firstReverbRack = 41,  // 41 to 47
        firstReverbDev = 48,   // 48 to 113
        reverbRackDevAudibleLengthDebug = 114,
        firstChorusRack = 115  // 115 to 119
    };

    constexpr std::array<Param, numEntries> order {{
        Param::inputGain,
        Param::tabBypassPedals, Param::tabBypassAmp, Param::tabBypassCab, Param::tabBypassSfx,
        Param::unmudOn,
        Param::unmudThresh,
        Param::monoStereoMode,
        Param::cabEqBypass,
        Param::cabEqHPF, Param::cabEqLPF,
        Param::eq60, Param::eq125, Param::eq250, Param::eq500, Param::eq1k, Param::eq2k, Param::eq4k, Param::eq8k,
        Param::kleanSagOn, Param::amp7170SagOn,
        Param::kleanHPF, Param::amp7170HPF,
        Param::kleanBright, Param::amp7170Bright,
        Param::ampKleanOutput, Param::amp7170Output,
        Param::cab1Index, Param::cab2Index,
        Param::cab1Delay, Param::cab2Delay,
        Param::delayRackSync, Param::delayRackTime, Param::delayRackDivision, Param::delayRackFeedback,
        Param::delayRackModMode, Param::delayRackModDepth, Param::delayRackStereoMode, Param::delayRackMix,
        Param::delayRackLevel, Param::delayRackOn,
        Param::reverbRackPredelay, Param::reverbRackDecay, Param::reverbRackShimmer, Param::reverbRackHpf,
        Param::reverbRackLpf, Param::reverbRackMix, Param::reverbRackOn,
       #define QORVANE_RAW_DEV(X, id, ...) Param::id,
        QORVANE_REVERB_DEV_PARAMETERS (QORVANE_RAW_DEV, _)
       #undef QORVANE_RAW_DEV
        Param::reverbRackDevAudibleLengthDebug,
        Param::chorusRackRate, Param::chorusRackDepth, Param::chorusRackMix, Param::chorusRackPrePost, Param::chorusRackOn,
    }};
}
