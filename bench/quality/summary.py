"""The quality benchmark's tables and goals, from the figures per track that
quality.py measures (metrics.measure for every processing of every track).
numpy only, so that its checks run wherever the metrics' checks run.

A row is one track: dict(drum, kit, figures={processing key: measure()}),
the processing key being "<processing> <De-Bleed>" or "untreated".
"""
import numpy as np

DRUMS = ("kick", "snaretop", "snarebottom", "toms")
DRUM_TITLE = {"kick": "kick", "snaretop": "snare top", "snarebottom": "snare bottom", "toms": "toms"}
PROCESSINGS = ("model", "band expander", "live mode", "untreated")
AMOUNTS = (50, 100)
BASELINES = ("band expander", "live mode")
# A track counts in "between hits" only with this much bleed-only audio: less
# is a handful of blocks, whose ratio says more about those blocks than the track.
MIN_BLEED_ONLY_S = 0.5
# A hit this far under its clean level has been damaged audibly.
HIT_DOWN_DB = 3.0
NAN = float("nan")


def _hit_figures(values):
    """Mean, 5th percentile and share more than HIT_DOWN_DB down of pooled hits."""
    if not values:
        return NAN, NAN, NAN
    v = np.asarray(values, float)
    return float(v.mean()), float(np.percentile(v, 5)), float(np.mean(v < -HIT_DOWN_DB))


def summarise(rows):
    """Per (drum, processing key): the figures over that drum's tracks, and
    what each rests on. SI-SDR and bleed reduction are means of per-track
    figures; hits are pooled over tracks. A figure with nothing to rest on is NaN."""
    table = {}
    for drum in DRUMS:
        drum_rows = [r for r in rows if r["drum"] == drum]
        if not drum_rows:
            continue
        for key in drum_rows[0]["figures"]:
            figs = [r["figures"][key] for r in drum_rows]
            bleed = [f["bleed_reduction_db"] for f in figs if f["bleed_only_s"] >= MIN_BLEED_ONLY_S]
            hits = [h for f in figs for h in f["hit_db"]]
            soft = [h for f in figs for h in f["soft_hit_db"]]
            hit_mean, hit_p05, hit_down = _hit_figures(hits)
            soft_mean, soft_p05, soft_down = _hit_figures(soft)
            table[(drum, key)] = dict(
                si_sdr_gain_db=float(np.mean([f["si_sdr_gain_db"] for f in figs])),
                bleed_reduction_db=float(np.mean(bleed)) if bleed else NAN,
                hit_db=hit_mean, hit_p05_db=hit_p05, hit_down_share=hit_down,
                soft_hit_db=soft_mean, soft_hit_p05_db=soft_p05, soft_hit_down_share=soft_down,
                tracks=len(figs), kits=len({r["kit"] for r in drum_rows}), bleed_tracks=len(bleed),
                hits=len(hits), hit_tracks=sum(1 for f in figs if f["hit_db"]),
                soft_hits=len(soft), soft_hit_tracks=sum(1 for f in figs if f["soft_hit_db"]))
    return table


def _keys(name):
    return ["untreated"] * len(AMOUNTS) if name == "untreated" else [f"{name} {a}" for a in AMOUNTS]


def _cell(table, drum, name, field, percent=False):
    values = [table[(drum, k)][field] for k in _keys(name)]
    if percent:
        return " / ".join("n/a" if np.isnan(v) else f"{100 * v:.0f}" for v in values) + " %"
    return " / ".join("n/a" if np.isnan(v) else f"{v:+.1f}" for v in values) + " dB"


def markdown(table, processings=PROCESSINGS):
    """Three tables: the main figures, the hits in detail, and what each drum's
    figures rest on. Cells hold De-Bleed 50 / 100."""
    drums = [d for d in DRUMS if (d, "untreated") in table]
    main = ["| drum | processing | SI-SDR improvement | bleed reduction between hits |", "|---|---|---|---|"]
    hits = ["| drum | processing | hit energy: mean | 5th percentile | hits > 3 dB down "
            "| soft-hit energy: mean | 5th percentile | soft hits > 3 dB down |", "|---|---|---|---|---|---|---|---|"]
    rests = ["| drum | tracks (kits) | tracks with bleed-only audio | hits (tracks) | soft hits (tracks) |",
             "|---|---|---|---|---|"]
    for drum in drums:
        for name in processings:
            head = f"| {DRUM_TITLE[drum]} | {name} | "
            main.append(head + " | ".join(_cell(table, drum, name, f)
                                          for f in ("si_sdr_gain_db", "bleed_reduction_db")) + " |")
            hits.append(head + " | ".join([_cell(table, drum, name, "hit_db"), _cell(table, drum, name, "hit_p05_db"),
                                           _cell(table, drum, name, "hit_down_share", True),
                                           _cell(table, drum, name, "soft_hit_db"),
                                           _cell(table, drum, name, "soft_hit_p05_db"),
                                           _cell(table, drum, name, "soft_hit_down_share", True)]) + " |")
        t = table[(drum, "untreated")]
        rests.append(f"| {DRUM_TITLE[drum]} | {t['tracks']} ({t['kits']}) | {t['bleed_tracks']} | "
                     f"{t['hits']} ({t['hit_tracks']}) | {t['soft_hits']} ({t['soft_hit_tracks']}) |")
    return "\n\n".join("\n".join(t) for t in (main, hits, rests))


