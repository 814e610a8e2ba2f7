#!/usr/bin/env bash
# Pairwise ratchet: set-up, one-direction and ping-pong rates against the reference library.
set -euo pipefail
dir="$(dirname "$0")/ratchet"
[[ -d "$dir/node_modules/@signalapp/libsignal-client" ]] || (cd "$dir" && npm ci --no-audit --no-fund >/dev/null)
exec node "$dir/run.mjs"
