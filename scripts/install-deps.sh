#!/usr/bin/env bash
# Installs the Debian packages that are missing, through sudo when not run as root.
#   scripts/install-deps.sh run    what ./demo needs: building the program and the demo server,
#                                  running them (also under xvfb-run), the demo's keyring and curl
#   scripts/install-deps.sh test   that and what scripts/test.sh needs besides: the test libraries,
#                                  the end-to-end tools, the package checks, Wayland, fuzzing and the
#                                  Windows libraries' stage (MinGW-w64, Wine)
#   scripts/install-deps.sh        the same as test
#   scripts/install-deps.sh --list run|test
#                                  prints the packages of a part, one a line, and installs nothing
# While another install holds apt's lock it waits, QUORVEL_APT_LOCK_WAIT seconds at most (600).
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev libegl-dev libvulkan-dev
  libwxgtk3.2-dev libasio-dev libcurl4-openssl-dev nlohmann-json3-dev qtkeychain-qt6-dev
  # the demo server (Boost.Beast), the day's journal (SQLite 3) and its workbook (libxlsxwriter)
  libboost-dev libsqlite3-dev libxlsxwriter-dev
  # the homepage window's web view
  qt6-webengine-dev qt6-webengine-dev-tools
  # Korean text on screen and in Qt's own dialogs
  fonts-nanum qt6-translations-l10n ca-certificates
  # the package's manual pages are compressed at build time (gzip -9n)
  gzip
  # xvfb-run -a ./demo, the demo with a keyring of its own (docs/demo.md) and its curl commands
  xvfb xauth dbus dbus-bin gnome-keyring curl
  # a faster link, and a rebuild that takes unchanged objects from build/ccache
  lld ccache
)

test_packages=(
  qt6-tools-dev-tools libgtest-dev libgmock-dev libxcb1-dev libxcb-xtest0-dev
  libsecret-tools procps
  # end-to-end tests: a window manager per display, synthetic X input, screenshots, a network
  # namespace per test (unshare, ip)
  openbox xdotool x11-utils imagemagick iproute2 util-linux
  # what staff read, read through the accessibility tree as a screen reader does (AT-SPI)
  python3-pyatspi at-spi2-core
  # a real gateway in front of the fake server in tests (started by the test, unprivileged)
  nginx
  # the .deb package: its dependencies (dpkg-shlibdeps), its menu entry's check, Debian's package
  # checker, the software-centre metadata's check and the manual page's rendering
  dpkg-dev desktop-file-utils lintian appstream man-db
  # a Wayland session for the launcher's test: weston's headless backend with XWayland
  weston xwayland
  # fuzz targets (libFuzzer ships with clang's runtime)
  clang-14 libclang-rt-14-dev
  # the journal's spreadsheet file and workbook read back by LibreOffice (headless) and their A4
  # print looked at; the workbook's XML read by python3's zipfile
  libreoffice-calc-nogui poppler-utils
  # the tablet page's check: Debian's Chromium (Lighthouse runs on Node.js, below)
  chromium
  # the Windows libraries' stage: MinGW-w64, GoogleTest's sources to build with it, Wine to run
  # the tests
  g++-mingw-w64-x86-64-posix googletest wine64
)
# Node.js for Lighthouse: the machine's own Node.js and npm where there are.
command -v npm >/dev/null 2>&1 || test_packages+=(nodejs npm)

list_only=0
if [ "${1:-}" = --list ]; then
  list_only=1
  shift
fi
part=${1:-test}
case "$part" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*)
  echo "install-deps.sh: unknown part '$part' (run or test)" >&2
  exit 2
  ;;
esac

if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# apt-get that waits while another install (an unattended upgrade, a second terminal) holds apt's
# locks, instead of failing at once. dpkg's lock is waited for by apt itself; the package lists' and
# the download folder's locks are not, so a run that failed on one of those is tried again.
apt_lock_wait=${QUORVEL_APT_LOCK_WAIT:-600} # seconds
apt_waiting() {
  local deadline=$((SECONDS + apt_lock_wait)) log status told=0
  log=$(mktemp)
  while :; do
    status=0
    apt-get -o DPkg::Lock::Timeout="${apt_lock_wait}" "$@" 2>"$log" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$log"; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      cat "$log" >&2
      rm -f "$log"
      echo "install-deps.sh: another install still holds apt's lock (named above) after ${apt_lock_wait} s;" >&2
      echo "                 let it finish, then run this again." >&2
      return "$status"
    fi
    if [ "$told" -eq 0 ]; then
      echo "install-deps.sh: another install holds apt's lock; waiting for it to finish (at most ${apt_lock_wait} s):" >&2
      grep 'Could not get lock' "$log" | head -n 1 >&2
      told=1
    fi
    sleep 5
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      exec sudo bash "$0" "$part"
    fi
    echo "missing packages: ${missing[*]}; run this script as root (or with sudo) to install them" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_waiting update -qq
  apt_waiting install -y -qq --no-install-recommends "${missing[@]}"
fi

# Lighthouse (the tablet page's check, a test) into build/lighthouse, owned by whoever ran this
# script, also through sudo.
if [ "$part" = test ]; then
  if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
    sudo -u "${SUDO_USER}" bash "$(dirname "$0")/install-lighthouse.sh"
  else
    bash "$(dirname "$0")/install-lighthouse.sh"
  fi
fi
