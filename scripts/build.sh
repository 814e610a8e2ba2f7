#!/usr/bin/env bash
# Builds the web client and the desktop host. Usage: build.sh [release|test]
# Build settings: SERVICE_ORIGIN (the service the desktop client talks to); DEV_DEPLOYMENT=true for a
# development service, whose replies may carry sign-in codes the client then shows.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"
export SERVICE_ORIGIN="${SERVICE_ORIGIN:-http://127.0.0.1:8787}"

(cd web && VITE_DESKTOP_SERVICE_ORIGIN="$SERVICE_ORIGIN" VITE_DEV_DEPLOYMENT="${DEV_DEPLOYMENT:-false}" \
  npx vite build --logLevel warn)

automation=OFF
[[ "$kind" == test ]] && automation=ON
cmake -S host -B "build/host-$kind" -DCMAKE_BUILD_TYPE=Release \
  -DZELK_WEB_DIST="$PWD/web/dist" -DZELK_SERVICE_ORIGIN="$SERVICE_ORIGIN" \
  -DZELK_AUTOMATION="$automation" -DZELK_BUILD_TESTS="$([[ $kind == test ]] && echo ON || echo OFF)" >/dev/null
cmake --build "build/host-$kind" -j"$(nproc)" -- --quiet
