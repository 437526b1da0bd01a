"""The drum sample sources, how their instruments are classified, and the
extraction of their samples into a cache under data/samples/.

Sources, and nothing else: nine Hydrogen kits from Debian's
hydrogen-drumkits, the acoustic percussion presets of three SoundFonts
(fluid-soundfont-gm, musescore-general-soundfont-lossless,
timgm6mb-soundfont) and the drum set of freepats (GUS patches).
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
import gus
import sf2

HYDROGEN_DIR = "/usr/share/hydrogen/data/drumkits"
SF2_DIR = "/usr/share/sounds/sf2"
FREEPATS_DIR = "/usr/share/midi/freepats/Drum_000"
RATES = (48000, 44100)

# Whole kits go to one group only. "train" kits are what the networks learn
# from; "select" kits choose the exported checkpoint (the only guard against
# learning the training kits' sound, so they must not be training kits); the
# quality figures are reported on "report" kits, which neither training nor
# that choice ever sees. Every drum type is reported on four kits recorded in
# rooms, with microphones and by people unlike the training kits': Colombo,
# rumpf and Millo_MultiLayered2 for all of them, freepats (no acoustic toms)
# for kick, snare and cymbals, circAfrique (its dunun, no cymbals) for toms.
# Millo's other two kits choose the checkpoint, so no Millo recording is
# trained on.
# A SoundFont made from another (MuseScore_General holds most of FluidR3's
# drums) names it in "copies_of" and keeps only what is its own.
KITS = {
    "ForzeeStereo":           dict(split="train", source="hydrogen", package="hydrogen-drumkits",
                                   licence="GPL-2", author="Vladimir Sadovnikov, Alexander Belokurov"),
    "BJA_Pacific":            dict(split="train", source="hydrogen", package="hydrogen-drumkits",
                                   licence="CC-BY-SA-3.0-US", author="Luc Tanguay / Bransin James Anderson"),
    "Audiophob":              dict(split="train", source="hydrogen", package="hydrogen-drumkits",
                                   licence="CC0", author="soundcloud.com/audiophobdubstep"),
    "FluidR3_GM":             dict(split="train", source="sf2", path="FluidR3_GM.sf2", package="fluid-soundfont-gm",
                                   licence="MIT", author="Frank Wen and contributors"),
    "MuseScore_General":      dict(split="train", source="sf2", path="MuseScore_General_Full.sf2",
                                   package="musescore-general-soundfont-lossless", copies_of="FluidR3_GM",
                                   licence="MIT (MuseScore Drumline samples CC0)",
                                   author="S. Christian Collins, Amir Oosman; Michael Schorsch; Sam Gossner (VCSL)"),
    "TimGM6mb":               dict(split="train", source="sf2", path="TimGM6mb.sf2", package="timgm6mb-soundfont",
                                   licence="GPL-2", author="Tim Brechbill, David Bolton"),
    "Millo_MultiLayered3":    dict(split="select", source="hydrogen", package="hydrogen-drumkits",
                                   licence="GPL-2", author="Emiliano Grilli (Emillo)"),
    "Millo-Drums_v.1":        dict(split="select", source="hydrogen", package="hydrogen-drumkits",
                                   licence="GPL-2", author="Emiliano Grilli (Emillo)"),
    "ColomboAcousticDrumkit": dict(split="report", source="hydrogen", package="hydrogen-drumkits",
                                   licence="GPL-2+ with composition exception", author="Marcos Guglielmetti"),
    "rumpf_kit_z01_h2":       dict(split="report", source="hydrogen", package="hydrogen-drumkits",
                                   licence="CC-BY-3.0", author="Emanuel Rumpf"),
    "Millo_MultiLayered2":    dict(split="report", source="hydrogen", package="hydrogen-drumkits",
                                   licence="GPL-2", author="Emiliano Grilli (Emillo)"),
    "circAfrique v4":         dict(split="report", source="hydrogen", package="hydrogen-drumkits",
                                   licence="CC-BY-SA-3.0", author="Jim Harney"),
    "freepats":               dict(split="report", source="gus", package="freepats",
                                   licence="GPL-2+ with composition exception",
                                   author="the FreePats project (Eric A. Welsh, Walt Gregg, and the sample authors they name)"),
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

# Kits whose names the general rules would misread; only what these rules
# name is used. circAfrique: the three dunun heads, stick-struck drums of
# three sizes, are toms (the djembes are played by hand, the bells are not
# cymbals). Audiophob is put together from single samples of many sources:
# only its four recorded cymbals are used (its "Kick" is a tom recording, its
# snares an 8-bit and a drum-machine sound, its toms synthesised, its "Pedal
# HH" a shaker effect).
KIT_RULES = {
    "circAfrique v4": [(r"^(sangban|dununba|kenkeni)\d* head (hit|mute)$", "tom")],
    "Audiophob": [(r"^open hh$", "hh_open"), (r"^closed hh$", "hh_closed"), (r"^ride jazz$", "ride"), (r"^crash$", "crash")],
}


def hat_kind(name):
    n = name.lower()
    if "pedal" in n or "foot" in n:
        return "hh_pedal"
    if "open" in n or "semi" in n or "free" in n:
        return "hh_open"
    return "hh_closed"


def classify(name, rules=NAME_RULES):
    n = name.lower()
    for pattern, cls in rules:
        if re.search(pattern, n):
            return hat_kind(n) if cls is None else cls
    return None


# General MIDI percussion keys of the SoundFonts' bank 128 and of freepats.
GM_KEYS = {35: "kick", 36: "kick", 38: "snare", 40: "snare",
           41: "tom", 43: "tom", 45: "tom", 47: "tom", 48: "tom", 50: "tom",
           42: "hh_closed", 44: "hh_pedal", 46: "hh_open",
           49: "crash", 57: "crash", 51: "ride", 59: "ride", 53: "ride",
           52: "china", 55: "splash"}
# Synthetic and orchestral kits are not what a close mic on a drum kit hears.
SF2_SKIP_PRESETS = {"Electronic", "TR-808", "TR 808", "Orchestra Kit", "Orchestra", "Metronome",
                    "Marching Bass", "OldMarchingBass"}
# A brush swirl is a sustained wash, not a hit; TimGM6mb puts a synthetic
# click and a sea noise on snare keys.
SF2_SKIP_SAMPLES = {"Brush Swirl", "Filter Snap", "Ocean Wave"}
# MuseScore's marching presets do not follow General MIDI: their samples'
# names say what they are. Snare and tenor (tom) hits, rim shots, backsticks
# and crush strokes, and the clashed cymbals' crashes; stick clicks, shells,
# rims alone, rolls and the cymbal effects are left out. The marching bass
# drums are left out with their presets: mallet-played, they have none of a
# kick's beater attack.
MARCHING_RULES = [(r"^msnr-(hit|rim shot|backstick|crush)", "snare"), (r"^mtnr-\S+ hit", "tom"),
                  (r"crash|smash", "crash")]
# Shorter than this after trimming, a SoundFont's drum sample is a loop
# fragment or a click (TimGM6mb's 40 ms kicks), not a hit. (The soft layers of
# a Hydrogen kit can be shorter and are real.)
MIN_SF2_DRUM_SECONDS = 0.1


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


def _sample(name, cls, lo, hi, x, rate, min_drum_seconds=0.0):
    """A Sample at every rate, or None when x holds no usable hit."""
    x = _trim(x)
    if x is None or len(x) < 64 or (cls in DRUM_CLASSES and len(x) < min_drum_seconds * rate):
        return None
    s = Sample(name, cls, lo, hi)
    for r in RATES:
        s.audio[r] = _resample(x, rate, r)
    return s


def _hydrogen_kit(kit):
    folder = os.path.join(HYDROGEN_DIR, kit)
    root = ET.parse(os.path.join(folder, "drumkit.xml")).getroot()
    ns = re.match(r"\{.*\}", root.tag)
    ns = ns.group(0) if ns else ""
    rules = KIT_RULES.get(kit, NAME_RULES)
    out, seen = [], set()
    for inst in root.iter(ns + "instrument"):
        name = inst.findtext(ns + "name") or ""
        cls = classify(name, rules)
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
            lo = float(layer.findtext(ns + "min") or 0.0)
            hi = float(layer.findtext(ns + "max") or 1.0)
            s = _sample(f"{kit}/{name}/{fn}", cls, lo, hi, x.mean(axis=1), rate)
            if s:
                out.append(s)
    return out


def _sf2_class(preset, sample_name, key):
    if "Marching" in preset:
        return classify(sample_name, MARCHING_RULES)
    # A sample's own name wins over its key: TimGM6mb plays a snare recording
    # on its tom keys and a crash on the splash key.
    return classify(sample_name) or GM_KEYS.get(key)


def _sf2_kit(kit):
    font = sf2.SoundFont(os.path.join(SF2_DIR, KITS[kit]["path"]))
    out, seen = [], set()
    for z in font.drum_zones(bank=128):
        base = re.sub(r"\((L|R)\)$", "", z.sample_name).strip()
        if z.preset in SF2_SKIP_PRESETS or base in SF2_SKIP_SAMPLES:
            continue
        cls = _sf2_class(z.preset, base, z.key)
        if cls is None or z.sample_index in seen:    # presets share most samples: each is used once
            continue
        seen.add(z.sample_index)
        s = _sample(f"{kit}/{z.preset}/{z.key}/{z.sample_name}", cls, 0.0, 1.0, font.sample(z.sample_index),
                    font.samples[z.sample_index].sample_rate * z.pitch_ratio, MIN_SF2_DRUM_SECONDS)
        if s:
            out.append(s)
    return out


def _freepats_kit(kit):
    """The General MIDI drum set, one patch per key, played at the pitch it
    was recorded at. The patches whose notes say they were made from TR-808
    recordings (the second kick, all six toms, the ride bell) are synthetic
    and left out."""
    out = []
    for fn in sorted(os.listdir(FREEPATS_DIR)):
        cls = GM_KEYS.get(int(fn[:3])) if fn.endswith(".pat") and fn[:3].isdigit() else None
        notes = os.path.join(FREEPATS_DIR, fn[:-4] + ".txt")
        if cls is None or os.path.exists(notes) and "TR-808" in open(notes, encoding="latin-1").read():
            continue
        for w in gus.read(os.path.join(FREEPATS_DIR, fn)):
            s = _sample(f"{kit}/{fn[:-4]}/{w.name}", cls, 0.0, 1.0, w.audio, w.sample_rate)
            if s:
                out.append(s)
    return out


def _unique(samples):
    """Each recording once: one patch or file can serve several keys."""
    out, seen = [], set()
    for s in samples:
        d = duplicates.digest(s.audio[48000])
        if d not in seen:
            seen.add(d)
            out.append(s)
    return out


def extract(kit, cache_dir):
    source = KITS[kit]["source"]
    samples = _unique({"hydrogen": _hydrogen_kit, "sf2": _sf2_kit, "gus": _freepats_kit}[source](kit))
    original = KITS[kit].get("copies_of")
    if original:
        ref = [s.audio[48000] for s in load_kit(original, cache_dir)]
        copied = {i for i, _ in duplicates.copies([s.audio[48000] for s in samples], ref)}
        samples = [s for i, s in enumerate(samples) if i not in copied]
    return samples


def load_kit(kit, cache_dir):
    path = os.path.join(cache_dir, kit + ".pkl")
    if os.path.exists(path):
        with open(path, "rb") as f:
            return [Sample(**d) for d in pickle.load(f)]
    samples = extract(kit, cache_dir)
    os.makedirs(cache_dir, exist_ok=True)
    # Pool workers may build the same cache at once; each writes its own file.
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "wb") as f:
        pickle.dump([vars(x) for x in samples], f, protocol=pickle.HIGHEST_PROTOCOL)
    os.replace(tmp, path)
    return samples


def shared_recordings(loaded):
    """Recordings found in two kits of {kit: samples}, byte for byte or by
    their sound; see duplicates.py."""
    kits = {k: [(s.name, s.audio[48000]) for s in v] for k, v in loaded.items()}
    return duplicates.shared(kits) + duplicates.near_shared(kits)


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
