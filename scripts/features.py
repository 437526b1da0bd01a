"""The plug-in's analysis, reproduced in numpy: STFT framing, the fixed band
filterbank and synthesis matrices, and the network's input features.

Everything here must stay bit-for-bit faithful in structure (float32, same
framing, same running mean) to what the C++ engine computes, because the
network only ever sees features made this way. No torch in this module.
"""
import numpy as np

FFT_SIZE = 1024
HOP = 256
NUM_BINS = FFT_SIZE // 2 + 1
NUM_BANDS = 48
MEAN_SMOOTHING = np.float32(0.995)

# Band centres are evenly spaced on w(b) = ln(1 + b / WARP_BINS), which is
# close to linear below ~1.4 kHz and logarithmic above, so the low bands are
# a few bins wide (the kick's fundamental gets bands of its own) and the top
# ones span kilohertz. Band 1 is centred on bin 3 and band 46 on bin 425.5,
# which gives band 0 bins 0..2 and band 47 bins 426..512.
WARP_BINS = 30.0
FIRST_INNER_CENTRE = 3.0
LAST_INNER_CENTRE = 425.5
TOP_EDGE = 513.0           # virtual right edge of the top band: bin 512 stays in it


def band_centres():
    """Centres c[-1..48] as an array of 50 values (index 0 is c[-1])."""
    w = lambda b: np.log1p(b / WARP_BINS)
    wi = lambda v: WARP_BINS * np.expm1(v)
    step = (w(LAST_INNER_CENTRE) - w(FIRST_INNER_CENTRE)) / (NUM_BANDS - 3)
    c = np.array([wi(w(FIRST_INNER_CENTRE) + (k - 1) * step) for k in range(-1, NUM_BANDS + 1)])
    c[-1] = TOP_EDGE
    return c


def band_weights():
    """K x B: triangular bands over bin power, each row summing to 1."""
    c = band_centres()
    bins = np.arange(NUM_BINS, dtype=np.float64)
    w = np.zeros((NUM_BANDS, NUM_BINS))
    for k in range(NUM_BANDS):
        lo, mid, hi = c[k], c[k + 1], c[k + 2]
        up = (bins - lo) / (mid - lo)
        down = (hi - bins) / (hi - mid)
        w[k] = np.clip(np.minimum(up, down), 0.0, None)
    w /= w.sum(axis=1, keepdims=True)
    return w.astype(np.float32)


def synthesis_weights():
    """B x K: linear interpolation of band gains between band centres."""
    c = band_centres()[1:NUM_BANDS + 1]
    s = np.zeros((NUM_BINS, NUM_BANDS))
    for b in range(NUM_BINS):
        if b <= c[0]:
            s[b, 0] = 1.0
        elif b >= c[-1]:
            s[b, -1] = 1.0
        else:
            k = int(np.searchsorted(c, b, side="right")) - 1
            t = (b - c[k]) / (c[k + 1] - c[k])
            s[b, k] = 1.0 - t
            s[b, k + 1] = t
    return s.astype(np.float32)


def band_centre_bins():
    return band_centres()[1:NUM_BANDS + 1]


def window():
    i = np.arange(FFT_SIZE, dtype=np.float64)
    return np.sqrt(0.5 - 0.5 * np.cos(2.0 * np.pi * i / FFT_SIZE)).astype(np.float32)


def frame_count(num_samples):
    """Frames the plug-in processes for a signal fed from a reset: one every
    hop, the first after HOP samples."""
    return num_samples // HOP


def frames(x):
    """Frame j holds the 1024 samples that end at sample (j + 1) * HOP - 1,
    with zeros before the signal's start, as the engine's ring after a reset."""
    x = np.asarray(x, dtype=np.float32)
    n = frame_count(len(x))
    padded = np.concatenate([np.zeros(FFT_SIZE - HOP, np.float32), x[:n * HOP]])
    idx = np.arange(n)[:, None] * HOP + np.arange(FFT_SIZE)[None, :]
    return padded[idx]


def frames_holding(first, last, count):
    """Which of count frames hold any of the samples first..last."""
    j = np.arange(count)
    return ((j + 1) * HOP - 1 >= first) & ((j + 1) * HOP - FFT_SIZE <= last)


def stft(x):
    """Complex spectra (frames x 513) of the windowed frames, unnormalised."""
    return np.fft.rfft(frames(x) * window()[None, :], axis=1)


def magnitudes(x):
    return np.abs(stft(x)).astype(np.float32)


def band_energies(mag, bw=None):
    bw = band_weights() if bw is None else bw
    m = mag.astype(np.float32)
    return (m * m) @ bw.T


def running_mean(e):
    """Per-frame reference level: mean band energy, smoothed with 0.995 from
    the first frame's own value (float32, sequential as in the plug-in)."""
    level = (e.sum(axis=1, dtype=np.float32) / np.float32(e.shape[1])).astype(np.float32)
    out = np.empty_like(level)
    s = MEAN_SMOOTHING
    one_minus = np.float32(1.0) - s
    mean = level[0] if len(level) else np.float32(0)
    for t in range(len(level)):
        mean = np.float32(one_minus * level[t] + s * mean)
        out[t] = mean
    return out


def features(e, mean=None):
    """Network input: 0.25 * (log10 band energy - log10 reference), clamped."""
    mean = running_mean(e) if mean is None else mean
    ref = np.log10(np.maximum(mean, np.float32(1e-10))).astype(np.float32)
    f = np.float32(0.25) * (np.log10(e + np.float32(1e-10)).astype(np.float32) - ref[:, None])
    return np.clip(f, -3.0, 3.0).astype(np.float32)
