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


def markdown(table):
    """Three tables: the main figures, the hits in detail, and what each drum's
    figures rest on. Cells hold De-Bleed 50 / 100."""
    drums = [d for d in DRUMS if (d, "untreated") in table]
    main = ["| drum | processing | SI-SDR improvement | bleed reduction between hits |", "|---|---|---|---|"]
    hits = ["| drum | processing | hit energy: mean | 5th percentile | hits > 3 dB down "
            "| soft-hit energy: mean | 5th percentile | soft hits > 3 dB down |", "|---|---|---|---|---|---|---|---|"]
    rests = ["| drum | tracks (kits) | tracks with bleed-only audio | hits (tracks) | soft hits (tracks) |",
             "|---|---|---|---|---|"]
    for drum in drums:
        for name in PROCESSINGS:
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


def goals(table):
    """(drum, De-Bleed, goal, verdict) for the model at each setting; the
    verdict is None where the figure rests on no track."""
    out = []
    for drum in DRUMS:
        if (drum, "untreated") not in table:
            continue
        for a in AMOUNTS:
            m = table[(drum, f"model {a}")]
            others = [table[(drum, f"{b} {a}")]["si_sdr_gain_db"] for b in BASELINES]
            out += [(drum, a, "beats both baselines on SI-SDR",
                     _verdict(all(m["si_sdr_gain_db"] > o for o in others), m["si_sdr_gain_db"], *others)),
                    (drum, a, "bleed reduction >= 20 dB",
                     _verdict(m["bleed_reduction_db"] >= 20.0, m["bleed_reduction_db"])),
                    (drum, a, "hit energy within 1 dB", _verdict(abs(m["hit_db"]) <= 1.0, m["hit_db"]))]
    return out


def goals_text(results):
    lines, word = [], {True: "yes", False: "NO", None: "no data"}
    for drum in DRUMS:
        for a in AMOUNTS:
            checks = [(g, v) for d, amount, g, v in results if d == drum and amount == a]
            if checks:
                lines.append(f"{DRUM_TITLE[drum]:12s} De-Bleed {a:3d}: " + ", ".join(f"{g} {word[v]}" for g, v in checks))
    return "\n".join(lines)
