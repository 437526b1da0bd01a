#include "SpectralEngine.h"
SpectralEngine::SpectralEngine() : fft (fftOrder) {}
