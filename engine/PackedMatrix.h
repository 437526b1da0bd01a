#pragma once

#include "BleedModelKernels.h"

#include <cstddef>
#include <vector>

/** A weight matrix laid out for fast row sums that keep each row's ascending order.

    Dense matrices are stored column by column, so that one vector load fetches one weight
    of several consecutive rows (columns 64-byte aligned, padded to whole blocks of rows).
    Mostly-zero matrices skip their zeros, which leaves the sums unchanged for finite
    inputs: a tall one (many short rows, like the band-to-bin synthesis) keeps the column
    layout and sums each block of rows over the columns holding its non-zero weights; a
    wide one (few long rows, like the filterbank) keeps each row's span from its first to
    its last non-zero weight and sums the rows one by one, their chains of adds
    overlapping in the processor. */
class PackedMatrix
{
public:
    /** Copies a numRows x numColumns row-major matrix; with mayBeSparse its zeros are
        skipped when they make up most of it. */
    void pack (const std::vector<float>& rowMajor, int numRowsToPack, int numColumnsToPack, bool mayBeSparse);

    /** sums[i] += weight[i][j] x x[j] over j ascending; the column layouts go through kernel. */
    void accumulate (MatrixKernel kernel, const float* x, float* sums) const;

private:
    bool findRowSpans (const std::vector<float>& rowMajor);
    void packRowSpans (const std::vector<float>& rowMajor);
    void packColumns (const std::vector<float>& rowMajor);
    void findBlockSpans();
    void accumulateRowSpans (const float* x, float* sums) const;

    static constexpr int rowsPerBlock = MatrixView::rowsPerBlock;

    // Skipping zeros pays off once at most this share of the weights lies in the row spans.
    static constexpr int minimumSparsity = 4;

    std::vector<float> storage;
    std::vector<int> rowBegin, rowEnd;   // columns of each row's non-zero span
    std::vector<std::size_t> rowOffsets; // row spans layout: where each row starts in storage
    std::vector<int> blockBegin, blockEnd;
    std::size_t firstColumnOffset = 0;
    int numRows = 0;
    int numColumns = 0;
    int columnStride = 0;
};
