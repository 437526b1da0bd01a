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


def with_baselines(r, expander_si, live_si):
    for a in summary.AMOUNTS:
        r["figures"][f"band expander {a}"]["si_sdr_gain_db"] = expander_si
        r["figures"][f"live mode {a}"]["si_sdr_gain_db"] = live_si
    return r


class Goals(unittest.TestCase):
    def verdicts(self, results):
        return {(d, a, g): v for d, a, g, v in results}

    def test_default_goals_at_their_boundaries(self):
        cases = [  # model SI-SDR, expander, live mode, bleed reduction -> beats (50, 100), bleed goal
            ((1.0, 0.5, 0.2, 18.0), (True, True, True)),
            ((0.5, 0.5, 0.2, 30.0), (False, False, True)),     # a tie does not beat
            ((1.0, 0.5, 1.5, 17.9), (False, False, False)),
            ((1.0, 0.5, 0.2, float("nan")), (True, True, None)),
        ]
        for (si, exp, live, bleed), want in cases:
            with self.subTest(si=si, exp=exp, live=live, bleed=bleed):
                r = with_baselines(row(drum="snaretop", si=si, bleed=bleed), exp, live)
                v = self.verdicts(summary.goals(summary.summarise([r])))
                self.assertEqual((v[("snaretop", 50, "beats both baselines on SI-SDR")],
                                  v[("snaretop", 100, "beats both baselines on SI-SDR")],
                                  v[("snaretop", 50, "bleed reduction >= 18 dB")]), want)

    def test_spectral_stage_goals_at_their_boundaries(self):
        cases = [  # bleed reduction, hits, soft hits -> the three verdicts
            ((11.0, [-0.5], [-1.5]), (True, True, True)),
            ((10.9, [0.6], [1.6]), (False, False, False)),       # too loud fails as well
            ((12.0, [0.0], []), (True, True, None)),
        ]
        for (bleed, hits, soft), want in cases:
            with self.subTest(bleed=bleed, hits=hits, soft=soft):
                t = summary.summarise([row(drum="toms", bleed=bleed, hits=hits, soft=soft)])
                results = summary.goals(t, spectral_only=True)
                self.assertEqual(tuple(v for _, _, _, v in results), want)
                self.assertEqual({a for _, a, _, _ in results}, {50})

    def test_kick_and_toms_must_not_fall_behind_the_reference_between_hits(self):
        reference = summary.summarise([row(drum=d, bleed=21.0) for d in ("kick", "snarebottom")])
        for bleed, want in ((21.0, True), (20.9, False)):
            t = summary.summarise([row(drum=d, bleed=bleed) for d in ("kick", "snarebottom")])
            mine = [(d, a, v) for d, a, g, v in summary.goals(t, reference=reference) if "reference" in g]
            self.assertEqual(mine, [("kick", 50, want), ("kick", 100, want)])
        t = summary.summarise([row(drum="kick", bleed=5.0)])
        self.assertFalse(any("reference" in g for _, _, g, _ in summary.goals(t)))

    def test_text_tells_missing_data_from_a_miss(self):
        text = summary.goals_text([("snaretop", 50, "bleed reduction >= 18 dB", None),
                                   ("snaretop", 50, "beats both baselines on SI-SDR", False)])
        self.assertEqual(text, "snare top    De-Bleed  50: bleed reduction >= 18 dB no data, "
                               "beats both baselines on SI-SDR NO")


class Compare(unittest.TestCase):
    def test_worse_by_more_than_half_a_decibel_is_listed(self):
        old = summary.summarise([row(drum="toms", si=2.0, bleed=20.0, hits=[0.0, -1.0], soft=[-2.0])])
        new = summary.summarise([row(drum="toms", si=1.5, bleed=19.4, hits=[0.0, -5.0], soft=[-1.0])])
        text, worse = summary.compare(new, old)
        listed = {(title, a) for _, a, title, _, _ in worse}
        self.assertIn(("bleed reduction between hits", 50), listed)          # 0.6 dB down
        self.assertIn(("hit energy, 5th percentile", 100), listed)
        self.assertNotIn(("SI-SDR improvement", 50), listed)                 # exactly 0.5 dB down
        self.assertNotIn(("soft-hit energy", 50), listed)                    # better
        self.assertIn("| toms | hits > 3 dB down | 0 / 50 % | 0 / 50 % |", text)


if __name__ == "__main__":
    unittest.main()
