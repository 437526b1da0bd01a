#!/usr/bin/env bash
# Quelfa's one entry point for users, developers and CI.
#   ./quelfa.sh demo          render a synthesised snare track with cymbal bleed into out/demo/
#   ./quelfa.sh test          install what the build needs, build from scratch, run every test
#   ./quelfa.sh screenshots   build the editor and render it to PNG files in out/screenshots/
#   ./quelfa.sh train         retrain the four bleed models from Debian's drum samples (developers)
#   ./quelfa.sh quality       measure the models through the module against the baselines (developers)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$ROOT"

BUILD_DIR="$ROOT/build"
JOBS="$(nproc)"

BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache libfftw3-dev
    juce-modules-source
    libgtest-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core)

DEMO_PACKAGES=(hydrogen-drumkits python3-numpy python3-soundfile python3-matplotlib)

die() { echo "quelfa: $*" >&2; exit 1; }

# Installs the Debian packages that are missing; apt runs only when one is.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    [[ $(id -u) -eq 0 ]] || die "missing packages (${missing[*]}); run as root or install them first"
    echo "quelfa: installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# ccache only pays off across clones when paths are taken relative to the clone.
compiler_launcher_args() {
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
        export CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime
        echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    fi
}

configure() {
    local dir="$1"; shift
    # shellcheck disable=SC2046
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release $(compiler_launcher_args) "$@"
}

build() {
    configure "$@"
    cmake --build "$1" -j "$JOBS"
}

cmd_test() {
    ensure_packages "${BUILD_PACKAGES[@]}"
    rm -rf "$BUILD_DIR"
    build "$BUILD_DIR"
    xvfb-run -a ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
}

# Debian's python3 has the Debian packages the demo scripts use.
cmd_demo() {
    ensure_packages "${BUILD_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"
    configure "$BUILD_DIR"
    cmake --build "$BUILD_DIR" -j "$JOBS" --target quelfa-render Quelfa_VST3

    local out="$ROOT/out/demo" render="$BUILD_DIR/tools/render/quelfa-render"
    mkdir -p "$out"
    /usr/bin/python3 "$ROOT/scripts/demo_track.py" "$out"
    "$render" "$out/input.wav" "$out/output.wav"
    "$render" "$out/input.wav" "$out/removed.wav" --set delta=1
    /usr/bin/python3 "$ROOT/scripts/demo_figure.py" "$out"

    echo
    echo "Demo files in $out:"
    echo "  input.wav    snare top with hi-hat and ride bleed"
    echo "  output.wav   rendered by Quelfa (snare top, default settings)"
    echo "  removed.wav  the same with Listen Removed on"
    echo "  demo.png     levels and spectrograms of input and output"
    echo "  track.json   when the snare hits and how hard"
}

# Without out/demo/input.wav (made by the demo) the tool synthesises its drum audio.
cmd_screenshots() {
    ensure_packages "${BUILD_PACKAGES[@]}"
    configure "$BUILD_DIR"
    cmake --build "$BUILD_DIR" -j "$JOBS" --target quelfa-screenshots
    "$BUILD_DIR/tools/screenshots/quelfa-screenshots" "$ROOT/out/screenshots" "$ROOT/out/demo/input.wav"
}

# Trains the four bleed-mask networks from Debian's drum samples and writes
# resources/models/ and tests/fixtures/; extra arguments go to scripts/train.py.
cmd_train() {
    # OpenBLAS only for speed: the reference BLAS makes training several times slower.
    local packages=(python3-torch python3-numpy python3-soundfile python3-scipy
                    hydrogen-drumkits fluid-soundfont-gm libopenblas0-pthread)
    ensure_packages "${packages[@]}"
    # Debian's interpreter: the packages above install into it, not into any other python3 on PATH.
    /usr/bin/python3 "$ROOT/scripts/train.py" "$@"
    /usr/bin/python3 "$ROOT/scripts/check_models.py"
}

# Renders validation mixtures through the module with and without its models
# and prints the quality table; extra arguments go to bench/quality/quality.py.
cmd_quality() {
    ensure_packages "${BUILD_PACKAGES[@]}" python3-numpy python3-soundfile python3-scipy hydrogen-drumkits
    configure "$BUILD_DIR"
    cmake --build "$BUILD_DIR" -j "$JOBS" --target quelfa-render Quelfa_VST3
    # The band expander alone: the same module built without its networks.
    configure "$BUILD_DIR-nomodels" -DQUELFA_EMBED_MODELS=OFF
    cmake --build "$BUILD_DIR-nomodels" -j "$JOBS" --target Quelfa_VST3

    local module=processor/Quelfa_artefacts/Release/VST3/Quelfa.vst3
    /usr/bin/python3 "$ROOT/bench/quality/quality.py" \
        --render "$BUILD_DIR/tools/render/quelfa-render" \
        --plugin "$BUILD_DIR/$module" --plugin-without-models "$BUILD_DIR-nomodels/$module" "$@"
}

usage() {
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

case "${1:-}" in
    test) shift; cmd_test "$@" ;;
    demo) shift; cmd_demo "$@" ;;
    screenshots) shift; cmd_screenshots "$@" ;;
    train) shift; cmd_train "$@" ;;
    quality) shift; cmd_quality "$@" ;;
    -h|--help|help|"") usage 0 ;;
    *) echo "quelfa: unknown command '$1'" >&2; usage 1 ;;
esac
