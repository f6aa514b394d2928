#!/usr/bin/env bash
# The Windows program's real windows, driven as a user would: Qt's Windows platform under Wine on
# a virtual screen (Xvfb, with openbox as the window manager), keys and the clipboard through
# xdotool and xclip (Japanese typed through xdotool arrives garbled under Wine, so names are
# pasted). In a fresh Wine prefix with the ANSI code page 932, started in a folder of names that
# code page 932 holds (0x5C second bytes among them): the help page with no program registered
# for .html (the failure said), then with a stand-in browser registered that records what it is
# given (the page beside the program handed to it); select all and add, save a playlist (its
# bytes checked), load it back and save again (the loaded entries appended), switch to album
# mode through the album settings dialog, add the pictures, save an album (its pages checked),
# the index page handed to the browser, and exit after its question.
#
#   tests/windows/end_to_end.sh VELMORA_EXE RECORD_OPEN_EXE WORK_FOLDER [SHOTS_FOLDER]
#
# WORK_FOLDER is made afresh. With SHOTS_FOLDER, the windows are saved there as PNG files.
# Exits 77 (skipped) where Xvfb, openbox, xdotool or xclip is missing; the screenshots need
# ImageMagick's import.
set -euo pipefail
for tool in Xvfb openbox xdotool xclip xprop python3; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
exe=$(realpath "${1:?the program}")
recorder=$(realpath "${2:?the stand-in browser}")
work=${3:?a work folder}
shots=${4:-}
rm -rf "$work"
mkdir -p "$work/files" "$work/browser"
work=$(realpath "$work")
if [ -n "$shots" ]; then
    command -v import >/dev/null || { echo "no ImageMagick import for the screenshots" >&2; exit 1; }
    mkdir -p "$shots"
