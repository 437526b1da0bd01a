#!/usr/bin/env python3
"""Trains the four bleed-mask networks and writes the model files and the
parity fixture.

    python3 scripts/train.py [--drums kick,toms] [--steps N] [--jobs J] [--threads T]

Data (samples, sets, logs) goes to data/; the models to resources/models/,
the fixture to tests/fixtures/. Seeds are fixed: the same command on the same
packages gives the same models for the same thread count.
"""
import argparse
import json
import os
import sys
import time

# One BLAS thread per process: torch runs its own pool, and nested pools
# oversubscribe the cores badly.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.dirname(HERE)

import blob                      # noqa: E402
import compose as C              # noqa: E402
import dataset as D              # noqa: E402
import features as F             # noqa: E402
import mixtures as M             # noqa: E402

HIDDEN = 96
SEQ_FRAMES = 256
BATCH = 32
LR = 3e-3
LR_END = 1e-4
WARMUP = 100
SEED = 7
AMOUNTS = (1.0, 0.5)             # De-Bleed settings the loss judges the mask at
OVERCUT_COST = 4.0               # taking too much away, against leaving bleed in
# Taking too much away in the frames that hear a hit's start costs this much
# more again where hits are at risk: the snares' ghost notes, rolls and soft
# bottom-mic hits under loud hi-hats. That is where a lost or dulled hit is
# heard, and where the quality figures measure it. The kick and toms lose no
# hits to the mask; for them the weighting changed nothing measurable.
HIT_OVERCUT = {"kick": 0.0, "snaretop": 2.0, "snarebottom": 2.0, "toms": 0.0}
FIXTURE_DRUM = "snaretop"
FIXTURE_FRAMES = 40


def make_model(torch):
    nn = torch.nn

    class BleedNet(nn.Module):
        def __init__(self):
            super().__init__()
            self.inp = nn.Linear(F.NUM_BANDS, HIDDEN)
            self.gru = nn.GRU(HIDDEN, HIDDEN, num_layers=2, batch_first=True)
            self.out = nn.Linear(HIDDEN, F.NUM_BANDS)
            with torch.no_grad():
                self.out.bias.fill_(2.0)         # start by keeping everything

        def forward(self, x, h=None):
            y, h = self.gru(torch.tanh(self.inp(x)), h)
            return torch.sigmoid(self.out(y)), h

    return BleedNet()


def band_constants(drum, srs):
    """Per track: which bands the loss looks at (above the low limit), each
    band's high-frequency fade and the mask release coefficient."""
    centres = F.band_centre_bins()
    active = np.stack([(centres >= C.low_limit_bins(drum, sr)).astype(np.float32) for sr in srs])
    fade = np.stack([np.interp(centres, np.arange(F.NUM_BINS), C.fade_weights(sr)) for sr in srs]).astype(np.float32)
    rel = np.array([C.release_coeff(sr) for sr in srs], np.float32)
    return active, fade, rel


def composed_loss(torch, g, target, weight, active, fade, rel, hit, hit_overcut):
    """Error of the gain the plug-in would apply, in log terms, at each
    De-Bleed setting: faded above 10 kHz, smoothed with instant rise and the
    10 ms release, raised to the amount and floored at -14 dB. Taking too
    much away from the drum costs more than leaving bleed in, and more again
    at a hit."""
    floor = float(C.MODEL_FLOOR)
    gf = 1.0 - (1.0 - fade[:, None, :]) * (1.0 - g)
    sm = torch.ones_like(gf[:, 0])
    c = rel[:, None]
    steps = []
    for t in range(gf.shape[1]):
        x = gf[:, t]
        sm = torch.maximum(x, (1.0 - c) * x + c * sm)
        steps.append(sm)
    sm = torch.stack(steps, 1).clamp_min(1e-6)
    w = weight * active[:, None, :]
    overcut = (OVERCUT_COST * (1.0 + hit_overcut * hit.float()))[:, :, None]
    total = 0.0
    for a in AMOUNTS:
        applied = torch.log(torch.clamp(sm ** a, min=floor))
        ideal = torch.log(torch.clamp(target.clamp_min(1e-6) ** a, min=floor))
        err = applied - ideal
        asym = torch.where(err < 0, overcut, 1.0)
        total = total + (w * asym * err * err).sum() / w.sum().clamp_min(1.0)
    return total


