"""Checks of the benchmark's metrics on signals whose answers are known:

    /usr/bin/python3 -m unittest discover -s bench/quality -p 'test_*.py'
"""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import metrics    # noqa: E402

SR = 48000


def decaying_hit(length, rng):
    return rng.standard_normal(length) * np.exp(-np.arange(length) / (0.02 * SR))


def track():
    """Two loud hits and a soft one over steady noise bleed; the second
    recording starts with 30 ms of near silence."""
    rng = np.random.default_rng(3)
    clean = np.zeros(2 * SR)
    placements = [int(0.25 * SR), int(0.75 * SR), int(1.25 * SR)]
    lead_in = [0, int(0.03 * SR), 0]
    for pos, gain, lead in zip(placements, (1.0, 0.8, 0.05), lead_in):
        clean[pos:pos + lead] += 1e-4 * rng.standard_normal(lead)
        clean[pos + lead:pos + lead + SR // 5] += gain * decaying_hit(SR // 5, rng)
    bleed = 0.01 * rng.standard_normal(2 * SR)
    return dict(sr=SR, placements=placements, drum=clean, clean=clean, bleed=bleed, mix=clean + bleed)


class Metrics(unittest.TestCase):
    def test_perfect_removal_keeps_hits_and_removes_all_bleed(self):
        t = track()
        m = metrics.measure(t, t["clean"].copy())
        self.assertEqual(m["lag"], 0)
        self.assertGreater(m["si_sdr_gain_db"], 100)
        # What is left there is the clean stem, at least BLEED_ONLY_DB under the bleed.
        self.assertGreater(m["bleed_reduction_db"], metrics.BLEED_ONLY_DB)
        self.assertEqual(len(m["hit_db"]), 2)
        self.assertEqual(len(m["soft_hit_db"]), 1)
        np.testing.assert_allclose(m["hit_db"] + m["soft_hit_db"], 0.0, atol=1e-9)

    def test_uniform_gain_shows_in_bleed_and_hits_but_not_in_si_sdr(self):
        t = track()
        m = metrics.measure(t, 0.1 * t["mix"])
        self.assertAlmostEqual(m["si_sdr_gain_db"], 0.0, places=9)
        self.assertAlmostEqual(m["bleed_reduction_db"], 20.0, places=9)
        # The window holds a little bleed too, 30 dB and more under the hit.
        for h in m["hit_db"]:
            self.assertAlmostEqual(h, -20.0, delta=0.05)

    def test_bleed_only_blocks_exclude_the_drum_and_its_decay(self):
        t = track()
        only = metrics.bleed_only_mask(t["clean"], t["bleed"])
        for pos in metrics.hit_onsets(t["drum"], t["placements"], SR):
            self.assertFalse(only[pos:pos + SR // 20].any())
        self.assertTrue(only[:int(0.24 * SR)].all())

    def test_hits_start_where_the_stroke_does_not_where_its_recording_does(self):
        t = track()
        onsets = metrics.hit_onsets(t["drum"], t["placements"], SR)
        self.assertEqual(onsets[0], t["placements"][0])
        self.assertTrue(0 <= onsets[1] - (t["placements"][1] + int(0.03 * SR)) < 48, onsets[1])
        # A render that drops the first 30 ms after each placement keeps the late stroke whole.
        out = t["mix"].copy()
        for pos in t["placements"]:
            out[pos:pos + int(0.03 * SR)] = 0.0
        self.assertGreater(metrics.measure(t, out)["hit_db"][1], -0.5)

    def test_a_render_off_by_the_latency_is_caught(self):
        t = track()
        late = np.concatenate([np.zeros(1024), t["mix"][:-1024]])
        self.assertEqual(metrics.alignment_lag(late, t["mix"]), 1024)
        self.assertEqual(metrics.alignment_lag(t["mix"][1024:], t["mix"][:-1024]), -1024)


if __name__ == "__main__":
    unittest.main()
