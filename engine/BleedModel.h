#pragma once

#include "BleedModelKernels.h"
#include "PackedMatrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** One GRU layer: gate rows 0..H-1 reset, H..2H-1 update, 2H..3H-1 candidate. */
struct GruLayer
{
    std::vector<float> weightIh; // 3H x H
    std::vector<float> weightHh; // 3H x H
    std::vector<float> biasIh;   // 3H
    std::vector<float> biasHh;   // 3H

    // Copies of the two weight matrices laid out for the row sums, made by the parser.
    PackedMatrix packedIh, packedHh;
};

/** Recurrent state of one audio channel. */
struct ModelChannelState
{
    std::vector<float> hidden1;      // H
    std::vector<float> hidden2;      // H
    std::vector<float> bandEnergies; // K
    std::vector<float> features;     // K
    float runningMean = 0.0f;
    bool initialised = false;
};

/** Bounds-checked view of a model blob while it is parsed. */
struct BlobCursor
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

/** Reads count little-endian float32 values at the cursor. A count that is
    negative or runs past the end leaves destination and cursor unchanged. */
bool readFloats (BlobCursor& cursor, std::vector<float>& destination, std::int64_t count);

/** A trained bleed-mask network: filterbank, dense tanh layer, two GRUs, dense
    sigmoid layer and band-to-bin synthesis, with the state of two channels.
    All allocation happens in loadFromMemory; computeMask allocates nothing.
    The weights are read-only once parsed: the matrix products use copies made
    by the parser. */
class BleedModel
{
public:
    static constexpr int blobVersion = 1;

    BleedModel();

    /** Parses one blob; true (and loaded) on success. A rejected blob leaves the
        model exactly as it was. */
    bool loadFromMemory (const void* data, std::size_t size);

    /** The 513-bin gain mask of one frame of one channel (channel mod 2), every value in 0..1. */
    void computeMask (int channel, const float* magnitudes, float* maskOut, int numBinsIn);

    /** One step of one GRU layer of this loaded model; input and state hold H
        values, state is updated in place. */
    void gruStep (const GruLayer& layer, const std::vector<float>& input, std::vector<float>& state);

    /** Clears the recurrent state of both channels; the weights stay. */
    void resetState();

    /** Selects the instruction set of the matrix products and activations (the
        widest one this CPU has is chosen at construction). False, and no change,
        when the CPU lacks it. Every level gives bit-identical results. */
    bool useKernelLevel (KernelLevel level);

    std::vector<float> bandWeights, synthesisWeights, inputWeights, inputBias, outputWeights, outputBias;
    GruLayer gru1, gru2;
    std::vector<float> dense, nextHidden, inputGates, hiddenGates, bandGains;
    ModelChannelState channels[2];
    int sampleRate = 48000;
    int fftSize = 1024;
    int hopSize = 256;
    int numBins = 513;
    int numBands = 48;
    int hiddenSize = 96;
    float meanSmoothing = 0.995f;
    bool loaded = false;

private:
    bool parse (const unsigned char* data, std::size_t size);
    void packWeights();

    PackedMatrix packedBandWeights, packedSynthesisWeights, packedInputWeights, packedOutputWeights;
    std::vector<float> binPowers; // B, scratch: magnitude squared per bin
    MatrixKernel matrixKernel;
    ActivationKernels activations;
};
