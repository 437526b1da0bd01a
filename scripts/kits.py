"""The drum sample sources, how their instruments are classified, and the
extraction of their samples into a cache under data/samples/.

Sources: seven Hydrogen kits from Debian's hydrogen-drumkits and the acoustic
percussion presets of FluidR3_GM.sf2 (fluid-soundfont-gm). Nothing else.
"""
import os
import pickle
import re
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from fractions import Fraction

import numpy as np
import soundfile as sf
from scipy.signal import resample_poly

import duplicates
import sf2

HYDROGEN_DIR = "/usr/share/hydrogen/data/drumkits"
SF2_PATH = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATES = (48000, 44100)

# Whole kits go to one group only. "train" kits are what the networks learn
# from; "select" kits choose the exported checkpoint (the only guard against
# learning the training kits' sound, so they must not be training kits); the
# quality figures are reported on "report" kits, which neither training nor
# that choice ever sees. Colombo and rumpf are recorded in rooms and with
# microphones unlike any training kit, and both have kick, snare, toms,
# hi-hats, crashes and rides, so every drum type is reported on two kits.
KITS = {
    "ForzeeStereo":           dict(split="train", licence="GPL-2", author="Vladimir Sadovnikov, Alexander Belokurov"),
    "BJA_Pacific":            dict(split="train", licence="CC-BY-SA-3.0-US", author="Luc Tanguay / Bransin James Anderson"),
    "Millo_MultiLayered2":    dict(split="train", licence="GPL-2", author="Emiliano Grilli (Emillo)"),
    "Millo_MultiLayered3":    dict(split="select", licence="GPL-2", author="Emiliano Grilli (Emillo)"),
    "Millo-Drums_v.1":        dict(split="select", licence="GPL-2", author="Emiliano Grilli (Emillo)"),
    "FluidR3_GM":             dict(split="train", licence="MIT", author="Frank Wen and contributors"),
    "ColomboAcousticDrumkit": dict(split="report", licence="GPL-2+ with composition exception", author="Marcos Guglielmetti"),
    "rumpf_kit_z01_h2":       dict(split="report", licence="CC-BY-3.0", author="Emanuel Rumpf"),
}

DRUM_CLASSES = ("kick", "snare", "tom")
CYMBAL_CLASSES = ("hh_closed", "hh_open", "hh_pedal", "ride", "crash", "china", "splash")

# Instrument name -> class, first match wins. Cymbals come first so that
# "Ride (Custom ...)" is not taken for a tom and "Crash/Ride" is sorted
# before the generic ride rule.
NAME_RULES = [
    (r"hi-?\s?hat|\bhh\b|\bhh[a-z]|\bhat\b", None),           # resolved by hat_kind below
    (r"china", "china"),
    (r"splash", "splash"),
    (r"crash.*(bell|bow)|ride", "ride"),
    (r"crash|cymbal", "crash"),
    (r"kick|bass\s?drum", "kick"),
    (r"snare", "snare"),
    (r"\btom", "tom"),
]


def hat_kind(name):
    n = name.lower()
    if "pedal" in n or "foot" in n:
        return "hh_pedal"
    if "open" in n or "semi" in n or "free" in n:
        return "hh_open"
    return "hh_closed"


def classify(name):
    n = name.lower()
    for pattern, cls in NAME_RULES:
        if re.search(pattern, n):
            return hat_kind(n) if cls is None else cls
    return None


# General MIDI percussion keys of FluidR3's bank 128.
GM_KEYS = {35: "kick", 36: "kick", 38: "snare", 40: "snare",
           41: "tom", 43: "tom", 45: "tom", 47: "tom", 48: "tom", 50: "tom",
           42: "hh_closed", 44: "hh_pedal", 46: "hh_open",
           49: "crash", 57: "crash", 51: "ride", 59: "ride", 53: "ride",
           52: "china", 55: "splash"}
# Synthetic and orchestral kits are not what a close mic on a drum kit hears;
# a brush swirl is a sustained wash, not a hit.
SF2_SKIP_PRESETS = {"Electronic", "TR-808", "Orchestra Kit"}
SF2_SKIP_SAMPLES = {"Brush Swirl(L)"}


@dataclass
class Sample:
    name: str
    cls: str
    vel_lo: float              # velocity range of the layer, 0..1
    vel_hi: float
    audio: dict = field(default_factory=dict)   # rate -> float32 mono


