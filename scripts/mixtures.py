"""Synthetic close-mic drum tracks with cymbal bleed.

A track is a drum part played on one kit's samples (the target), the kit's
cymbals and hi-hats played as a groove and heard from a distance (the bleed:
delayed, darker, with some room), and, in half the tracks, a little of the
other drums. The other drums count as signal: the network is asked to remove
cymbals and hi-hats only; the plug-in's gate deals with the rest.

Every track is a pure function of (drum, split, index): the same call always
gives the same audio, so nothing but the samples needs caching.
"""
import numpy as np
from scipy.signal import butter, fftconvolve, resample_poly, sosfilt

import kits

DRUMS = ("kick", "snaretop", "snarebottom", "toms")
DRUM_CLASS = {"kick": "kick", "snaretop": "snare", "snarebottom": "snare", "toms": "tom"}
# Kit group -> seed. The reporting tracks keep the seed that the validation
# tracks had before checkpoint selection got kits of its own, so that figures
# stay comparable.
SPLITS = {"train": 0, "report": 1, "select": 2}
SEED = 20240611

# Cymbal bus peak against the target drum's peak, dB. The kick mic sits inside
# the shell and hears the least; the snare top mic points at the hi-hat, which
# can peak as high as the snare itself.
BLEED_DB = {"kick": (-32, -12), "snaretop": (-28, 0), "snarebottom": (-32, -10), "toms": (-30, -8)}
# Retuning of the drum's samples: the snares get the widest spread (tunings,
# head tensions; the snare bottom has only made-up recordings).
DRUM_PITCH = {"kick": (0.94, 1.06), "snaretop": (0.86, 1.16), "snarebottom": (0.86, 1.16), "toms": (0.94, 1.06)}
# Darkening of the bleed on its way to the mic (first-order low-pass, Hz).
BLEED_LOWPASS = {"kick": (3000, 10000), "snaretop": (6000, 18000), "snarebottom": (5000, 14000), "toms": (6000, 18000)}
OTHER_DRUMS = {"kick": ("snare",), "snaretop": ("kick", "tom"), "snarebottom": ("kick",), "toms": ("snare", "kick")}


class Library:
    """Samples of every kit of the given splits, per class, loaded once per
    process. Tracks can only be made for the splits loaded."""

    def __init__(self, cache_dir, splits=tuple(SPLITS)):
        self.kits = {k: kits.by_class(kits.load_kit(k, cache_dir)) for k, meta in kits.KITS.items()
                     if meta["split"] in splits}

    def kits_with(self, split, cls):
        return [k for k, meta in kits.KITS.items() if meta["split"] == split and self.kits[k].get(cls)]


def _db(x):
    return 10.0 ** (x / 20.0)


def _lowpass(x, fc, sr):
    sos = butter(1, min(fc, 0.45 * sr), btype="low", fs=sr, output="sos")
    return sosfilt(sos, x)


def _highpass(x, fc, sr, order=2):
    sos = butter(order, fc, btype="high", fs=sr, output="sos")
    return sosfilt(sos, x)


def _bandpass(x, lo, hi, sr):
    sos = butter(2, [lo, min(hi, 0.45 * sr)], btype="band", fs=sr, output="sos")
    return sosfilt(sos, x)


def _biquad(b, a, x):
    return sosfilt(np.concatenate([b, a])[None, :] / a[0], x)


def _shelf_or_peak(kind, f0, gain_db, q, sr):
    """RBJ cookbook biquads."""
    A = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * f0 / sr
    alpha = np.sin(w0) / (2 * q)
    cw = np.cos(w0)
    if kind == "peak":
        b = [1 + alpha * A, -2 * cw, 1 - alpha * A]
        a = [1 + alpha / A, -2 * cw, 1 - alpha / A]
    else:
        sign = 1 if kind == "low" else -1
        sq = 2 * np.sqrt(A) * alpha
        b = [A * ((A + 1) - sign * (A - 1) * cw + sq), sign * 2 * A * ((A - 1) - sign * (A + 1) * cw),
             A * ((A + 1) - sign * (A - 1) * cw - sq)]
        a = [(A + 1) + sign * (A - 1) * cw + sq, -sign * 2 * ((A - 1) + sign * (A + 1) * cw),
             (A + 1) + sign * (A - 1) * cw - sq]
    return np.array(b), np.array(a)


