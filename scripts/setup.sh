#!/usr/bin/env bash
# Installs what is missing, quietly: Debian packages (--no-install-recommends) and the npm trees.
# Usage: setup.sh [--test]   (--test adds what the test run needs)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

wanted=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}")
[[ "${1:-}" == "--test" ]] && wanted+=("${TEST_PACKAGES[@]}")

missing=()
for package in "${wanted[@]}"; do
  # Node may come from elsewhere than Debian; only install it when the command is absent.
  if [[ "$package" == nodejs || "$package" == npm ]]; then
    command -v "${package/nodejs/node}" >/dev/null && continue
  fi
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lockfile changed since the last install.
for dir in web service; do
  stamp="$dir/node_modules/.zelk-lock.sha256"
  sum=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$sum" ]]; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    echo "$sum" >"$stamp"
  fi
done
