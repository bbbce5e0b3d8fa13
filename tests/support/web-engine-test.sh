#!/bin/sh
# Runs one test that starts Chromium. Chromium refuses to start its sandbox as root, and containers
# and CI run the suite as root: only then, and only for this test run, the sandbox is turned off.
# The program itself never turns it off.
if [ "$(id -u)" = 0 ]; then
    QTWEBENGINE_DISABLE_SANDBOX=1
    export QTWEBENGINE_DISABLE_SANDBOX
fi
exec "$@"
