#!/usr/bin/env bash
# Runs a command inside the current D-Bus session with an unlocked, throwaway gnome-keyring.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf %s pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# Until the daemon owns its bus name, a client's call would start a second, locked daemon.
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.05
done
export ZELK_EXPECT_SECRET_SERVICE=1
"$@"
