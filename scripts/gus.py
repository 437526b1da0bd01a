"""Minimal reader of Gravis UltraSound patches (.pat, "GF1PATCH110"), as
freepats ships its drum set: enough to pull each wave's recorded samples out
as float arrays with their sample rate and root frequency.

Envelopes, loops, tremolo and vibrato are ignored: we want the recording,
not a synthesiser's rendering of it. numpy only.
"""
import struct
from dataclasses import dataclass

import numpy as np

MAGIC = (b"GF1PATCH110\0", b"GF1PATCH100\0")
HEADER_BYTES = 129          # file header, up to and including its reserved bytes
INSTRUMENT_BYTES = 63
LAYER_BYTES = 47
WAVE_BYTES = 96

MODE_16BIT = 1
MODE_UNSIGNED = 2


@dataclass
class Wave:
    name: str
    sample_rate: int
    root_hz: float          # the pitch the wave was recorded at (root frequency / 1000)
    low_hz: float
    high_hz: float
    audio: np.ndarray       # float32 in [-1, 1)


def _wave(data, off):
    if off + WAVE_BYTES > len(data):
        raise ValueError("patch: wave header runs past the end")
    name = data[off:off + 7].split(b"\0", 1)[0].decode("latin-1").strip()
    size, _, _, rate, low, high, root = struct.unpack_from("<IIIHIII", data, off + 8)
    modes = data[off + 55]
    start = off + WAVE_BYTES
    if start + size > len(data):
        raise ValueError(f"patch: wave {name!r} holds {size} bytes, the file ends before")
    raw = data[start:start + size]
    if modes & MODE_16BIT:
        x = np.frombuffer(raw[:size & ~1], "<u2" if modes & MODE_UNSIGNED else "<i2").astype(np.float32)
        x = (x - 32768.0 if modes & MODE_UNSIGNED else x) / 32768.0
    else:
        x = np.frombuffer(raw, "u1" if modes & MODE_UNSIGNED else "i1").astype(np.float32)
        x = (x - 128.0 if modes & MODE_UNSIGNED else x) / 128.0
    if rate <= 0:
        raise ValueError(f"patch: wave {name!r} has sample rate {rate}")
    return Wave(name, rate, root / 1000.0, low / 1000.0, high / 1000.0, x), start + size


def read(path):
    """Every wave of every layer of the patch's first instrument."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:12] not in MAGIC:
        raise ValueError(f"{path}: not a GUS patch")
    if len(data) < HEADER_BYTES + INSTRUMENT_BYTES + LAYER_BYTES:
        raise ValueError(f"{path}: too short for a patch")
    count = data[HEADER_BYTES + INSTRUMENT_BYTES + 6]           # waves of the first layer
    off = HEADER_BYTES + INSTRUMENT_BYTES + LAYER_BYTES
    waves = []
    for _ in range(count):
        w, off = _wave(data, off)
        waves.append(w)
    return waves
