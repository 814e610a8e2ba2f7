#!/usr/bin/env bash
# Desktop host: start to first paint and memory against a bare WebKitGTK window and headless chromium.
# Builds what it needs (the host with the page probe, the bare window) and runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f web/dist/index.html ]] || (cd web && npx vite build --logLevel warn)
cmake -S host -B build/host-bench -DCMAKE_BUILD_TYPE=Release -DZELK_WEB_DIST="$PWD/web/dist" \
  -DZELK_SERVICE_ORIGIN="${SERVICE_ORIGIN:-http://127.0.0.1:8787}" -DZELK_AUTOMATION=ON -DZELK_BUILD_TESTS=OFF \
  -DZELK_CLANG_TIDY=OFF >/dev/null
cmake --build build/host-bench -j"$(nproc)" -- --quiet
mkdir -p build/bench
# shellcheck disable=SC2046
cc -O2 -o build/bench/bare-window bench/bare-window.c $(pkg-config --cflags --libs webkit2gtk-4.1)
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/host-start.mjs 2> >(grep -v '^dbus-daemon' >&2)
