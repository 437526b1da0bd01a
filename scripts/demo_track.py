#!/usr/bin/python3
"""Synthesises the demo's close-miked snare track with hi-hat and ride bleed.

Samples come from Debian's hydrogen-drumkits (ForzeeStereo, 48 kHz). The snare
plays backbeats at varied velocities with a few ghost notes and a closing fill;
a hi-hat and then a ride play eighths and reach the snare mic 18 and 20 dB below
the snare, a little late, dull and thin, as bleed does. Everything random uses a fixed
seed, so the track is the same on every run.

Usage: demo_track.py OUT_DIR   (writes OUT_DIR/input.wav and OUT_DIR/track.json)
"""

import json
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np
import soundfile as sf

KIT = Path("/usr/share/hydrogen/data/drumkits/ForzeeStereo")
NS = {"h": "http://www.hydrogen-music.org/drumkit"}
RATE = 48000
TEMPO_BPM = 100
BARS = 5
SEED = 20240611

HIHAT_BELOW_SNARE_DB = 18.0
RIDE_BELOW_SNARE_DB = 20.0
HIHAT_DELAY_MS = 1.5
RIDE_DELAY_MS = 2.5
BLEED_HIGH_PASS_HZ = 400.0


class Instrument:
    """One instrument of the kit: its velocity layers as mono arrays."""

    def __init__(self, element):
        self.name = element.find("h:name", NS).text
        self.layers = []
        for layer in element.findall("h:layer", NS):
            audio, rate = sf.read(KIT / layer.find("h:filename", NS).text, dtype="float64", always_2d=True)
            if rate != RATE:
                raise SystemExit(f"{self.name}: expected {RATE} Hz samples, found {rate} Hz")
            self.layers.append((float(layer.find("h:min", NS).text), float(layer.find("h:max", NS).text),
                                float(layer.find("h:gain", NS).text), audio.mean(axis=1)))

    def hit(self, velocity):
        """The layer for this velocity, scaled by it, as Hydrogen plays it."""
        for low, high, gain, audio in self.layers:
            if low <= velocity <= high:
                return velocity * gain * audio
        raise ValueError(f"{self.name}: no layer for velocity {velocity}")


def load_kit(prefixes):
    root = ET.parse(KIT / "drumkit.xml").getroot()
    elements = root.findall(".//h:instrument", NS)
    kit = {}
    for key, prefix in prefixes.items():
        matches = [e for e in elements if e.find("h:name", NS).text.startswith(prefix)]
        if not matches:
            raise SystemExit(f"no instrument named '{prefix}...' in {KIT / 'drumkit.xml'}")
        kit[key] = Instrument(matches[0])
    return kit


def place(track, audio, time_s):
    start = int(round(time_s * RATE))
    end = min(len(track), start + len(audio))
    track[start:end] += audio[: end - start]


def as_heard_by_snare_mic(audio, delay_ms, low_pass_hz):
    """Bleed reaches the snare mic late, dull and thin: a delay, a gentle low-pass
    (distance) and a high-pass (the mic's rejection off axis and no proximity
    boost for a far source)."""
    delayed = np.concatenate([np.zeros(int(round(delay_ms * 1e-3 * RATE))), audio])[: len(audio)]
    spectrum = np.fft.rfft(delayed)
    frequencies = np.fft.rfftfreq(len(delayed), 1.0 / RATE)
    low_pass = 1.0 / np.sqrt(1.0 + (frequencies / low_pass_hz) ** 2)
    high_pass = 1.0 / np.sqrt(1.0 + (BLEED_HIGH_PASS_HZ / np.maximum(frequencies, 1.0)) ** 4)
    return np.fft.irfft(spectrum * low_pass * high_pass, len(delayed))


def peak(audio):
    return float(np.max(np.abs(audio)))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    out_dir = Path(sys.argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)

    random = np.random.default_rng(SEED)
    kit = load_kit({"snare": "Snare (", "hihat": "Hi-Hat Closed", "open": "Hi-Hat Open", "ride": "Ride Bow"})

    beat = 60.0 / TEMPO_BPM
    length = int((BARS * 4 * beat + 0.8) * RATE)
    snare, hihat, ride = np.zeros(length), np.zeros(length), np.zeros(length)
    jitter = lambda: random.uniform(-0.003, 0.003)

    hits = []
    for bar in range(BARS):
        bar_start = 0.05 + bar * 4 * beat
        for backbeat in (1, 3):
            hits.append((bar_start + backbeat * beat + jitter(), random.uniform(0.55, 1.0)))
        if bar in (1, 3):  # ghost notes before the backbeat
            hits.append((bar_start + 2.75 * beat + jitter(), random.uniform(0.15, 0.25)))
        if bar == BARS - 1:  # a short fill into the end
            hits += [(bar_start + (3 + k / 4) * beat + jitter(), 0.45 + 0.15 * k) for k in range(1, 4)]

        for eighth in range(8):
            time = bar_start + eighth * beat / 2 + jitter()
            accent = 0.85 if eighth % 2 == 0 else 0.55
            if bar < 3:
                instrument = kit["open"] if (bar == 1 and eighth == 7) else kit["hihat"]
                place(hihat, instrument.hit(min(1.0, accent + random.uniform(-0.08, 0.08))), time)
            else:
                place(ride, kit["ride"].hit(min(1.0, accent + random.uniform(-0.08, 0.08))), time)

    hits.sort()
    for time, velocity in hits:
        place(snare, kit["snare"].hit(velocity), time)

    # Bleed levels are set against a full snare hit and a typical cymbal stroke.
    snare_peak = peak(kit["snare"].hit(1.0))
    hihat *= 10 ** (-HIHAT_BELOW_SNARE_DB / 20) * snare_peak / peak(kit["hihat"].hit(0.85))
    ride *= 10 ** (-RIDE_BELOW_SNARE_DB / 20) * snare_peak / peak(kit["ride"].hit(0.85))
    bleed = as_heard_by_snare_mic(hihat, HIHAT_DELAY_MS, 9000.0) + as_heard_by_snare_mic(ride, RIDE_DELAY_MS, 7000.0)

    room_noise = 10 ** (-75 / 20) * random.standard_normal(length)
    mix = snare + bleed + room_noise
    scale = 10 ** (-3 / 20) / peak(mix)

    sf.write(out_dir / "input.wav", (scale * mix).astype(np.float32), RATE, subtype="FLOAT")
    (out_dir / "track.json").write_text(json.dumps({
        "sampleRate": RATE,
        "kit": str(KIT),
        "snareHits": [[round(t, 4), round(v, 3)] for t, v in hits],  # seconds, velocity
        "hihatBelowSnareDb": HIHAT_BELOW_SNARE_DB,
        "rideBelowSnareDb": RIDE_BELOW_SNARE_DB,
    }, indent=1))


if __name__ == "__main__":
    main()
