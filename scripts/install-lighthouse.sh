#!/usr/bin/env bash
# Lighthouse, for the tablet page's check (tools/tablet-page-check), from the npm registry into
# build/lighthouse: the version and every dependency as tools/tablet-page-check/package-lock.json
# pins them. Does nothing when that lock is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source=tools/tablet-page-check
target=build/lighthouse

if [ -d "${target}/node_modules/lighthouse" ] && cmp -s "${source}/package-lock.json" "${target}/package-lock.json"; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "install-lighthouse: npm is missing (scripts/install-deps.sh installs Debian's nodejs and npm)" >&2
  exit 1
fi
mkdir -p "${target}"
cp "${source}/package.json" "${source}/package-lock.json" "${target}/"
# No package's install script runs: none in this tree needs one.
(cd "${target}" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
