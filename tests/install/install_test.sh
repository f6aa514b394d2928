#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that the installed program is complete and
# starts; also checks the one-line message of a start without any display.
#   install_test.sh BUILD_DIR VERSION HOMEPAGE
set -euo pipefail
build=$1
version=$2
homepage=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/velmora share/velmora/help/index.html \
         share/applications/io.github.velmora.Velmora.desktop \
         share/metainfo/io.github.velmora.Velmora.metainfo.xml \
         share/icons/hicolor/16x16/apps/velmora.png share/icons/hicolor/32x32/apps/velmora.png \
         share/icons/hicolor/128x128/apps/velmora.png \
         share/man/man1/velmora.1.gz share/man/ja/man1/velmora.1.gz \
         share/doc/velmora/copyright share/doc/velmora/changelog.gz; do
    [ -s "$prefix/$f" ] || fail "not installed: $f"
done
grep -q '<meta charset="utf-8">' "$prefix/share/velmora/help/index.html" || fail "help page has no charset"
desktop=$prefix/share/applications/io.github.velmora.Velmora.desktop
metainfo=$prefix/share/metainfo/io.github.velmora.Velmora.metainfo.xml
grep -q '^Exec=velmora$' "$desktop" || fail "desktop entry"
# One main category, and the window class the program sets (its desktop id) named.
main_categories=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' |
    grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
[ "$main_categories" -eq 1 ] || fail "desktop entry has $main_categories main categories"
grep -qx 'StartupWMClass=io.github.velmora.Velmora' "$desktop" || fail "desktop entry names no window class"

# The licence is the one the metadata names.
grep -q '^MIT License$' "$prefix/share/doc/velmora/copyright" || fail "licence is not MIT"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo licence"
# One version everywhere: the build's, in the metadata's newest release, the help page's footer
# and the manual pages.
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
grep -q "<footer>Velmora $version</footer>" "$prefix/share/velmora/help/index.html" || fail "help footer"
for page in man/man1 man/ja/man1; do
    zcat "$prefix/share/$page/velmora.1.gz" | grep -q "^\.TH VELMORA 1 .*\"Velmora $version\"" ||
        fail "manual page $page has no version $version"
done
zcat "$prefix/share/man/ja/man1/velmora.1.gz" | grep -q '^\.SH 名前' || fail "the Japanese manual page is not Japanese"
zcat "$prefix/share/man/man1/velmora.1.gz" | grep -q '^\.SH NAME' || fail "the English manual page"
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$prefix/share/man/ja/man1/velmora.1.gz" 2>&1 >/dev/null | grep . && fail "man reports problems"
fi
# The metadata's home page is the build's setting, with screenshots and a developer.
grep -q "<url type=\"homepage\">$homepage</url>" "$metainfo" || fail "metainfo homepage is not $homepage"
[ "$(grep -c '<screenshot' "$metainfo")" -ge 2 ] || fail "metainfo has no screenshots"
grep -q '<developer_name>' "$metainfo" || fail "metainfo names no developer"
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
