#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME keyring (Secret Service),
# so that credential-store tests neither need nor touch the user's own keyring.
#   tests/support/with-keyring.sh <command> [args...]
# The keyring lives in a fresh temporary data directory, unlocked with a throwaway password, and is
# removed afterwards: a keyring left by an earlier run with another password would stay locked.
set -euo pipefail
keyring_home=$(mktemp -d)
trap 'rm -rf "${keyring_home}"' EXIT
export XDG_DATA_HOME="${keyring_home}/data"
mkdir -p "${XDG_DATA_HOME}"
dbus-run-session -- bash -c '
    echo -n quorvel | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    exec "$@"
' bash "$@"
