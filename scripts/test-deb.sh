#!/usr/bin/env bash
# Heavy package test, apart from `make test` (it fetches a Debian base system and the window's
# libraries, a few minutes): builds the .deb, makes a clean Debian 12 root with mmdebstrap, installs
# the package there with `apt install ./…deb`, checks what `dpkg -L` lists and that the program starts.
# Needs root (the clean root is a chroot).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
scripts/package.sh >/dev/null
deb=$(ls build/package/*.deb | head -n1)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# The clean root takes its package sources from this machine's apt set-up (updates and security included,
# which the window's libraries come from).
sources=()
[[ -s /etc/apt/sources.list ]] && sources+=(/etc/apt/sources.list)
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -s "$file" ]] && sources+=("$file")
done
mmdebstrap --quiet --variant=apt --include=ca-certificates bookworm "$root" "${sources[@]}" >/dev/null
cp "$deb" "$root/tmp/"
chroot "$root" apt-get update -qq  # the new root keeps no package lists
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" >/dev/null

listed=$(chroot "$root" dpkg -L zelk-desktop)
failures=0
for wanted in /usr/bin/zelk-desktop /usr/share/applications/app.brontavel.desktop.desktop \
  /usr/share/icons/hicolor/256x256/apps/app.brontavel.desktop.png \
  /usr/share/icons/hicolor/scalable/apps/app.brontavel.desktop.svg \
  /usr/share/metainfo/app.brontavel.desktop.metainfo.xml; do
  if grep -qx "$wanted" <<<"$listed"; then echo "ok: $wanted"; else echo "missing: $wanted"; failures=$((failures + 1)); fi
done
if grep -q '^MimeType=x-scheme-handler/zelk;$' "$root/usr/share/applications/app.brontavel.desktop.desktop"; then
  echo "ok: the desktop entry registers zelk:// links"
else
  echo "missing: zelk:// in the desktop entry"; failures=$((failures + 1))
fi
# Every library the program links against is there; without a display it stops with its own message.
if chroot "$root" ldd /usr/bin/zelk-desktop | grep -q "not found"; then
  echo "missing libraries:"; chroot "$root" ldd /usr/bin/zelk-desktop | grep "not found"; failures=$((failures + 1))
fi
started=$(chroot "$root" env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/zelk-desktop 2>&1 || true)
if grep -q "^Zelk masaüstü başlatılamadı: ekran açılamadı" <<<"$started"; then
  echo "ok: the installed program starts and reports the missing display"
else
  echo "failed: the installed program did not start"; failures=$((failures + 1))
fi
echo "$((5 + 3 - failures)) passed, $failures failed"
((failures == 0))
