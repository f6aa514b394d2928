#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that the installed program is complete and
# starts; also checks the one-line message of a start without any display.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/velmora share/velmora/help/index.html \
         share/applications/io.github.velmora.Velmora.desktop \
         share/metainfo/io.github.velmora.Velmora.metainfo.xml \
         share/icons/hicolor/16x16/apps/velmora.png share/icons/hicolor/32x32/apps/velmora.png \
         share/icons/hicolor/128x128/apps/velmora.png; do
    [ -s "$prefix/$f" ] || fail "not installed: $f"
done
grep -q '<meta charset="utf-8">' "$prefix/share/velmora/help/index.html" || fail "help page has no charset"
grep -q '^Exec=velmora$' "$prefix/share/applications/io.github.velmora.Velmora.desktop" || fail "desktop entry"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/io.github.velmora.Velmora.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/io.github.velmora.Velmora.metainfo.xml" >/dev/null ||
        fail "appstreamcli validate"
fi

# The installed program starts and keeps running until it is stopped.
work=$(mktemp -d)
set +e
(cd "$work" && QT_QPA_PLATFORM=offscreen timeout -s TERM 4 "$prefix/bin/velmora") 2>"$work/err"
status=$?
set -e
[ $status -eq 124 ] || { cat "$work/err" >&2; fail "installed program ended early with status $status"; }

# Without any display it says so in one line instead of aborting.
set +e
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/velmora" 2>&1)
status=$?
set -e
rm -rf "$work"
[ $status -eq 1 ] || fail "no-display start gave status $status"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "no-display message is not one line: $out"
case "$out" in *ディスプレイ*"no display"*xvfb-run*) ;; *) fail "unclear no-display message: $out" ;; esac
echo "installed program complete and starting"
