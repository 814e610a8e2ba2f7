#!/usr/bin/env bash
# Encrypted local store: write and load time, snapshot size, longest main-thread task.
set -euo pipefail
exec node "$(dirname "$0")/vault.mjs"
