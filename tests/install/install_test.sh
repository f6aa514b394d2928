#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that the installed program is complete and
# starts; also checks the one-line message of a start without any display. The validators a
# distribution runs (desktop-file-validate, appstreamcli, man) must be there (scripts/dev test
# installs them) and anything they report fails the test.
#   install_test.sh BUILD_DIR VERSION PUBLIC_URL
set -euo pipefail
build=$1
version=$2
public_url=${3:-}
for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/dev test installs it)" >&2; exit 1; }
done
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

# The copyright file in Debian's machine-readable form, with the licence the metadata names: a
# header paragraph naming the format, a Files paragraph for every file, and the licence's text
# as a stand-alone License paragraph whose body is the LICENSE file's own words.
copyright=$prefix/share/doc/velmora/copyright
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in the machine-readable form: $(head -1 "$copyright")"
awk -v RS= '/(^|\n)Files: \*\n/ && /\nCopyright: [0-9][0-9][0-9][0-9] / && /\nLicense: MIT$/ { found = 1 } END { exit !found }' \
    "$copyright" || fail "the copyright file has no Files: * paragraph with a copyright and the MIT licence"
licence_body=$(awk -v RS= '/^License: MIT\n/' "$copyright" | sed '1d; s/^ //; s/^\.$//')
[ "$licence_body" = "$(sed -n '/^Permission /,$p' "$(dirname "$0")/../../LICENSE")" ] ||
    fail "the copyright file's licence text differs from LICENSE"
grep -vn '^[A-Z][A-Za-z-]*: \|^ \|^$' "$copyright" && fail "the copyright file has lines that are neither fields nor their continuation"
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
for page in man/man1 man/ja/man1; do
    problems=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/$page/velmora.1.gz" 2>&1 >/dev/null || echo "man failed")
    [ -z "$problems" ] || fail "man reports problems in $page: $problems"
done
# Japanese has no spaces between words: where the source breaks a line after 。、） the
# rendered page must not show a space.
japanese=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -L ja -l "$prefix/share/man/ja/man1/velmora.1.gz" 2>/dev/null)
grep -q '^説明' <<<"$japanese" || fail "the Japanese manual page does not render in Japanese"
stray=$(grep -nE '(。|、|）) ' <<<"$japanese" || true)
[ -z "$stray" ] || fail "spaces after Japanese punctuation in the Japanese manual page: $stray"
# A developer in the current form; a home page only where the build names a real one (never a
# made-up address), and screenshots only from a real web folder.
grep -q '<developer id="[a-z0-9.]*">' "$metainfo" && grep -q '<name>The Velmora developers</name>' "$metainfo" ||
    fail "metainfo names no developer"
! grep -q '<developer_name>' "$metainfo" || fail "metainfo uses the old developer_name"
! grep -q 'example\.\(org\|com\|net\)' "$metainfo" || fail "metainfo names a made-up address"
if [ -n "$public_url" ]; then
    grep -q "<url type=\"homepage\">$public_url</url>" "$metainfo" || fail "metainfo homepage is not $public_url"
else
    ! grep -q '<url type="homepage">' "$metainfo" || fail "metainfo names a home page the build has none of"
fi
desktop-file-validate "$desktop" || fail "desktop-file-validate"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
# Warnings and errors fail; infos pass (this appstream may not know the newest tags yet).
! grep -q '^[WE]:' <<<"$report" || fail "appstreamcli validate: $report"

# The installed program starts and keeps running until it is stopped; it runs with a home of its
# own and a session bus of the test's, so that it never touches the home of whoever runs the test.
work=$(mktemp -d)
# shellcheck source=../desktop/session_bus.sh
source "$(dirname "$0")/../desktop/session_bus.sh"
trap 'stop_session_bus; rm -rf "$prefix" "$work"' EXIT
mkdir -p "$work/home" "$work/folder"
mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state"
export XDG_RUNTIME_DIR="$work/runtime"
start_session_bus desktop "$work/bus"
set +e
(cd "$work/folder" && QT_QPA_PLATFORM=offscreen timeout -s TERM 4 "$prefix/bin/velmora") 2>"$work/err"
status=$?
set -e
[ $status -eq 124 ] || { cat "$work/err" >&2; fail "installed program ended early with status $status"; }
stop_session_bus
written=$(find "$work/home" -mindepth 1 | head -5)
[ -z "$written" ] || fail "the installed program wrote into the user's folders: $written"

# Without any display it says so in one line instead of aborting.
set +e
out=$(cd "$work/folder" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/velmora" 2>&1)
status=$?
set -e
rm -rf "$work"
[ $status -eq 1 ] || fail "no-display start gave status $status"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "no-display message is not one line: $out"
case "$out" in *ディスプレイ*"no display"*xvfb-run*) ;; *) fail "unclear no-display message: $out" ;; esac
echo "installed program complete and starting"
