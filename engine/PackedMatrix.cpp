/*
 * Builds the two layouts of PackedMatrix and sums with them. pack first measures each row's span
 * of non-zero weights. If the spans hold at most a quarter of the weights and there are fewer rows
 * than columns, only the spans are stored, back to back, indexed by rowOffsets. Otherwise the
 * matrix is stored by column, and a sparse one also gets a column range for each block of rows.
 * accumulate picks the layout by whether rowOffsets is empty: it sums row spans itself and hands
 * the column layout to the kernel as a MatrixView.
 */
#include "PackedMatrix.h"

#include <algorithm>
#include <cstdint>

void PackedMatrix::pack (const std::vector<float>& rowMajor, int numRowsToPack, int numColumnsToPack, bool mayBeSparse)
{
    numRows = numRowsToPack;
    numColumns = numColumnsToPack;
    // Cleared so that a repack keeps no offsets or block ranges from an earlier matrix; accumulate
    // chooses the layout from whether rowOffsets is empty.
    rowOffsets.clear();
    blockBegin.clear();
    blockEnd.clear();

    const bool sparse = mayBeSparse && findRowSpans (rowMajor);

    // Only wide sparse matrices take the row-span layout; a tall sparse one keeps the column
    // layout and skips zeros per block of rows instead.
    if (sparse && numRows < numColumns)
    {
        packRowSpans (rowMajor);
        return;
    }

    packColumns (rowMajor);

    if (sparse)
        findBlockSpans();
}

bool PackedMatrix::findRowSpans (const std::vector<float>& rowMajor)
{
    const auto rows = (std::size_t)numRows, columns = (std::size_t)numColumns;
    rowBegin.assign (rows, 0);
    rowEnd.assign (rows, 0);
    std::size_t spannedWeights = 0;

    for (std::size_t row = 0; row < rows; ++row)
    {
        const float* weights = rowMajor.data() + row * columns;
        int begin = 0, end = numColumns;

        // An all-zero row ends with begin == end == numColumns, so the second loop then stops at
        // once.
        while (begin < end && weights[begin] == 0.0f)
            ++begin;

        while (end > begin && weights[end - 1] == 0.0f)
            --end;

        rowBegin[row] = begin;
        rowEnd[row] = end;
        spannedWeights += (std::size_t) (end - begin);
    }

    // Example: 4 rows x 100 columns whose spans total 90 weights: 90 x 4 = 360 <= 400, so the
    // matrix counts as sparse; 101 spanned weights would not.
    return spannedWeights * minimumSparsity <= rows * columns;
}

void PackedMatrix::packRowSpans (const std::vector<float>& rowMajor)
{
    const auto rows = (std::size_t)numRows, columns = (std::size_t)numColumns;
    // A prefix sum of span lengths with one extra entry: row r's weights lie in storage from
    // rowOffsets[r] up to rowOffsets[r + 1], and the last entry is the total.
    rowOffsets.assign (rows + 1, 0);

    for (std::size_t row = 0; row < rows; ++row)
        rowOffsets[row + 1] = rowOffsets[row] + (std::size_t) (rowEnd[row] - rowBegin[row]);

    storage.resize (rowOffsets[rows]);

    for (std::size_t row = 0; row < rows; ++row)
        std::copy (rowMajor.begin() + (std::ptrdiff_t) (row * columns) + rowBegin[row],
                   rowMajor.begin() + (std::ptrdiff_t) (row * columns) + rowEnd[row],
                   storage.begin() + (std::ptrdiff_t)rowOffsets[row]);
}

void PackedMatrix::packColumns (const std::vector<float>& rowMajor)
{
    // Rounds the rows up to whole blocks, e.g. 10 rows with 8 rows per block give a stride of 16;
    // the padding rows stay zero.
    columnStride = (numRows + rowsPerBlock - 1) / rowsPerBlock * rowsPerBlock;

    const auto rows = (std::size_t)numRows, columns = (std::size_t)numColumns, stride = (std::size_t)columnStride;
    // The rowsPerBlock - 1 extra floats leave room to move the start forward to an aligned
    // address.
    storage.assign (columns * stride + rowsPerBlock - 1, 0.0f);

    const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
    const auto alignment = (std::uintptr_t)rowsPerBlock * sizeof (float);
    // Counts floats up to the next multiple of rowsPerBlock x sizeof (float), e.g. with 8 rows per
    // block an address 20 past a multiple of 32 gives (32 - 20) / 4 = 3; the stride is a multiple
    // of rowsPerBlock, so every column then starts aligned.
    firstColumnOffset = (std::size_t) ((alignment - address % alignment) % alignment) / sizeof (float);

    float* packed = storage.data() + firstColumnOffset;

    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column)
            packed[column * stride + row] = rowMajor[row * columns + column];
}

void PackedMatrix::findBlockSpans()
{
    // Begin starts at numColumns and end at 0, so a block whose rows are all zero keeps begin
    // numColumns and end 0.
    const auto numBlocks = (std::size_t) (columnStride / rowsPerBlock);
    blockBegin.assign (numBlocks, numColumns);
    blockEnd.assign (numBlocks, 0);

    for (std::size_t row = 0; row < (std::size_t)numRows; ++row)
    {
        // All-zero rows are passed over so that they do not widen their block's range.
        if (rowBegin[row] == rowEnd[row])
            continue;

        const auto block = row / rowsPerBlock;
        blockBegin[block] = std::min (blockBegin[block], rowBegin[row]);
        blockEnd[block] = std::max (blockEnd[block], rowEnd[row]);
    }
}

void PackedMatrix::accumulate (MatrixKernel kernel, const float* x, float* sums) const
{
    // A non-empty rowOffsets marks the row-span layout, which is summed without the kernel.
    if (! rowOffsets.empty())
    {
        accumulateRowSpans (x, sums);
        return;
    }

    MatrixView view;
    view.columns = storage.data() + firstColumnOffset;
    // Dense matrices hand the kernel null block ranges.
    view.blockBegin = blockBegin.empty() ? nullptr : blockBegin.data();
    view.blockEnd = blockEnd.empty() ? nullptr : blockEnd.data();
    view.numRows = numRows;
    view.numColumns = numColumns;
    view.columnStride = columnStride;
    kernel (view, x, sums);
}

void PackedMatrix::accumulateRowSpans (const float* x, float* sums) const
{
    const float* weights = storage.data();

    for (std::size_t row = 0; row < (std::size_t)numRows; ++row)
    {
        // values starts at the row's first non-zero column; weights runs on from row to row
        // because the spans are stored back to back, so each row's loop ends where the next row
        // starts.
        const float* values = x + rowBegin[row];
        const float* const spanEnd = storage.data() + rowOffsets[row + 1];
        float sum = sums[row];

        // Adds onto the existing sum in ascending column order.
        while (weights != spanEnd)
            sum += *weights++ * *values++;

        sums[row] = sum;
    }
}
