"""What the quality benchmark measures, from a track's stems and one output.

The stems come from scripts/mixtures.py: `clean` is everything the plug-in
should keep (the drum, its own room and any other drums in the mic), `drum`
is the drum alone, `bleed` is the cymbals and hi-hats, and the input is the
sum of clean and bleed; `placements` are where the drum's samples were put. The output is the
plug-in's render of the input, already latency-compensated by quelfa-render;
`alignment_lag` proves that it is. numpy only.
"""
import numpy as np

BLOCK = 256                 # samples per block when finding bleed-only stretches
BLEED_ONLY_DB = 40.0        # clean stem at least this far under the bleed in a block
HIT_WINDOW_S = 0.05
ONSET_SEARCH_S = 0.1
# Hits more than this under the track's loudest are soft: ghost notes and
# light strokes, which the gate's default threshold is not meant to open for.
SOFT_HIT_DB = 12.0
MAX_LAG = 2048
# The shapers' filters shift the phase, which can move the correlation peak of
# a low drum by a sample or two; a missed latency would be hundreds off.
ALIGNED_WITHIN = 4


def energy(x):
    return float(np.dot(x, x))


def db_ratio(num, den):
    return 10.0 * np.log10(max(num, 1e-30) / max(den, 1e-30))


def si_sdr(estimate, reference):
    """Scale-invariant signal-to-distortion ratio in dB."""
    scale = np.dot(estimate, reference) / max(energy(reference), 1e-30)
    target = scale * reference
    return db_ratio(energy(target), energy(estimate - target))


def alignment_lag(output, signal):
    """Lag in samples (within +-MAX_LAG) at which output correlates best with
    signal; within +-ALIGNED_WITHIN when the render is aligned with its input."""
    n = 1 << int(np.ceil(np.log2(len(output) + len(signal))))
    corr = np.fft.irfft(np.fft.rfft(output, n) * np.conj(np.fft.rfft(signal, n)), n)
    lags = np.concatenate([np.arange(0, MAX_LAG + 1), np.arange(-MAX_LAG, 0)])
    return int(lags[np.argmax(np.abs(np.concatenate([corr[:MAX_LAG + 1], corr[-MAX_LAG:]])))])


def bleed_only_mask(clean, bleed):
    """Per sample, whether it lies in a BLOCK-sample block in which the clean
    stem is at least BLEED_ONLY_DB under the bleed: there the input is the
    bleed to within 0.1 dB. The last partial block is left out."""
    blocks = len(clean) // BLOCK
    e_clean = (clean[:blocks * BLOCK].reshape(blocks, BLOCK) ** 2).sum(1)
    e_bleed = (bleed[:blocks * BLOCK].reshape(blocks, BLOCK) ** 2).sum(1)
    only = (e_bleed > 0) & (e_clean <= e_bleed * 10 ** (-BLEED_ONLY_DB / 10))
    mask = np.zeros(len(clean), bool)
    mask[:blocks * BLOCK] = np.repeat(only, BLOCK)
    return mask


def hit_onsets(drum, placements, sr):
    """Where each hit starts in the drum stem: the first sample at or after its
    placement at which the stem reaches half of its peak over the following
    ONSET_SEARCH_S (or up to the next placement, if sooner). Some recordings
    begin with tens of milliseconds of near silence before the stroke."""
    placements = sorted(p for p in placements if 0 <= p < len(drum))
    onsets = []
    for p, next_p in zip(placements, placements[1:] + [len(drum)]):
        span = np.abs(drum[p:min(p + int(ONSET_SEARCH_S * sr), next_p)])
        if span.size and span.max() > 0:
            onsets.append(p + int(np.argmax(span >= 0.5 * span.max())))
    return onsets


def hit_windows(drum, clean, placements, sr):
    """(start, end, soft) of the HIT_WINDOW_S from each hit's onset that fits
    in the track; soft when the clean energy of the window is more than
    SOFT_HIT_DB under that of the track's loudest hit."""
    length = int(HIT_WINDOW_S * sr)
    spans = [(a, a + length) for a in hit_onsets(drum, placements, sr) if a + length <= len(clean)]
    energies = [energy(clean[a:b]) for a, b in spans]
    loudest = max(energies, default=0.0)
    return [(a, b, e < loudest * 10 ** (-SOFT_HIT_DB / 10)) for (a, b), e in zip(spans, energies)]


def measure(track, output):
    """The figures of one output of one track (float64 arrays of equal length)."""
    clean, bleed, mix = track["clean"], track["bleed"], track["mix"]
    only = bleed_only_mask(clean, bleed)
    hits = {False: [], True: []}
    for a, b, soft in hit_windows(track["drum"], clean, track["placements"], track["sr"]):
        hits[soft].append(db_ratio(energy(output[a:b]), energy(clean[a:b])))
    return dict(
        lag=alignment_lag(output, mix),
        si_sdr_gain_db=si_sdr(output, clean) - si_sdr(mix, clean),
        bleed_only_s=float(only.sum()) / track["sr"],
        bleed_reduction_db=db_ratio(energy(mix[only]), energy(output[only])),
        hit_db=hits[False],
        soft_hit_db=hits[True],
    )
