"""Offline imitation of what the plug-in does with the network's mask: low
limit, high-frequency fade, instant-rise / 10 ms-release smoothing, the
De-Bleed exponent with its -14 dB floor, and the bypass after detected
onsets. Also the band expander that stands in when there is no model, and
STFT resynthesis, so that masks can be judged on audio. numpy only.
"""
import numpy as np

import features as F

# Per drum: onset-detector band (the detector cuts) and the model low limit.
PROFILES = {
    "kick":        dict(low_cut=35.0, high_cut=160.0, model_low=300.0, band_start=220.0),
    "snaretop":    dict(low_cut=140.0, high_cut=1200.0, model_low=450.0, band_start=900.0),
    "snarebottom": dict(low_cut=150.0, high_cut=1600.0, model_low=400.0, band_start=900.0),
    "toms":        dict(low_cut=70.0, high_cut=900.0, model_low=150.0, band_start=550.0),
}
MODEL_FLOOR = np.float32(10 ** -0.7)
FADE_START_HZ = 10000.0


def hop_ms(sr):
    return 256000.0 / sr


def release_coeff(sr):
    return np.float32(np.exp(-hop_ms(sr) / 10.0))


def low_limit_bins(drum, sr):
    return int(PROFILES[drum]["model_low"] / np.float32(sr / 1024.0))


def fade_weights(sr, bins=F.NUM_BINS):
    """Per bin, the fraction t of the way towards 1 scaled by 0.67."""
    k0 = int(np.clip(int(FADE_START_HZ / np.float32(sr / 1024.0)), 0, bins))
    k = np.arange(bins)
    t = np.clip((k - k0) / max(bins - k0, 1), 0.0, 1.0)
    t[:k0] = 0.0
    return (0.67 * t).astype(np.float32)


def _band_rms(mag, bin_width, lo_hz, hi_hz):
    bins = mag.shape[-1]
    lo = int(lo_hz / bin_width)
    lo = 1 if lo < 1 else min(lo, bins - 1)
    hi = int(hi_hz / bin_width)
    hi = lo + 1 if hi < lo + 1 else min(hi, bins)
    return np.sqrt((mag[:, lo:hi].astype(np.float32) ** 2).sum(axis=1) / (hi - lo))


def onset_protection(mag, drum, sr):
    """Frames in which a detected onset bypasses the network mask."""
    p = PROFILES[drum]
    bw = np.float32(sr / 1024.0)
    hms = hop_ms(sr)
    fast_rel = np.float32(np.exp(-hms * 0.5))
    slow_c = np.float32(np.exp(-hms / 60.0))
    protect_frames = max(1, int(12.0 / hms))
    holdoff_frames = max(1, int(45.0 / hms))
    levels = np.stack([_band_rms(mag, bw, p["low_cut"], p["high_cut"]), _band_rms(mag, bw, 3000.0, 9000.0)], 1)
    fast = np.zeros(2, np.float32)
    slow = np.zeros(2, np.float32)
    protect = holdoff = 0
    out = np.zeros(len(mag), bool)
    for t in range(len(mag)):
        db = np.empty(2)
        for i in range(2):
            x = levels[t, i]
            fast[i] = x if x > fast[i] else (1 - fast_rel) * x + fast_rel * fast[i]
            ratio = fast[i] / max(slow[i], 1e-9)
            slow[i] = (1 - slow_c) * x + slow_c * slow[i]
            db[i] = max(20 * np.log10(ratio), -60.0) if ratio > 0 else -60.0
        if holdoff > 0:
            holdoff -= 1
        if min(db) > 5.0 and holdoff == 0:
            holdoff, protect = holdoff_frames, protect_frames
        elif protect > 0:
            protect -= 1
        out[t] = protect > 0
    return out


def compose(net_mask, mag, drum, sr, amount):
    """The gain per frame and bin that the plug-in multiplies the spectrum by."""
    m = np.array(net_mask, dtype=np.float32, copy=True)
    m[:, :min(low_limit_bins(drum, sr), m.shape[1])] = 1.0
    fw = fade_weights(sr, m.shape[1])
    m = 1.0 - (1.0 - fw[None, :]) * (1.0 - m)
    m = np.clip(m, 0.0, 1.0)
    rel = release_coeff(sr)
    protected = onset_protection(mag, drum, sr)
    sm = np.ones(m.shape[1], np.float32)
    out = np.ones_like(m)
    for t in range(len(m)):
        g = m[t]
        sm = np.where(g > sm, g, (1 - rel) * g + rel * sm).astype(np.float32)
        if not protected[t]:
            v = np.power(sm, np.float32(amount))
            out[t] = np.where(MODEL_FLOOR > v, MODEL_FLOOR, np.minimum(1.0, v))
    return out


def band_expander(mag, drum, sr, amount, threshold_db=-12.0, ratio=3.0, floor_db=-24.0, release_ms=120.0):
    """The spectral expander the plug-in uses when no model is loaded."""
    hms = hop_ms(sr)
    bw = sr / 1024.0
    att = np.exp(-hms / 3.0)
    rel = np.exp(-hms / max(release_ms, 10.0))
    pk = np.exp(-hms / 600.0)
    thr_gain = 10 ** (threshold_db / 20)
    floor = 10 ** (-abs(floor_db) / 20)
    bands, f, nyq = [], max(PROFILES[drum]["band_start"], 100.0), sr * 0.5
    while f < nyq and len(bands) < 16:
        nxt = min(1.6 * f, nyq)
        lo, hi = int(np.ceil(f / bw)), min(int(np.ceil(nxt / bw)), F.NUM_BINS)
        if hi > lo:
            bands.append((lo, hi))
        f = nxt
    out = np.ones(mag.shape, np.float32)
    env = np.zeros(len(bands))
    peak = np.zeros(len(bands))
    for t in range(len(mag)):
        for b, (lo, hi) in enumerate(bands):
            rms = np.sqrt(np.sum(mag[t, lo:hi].astype(np.float64) ** 2) / max(hi - lo, 1))
            c = att if rms > env[b] else rel
            env[b] = (1 - c) * rms + c * env[b]
            peak[b] = rms if rms > peak[b] else peak[b] * pk
            thr = peak[b] * thr_gain
            G = 1.0
            if thr > 1e-9 and thr > env[b]:
                G = max(min((max(env[b], 1e-9) / thr) ** (ratio - 1), 1.0), floor)
            out[t, lo:hi] *= 1 + (G - 1) * amount
    return out


def apply_mask(x, gains):
    """Resynthesise x with one gain per frame and bin, as the plug-in's
    overlap-add does; the result is aligned with x (the plug-in's 1024-sample
    latency removed)."""
    x = np.asarray(x, dtype=np.float32)
    spectrum = F.stft(x)[:len(gains)] * gains
    frames = np.fft.irfft(spectrum, n=F.FFT_SIZE, axis=1) * F.window()[None, :] * 0.5
    n = len(gains)
    out = np.zeros((n - 1) * F.HOP + F.FFT_SIZE)
    for j in range(n):
        out[j * F.HOP:j * F.HOP + F.FFT_SIZE] += frames[j]
    # Frame j covers input samples (j + 1) * HOP - 1024 .. (j + 1) * HOP - 1.
    shift = F.FFT_SIZE - F.HOP
    y = out[shift:shift + len(x)]
    return np.concatenate([y, np.zeros(len(x) - len(y))]).astype(np.float32)
