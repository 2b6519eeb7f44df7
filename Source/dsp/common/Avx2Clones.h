#pragma once

// QORVANE_AVX2_CLONE in front of a hot function gives it a second build for
// AVX2 machines, picked once when the program loads (GCC's target_clones):
// the same operations in the same order, so the same results to the bit, in
// three-operand form and twice as wide where the compiler vectorises. FMA
// stays off in both builds, since a fused multiply-add rounds differently.
// A cloned function is called through the loader's choice, never inlined:
// put it on loops over a block, not on per-sample helpers.
// QORVANE_AVX2_CLONES_ENABLED says whether the clones exist (a build can turn
// them off with -DQORVANE_NO_AVX2_CLONES, to check the plain path).
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (QORVANE_NO_AVX2_CLONES)
 #define QORVANE_AVX2_CLONE __attribute__ ((target_clones ("avx2", "default")))
 #define QORVANE_AVX2_CLONES_ENABLED 1
#else
 #define QORVANE_AVX2_CLONE
 #define QORVANE_AVX2_CLONES_ENABLED 0
#endif
