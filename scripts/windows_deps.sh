#!/usr/bin/env bash
# Builds the static Windows x64 libraries that Debian has no MinGW build of into
# PREFIX, once: libpng and libjpeg (Debian's JUCE leaves its bundled copies out)
# and FFTW. Each comes from Debian's own source package, security patches
# included, fetched through a private deb-src list made from this machine's apt
# sources, with lists and caches of its own, so nothing under /etc changes.
#   scripts/windows_deps.sh PREFIX TOOLCHAIN_FILE [JOBS]
set -euo pipefail

prefix="$(realpath -m "$1")"
toolchain="$(realpath "$2")"
jobs="${3:-$(nproc)}"
host=x86_64-w64-mingw32
work="$prefix.work"
stamp="$prefix/.complete"

# A new version of this script makes a new prefix.
recipe="$(sha256sum "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-16)"
if [[ -f $stamp && $(cat "$stamp") == "$recipe" ]]; then
    exit 0
fi

echo "quelfa: building the Windows libraries into $prefix"
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d"

# deb-src entries for every deb entry apt has: one-line lists and deb822 files.
apt_dir="$work/apt"
: >"$apt_dir/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $list ]] && sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$apt_dir/sources.list"
done
for sources in /etc/apt/sources.list.d/*.sources; do
    [[ -f $sources ]] && sed -E '/^Types:/ s/\<deb\>([^-]|$)/deb-src\1/' "$sources" >"$apt_dir/sources.list.d/$(basename "$sources")"
done

apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
# The lists are private files that apt's download user cannot enter.
[[ $(id -u) -eq 0 ]] && apt_options+=(-o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" -qq update

# The newest version whose files the mirror serves: a mirror may list a
# security update before it carries the files.
fetch_source() {
    local package="$1" version
    for version in $(apt-cache "${apt_options[@]}" showsrc --only-source "$package" | sed -n 's/^Version: //p' |
                     sort -u | sort -r -V); do
        if (cd "$work" && apt-get "${apt_options[@]}" -qq source --only-source "$package=$version" >"$work/$package.log" 2>&1); then
            echo "quelfa: $package $version"
            return 0
        fi
    done
    cat "$work/$package.log" >&2
    echo "quelfa: no source of $package could be fetched" >&2
    return 1
}

# Runs a build step with its output in a log, shown when the step fails.
step() {
    local log="$work/$1.log"
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "quelfa: building the Windows libraries failed; the whole log is $log" >&2
        exit 1
    fi
}

source_dir() { find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

cc="$host-gcc-posix"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    cc="ccache $cc"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

fetch_source libpng1.6
fetch_source libjpeg-turbo
fetch_source fftw3

# FFTW's AVX kernels, like the module's own, must hold no aligned 32-byte move:
# Windows aligns the stack to 16 bytes only.
common_cflags="-O2 -Wa,-muse-unaligned-vector-move"

# libpng: zlib comes from Debian's libz-mingw-w64-dev.
(
    cd "$(source_dir libpng1.6)"
    step libpng-configure ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static \
        --disable-dependency-tracking \
        CC="$cc" AR="$host-gcc-ar-posix" RANLIB="$host-gcc-ranlib-posix" CFLAGS="$common_cflags"
    step libpng-make make -j "$jobs" install
)

# libjpeg-turbo without its assembler kernels (no nasm needed; JUCE only loads
# the odd image with it). JUCE's loader reads the library's internal header.
(
    dir="$(source_dir libjpeg-turbo)"
    step libjpeg-configure cmake -S "$dir" -B "$work/libjpeg-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="$common_cflags" \
        "${launcher[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    step libjpeg-make cmake --build "$work/libjpeg-build" -j "$jobs" --target jpeg-static
    cp "$work/libjpeg-build/libjpeg.a" "$prefix/lib/"
    cp "$dir/jpeglib.h" "$dir/jmorecfg.h" "$dir/jerror.h" "$dir/jpegint.h" "$work/libjpeg-build/jconfig.h" "$prefix/include/"
    # Its Windows jconfig.h drops the boolean typedef once windows.h came first,
    # and JUCE includes it inside a namespace of its own that then lacks it. The
    # type is the same one rpcndr.h defines.
    sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d; /^#endif/d}' "$prefix/include/jconfig.h"
    if grep -q __RPCNDR_H__ "$prefix/include/jconfig.h" || ! grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"; then
        echo "quelfa: libjpeg-turbo's jconfig.h has changed; its boolean typedef needs a new look" >&2
        exit 1
    fi
)

# FFTW in single precision with the SIMD kernels of Debian's own amd64 build, so
# that the Windows module computes what the Linux module does. Its own allocator
# gives the 32-byte alignment AVX needs, which MinGW's malloc does not.
(
    cd "$(source_dir fftw3)"
    step fftw-configure ./configure --host="$host" --prefix="$prefix" --enable-single --enable-sse --enable-avx \
        --disable-shared --enable-static --disable-fortran --with-our-malloc --disable-dependency-tracking \
        CC="$cc" AR="$host-gcc-ar-posix" RANLIB="$host-gcc-ranlib-posix" CFLAGS="$common_cflags"
    step fftw-make make -j "$jobs" install
)

rm -rf "$work"
echo "$recipe" >"$stamp"
