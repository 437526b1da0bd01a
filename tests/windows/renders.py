"""Drum tracks and renders through quelfa-render for the Windows checks: the
Linux tool runs as it is, the Windows tool under wine, inside a wine session
that the caller started (scripts/wine_session.sh)."""

import pathlib
import subprocess
import time
import wave

import numpy as np

RATE = 48000
DRUMS = ("kick", "snare", "snare-bottom", "toms")


def write_drum_track(path, seconds, channels, seed=1):
    """Decaying hits every quarter second over quieter, brighter noise (the
    bleed), as 24-bit PCM."""
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    since_hit = np.arange(n) % 12000
    hit_envelope = 0.5 * np.exp(-since_hit / 2400.0)
    audio = np.empty((n, channels))
    for c in range(channels):
        bleed = np.diff(rng.uniform(-1.0, 1.0, n + 1))  # tilted towards the highs, like cymbals
        audio[:, c] = hit_envelope * rng.uniform(-1.0, 1.0, n) + 0.02 * bleed
    pcm = np.clip(np.round(audio * (2**23 - 1)), -(2**23), 2**23 - 1).astype("<i4")
    frames = pcm.reshape(-1).view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(3)
        out.setframerate(RATE)
        out.writeframes(frames)


def read_float_wav(path):
    """The samples of a 32-bit float WAV as written by quelfa-render."""
    data = pathlib.Path(path).read_bytes()
    position = 12
    channels = 1
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], int.from_bytes(data[position + 4:position + 8], "little")
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            channels = int.from_bytes(body[2:4], "little")
        elif chunk == b"data":
            return np.frombuffer(body, dtype="<f4").reshape(-1, channels)
        position += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


class Renderer:
    """One quelfa-render with one module; wine=True runs a Windows tool."""

    def __init__(self, tool, plugin, wine=False):
        self.tool, self.plugin, self.wine = str(tool), str(plugin), wine

    def _path(self, path):
        # wine maps the Linux root to drive Z:.
        return "Z:" + str(pathlib.Path(path).resolve()) if self.wine else str(path)

    def render(self, source, target, drum, settings, log):
        """Renders source into target; returns the seconds it took, whole process."""
        command = [self.tool, self._path(source), self._path(target), "--drum", drum,
                   "--plugin", self._path(self.plugin)]
        for key, value in settings.items():
            command += ["--set", f"{key}={value}"]
        if self.wine:
            command.insert(0, "wine")
        start = time.perf_counter()
        # Output into a file, never a pipe: wine's services may hold a pipe open.
        with open(log, "wb") as log_file:
            result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        elapsed = time.perf_counter() - start
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): "
                               + pathlib.Path(log).read_text(errors="replace"))
        return elapsed
