#pragma once

/** The instruction sets the engine's vector kernels are built for, narrowest first.
    Each kernel gives bit-identical results at every level: the same operations in
    the same order, with a separate multiply and add, however many lanes run at once. */
enum class KernelLevel
{
    sse2,
    avx2,
    avx512
};

bool isKernelLevelSupported (KernelLevel level);
KernelLevel widestKernelLevel();
