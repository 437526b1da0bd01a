"""Recordings shared between kits. A kit must stay on its side of the split
(training, checkpoint selection, reporting) with every sound it holds, so one
recording that turns up in two kits would leak across. numpy only.

Every kit's samples pass through the same extraction (mono, trimmed,
resampled), so one file shipped in two kits gives the same bytes at 48 kHz:
those are found by checksum.
"""
import hashlib

import numpy as np


def digest(audio):
    return hashlib.sha1(np.ascontiguousarray(audio, dtype=np.float32).tobytes()).hexdigest()


def shared(kits):
    """kits: {kit: [(sample name, 48 kHz audio)]}. Returns [(kit a, name a,
    kit b, name b)] for every recording found in more than one kit."""
    first = {}
    out = []
    for kit, samples in kits.items():
        for name, audio in samples:
            d = digest(audio)
            if d in first and first[d][0] != kit:
                out.append(first[d] + (kit, name))
            first.setdefault(d, (kit, name))
    return out
