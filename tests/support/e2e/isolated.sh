#!/bin/sh
# Runs a command in a network namespace of its own with only a loopback interface: the fixed ports
# of the fixture build, and the abstract sockets of X and D-Bus, are then private to the command.
#   tests/support/e2e/isolated.sh <command> [args...]
exec unshare --map-root-user --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
