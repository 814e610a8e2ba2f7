#!/usr/bin/env bash
# Pairwise ratchet: set-up, one direction and ping-pong; against the reference library in Node, and
# WebCrypto against noble in Chromium and (when bench/host-start.sh has built the host for automation)
# the desktop web view.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -d bench/ratchet/node_modules/@signalapp/libsignal-client ]] ||
  (cd bench/ratchet && npm ci --no-audit --no-fund >/dev/null)
host="$PWD/build/host-bench/zelk-desktop"
[[ -x "$host" ]] && export ZELK_HOST_BINARY="${ZELK_HOST_BINARY:-$host}"
exec node bench/ratchet/run.mjs
