# Sourced by the desktop tests: a session bus of the test's own, as a desktop session gives its
# programs, so that nothing ever autolaunches one (D-Bus autolaunch, where dbus-x11 is installed,
# writes ~/.dbus/session-bus/ into the HOME of whoever asks for a bus).
#
#   start_session_bus MODE FOLDER
#     desktop   a bus with the system's session services (at-spi2-core's accessibility bus, where
#               it is installed, is started on demand, as on a desktop)
#     bare      a bus with no services at all, as on a machine without at-spi2-core
#     none      no bus: DBUS_SESSION_BUS_ADDRESS=disabled: tells the D-Bus library there is none
#               (and not to autolaunch one)
#   stop_session_bus
#
# The bus runs with HOME and the XDG folders in FOLDER, so that what it and the services it
# starts write (their sockets, dconf's and the accessibility bus's runtime files) lands there and
# never in the folders of the program under test. Without dbus-daemon, every mode is "none".
session_bus_pid=""

start_session_bus() { # mode folder
    local mode=$1 folder=$2
    stop_session_bus
    if [ "$mode" = none ] || ! command -v dbus-daemon >/dev/null; then
        export DBUS_SESSION_BUS_ADDRESS=disabled:
        return 0
    fi
    mkdir -p "$folder"
    mkdir -m 700 -p "$folder/runtime"
    local config=()
    if [ "$mode" = bare ]; then
        cat >"$folder/bare.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$folder</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
        config=(--config-file="$folder/bare.conf")
    else
        config=(--session --address="unix:dir=$folder")
    fi
    env HOME="$folder" XDG_RUNTIME_DIR="$folder/runtime" XDG_CONFIG_HOME="$folder/config" \
        XDG_CACHE_HOME="$folder/cache" XDG_DATA_HOME="$folder/data" XDG_STATE_HOME="$folder/state" \
        dbus-daemon "${config[@]}" --fork --nopidfile --print-address=3 --print-pid=4 \
        3>"$folder/address" 4>"$folder/pid" </dev/null >/dev/null 2>&1 ||
        { echo "FAIL: the session bus did not start" >&2; return 1; }
    session_bus_pid=$(head -1 "$folder/pid")
    DBUS_SESSION_BUS_ADDRESS=$(head -1 "$folder/address")
    export DBUS_SESSION_BUS_ADDRESS
}

stop_session_bus() {
    [ -n "$session_bus_pid" ] && kill "$session_bus_pid" 2>/dev/null
    session_bus_pid=""
    return 0
}
