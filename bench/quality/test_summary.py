"""Checks of the benchmark's tables and goals on figures whose summaries are
known (numpy only):

    /usr/bin/python3 -m unittest discover -s bench/quality -p 'test_*.py'
"""
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import summary    # noqa: E402

KEYS = [f"{p} {a}" for p in ("model", "band expander", "live mode") for a in summary.AMOUNTS] + ["untreated"]


def figures(si=0.0, bleed=0.0, bleed_only_s=2.0, hits=(), soft=()):
    return dict(lag=0, si_sdr_gain_db=si, bleed_reduction_db=bleed, bleed_only_s=bleed_only_s,
                hit_db=list(hits), soft_hit_db=list(soft))


def row(drum="kick", kit="A", **model):
    """A track whose model renders have the given figures and whose other
    processings have neutral ones; the bleed-only time and the hits, which
    come from the stems, are the same in all."""
    base = figures(bleed_only_s=model.get("bleed_only_s", 2.0), hits=[0.0] * len(model.get("hits", ())),
                   soft=[0.0] * len(model.get("soft", ())))
    return dict(drum=drum, kit=kit, figures={k: figures(**model) if k.startswith("model") else dict(base) for k in KEYS})


class Summarise(unittest.TestCase):
    def test_hits_are_pooled_over_tracks_with_their_5th_percentile_and_share_down(self):
        # Sorted pool of 20: -20, -4, -3, then seventeen at 0 or -0.5. The
        # 5th percentile lies 0.95 of the way from the first to the second;
        # exactly 3 dB down is not "more than 3 dB down".
        rows = [row(kit="A", hits=[0.0] * 10),
                row(kit="B", hits=[-0.5] * 7 + [-3.0, -4.0, -20.0])]
        t = summary.summarise(rows)[("kick", "model 50")]
        self.assertAlmostEqual(t["hit_db"], (-3.5 - 3.0 - 4.0 - 20.0) / 20)
        self.assertAlmostEqual(t["hit_p05_db"], -20.0 + 0.95 * 16.0)
        self.assertAlmostEqual(t["hit_down_share"], 2 / 20)
        self.assertEqual((t["hits"], t["hit_tracks"], t["tracks"], t["kits"]), (20, 2, 2, 2))

    def test_tracks_with_too_little_bleed_only_audio_drop_out_of_between_hits_and_are_counted(self):
        rows = [row(bleed=10.0, bleed_only_s=2.0), row(bleed=100.0, bleed_only_s=0.49),
                row(bleed=20.0, bleed_only_s=summary.MIN_BLEED_ONLY_S)]
        t = summary.summarise(rows)[("kick", "model 100")]
        self.assertAlmostEqual(t["bleed_reduction_db"], 15.0)
        self.assertEqual((t["bleed_tracks"], t["tracks"]), (2, 3))

    def test_figures_that_rest_on_nothing_are_missing_not_zero(self):
        t = summary.summarise([row(si=1.0, bleed=30.0, bleed_only_s=0.1, hits=[0.0])])[("kick", "model 50")]
        for field in ("bleed_reduction_db", "soft_hit_db", "soft_hit_p05_db", "soft_hit_down_share"):
            self.assertTrue(math.isnan(t[field]), field)
        self.assertEqual((t["bleed_tracks"], t["soft_hits"], t["soft_hit_tracks"]), (0, 0, 0))

    def test_drums_and_processings_are_kept_apart(self):
        rows = [row(drum="kick", si=2.0, hits=[-1.0]), row(drum="toms", si=-4.0, hits=[-6.0])]
        t = summary.summarise(rows)
        self.assertEqual(t[("kick", "model 50")]["si_sdr_gain_db"], 2.0)
        self.assertEqual(t[("toms", "model 50")]["si_sdr_gain_db"], -4.0)
        self.assertEqual(t[("toms", "band expander 50")]["si_sdr_gain_db"], 0.0)
        self.assertEqual(t[("toms", "model 100")]["hit_down_share"], 1.0)
        self.assertEqual(t[("toms", "untreated")]["hit_down_share"], 0.0)
        self.assertNotIn(("snaretop", "untreated"), t)

    def test_markdown_shows_what_each_drum_rests_on_and_marks_missing_figures(self):
        rows = [row(kit="A", hits=[0.0, -1.0], soft=[-2.0], bleed_only_s=0.2),
                row(kit="A", hits=[0.0]), row(kit="B", bleed_only_s=3.0)]
        text = summary.markdown(summary.summarise(rows))
        self.assertIn("| kick | 3 (2) | 2 | 3 (2) | 1 (1) |", text)
        lone = summary.markdown(summary.summarise([row(bleed_only_s=0.0)]))
        self.assertIn("| kick | model | +0.0 / +0.0 dB | n/a / n/a dB |", lone)


class Goals(unittest.TestCase):
    def verdicts(self, model_si, expander_si, live_si, bleed, hit):
        r = row(si=model_si, bleed=bleed, hits=[hit])
        for a in summary.AMOUNTS:
            r["figures"][f"band expander {a}"]["si_sdr_gain_db"] = expander_si
            r["figures"][f"live mode {a}"]["si_sdr_gain_db"] = live_si
        results = summary.goals(summary.summarise([r]))
        by_goal = {g: v for d, a, g, v in results if a == 100}
        self.assertEqual(len({(d, a) for d, a, _, _ in results}), len(summary.AMOUNTS))
        return tuple(by_goal[g] for g in ("beats both baselines on SI-SDR", "bleed reduction >= 20 dB",
                                           "hit energy within 1 dB"))

    def test_each_goal_at_its_boundary(self):
        nan = float("nan")
        cases = [  # model SI-SDR, expander, live mode, bleed reduction, hit -> verdicts
            ((1.0, 0.5, 0.2, 20.0, -1.0), (True, True, True)),
            ((0.5, 0.5, 0.2, 25.0, 0.0), (False, True, True)),      # a tie does not beat
            ((1.0, 0.5, 1.5, 19.9, 1.05), (False, False, False)),   # hits too loud fail as well
            ((1.0, 0.5, 0.2, nan, -1.01), (True, None, False)),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.verdicts(*args), want)

    def test_text_tells_missing_data_from_a_miss(self):
        text = summary.goals_text([("snaretop", 50, "bleed reduction >= 20 dB", None),
                                   ("snaretop", 50, "hit energy within 1 dB", False)])
        self.assertEqual(text, "snare top    De-Bleed  50: bleed reduction >= 20 dB no data, hit energy within 1 dB NO")


if __name__ == "__main__":
    unittest.main()
