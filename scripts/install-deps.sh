#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, only when one is missing
# (through sudo when not run as root).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools libgl-dev libegl-dev libvulkan-dev
  libwxgtk3.2-dev libasio-dev libcurl4-openssl-dev nlohmann-json3-dev qtkeychain-qt6-dev
  libboost-dev libgtest-dev libgmock-dev libxcb1-dev libxcb-xtest0-dev
  # the day's journal (SQLite 3)
  libsqlite3-dev
  xvfb xauth dbus dbus-bin gnome-keyring libsecret-tools fonts-nanum qt6-translations-l10n
  ca-certificates procps
  # end-to-end tests: a window manager per display, synthetic X input, screenshots, a network
  # namespace per test (unshare, ip)
  openbox xdotool x11-utils imagemagick iproute2 util-linux
  # a real gateway in front of the fake server in tests (started by the test, unprivileged)
  nginx
  # the homepage window's web view
  qt6-webengine-dev qt6-webengine-dev-tools
  # the .deb package: its dependencies (dpkg-shlibdeps), its menu entry's check, Debian's package
  # checker, the software-centre metadata's check, the manual page's rendering and gzip -9n
  dpkg-dev desktop-file-utils lintian appstream man-db gzip
  # a Wayland session for the launcher's test: weston's headless backend with XWayland
  weston xwayland
  # fuzz targets (libFuzzer ships with clang's runtime)
  clang-14 libclang-rt-14-dev
  # the journal's spreadsheet file read back by LibreOffice (headless) and its A4 print looked at
  libreoffice-calc-nogui poppler-utils
  # the linker of the test executables (much faster than the default one)
  lld
  # the compiler cache: the sanitized build takes the test code's objects from the default build's
  ccache
  # the Windows libraries' stage: MinGW-w64, GoogleTest's sources to build with it, Wine to run
  # the tests
  g++-mingw-w64-x86-64-posix googletest wine64
)
# the tablet page's check: Debian's Chromium, and Node.js for Lighthouse (the machine's own Node.js
# and npm where there are)
packages+=(chromium)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      exec sudo bash "$0"
    fi
    echo "missing packages: ${missing[*]}; run this script as root (or with sudo) to install them" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Lighthouse into build/lighthouse, owned by whoever ran this script, also through sudo.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
  sudo -u "${SUDO_USER}" bash "$(dirname "$0")/install-lighthouse.sh"
else
  bash "$(dirname "$0")/install-lighthouse.sh"
fi
