/*
 * Reports which kernel levels the running processor supports through GCC's CPU feature queries,
 * and picks the widest one, with sse2 as the fallback.
 */
#include "KernelLevel.h"

bool isKernelLevelSupported (KernelLevel level)
{
    // Fills in the feature data that the queries below read.
    __builtin_cpu_init();

    switch (level)
    {
    case KernelLevel::sse2:
        return true;
    case KernelLevel::avx2:
        return __builtin_cpu_supports ("avx2");
    case KernelLevel::avx512:
        return __builtin_cpu_supports ("avx512f");
    }

    return false;
}

KernelLevel widestKernelLevel()
{
    if (isKernelLevelSupported (KernelLevel::avx512))
        return KernelLevel::avx512;

    if (isKernelLevelSupported (KernelLevel::avx2))
        return KernelLevel::avx2;

    return KernelLevel::sse2;
}
