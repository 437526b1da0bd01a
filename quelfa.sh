#!/usr/bin/env bash
# Quelfa's one entry point for users, developers and CI.
#   ./quelfa.sh test          install what the build needs, build from scratch, run every test
#   ./quelfa.sh screenshots   build the editor and render it to PNG files in out/screenshots/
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

# build DIR [cmake --build options, e.g. --target NAME]
build() {
    local dir="$1"; shift
    # shellcheck disable=SC2046
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release $(compiler_launcher_args)
    cmake --build "$dir" -j "$JOBS" "$@"
}

cmd_test() {
    ensure_packages "${BUILD_PACKAGES[@]}"
    rm -rf "$BUILD_DIR"
    build "$BUILD_DIR"
    xvfb-run -a ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
}

# Without out/demo/input.wav (made by the demo) the tool synthesises its drum audio.
cmd_screenshots() {
    ensure_packages "${BUILD_PACKAGES[@]}"
    build "$BUILD_DIR" --target quelfa-screenshots
    "$BUILD_DIR/tools/screenshots/quelfa-screenshots" "$ROOT/out/screenshots" "$ROOT/out/demo/input.wav"
}

usage() {
    sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

case "${1:-}" in
    test) shift; cmd_test "$@" ;;
    screenshots) shift; cmd_screenshots "$@" ;;
    -h|--help|help|"") usage 0 ;;
    *) echo "quelfa: unknown command '$1'" >&2; usage 1 ;;
esac
