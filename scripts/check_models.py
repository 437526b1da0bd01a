#!/usr/bin/env python3
"""Re-reads the four model files and the parity fixture and fails loudly on
anything the plug-in's loader or inference would trip over. numpy only.

    python3 scripts/check_models.py [models_dir] [fixtures_dir]
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.dirname(HERE)

import blob      # noqa: E402
import features  # noqa: E402

DRUMS = ("kick", "snaretop", "snarebottom", "toms")
SIZE = 681440


def check_model(path, shared):
    problems = []
    header, arrays, size = blob.read(path)
    if size != SIZE:
        problems.append(f"size {size}, expected {SIZE}")
    want = dict(formatVersion=1, sampleRate=48000, fftSize=1024, hopSize=256, numBins=513, numBands=48, hiddenSize=96)
    for k, v in want.items():
        if header[k] != v:
            problems.append(f"header {k} = {header[k]}, expected {v}")
    if abs(header["meanSmoothing"] - 0.995) > 1e-7:
        problems.append(f"meanSmoothing {header['meanSmoothing']}")
    for name, shape in blob.shapes(513, 48, 96).items():
        a = arrays[name]
        if a.shape != shape:
            problems.append(f"{name} shape {a.shape}, expected {shape}")
        if not np.all(np.isfinite(a)):
            problems.append(f"{name} has non-finite values")
    bw, sw = arrays["bandWeights"], arrays["synthesisWeights"]
    if bw.min() < 0 or np.abs(bw.sum(axis=1) - 1).max() > 1e-5:
        problems.append("bandWeights rows must be non-negative and sum to 1")
    nz = [np.nonzero(r)[0] for r in bw]
    if list(nz[0]) != [0, 1, 2] or nz[47][0] != 426 or nz[47][-1] != 512:
        problems.append("band 0 must cover bins 0..2 and band 47 bins 426..512")
    if np.any(bw.sum(axis=0) <= 0):
        problems.append("some bin belongs to no band")
    if sw.min() < 0 or np.abs(sw.sum(axis=1) - 1).max() > 1e-5:
        problems.append("synthesisWeights rows must be non-negative and sum to 1")
    for b, row in enumerate(sw):
        idx = np.nonzero(row)[0]
        if len(idx) > 2 or (len(idx) == 2 and idx[1] != idx[0] + 1):
            problems.append(f"synthesisWeights row {b} is not an interpolation of adjacent bands")
            break
    for name, ref in shared.items():
        if not np.array_equal(arrays[name], ref):
            problems.append(f"{name} differs from the shared filterbank")
    return problems, arrays


def check_fixture(path, arrays):
    data = open(path, "rb").read()
    frames, bins = np.frombuffer(data, "<i4", 2)
    expect = 8 + 2 * 4 * frames * bins
    if len(data) != expect or bins != 513:
        return [f"{len(data)} bytes for {frames} x {bins}, expected {expect}"]
    mags = np.frombuffer(data, "<f4", frames * bins, 8).reshape(frames, bins)
    masks = np.frombuffer(data, "<f4", frames * bins, 8 + 4 * frames * bins).reshape(frames, bins)
    got = blob.Reference(arrays).run(mags)
    diff = float(np.abs(got - masks).max())
    problems = [] if diff < 1e-5 else [f"masks differ from the reference forward pass by {diff}"]
    if np.ptp(masks) < 0.05:
        problems.append("fixture masks barely move: pick frames where the model does something")
    return problems


def main():
    models = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "resources", "models")
    fixtures = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "tests", "fixtures")
    shared = {"bandWeights": features.band_weights(), "synthesisWeights": features.synthesis_weights()}
    failed = False
    loaded = {}
    for d in DRUMS:
        path = os.path.join(models, f"quelfa_{d}.bin")
        if not os.path.exists(path):
            print(f"{path}: missing")
            failed = True
            continue
        problems, loaded[d] = check_model(path, shared)
        print(f"{path}: " + ("ok" if not problems else "; ".join(problems)))
        failed |= bool(problems)
    for name in sorted(os.listdir(fixtures)) if os.path.isdir(fixtures) else []:
        if name.startswith("parity_") and name.endswith(".bin"):
            d = name[len("parity_"):-4]
            if d in loaded:
                problems = check_fixture(os.path.join(fixtures, name), loaded[d])
                print(f"{name}: " + ("ok" if not problems else "; ".join(problems)))
                failed |= bool(problems)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
