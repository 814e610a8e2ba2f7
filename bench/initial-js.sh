#!/usr/bin/env bash
# Script sizes: the start page's initial JS, and boot plus sign-in in Chromium against the local service.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f web/dist/index.html ]] || (cd web && npx vite build --logLevel warn)
exec node bench/initial-js.mjs --sign-in --check
