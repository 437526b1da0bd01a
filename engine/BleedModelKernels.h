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

/** Read-only view of a weight matrix stored column by column (see PackedMatrix). */
struct MatrixView
{
    static constexpr int rowsPerBlock = 16;

    const float* columns = nullptr;  // weight [i][j] at columns[j * columnStride + i]
    const int* blockBegin = nullptr; // per block of rows, the columns holding their non-zero
    const int* blockEnd = nullptr;   // weights; nullptr for a dense matrix
    int numRows = 0;
    int numColumns = 0;
    int columnStride = 0; // a multiple of rowsPerBlock
};

/** sums[i] += weight[i][j] x x[j] for every row i, over j ascending; sums hold the
    start values on entry. */
using MatrixKernel = void (*) (const MatrixView& matrix, const float* x, float* sums);

bool isKernelLevelSupported (KernelLevel level);
KernelLevel widestKernelLevel();
MatrixKernel matrixKernelFor (KernelLevel level);
