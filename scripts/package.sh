#!/usr/bin/env bash
# Builds the release host and its Debian package into build/package/.
# Build settings as for build.sh (SERVICE_ORIGIN); UPDATER_PUBLIC_KEY is the Base64 of the release
# signing tool's public-key file, which the package's updater trusts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S host -B build/host-release -DZELK_UPDATER_PUBLIC_KEY="${UPDATER_PUBLIC_KEY:-}" -DZELK_INSTALL_KIND=deb >/dev/null
scripts/build.sh release
(cd build/host-release && cpack -G DEB -B "$PWD/../package" >/dev/null)
ls build/package/*.deb
