#!/usr/bin/env bash
# Runs the benchmarks and prints their figures. Each one runs in a process group of its own, and every
# group this script started is ended when it ends, however it ends: a benchmark that fails or hangs
# leaves no host, browser, service or Xvfb behind.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
scripts/build.sh release

groups=()
end_groups() {
  ((${#groups[@]})) || return 0
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  sleep 1
  for group in "${groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
}
trap end_groups EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

status=0
for bench in bench/*.sh; do
  [[ -x "$bench" ]] || continue
  setsid "$bench" &
  groups+=("$!")
  wait "$!" || {
    echo "bench: $bench failed" >&2
    status=1
  }
  # Whatever it left behind would disturb the next benchmark's figures.
  kill -KILL -- "-${groups[-1]}" 2>/dev/null || true
done
exit "$status"
