"""The model file: a 32-byte little-endian header and fourteen float32
arrays, row-major. Reading, writing and the numpy reference forward pass.
No torch here: the checks and the fixture readers must run without it."""
import struct

import numpy as np

VERSION = 1
HEADER = dict(sampleRate=48000, fftSize=1024, hopSize=256, numBins=513, numBands=48, hiddenSize=96)
MEAN_SMOOTHING = 0.995

ARRAY_ORDER = ["bandWeights", "synthesisWeights", "inputWeights", "inputBias",
               "gru1.weightIh", "gru1.weightHh", "gru1.biasIh", "gru1.biasHh",
               "gru2.weightIh", "gru2.weightHh", "gru2.biasIh", "gru2.biasHh",
               "outputWeights", "outputBias"]


def shapes(B, K, H):
    g = [(3 * H, H), (3 * H, H), (3 * H,), (3 * H,)]
    return dict(zip(ARRAY_ORDER, [(K, B), (B, K), (H, K), (H,)] + g + g + [(K, H), (K,)]))


def expected_size(B=513, K=48, H=96):
    return 32 + 4 * sum(int(np.prod(s)) for s in shapes(B, K, H).values())


def write(path, arrays, header=HEADER, mean_smoothing=MEAN_SMOOTHING):
    h = header
    shp = shapes(h["numBins"], h["numBands"], h["hiddenSize"])
    parts = [struct.pack("<7i", VERSION, h["sampleRate"], h["fftSize"], h["hopSize"],
                         h["numBins"], h["numBands"], h["hiddenSize"]),
             struct.pack("<f", mean_smoothing)]
    for name in ARRAY_ORDER:
        a = np.asarray(arrays[name], dtype=np.float32)
        if a.shape != shp[name]:
            raise ValueError(f"{name}: shape {a.shape}, expected {shp[name]}")
        if not np.all(np.isfinite(a)):
            raise ValueError(f"{name}: non-finite values")
        parts.append(np.ascontiguousarray(a).astype("<f4").tobytes())
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 32:
        raise ValueError(f"{path}: {len(data)} bytes, too short for the header")
    version, sr, n, hop, B, K, H = struct.unpack_from("<7i", data, 0)
    smoothing = struct.unpack_from("<f", data, 28)[0]
    header = dict(formatVersion=version, sampleRate=sr, fftSize=n, hopSize=hop,
                  numBins=B, numBands=K, hiddenSize=H, meanSmoothing=smoothing)
    arrays, off = {}, 32
    for name, shp in shapes(B, K, H).items():
        count = int(np.prod(shp))
        if off + 4 * count > len(data):
            raise ValueError(f"{path}: array {name} does not fit")
        arrays[name] = np.frombuffer(data, dtype="<f4", count=count, offset=off).reshape(shp).astype(np.float32)
        off += 4 * count
    return header, arrays, len(data)


def _sigmoid(v):
    return np.float32(1.0) / (np.exp(-v) + np.float32(1.0))


class Reference:
    """Frame-by-frame float32 forward pass, written out the way the plug-in
    computes it: band energies, running mean from the first frame, clamped
    log features, dense tanh, two GRUs (reset gate on the whole state-side
    candidate sum), sigmoid band gains, synthesis to bins."""

    def __init__(self, arrays, mean_smoothing=MEAN_SMOOTHING, dtype=np.float32):
        self.t = dtype
        self.a = {k: v.astype(dtype) for k, v in arrays.items()}
        self.s = dtype(mean_smoothing)
        self.H = self.a["inputBias"].shape[0]
        self.reset()

    def reset(self):
        self.h1 = np.zeros(self.H, self.t)
        self.h2 = np.zeros(self.H, self.t)
        self.mean = self.t(0)
        self.initialised = False

    def _gru(self, p, x, h):
        a, H = self.a, self.H
        gi = a[p + ".biasIh"] + a[p + ".weightIh"] @ x
        gh = a[p + ".biasHh"] + a[p + ".weightHh"] @ h
        z = _sigmoid(gi[H:2 * H] + gh[H:2 * H])
        r = _sigmoid(gi[:H] + gh[:H])
        n = np.tanh(gi[2 * H:] + r * gh[2 * H:])
        return (n * (self.t(1) - z) + z * h).astype(self.t)

    def step(self, mag):
        a, t = self.a, self.t
        m = mag.astype(t)
        e = a["bandWeights"] @ (m * m)
        level = t(e.sum() / t(len(e)))
        if not self.initialised:
            self.mean, self.initialised = level, True
        self.mean = t((t(1) - self.s) * level + self.s * self.mean)
        ref = np.log10(max(self.mean, t(1e-10)))
        f = np.clip(t(0.25) * (np.log10(e + t(1e-10)) - ref), -3, 3).astype(t)
        d = np.tanh(a["inputBias"] + a["inputWeights"] @ f)
        self.h1 = self._gru("gru1", d, self.h1)
        self.h2 = self._gru("gru2", self.h1, self.h2)
        g = _sigmoid(a["outputBias"] + a["outputWeights"] @ self.h2)
        return (a["synthesisWeights"] @ g).astype(t), g, f

    def run(self, mags):
        self.reset()
        return np.stack([self.step(m)[0] for m in mags])
