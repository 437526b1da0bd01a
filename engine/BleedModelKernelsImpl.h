#pragma once

#include "BleedModelKernels.h"

#include <cstddef>

// Included only by the per-instruction-set kernel files, some of which are compiled for
// wider instruction sets than the rest of the plug-in. Everything here has internal
// linkage and nothing from the standard library is instantiated, so the linker can never
// hand a function built with those instructions to the portable code.
namespace
{
/** numVectors x width consecutive rows at once, each row with its own accumulator. */
template <typename Vectors, int numVectors>
void accumulateStrip (const MatrixView& matrix, int firstRow, const float* x, float* sums)
{
    constexpr int width = Vectors::width;
    typename Vectors::Type accumulators[numVectors];

#pragma GCC unroll 32
    for (int v = 0; v < numVectors; ++v)
        accumulators[v] = Vectors::load (sums + firstRow + v * width);

    for (int column = 0; column < matrix.numColumns; ++column)
    {
        const auto value = Vectors::broadcast (x[column]);
        const float* weights = matrix.columns + (std::ptrdiff_t)column * matrix.columnStride + firstRow;

#pragma GCC unroll 32
        for (int v = 0; v < numVectors; ++v)
            accumulators[v] = Vectors::add (accumulators[v], Vectors::multiply (Vectors::load (weights + v * width), value));
    }

#pragma GCC unroll 32
    for (int v = 0; v < numVectors; ++v)
        Vectors::store (sums + firstRow + v * width, accumulators[v]);
}

/** Picks the strip function for numVectors (1 to maxVectors) at run time. */
template <typename Vectors, int maxVectors = Vectors::maxStripVectors>
void accumulateStripOf (int numVectors, const MatrixView& matrix, int firstRow, const float* x, float* sums)
{
    if constexpr (maxVectors > 1)
    {
        if (numVectors < maxVectors)
        {
            accumulateStripOf<Vectors, maxVectors - 1> (numVectors, matrix, firstRow, x, sums);
            return;
        }
    }

    accumulateStrip<Vectors, maxVectors> (matrix, firstRow, x, sums);
}

void accumulateSingleRow (const MatrixView& matrix, int row, const float* x, float* sums)
{
    float sum = sums[row];

    for (int column = 0; column < matrix.numColumns; ++column)
        sum += matrix.columns[(std::ptrdiff_t)column * matrix.columnStride + row] * x[column];

    sums[row] = sum;
}

template <typename Vectors>
void accumulateRows (const MatrixView& matrix, const float* x, float* sums)
{
    const int numVectors = matrix.numRows / Vectors::width;
    const int numStrips = (numVectors + Vectors::maxStripVectors - 1) / Vectors::maxStripVectors;
    int firstVector = 0;

    for (int strip = 0; strip < numStrips; ++strip)
    {
        // Equal strips, so that no strip is left with one or two long chains of adds. With
        // a single strip the weights are read in one sequential sweep.
        const int stripVectors = (numVectors - firstVector) / (numStrips - strip);
        accumulateStripOf<Vectors> (stripVectors, matrix, firstVector * Vectors::width, x, sums);
        firstVector += stripVectors;
    }

    for (int row = numVectors * Vectors::width; row < matrix.numRows; ++row)
        accumulateSingleRow (matrix, row, x, sums);
}
} // namespace
