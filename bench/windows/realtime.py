"""Real-time factor of the Windows module under wine next to the Linux module:
one long stereo drum track through each build's quelfa-render (FFTW in both),
timed as whole processes (start, module load, render, write), best of a few.

    ./quelfa.sh test   (or: ./quelfa.sh windows, with a Linux build in build/)
    xvfb-run -a scripts/wine_session.sh build-win/wine \\
        /usr/bin/python3 bench/windows/realtime.py --linux-build build --windows-build build-win
"""

import argparse
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "windows"))

from renders import Renderer, write_drum_track  # noqa: E402

MODULE = "processor/Quelfa_artefacts/Release/VST3/Quelfa.vst3"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--linux-build", type=pathlib.Path, required=True)
    parser.add_argument("--windows-build", type=pathlib.Path, required=True)
    parser.add_argument("--seconds", type=float, default=300.0)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    builds = {
        "Linux": Renderer(args.linux_build / "tools/render/quelfa-render", args.linux_build / MODULE),
        "Windows under wine": Renderer(args.windows_build / "tools/render/quelfa-render.exe",
                                       args.windows_build / MODULE, wine=True),
    }

    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        source = work / "input.wav"
        write_drum_track(source, args.seconds, 2)
        print(f"{args.seconds:.0f} s of stereo 48 kHz audio, snare top, default settings, best of {args.repeats}")
        for name, renderer in builds.items():
            best = min(renderer.render(source, work / "output.wav", "snare", {}, work / "render.log")
                       for _ in range(args.repeats))
            print(f"{name:20s} {best:7.2f} s  {args.seconds / best:6.1f}x real time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
