// Marks a loop function that the compiler vectorises. The synth is built
// for the baseline of x86_64, whose vectors hold two doubles; a function
// marked so is also built for AVX2, whose vectors hold four, and the one
// to run is picked once, when the add-on is loaded, from what the processor
// offers. Both are built from the same source with the same operations in
// the same order and no fused multiply-add, so they give the same samples.
//
// ZP140_ONE_PATH leaves the baseline alone, so that a test can check its
// samples on a machine that would otherwise pick the AVX2 one.
#ifndef ZP140_VECTORISE_H
#define ZP140_VECTORISE_H

#if defined(__x86_64__) && defined(__GNUC__) && !defined(ZP140_ONE_PATH)
#define ZP140_VECTOR_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define ZP140_VECTOR_LOOP
#endif

#endif // ZP140_VECTORISE_H
