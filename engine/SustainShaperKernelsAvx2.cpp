/*
 * Instantiates the shared expander kernel for eight-float AVX2 vectors: a row of 12 lanes takes
 * two vectors, and three vectors span exactly two rows.
 */
#include "SustainShaperKernelsImpl.h"

#include <immintrin.h>

namespace
{
struct Avx2Lanes
{
    using Float = __m256;
    static constexpr int width = 8;

    static Float sqrt (Float x) { return _mm256_sqrt_ps (x); }
};
} // namespace

void runExpandersAvx2 (const ExpanderLaws& laws, ExpanderStates& states, const float* signals, float* outputs,
                       int numSamples, int firstWindowPosition, int windowSamplesLeft)
{
    runExpanders<Avx2Lanes> (laws, states, signals, outputs, numSamples, firstWindowPosition, windowSamplesLeft);
}