def random_eq(x, sr, rng, max_db):
    """A different mic, drum or cymbal: low and high shelves and one bell."""
    for kind, f0, q in (("low", rng.uniform(80, 400), 0.7), ("high", rng.uniform(2000, 8000), 0.7),
                        ("peak", np.exp(rng.uniform(np.log(200), np.log(8000))), rng.uniform(0.7, 2.0))):
        b, a = _shelf_or_peak(kind, f0, rng.uniform(-max_db, max_db), q, sr)
        x = _biquad(b, a, x)
    return x


def _repitch(x, ratio):
    """Played faster (ratio > 1) or slower: a bigger or smaller instrument."""
    if abs(ratio - 1) < 1e-3:
        return x
    return resample_poly(x.astype(np.float64), 200, int(round(200 * ratio))).astype(np.float32)


def _room_ir(rng, sr, rt60, predelay_ms):
    """Exponentially decaying noise, darker as it decays: a plain stand-in for a room."""
    n = int(sr * rt60 * 1.2)
    t = np.arange(n) / sr
    noise = rng.standard_normal(n)
    early = _lowpass(noise, 9000, sr)
    late = _lowpass(noise, 2500, sr)
    mix = np.exp(-t / (rt60 * 0.5))
    ir = (mix * early + (1 - mix) * late) * np.exp(-6.9 * t / rt60)
    ir /= np.sqrt(np.sum(ir ** 2)) + 1e-12
    return np.concatenate([np.zeros(int(sr * predelay_ms / 1000)), ir])


def wire_buzz(x, sr, rng, level_db):
    """Snare wires: band-passed noise that follows the hit's high-frequency
    envelope with a longer release, level_db under the hit's energy."""
    x = np.asarray(x, np.float64)
    hf = np.abs(_highpass(x, 2000, sr))
    release = np.exp(-1.0 / (sr * rng.uniform(0.06, 0.15)))
    env = np.empty_like(hf)
    acc = 0.0
    for i, v in enumerate(hf):                   # instant attack, slow release
        acc = v if v > acc else v * (1 - release) + acc * release
        env[i] = acc
    buzz = _bandpass(rng.standard_normal(len(x)), rng.uniform(1500, 2500), rng.uniform(8000, 12000), sr) * env
    return buzz * _db(level_db) * np.sqrt(np.sum(x ** 2) / (np.sum(buzz ** 2) + 1e-12))


def snare_bottom(x, sr, rng, synthetic_buzz=True):
    """A snare-bottom mic made from a snare-top sample: the polarity flips
    (the mic faces the other way), the shell's low end is thinned out, the top
    (where the recording's own wires are) is brighter, and more wire buzz is
    added, from hardly any to nearly the hit's own level, so that the network
    learns the real wires of a bottom mic as drum and not only the noise made
    up here. Without synthetic_buzz only the recording's own wires are heard."""
    x = x.astype(np.float64)
    thin = _highpass(x, rng.uniform(150, 450), sr)
    bright = thin + (_db(rng.uniform(2, 12)) - 1.0) * _highpass(thin, rng.uniform(2500, 4000), sr, order=1)
    buzz = wire_buzz(x, sr, rng, rng.uniform(-30, -2)) * np.sqrt(np.sum(bright ** 2) / (np.sum(x ** 2) + 1e-12))
    return (-(bright + buzz) if synthetic_buzz else -bright).astype(np.float32)


def _pick_layer(rng, samples, vel):
    fits = [s for s in samples if s.vel_lo <= vel <= s.vel_hi]
    return fits[rng.integers(len(fits))] if fits else samples[rng.integers(len(samples))]


def _place(buf, x, pos, gain):
    if pos >= len(buf) or pos + len(x) <= 0:
        return
    a, b = max(pos, 0), min(pos + len(x), len(buf))
    buf[a:b] += gain * x[a - pos:b - pos]


