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
import gus        # noqa: E402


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

    def test_frames_holding_a_stretch_are_the_frames_that_see_it(self):
        n = 5000
        for first, last in ((0, 0), (255, 256), (767, 767), (768, 1023), (1500, 4000), (4990, 6000)):
            x = np.zeros(n, np.float32)
            x[first:last + 1] = 1.0
            want = np.any(features.frames(x) != 0, axis=1)
            np.testing.assert_array_equal(features.frames_holding(first, last, len(want)), want, str((first, last)))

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

    def test_a_copy_stored_otherwise_is_found_and_a_like_sound_is_not(self):
        rng = np.random.default_rng(5)
        envelope = np.exp(-np.arange(20000) / 3000.0)
        hit, other = (rng.standard_normal(20000) * envelope for _ in range(2))
        # Quieter, re-trimmed by a few samples and stored in 16 bits.
        copy = np.round(0.3 * np.concatenate([np.zeros(7), hit])[:20000] * 32767) / 32767
        found = duplicates.copies([other, copy, hit[::-1].copy()], [hit])
        self.assertEqual(found, [(1, 0)])


def patch(waves):
    """A GUS patch holding one layer of (name, modes, rate, root mHz, raw bytes) waves."""
    head = b"GF1PATCH110\0ID#000002\0".ljust(gus.HEADER_BYTES, b"\0")
    inst = bytes(gus.INSTRUMENT_BYTES)
    layer = bytearray(gus.LAYER_BYTES)
    layer[6] = len(waves)
    body = b""
    for name, modes, rate, root, raw in waves:
        h = bytearray(gus.WAVE_BYTES)
        h[:7] = name.ljust(7, b"\0")
        struct.pack_into("<IIIHIII", h, 8, len(raw), 0, 0, rate, 0, 0, root)
        h[55] = modes
        body += bytes(h) + raw
    return head + inst + bytes(layer) + body


class GusPatch(unittest.TestCase):
    def test_waves_decode_in_each_sample_format(self):
        cases = [  # modes, raw bytes, expected floats
            (gus.MODE_16BIT, struct.pack("<3h", -32768, 0, 16384), [-1.0, 0.0, 0.5]),
            (gus.MODE_16BIT | gus.MODE_UNSIGNED, struct.pack("<3H", 0, 32768, 49152), [-1.0, 0.0, 0.5]),
            (0, struct.pack("<3b", -128, 0, 64), [-1.0, 0.0, 0.5]),
            (gus.MODE_UNSIGNED, bytes([0, 128, 192]), [-1.0, 0.0, 0.5]),
        ]
        waves = [(b"w%d" % i, modes, 22050 + i, 261626, raw) for i, (modes, raw, _) in enumerate(cases)]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.pat")
            with open(path, "wb") as f:
                f.write(patch(waves))
            read = gus.read(path)
        self.assertEqual([w.name for w in read], ["w0", "w1", "w2", "w3"])
        for i, (w, (_, _, want)) in enumerate(zip(read, cases)):
            self.assertEqual(w.sample_rate, 22050 + i)
            self.assertAlmostEqual(w.root_hz, 261.626)
            np.testing.assert_array_equal(w.audio, np.float32(want))

    def test_a_wave_that_runs_past_the_end_is_refused(self):
        data = patch([(b"cut", gus.MODE_16BIT, 44100, 0, bytes(100))])[:-2]
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "p.pat")
            with open(path, "wb") as f:
                f.write(data)
            with self.assertRaises(ValueError):
                gus.read(path)


if __name__ == "__main__":
    unittest.main()