def export_arrays(model):
    sd = {k: v.detach().cpu().numpy().astype(np.float32) for k, v in model.state_dict().items()}
    arrays = {"bandWeights": F.band_weights(), "synthesisWeights": F.synthesis_weights(),
              "inputWeights": sd["inp.weight"], "inputBias": sd["inp.bias"],
              "outputWeights": sd["out.weight"], "outputBias": sd["out.bias"]}
    for layer, name in ((0, "gru1"), (1, "gru2")):
        arrays[name + ".weightIh"] = sd[f"gru.weight_ih_l{layer}"]
        arrays[name + ".weightHh"] = sd[f"gru.weight_hh_l{layer}"]
        arrays[name + ".biasIh"] = sd[f"gru.bias_ih_l{layer}"]
        arrays[name + ".biasHh"] = sd[f"gru.bias_hh_l{layer}"]
    return arrays


def evaluate_loss(torch, model, sets, drum):
    """Loss over whole selection tracks, run from a reset like the plug-in."""
    active, fade, rel = band_constants(drum, sets["sr"])
    with torch.no_grad():
        feats = torch.from_numpy(sets["feats"])
        g, _ = model(feats)
        weight = sets["weight"] * (~sets["protected"])[:, :, None]
        return float(composed_loss(torch, g, torch.from_numpy(sets["target"]), torch.from_numpy(weight),
                                   torch.from_numpy(active), torch.from_numpy(fade), torch.from_numpy(rel),
                                   torch.from_numpy(sets["hit"]), HIT_OVERCUT[drum]))


def train_one(drum, steps, threads, data_dir, models_dir):
    import torch
    torch.set_num_threads(threads)
    torch.manual_seed(SEED)
    rng = np.random.default_rng([SEED, M.DRUMS.index(drum)])
    tr = D.build(drum, "train", data_dir)
    se = D.build(drum, "select", data_dir)
    active, fade, rel = band_constants(drum, tr["sr"])
    weight_all = tr["weight"] * (~tr["protected"])[:, :, None]

    model = make_model(torch)
    opt = torch.optim.Adam(model.parameters(), lr=LR)
    log = []
    t0 = time.time()
    running = None
    best = (float("inf"), 0, None)
    for step in range(steps):
        lr = LR * min(1.0, (step + 1) / WARMUP)
        lr = LR_END + (lr - LR_END) * 0.5 * (1 + np.cos(np.pi * step / steps)) if step >= WARMUP else lr
        for pg in opt.param_groups:
            pg["lr"] = lr
        idx = rng.integers(len(tr["feats"]), size=BATCH)
        # A quarter of the crops start at the track's first frame, so the
        # reset (running mean seeded by the first frame) is trained too.
        starts = np.where(rng.random(BATCH) < 0.25, 0,
                          rng.integers(0, np.maximum(tr["frames"][idx] - SEQ_FRAMES, 1)))
        sl = (idx[:, None], starts[:, None] + np.arange(SEQ_FRAMES)[None, :])
        g, _ = model(torch.from_numpy(tr["feats"][sl]))
        loss = composed_loss(torch, g, torch.from_numpy(tr["target"][sl]), torch.from_numpy(weight_all[sl]),
                             torch.from_numpy(active[idx]), torch.from_numpy(fade[idx]), torch.from_numpy(rel[idx]),
                             torch.from_numpy(tr["hit"][sl]), HIT_OVERCUT[drum])
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        running = float(loss) if running is None else 0.98 * running + 0.02 * float(loss)
        if (step + 1) % 200 == 0 or step + 1 == steps:
            sel = evaluate_loss(torch, model, se, drum)
            log.append(dict(step=step + 1, train=running, select=sel, seconds=time.time() - t0))
            print(f"[{drum}] step {step + 1}/{steps} train {running:.4f} select {sel:.4f} ({time.time() - t0:.0f} s)",
                  flush=True)
            # The selection kits are the only check on fitting the training
            # kits' sound; the weights that do best on them are kept. The
            # reporting kits play no part here.
            if step + 1 >= steps // 4 and sel < best[0]:
                best = (sel, step + 1, export_arrays(model))

    arrays = best[2]
    path = os.path.join(models_dir, f"quelfa_{drum}.bin")
    blob.write(path, arrays)
    diff = check_export(torch, path, data_dir, drum)
    chosen = next(e for e in log if e["step"] == best[1])
    result = dict(drum=drum, export_max_diff=diff, steps=steps, chosen_step=best[1],
                  chosen_train_loss=chosen["train"], chosen_select_loss=chosen["select"], threads=threads,
                  seconds=time.time() - t0, train_loss=log[-1]["train"], select_loss=log[-1]["select"], log=log,
                  train_tracks=int(len(tr["feats"])), select_tracks=int(len(se["feats"])))
    with open(os.path.join(data_dir, "runs", f"{drum}.json"), "w") as f:
        json.dump(result, f, indent=1)
    return result