def _resample(x, src_rate, dst_rate):
    if abs(src_rate - dst_rate) < 1e-6:
        return x.astype(np.float32)
    fr = Fraction(dst_rate / src_rate).limit_denominator(2000)
    return resample_poly(x.astype(np.float64), fr.numerator, fr.denominator).astype(np.float32)


def _trim(x):
    """Drop leading silence (keeps hits on their grid) and trailing silence."""
    a = np.abs(x)
    peak = a.max() if a.size else 0.0
    if peak <= 0:
        return None
    idx = np.nonzero(a > peak * 1e-3)[0]
    start = max(0, idx[0] - 16)
    end = min(len(x), idx[-1] + 1)
    y = x[start:end].copy()
    fade = min(256, len(y) // 4)
    if fade > 0:
        y[-fade:] *= np.linspace(1.0, 0.0, fade, dtype=np.float32)
    return y


def _hydrogen_kit(kit):
    folder = os.path.join(HYDROGEN_DIR, kit)
    root = ET.parse(os.path.join(folder, "drumkit.xml")).getroot()
    ns = re.match(r"\{.*\}", root.tag)
    ns = ns.group(0) if ns else ""
    out, seen = [], set()
    for inst in root.iter(ns + "instrument"):
        name = inst.findtext(ns + "name") or ""
        cls = classify(name)
        if cls is None:
            continue
        # Old kits name one file directly in the instrument, newer ones per layer.
        layers = list(inst.iter(ns + "layer")) or [inst]
        for layer in layers:
            fn = layer.findtext(ns + "filename")
            if not fn or fn in seen or "empty" in fn.lower():
                continue
            seen.add(fn)                         # instruments that reuse a file count once
            x, rate = sf.read(os.path.join(folder, fn), dtype="float32", always_2d=True)
            x = _trim(x.mean(axis=1))
            if x is None or len(x) < 64:
                continue
            lo = float(layer.findtext(ns + "min") or 0.0)
            hi = float(layer.findtext(ns + "max") or 1.0)
            s = Sample(f"{kit}/{name}/{fn}", cls, lo, hi)
            for r in RATES:
                s.audio[r] = _resample(x, rate, r)
            out.append(s)
    return out


def _sf2_kit():
    font = sf2.SoundFont(SF2_PATH)
    out, seen = [], set()
    for z in font.drum_zones(bank=128):
        cls = GM_KEYS.get(z.key)
        if cls is None or z.preset in SF2_SKIP_PRESETS or z.sample_name in SF2_SKIP_SAMPLES:
            continue
        key = (z.sample_index, cls)
        if key in seen:                           # presets share most samples
            continue
        seen.add(key)
        sh = font.samples[z.sample_index]
        x = _trim(font.sample(z.sample_index))
        if x is None:
            continue
        s = Sample(f"FluidR3_GM/{z.preset}/{z.key}/{z.sample_name}", cls, 0.0, 1.0)
        for r in RATES:
            s.audio[r] = _resample(x, sh.sample_rate * z.pitch_ratio, r)
        out.append(s)
    return out


def load_kit(kit, cache_dir):
    path = os.path.join(cache_dir, kit + ".pkl")
    if os.path.exists(path):
        with open(path, "rb") as f:
            return [Sample(**d) for d in pickle.load(f)]
    samples = _sf2_kit() if kit == "FluidR3_GM" else _hydrogen_kit(kit)
    os.makedirs(cache_dir, exist_ok=True)
    # Pool workers may build the same cache at once; each writes its own file.
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "wb") as f:
        pickle.dump([vars(x) for x in samples], f, protocol=pickle.HIGHEST_PROTOCOL)
    os.replace(tmp, path)
    return samples


def shared_recordings(loaded):
    """Recordings found in two kits of {kit: samples}; see duplicates.py."""
    return duplicates.shared({k: [(s.name, s.audio[48000]) for s in v] for k, v in loaded.items()})


def by_class(samples):
    d = {}
    for s in samples:
        d.setdefault(s.cls, []).append(s)
    return d


if __name__ == "__main__":
    import sys
    cache = sys.argv[1] if len(sys.argv) > 1 else "data/samples"
    loaded = {k: load_kit(k, cache) for k in KITS}
    for k, samples in loaded.items():
        cls = by_class(samples)
        print(f"{k:24s} {KITS[k]['split']:6s} " + " ".join(f"{c}={len(cls.get(c, []))}" for c in DRUM_CLASSES + CYMBAL_CLASSES))
    for clash in shared_recordings(loaded):
        print("shared between kits: %s %s and %s %s" % clash)
