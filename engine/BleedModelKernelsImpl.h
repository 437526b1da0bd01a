#pragma once

#include "BleedModelKernels.h"
#include "FastMath.h"

#include <algorithm>
#include <cstddef>

// Included only by the per-instruction-set kernel files, some of which are compiled for
// wider instruction sets than the rest of the plug-in. Everything here has internal
// linkage and nothing from the standard library is instantiated, so the linker can never
// hand a function built with those instructions to the portable code.
namespace
{
/** numVectors x width consecutive rows at once, each row with its own accumulator, over
    the columns begin..end-1. */
template <typename Vectors, int numVectors>
void accumulateStrip (const MatrixView& matrix, int firstRow, int begin, int end, const float* x, float* sums)
{
    constexpr int width = Vectors::width;
    typename Vectors::Type accumulators[numVectors];

#pragma GCC unroll 32
    for (int v = 0; v < numVectors; ++v)
        accumulators[v] = Vectors::load (sums + firstRow + v * width);

    for (int column = begin; column < end; ++column)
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
void accumulateStripOf (int numVectors, const MatrixView& matrix, int firstRow, int begin, int end, const float* x, float* sums)
{
    if constexpr (maxVectors > 1)
    {
        if (numVectors < maxVectors)
        {
            accumulateStripOf<Vectors, maxVectors - 1> (numVectors, matrix, firstRow, begin, end, x, sums);
            return;
        }
    }

    accumulateStrip<Vectors, maxVectors> (matrix, firstRow, begin, end, x, sums);
}

void accumulateSingleRow (const MatrixView& matrix, int row, int begin, int end, const float* x, float* sums)
{
    float sum = sums[row];

    for (int column = begin; column < end; ++column)
        sum += matrix.columns[(std::ptrdiff_t)column * matrix.columnStride + row] * x[column];

    sums[row] = sum;
}

template <typename Vectors>
void accumulateDenseRows (const MatrixView& matrix, const float* x, float* sums)
{
    const int numVectors = matrix.numRows / Vectors::width;
    const int numStrips = (numVectors + Vectors::maxStripVectors - 1) / Vectors::maxStripVectors;
    int firstVector = 0;

    for (int strip = 0; strip < numStrips; ++strip)
    {
        // Equal strips, so that no strip is left with one or two long chains of adds. With
        // a single strip the weights are read in one sequential sweep.
        const int stripVectors = (numVectors - firstVector) / (numStrips - strip);
        accumulateStripOf<Vectors> (stripVectors, matrix, firstVector * Vectors::width, 0, matrix.numColumns, x, sums);
        firstVector += stripVectors;
    }

    for (int row = numVectors * Vectors::width; row < matrix.numRows; ++row)
        accumulateSingleRow (matrix, row, 0, matrix.numColumns, x, sums);
}

/** Each block of rows over its own span of columns. The columns of the span outside a
    row's own non-zero weights add +-0 products, which leave a finite sum that started at
    +0 unchanged: every row still gets exactly its own sum. */
template <typename Vectors>
void accumulateSparseRows (const MatrixView& matrix, const float* x, float* sums)
{
    for (int firstRow = 0; firstRow < matrix.numRows; firstRow += MatrixView::rowsPerBlock)
    {
        const int block = firstRow / MatrixView::rowsPerBlock;
        const int begin = matrix.blockBegin[block], end = matrix.blockEnd[block];
        const int remainingRows = matrix.numRows - firstRow;
        const int numRows = remainingRows < MatrixView::rowsPerBlock ? remainingRows : MatrixView::rowsPerBlock;
        const int numVectors = numRows / Vectors::width;

        if (numVectors > 0)
            accumulateStripOf<Vectors> (numVectors, matrix, firstRow, begin, end, x, sums);

        for (int row = firstRow + numVectors * Vectors::width; row < firstRow + numRows; ++row)
            accumulateSingleRow (matrix, row, begin, end, x, sums);
    }
}

template <typename Vectors>
void accumulateRows (const MatrixView& matrix, const float* x, float* sums)
{
    if (matrix.blockBegin != nullptr)
        accumulateSparseRows<Vectors> (matrix, x, sums);
    else
        accumulateDenseRows<Vectors> (matrix, x, sums);
}

/** values[i] = function (values[i]): whole vectors, then the rest one at a time, which
    FastMath's functions give the same bits as a vector lane. */
template <typename Vectors, typename Function>
void transformInPlace (float* values, int count, Function function)
{
    int i = 0;

    for (; i + Vectors::width <= count; i += Vectors::width)
        Vectors::store (values + i, function (Vectors::load (values + i)));

    for (; i < count; ++i)
        values[i] = function (values[i]);
}

template <typename Vectors>
void tanhInPlace (float* values, int count)
{
    transformInPlace<Vectors> (values, count, [] (auto x) { return FastMath::tanh (x); });
}

template <typename Vectors>
void sigmoidInPlace (float* values, int count)
{
    transformInPlace<Vectors> (values, count, [] (auto x) { return FastMath::sigmoid (x); });
}

template <typename Vectors>
void logFeatures (const float* energies, float reference, float* features, int count)
{
    // A model may have no bands at all, and then no buffers: memcpy must not see null.
    std::copy (energies, energies + count, features);
    transformInPlace<Vectors> (features, count, [reference] (auto energy)
                               {
                                   using Float = decltype (energy);
                                   const auto feature = 0.25f * (FastMath::log10 (energy + 1.0e-10f) - reference);
                                   return FastMath::minimum (FastMath::maximum (feature, FastMath::broadcast<Float> (-3.0f)),
                                                             FastMath::broadcast<Float> (3.0f));
                               });
}

template <typename Float>
Float gruUnit (Float resetSum, Float updateSum, Float candidateInput, Float candidateState, Float state)
{
    const auto update = FastMath::sigmoid (updateSum);
    const auto reset = FastMath::sigmoid (resetSum);
    const auto candidate = FastMath::tanh (candidateInput + reset * candidateState);
    return candidate * (1.0f - update) + update * state;
}

template <typename Vectors>
void gruUpdate (const float* inputGates, const float* hiddenGates, const float* state, float* nextState, int size)
{
    const float* const ig[] = { inputGates, inputGates + size, inputGates + 2 * size };
    const float* const hg[] = { hiddenGates, hiddenGates + size, hiddenGates + 2 * size };
    int j = 0;

    for (; j + Vectors::width <= size; j += Vectors::width)
    {
        const auto load = [j] (const float* source) { return Vectors::load (source + j); };
        Vectors::store (nextState + j, gruUnit (load (ig[0]) + load (hg[0]), load (ig[1]) + load (hg[1]),
                                                load (ig[2]), load (hg[2]), load (state)));
    }

    for (; j < size; ++j)
        nextState[j] = gruUnit (ig[0][j] + hg[0][j], ig[1][j] + hg[1][j], ig[2][j], hg[2][j], state[j]);
}

template <typename Vectors>
ActivationKernels activationKernels()
{
    return { tanhInPlace<Vectors>, sigmoidInPlace<Vectors>, logFeatures<Vectors>, gruUpdate<Vectors> };
}
} // namespace
