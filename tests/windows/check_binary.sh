#!/usr/bin/env bash
# Checks Windows binaries built here:
# - they import only DLLs that come with Windows, so the module loads on any
#   Windows x64 machine with nothing beside it;
# - they hold no aligned 32- or 64-byte vector move (vmovaps, vmovapd,
#   vmovdqa*, vmovnt*, on ymm or zmm registers). Windows aligns the stack to 16
#   bytes only, and such a move faults on an address that is not aligned.
#   check_binary.sh OBJDUMP FILE...
set -euo pipefail

objdump="$1"
shift

# Windows' own DLLs (the C runtime MinGW targets, msvcrt.dll, is one of them).
system_dlls='^(advapi32|comdlg32|crypt32|dwmapi|gdi32|imm32|iphlpapi|kernel32|msvcrt|netapi32|ole32|oleaut32|rpcrt4|setupapi|shell32|shlwapi|user32|uuid|version|winhttp|wininet|winmm|ws2_32|dxgi|d2d1|d3d11|dwrite|opengl32|usp10|msimg32|uxtheme|dcomp|comctl32|bcrypt|secur32|mpr|wsock32|wtsapi32)\.dll$'
aligned_wide_moves='[[:space:]](vmovap[sd]|vmovdqa(32|64)?|vmovnt(p[sd]|dq|dqa))[[:space:]].*%[yz]mm'

status=0
for file in "$@"; do
    imports="$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')"
    if [[ -z $imports ]]; then
        echo "$file: no imports found: not a Windows binary?"
        status=1
    fi
    if foreign="$(grep -Ev "$system_dlls" <<<"$imports")"; then
        echo "$file imports DLLs that do not come with Windows:" $foreign
        status=1
    fi

    if moves="$("$objdump" -d --no-show-raw-insn "$file" | grep -E "$aligned_wide_moves")"; then
        echo "$file holds $(wc -l <<<"$moves") aligned wide vector move(s), for example:"
        head -n 5 <<<"$moves"
        status=1
    fi
    echo "$file: imports" $imports
done

exit "$status"
