#!/usr/bin/env bash
# Live frame codec: encode + decode of a mixed frame set, the client's codec against protobufjs, in Node
# and in Chromium.
set -euo pipefail
exec node "$(dirname "$0")/frame-codec.mjs"