def _verdict(condition, *figures):
    """True or False, or None when a figure it rests on is missing."""
    return None if any(np.isnan(f) for f in figures) else bool(condition)


# Goals at the default settings (De-Bleed 50 where a goal names no setting)
# and for the spectral stage alone (gate and Punch off, De-Bleed 50).
DEFAULT_BLEED_DB = {"snaretop": 18.0}
NOT_WORSE_BETWEEN_HITS = ("kick", "toms")      # than the reference models
SPECTRAL_BLEED_DB = 11.0
SPECTRAL_HIT_DB = 0.5
SPECTRAL_SOFT_HIT_DB = 1.5
# Model figures compared with the reference models', in dB, higher is better;
# a change down by more than WORSE_DB counts as worse.
COMPARED = (("si_sdr_gain_db", "SI-SDR improvement"), ("bleed_reduction_db", "bleed reduction between hits"),
            ("hit_db", "hit energy"), ("hit_p05_db", "hit energy, 5th percentile"),
            ("soft_hit_db", "soft-hit energy"), ("soft_hit_p05_db", "soft-hit energy, 5th percentile"))
SHARES = (("hit_down_share", "hits > 3 dB down"), ("soft_hit_down_share", "soft hits > 3 dB down"))
WORSE_DB = 0.5


def goals(table, spectral_only=False, reference=None):
    """(drum, De-Bleed, goal, verdict) for the model; the verdict is None
    where a figure it rests on is missing. reference: the summary of other
    models on the same tracks, which the kick and toms must not fall behind
    between hits."""
    out = []
    for drum in DRUMS:
        if (drum, "untreated") not in table:
            continue
        m = table[(drum, "model 50")]
        if spectral_only:
            out += [(drum, 50, f"bleed reduction >= {SPECTRAL_BLEED_DB:g} dB",
                     _verdict(m["bleed_reduction_db"] >= SPECTRAL_BLEED_DB, m["bleed_reduction_db"])),
                    (drum, 50, f"hit energy within {SPECTRAL_HIT_DB:g} dB",
                     _verdict(abs(m["hit_db"]) <= SPECTRAL_HIT_DB, m["hit_db"])),
                    (drum, 50, f"soft-hit energy within {SPECTRAL_SOFT_HIT_DB:g} dB",
                     _verdict(abs(m["soft_hit_db"]) <= SPECTRAL_SOFT_HIT_DB, m["soft_hit_db"]))]
            continue
        for a in AMOUNTS:
            mine = table[(drum, f"model {a}")]["si_sdr_gain_db"]
            others = [table[(drum, f"{b} {a}")]["si_sdr_gain_db"] for b in BASELINES]
            out.append((drum, a, "beats both baselines on SI-SDR", _verdict(all(mine > o for o in others), mine, *others)))
        if drum in DEFAULT_BLEED_DB:
            out.append((drum, 50, f"bleed reduction >= {DEFAULT_BLEED_DB[drum]:g} dB",
                        _verdict(m["bleed_reduction_db"] >= DEFAULT_BLEED_DB[drum], m["bleed_reduction_db"])))
        if drum in NOT_WORSE_BETWEEN_HITS and reference is not None and (drum, "model 50") in reference:
            for a in AMOUNTS:
                mine = table[(drum, f"model {a}")]["bleed_reduction_db"]
                theirs = reference[(drum, f"model {a}")]["bleed_reduction_db"]
                out.append((drum, a, f"bleed reduction not below the reference's {theirs:.1f} dB",
                            _verdict(mine >= theirs, mine, theirs)))
    return out


def compare(table, reference):
    """Markdown of the model's figures beside the reference models' on the
    same tracks (reference / new, at De-Bleed 50 and 100), and the list of
    (drum, De-Bleed, figure, reference, new) where the new models are worse
    by more than WORSE_DB."""
    lines = ["| drum | figure | De-Bleed 50: reference / new | De-Bleed 100: reference / new |", "|---|---|---|---|"]
    worse = []
    for drum in DRUMS:
        if (drum, "model 50") not in table or (drum, "model 50") not in reference:
            continue
        for field, title in COMPARED + SHARES:
            cells = []
            for a in AMOUNTS:
                old, new = reference[(drum, f"model {a}")][field], table[(drum, f"model {a}")][field]
                if (field, title) in SHARES:
                    cells.append(" / ".join("n/a" if np.isnan(v) else f"{100 * v:.0f}" for v in (old, new)) + " %")
                    continue
                cells.append(" / ".join("n/a" if np.isnan(v) else f"{v:+.1f}" for v in (old, new)) + " dB")
                if new < old - WORSE_DB:
                    worse.append((drum, a, title, old, new))
            lines.append(f"| {DRUM_TITLE[drum]} | {title} | " + " | ".join(cells) + " |")
    return "\n".join(lines), worse


def goals_text(results):
    lines, word = [], {True: "yes", False: "NO", None: "no data"}
    for drum in DRUMS:
        for a in AMOUNTS:
            checks = [(g, v) for d, amount, g, v in results if d == drum and amount == a]
            if checks:
                lines.append(f"{DRUM_TITLE[drum]:12s} De-Bleed {a:3d}: " + ", ".join(f"{g} {word[v]}" for g, v in checks))
    return "\n".join(lines)
