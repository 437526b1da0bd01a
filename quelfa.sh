#!/usr/bin/env bash
# Quelfa's one entry point for users, developers and CI.
#   ./quelfa.sh test    install what the build needs, build from scratch, run every test
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$ROOT"

BUILD_DIR="$ROOT/build"
JOBS="$(nproc)"

BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source
    libgtest-dev libbenchmark-dev
    xvfb xauth)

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

build() {
    local dir="$1"; shift
    # shellcheck disable=SC2046
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release $(compiler_launcher_args) "$@"
    cmake --build "$dir" -j "$JOBS"
}

cmd_test() {
    ensure_packages "${BUILD_PACKAGES[@]}"
    rm -rf "$BUILD_DIR"
    build "$BUILD_DIR"
    xvfb-run -a ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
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

usage() {
    sed -n '2,3p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

case "${1:-}" in
    test) shift; cmd_test "$@" ;;
    train) shift; cmd_train "$@" ;;
    -h|--help|help|"") usage 0 ;;
    *) echo "quelfa: unknown command '$1'" >&2; usage 1 ;;
esac