def _drum_part(rng, drum, n_steps, bars_silent):
    """(step, velocity, voice) events of the target drum on a 16th grid."""
    ev = []
    density = rng.uniform(0.5, 1.5)
    ghost_rate = rng.uniform(0.1, 0.35) if drum in ("snaretop", "snarebottom") else 0.0
    roll_rate = rng.uniform(0.0, 0.04) if drum in ("snaretop", "snarebottom") else 0.0
    n_toms = 3
    for step in range(n_steps):
        bar, pos = divmod(step, 16)
        if bar in bars_silent:
            continue
        if drum == "kick":
            p = {0: 0.95, 8: 0.7, 10: 0.3 * density, 6: 0.2 * density}.get(pos, 0.08 * density if pos % 2 == 0 else 0.05 * density)
            if rng.random() < p:
                ev.append((step, rng.uniform(0.55, 1.0) if rng.random() < 0.85 else rng.uniform(0.25, 0.55), 0))
        elif drum in ("snaretop", "snarebottom"):
            if pos in (4, 12) and rng.random() < 0.95:
                ev.append((step, rng.uniform(0.7, 1.0), 0))
            elif pos < 12 and rng.random() < roll_rate:
                # A roll or drag: soft 32nd notes rising towards a stroke.
                n = int(rng.integers(3, 9))
                v0, v1 = rng.uniform(0.06, 0.2), rng.uniform(0.2, 0.5)
                ev += [(step + k / 2, v0 + (v1 - v0) * k / n, 0) for k in range(n)]
            elif rng.random() < ghost_rate:
                ev.append((step, rng.uniform(0.08, 0.3), 0))          # ghost note
            elif rng.random() < 0.02:
                ev.append((step, rng.uniform(0.4, 0.8), 0))
        else:
            fill_bar = (bar % 4 == 3) and rng.random() < 0.7
            if fill_bar and pos >= 8 and rng.random() < 0.6 * density:
                ev.append((step, rng.uniform(0.5, 1.0), min(n_toms - 1, (pos - 8) // 3)))
            elif rng.random() < 0.03 * density:
                ev.append((step, rng.uniform(0.3, 1.0), rng.integers(n_toms)))
    return ev


def _cymbal_part(rng, n_steps, have):
    """(step, velocity, class, chokes) events of the cymbals and hi-hats; a
    hi-hat stroke that chokes cuts whatever the hat was still ringing.
    Styles: closed hats in 8ths or 16ths with some open ones; open hats in
    8ths, washing through everything; a ride or a crash played in time;
    sparse (pedal and crashes)."""
    ev = []
    style = rng.choice(["hats8", "hats16", "open", "ride", "crash", "sparse"], p=[0.28, 0.2, 0.12, 0.22, 0.1, 0.08])
    if style in ("ride", "crash") and style not in have:
        style = "hats8"
    if style == "open" and "hh_open" not in have:
        style = "hats16"
    open_rate = rng.uniform(0.0, 0.4)
    crash_every = int(rng.choice([2, 4, 8]))
    for step in range(n_steps):
        bar, pos = divmod(step, 16)
        if style in ("hats8", "hats16") and "hh_closed" in have:
            on = (pos % 2 == 0) or style == "hats16"
            if on:
                accent = 1.0 if pos % 4 == 0 else rng.uniform(0.6, 0.9)
                if "hh_open" in have and pos % 2 == 0 and rng.random() < open_rate * (1.5 if pos % 4 == 2 else 0.5):
                    ev.append((step, accent * rng.uniform(0.7, 1.0), "hh_open", True))
                else:
                    ev.append((step, accent * rng.uniform(0.6, 1.0), "hh_closed", True))
        elif style == "open":
            if pos % 2 == 0:
                ev.append((step, rng.uniform(0.5, 1.0) * (1.0 if pos % 4 == 0 else 0.8), "hh_open", False))
        elif style in ("ride", "crash"):
            if pos % 4 == 0 or (pos % 4 == 2 and rng.random() < 0.6) or rng.random() < 0.05:
                ev.append((step, rng.uniform(0.5, 1.0), style, False))
            if pos in (4, 12) and "hh_pedal" in have and rng.random() < 0.8:
                ev.append((step, rng.uniform(0.5, 1.0), "hh_pedal", True))
        elif style == "sparse" and "hh_pedal" in have and pos in (4, 12) and rng.random() < 0.5:
            ev.append((step, rng.uniform(0.5, 1.0), "hh_pedal", True))
        if pos == 0 and bar % crash_every == 0 and "crash" in have and rng.random() < 0.8:
            ev.append((step, rng.uniform(0.6, 1.0), "crash", False))
        elif rng.random() < 0.01:
            extra = [c for c in ("china", "splash", "crash") if c in have]
            if extra:
                ev.append((step, rng.uniform(0.5, 1.0), extra[rng.integers(len(extra))], False))
    return ev, style


def make_track(lib, drum, split, index, seconds=16.0, synthetic_buzz=True):
    """One track; synthetic_buzz=False leaves the snare bottom with its
    recording's own wires only (the same track otherwise)."""
    rng = np.random.default_rng([SEED, DRUMS.index(drum), SPLITS[split], index])
    sr = 44100 if rng.random() < 0.2 else 48000
    n = int(seconds * sr)
    cls = DRUM_CLASS[drum]

    kit_names = lib.kits_with(split, cls)
    # Kits with more recordings of the drum are drawn more often.
    weights = np.sqrt([len(lib.kits[k][cls]) for k in kit_names])
    kit = kit_names[rng.choice(len(kit_names), p=weights / weights.sum())]
    cym_kits = [k for k in lib.kits_with(split, "hh_closed")]
    cym_kit = kit if (kit in cym_kits and rng.random() < 0.7) else cym_kits[rng.integers(len(cym_kits))]
    cymbals = {c: lib.kits[cym_kit][c] for c in kits.CYMBAL_CLASSES if lib.kits[cym_kit].get(c)}
    # Drummers mix cymbals of different makes; and a groove needs a ride and a
    # crash even if this kit lacks them.
    for c in ("ride", "crash", "china", "splash"):
        if c not in cymbals and c in ("ride", "crash") or rng.random() < 0.3:
            donors = lib.kits_with(split, c)
            if donors:
                cymbals[c] = lib.kits[donors[rng.integers(len(donors))]][c]

    tempo = rng.uniform(70, 180)
    step_len = 60.0 / tempo / 4.0
    n_steps = int(seconds / step_len) + 1
    n_bars = n_steps // 16 + 1
    bars_silent = set(int(b) for b in rng.choice(n_bars, size=rng.integers(0, max(1, n_bars // 4) + 1), replace=False))
    jitter = rng.uniform(0.002, 0.008)

    def t_of(step):
        return int((step * step_len + rng.normal(0, jitter) + 0.05) * sr)

    # Target drum.
    pool = lib.kits[kit][cls]
    if drum == "toms":
        # Group tom samples by instrument so that each voice is one drum.
        names = sorted({s.name.rsplit("/", 1)[0] for s in pool})
        rng.shuffle(names)
        groups = [[s for s in pool if s.name.rsplit("/", 1)[0] == nm] for nm in names[:3]]
    else:
        names = sorted({s.name.rsplit("/", 1)[0] for s in pool})
        nm = names[rng.integers(len(names))]
        groups = [[s for s in pool if s.name.rsplit("/", 1)[0] == nm]]
    # Each track tunes its kit a little differently, so that the network
    # learns drums and cymbals as kinds, not as the few recordings it has.
    drum_pitch = rng.uniform(*DRUM_PITCH[drum])
    cym_pitch = rng.uniform(0.92, 1.08)
    # Half the snare tops have looser or more sensitive wires than recorded.
    wires_db = rng.uniform(-26, -10) if drum == "snaretop" and rng.random() < 0.5 else None
    pitched = {}

    def audio(s, ratio):
        if s.name not in pitched:
            pitched[s.name] = _repitch(s.audio[sr], ratio)
        return pitched[s.name]

    made = {}
    target = np.zeros(n, np.float64)
    hits = []
    for step, vel, voice in _drum_part(rng, drum, n_steps, bars_silent):
        g = groups[voice % len(groups)]
        s = _pick_layer(rng, g, vel)
        x = audio(s, drum_pitch)
        if drum == "snarebottom":
            if s.name not in made:
                made[s.name] = snare_bottom(x, sr, rng, synthetic_buzz)
            x = made[s.name]
        elif wires_db is not None:
            if s.name not in made:
                made[s.name] = (x + wire_buzz(x, sr, rng, wires_db)).astype(np.float32)
            x = made[s.name]
        pos = t_of(step)
        _place(target, x, pos, vel ** 1.5)
        hits.append((pos, vel))
    target = random_eq(target, sr, rng, 9.0 if drum == "snarebottom" else 6.0)
    peak = np.max(np.abs(target)) + 1e-9
    target /= peak
    drum_only = target.copy()

    # A little of the drum's own room counts as the drum.
    room_rt = rng.uniform(0.15, 0.7)
    if rng.random() < 0.5:
        target += _db(rng.uniform(-34, -20)) * fftconvolve(drum_only, _room_ir(rng, sr, room_rt, rng.uniform(2, 10)))[:n]

    # Other drums, kept.
    if rng.random() < 0.5:
        for oc in OTHER_DRUMS[drum]:
            okits = [k for k in lib.kits_with(split, oc)]
            okit = kit if lib.kits[kit].get(oc) else okits[rng.integers(len(okits))]
            o = np.zeros(n)
            for step in range(n_steps):
                pos = step % 16
                if (oc == "kick" and pos in (0, 8) and rng.random() < 0.8) or \
                   (oc == "snare" and pos in (4, 12) and rng.random() < 0.9) or \
                   (oc == "tom" and rng.random() < 0.015):
                    _place(o, _pick_layer(rng, lib.kits[okit][oc], 1.0).audio[sr], t_of(step), rng.uniform(0.5, 1.0))
            o = _lowpass(o, rng.uniform(3000, 12000), sr)
            o *= _db(rng.uniform(-30, -14)) / (np.max(np.abs(o)) + 1e-9)
            target += o

    # Cymbal and hi-hat bleed. The hi-hat is one instrument: each stroke
    # chokes whatever it was still ringing (an open hat closed by the next one).
    hats = np.zeros(n, np.float64)
    others = np.zeros(n, np.float64)
    class_gain = {c: _db(rng.uniform(-3, 3)) for c in cymbals}
    class_gain["crash"] = class_gain.get("crash", 1.0) * _db(rng.uniform(0, 4))
    events, style = _cymbal_part(rng, n_steps, set(cymbals))
    for step, vel, c, chokes in sorted(events, key=lambda e: e[0]):
        s = _pick_layer(rng, cymbals[c], vel)
        pos = t_of(step)
        if c.startswith("hh"):
            if chokes and 0 <= pos < n:
                fade = min(int(0.01 * sr), n - pos)
                hats[pos:pos + fade] *= np.linspace(1, 0, fade)
                hats[pos + fade:] = 0.0
            _place(hats, audio(s, cym_pitch), pos, vel * class_gain[c])
        else:
            _place(others, audio(s, cym_pitch), pos, vel * class_gain[c])
    bleed = random_eq(hats + others, sr, rng, 6.0)
    bleed = _lowpass(bleed, rng.uniform(*BLEED_LOWPASS[drum]), sr)
    if drum == "kick" or rng.random() < 0.3:
        bleed = _highpass(bleed, rng.uniform(150, 500), sr, order=1)
    delay = int(sr * rng.uniform(0.001, 0.004))
    bleed = np.concatenate([np.zeros(delay), bleed[:n - delay]])
    wet = _db(rng.uniform(-18, -6))
    bleed = bleed + wet * fftconvolve(bleed, _room_ir(rng, sr, room_rt, rng.uniform(5, 20)))[:n]
    bleed_db = rng.uniform(*BLEED_DB[drum])
    bleed *= _db(bleed_db) / (np.max(np.abs(bleed)) + 1e-9)

    level = _db(rng.uniform(-30, -1)) / (np.max(np.abs(target + bleed)) + 1e-9)
    return dict(sr=sr, kit=kit, cymbal_kit=cym_kit, style=str(style), bleed_db=float(bleed_db),
                target=(target * level).astype(np.float32),
                drum=(drum_only * level).astype(np.float32),
                bleed=(bleed * level).astype(np.float32),
                mix=((target + bleed) * level).astype(np.float32),
                hits=hits)
