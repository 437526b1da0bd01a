/*
 * Instantiates the shared matrix and activation kernels for AVX-512, whose vectors hold sixteen
 * floats. Avx512Vectors gives the templates their five primitives, and the two functions below
 * return those instances.
 */
#include "BleedModelKernelsImpl.h"

#include <immintrin.h>

namespace
{
struct Avx512Vectors
{
    using Type = __m512;
    // Twice the AVX2 strip, because there are twice the registers; eight of the thirty-two stay
    // free.
    static constexpr int maxStripVectors = 24; // accumulators, of 32 registers
    static constexpr int width = 16;

    static Type load (const float* source) { return _mm512_loadu_ps (source); }
    static void store (float* destination, Type value) { _mm512_storeu_ps (destination, value); }
    static Type broadcast (float value) { return _mm512_set1_ps (value); }
    static Type add (Type a, Type b) { return _mm512_add_ps (a, b); }
    static Type multiply (Type a, Type b) { return _mm512_mul_ps (a, b); }
};
} // namespace

void accumulateRowsAvx512 (const MatrixView& matrix, const float* x, float* sums)
{
    accumulateRows<Avx512Vectors> (matrix, x, sums);
}

ActivationKernels activationKernelsAvx512()
{
    return activationKernels<Avx512Vectors>();
}
