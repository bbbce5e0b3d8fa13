#!/bin/sh
# Runs one test that starts Chromium. Chromium refuses to start its sandbox as root, and containers
# and CI run the suite as root: only then, and only for this test run, the sandbox is turned off.
# The program itself never turns it off.
if [ "$(id -u)" = 0 ]; then
    QTWEBENGINE_DISABLE_SANDBOX=1
    export QTWEBENGINE_DISABLE_SANDBOX
fi
# In the sanitizer build two checks are off for the tests that start Chromium, and only for them.
# Debian's Qt WebEngine frees some of Chromium's own objects with a sized delete of another size on
# every page teardown, all inside libQt6WebEngineCore. And the GL driver that Chromium and Qt load
# (Mesa, unloaded again at exit) leaves allocations that LeakSanitizer can only attribute to an
# unmapped address, now and then, under load. Neither has a frame of ours; these tests check their
# views and windows by count instead.
if [ -n "${ASAN_OPTIONS+x}" ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+${ASAN_OPTIONS}:}new_delete_type_mismatch=0:detect_leaks=0"
    export ASAN_OPTIONS
fi
exec "$@"
