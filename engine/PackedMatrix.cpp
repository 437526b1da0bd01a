#include "PackedMatrix.h"

#include <cstdint>

void PackedMatrix::pack (const std::vector<float>& rowMajor, int numRowsToPack, int numColumnsToPack, bool mayBeSparse)
{
    numRows = numRowsToPack;
    numColumns = numColumnsToPack;
    storedAsRowSpans = mayBeSparse && packRowSpans (rowMajor);

    if (! storedAsRowSpans)
        packColumns (rowMajor);
}

bool PackedMatrix::packRowSpans (const std::vector<float>& rowMajor)
{
    const auto rows = (std::size_t)numRows, columns = (std::size_t)numColumns;
    spanOffsets.assign (rows + 1, 0);
    spanFirstColumns.assign (rows, 0);

    for (std::size_t row = 0; row < rows; ++row)
    {
        const float* weights = rowMajor.data() + row * columns;
        std::size_t begin = 0, end = columns;

        while (begin < end && weights[begin] == 0.0f)
            ++begin;

        while (end > begin && weights[end - 1] == 0.0f)
            --end;

        spanFirstColumns[row] = (int)begin;
        spanOffsets[row + 1] = spanOffsets[row] + (end - begin);
    }

    if (spanOffsets[rows] * minimumSparsity > rows * columns)
        return false;

    storage.resize (spanOffsets[rows]);

    for (std::size_t row = 0; row < rows; ++row)
    {
        const float* span = rowMajor.data() + row * columns + (std::size_t)spanFirstColumns[row];

        for (auto offset = spanOffsets[row]; offset < spanOffsets[row + 1]; ++offset)
            storage[offset] = span[offset - spanOffsets[row]];
    }

    return true;
}

void PackedMatrix::packColumns (const std::vector<float>& rowMajor)
{
    spanOffsets.clear();
    spanFirstColumns.clear();
    columnStride = (numRows + rowsPerVector - 1) / rowsPerVector * rowsPerVector;

    const auto rows = (std::size_t)numRows, columns = (std::size_t)numColumns, stride = (std::size_t)columnStride;
    storage.assign (columns * stride + rowsPerVector - 1, 0.0f);

    const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
    const auto alignment = (std::uintptr_t)rowsPerVector * sizeof (float);
    firstColumnOffset = (std::size_t) ((alignment - address % alignment) % alignment) / sizeof (float);

    float* packed = storage.data() + firstColumnOffset;

    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t column = 0; column < columns; ++column)
            packed[column * stride + row] = rowMajor[row * columns + column];
}

void PackedMatrix::accumulate (MatrixKernel kernel, const float* x, float* sums) const
{
    if (! storedAsRowSpans)
    {
        MatrixView view;
        view.columns = storage.data() + firstColumnOffset;
        view.numRows = numRows;
        view.numColumns = numColumns;
        view.columnStride = columnStride;
        kernel (view, x, sums);
        return;
    }

    // The rows are short and independent, so the processor overlaps their chains of adds.
    for (std::size_t row = 0; row < (std::size_t)numRows; ++row)
    {
        const float* weights = storage.data() + spanOffsets[row];
        const float* values = x + spanFirstColumns[row];
        const auto length = spanOffsets[row + 1] - spanOffsets[row];
        float sum = sums[row];

        for (std::size_t i = 0; i < length; ++i)
            sum += weights[i] * values[i];

        sums[row] = sum;
    }
}
