#include "BleedModel.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
constexpr std::size_t headerBytes = 28;
constexpr std::size_t firstArrayOffset = 32;

// Far beyond any useful network (513 bins, 48 bands, 96 units ship). A zero
// dimension lets another one grow without the blob holding a byte for it, and
// the parser's own buffers follow the dimensions: this keeps them small.
constexpr std::int32_t maxDimension = 8192;

std::int32_t readInt32 (const unsigned char* source)
{
    std::int32_t value;
    std::memcpy (&value, source, sizeof (value));
    return value;
}

/** rows x columns as a float count; -1, which never fits, for a negative dimension
    or a product beyond 64 bits (the dimensions come from outside). */
std::int64_t arrayLength (std::int64_t rows, std::int64_t columns)
{
    if (rows < 0 || columns < 0)
        return -1;

    if (columns != 0 && rows > std::numeric_limits<std::int64_t>::max() / columns)
        return -1;

    return rows * columns;
}
} // namespace

bool readFloats (BlobCursor& cursor, std::vector<float>& destination, std::int64_t count)
{
    if (count < 0 || cursor.offset > cursor.size)
        return false;

    // Compared in floats, not bytes, so that a huge count cannot overflow the check.
    const auto remainingFloats = (cursor.size - cursor.offset) / sizeof (float);

    if ((std::uint64_t)count > (std::uint64_t)remainingFloats)
        return false;

    const auto numBytes = (std::size_t)count * sizeof (float);
    destination.resize ((std::size_t)count);

    if (numBytes > 0)
        std::memcpy (destination.data(), cursor.data + cursor.offset, numBytes);

    cursor.offset += numBytes;
    return true;
}

BleedModel::BleedModel()
    : matrixKernel (matrixKernelFor (widestKernelLevel())),
      activations (activationKernelsFor (widestKernelLevel()))
{
}

bool BleedModel::loadFromMemory (const void* data, std::size_t size)
{
    // Parsed into a fresh model and taken over only when complete: a rejected blob
    // must not leave a loaded model whose dimensions no longer match its weights.
    BleedModel parsed;

    if (! parsed.parse (static_cast<const unsigned char*> (data), size))
        return false;

    parsed.matrixKernel = matrixKernel;
    parsed.activations = activations;
    *this = std::move (parsed);
    return true;
}

bool BleedModel::parse (const unsigned char* data, std::size_t size)
{
    if (size < headerBytes || readInt32 (data) != blobVersion)
        return false;

    sampleRate = readInt32 (data + 4);
    fftSize = readInt32 (data + 8);
    hopSize = readInt32 (data + 12);
    numBins = readInt32 (data + 16);
    numBands = readInt32 (data + 20);
    hiddenSize = readInt32 (data + 24);

    if (size < firstArrayOffset || numBins > maxDimension || numBands > maxDimension || hiddenSize > maxDimension)
        return false;

    std::memcpy (&meanSmoothing, data + headerBytes, sizeof (meanSmoothing));

    if (! std::isfinite (meanSmoothing))
        return false;

    BlobCursor cursor{data, size, firstArrayOffset};
    const std::int64_t bins = numBins, bands = numBands, hidden = hiddenSize;
    const std::int64_t gateRows = 3 * hidden;

    const std::pair<std::vector<float>*, std::int64_t> arrays[] = {
        {&bandWeights, arrayLength (bands, bins)},
        {&synthesisWeights, arrayLength (bins, bands)},
        {&inputWeights, arrayLength (hidden, bands)},
        {&inputBias, arrayLength (hidden, 1)},
        {&gru1.weightIh, arrayLength (gateRows, hidden)},
        {&gru1.weightHh, arrayLength (gateRows, hidden)},
        {&gru1.biasIh, arrayLength (gateRows, 1)},
        {&gru1.biasHh, arrayLength (gateRows, 1)},
        {&gru2.weightIh, arrayLength (gateRows, hidden)},
        {&gru2.weightHh, arrayLength (gateRows, hidden)},
        {&gru2.biasIh, arrayLength (gateRows, 1)},
        {&gru2.biasHh, arrayLength (gateRows, 1)},
        {&outputWeights, arrayLength (bands, hidden)},
        {&outputBias, arrayLength (bands, 1)},
    };

    // One weight that is not finite would turn every mask the model computes into NaN.
    auto isFinite = [] (float value) { return std::isfinite (value); };

    for (const auto& [destination, length] : arrays)
        if (! readFloats (cursor, *destination, length) || ! std::all_of (destination->begin(), destination->end(), isFinite))
            return false;

    for (auto& state : channels)
    {
        state.hidden1.assign ((std::size_t)hiddenSize, 0.0f);
        state.hidden2.assign ((std::size_t)hiddenSize, 0.0f);
        state.bandEnergies.assign ((std::size_t)numBands, 0.0f);
        state.features.assign ((std::size_t)numBands, 0.0f);
        state.runningMean = 0.0f;
        state.initialised = false;
    }

    dense.assign ((std::size_t)hiddenSize, 0.0f);
    nextHidden.assign ((std::size_t)hiddenSize, 0.0f);
    inputGates.assign ((std::size_t)gateRows, 0.0f);
    hiddenGates.assign ((std::size_t)gateRows, 0.0f);
    bandGains.assign ((std::size_t)numBands, 0.0f);
    binPowers.assign ((std::size_t)numBins, 0.0f);

    packWeights();
    loaded = true;
    return true;
}