def load_into(torch, arrays):
    """A torch model holding the weights of a model file."""
    net = make_model(torch)
    sd = net.state_dict()
    sd["inp.weight"][:] = torch.from_numpy(arrays["inputWeights"])
    sd["inp.bias"][:] = torch.from_numpy(arrays["inputBias"])
    sd["out.weight"][:] = torch.from_numpy(arrays["outputWeights"])
    sd["out.bias"][:] = torch.from_numpy(arrays["outputBias"])
    for layer, name in ((0, "gru1"), (1, "gru2")):
        sd[f"gru.weight_ih_l{layer}"][:] = torch.from_numpy(arrays[name + ".weightIh"])
        sd[f"gru.weight_hh_l{layer}"][:] = torch.from_numpy(arrays[name + ".weightHh"])
        sd[f"gru.bias_ih_l{layer}"][:] = torch.from_numpy(arrays[name + ".biasIh"])
        sd[f"gru.bias_hh_l{layer}"][:] = torch.from_numpy(arrays[name + ".biasHh"])
    return net


def reference_vs_torch(torch, arrays, mags):
    """Masks of the step-by-step reference, and their largest difference to
    torch's GRU fed with the same features."""
    masks = blob.Reference(arrays).run(mags)
    feats = F.features(F.band_energies(mags))
    with torch.no_grad():
        g, _ = load_into(torch, arrays)(torch.from_numpy(feats[None]))
    return masks, float(np.abs(g[0].numpy() @ arrays["synthesisWeights"].T - masks).max())


def check_export(torch, path, data_dir, drum):
    """The written file, run frame by frame through the reference, must give
    what torch gives: this catches a wrong array order or gate layout."""
    _, arrays, _ = blob.read(path)
    D._init(os.path.join(data_dir, "samples"))
    tr = M.make_track(D._lib, drum, "select", 1, 4.0)
    _, diff = reference_vs_torch(torch, arrays, F.magnitudes(tr["mix"])[:200])
    if diff > 1e-4:
        raise SystemExit(f"{path}: reference and torch disagree by {diff}")
    return diff


