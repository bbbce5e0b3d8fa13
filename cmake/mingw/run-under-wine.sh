#!/usr/bin/env bash
# run-under-wine.sh <wine> <prefix> <program.exe> [args...]
# Runs a Windows test executable under Wine in a prefix of the build's own (never the user's
# ~/.wine), headless: the tests are console programs and need no display.
set -euo pipefail
wine=$1 prefix=$2
shift 2
export WINEPREFIX="${prefix}" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: their installers would ask on a display that is not there.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The first test to start makes the prefix (about 15 s); the others wait for it instead of making
# their own at the same time.
if [ ! -f "${prefix}/.made" ]; then
    mkdir -p "$(dirname "${prefix}")"
    flock "${prefix}.lock" bash -c '
        [ -f "$1/.made" ] && exit 0
        "$2" wineboot --init >/dev/null 2>&1
        touch "$1/.made"' _ "${prefix}" "${wine}"
fi
exec "${wine}" "$@"
