#!/usr/bin/env bash
# Starts a complete Wayland desktop session in a folder of its own, for tests: sway (headless,
# software rendering) with XWayland, a private session bus, PipeWire with WirePlumber, and the
# desktop portal with the wlroots screen-cast backend. Everything runs as the unprivileged
# session user (scripts/wayland/session-user.sh); run as root, the script drops to that user.
#
# Usage: scripts/wayland-session.sh [OPTIONS] DIR [-- COMMAND [ARGS...]]
#   --size WxH          the output's size (default 1920x1080)
#   --chooser-cancels   the portal asks a chooser that picks nothing: SelectSources is cancelled
#   --no-portal         no desktop portal on the bus at all
#   --portal-wlr PATH   the patched backend (default $CLIPVANE_PORTAL_WLR, else
#                       build/test/wayland/xdg-desktop-portal-wlr of this clone)
#   --input-tool PATH   clipvane-wl-input, which keeps a virtual keyboard and pointer plugged
#                       in (default: beside the backend; without it the seat has neither until
#                       a client makes one)
#
# DIR must not exist yet or be empty; the script writes DIR/session.env (KEY=VALUE lines for a
# client of the session) and then DIR/ready, holding the process ids of the parts as
# "name=pid" lines (sway, xwayland, input, dbus, pipewire, wireplumber, portal, portal-wlr), so that a
# test may kill one. With a COMMAND, it runs that command in the session (as the session user)
# and stops the session after it, with its exit status. Without, it keeps the session until
# its standard input ends (the test that started it went away, however it went) or it gets a
# signal. Stopping kills every part and removes DIR.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

size=1920x1080
chooser=none
portal=yes
portal_wlr="${CLIPVANE_PORTAL_WLR:-$root/build/test/wayland/xdg-desktop-portal-wlr}"
input_tool=""
while (($#)); do
    case "$1" in
    --size) size="$2"; shift 2 ;;
    --chooser-cancels) chooser=cancel; shift ;;
    --no-portal) portal=no; shift ;;
    --portal-wlr) portal_wlr="$2"; shift 2 ;;
    --input-tool) input_tool="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) [[ -z "${dir:-}" ]] || { echo "one folder only" >&2; exit 2; }; dir="$1"; shift ;;
    esac
done
[[ -n "${dir:-}" ]] || { sed -n '7,15p' "${BASH_SOURCE[0]}" >&2; exit 2; }
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "size is WxH" >&2; exit 2; }
command=("$@")
[[ -n "$input_tool" ]] || input_tool="$(dirname "$portal_wlr")/clipvane-wl-input"
if [[ $portal == yes && ! -x "$portal_wlr" ]]; then
    echo "no patched xdg-desktop-portal-wlr at $portal_wlr: run scripts/setup.sh, or" \
        "scripts/wayland/build-portal-wlr.sh $portal_wlr" >&2
    exit 1
fi

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
[[ -z "$(ls -A "$dir")" ]] || { echo "$dir is not empty" >&2; exit 2; }

# As root, every part runs as the session user; as that user (or any other), as is. Each part
# dies with this script even when the script is killed outright.
as_user=(setpriv --pdeathsig KILL --)
if [[ $(id -u) -eq 0 ]]; then
    user="$("$root/scripts/wayland/session-user.sh")"
    chown "$user:" "$dir"
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --pdeathsig KILL --)
fi
run() { "${as_user[@]}" "$@"; }

pids=()
names=()
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    for _ in $(seq 20); do
        local alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || break
        sleep 0.05
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
started() { pids+=("$1"); names+=("$2"); }
fail() {
    echo "wayland session: $1" >&2
    local log
    for log in "$dir"/logs/*.log; do
        [[ -s "$log" ]] && { echo "--- ${log##*/}" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}
# Waits up to about 20 s (a loaded two-core machine) for a condition.
wait_for() {
    local what="$1"
    shift
    for _ in $(seq 400); do
        "$@" >/dev/null 2>&1 && return 0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || fail "a part ended while waiting for $what"; done
        sleep 0.05
    done
    fail "$what did not come up"
}

runtime="$dir/runtime"
config="$dir/config"
mkdir -p "$runtime" "$config" "$dir/logs" "$dir/home" "$dir/services" "$dir/portals"
chmod 700 "$runtime"

# sway: one output of the given size, XWayland started at once, nothing drawn but windows, and
# no borders or title bars, so a window's pixels sit where the test put it.
cat >"$config/sway" <<SWAY
xwayland force
output HEADLESS-1 mode ${size}@60Hz position 0 0 scale 1
default_border none
default_floating_border none
focus_follows_mouse no
mouse_warping none
exec "$config/sway-started" "$dir/sway.env"
SWAY
cat >"$config/sway-started" <<'STARTED'
#!/bin/sh
# sway runs this once it is up, with the client environment it gives its children.
printf 'WAYLAND_DISPLAY=%s\nDISPLAY=%s\nSWAYSOCK=%s\n' "$WAYLAND_DISPLAY" "$DISPLAY" "$SWAYSOCK" \
    >"$1.tmp" && mv "$1.tmp" "$1"
STARTED
chmod 755 "$config/sway-started"

# The session bus: only this session's services can be started on it, so that a session without
# a portal has none.
cat >"$config/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS

