"""Training and checkpoint-selection sets: per track, the network's input features
(computed as the plug-in computes them from the mixture), the ideal band
gains, loss weights, the frames that onset protection bypasses and the
frames that hear a hit's first HIT_SECONDS. Cached under data/sets/. numpy only."""
import os
from multiprocessing import Pool

import numpy as np

import compose as C
import features as F
import mixtures as M

TRACK_SECONDS = 16.0
COUNTS = {"train": 480, "select": 48}
HIT_SECONDS = 0.08
FRAMES = int(TRACK_SECONDS * 48000) // F.HOP

_lib = None
_bw = None


def _init(cache_dir):
    global _lib, _bw
    _lib = M.Library(cache_dir)
    _bw = F.band_weights()


def ideal_gains(e_target, e_bleed):
    """sqrt(drum / (drum + bleed)) per band: the amplitude gain that leaves the
    drum's share of each band's power. Bands with neither are left alone."""
    total = e_target + e_bleed
    g = np.sqrt(e_target / np.maximum(total, 1e-30))
    return np.where(total > 1e-20, g, 1.0).astype(np.float32)


def track_arrays(drum, split, index):
    tr = M.make_track(_lib, drum, split, index, TRACK_SECONDS)
    sr = tr["sr"]
    mag = F.magnitudes(tr["mix"])
    e_mix = F.band_energies(mag, _bw)
    mean = F.running_mean(e_mix)
    feats = F.features(e_mix, mean)
    e_t = F.band_energies(F.magnitudes(tr["target"]), _bw)
    e_b = F.band_energies(F.magnitudes(tr["bleed"]), _bw)
    target = ideal_gains(e_t, e_b)
    # Bands 60 dB or more under the frame's reference level cannot be heard
    # next to the rest; they still count a little so that the mask stays sane.
    weight = np.where(e_mix > 1e-6 * mean[:, None], 1.0, 0.1).astype(np.float32)
    protected = C.onset_protection(mag, drum, sr)
    n = len(feats)
    out = dict(feats=np.zeros((FRAMES, F.NUM_BANDS), np.float32), target=np.ones((FRAMES, F.NUM_BANDS), np.float32),
               weight=np.zeros((FRAMES, F.NUM_BANDS), np.float32), protected=np.zeros(FRAMES, bool),
               hit=np.zeros(FRAMES, bool))
    m = min(n, FRAMES)
    out["feats"][:m] = feats[:m]
    out["target"][:m] = target[:m]
    out["weight"][:m] = weight[:m]
    out["protected"][:m] = protected[:m]
    hit = np.zeros(n, bool)
    for pos, _ in tr["hits"]:
        hit |= F.frames_holding(pos, pos + int(HIT_SECONDS * sr), n)
    out["hit"][:m] = hit[:m]
    out["sr"] = sr
    out["frames"] = m
    return out


def _job(args):
    return track_arrays(*args)


def build(drum, split, data_dir, workers=6):
    path = os.path.join(data_dir, "sets", f"{drum}_{split}.npz")
    if os.path.exists(path):
        return dict(np.load(path))
    jobs = [(drum, split, i) for i in range(COUNTS[split])]
    with Pool(workers, initializer=_init, initargs=(os.path.join(data_dir, "samples"),)) as pool:
        tracks = pool.map(_job, jobs, chunksize=4)
    out = {k: np.stack([t[k] for t in tracks]) for k in ("feats", "target", "weight", "protected", "hit")}
    out["sr"] = np.array([t["sr"] for t in tracks], np.int32)
    out["frames"] = np.array([t["frames"] for t in tracks], np.int32)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    np.savez(path + ".tmp.npz", **out)
    os.replace(path + ".tmp.npz", path)
    return out
