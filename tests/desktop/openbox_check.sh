#!/usr/bin/env bash
# Runs the program under a real window manager (openbox on Xvfb), in a session as a desktop gives
# it (a session bus of its own, with the system's session services), and checks what only a
# window manager shows: the album settings dialog gets no decoration of the window manager's (so
# no buttons and no window menu) and still closes on the window manager's close command; the
# window class matches the desktop entry's id; a message box whose caption is empty has an empty
# title and its close box answers it; the exit question has no close box (no frame of the window
# manager's) and its close command leaves it open; the save dialog saves. Then it starts and ends the program again on a bus without any
# services (as where at-spi2-core is missing) and with no bus at all. Each time, the program
# writes nothing into the user's folders (home, configuration, cache, data, state) and prints
# nothing.
#   openbox_check.sh PROGRAM [SCREENSHOT_FOLDER]
# Skips (status 77) when Xvfb, openbox or xdotool is missing.
set -euo pipefail
program=$(realpath "$1")
shots=${2:-}
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; [ -s "${work:-}/out" ] && cat "$work/out" >&2; exit 1; }
# shellcheck source=session_bus.sh
source "$(dirname "$0")/session_bus.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_session_bus
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/folder"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
# The user's folders, all in one place, so that anything the program writes shows there.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
# The window manager keeps its own files elsewhere, so that all that lands in $HOME is the program's.
mkdir -p "$work/wm"
HOME="$work/wm" XDG_CONFIG_HOME="$work/wm" XDG_CACHE_HOME="$work/wm" openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# On a real X server, xkbcommon copies atom names with strndup from buffers that hold no NUL, as
# strndup allows; AddressSanitizer's strict string checks would take that for an overflow.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
app=""
start_program() { # bus mode
    start_session_bus "$1" "$work/bus-$1"
    (cd "$work/folder" && exec "$program") >"$work/out" 2>&1 &
    app=$!
    pids+=($app)
}

# xprop prints a title in the character set of its locale: in the POSIX locale (LANG unset, as
# in a minimal container) a Japanese title comes out as escapes. It reads every property in
# UTF-8, whatever locale the program runs in.
xprop() { LC_ALL=C.UTF-8 command xprop "$@"; }

# Keys go through the X server as typed ones (XTEST) to the active window, so the window manager
# sees its own shortcuts.
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; shift; xdotool key "$@"; }
prop() { xprop -id "$1" "$2" 2>/dev/null | sed 's/^[^=]*= //'; }
# The program's visible windows whose title is exactly $1 (xdotool's own name match does not
# handle Japanese titles reliably, so titles are compared here).
titled() {
    local id
    local want='_NET_WM_NAME(UTF8_STRING) = ""'
    [ -n "$1" ] && want="_NET_WM_NAME(UTF8_STRING) = \"$1\""
    for id in $(xdotool search --onlyvisible --pid "$app" --name '' 2>/dev/null); do
        # xprop shows an empty name as nothing after "= ".
        line=$(xprop -id "$id" _NET_WM_NAME 2>/dev/null | sed 's/ = $/ = ""/')
        [ "$line" = "$want" ] && echo "$id"
    done
    return 0
}
window() { # title; prints the window id once it is mapped (a sanitizer build is slow to start)
    local id
    for _ in $(seq 400); do
        id=$(titled "$1" | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }

# Leave through the exit question (Yes is its default button; it has no close box); the program
# ends with status 0, having printed nothing and written nothing into the user's folders.
end_program() { # main window
    press "$1" ctrl+x
    question=$(window Message) || fail "the exit question did not appear"
    # It offers no close box: no frame of the window manager's, and its close command does nothing.
    extents=$(prop "$question" _NET_FRAME_EXTENTS)
    [ "$extents" = "0, 0, 0, 0" ] || fail "the window manager decorates the exit question: $extents"
    press "$question" alt+F4
    sleep 0.3
    [ -n "$(titled Message)" ] || fail "the window manager's close command answered the exit question"
    press "$question" Return
    for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end after the exit question"
    status=0
    wait "$app" || status=$?
    [ $status -eq 0 ] || { head -60 "$work/out" >&2; fail "the program ended with status $status"; }
    stop_session_bus
    written=$(find "$work/home" -mindepth 1 | head -5)
    [ -z "$written" ] || fail "written to the user's folders: $written"
    [ ! -s "$work/out" ] || { cat "$work/out" >&2; fail "the program printed messages"; }
}

start_program desktop
main=$(window Velmora) || fail "the main window did not appear"
[ "$(prop "$main" WM_CLASS)" = '"velmora", "io.github.velmora.Velmora"' ] ||
    fail "window class $(prop "$main" WM_CLASS)"
sleep 0.5

# The album settings dialog: no frame of the window manager's, so no buttons and no window menu.
press "$main" ctrl+g
dialog=$(window アルバム設定) || fail "the album settings dialog did not appear"
sleep 0.5
shot album-settings-openbox
extents=$(prop "$dialog" _NET_FRAME_EXTENTS)
[ "$extents" = "0, 0, 0, 0" ] || fail "the window manager decorates the dialog: frame $extents"
# The window manager's close command (Alt+F4 under openbox) still closes it.
press "$dialog" alt+F4
for _ in $(seq 100); do [ -n "$(titled アルバム設定)" ] || break; sleep 0.1; done
[ -z "$(titled アルバム設定)" ] || fail "the window manager's close command did not close the dialog"
kill -0 "$app" 2>/dev/null || fail "the program ended with the dialog"

# Back to playlist mode, save through the save dialog: "おわりました" comes with an empty title.
press "$main" ctrl+m
press "$main" ctrl+s
save=$(window ソングリストを保存) || fail "the save dialog did not appear"
sleep 0.3
shot save-dialog-openbox
xdotool windowactivate --sync "$save" >/dev/null 2>&1 || true
xdotool type list
xdotool key Return
done_box=""
for _ in $(seq 400); do
    done_box=$(titled "" | head -1)
    [ -n "$done_box" ] && break
    sleep 0.1
done
[ -f "$work/folder/list.m3u" ] || fail "the save dialog did not save list.m3u"
[ -n "$done_box" ] || fail "no message box with an empty title after the save"
shot message-openbox
# Its close box answers it as OK does.
press "$done_box" alt+F4
for _ in $(seq 100); do [ -n "$(titled "" | head -1)" ] || break; sleep 0.1; done
[ -z "$(titled "" | head -1)" ] || fail "the completion message's close box did not close it"

end_program "$main"
echo "ok: a session with the desktop's services"

# The same program where no accessibility bus can be started, and where there is no bus at all.
for mode in bare none; do
    start_program $mode
    main=$(window Velmora) || fail "the main window did not appear (bus: $mode)"
    sleep 0.3
    end_program "$main"
    echo "ok: bus $mode"
done
echo "openbox check passed"
