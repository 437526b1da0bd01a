/*
 * Instantiates the shared matrix and activation kernels for SSE2, whose vectors hold four floats.
 * Sse2Vectors gives the templates their five primitives, and the two functions below return those
 * instances.
 */
#include "BleedModelKernelsImpl.h"

#include <immintrin.h>

namespace
{
struct Sse2Vectors
{
    using Type = __m128;
    // Twelve accumulators leave four of the sixteen registers free.
    static constexpr int maxStripVectors = 12; // accumulators, of 16 registers
    static constexpr int width = 4;

    static Type load (const float* source) { return _mm_loadu_ps (source); }
    static void store (float* destination, Type value) { _mm_storeu_ps (destination, value); }
    static Type broadcast (float value) { return _mm_set1_ps (value); }
    static Type add (Type a, Type b) { return _mm_add_ps (a, b); }
    static Type multiply (Type a, Type b) { return _mm_mul_ps (a, b); }
};
} // namespace

void accumulateRowsSse2 (const MatrixView& matrix, const float* x, float* sums)
{
    accumulateRows<Sse2Vectors> (matrix, x, sums);
}

ActivationKernels activationKernelsSse2()
{
    return activationKernels<Sse2Vectors>();
}
