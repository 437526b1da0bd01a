/*
 * Maps an instruction-set level to its expander kernel, so the caller holds one function pointer
 * for the widest vectors that level allows.
 */
#include "SustainShaperKernels.h"

// One per instruction set, each in its own file built for it.
void runExpandersSse2 (const ExpanderLaws&, ExpanderStates&, const float*, float*, int, int, int);
void runExpandersAvx2 (const ExpanderLaws&, ExpanderStates&, const float*, float*, int, int, int);
void runExpandersAvx512 (const ExpanderLaws&, ExpanderStates&, const float*, float*, int, int, int);

ExpanderKernel expanderKernelFor (KernelLevel level)
{
    switch (level)
    {
    case KernelLevel::avx2:
        return runExpandersAvx2;
    case KernelLevel::avx512:
        return runExpandersAvx512;
    case KernelLevel::sse2:
        break;
    }

    // sse2 and any unlisted level end here.
    return runExpandersSse2;
}
