#!/usr/bin/python3
"""Draws and measures the demo: what Quelfa kept and what it removed.

Reads input.wav, output.wav, removed.wav and track.json from OUT_DIR, writes
OUT_DIR/demo.png (level envelopes with the removed part shaded, and the input's
and output's spectrograms) and prints the levels between the snare hits, where
only bleed should remain, and at the hits, which should stay.

Usage: demo_figure.py OUT_DIR
"""

import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np
import soundfile as sf

ENVELOPE_MS = 10
GAP_AFTER_HIT_S = 0.35  # the snare's own ring has died away by then
GAP_BEFORE_HIT_S = 0.02
FLOOR_DB = -100.0


def mono(path):
    audio, rate = sf.read(path, dtype="float64", always_2d=True)
    return audio.mean(axis=1), rate


def db(value):
    return 20 * np.log10(np.maximum(value, 10 ** (FLOOR_DB / 20)))


def rms(audio):
    return float(np.sqrt(np.mean(audio ** 2))) if len(audio) else 0.0


def envelope(audio, rate):
    hop = int(rate * ENVELOPE_MS / 1000)
    frames = len(audio) // hop
    levels = np.sqrt(np.mean(audio[: frames * hop].reshape(frames, hop) ** 2, axis=1))
    return (np.arange(frames) + 0.5) * hop / rate, db(levels)


def spectrogram(audio, rate, size=2048, hop=256):
    window = np.hanning(size)
    padded = np.concatenate([np.zeros(size // 2), audio, np.zeros(size)])
    frames = np.lib.stride_tricks.sliding_window_view(padded, size)[::hop]
    power = np.abs(np.fft.rfft(frames * window, axis=1)) ** 2 / np.sum(window ** 2)
    return np.arange(len(frames)) * hop / rate, np.fft.rfftfreq(size, 1 / rate), 10 * np.log10(power.T + 1e-12)


def gaps_between_hits(hit_times, duration):
    edges = list(hit_times) + [duration + GAP_AFTER_HIT_S]
    gaps = [(start + GAP_AFTER_HIT_S, end - GAP_BEFORE_HIT_S) for start, end in zip(edges, edges[1:])]
    return [(start, end) for start, end in gaps if end - start >= 0.1]


def level_in(audio, rate, spans):
    return rms(np.concatenate([audio[int(s * rate): int(e * rate)] for s, e in spans]))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    out_dir = Path(sys.argv[1])
    track = json.loads((out_dir / "track.json").read_text())
    source, rate = mono(out_dir / "input.wav")
    kept, _ = mono(out_dir / "output.wav")
    removed, _ = mono(out_dir / "removed.wav")
    duration = len(source) / rate
    hit_times = [time for time, _ in track["snareHits"]]

    gaps = gaps_between_hits(hit_times, duration)
    gap_in, gap_out, gap_removed = (level_in(a, rate, gaps) for a in (source, kept, removed))
    hit_spans = [(t - 0.005, t + 0.05) for t in hit_times]
    hit_in, hit_out = (level_in(a, rate, hit_spans) for a in (source, kept))

    summary = (f"Between snare hits: input {db(gap_in):.1f} dBFS RMS, output {db(gap_out):.1f} dBFS RMS "
               f"({db(gap_out) - db(gap_in):+.1f} dB)")
    hits_line = f"At the snare hits (first 50 ms): input {db(hit_in):.1f} dBFS, output {db(hit_out):.1f} dBFS ({db(hit_out) - db(hit_in):+.1f} dB)"
    removed_line = f"Listen Removed between hits: {db(gap_removed):.1f} dBFS RMS"

    figure, axes = plt.subplots(3, 1, figsize=(13, 11), sharex=True,
                                gridspec_kw={"height_ratios": [1.1, 1, 1]}, constrained_layout=True)
    figure.suptitle("Quelfa demo: a snare top track with hi-hat and ride bleed, rendered with default settings", fontsize=14)

    times, input_db = envelope(source, rate)
    _, output_db = envelope(kept, rate)
    level = axes[0]
    level.fill_between(times, output_db, input_db, where=input_db > output_db, color="tab:red", alpha=0.35,
                       label="removed", linewidth=0)
    level.plot(times, input_db, color="0.45", linewidth=0.8, label="input")
    level.plot(times, output_db, color="tab:blue", linewidth=1.0, label="output")
    for start, end in gaps:
        level.axvspan(start, end, color="tab:green", alpha=0.08, linewidth=0)
    level.plot(hit_times, [0] * len(hit_times), "v", color="black", markersize=6, label="snare hit")
    level.set_ylim(-110, 5)
    level.set_ylabel(f"Level (dBFS, {ENVELOPE_MS} ms RMS)")
    level.set_title(summary + "  (measured in the green spans)", fontsize=10)
    level.legend(loc="lower right", ncol=4, fontsize=9)
    level.grid(alpha=0.3)

    _, _, input_spec = spectrogram(source, rate)
    top = input_spec.max()
    for axis, audio, title in ((axes[1], source, "Input spectrogram"), (axes[2], kept, "Output spectrogram")):
        frame_times, frequencies, power = spectrogram(audio, rate)
        mesh = axis.pcolormesh(frame_times, frequencies[1:], power[1:], vmin=top - 90, vmax=top,
                               cmap="magma", shading="auto", rasterized=True)
        axis.set_yscale("log")
        axis.set_ylim(40, rate / 2)
        axis.set_ylabel("Frequency (Hz)")
        axis.set_title(title, fontsize=11)
    figure.colorbar(mesh, ax=axes[1:], label="Power (dB)", pad=0.01)
    axes[2].set_xlabel("Time (s)")
    axes[2].set_xlim(0, duration)

    figure.savefig(out_dir / "demo.png", dpi=100)
    print(summary)
    print(hits_line)
    print(removed_line)


if __name__ == "__main__":
    main()
