#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// The snapshot's fields in declaration order.
//   F (type, field, default, parameter)          read from one parameter
//   A (type, field, default, param777, param7170) read from the selected amplifier model's parameter
//   K (field)                                     the model switch itself (read first)
//   P (type, field, default)                      written by the processor after each update
#define QORVANE_SNAPSHOT_DEV_FIELD(F, id, name, lo, hi, step, def, snapDef, text) F (float, id, snapDef, id)

#define QORVANE_SNAPSHOT_FIELDS(F, A, K, P) \
    F (float,   inputGain,                 0.0f,    inputGain) \
    A (float,   ampVol1OrGain,             5.0f,    kleanVol1,        amp7170Gain) \
    A (float,   ampVol2OrBloom,            5.0f,    kleanVol2,        amp7170Bloom) \
    A (float,   ampBass,                   5.0f,    kleanBass,        amp7170Bass) \
    A (float,   ampMid,                    5.0f,    kleanMid,         amp7170Mid) \
    A (float,   ampTreble,                 5.0f,    kleanTreble,      amp7170Treble) \
    A (float,   ampMaster,                 5.0f,    kleanMaster,      amp7170Master) \
    P (float,   ampSagAmount,              0.0f) \
    A (float,   ampPresence,               5.0f,    kleanPresence,    amp7170Presence) \
    A (float,   ampDepth,                  5.0f,    kleanDepth,       amp7170Depth) \
    F (float,   outputGain,                0.0f,    outputGain) \
    F (float,   gateThreshold,             0.0f,    gateThreshold) \
    A (bool,    ampBright,                 false,   kleanBright,      amp7170Bright) \
    K (channelSwitch) \
    A (bool,    ampHpf,                    true,    kleanHPF,         amp7170HPF) \
    F (bool,    tsDriveMode,               false,   tsDriveMode) \
    F (bool,    overdrivePedalVintageMode, false,   overdrivePedalVintageMode) \
    F (bool,    dynaCompMode,              false,   dynaCompMode) \
    A (bool,    ampPowerAmp6L6,            true,    kleanPowerAmp6L6, amp7170PowerAmp6L6) \
    A (bool,    ampDjent,                  false,   kleanDjent,       amp7170Djent) \
    F (float,   hpfInputNew,               140.0f,  hpfInputNew) \
    F (float,   preampLowPassFreq,         7500.0f, preampLowPassFreq) \
    F (float,   preampHighPassFreq,        150.0f,  preampHighPassFreq) \
    P (float,   ampKleanOutput,            0.0f) \
    P (float,   amp7170Output,             0.0f) \
    P (float,   s1Gain,                    2.3f) \
    P (float,   s2Gain,                    1.3f) \
    P (float,   s3Gain,                    2.0f) \
    P (bool,    s4StageOn,                 true) \
    P (float,   s4Gain,                    0.9f) \
    P (float,   s4Sat,                     2.3f) \
    P (float,   s0Gain,                    0.0f) \
    P (float,   inverterGain,              1.1f) \
    P (float,   preBloomMult,              0.3f) \
    P (float,   postBloomMult,             0.3f) \
    P (bool,    newTriode,                 true) \
    P (int32_t, midPosition,               4) \
    P (int32_t, trebleMode,                0) \
    F (float,   overdrivePedalVolume,      0.0f,    overdrivePedalVolume) \
    F (float,   overdrivePedalDrive,       5.0f,    overdrivePedalDrive) \
    F (float,   overdrivePedalTone,        5.0f,    overdrivePedalTone) \
    F (float,   overdrivePedalBite,        5.0f,    overdrivePedalBite) \
    F (float,   compPedalCompression,      5.0f,    compPedalCompression) \
    F (float,   compPedalOutput,           0.0f,    compPedalOutput) \
    F (float,   qorDriveDb,                0.0f,    qorDriveDb) \
    F (float,   qorAmount,                 0.0f,    qorAmount) \
    F (float,   qorFreq,                   1000.0f, qorFreq) \
    F (bool,    qorOn,                     false,   qorOn) \
    F (bool,    safeMode,                  false,   safeMode) \
    F (int32_t, cab1Index,                 1,       cab1Index) \
    F (int32_t, cab2Index,                 2,       cab2Index) \
    F (bool,    cab1On,                    true,    cab1On) \
    F (bool,    cab2On,                    true,    cab2On) \
    F (float,   cab1Vol,                   0.0f,    cab1Vol) \
    F (float,   cab2Vol,                   0.0f,    cab2Vol) \
    F (bool,    cab1PhaseFlip,             false,   cab1PhaseFlip) \
    F (bool,    cab2PhaseFlip,             false,   cab2PhaseFlip) \
    F (float,   cab1Delay,                 0.0f,    cab1Delay) \
    F (float,   cab2Delay,                 0.0f,    cab2Delay) \
    F (float,   cabBlend,                  0.0f,    cabBlend) \
    F (bool,    cabBypass,                 false,   cabBypass) \
    F (float,   shortRoomMix,              0.0f,    shortRoomMix) \
    F (bool,    delayRackOn,               false,   delayRackOn) \
    F (bool,    reverbRackOn,              false,   reverbRackOn) \
    F (bool,    chorusRackOn,              false,   chorusRackOn) \
    F (float,   delayRackTime,             250.0f,  delayRackTime) \
    F (float,   delayRackFeedback,         0.3f,    delayRackFeedback) \
    F (float,   delayRackLevel,            0.0f,    delayRackLevel) \
    F (float,   delayRackMix,              0.25f,   delayRackMix) \
    F (float,   delayRackModDepth,         0.5f,    delayRackModDepth) \
    F (bool,    delayRackModMode,          false,   delayRackModMode) \
    F (bool,    delayRackStereoMode,       true,    delayRackStereoMode) \
    F (float,   reverbRackPredelay,        22.0f,   reverbRackPredelay) \
    F (float,   reverbRackDecay,           0.5f,    reverbRackDecay) \
    F (float,   reverbRackMix,             0.25f,   reverbRackMix) \
    F (float,   reverbRackHpf,             100.0f,  reverbRackHpf) \
    F (float,   reverbRackLpf,             6000.0f, reverbRackLpf) \
    F (float,   reverbRackShimmer,         0.0f,    reverbRackShimmer) \
    QORVANE_REVERB_DEV_PARAMETERS (QORVANE_SNAPSHOT_DEV_FIELD, F) \
    F (bool,    reverbRackDevAudibleLengthDebug, false, reverbRackDevAudibleLengthDebug) \
    F (float,   chorusRackRate,            0.15f,   chorusRackRate) \
    F (float,   chorusRackDepth,           0.25f,   chorusRackDepth) \
    F (float,   chorusRackMix,             0.5f,    chorusRackMix) \
    F (bool,    chorusRackPrePost,         true,    chorusRackPrePost) \
    F (bool,    delayRackSync,             false,   delayRackSync) \
    F (int32_t, delayRackDivision,         5,       delayRackDivision) \
    P (float,   hostTempoBpm,              120.0f) \
    P (bool,    hostIsPlaying,             false) \
    P (bool,    transportStarted,          false) \
    F (bool,    monoStereoMode,            false,   monoStereoMode) \
    F (bool,    tabBypassPedals,           false,   tabBypassPedals) \
    F (bool,    tabBypassCab,              false,   tabBypassCab) \
    F (bool,    tabBypassSfx,              false,   tabBypassSfx) \
    F (bool,    tabBypassAmp,              false,   tabBypassAmp)

