#!/usr/bin/env bash
# Runs the benchmarks and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
scripts/build.sh release
for bench in bench/*.sh; do
  [[ -x "$bench" ]] && "$bench"
done
