#!/usr/bin/env bash
# Builds the .deb of the program (build/package/deb/quorvelassist_<version>_amd64.deb).
# The program's settings are fixed at build time; a store's integrator gives theirs here, e.g.
#   scripts/package.sh -DAPI_URL=https://loyalty.example.com/api/v1/ \
#       -DAPI_URL_BK=https://loyalty-backup.example.com/api/v1/ -DSITE_URL=https://manage.example.com/ \
#       -DTABLET_DIVISION=sales -DCONSULTING_PHONE=1588-1234
# Any other CMake cache variable can be given the same way (QUORVEL_PACKAGE_CONTACT: the maintainer).
# A setting not given keeps its value from the previous run of this script in build/package.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset package "$@"
cmake --build --preset package -j "$(nproc)"
rm -f build/package/deb/*.deb
cpack --preset package
deb=$(ls build/package/deb/*.deb)
dpkg-deb --field "${deb}" Package Version Depends
grep -E '^(API_URL|API_URL_BK|SITE_URL|TABLET_DIVISION|CONSULTING_PHONE):' build/package/CMakeCache.txt
# Debian's checker, as a distribution or an IT department would run it: no output is a clean package.
lintian "${deb}" 2>/dev/null || true
echo "${deb}"