# The screen-cast backend: the one output, at most 60 frames a second; the chooser that cancels
# is a command that names no output.
{
    echo "[screencast]"
    echo "max_fps=60"
    if [[ $chooser == cancel ]]; then
        echo "chooser_type=simple"
        echo "chooser_cmd=true"
    else
        echo "chooser_type=none"
        echo "output_name=HEADLESS-1"
    fi
} >"$config/portal-wlr"
cat >"$dir/portals/wlr.portal" <<'PORTAL'
[portal]
DBusName=org.freedesktop.impl.portal.desktop.wlr
Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.ScreenCast;
UseIn=wlroots;sway;
PORTAL
# The portal asks the permission store for stored choices.
if [[ $portal == yes && -e /usr/share/dbus-1/services/org.freedesktop.impl.portal.PermissionStore.service ]]; then
    cp /usr/share/dbus-1/services/org.freedesktop.impl.portal.PermissionStore.service "$dir/services/"
fi

[[ $(id -u) -eq 0 ]] && chown -R "$user:" "$dir"

bus="unix:path=$runtime/bus"
# The services start from a clean environment of their own, so nothing of the caller's leaks in.
service_env=(env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$dir/home" "LANG=C.UTF-8"
    "XDG_RUNTIME_DIR=$runtime" "XDG_CONFIG_HOME=$dir/home/.config"
    "XDG_DATA_HOME=$dir/home/.local/share" "XDG_STATE_HOME=$dir/home/.local/state"
    "XDG_CACHE_HOME=$dir/home/.cache" "XDG_CURRENT_DESKTOP=sway" "XDG_SESSION_TYPE=wayland"
    "DBUS_SESSION_BUS_ADDRESS=$bus")

"${as_user[@]}" "${service_env[@]}" dbus-daemon --nofork --nopidfile --config-file="$config/bus.conf" \
    >"$dir/logs/dbus.log" 2>&1 &
started $! dbus
wait_for "the session bus" test -S "$runtime/bus"

"${as_user[@]}" "${service_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway --config "$config/sway" >"$dir/logs/sway.log" 2>&1 &
started $! sway
wait_for "sway" test -s "$dir/sway.env"
# shellcheck disable=SC1091
source "$dir/sway.env"
wayland_env=("WAYLAND_DISPLAY=$WAYLAND_DISPLAY" "DISPLAY=$DISPLAY" "SWAYSOCK=$SWAYSOCK")
wait_for "sway's output" run "${service_env[@]}" "${wayland_env[@]}" swaymsg -t get_outputs
wait_for "XWayland" run "${service_env[@]}" "${wayland_env[@]}" xdpyinfo
# A root client (a person looking in) may use the X display too.
run "${service_env[@]}" "${wayland_env[@]}" xhost +si:localuser:root >/dev/null
# A keyboard and a pointer, plugged in before any program starts, as on a desktop.
if [[ -x "$input_tool" ]]; then
    "${as_user[@]}" "${service_env[@]}" "${wayland_env[@]}" "$input_tool" --hold \
        >"$dir/input.ready" 2>"$dir/logs/input.log" &
    started $! input
    wait_for "the virtual keyboard and pointer" grep -q ready "$dir/input.ready"
else
    echo "wayland session: no $input_tool: the seat has no keyboard or pointer" >&2
fi
# wlroots starts XWayland detached from sway; its display is its own.
xwayland_pid="$(pgrep -f "^Xwayland $DISPLAY " | head -1 || true)"

"${as_user[@]}" "${service_env[@]}" pipewire >"$dir/logs/pipewire.log" 2>&1 &
started $! pipewire
wait_for "PipeWire" test -S "$runtime/pipewire-0"
"${as_user[@]}" "${service_env[@]}" wireplumber >"$dir/logs/wireplumber.log" 2>&1 &
started $! wireplumber
# Streams are linked by WirePlumber: it must be in before a screen cast can play.
wireplumber_in() { run "${service_env[@]}" pw-cli ls Client | grep -q 'application.name = "WirePlumber"'; }
wait_for "WirePlumber" wireplumber_in

if [[ $portal == yes ]]; then
    "${as_user[@]}" "${service_env[@]}" "${wayland_env[@]}" "$portal_wlr" \
        --config "$config/portal-wlr" --loglevel INFO >"$dir/logs/portal-wlr.log" 2>&1 &
    started $! portal-wlr
    wait_for "the screen-cast backend" run "${service_env[@]}" dbus-send --session \
        --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
        string:org.freedesktop.impl.portal.desktop.wlr
    "${as_user[@]}" "${service_env[@]}" "${wayland_env[@]}" XDG_DESKTOP_PORTAL_DIR="$dir/portals" \
        /usr/libexec/xdg-desktop-portal --replace >"$dir/logs/portal.log" 2>&1 &
    started $! portal
    wait_for "the portal's ScreenCast" run "${service_env[@]}" dbus-send --session \
        --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.ScreenCast \
        string:AvailableSourceTypes
fi

cat >"$dir/session.env.tmp" <<ENV
WAYLAND_DISPLAY=$WAYLAND_DISPLAY
DISPLAY=$DISPLAY
SWAYSOCK=$SWAYSOCK
XDG_RUNTIME_DIR=$runtime
DBUS_SESSION_BUS_ADDRESS=$bus
XDG_CURRENT_DESKTOP=sway
XDG_SESSION_TYPE=wayland
PIPEWIRE_REMOTE=$runtime/pipewire-0
ENV
mv "$dir/session.env.tmp" "$dir/session.env"
{
    for i in "${!pids[@]}"; do echo "${names[$i]}=${pids[$i]}"; done
    [[ -n "$xwayland_pid" ]] && echo "xwayland=$xwayland_pid"
} >"$dir/ready.tmp"
mv "$dir/ready.tmp" "$dir/ready"

if ((${#command[@]})); then
    set +e
    (set -a; source "$dir/session.env"; exec "${as_user[@]}" "${command[@]}")
    exit $?
fi
# Until whoever started the session lets go of its standard input. In the background, so that a
# signal is handled at once.
exec 3<&0
cat <&3 >/dev/null &
wait $! || true
