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