// The plain record through which the signal chain sees the parameter tree. The
// processor refreshes it (on the thread that prepares, or on the audio thread)
// and the engines read it by const reference on the audio thread afterwards.
// Booleans are value > 0.5, indices are rounded (halves to even), and a missing
// or non-finite parameter reads as the field's default. No allocation, no lock.
struct ParameterSnapshot
{
   #define QORVANE_FIELD_F(type, field, def, param) type field = def;
   #define QORVANE_FIELD_A(type, field, def, p777, p7170) type field = def;
   #define QORVANE_FIELD_K(field) bool field = false; // reads as true (7170) when missing
   #define QORVANE_FIELD_P(type, field, def) type field = def;
    QORVANE_SNAPSHOT_FIELDS (QORVANE_FIELD_F, QORVANE_FIELD_A, QORVANE_FIELD_K, QORVANE_FIELD_P)
   #undef QORVANE_FIELD_F
   #undef QORVANE_FIELD_A
   #undef QORVANE_FIELD_K
   #undef QORVANE_FIELD_P

    // Which parameters the pointer table holds, in table order; an amplifier
    // field takes two entries (777, then 7170) so a model switch needs no lookup.
    enum class Source : int
    {
       #define QORVANE_SOURCE_F(type, field, def, param) field,
       #define QORVANE_SOURCE_A(type, field, def, p777, p7170) field##777, field##7170,
       #define QORVANE_SOURCE_K(field) field,
       #define QORVANE_SOURCE_P(type, field, def)
        QORVANE_SNAPSHOT_FIELDS (QORVANE_SOURCE_F, QORVANE_SOURCE_A, QORVANE_SOURCE_K, QORVANE_SOURCE_P)
       #undef QORVANE_SOURCE_F
       #undef QORVANE_SOURCE_A
       #undef QORVANE_SOURCE_K
       #undef QORVANE_SOURCE_P
        count
    };

    static constexpr int numSources = static_cast<int> (Source::count);

    // The parameter behind each Source entry.
    static const std::array<Param, numSources>& sourceParameters();

    bool pointersResolved = false;
    std::array<const std::atomic<float>*, numSources> parameterPointers {};

    // Fills the pointer table once; later calls do nothing.
    void resolvePointers (juce::AudioProcessorValueTreeState& tree);

    // The tab bypass switches force the switches they cover off (and the
    // cabinets into bypass); the pedals only on a full update.
    void applyTabBypassOverrides (bool includingPedals) noexcept
    {
        if (includingPedals && tabBypassPedals)
        {
            tsDriveMode = false;
            dynaCompMode = false;
            qorOn = false;
        }

        if (tabBypassCab)
            cabBypass = true;

        if (tabBypassSfx)
        {
            delayRackOn = false;
            reverbRackOn = false;
            chorusRackOn = false;
        }
    }

    // Rebuilds every value field from the tree (the processor's fields go back
    // to their defaults; the processor writes them again afterwards).
    void update (juce::AudioProcessorValueTreeState& tree) noexcept;
};
