#!/usr/bin/env bash
# Runs every check and test: formatting and lint, type checks, unit tests, the host under Xvfb,
# and the end-to-end tests in Chromium against the local service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

step() { printf '\n== %s\n' "$*"; }

step "lint and type checks"
(cd web && node scripts/checkLayers.mjs && npx biome check . && npx tsc --noEmit -p .)
(cd service && npx biome check . && npx tsc --noEmit -p .)
git ls-files 'host/*.cpp' 'host/*.h' | xargs -r clang-format --dry-run -Werror

step "service unit tests"
(cd service && npx vitest run)

step "web unit tests"
(cd web && npx vitest run)

step "build (test configuration)"
DEV_DEPLOYMENT=true scripts/build.sh test

step "host tests (unit and real window under Xvfb)"
ctest --test-dir build/host-test --output-on-failure

step "end-to-end tests in Chromium"
(cd web && npx vitest run --config vitest.e2e.config.ts)

echo
echo "all tests passed"
