#!/usr/bin/env bash
# Started where no display can be reached, the program says so in one line, in Japanese and in
# English, and ends with status 1: never an abort, never Qt's own lines; it writes nothing into
# the user's folders.
#   no_display_test.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
mkdir "$work/home"
home=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
      XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state")
failed=0

# case name | environment settings (env arguments)
cases=(
    "nothing set|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
    "X11 server not running|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:93"
    "X11 host unreachable|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=127.0.0.1:93"
    "only Wayland named, not running|-u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-93"
    "Wayland asked for, not running|-u DISPLAY WAYLAND_DISPLAY=wayland-93 QT_QPA_PLATFORM=wayland"
    "X11 asked for, nothing set|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb"
)
for c in "${cases[@]}"; do
    name=${c%%|*}
    read -r -a settings <<<"${c#*|}"
    set +e
    out=$(cd "$work" && env "${settings[@]}" "${home[@]}" XDG_RUNTIME_DIR="$work/runtime" timeout 20 "$program" 2>&1)
    status=$?
    set -e
    problem=""
    [ $status -eq 1 ] || problem="status $status"
    written=$(find "$work/home" -mindepth 1 | head -3)
    [ -z "$written" ] || problem="$problem; wrote $written"
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || problem="$problem; not one line"
    case "$out" in
    *ディスプレイに接続できません*"no display could be reached"*"xvfb-run -a velmora"*) ;;
    *) problem="$problem; not the message" ;;
    esac
    if [ -n "$problem" ]; then
        echo "FAIL: $name: $problem"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=$((failed + 1))
    else
        echo "ok: $name"
    fi
done
[ $failed -eq 0 ]