fi

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
wine=$(command -v wine || command -v wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Xvfb and openbox run until the end; the program's Wine processes end with the prefix's server.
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
openbox >/dev/null 2>&1 &
pids+=($!)
timeout 180 "$wine" wineboot --init >/dev/null 2>&1
timeout 60 "$wineserver" -w || true

fail() {
    echo "FAILED: $*" >&2
    [ -n "$shots" ] && import -window root "$shots/failure.png" 2>/dev/null
    exit 1
}
ok() { echo "ok: $*"; }

# The stand-in browser opens .html files.
cp "$recorder" "$work/browser/record-open.exe"
browser=$("$wine" winepath -w "$work/browser/record-open.exe" 2>/dev/null | tr -d '\r')
register_browser() {
    "$wine" reg add 'HKCR\.html' /ve /d velmora.test.page /f >/dev/null 2>&1
    "$wine" reg add 'HKCR\velmora.test.page\shell\open\command' /ve /d "\"$browser\" \"%1\"" \
        /f >/dev/null 2>&1
}
folder=$("$wine" winepath -w "$work/files" 2>/dev/null | tr -d '\r')

# The folder as the user sees it; on the Linux side Wine keeps the names in UTF-8.
(cd "$work/files" && touch abc.mid 曲一覧.mid ソフト.avi 表示.mp3 read.txt 写真.jpg 風景.gif && mkdir 能力)

# Window ids of the program's shown windows, newest last.
windows() { xdotool search --onlyvisible --classname 'velmora.exe' 2>/dev/null || true; }
# Waits for a shown window that was not in "$known" and prints its id.
wait_new_window() {
    local id
    for _ in $(seq 300); do
        for id in $(windows); do
            grep -qx "$id" <<<"$known" || { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    return 1
}
# A window's caption (xprop writes \ and " with a backslash before them).
title_of() {
    xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p' |
        sed 's/\\\(.\)/\1/g'
}
gone() { ! windows | grep -qx "$1"; }
wait_gone() { for _ in $(seq 300); do gone "$1" && return 0; sleep 0.1; done; return 1; }
keys() { xdotool key --clearmodifiers --delay 60 "$@"; sleep 0.3; }
paste() {
    printf '%s' "$1" | xclip -selection clipboard -i
    sleep 0.3
    keys ctrl+a ctrl+v
}
shot() { [ -z "$shots" ] || import -frame -window "$2" "$shots/$1.png"; }
# A dialog: waits for it, checks its title, and leaves its id in $dialog.
expect_dialog() { # title
    dialog=$(wait_new_window) || fail "no window titled \"$1\" appeared"
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    sleep 0.5
    [ "$(title_of "$dialog")" = "$1" ] || fail "a window titled \"$(title_of "$dialog")\", not \"$1\""
}
# Enter in the dialog's name field. Where the name completer's list has popped up (a window of
# its own), a first Enter only takes the completion and closes the list.
accept_dialog() {
    sleep 0.5
    local popup
    popup=$(windows | grep -vx -e "$main" -e "$dialog" || true)
    if [ -n "$popup" ]; then
        keys Return
        for _ in $(seq 100); do
            [ -z "$(windows | grep -vx -e "$main" -e "$dialog" || true)" ] && break
            sleep 0.1
        done
    fi
    keys Return
    for _ in $(seq 300); do gone "$dialog" && return 0; sleep 0.1; done
    fail "the dialog \"$(title_of "$dialog")\" stayed open"
}
cp932() { python3 -c 'import sys; sys.stdout.buffer.write(sys.argv[1].encode("cp932"))' "$1"; }

known=""
(cd "$work/files" && exec "$wine" "$exe" >"$work/program.log" 2>&1) &
program=$!
main=$(wait_new_window) || fail "the main window did not appear"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 1
[ "$(title_of "$main")" = "Velmora" ] || fail "the main window's caption is \"$(title_of "$main")\""
ok "the main window is shown"
known=$(windows)

# The help page with no program registered for .html (a fresh prefix has none): the program says
# so. Then the stand-in browser is registered, and the help page reaches it.
keys ctrl+a
expect_dialog "Velmora"
shot shell-failure "$dialog"
keys Return
wait_gone "$dialog" || fail "the shell's failure message stayed open"
ok "opening the help page with no program for it is said in a message"
register_browser
keys ctrl+a
for _ in $(seq 100); do [ -s "$work/browser/opened.txt" ] && break; sleep 0.1; done
help=$("$wine" winepath -w "$(dirname "$exe")/help/index.html" 2>/dev/null | tr -d '\r')
[ "$(tr -d '\r\n' <"$work/browser/opened.txt" 2>/dev/null)" = "\"$browser\" \"$help\"" ] ||
    fail "the help page reached the browser as $(cat "$work/browser/opened.txt" 2>/dev/null)"
: >"$work/browser/opened.txt"
ok "the help page beside the program was handed to the shell"

# Select all (B_All), then add (B_Add): the tab order from the folder list, where the focus starts.
keys Tab Tab space Tab Tab Tab space
shot main-window "$main"

# Save a playlist: the name pasted, the default extension added.
keys ctrl+s
expect_dialog "ソングリストを保存"
paste "演奏リスト"
shot save-dialog "$dialog"
accept_dialog
expect_dialog ""
shot finished-message "$dialog"
keys Return
wait_gone "$dialog" || fail "the finished message stayed open"
playlist="$work/files/演奏リスト.m3u"
[ -f "$playlist" ] || fail "no playlist 演奏リスト.m3u"
expected=$(python3 -c '
import sys
folder, names = sys.argv[1], sys.argv[2:]
rows = sorted(n.encode("cp932") for n in names)
rows.sort(key=lambda b: (b.lower(), b))
sys.stdout.buffer.write(b"".join(folder.encode("cp932") + b"\\" + r + b"\r\n" for r in rows))
' "$folder" abc.mid 曲一覧.mid ソフト.avi 表示.mp3 | od -An -tx1 | tr -d ' \n')
actual=$(od -An -tx1 "$playlist" | tr -d ' \n')
[ "$actual" = "$expected" ] || fail "the playlist's bytes: $actual, expected $expected"
ok "playlist saved: the four files in the list's order, code page 932, CR LF"
[ "$(title_of "$main")" = "Velmora $folder\\演奏リスト.m3u" ] ||
    fail "the caption after saving: \"$(title_of "$main")\""
ok "the caption names the saved playlist"

# Load it back (appended to the four entries), and save the eight entries again.
keys ctrl+o
expect_dialog "開く"
paste "演奏リスト.m3u"
accept_dialog
keys ctrl+s
expect_dialog "ソングリストを保存"
paste "演奏リスト2"
accept_dialog
expect_dialog ""
keys Return
wait_gone "$dialog" || fail "the finished message stayed open"
again="$work/files/演奏リスト2.m3u"
[ -f "$again" ] || fail "no playlist 演奏リスト2.m3u"
cmp -s "$again" <(cat "$playlist" "$playlist") || fail "the loaded playlist was not appended as it was saved"
ok "the playlist loaded back: its four entries appended unchanged"

# Album mode: the album settings dialog, then the pictures added to an emptied list.
keys ctrl+g
expect_dialog "アルバム設定"
shot album-settings "$dialog"
keys Return
wait_gone "$dialog" || fail "the album settings dialog stayed open"
# From B_Add: B_DeleteAll, then back to B_All (select all) and B_Add.
keys Tab space shift+Tab shift+Tab shift+Tab shift+Tab space Tab Tab Tab space
shot album-mode "$main"
keys ctrl+s
expect_dialog "アルバムを保存"
paste "アルバム"
accept_dialog
expect_dialog "Complete"
shot album-finished "$dialog"
keys Return
wait_gone "$dialog" || fail "the album's message stayed open"
index="$work/files/アルバム.html"
[ -f "$index" ] || fail "no index page アルバム.html"
indexPath="$(cp932 "$folder\\アルバム.html")"
for page in 000 001; do
    [ -f "$work/files/$page.html" ] || fail "no page $page.html"
    grep -qaF "<A HREF = \"$indexPath\">" "$work/files/$page.html" ||
        fail "page $page.html has no top link to the index page in code page 932"
done
[ ! -e "$work/files/002.html" ] || fail "a third page for two pictures"
grep -qaF "$(cp932 "$folder\\写真.jpg")" "$work/files/000.html" || fail "000.html does not show 写真.jpg"
grep -qaF "$(cp932 "$folder\\風景.gif")" "$work/files/001.html" || fail "001.html does not show 風景.gif"
grep -qa '<A HREF = "001.html">001.html</A><P>' "$index" || fail "the index page does not list 001.html"
for file in "$index" "$work/files/000.html"; do
    [ "$(tr -cd '\r' <"$file" | wc -c)" -eq "$(tr -cd '\n' <"$file" | wc -l)" ] ||
        fail "$(basename "$file") has a line end other than CR LF"
done
ok "album saved: two pages and the index page, paths in code page 932, CR LF"

for _ in $(seq 100); do [ -s "$work/browser/opened.txt" ] && break; sleep 0.1; done
[ -s "$work/browser/opened.txt" ] || fail "the shell started no browser for the index page"
opened=$(tr -d '\r\n' <"$work/browser/opened.txt")
expectedOpened="\"$(cp932 "$browser")\" \"$indexPath\""
[ "$opened" = "$expectedOpened" ] || fail "the browser was given $opened, expected $expectedOpened"
ok "the index page was handed to the shell, which opened the browser registered for it"

# Exit: the question, then Yes ends the program.
keys ctrl+x
expect_dialog "Message"
shot exit-question "$dialog"
keys Return
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$program" 2>/dev/null || fail "the program did not end after Yes"
ok "exit asked, and Yes ended the program"
