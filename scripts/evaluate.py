#!/usr/bin/env python3
"""Offline quality figures of the exported models, through an imitation of
the plug-in's mask composition (no gate, no shapers: the mask alone), against
the band expander that the plug-in falls back on, the ideal mask (the band
gains computed from the separate stems: what the composition allows at best)
and the untreated input. Metrics and tables are the quality benchmark's
(bench/quality), with one difference: hit energy is the drum's own, the
gains applied to the clean stem alone, so that bleed left in a hit's window
cannot make up for a hit taken away. Quick enough to compare trial trainings
on the selection kits.

    python3 scripts/evaluate.py [--split select|report] [--tracks N] [--first I] [--drums ...]
                                [--models DIR] [--no-synthetic-buzz]
"""
import argparse
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "bench", "quality"))

import blob              # noqa: E402
import compose as C      # noqa: E402
import dataset as D      # noqa: E402
import features as F     # noqa: E402
import metrics           # noqa: E402
import mixtures as M     # noqa: E402
import summary           # noqa: E402

# The quality benchmark's first track, so that --split report measures its tracks.
FIRST_TRACK = 1000
AMOUNTS = {50: 0.5, 100: 1.0}


def track_row(lib, drum, split, index, ref, synthetic_buzz):
    tr = M.make_track(lib, drum, split, index, synthetic_buzz=synthetic_buzz)
    sr = tr["sr"]
    track = dict(sr=sr, placements=[p for p, _ in tr["hits"]], mix=tr["mix"].astype(np.float64),
                 drum=tr["drum"].astype(np.float64), clean=tr["target"].astype(np.float64),
                 bleed=tr["bleed"].astype(np.float64))
    mag = F.magnitudes(tr["mix"])
    bw, sw = F.band_weights(), F.synthesis_weights()
    ideal = D.ideal_gains(F.band_energies(F.magnitudes(tr["target"]), bw),
                          F.band_energies(F.magnitudes(tr["bleed"]), bw)) @ sw.T
    net = ref.run(mag)
    untreated, kept = metrics.measure(track, track["mix"]), metrics.measure(track, track["clean"])
    untreated.update(hit_db=kept["hit_db"], soft_hit_db=kept["soft_hit_db"])
    figures = {"untreated": untreated}
    for setting, a in AMOUNTS.items():
        for name, gains in (("model", C.compose(net, mag, drum, sr, a)),
                            ("band expander", C.band_expander(mag, drum, sr, a)),
                            ("ideal mask", C.compose(ideal, mag, drum, sr, a))):
            m = metrics.measure(track, C.apply_mask(tr["mix"], gains).astype(np.float64))
            drum_only = metrics.measure(track, C.apply_mask(tr["target"], gains).astype(np.float64))
            m.update(hit_db=drum_only["hit_db"], soft_hit_db=drum_only["soft_hit_db"])
            figures[f"{name} {setting}"] = m
    return dict(drum=drum, index=index, kit=tr["kit"], cymbal_kit=tr["cymbal_kit"], style=tr["style"],
                bleed_db=tr["bleed_db"], figures=figures)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--drums", default=",".join(M.DRUMS))
    ap.add_argument("--split", default="report", choices=("select", "report"))
    ap.add_argument("--tracks", type=int, default=12)
    ap.add_argument("--first", type=int, help="first track (default: the quality benchmark's, or 0 for select)")
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--models", default=os.path.join(ROOT, "resources", "models"))
    ap.add_argument("--no-synthetic-buzz", action="store_true",
                    help="snare bottoms with their recordings' own wires only")
    ap.add_argument("--out", help="per-track figures as JSON")
    args = ap.parse_args()
    lib = M.Library(os.path.join(args.data, "samples"), splits=(args.split,))
    first = args.first if args.first is not None else FIRST_TRACK if args.split == "report" else 0
    rows = []
    for drum in args.drums.split(","):
        _, arrays, _ = blob.read(os.path.join(args.models, f"quelfa_{drum}.bin"))
        ref = blob.Reference(arrays)
        rows += [track_row(lib, drum, args.split, first + i, ref, not args.no_synthetic_buzz) for i in range(args.tracks)]
    print(summary.markdown(summary.summarise(rows), ("model", "band expander", "ideal mask", "untreated")))
    if args.out:
        with open(args.out, "w") as f:
            json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
