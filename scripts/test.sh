#!/usr/bin/env bash
# The whole test run: installs missing packages, builds, and runs every test under a virtual
# display (wxWidgets needs one) inside a private D-Bus session with an unlocked keyring.
#   scripts/test.sh            default and asan presets
#   QUORVEL_PRESETS=default scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then
    bash scripts/install-deps.sh
elif command -v sudo >/dev/null 2>&1; then
    sudo bash scripts/install-deps.sh
else
    bash scripts/install-deps.sh
fi

read -r -a presets <<<"${QUORVEL_PRESETS:-default asan}"
jobs=$(nproc)

for preset in "${presets[@]}"; do
    echo "== ${preset}: configure and build"
    cmake --preset "${preset}"
    cmake --build --preset "${preset}" -j "${jobs}"
    echo "== ${preset}: tests"
    tests/support/with-keyring.sh xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --preset "${preset}" -j "${jobs}"
done
