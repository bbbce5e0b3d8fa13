#!/usr/bin/env bash
# The whole test run: installs missing packages, builds, and runs every test under a virtual
# display (wxWidgets needs one) inside a private D-Bus session with an unlocked keyring.
#   scripts/test.sh            builds the default and asan presets, checks the commands and links
#                              of README.md and docs/ (scripts/check-docs.sh), then runs their
#                              tests while one test unit with the Makefile generator, the Windows
#                              libraries (MinGW-w64, tests under Wine) and the fuzz targets (each
#                              for a few seconds) are built and run beside them
#   QUORVEL_PRESETS=default scripts/test.sh
#   QUORVEL_MINGW=0 scripts/test.sh             without the Windows libraries
#   QUORVEL_FUZZ_SECONDS=0 scripts/test.sh      without the fuzz run
# At the end (also after a failure) it prints each stage's wall-clock and CPU time (user + system,
# of everything the stage started): on a shared machine the CPU time is the one to compare.
set -euo pipefail
cd "$(dirname "$0")/.."

# Stage times go to a file, so that stages run in the background are counted too.
stage_times=$(mktemp)
print_stage_times() {
    [ -s "${stage_times}" ] || return 0
    echo "== stage times (wall, CPU = user + system)"
    cat "${stage_times}"
    rm -f "${stage_times}"
}
trap print_stage_times EXIT

# stage <name> <command...>: runs the command and keeps its times for the summary.
stage() {
    local name=$1
    shift
    local times status=0
    times=$(mktemp)
    # The command's own stderr goes to the terminal (fd 3); only the shell's timing lands in the file.
    { TIMEFORMAT='%R %U %S'; time "$@" 2>&3 3>&-; } 3>&2 2>"${times}" || status=$?
    tail -n 1 "${times}" | awk -v name="${name}" -v failed="$([ "${status}" -eq 0 ] || echo ' (failed)')" \
        '{ printf "%-16s %6.0f s wall %6.0f s CPU%s\n", name, $1, $2 + $3, failed }' >>"${stage_times}"
    rm -f "${times}"
    return "${status}"
}

stage install bash scripts/install-deps.sh test

fuzz_seconds="${QUORVEL_FUZZ_SECONDS:-5}"
read -r -a presets <<<"${QUORVEL_PRESETS:-default asan}"
jobs=$(nproc)

# Both builds first: the sanitized one takes the test code's objects from the default one through
# ccache (the top-level CMakeLists.txt), so it compiles only the program and its libraries.
for preset in "${presets[@]}"; do
    echo "== ${preset}: configure and build"
    stage "${preset} configure" cmake --preset "${preset}"
    stage "${preset} build" cmake --build --preset "${preset}" -j "${jobs}"
done

# What README.md and docs/ tell a reader to type and follow, checked after the builds so that the
# paths they make are checked too. A failure fails the run at the end, after the tests.
docs_status=0
stage docs scripts/check-docs.sh || docs_status=$?

# The Makefile generator, which contributors and packagers reach for first, makes no output folder
# itself: one test unit whose moc rule needs one, built with the default build's flags so that its
# objects come from the compiler cache.
run_make_check() {
    echo "== make: configure with the Makefile generator and build one test unit"
    stage "make configure" cmake -S . -B build/make -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return
    stage "make build" cmake --build build/make --target credential_store_test -j "${jobs}"
}

# The Qt-free libraries cross-compiled for Windows, so that their Windows-only branches are
# compiled; their table tests run under Wine (docs/windows.md).
run_mingw() {
    echo "== mingw: configure, build and test the Windows libraries"
    stage "mingw configure" cmake -S cmake/mingw -B build/mingw -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="${PWD}/cmake/toolchains/mingw-w64.cmake" || return
    stage "mingw build" cmake --build build/mingw -j "${jobs}" || return
    stage "mingw test" ctest --test-dir build/mingw -j "${jobs}" --output-on-failure
}

# Each fuzz target from its seed corpus for a fixed, short time: a smoke run that keeps the targets
# building and the seeds passing. Long runs are done by hand (docs/development.md, "Fuzzing").
run_fuzz_targets() {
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
            return 1
        fi
    done
}
run_fuzz() {
    echo "== fuzz: configure, build and run each target for ${fuzz_seconds} s"
    stage "fuzz configure" cmake --preset fuzz || return
    stage "fuzz build" cmake --build --preset fuzz -j "${jobs}" || return
    stage "fuzz run" run_fuzz_targets
}

# The test runs leave most of a core idle (they wait on windows, servers and time-outs), so the
# Windows libraries and the fuzz targets are built and run beside them, at a lower priority so that
# the tests' timing stays as it is alone. Their output is shown after the tests'.
side_log=build/side-stages.log
mkdir -p build
(
    renice -n 10 -p "${BASHPID}" >/dev/null || true
    run_make_check || exit
    if [ "${QUORVEL_MINGW:-1}" != 0 ]; then run_mingw || exit; fi
    if [ "${fuzz_seconds}" -gt 0 ]; then run_fuzz || exit; fi
) >"${side_log}" 2>&1 &
side_pid=$!

tests_status=0
for preset in "${presets[@]}"; do
    echo "== ${preset}: tests"
    stage "${preset} test" tests/support/with-keyring.sh xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --preset "${preset}" -j "${jobs}" || tests_status=$?
done

side_status=0
wait "${side_pid}" || side_status=$?
cat "${side_log}"
printf '%-16s %6d s wall\n' total "${SECONDS}" >>"${stage_times}"
[ "${tests_status}" -eq 0 ] || exit "${tests_status}"
[ "${docs_status}" -eq 0 ] || exit "${docs_status}"
exit "${side_status}"
