#!/usr/bin/python3
"""The built module in Debian's Ardour, run headless (ardour7-lua, dummy audio backend).

A mono track and a stereo track, both with Strict I/O on (the default for tracks made in
Ardour's window), get Quelfa at the top and are bounced through it. Each bounce must be
the module's processed audio, lined up with the track (Ardour compensates the reported
latency): the same as quelfa-render gives for the track's file, within a tolerance for the
mono track, where Ardour 7.3 hands the plug-in's unused second input a stale buffer.

Usage: ardour_tracks.py --module PATH/Quelfa.vst3 --render PATH/quelfa-render
Exits with 77 (skipped) where Ardour's headless tool is not installed.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

np = sf = None  # numpy and soundfile, imported once Ardour is known to be there

HERE = Path(__file__).resolve().parent
SKIPPED = 77
RATE = 48000
LENGTH = 6 * RATE
LATENCY = 1024
SESSION = "quelfa"


def find_ardour():
    """The headless tool and the VST3 scanner of the newest Ardour installed, or None."""
    for tool in sorted(glob.glob("/usr/bin/ardour*-lua"), reverse=True):
        version = re.search(r"ardour(\d+)-lua$", tool)
        scanner = version and Path(f"/usr/lib/ardour{version.group(1)}/ardour-vst3-scanner")
        if scanner and scanner.exists():
            return tool, scanner
    return None


def drum_track(channels, seed=3):
    """Kick and snare hits every half second with hi-hat bleed 18 dB below them, as float32."""
    rng = np.random.default_rng(seed)
    t = np.arange(LENGTH) / RATE
    hits = np.zeros(LENGTH)
    for k, start in enumerate(range(0, LENGTH, RATE // 2)):
        n = min(RATE // 3, LENGTH - start)
        tt = t[:n]
        if k % 2 == 0:  # kick: a falling tone
            hits[start:start + n] += 0.8 * np.sin(2 * np.pi * np.cumsum(50 + 100 * np.exp(-tt * 30)) / RATE) * np.exp(-tt * 12)
        else:  # snare: body and wires
            hits[start:start + n] += (0.4 * np.sin(2 * np.pi * 190 * tt) + 0.4 * rng.standard_normal(n)) * np.exp(-tt * 25)
    hiss = np.diff(rng.standard_normal(LENGTH + 1))  # first difference: bright like a cymbal
    hat = 0.25 * hiss * np.exp(-(t % 0.125) * 30)
    mono = hits + hat
    track = np.stack([mono, 0.9 * np.roll(mono, 5)], axis=1)[:, :channels]
    return (0.8 * track / np.abs(track).max()).astype(np.float32)


def add_to_session(session_dir, tracks):
    """Puts each track's audio on its playlist as Ardour's importer would: mono files in the
    session's audio folder, one source per channel, a whole-file region and a region at 0."""
    audio_dir = session_dir / "interchange" / SESSION / "audiofiles"
    path = session_dir / f"{SESSION}.ardour"
    tree = ET.parse(path)
    root = tree.getroot()
    next_id = int(root.get("id-counter")) + 10

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    for name, audio in tracks.items():
        sources = []
        for channel in range(audio.shape[1]):
            file_name = f"{name}-in{('%L', '%R')[channel] if audio.shape[1] > 1 else ''}.wav"
            sf.write(audio_dir / file_name, audio[:, channel], RATE, subtype="FLOAT")
            sources.append(new_id())
            ET.SubElement(root.find("Sources"), "Source", {"name": file_name, "type": "audio", "flags": "", "id": sources[-1],
                                                           "channel": "0", "origin": "", "gain": "1"})

        def region(whole_file):
            attributes = {"name": f"{name}-in", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
                          "automatic": "0", "whole-file": "1" if whole_file else "0", "import": "1" if whole_file else "0",
                          "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
                          "position-locked": "0", "valid-transients": "0", "start": "0", "length": str(len(audio)),
                          "position": "0", "sync-position": "0", "ancestral-start": "0", "ancestral-length": "0",
                          "stretch": "1", "shift": "1", "layering-index": "0", "tags": "", "contents": "0",
                          "envelope-active": "0", "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0",
                          "fade-out-active": "0", "scale-amplitude": "1", "id": new_id(), "type": "audio",
                          "channels": str(len(sources))}
            for index, source in enumerate(sources):
                attributes[f"source-{index}"] = attributes[f"master-source-{index}"] = source
            return attributes

        ET.SubElement(root.find("Regions"), "Region", region(True))
        playlist = next(p for p in root.find("Playlists") if p.get("name") == name)
        ET.SubElement(playlist, "Region", region(False))

    root.set("id-counter", str(next_id + 10))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def run(command, env, what):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        sys.exit(f"FAILED: {what} (exit {result.returncode}):\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}")
    return result.stdout


