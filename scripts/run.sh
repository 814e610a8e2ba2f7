#!/usr/bin/env bash
# Runs Zelk desktop: the local service (data kept between runs) and the desktop window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The local service is a development deployment unless the build targets another service.
[[ -z "${SERVICE_ORIGIN:-}" ]] && export DEV_DEPLOYMENT="${DEV_DEPLOYMENT:-true}"
scripts/build.sh release

port="${ZELK_SERVICE_PORT:-8787}"
export ZELK_SERVICE_PORT="$port"
export ZELK_SERVICE_DATA="${ZELK_SERVICE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/zelk-local-service}"
export ZELK_WEB_DIST="$PWD/web/dist"
# Sign-in codes appear in the replies (no mail or SMS gateway runs locally).
export ZELK_DEV_CODES="${ZELK_DEV_CODES:-1}"

(cd service && exec node --import tsx src/main.ts) &
service_pid=$!
trap 'kill $service_pid 2>/dev/null; wait $service_pid 2>/dev/null' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do
  curl -fsS "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break
  kill -0 $service_pid 2>/dev/null || { echo "run: the local service did not start" >&2; exit 1; }
  sleep 0.1
done

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: the desktop window cannot open; the web client is served at http://127.0.0.1:$port/web/ (Ctrl+C stops it)."
  wait $service_pid
else
  build/host-release/zelk-desktop
fi
