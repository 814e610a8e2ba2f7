#!/usr/bin/env bash
# Resumable upload of 200 MiB to the local service on loopback, against curl sending the same bytes in one
# request; client memory while uploading.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/service"
exec node --import tsx "$root/bench/upload.mts" "$@"
