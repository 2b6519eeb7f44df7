#pragma once

#include <cstdint>

// The 7170's voicing values: no parameters, edited by the 7170 developer panel
// on the message thread and copied into the snapshot at the next update (the
// edit sets the processor's voicing flag). The engine applies the clamps.
struct AmpVoicingValues
{
    float s1Gain = 2.3f;          // triode stage 1 drive, 0.5 .. 5
    float s2Gain = 1.3f;          // triode stage 2 drive, 0.5 .. 5
    float s3Gain = 2.0f;          // triode stage 3 drive, 0.5 .. 5
    bool s4StageOn = true;
    float s4Gain = 0.9f;          // 0.5 .. 4
    float s4Sat = 2.3f;           // 0.1 .. 7
    float s0Gain = 0.0f;          // 0 .. 100; the S0 stage's gain is 1 + 0.23 x s0Gain
    float hpfAfterS1 = 150.0f;    // Hz, clamped to 20 .. 20000 by the processor
    float lpfAfterS1 = 7500.0f;   // Hz, clamped to 20 .. 20000 by the processor
    float inverterGain = 1.1f;    // linear, 0.25 .. 4
    float preBloomMult = 0.3f;    // 0.1 .. 1
    float postBloomMult = 0.3f;   // 0.1 .. 1
    bool newTriode = true;
    bool cabEqTextVisible = true; // read by the cabinet view only
    int32_t midPosition = 4;      // 0 PRE S3, 1 POST S3, 2 POST BLOOM, 3 POST PI, 4 POST PA
    int32_t trebleMode = 0;       // 0 BELL, 1 SHELF
};