def rms(x):
    return float(np.sqrt(np.mean(np.square(x, dtype=np.float64))))


def best_lag(output, reference, span=2 * LATENCY):
    """The shift of output against reference (positive: output late) that matches them best."""
    errors = {lag: rms(np.roll(output, -lag, axis=0)[span:-span] - reference[span:-span]) for lag in range(-span, span + 1)}
    return min(errors, key=errors.get)


def check_track(name, line, output, track, reference):
    """Failures of one track's bounce, as messages."""
    problems = []
    if f"latency={LATENCY}" not in line:
        problems.append(f"Ardour did not see the plug-in's latency of {LATENCY}: {line}")
    if output.shape != reference.shape:
        return problems + [f"the bounce has shape {output.shape}, the track {reference.shape}"]

    error, change = rms(output - reference), rms(track - reference)
    print(f"{name}: output peak {np.abs(output).max():.3f}, difference from quelfa-render {20 * np.log10(error + 1e-12):.1f} dBFS, "
          f"processing changed the track by {20 * np.log10(change):.1f} dBFS")
    if rms(output) < 0.5 * rms(reference):
        problems.append(f"the output is (nearly) silent: rms {rms(output):.2e} against {rms(reference):.2e}")
    elif error > change / 3:
        problems.append(f"the output is not the module's processed audio in line with the track "
                        f"(it matches it best shifted by {best_lag(output, reference)} samples)")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--module", type=Path, required=True)
    parser.add_argument("--render", type=Path, required=True)
    args = parser.parse_args()

    ardour = find_ardour()
    if ardour is None:
        print("SKIPPED: Ardour's headless tool (/usr/bin/ardour7-lua, Debian package 'ardour') is not installed")
        return SKIPPED
    lua_tool, scanner = ardour

    global np, sf
    try:
        import numpy as np
        import soundfile as sf
    except ImportError as error:
        sys.exit(f"FAILED: {error}: the check needs Debian's python3-numpy and python3-soundfile")

    with tempfile.TemporaryDirectory(prefix="quelfa-ardour-") as scratch:
        scratch = Path(scratch)
        plugins = scratch / "vst3"
        shutil.copytree(args.module, plugins / args.module.name, symlinks=True)
        (scratch / "home").mkdir()
        session_dir = scratch / SESSION  # Ardour names the interchange folder after it
        env = dict(os.environ, HOME=str(scratch / "home"), VST3_PATH=str(plugins), QUELFA_SESSION_DIR=str(session_dir),
                   QUELFA_SESSION=SESSION, QUELFA_PLUGIN="Quelfa", QUELFA_LENGTH=str(LENGTH))

        # Ardour knows VST3 plug-ins only from the cache its scanner writes under $HOME.
        run([str(scanner), "-f", str(plugins / args.module.name)],
            dict(env, LD_LIBRARY_PATH=str(scanner.parent)), "Ardour's VST3 scanner")
        run([lua_tool, str(HERE / "ardour_session.lua")], env, "creating the session")

        tracks = {"Mono": drum_track(1), "Stereo": drum_track(2)}
        add_to_session(session_dir, tracks)
        report = run([lua_tool, str(HERE / "ardour_bounce.lua")], env, "bouncing the tracks through the plug-in")
        lines = {m.group(1): m.group(0) for m in re.finditer(r"^TRACK (\S+) .*$", report, re.M)}

        problems = []
        for name, track in tracks.items():
            if name not in lines:
                problems.append(f"{name}: Ardour reported nothing for the track:\n{report[-2000:]}")
                continue
            print(lines[name])
            track_file, reference_file = scratch / f"{name}.wav", scratch / f"{name}-render.wav"
            sf.write(track_file, track, RATE, subtype="FLOAT")
            run([str(args.render), str(track_file), str(reference_file), "--plugin", str(args.module)], env, "quelfa-render")
            reference = sf.read(reference_file, dtype="float32", always_2d=True)[0]

            bounced = sorted((session_dir / "interchange" / SESSION / "audiofiles").glob(f"bounce-{name}*.wav"))
            output = np.stack([sf.read(f, dtype="float32")[0] for f in bounced], axis=1) if bounced else np.zeros((0, 0))
            problems += [f"{name}: {p}" for p in check_track(name, lines[name], output, track, reference)]

    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
