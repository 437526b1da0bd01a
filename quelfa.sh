#!/usr/bin/env bash
# Quelfa's one entry point for users, developers and CI.
#   ./quelfa.sh demo          render a synthesised snare track with cymbal bleed into out/demo/
#   ./quelfa.sh test          install what the build needs, build from scratch, run every test,
#                             again under sanitizers and for Windows under wine, and fuzz
#                             each parser for a minute
#   ./quelfa.sh windows       cross-build the Windows x64 module and quelfa-render.exe
#   ./quelfa.sh fuzz [secs]   fuzz the model, host-state and preset parsers (default 60 s each)
#   ./quelfa.sh screenshots   build the editor and render it to PNG files in out/screenshots/
#   ./quelfa.sh train         retrain the four bleed models from Debian's drum samples (developers)
#   ./quelfa.sh quality       measure the models through the module against the baselines (developers)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$ROOT"

BUILD_DIR="$ROOT/build"
ASAN_DIR="$ROOT/build-asan"   # AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets (clang)
TSAN_DIR="$ROOT/build-tsan"   # ThreadSanitizer (clang)
WIN_DIR="$ROOT/build-win"     # Windows x64 (MinGW-w64), its tests run under wine
WIN_DEPS="$ROOT/build-win-deps/prefix"  # its static libraries, built once from Debian's sources
JOBS="$(nproc)"

BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache libfftw3-dev
    juce-modules-source
    libgtest-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    python3-numpy)

# The sanitizer builds and libFuzzer.
CHECK_PACKAGES=(clang-14 libclang-rt-14-dev)

# The check that runs the module in Ardour (headless, dummy audio backend).
HOST_PACKAGES=(ardour python3-soundfile)

# The Windows cross-build, its libraries from Debian's sources and wine.
WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest
    dpkg-dev make xz-utils
    wine wine64 xvfb xauth)

DEMO_PACKAGES=(hydrogen-drumkits python3-numpy python3-soundfile python3-matplotlib)

FUZZ_TARGETS=(bleed-model host-state preset)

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

configure_asan() {
    CC=clang-14 CXX=clang++-14 configure "$ASAN_DIR" -DQUELFA_SANITIZE=address,undefined -DQUELFA_FUZZ=ON
}

# Every test again with AddressSanitizer (leaks included) and, on our own code,
# UndefinedBehaviorSanitizer; any finding fails its test.
run_asan_suite() {
    configure_asan
    cmake --build "$ASAN_DIR" -j "$JOBS"
    ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        xvfb-run -a ctest --test-dir "$ASAN_DIR" --output-on-failure -j "$JOBS"
}

# The concurrency test with ThreadSanitizer: audio, automation, host-state and
# message threads at once. tests/tsan.supp names the JUCE-internal races it ignores.
run_tsan_suite() {
    CC=clang-14 CXX=clang++-14 configure "$TSAN_DIR" -DQUELFA_SANITIZE=thread
    cmake --build "$TSAN_DIR" -j "$JOBS" --target quelfa_concurrency_tests
    TSAN_OPTIONS="halt_on_error=1 suppressions=$ROOT/tests/tsan.supp" \
        xvfb-run -a "$TSAN_DIR/tests/quelfa_concurrency_tests"
}

# Each target for the given time from seeds that our own code writes; a crash,
# a leak, a timeout or running out of memory fails, and the input is kept.
run_fuzzers() {
    local seconds="$1" dir="$ASAN_DIR/fuzz" target log
    rm -rf "$dir/seeds"
    mkdir -p "$dir/tmp" "$dir/findings"
    "$dir/quelfa-fuzz-seeds" "$dir/seeds"

    for target in "${FUZZ_TARGETS[@]}"; do
        mkdir -p "$dir/corpus/$target"
        log="$dir/$target.log"
        local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                       -artifact_prefix="$dir/findings/$target-")
        if [[ $target == bleed-model ]]; then
            options+=(-max_len=700000) # the shipped models are 681,440 bytes
        else
            options+=(-max_len=4096 -dict="$ROOT/fuzz/xml.dict")
        fi

        echo "quelfa: fuzzing $target for $seconds s"
        if ! TMPDIR="$dir/tmp" "$dir/quelfa-fuzz-$target" "${options[@]}" "$dir/corpus/$target" "$dir/seeds/$target" >"$log" 2>&1; then
            tail -n 60 "$log" >&2
            die "fuzz target $target failed; the input is in $dir/findings"
        fi
        grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$log"
    done
}

