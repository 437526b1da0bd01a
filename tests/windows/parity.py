"""The Windows module under wine renders exactly what the Linux module renders:
the same drum tracks and settings through each build's quelfa-render, for each
drum, full-precision and live, mono and stereo. Both builds link FFTW, so the
output files must be identical to the last bit.

    parity.py --linux-render R --linux-plugin P --windows-render R.exe --windows-plugin P WORKDIR
"""

import argparse
import itertools
import pathlib
import sys

import numpy as np

from renders import DRUMS, Renderer, read_float_wav, write_drum_track

# Strong settings, so that every stage has work to do.
SETTINGS = {"debleed": 100, "reduction": -30}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--linux-render", required=True)
    parser.add_argument("--linux-plugin", required=True)
    parser.add_argument("--windows-render", required=True)
    parser.add_argument("--windows-plugin", required=True)
    parser.add_argument("workdir", type=pathlib.Path)
    args = parser.parse_args()

    linux = Renderer(args.linux_render, args.linux_plugin)
    windows = Renderer(args.windows_render, args.windows_plugin, wine=True)
    work = args.workdir
    work.mkdir(parents=True, exist_ok=True)

    inputs = {}
    for channels in (1, 2):
        inputs[channels] = work / f"input-{channels}ch.wav"
        write_drum_track(inputs[channels], 3.0, channels, seed=channels)

    passed = failed = 0
    for drum, live, channels in itertools.product(DRUMS, (0, 1), (1, 2)):
        case = f"{drum}-{'live' if live else 'full'}-{channels}ch"
        settings = dict(SETTINGS, live=live)
        outputs = {}
        for name, renderer in (("linux", linux), ("windows", windows)):
            outputs[name] = work / f"{case}-{name}.wav"
            renderer.render(inputs[channels], outputs[name], drum, settings, work / f"{case}-{name}.log")

        ours, theirs = (read_float_wav(outputs[name]) for name in ("linux", "windows"))
        if ours.shape[1] != channels or not np.any(ours):
            print(f"FAIL {case}: the Linux render is silent or has {ours.shape[1]} channel(s)")
            failed += 1
        elif outputs["linux"].read_bytes() != outputs["windows"].read_bytes():
            difference = np.max(np.abs(ours - theirs)) if ours.shape == theirs.shape else float("nan")
            print(f"FAIL {case}: the files differ; largest sample difference {difference:.3g}")
            failed += 1
        else:
            print(f"ok   {case}: bit-identical")
            passed += 1

    print(f"parity: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
