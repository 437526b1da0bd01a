#pragma once

#include "KernelLevel.h"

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
    start values on entry. Each row's sum runs over its columns in ascending order
    however many rows are computed at once. */
using MatrixKernel = void (*) (const MatrixView& matrix, const float* x, float* sums);

MatrixKernel matrixKernelFor (KernelLevel level);

/** The network's element-wise steps, through FastMath's approximations. */
struct ActivationKernels
{
    /** values[i] = tanh (values[i]). */
    void (*tanhInPlace) (float* values, int count);

    /** values[i] = sigmoid (values[i]). */
    void (*sigmoidInPlace) (float* values, int count);

    /** features[k] = clamp (0.25 (log10 (energies[k] + 1e-10) - reference), -3, 3). */
    void (*logFeatures) (const float* energies, float reference, float* features, int count);

    /** A GRU step once its gate sums are known (rows: reset, update, candidate):
        nextState[j] = n (1 - z) + z state[j], with z and r the sigmoids of the update
        and reset sums, and n = tanh (candidate input sum + r x candidate state sum). */
    void (*gruUpdate) (const float* inputGates, const float* hiddenGates, const float* state, float* nextState, int size);
};

ActivationKernels activationKernelsFor (KernelLevel level);
