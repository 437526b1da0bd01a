#pragma once

#include "BleedModelKernels.h"

#include <cstddef>
#include <vector>

/** A weight matrix prepared for fast row sums that keep each row's ascending order.
    Dense matrices are stored column by column, so that one vector load fetches one
    weight of several consecutive rows (columns 64-byte aligned, padded to 16 rows).
    Mostly-zero matrices keep only each row's span from its first to its last non-zero
    weight: the skipped terms are zeros, so the sums are the same for finite inputs. */
class PackedMatrix
{
public:
    /** Copies a numRows x numColumns row-major matrix; with mayBeSparse it is stored as
        row spans when they hold few enough of its weights. */
    void pack (const std::vector<float>& rowMajor, int numRowsToPack, int numColumnsToPack, bool mayBeSparse);

    /** sums[i] += weight[i][j] x x[j] over j ascending; dense matrices go through kernel. */
    void accumulate (MatrixKernel kernel, const float* x, float* sums) const;

private:
    bool packRowSpans (const std::vector<float>& rowMajor);
    void packColumns (const std::vector<float>& rowMajor);

    static constexpr int rowsPerVector = 16;

    // Row spans pay off below this share of non-zero span: they are summed one row at a time.
    static constexpr int minimumSparsity = 8;

    std::vector<float> storage;
    std::vector<std::size_t> spanOffsets; // per row and one past the last, into storage
    std::vector<int> spanFirstColumns;
    std::size_t firstColumnOffset = 0;
    int numRows = 0;
    int numColumns = 0;
    int columnStride = 0;
    bool storedAsRowSpans = false;
};