void BleedModel::packWeights()
{
    // The band and synthesis matrices are mostly zeros (narrow triangular bands);
    // the trained layers are dense.
    packedBandWeights.pack (bandWeights, numBands, numBins, true);
    packedSynthesisWeights.pack (synthesisWeights, numBins, numBands, true);
    packedInputWeights.pack (inputWeights, hiddenSize, numBands, false);
    packedOutputWeights.pack (outputWeights, numBands, hiddenSize, false);

    for (auto* layer : {&gru1, &gru2})
    {
        layer->packedIh.pack (layer->weightIh, 3 * hiddenSize, hiddenSize, false);
        layer->packedHh.pack (layer->weightHh, 3 * hiddenSize, hiddenSize, false);
    }
}

void BleedModel::computeMask (int channel, const float* magnitudes, float* maskOut, int numBinsIn)
{
    if (! loaded || numBinsIn != numBins)
    {
        std::fill (maskOut, maskOut + std::max (numBinsIn, 0), 1.0f);
        return;
    }

    // & 1 is channel mod 2 for negative channels too.
    auto& state = channels[channel & 1];

    for (int bin = 0; bin < numBins; ++bin)
        binPowers[(std::size_t)bin] = magnitudes[bin] * magnitudes[bin];

    std::fill (state.bandEnergies.begin(), state.bandEnergies.end(), 0.0f);
    packedBandWeights.accumulate (matrixKernel, binPowers.data(), state.bandEnergies.data());

    float energySum = 0.0f;

    for (auto energy : state.bandEnergies)
        energySum += energy;

    const float frameLevel = energySum / (float)numBands;

    if (! state.initialised)
    {
        state.runningMean = frameLevel;
        state.initialised = true;
    }

    state.runningMean = (1.0f - meanSmoothing) * frameLevel + meanSmoothing * state.runningMean;
    // The logarithms, tanh and sigmoids come from FastMath (within 1e-6 of the library's).
    const float reference = FastMath::log10 (std::max (state.runningMean, 1.0e-10f));
    activations.logFeatures (state.bandEnergies.data(), reference, state.features.data(), numBands);

    std::copy (inputBias.begin(), inputBias.end(), dense.begin());
    packedInputWeights.accumulate (matrixKernel, state.features.data(), dense.data());
    activations.tanhInPlace (dense.data(), hiddenSize);

    gruStep (gru1, dense, state.hidden1);
    gruStep (gru2, state.hidden1, state.hidden2);

    std::copy (outputBias.begin(), outputBias.end(), bandGains.begin());
    packedOutputWeights.accumulate (matrixKernel, state.hidden2.data(), bandGains.data());

    activations.sigmoidInPlace (bandGains.data(), numBands);

    std::fill (maskOut, maskOut + numBins, 0.0f);
    packedSynthesisWeights.accumulate (matrixKernel, bandGains.data(), maskOut);

    // A model file may hold any finite weights, and sums of them may overflow:
    // the mask leaves as gains in 0..1 (NaN, should it arise, as 1: nothing removed).
    for (int bin = 0; bin < numBins; ++bin)
        maskOut[bin] = maskOut[bin] < 0.0f ? 0.0f : (maskOut[bin] <= 1.0f ? maskOut[bin] : 1.0f);
}

void BleedModel::gruStep (const GruLayer& layer, const std::vector<float>& input, std::vector<float>& state)
{
    std::copy (layer.biasIh.begin(), layer.biasIh.end(), inputGates.begin());
    layer.packedIh.accumulate (matrixKernel, input.data(), inputGates.data());
    std::copy (layer.biasHh.begin(), layer.biasHh.end(), hiddenGates.begin());
    layer.packedHh.accumulate (matrixKernel, state.data(), hiddenGates.data());

    activations.gruUpdate (inputGates.data(), hiddenGates.data(), state.data(), nextHidden.data(), hiddenSize);
    std::copy (nextHidden.begin(), nextHidden.end(), state.begin());
}

void BleedModel::resetState()
{
    for (auto& state : channels)
    {
        std::fill (state.hidden1.begin(), state.hidden1.end(), 0.0f);
        std::fill (state.hidden2.begin(), state.hidden2.end(), 0.0f);
        state.runningMean = 0.0f;
        state.initialised = false;
    }
}

bool BleedModel::useKernelLevel (KernelLevel level)
{
    if (! isKernelLevelSupported (level))
        return false;

    matrixKernel = matrixKernelFor (level);
    activations = activationKernelsFor (level);
    return true;
}
