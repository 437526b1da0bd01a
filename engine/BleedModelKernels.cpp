#include "BleedModelKernels.h"

// One per instruction set, each in its own file built for it.
void accumulateRowsSse2 (const MatrixView& matrix, const float* x, float* sums);
void accumulateRowsAvx2 (const MatrixView& matrix, const float* x, float* sums);
void accumulateRowsAvx512 (const MatrixView& matrix, const float* x, float* sums);

bool isKernelLevelSupported (KernelLevel level)
{
    __builtin_cpu_init();

    switch (level)
    {
    case KernelLevel::sse2:
        return true;
    case KernelLevel::avx2:
        return __builtin_cpu_supports ("avx2");
    case KernelLevel::avx512:
        return __builtin_cpu_supports ("avx512f");
    }

    return false;
}

KernelLevel widestKernelLevel()
{
    if (isKernelLevelSupported (KernelLevel::avx512))
        return KernelLevel::avx512;

    if (isKernelLevelSupported (KernelLevel::avx2))
        return KernelLevel::avx2;

    return KernelLevel::sse2;
}

MatrixKernel matrixKernelFor (KernelLevel level)
{
    switch (level)
    {
    case KernelLevel::avx2:
        return accumulateRowsAvx2;
    case KernelLevel::avx512:
        return accumulateRowsAvx512;
    case KernelLevel::sse2:
        break;
    }

    return accumulateRowsSse2;
}
