/*
 * Instantiates the shared expander kernel for four-float SSE2 vectors: a row of 12 lanes fills
 * exactly three vectors, and each three-vector group is one row.
 */
#include "SustainShaperKernelsImpl.h"

#include <immintrin.h>

namespace
{
struct Sse2Lanes
{
    using Float = __m128;
    static constexpr int width = 4;

    static Float sqrt (Float x) { return _mm_sqrt_ps (x); }
};
} // namespace

void runExpandersSse2 (const ExpanderLaws& laws, ExpanderStates& states, const float* signals, float* outputs,
                       int numSamples, int firstWindowPosition, int windowSamplesLeft)
{
    runExpanders<Sse2Lanes> (laws, states, signals, outputs, numSamples, firstWindowPosition, windowSamplesLeft);
}
