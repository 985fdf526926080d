// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The few loops that most of the decoder's time goes to are built twice on
// x86-64: for the baseline processor, and for one with AVX2, whose vector
// registers hold twice as many lanes; the one the processor runs is chosen
// when the program starts. Both do the same operations in the same order
// (the build never contracts a multiply and an add into one, and AVX2 alone
// brings no fused multiply-add), so their results are the same to the bit.

// ORBISK_NO_VECTOR_CLONES builds the baseline alone (to compare the two).

#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) &&        \
    !defined(ORBISK_NO_VECTOR_CLONES)
#define ORBISK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORBISK_VECTOR_CLONES
#endif

// Where a loop's AVX2 form is written out by hand, it is built beside the
// baseline under ORBISK_AVX2_FORMS, and run where HasAvx2() tells that the
// processor has AVX2 (and POPCNT, which every such processor has); the two
// forms, too, do the same operations in the same order.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) &&                            \
    !defined(ORBISK_NO_VECTOR_CLONES)
#define ORBISK_AVX2_FORMS 1
#include <immintrin.h>

namespace orbisk::audio {

inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

} // namespace orbisk::audio
#endif
