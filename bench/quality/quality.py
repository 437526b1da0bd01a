#!/usr/bin/python3
"""Quality benchmark: reporting mixtures rendered through the real VST3
module, per drum type, at De-Bleed 50 and 100, against three baselines.

    quality.py --render BIN --plugin VST3 --plugin-without-models VST3
               [--tracks N] [--peak-dbfs DB] [--set ID=VALUE ...] [--models DIR]
               [--jobs J] [--readme] [--out JSON] [--compare JSON]

Processings: the module with its embedded models; the same module built
without them (the band expander alone); live mode of the module with models
(the gate and the shapers, no spectral stage); the untreated input. All other
parameters stay at their defaults (or as --set says, for every render, e.g.
reduction=0 to see the figures without the gate), the drum is chosen with
--drum. The
renders run with HOME pointing at an empty folder, so that no model file in
the user's folders takes part. --models DIR measures the model files in DIR
instead, without a rebuild: the module built without models loads them from
its model folder under a HOME of their own.

Tracks are scripts/mixtures.py's reporting tracks from index 1000 on, made
only from the reporting kits, which neither training nor the choice of the
exported checkpoint ever sees (scripts/kits.py), each scaled so that its input peaks at --peak-dbfs (the gate's
threshold is absolute, so the level matters). Metric definitions are in
metrics.py, the tables and goals in summary.py (the goals are checked at
the default settings and with reduction=0 punch=0, the spectral stage alone).
The figures per track go to data/runs/quality_bench.json (or --out);
--readme writes the tables into resources/models/README.md; --compare puts
the model's figures beside those of an earlier run (other models, same
tracks and settings) and lists where they are worse by more than 0.5 dB.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
import soundfile as sf

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import metrics                   # noqa: E402
import mixtures as M             # noqa: E402
import summary                   # noqa: E402

FIRST_TRACK = 1000
AMOUNTS = summary.AMOUNTS
RENDER_DRUM = {"kick": "kick", "snaretop": "snare", "snarebottom": "snare-bottom", "toms": "toms"}
README = os.path.join(ROOT, "resources", "models", "README.md")
TABLE_BEGIN = "<!-- quality table: written by ./quelfa.sh quality --readme -->"
TABLE_END = "<!-- end of quality table -->"
# Where the module also looks for model files, outside HOME.
SHARED_MODEL_FOLDERS = ("/opt/Quelfa", "/opt/Application Support/Quelfa")

_lib = None
_config = None


def _init(config):
    global _lib, _config
    _config = config
    _lib = M.Library(os.path.join(config["data"], "samples"), splits=("report",))


def _render(plugin, home, mix_path, out_path, drum, settings):
    command = [_config["render"], mix_path, out_path, "--drum", RENDER_DRUM[drum], "--plugin", plugin]
    for key, value in settings:
        command += ["--set", f"{key}={value}"]
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env["HOME"] = home
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)
    out, _ = sf.read(out_path, dtype="float64")
    return out


def _processings():
    """Name -> (module, HOME, extra settings) of every rendered processing."""
    with_models = (_config["plugin"], _config["empty_home"])
    if _config["model_home"]:
        with_models = (_config["plugin_without_models"], _config["model_home"])
    return {"model": with_models + ([],),
            "band expander": (_config["plugin_without_models"], _config["empty_home"], []),
            "live mode": with_models + ([("live", 1)],)}


def _track_job(job):
    drum, index = job
    tr = M.make_track(_lib, drum, "report", index)
    scale = 10 ** (_config["peak_dbfs"] / 20) / np.max(np.abs(tr["mix"]))
    mix = (tr["mix"] * scale).astype(np.float32)
    track = dict(sr=tr["sr"], placements=[p for p, _ in tr["hits"]], mix=mix.astype(np.float64),
                 drum=tr["drum"].astype(np.float64) * scale, clean=tr["target"].astype(np.float64) * scale,
                 bleed=tr["bleed"].astype(np.float64) * scale)
    row = dict(drum=drum, index=index, sr=tr["sr"], kit=tr["kit"], cymbal_kit=tr["cymbal_kit"],
               style=tr["style"], bleed_db=tr["bleed_db"], figures={})
    with tempfile.TemporaryDirectory() as tmp:
        mix_path = os.path.join(tmp, "mix.wav")
        sf.write(mix_path, mix, tr["sr"], subtype="FLOAT")
        for amount in AMOUNTS:
            for name, (plugin, home, extra) in _processings().items():
                settings = [("debleed", amount)] + _config["settings"] + extra
                out = _render(plugin, home, mix_path, os.path.join(tmp, "out.wav"), drum, settings)
                row["figures"][f"{name} {amount}"] = metrics.measure(track, out)
        row["figures"]["untreated"] = metrics.measure(track, track["mix"])
    for key, figures in row["figures"].items():
        if abs(figures["lag"]) > metrics.ALIGNED_WITHIN:
            raise RuntimeError(f"{drum} track {index}, {key}: output is {figures['lag']} samples off its input")
    return row


def write_readme(text):
    with open(README) as f:
        content = f.read()
    start, end = content.find(TABLE_BEGIN), content.find(TABLE_END)
    if start < 0 or end < start:
        raise SystemExit(f"{README}: the markers of the quality table are missing")
    content = content[:start] + TABLE_BEGIN + "\n" + text + "\n" + content[end:]
    with open(README, "w") as f:
        f.write(content)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--render", required=True)
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--plugin-without-models", required=True)
    ap.add_argument("--drums", default=",".join(M.DRUMS))
    ap.add_argument("--tracks", type=int, default=32, help="reporting tracks per drum")
    ap.add_argument("--peak-dbfs", type=float, default=-6.0, help="peak level of every input")
    ap.add_argument("--set", action="append", default=[], metavar="ID=VALUE", help="a parameter for every render")
    ap.add_argument("--models", help="folder of model files to measure in place of the embedded ones")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--readme", action="store_true", help="write the tables into resources/models/README.md")
    ap.add_argument("--out", help="where the figures per track go (default data/runs/quality_bench.json)")
    ap.add_argument("--compare", metavar="JSON",
                    help="figures of other models from an earlier run on the same tracks and settings: shown "
                         "beside these, and the reference that the kick and toms must not fall behind")
    args = ap.parse_args()
    if args.readme and (args.set or args.models or args.drums != ",".join(M.DRUMS)):
        raise SystemExit("--readme takes the table of all drums at the default settings only")

    for folder in SHARED_MODEL_FOLDERS:
        if os.path.isdir(folder) and any(n.endswith(".bin") for n in os.listdir(folder)):
            raise SystemExit(f"{folder} holds model files, which the module would load in place of missing ones")
    drums = [d for d in args.drums.split(",") if d]
    jobs = [(d, FIRST_TRACK + i) for d in drums for i in range(args.tracks)]
    with tempfile.TemporaryDirectory() as empty_home, tempfile.TemporaryDirectory() as model_home:
        if args.models:
            # The first of the module's model folders under HOME.
            folder = os.path.join(model_home, ".config", "Application Support", "Quelfa")
            os.makedirs(folder)
            for drum in drums:
                shutil.copy(os.path.join(args.models, f"quelfa_{drum}.bin"), folder)
        config = dict(render=os.path.abspath(args.render), plugin=os.path.abspath(args.plugin),
                      plugin_without_models=os.path.abspath(args.plugin_without_models),
                      peak_dbfs=args.peak_dbfs, data=args.data, empty_home=empty_home,
                      model_home=model_home if args.models else None,
                      settings=[tuple(s.split("=", 1)) for s in args.set])
        with Pool(args.jobs, initializer=_init, initargs=(config,)) as pool:
            rows = pool.map(_track_job, jobs, chunksize=1)

    out = args.out or os.path.join(args.data, "runs", "quality_bench.json")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "w") as f:
        json.dump(dict(peak_dbfs=args.peak_dbfs, settings=args.set, models=args.models, tracks=rows), f, indent=1)
    table = summary.summarise(rows)
    text = summary.markdown(table)
    print(text)
    reference = None
    if args.compare:
        with open(args.compare) as f:
            earlier = json.load(f)
        if earlier["settings"] != args.set or earlier["peak_dbfs"] != args.peak_dbfs or \
                sorted((r["drum"], r["index"]) for r in earlier["tracks"]) != sorted(jobs):
            raise SystemExit(f"{args.compare} holds other tracks or settings than this run")
        reference = summary.summarise(earlier["tracks"])
        side, worse = summary.compare(table, reference)
        print()
        print(side)
        for drum, a, title, old, new in worse:
            print(f"worse by more than {summary.WORSE_DB} dB: {summary.DRUM_TITLE[drum]} at De-Bleed {a}, "
                  f"{title} {old:+.1f} -> {new:+.1f} dB")
    settings = dict(tuple(s.split("=", 1)) for s in args.set)
    spectral = settings == {"reduction": "0", "punch": "0"}
    if spectral or not settings:
        print()
        print(summary.goals_text(summary.goals(table, spectral_only=spectral, reference=reference)))
    if args.readme:
        write_readme(text)


if __name__ == "__main__":
    main()