def write_fixture(data_dir, models_dir, fixture_dir, drum=FIXTURE_DRUM, frames=FIXTURE_FRAMES):
    """Magnitudes of consecutive frames of a reporting mixture and the masks
    the exported model gives for them from a reset, cross-checked against the
    torch graph the model was trained as."""
    import torch
    _, arrays, _ = blob.read(os.path.join(models_dir, f"quelfa_{drum}.bin"))
    D._init(os.path.join(data_dir, "samples"))
    tr = M.make_track(D._lib, drum, "report", 0, D.TRACK_SECONDS)
    mag = F.magnitudes(tr["mix"])
    # A loud hit a few seconds in, so that the first frame already holds
    # cymbals (the running mean is seeded by a real level, not silence) and
    # the window covers bleed alone, the hit and its decay.
    hit = next(p for p, v in sorted(tr["hits"]) if v >= 0.6 and p > 2 * tr["sr"])
    start = hit // F.HOP - 6
    mags = mag[start:start + frames]
    if mags[0].max() <= 0:
        raise SystemExit("fixture: the first frame is silent")
    masks, diff_torch = reference_vs_torch(torch, arrays, mags)
    masks64 = blob.Reference(arrays, dtype=np.float64).run(mags.astype(np.float64))
    diff_64 = float(np.abs(masks64 - masks).max())
    if diff_torch > 1e-4:
        raise SystemExit(f"fixture: reference and torch disagree by {diff_torch}")

    os.makedirs(fixture_dir, exist_ok=True)
    path = os.path.join(fixture_dir, f"parity_{drum}.bin")
    with open(path, "wb") as f:
        f.write(np.array([len(mags), F.NUM_BINS], "<i4").tobytes())
        f.write(mags.astype("<f4").tobytes())
        f.write(masks.astype("<f4").tobytes())
    info = dict(drum=drum, frames=int(len(mags)), start_frame=int(start), sr=int(tr["sr"]), kit=tr["kit"],
                max_diff_torch=diff_torch, max_diff_float64=diff_64,
                mask_min=float(masks.min()), mask_max=float(masks.max()))
    print("fixture:", info)
    with open(os.path.join(data_dir, "runs", "fixture.json"), "w") as f:
        json.dump(info, f, indent=1)
    return info


def _train_job(args):
    return train_one(*args)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--drums", default=",".join(M.DRUMS))
    ap.add_argument("--steps", type=int, default=3000)
    ap.add_argument("--jobs", type=int, default=4, help="drums trained at the same time")
    ap.add_argument("--threads", type=int, default=1, help="torch threads per drum")
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--models", default=os.path.join(ROOT, "resources", "models"))
    ap.add_argument("--fixtures", default=os.path.join(ROOT, "tests", "fixtures"))
    args = ap.parse_args()
    drums = [d for d in args.drums.split(",") if d]
    for d in drums:
        if d not in M.DRUMS:
            raise SystemExit(f"unknown drum {d}; one of {', '.join(M.DRUMS)}")
    os.makedirs(os.path.join(args.data, "runs"), exist_ok=True)
    os.makedirs(args.models, exist_ok=True)

    import kits
    loaded = {k: kits.load_kit(k, os.path.join(args.data, "samples")) for k in kits.KITS}
    clashes = kits.shared_recordings(loaded)
    if clashes:
        raise SystemExit("recordings shared between kits, which must each stay on one side: " +
                         "; ".join("%s %s = %s %s" % c for c in clashes))
    for d in drums:                      # sets first: building them uses all workers
        for split in ("train", "select"):
            D.build(d, split, args.data)

    jobs = [(d, args.steps, args.threads, args.data, args.models) for d in drums]
    if args.jobs > 1:
        import multiprocessing as mp
        with mp.get_context("spawn").Pool(args.jobs) as pool:
            results = pool.map(_train_job, jobs, chunksize=1)
    else:
        results = [_train_job(j) for j in jobs]
    for r in results:
        print(f"{r['drum']}: step {r['chosen_step']} train {r['chosen_train_loss']:.4f} select {r['chosen_select_loss']:.4f}, "
              f"{r['seconds'] / 60:.1f} min")
    if FIXTURE_DRUM in drums:
        write_fixture(args.data, args.models, args.fixtures)


if __name__ == "__main__":
    main()
