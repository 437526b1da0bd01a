#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

/** Builds bleed-model blobs for tests and benchmarks: the header fields and the
    fourteen weight arrays, written out in the blob's byte layout by toBytes(). */
struct ModelBlobWriter
{
    struct Gru
    {
        std::vector<float> weightIh, weightHh, biasIh, biasHh;
    };

    std::int32_t formatVersion = 1;
    std::int32_t sampleRate = 48000;
    std::int32_t fftSize = 1024;
    std::int32_t hopSize = 256;
    std::int32_t numBins = 513;
    std::int32_t numBands = 48;
    std::int32_t hiddenSize = 96;
    float meanSmoothing = 0.995f;

    std::vector<float> bandWeights, synthesisWeights, inputWeights, inputBias;
    Gru gru1, gru2;
    std::vector<float> outputWeights, outputBias;

    /** A header with these dimensions and every array zero, sized to match. */
    static ModelBlobWriter zeros (int bins = 513, int bands = 48, int hidden = 96)
    {
        ModelBlobWriter blob;
        blob.numBins = bins;
        blob.numBands = bands;
        blob.hiddenSize = hidden;

        const auto b = (std::size_t)bins, k = (std::size_t)bands, h = (std::size_t)hidden;
        blob.bandWeights.assign (k * b, 0.0f);
        blob.synthesisWeights.assign (b * k, 0.0f);
        blob.inputWeights.assign (h * k, 0.0f);
        blob.inputBias.assign (h, 0.0f);

        for (auto* gru : {&blob.gru1, &blob.gru2})
        {
            gru->weightIh.assign (3 * h * h, 0.0f);
            gru->weightHh.assign (3 * h * h, 0.0f);
            gru->biasIh.assign (3 * h, 0.0f);
            gru->biasHh.assign (3 * h, 0.0f);
        }

        blob.outputWeights.assign (k * h, 0.0f);
        blob.outputBias.assign (k, 0.0f);
        return blob;
    }

    /** The fourteen arrays in blob order. */
    std::vector<std::vector<float>*> arrays() { return arraysOf (*this); }
    std::vector<const std::vector<float>*> arrays() const { return arraysOf (*this); }

    /** Band and synthesis matrices shaped like the shipped ones: overlapping triangular
        bands widening towards high bins (for 513 bins and 48 bands, band 0 covers bins
        0 to 2 and band 47 bins 426 to 512), each row summing to 1; the synthesis
        interpolates linearly between adjacent band centres (at most two non-zero
        entries per row). Needs at least four bands. */
    void useTriangularBands()
    {
        const auto edges = triangleEdges();
        const auto b = (std::size_t)numBins, k = (std::size_t)numBands;
        bandWeights.assign (k * b, 0.0f);

        for (std::size_t band = 0; band < k; ++band)
        {
            const double lower = edges[band], centre = edges[band + 1], upper = edges[band + 2];
            std::vector<double> row (b, 0.0);
            double sum = 0.0;

            for (std::size_t bin = 0; bin < b; ++bin)
            {
                const double x = (double)bin;

                if (x > lower && x <= centre)
                    row[bin] = (x - lower) / (centre - lower);
                else if (x > centre && x < upper)
                    row[bin] = (upper - x) / (upper - centre);

                sum += row[bin];
            }

            for (std::size_t bin = 0; bin < b; ++bin)
                bandWeights[band * b + bin] = (float)(row[bin] / sum);
        }

        synthesisWeights.assign (b * k, 0.0f);

        for (std::size_t bin = 0; bin < b; ++bin)
        {
            const double x = (double)bin;
            float* row = synthesisWeights.data() + bin * k;

            if (x <= edges[1])
            {
                row[0] = 1.0f;
                continue;
            }

            if (x >= edges[k])
            {
                row[k - 1] = 1.0f;
                continue;
            }

            std::size_t band = 0;

            while (x >= edges[band + 2])
                ++band;

            const double t = (x - edges[band + 1]) / (edges[band + 2] - edges[band + 1]);
            row[band] = (float)(1.0 - t);
            row[band + 1] = (float)t;
        }
    }

    /** Arrays 3 to 14 uniformly random in [-scale, scale]. */
    void randomiseNetwork (std::uint32_t seed, float scale)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-scale, scale);
        auto all = arrays();

        for (auto it = all.begin() + 2; it != all.end(); ++it)
            for (auto& value : **it)
                value = distribution (generator);
    }

    /** Dense band and synthesis matrices, uniformly random in [0, 1]. */
    void randomiseBandMatrices (std::uint32_t seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (0.0f, 1.0f);

        for (auto* matrix : {&bandWeights, &synthesisWeights})
            for (auto& value : *matrix)
                value = distribution (generator);
    }

    std::vector<unsigned char> toBytes() const
    {
        std::vector<unsigned char> bytes;
        const auto append = [&bytes] (const void* source, std::size_t size)
        {
            const auto* first = static_cast<const unsigned char*> (source);
            bytes.insert (bytes.end(), first, first + size);
        };

        for (auto value : {formatVersion, sampleRate, fftSize, hopSize, numBins, numBands, hiddenSize})
            append (&value, sizeof (value));

        append (&meanSmoothing, sizeof (meanSmoothing));

        for (const auto* array : arrays())
            append (array->data(), array->size() * sizeof (float));

        return bytes;
    }

private:
    template <typename Blob>
    static auto arraysOf (Blob& blob) -> std::vector<decltype (&blob.bandWeights)>
    {
        return {&blob.bandWeights, &blob.synthesisWeights, &blob.inputWeights, &blob.inputBias,
                &blob.gru1.weightIh, &blob.gru1.weightHh, &blob.gru1.biasIh, &blob.gru1.biasHh,
                &blob.gru2.weightIh, &blob.gru2.weightHh, &blob.gru2.biasIh, &blob.gru2.biasHh,
                &blob.outputWeights, &blob.outputBias};
    }

    /** numBands + 2 triangle corners: band k rises from edge k to edge k + 1 and falls to
        edge k + 2. Below the last band they grow geometrically (a mel-like spacing); the
        last band spans the top sixth of the bins. */
    std::vector<double> triangleEdges() const
    {
        const auto k = (std::size_t)numBands;
        const double firstEdge = -0.5, thirdEdge = 2.5;
        const double lastEdge = numBins - 0.5;
        const double lastBandStart = lastEdge - std::round ((numBins - 1) * 0.17);

        // edge(i) = firstEdge + a (r^i - 1), with edge(2) = thirdEdge and edge(k - 1) = lastBandStart
        const auto scaleFor = [&] (double r)
        { return (thirdEdge - firstEdge) / (r * r - 1.0); };
        const auto edgeAt = [&] (double r, std::size_t i)
        { return firstEdge + scaleFor (r) * (std::pow (r, (double)i) - 1.0); };
        double low = 1.0 + 1.0e-6, high = 4.0;

        for (int iteration = 0; iteration < 200; ++iteration)
        {
            const double middle = 0.5 * (low + high);
            (edgeAt (middle, k - 1) > lastBandStart ? high : low) = middle;
        }

        std::vector<double> edges (k + 2);

        for (std::size_t i = 0; i < k; ++i)
            edges[i] = edgeAt (low, i);

        edges[k - 1] = lastBandStart;
        edges[k] = 0.5 * (lastBandStart + lastEdge);
        edges[k + 1] = lastEdge;
        return edges;
    }
};
