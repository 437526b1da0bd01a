/*
 * Maps a KernelLevel to the matrix row-sum function and the activation set built for that
 * instruction set; SSE2 and any value outside the listed ones get the SSE2 versions.
 */
#include "BleedModelKernels.h"

// One per instruction set, each in its own file built for it.
void accumulateRowsSse2 (const MatrixView& matrix, const float* x, float* sums);
void accumulateRowsAvx2 (const MatrixView& matrix, const float* x, float* sums);
void accumulateRowsAvx512 (const MatrixView& matrix, const float* x, float* sums);
ActivationKernels activationKernelsSse2();
ActivationKernels activationKernelsAvx2();
ActivationKernels activationKernelsAvx512();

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

// No CPU check is made here: BleedModel::useKernelLevel tests isKernelLevelSupported before
// calling this.
ActivationKernels activationKernelsFor (KernelLevel level)
{
    switch (level)
    {
    case KernelLevel::avx2:
        return activationKernelsAvx2();
    case KernelLevel::avx512:
        return activationKernelsAvx512();
    case KernelLevel::sse2:
        break;
    }

    return activationKernelsSse2();
}
