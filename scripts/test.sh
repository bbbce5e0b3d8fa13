#!/usr/bin/env bash
# The whole test run: installs missing packages, builds, and runs every test under a virtual
# display (wxWidgets needs one) inside a private D-Bus session with an unlocked keyring.
#   scripts/test.sh            default and asan presets, then each fuzz target for a few seconds
#   QUORVEL_PRESETS=default scripts/test.sh
#   QUORVEL_FUZZ_SECONDS=0 scripts/test.sh      without the fuzz run
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

read -r -a presets <<<"${QUORVEL_PRESETS:-default asan}"
jobs=$(nproc)

for preset in "${presets[@]}"; do
    echo "== ${preset}: configure and build"
    cmake --preset "${preset}"
    cmake --build --preset "${preset}" -j "${jobs}"
    echo "== ${preset}: tests"
    tests/support/with-keyring.sh xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --preset "${preset}" -j "${jobs}"
done

# Each fuzz target from its seed corpus for a fixed, short time: a smoke run that keeps the targets
# building and the seeds passing. Long runs are done by hand (README, "Fuzzing").
fuzz_seconds="${QUORVEL_FUZZ_SECONDS:-5}"
if [ "${fuzz_seconds}" -gt 0 ]; then
    echo "== fuzz: configure, build and run each target for ${fuzz_seconds} s"
    cmake --preset fuzz
    cmake --build --preset fuzz -j "${jobs}"
    for corpus in fuzz/corpus/*/; do
        target=$(basename "${corpus}")
        work=$(mktemp -d)
        cp "${corpus}"* "${work}/"
        # The corpus is copied so that the run does not add files to the checkout.
        log="build/fuzz/${target}.log"
        status=0
        "build/fuzz/fuzz/${target}" -max_total_time="${fuzz_seconds}" -print_final_stats=1 \
            -artifact_prefix="build/fuzz/${target}-" "${work}" >"${log}" 2>&1 || status=$?
        rm -rf "${work}"
        grep -E "^stat::number_of_executed_units" "${log}" | sed "s/^/${target} /" || true
        if [ "${status}" -ne 0 ]; then
            tail -n 40 "${log}"
            echo "fuzz target ${target} failed (see ${log} and build/fuzz/${target}-*)"
            exit 1
        fi
    done
fi
