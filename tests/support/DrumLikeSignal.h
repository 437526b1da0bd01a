#pragma once

#include <cmath>
#include <random>
#include <vector>

/** A close-miked drum in miniature: decaying noise bursts of random level and
    length at irregular intervals over a low bed of bleed, then silence. */
inline std::vector<float> drumLikeSignal (int numSamples, unsigned seed, double sampleRate = 48000.0)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f), unit (0.0f, 1.0f);
    std::vector<float> samples ((size_t)numSamples, 0.0f);

    auto hitLevel = 0.0f, decay = 0.0f;
    auto samplesToNextHit = 0;

    for (size_t n = 0; n < samples.size() * 3 / 4; ++n)
    {
        if (--samplesToNextHit <= 0)
        {
            hitLevel = 0.2f + 0.8f * unit (generator);
            decay = (float)std::exp (-1.0 / (sampleRate * (0.03 + 0.2 * unit (generator))));
            samplesToNextHit = (int)(sampleRate * (0.05 + 0.2 * unit (generator)));
        }

        samples[n] = noise (generator) * (hitLevel + 0.01f);
        hitLevel *= decay;
    }

    return samples;
}
