#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix: a silent install (/S) puts the program,
# its help page and Qt's Japanese texts into Program Files with a Start-menu entry and an entry in
# the list of installed programs; the installed program starts and shows its window; a silent
# uninstall takes all of it away and leaves every other file of the prefix as it was.
#
#   tests/windows/installer_test.sh SETUP_EXE ARCH WORK_FOLDER
#
# Exits 77 (skipped) where Xvfb or xdotool is missing.
set -euo pipefail
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
setup=$(realpath "${1:?the installer}")
arch=${2:?the architecture}
work=${3:?a work folder}
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEARCH=win64
[ "$arch" = i686 ] && WINEARCH=win32
wine=$(command -v wine || command -v wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
pids=()
finish() {
    "$wineserver" -k 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap finish EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
timeout 180 "$wine" wineboot --init >/dev/null 2>&1
timeout 60 "$wineserver" -w || true

status=0
check() { # description, command...
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1" >&2; status=1; fi
}
# Every file of drive C: but the ones Wine itself changes as it runs (temporary files, its
# registry and log files) and the installer's own copy.
files_of_drive_c() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows/temp -prune -o -path './users/*/Temp' -prune \
        -o -path './users/*/AppData/Local/Temp' -prune -o -print | LC_ALL=C sort)
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'
# The 64-bit installer writes into the registry's 64-bit view; Wine's reg may be the 32-bit one.
view=/reg:32
[ "$arch" = i686 ] || view=/reg:64
files_of_drive_c >"$work/before"

timeout 120 "$wine" "$setup" /S
timeout 60 "$wineserver" -w || true
program_files="$WINEPREFIX/drive_c/Program Files/Velmora"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora/Velmora.lnk"
check "installed into Program Files" test -f "$program_files/velmora.exe"
check "the help page beside it" test -f "$program_files/help/index.html"
check "Qt's Japanese texts beside it" test -f "$program_files/translations/qtbase_ja.qm"
check "an uninstaller" test -f "$program_files/uninstall.exe"
check "a Start-menu entry" test -f "$start_menu"
check "an entry among the installed programs" "$wine" reg query "$key" /v UninstallString "$view"

# The installed program, started from its folder as the Start-menu entry does.
(cd "$program_files" && exec "$wine" "C:\\Program Files\\Velmora\\velmora.exe" >"$work/program.log" 2>&1) &
program=$!
shown=""
for _ in $(seq 300); do
    shown=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null || true)
    [ -n "$shown" ] && break
    sleep 0.1
done
check "the installed program shows its window" test -n "$shown"
"$wineserver" -k 2>/dev/null || true
wait "$program" 2>/dev/null || true

timeout 120 "$wine" "C:\\Program Files\\Velmora\\uninstall.exe" /S
# The uninstaller runs from a copy of itself in the temporary folder and returns at once.
timeout 60 "$wineserver" -w || true
check "the program's folder removed" test ! -e "$program_files"
check "the Start-menu entry removed" test ! -e "$(dirname "$start_menu")"
check "the entry among the installed programs removed" bash -c "! '$wine' reg query '$key' $view >/dev/null 2>&1"
files_of_drive_c >"$work/after"
check "nothing else left on drive C: or taken from it" diff "$work/before" "$work/after"
exit $status
