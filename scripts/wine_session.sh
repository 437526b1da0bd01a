#!/usr/bin/env bash
# Runs a command with a wine prefix of its own, made on first use: Windows
# programs that the command starts find wine ready.
#   scripts/wine_session.sh PREFIX COMMAND...
# wine's server and services outlive the program that starts them and would hold
# open any pipe they inherit (a test runner's, a `| grep`), so they are started
# here first with their output in a file, and stopped when the command ends.
set -euo pipefail

prefix="$(realpath -m "$1")"
shift

export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
# wine links the prefix's Documents folder into the Linux home: one of the prefix's own.
export HOME="$prefix.home"
mkdir -p "$prefix" "$HOME"

log="$prefix.log"
wineserver -p >>"$log" 2>&1 </dev/null
trap 'wineserver -k >>"$log" 2>&1 </dev/null || true' EXIT
wineboot -i >>"$log" 2>&1 </dev/null

"$@"
