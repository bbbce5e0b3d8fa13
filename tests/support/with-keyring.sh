#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME keyring (Secret Service),
# so that credential-store tests neither need nor touch the user's own keyring.
#   tests/support/with-keyring.sh <command> [args...]
# The keyring's password is a throwaway; the keyring lives only as long as this session bus.
set -euo pipefail
exec dbus-run-session -- bash -c '
    echo -n quorvel | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec "$@"
' bash "$@"
