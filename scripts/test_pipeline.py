"""Checks of the pieces the models and the parity fixture rest on (numpy only):

    /usr/bin/python3 -m unittest discover -s scripts -p 'test_*.py'
"""
import os
import struct
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blob       # noqa: E402
import compose    # noqa: E402
import duplicates  # noqa: E402
import features   # noqa: E402


def distinct_arrays():
    """Every array filled with its own index + 1, so a misplaced one shows."""
    return {name: np.full(shape, i + 1, np.float32) for i, (name, shape) in enumerate(blob.shapes(513, 48, 96).items())}


class BlobLayout(unittest.TestCase):
    def test_arrays_sit_at_the_loaders_offsets(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "m.bin")
            blob.write(path, distinct_arrays())
            data = open(path, "rb").read()
        self.assertEqual(len(data), 681440)
        self.assertEqual(struct.unpack_from("<7i", data, 0), (1, 48000, 1024, 256, 513, 48, 96))
        self.assertAlmostEqual(struct.unpack_from("<f", data, 28)[0], 0.995, places=6)
        offsets = {"bandWeights": 32, "synthesisWeights": 98528, "inputWeights": 197024, "inputBias": 215456,
                   "gru1.weightIh": 215840, "gru1.biasHh": 438176, "gru2.weightIh": 439328,
                   "outputWeights": 662816, "outputBias": 681248}
        for name, off in offsets.items():
            want = blob.ARRAY_ORDER.index(name) + 1
            self.assertEqual(struct.unpack_from("<f", data, off)[0], want, name)
        self.assertEqual(struct.unpack_from("<f", data, 681436)[0], 14)   # last float of the last array

    def test_write_refuses_non_finite_weights(self):
        arrays = distinct_arrays()
        arrays["gru2.biasIh"][5] = np.nan
        with tempfile.TemporaryDirectory() as d, self.assertRaises(ValueError):
            blob.write(os.path.join(d, "m.bin"), arrays)


class ReferenceForward(unittest.TestCase):
    def zero_model(self):
        a = {name: np.zeros(shape, np.float32) for name, shape in blob.shapes(513, 48, 96).items()}
        a["bandWeights"] = features.band_weights()
        a["synthesisWeights"] = features.synthesis_weights()
        return a

    def test_untrained_weights_give_half_everywhere(self):
        mags = np.random.default_rng(0).random((5, 513)).astype(np.float32)
        masks = blob.Reference(self.zero_model()).run(mags)
        np.testing.assert_allclose(masks, 0.5, atol=1e-6)

    def test_first_frame_is_measured_against_its_own_level(self):
        mag = np.random.default_rng(1).random(513).astype(np.float32) * 30
        ref = blob.Reference(self.zero_model())
        _, _, f = ref.step(mag)
        e = features.band_weights() @ (mag * mag)
        want = np.clip(0.25 * (np.log10(e + 1e-10) - np.log10(e.mean())), -3, 3)
        np.testing.assert_allclose(f, want, atol=1e-5)
        np.testing.assert_allclose(f, features.features(e[None])[0], atol=1e-6)

    def test_saturated_update_gate_keeps_the_state(self):
        a = self.zero_model()
        a["gru1.biasIh"][96:192] = 40.0                   # z = 1
        a["gru2.biasIh"][192:] = 1.0                      # the second GRU moves
        ref = blob.Reference(a)
        ref.h1[:] = 0.3
        ref.step(np.ones(513, np.float32))
        np.testing.assert_allclose(ref.h1, 0.3, atol=1e-6)
        self.assertTrue(np.all(ref.h2 > 0))

    def test_reset_gate_scales_the_state_side_bias_too(self):
        a = self.zero_model()
        a["gru1.biasHh"][192:] = 1.0                      # state-side candidate bias
        a["gru1.biasIh"][:96] = -40.0                     # r = 0
        ref = blob.Reference(a)
        ref.step(np.ones(513, np.float32))
        # z = 0.5, n = tanh(0 + 0 * 1) = 0: the state stays at zero.
        np.testing.assert_allclose(ref.h1, 0.0, atol=1e-6)


class Framing(unittest.TestCase):
    def test_first_frame_ends_with_the_first_hop(self):
        x = np.arange(1, 2001, dtype=np.float32)
        fr = features.frames(x)
        self.assertEqual(len(fr), 2000 // 256)
        np.testing.assert_array_equal(fr[0, :768], 0)
        np.testing.assert_array_equal(fr[0, 768:], x[:256])
        np.testing.assert_array_equal(fr[1, 512:], x[:512])

    def test_unity_mask_resynthesises_the_input(self):
        x = np.random.default_rng(2).standard_normal(24000).astype(np.float32)
        y = compose.apply_mask(x, np.ones((features.frame_count(len(x)), 513), np.float32))
        np.testing.assert_allclose(y[:len(x) - 1024], x[:len(x) - 1024], atol=1e-5)

    def test_window_is_periodic_sqrt_hann(self):
        w = features.window()
        self.assertEqual(w[0], 0.0)
        self.assertEqual(w[512], 1.0)
        self.assertAlmostEqual(float(w[256]), np.sqrt(0.5), places=7)
        np.testing.assert_allclose(w[1:512], w[1023:512:-1])


class Composition(unittest.TestCase):
    def test_release_and_floor_at_48k(self):
        # One bin (below the fade) drops from 1 to 0; silent input, so no onset.
        mag = np.zeros((6, 513), np.float32)
        net = np.ones((6, 513), np.float32)
        net[1:, 100] = 0.0
        net[1:, 5] = 0.0
        g = compose.compose(net, mag, "snaretop", 48000, 1.0)
        np.testing.assert_allclose(g[1:5, 100], [0.5866, 0.3442, 0.2019, 10 ** -0.7], atol=2e-4)
        g = compose.compose(net, mag, "snaretop", 48000, 0.5)
        np.testing.assert_allclose(g[1:3, 100], np.sqrt([0.5866, 0.3442]), atol=2e-4)
        self.assertTrue(np.all(g[:, 5] == 1.0))                   # below the snare's low limit

    def test_high_band_fade_at_the_last_bin(self):
        fw = compose.fade_weights(48000)
        self.assertEqual(fw[212], 0.0)
        self.assertAlmostEqual(float(fw[512]), 0.67 * (512 - 213) / (513 - 213), places=5)


class SharedRecordings(unittest.TestCase):
    def test_a_recording_in_two_kits_is_found_and_reuse_within_a_kit_is_not(self):
        rng = np.random.default_rng(4)
        a, b, c = (rng.standard_normal(300).astype(np.float32) for _ in range(3))
        kits = {"one": [("one/hat", a), ("one/hat again", a.copy()), ("one/snare", b)],
                "two": [("two/snare", c), ("two/hat", a.copy())],
                "three": [("three/snare", b + np.float32(1e-6))]}
        self.assertEqual(duplicates.shared(kits), [("one", "one/hat", "two", "two/hat")])


if __name__ == "__main__":
    unittest.main()