# The Windows x64 cross-build, with the libraries that Debian has no MinGW
# build of made from its own sources (scripts/windows_deps.sh).
configure_windows() {
    "$ROOT/scripts/windows_deps.sh" "$WIN_DEPS" "$ROOT/cmake/WindowsX64Toolchain.cmake" "$JOBS"
    configure "$WIN_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/WindowsX64Toolchain.cmake" \
        -DQUELFA_WINDOWS_DEPS="$WIN_DEPS" "$@"
}

# The Windows tests under wine, in a wine prefix that belongs to this run, and
# the Windows module's output against the Linux module's.
run_windows_suite() {
    rm -rf "$WIN_DIR"
    configure_windows -DQUELFA_LINUX_BUILD="$BUILD_DIR"
    cmake --build "$WIN_DIR" -j "$JOBS"
    xvfb-run -a "$ROOT/scripts/wine_session.sh" "$WIN_DIR/wine" \
        ctest --test-dir "$WIN_DIR" --output-on-failure -j "$JOBS"
}

cmd_test() {
    ensure_packages "${BUILD_PACKAGES[@]}" "${CHECK_PACKAGES[@]}" "${HOST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    rm -rf "$BUILD_DIR" "$ASAN_DIR" "$TSAN_DIR"
    build "$BUILD_DIR"
    xvfb-run -a ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
    run_windows_suite
    run_asan_suite
    run_tsan_suite
    run_fuzzers 60
}

cmd_fuzz() {
    local seconds="${1:-60}"
    [[ $seconds =~ ^[0-9]+$ ]] || die "fuzz: seconds must be a whole number"
    ensure_packages "${BUILD_PACKAGES[@]}" "${CHECK_PACKAGES[@]}"
    configure_asan
    cmake --build "$ASAN_DIR" -j "$JOBS" --target quelfa-fuzz-seeds \
        "${FUZZ_TARGETS[@]/#/quelfa-fuzz-}"
    run_fuzzers "$seconds"
}

cmd_windows() {
    ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    configure_windows
    cmake --build "$WIN_DIR" -j "$JOBS" --target Quelfa_VST3 quelfa-render
    echo
    echo "Windows module: $WIN_DIR/processor/Quelfa_artefacts/Release/VST3/Quelfa.vst3"
    echo "Render tool:    $WIN_DIR/tools/render/quelfa-render.exe"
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

# Each view plays its own drum: the snare view the demo's out/demo/input.wav when
# there is one, the others (and the snare without it) synthesised hits.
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
                    hydrogen-drumkits fluid-soundfont-gm musescore-general-soundfont-lossless
                    timgm6mb-soundfont freepats libopenblas0-pthread)
    ensure_packages "${packages[@]}"
    # Debian's interpreter: the packages above install into it, not into any other python3 on PATH.
    /usr/bin/python3 "$ROOT/scripts/train.py" "$@"
    /usr/bin/python3 "$ROOT/scripts/check_models.py"
}

# Renders reporting mixtures through the module with and without its models
# and prints the quality table; extra arguments go to bench/quality/quality.py.
cmd_quality() {
    ensure_packages "${BUILD_PACKAGES[@]}" python3-numpy python3-soundfile python3-scipy hydrogen-drumkits freepats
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
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

case "${1:-}" in
    test) shift; cmd_test "$@" ;;
    fuzz) shift; cmd_fuzz "$@" ;;
    windows) shift; cmd_windows "$@" ;;
    demo) shift; cmd_demo "$@" ;;
    screenshots) shift; cmd_screenshots "$@" ;;
    train) shift; cmd_train "$@" ;;
    quality) shift; cmd_quality "$@" ;;
    -h|--help|help|"") usage 0 ;;
    *) echo "quelfa: unknown command '$1'" >&2; usage 1 ;;
esac
