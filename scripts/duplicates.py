"""Recordings shared between kits. A kit must stay on its side of the split
(training, checkpoint selection, reporting) with every sound it holds, so one
recording that turns up in two kits would leak across. numpy only.

Every kit's samples pass through the same extraction (mono, trimmed,
resampled), so one file shipped in two kits gives the same bytes at 48 kHz:
those are found by checksum. A recording that another package re-encoded,
re-trimmed or stored at another rate (MuseScore_General's drum kits are
largely FluidR3's samples) is found by its waveform: a cheap spectral
fingerprint proposes pairs, and the normalised cross-correlation of their
first half second decides.
"""
import hashlib

import numpy as np

FINGERPRINT_SAMPLES = 16384       # at 48 kHz, about a third of a second
FINGERPRINT_FRAMES = 32
FINGERPRINT_BANDS = 64
CANDIDATE_SIMILARITY = 0.95
COMPARE_SAMPLES = 24000           # half a second at 48 kHz
# Two velocity layers of one drum correlate up to about 0.93; copies of one
# recording at 0.999 and more.
SAME_RECORDING = 0.98


def digest(audio):
    return hashlib.sha1(np.ascontiguousarray(audio, dtype=np.float32).tobytes()).hexdigest()


def shared(kits):
    """kits: {kit: [(sample name, 48 kHz audio)]}. Returns [(kit a, name a,
    kit b, name b)] for every recording found byte for byte in more than one kit."""
    first = {}
    out = []
    for kit, samples in kits.items():
        for name, audio in samples:
            d = digest(audio)
            if d in first and first[d][0] != kit:
                out.append(first[d] + (kit, name))
            first.setdefault(d, (kit, name))
    return out


def fingerprint(audio):
    """Unit vector of the log spectrogram of the first FINGERPRINT_SAMPLES,
    level-independent."""
    x = np.zeros(FINGERPRINT_SAMPLES, np.float64)
    n = min(len(audio), FINGERPRINT_SAMPLES)
    x[:n] = audio[:n]
    x /= np.abs(x).max() + 1e-12
    frames = x.reshape(FINGERPRINT_FRAMES, -1) * np.hanning(FINGERPRINT_SAMPLES // FINGERPRINT_FRAMES)
    spec = np.abs(np.fft.rfft(frames, axis=1))[:, :FINGERPRINT_BANDS * 4]
    v = np.log10(spec.reshape(FINGERPRINT_FRAMES, FINGERPRINT_BANDS, 4).sum(2) + 1e-4).ravel()
    v -= v.mean()
    return v / (np.linalg.norm(v) + 1e-12)


def correlation(a, b):
    """Largest normalised cross-correlation of the first COMPARE_SAMPLES of a and b."""
    n = min(len(a), len(b), COMPARE_SAMPLES)
    a = np.asarray(a[:n], np.float64)
    b = np.asarray(b[:n], np.float64)
    norm = np.linalg.norm(a) * np.linalg.norm(b)
    if norm <= 0:
        return 0.0
    c = np.fft.irfft(np.fft.rfft(a, 2 * n) * np.conj(np.fft.rfft(b, 2 * n)), 2 * n)
    return float(np.abs(c).max() / norm)


def copies(samples, reference):
    """Pairs (i, j): samples[i] is a recording of reference[j] (both lists of
    48 kHz audio)."""
    if not samples or not reference:
        return []
    fa = np.stack([fingerprint(x) for x in samples])
    fb = np.stack([fingerprint(x) for x in reference])
    out = []
    for i, j in zip(*np.nonzero(fa @ fb.T > CANDIDATE_SIMILARITY)):
        if correlation(samples[i], reference[j]) > SAME_RECORDING:
            out.append((int(i), int(j)))
    return out


def near_shared(kits):
    """Like shared(), for recordings that differ in their bytes but not in
    their sound."""
    names = list(kits)
    out = []
    for a in range(len(names)):
        for b in range(a + 1, len(names)):
            sa, sb = kits[names[a]], kits[names[b]]
            for i, j in copies([x for _, x in sa], [x for _, x in sb]):
                out.append((names[a], sa[i][0], names[b], sb[j][0]))
    return out
