/*
 * Instantiates the shared matrix and activation kernels for AVX2, whose vectors hold eight floats.
 * Avx2Vectors gives the templates their load, store, broadcast, add and multiply, and the two
 * functions below return those instances.
 */
#include "BleedModelKernelsImpl.h"

#include <immintrin.h>

namespace
{
struct Avx2Vectors
{
    using Type = __m256;
    // Twelve accumulators leave four of the sixteen registers free.
    static constexpr int maxStripVectors = 12; // accumulators, of 16 registers
    static constexpr int width = 8;

    static Type load (const float* source) { return _mm256_loadu_ps (source); }
    static void store (float* destination, Type value) { _mm256_storeu_ps (destination, value); }
    static Type broadcast (float value) { return _mm256_set1_ps (value); }
    static Type add (Type a, Type b) { return _mm256_add_ps (a, b); }
    static Type multiply (Type a, Type b) { return _mm256_mul_ps (a, b); }
};
} // namespace

void accumulateRowsAvx2 (const MatrixView& matrix, const float* x, float* sums)
{
    accumulateRows<Avx2Vectors> (matrix, x, sums);
}

ActivationKernels activationKernelsAvx2()
{
    return activationKernels<Avx2Vectors>();
}
