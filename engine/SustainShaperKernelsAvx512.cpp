#include "SustainShaperKernelsImpl.h"

#include <immintrin.h>

namespace
{
struct Avx512Lanes
{
    using Float = __m512;
    static constexpr int width = 16;

    // All lanes through the zero-masked form: GCC 12 warns falsely about the unmasked one.
    static Float sqrt (Float x) { return _mm512_maskz_sqrt_ps (0xffff, x); }
};
} // namespace

void runExpandersAvx512 (const ExpanderLaws& laws, ExpanderStates& states, const float* signals, float* outputs,
                         int numSamples, int firstWindowPosition, int windowSamplesLeft)
{
    runExpanders<Avx512Lanes> (laws, states, signals, outputs, numSamples, firstWindowPosition, windowSamplesLeft);
}
