#pragma once

/** The instruction sets the matrix products of BleedModel are built for, narrowest first.
    All of them give bit-identical results: each row's sum runs over its columns in
    ascending order, with a separate multiply and add, however many rows are computed
    at once. */
enum class KernelLevel
{
    sse2,
    avx2,
    avx512
};

/** Read-only view of a dense weight matrix stored column by column (see PackedMatrix). */
struct MatrixView
{
    const float* columns = nullptr; // weight [i][j] at columns[j * columnStride + i]
    int numRows = 0;
    int numColumns = 0;
    int columnStride = 0; // a multiple of 16
};

/** sums[i] += weight[i][j] x x[j] for every row i, over j ascending; sums hold the
    start values on entry. */
using MatrixKernel = void (*) (const MatrixView& matrix, const float* x, float* sums);

bool isKernelLevelSupported (KernelLevel level);
KernelLevel widestKernelLevel();
MatrixKernel matrixKernelFor (KernelLevel level);

void accumulateRowsSse2 (const MatrixView& matrix, const float* x, float* sums);
void accumulateRowsAvx2 (const MatrixView& matrix, const float* x, float* sums);
void accumulateRowsAvx512 (const MatrixView& matrix, const float* x, float* sums);
