#!/usr/bin/env python3
"""Offline quality figures of the exported models on reporting mixtures,
through an imitation of the plug-in's mask composition (no gate, no
shapers: the mask alone). Compared with the unprocessed mix and with the
band expander that the plug-in falls back on. numpy only.

    python3 scripts/evaluate.py [--tracks N] [--drums ...]
"""
import argparse
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.dirname(HERE)

import blob              # noqa: E402
import compose as C      # noqa: E402
import features as F     # noqa: E402
import mixtures as M     # noqa: E402

HIT_WINDOW_S = 0.1
QUIET_DB = -40.0         # "between hits": the drum more than 40 dB under its loudest frame


def si_sdr(est, ref):
    alpha = np.dot(est, ref) / (np.dot(ref, ref) + 1e-20)
    s = alpha * ref
    return 10 * np.log10(np.dot(s, s) / (np.dot(est - s, est - s) + 1e-20))


def measure(tr, gains):
    n = len(tr["mix"]) - F.FFT_SIZE                  # the last frame's tail is incomplete
    out = {k: C.apply_mask(tr[k], gains)[:n] for k in ("mix", "target", "bleed")}
    mix, target, bleed = tr["mix"][:n], tr["target"][:n], tr["bleed"][:n]
    # Between hits, per hop-sized block of the drum stem.
    blocks = n // F.HOP
    e = (target[:blocks * F.HOP].reshape(blocks, F.HOP) ** 2).sum(1)
    quiet = np.repeat(e < e.max() * 10 ** (QUIET_DB / 10), F.HOP)
    b_in = np.sum(bleed[:blocks * F.HOP][quiet] ** 2)
    b_out = np.sum(out["bleed"][:blocks * F.HOP][quiet] ** 2)
    hit_changes = []
    w = int(HIT_WINDOW_S * tr["sr"])
    for pos, _ in tr["hits"]:
        if 0 <= pos and pos + w < n:
            a = np.sum(target[pos:pos + w] ** 2)
            b = np.sum(out["target"][pos:pos + w] ** 2)
            if a > 0:
                hit_changes.append(10 * np.log10(b / a))
    return dict(sdr_in=si_sdr(mix, target), sdr_out=si_sdr(out["mix"], target),
                bleed_in=b_in, bleed_out=b_out, hits=hit_changes)


def summarise(rows):
    sdr = np.mean([r["sdr_out"] - r["sdr_in"] for r in rows])
    red = 10 * np.log10(sum(r["bleed_in"] for r in rows) / max(sum(r["bleed_out"] for r in rows), 1e-30))
    hits = np.concatenate([r["hits"] for r in rows]) if rows else np.zeros(1)
    return dict(si_sdr_gain_db=float(sdr), bleed_reduction_db=float(red),
                hit_change_mean_db=float(np.mean(hits)), hit_change_p05_db=float(np.percentile(hits, 5)),
                hits_down_3db=float(np.mean(hits < -3.0)), hits=int(len(hits)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--drums", default=",".join(M.DRUMS))
    ap.add_argument("--tracks", type=int, default=12)
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--models", default=os.path.join(ROOT, "resources", "models"))
    args = ap.parse_args()
    lib = M.Library(os.path.join(args.data, "samples"), splits=("report",))
    results = {}
    for drum in args.drums.split(","):
        _, arrays, _ = blob.read(os.path.join(args.models, f"quelfa_{drum}.bin"))
        ref = blob.Reference(arrays)
        rows = {k: [] for k in ("model 1.0", "model 0.5", "expander 1.0", "expander 0.5")}
        for i in range(args.tracks):
            tr = M.make_track(lib, drum, "report", 1000 + i)
            mag = F.magnitudes(tr["mix"])
            net = ref.run(mag)
            for a in (1.0, 0.5):
                rows[f"model {a}"].append(measure(tr, C.compose(net, mag, drum, tr["sr"], a)))
                rows[f"expander {a}"].append(measure(tr, C.band_expander(mag, drum, tr["sr"], a)))
        results[drum] = {k: summarise(v) for k, v in rows.items()}
        results[drum]["unprocessed si-sdr db"] = float(np.mean([r["sdr_in"] for r in rows["model 1.0"]]))
        for k, v in results[drum].items():
            if isinstance(v, dict):
                print(f"{drum:12s} {k:13s} SI-SDR +{v['si_sdr_gain_db']:5.2f} dB  bleed between hits -{v['bleed_reduction_db']:5.2f} dB  "
                      f"hit energy {v['hit_change_mean_db']:+.2f} dB (5th pct {v['hit_change_p05_db']:+.2f}, "
                      f"{100 * v['hits_down_3db']:.0f} % of {v['hits']} > 3 dB down)", flush=True)
    os.makedirs(os.path.join(args.data, "runs"), exist_ok=True)
    with open(os.path.join(args.data, "runs", "quality.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
