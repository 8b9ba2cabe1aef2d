#!/usr/bin/env bash
# Starts a real GNOME session in a folder of its own, for tests: gnome-shell (headless, one
# virtual monitor, software rendering) with the XWayland mutter starts itself, a private session
# bus, an empty second bus standing in for the system bus, PipeWire with WirePlumber, and the
# desktop portal with GNOME's backend (its chooser included). Everything runs as the unprivileged
# session user (scripts/wayland/session-user.sh); run as root, the script drops to that user.
#
# Usage: scripts/gnome-session.sh [OPTIONS] DIR [-- COMMAND [ARGS...]]
#   --size WxH          the virtual monitor's size in pixels (default 1920x1080)
#   --scale N           the monitor's scale (default 1; 2 makes a HiDPI monitor whose logical
#                       size is half its pixel size)
#   --input-tool PATH   clipvane-gnome-input, which holds mutter's remote-desktop session that
#                       moves, clicks and types, and passes the portal's chooser (default:
#                       build/test/wayland/clipvane-gnome-input of this clone)
#
# DIR must not exist yet or be empty; the script writes DIR/session.env (KEY=VALUE lines for a
# client of the session) and then DIR/ready, holding the process ids of the parts as
# "name=pid" lines (gnome-shell, xwayland, input, dbus, system-bus, pipewire, wireplumber,
# portal, portal-gnome). With a COMMAND, it runs that command in the session (as the session
# user) and stops the session after it, with its exit status. Without, it keeps the session
# until its standard input ends or it gets a signal. Stopping kills every part and removes DIR.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

size=1920x1080
scale=1
input_tool="${CLIPVANE_GNOME_INPUT:-$root/build/test/wayland/clipvane-gnome-input}"
while (($#)); do
    case "$1" in
    --size) size="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --input-tool) input_tool="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) [[ -z "${dir:-}" ]] || { echo "one folder only" >&2; exit 2; }; dir="$1"; shift ;;
    esac
done
[[ -n "${dir:-}" ]] || { sed -n '8,14p' "${BASH_SOURCE[0]}" >&2; exit 2; }
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "size is WxH" >&2; exit 2; }
[[ "$scale" =~ ^[12]$ ]] || { echo "scale is 1 or 2" >&2; exit 2; }
command=("$@")
command -v gnome-shell >/dev/null || { echo "no gnome-shell: install scripts/packages.txt" >&2; exit 1; }
[[ -x "$input_tool" ]] || { echo "no $input_tool: build the target clipvane-gnome-input" >&2; exit 1; }

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
[[ -z "$(ls -A "$dir")" ]] || { echo "$dir is not empty" >&2; exit 2; }

as_user=(setpriv --pdeathsig KILL --)
if [[ $(id -u) -eq 0 ]]; then
    user="$("$root/scripts/wayland/session-user.sh" "$input_tool")"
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
    for _ in $(seq 40); do
        local alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || break
        sleep 0.05
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    # mutter's XWayland is its child; services the bus started are the bus's.
    [[ -z "${xwayland_pid:-}" ]] || kill -KILL "$xwayland_pid" 2>/dev/null || true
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
    echo "gnome session: $1" >&2
    local log
    for log in "$dir"/logs/*.log; do
        [[ -s "$log" ]] && { echo "--- ${log##*/}" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}
# Waits up to about 60 s (gnome-shell on a loaded two-core machine) for a condition.
wait_for() {
    local what="$1"
    shift
    for _ in $(seq 1200); do
        "$@" >/dev/null 2>&1 && return 0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || fail "a part ended while waiting for $what"; done
        sleep 0.05
    done
    fail "$what did not come up"
}

# mutter puts XWayland's socket in /tmp/.X11-unix only when that folder is everyone's to write
# with the sticky bit, as a desktop's boot makes it; an XWayland started by another user's
# compositor first may have made it with its own umask.
if [[ ! -d /tmp/.X11-unix || $(stat -c %a /tmp/.X11-unix) != 1777 ]]; then
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix 2>/dev/null ||
        fail "/tmp/.X11-unix must have mode 1777 for mutter's XWayland; run once as root"
fi

runtime="$dir/runtime"
config="$dir/config"
home="$dir/home"
mkdir -p "$runtime" "$config" "$dir/logs" "$home/.config/glib-2.0/settings" "$dir/services" \
    "$dir/portals"
chmod 700 "$runtime"

# Two buses: the session's, on which only this session's services can be started, and an empty
# one as the system bus, without which gnome-shell aborts. Each service the session's bus may
# start is the desktop's own.
bus_config() {
    cat <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  $3
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
}
bus_config session "$runtime/bus" "<servicedir>$dir/services</servicedir>" >"$config/bus.conf"
bus_config system "$runtime/system_bus" "" >"$config/system-bus.conf"
for service in org.freedesktop.impl.portal.PermissionStore ca.desrt.dconf; do
    # Started by the bus alone, as on a desktop without systemd.
    grep -v '^SystemdService=' "/usr/share/dbus-1/services/$service.service" >"$dir/services/$service.service"
done

# Settings in a key file the session reads: no screen lock or blanking in a long test run, no
# animations (the chooser and the overview appear at once), no welcome tour.
cat >"$home/.config/glib-2.0/settings/keyfile" <<'SETTINGS'
[org/gnome/desktop/session]
idle-delay=uint32 0

[org/gnome/desktop/screensaver]
lock-enabled=false
idle-activation-enabled=false

[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/shell]
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/notifications]
show-banners=false
SETTINGS
# A scaled monitor as GNOME's settings make one: the layout in logical pixels, each monitor
# drawn at its own scale.
if [[ $scale != 1 ]]; then
    printf "\n[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n" \
        >>"$home/.config/glib-2.0/settings/keyfile"
fi

cp /usr/share/xdg-desktop-portal/portals/gnome.portal /usr/share/xdg-desktop-portal/portals/gtk.portal \
    "$dir/portals/"

[[ $(id -u) -eq 0 ]] && chown -R "$user:" "$dir"

bus="unix:path=$runtime/bus"
system_bus="unix:path=$runtime/system_bus"
service_env=(env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$home" "LANG=C.UTF-8"
    "XDG_RUNTIME_DIR=$runtime" "XDG_CONFIG_HOME=$home/.config"
    "XDG_DATA_HOME=$home/.local/share" "XDG_STATE_HOME=$home/.local/state"
    "XDG_CACHE_HOME=$home/.cache" "XDG_CURRENT_DESKTOP=GNOME" "XDG_SESSION_TYPE=wayland"
    "XDG_SESSION_DESKTOP=gnome" "DESKTOP_SESSION=gnome" "GSETTINGS_BACKEND=keyfile"
    "DBUS_SESSION_BUS_ADDRESS=$bus" "DBUS_SYSTEM_BUS_ADDRESS=$system_bus"
    "NO_AT_BRIDGE=1" "GTK_A11Y=none")
on_bus() { run "${service_env[@]}" "$@"; }
name_owned() {
    on_bus dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetNameOwner "string:$1"
}

"${as_user[@]}" "${service_env[@]}" dbus-daemon --nofork --nopidfile --config-file="$config/bus.conf" \
    >"$dir/logs/dbus.log" 2>&1 &
started $! dbus
"${as_user[@]}" "${service_env[@]}" dbus-daemon --nofork --nopidfile \
    --config-file="$config/system-bus.conf" >"$dir/logs/system-bus.log" 2>&1 &
started $! system-bus
wait_for "the session bus" test -S "$runtime/bus"
wait_for "the system bus" test -S "$runtime/system_bus"

# PipeWire first: mutter offers its screen casts there as soon as it is up.
"${as_user[@]}" "${service_env[@]}" pipewire >"$dir/logs/pipewire.log" 2>&1 &
started $! pipewire
wait_for "PipeWire" test -S "$runtime/pipewire-0"
"${as_user[@]}" "${service_env[@]}" wireplumber >"$dir/logs/wireplumber.log" 2>&1 &
started $! wireplumber
wireplumber_in() { on_bus pw-cli ls Client | grep -q 'application.name = "WirePlumber"'; }
wait_for "WirePlumber" wireplumber_in

"${as_user[@]}" "${service_env[@]}" gnome-shell --headless --wayland --wayland-display wayland-0 \
    --virtual-monitor "$size" >"$dir/logs/gnome-shell.log" 2>&1 &
shell_pid=$!
started "$shell_pid" gnome-shell
wait_for "gnome-shell" name_owned org.gnome.Shell
wait_for "mutter's remote desktop" name_owned org.gnome.Mutter.RemoteDesktop
# mutter's XWayland: its display is on its command line, its authority in the runtime folder.
xwayland_display() { pgrep -u "$(stat -c %u "$dir")" -a -P "$shell_pid" Xwayland | grep -o ' :[0-9]*' | head -1 | tr -d ' '; }
wait_for "XWayland" xwayland_display
DISPLAY="$(xwayland_display)"
xwayland_pid="$(pgrep -u "$(stat -c %u "$dir")" -P "$shell_pid" Xwayland | head -1)"
xauthority() { find "$runtime" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -1 | grep .; }
wait_for "XWayland's authority" xauthority
XAUTHORITY="$(xauthority)"
x_env=("DISPLAY=$DISPLAY" "XAUTHORITY=$XAUTHORITY" "WAYLAND_DISPLAY=wayland-0")
wait_for "XWayland" run "${service_env[@]}" "${x_env[@]}" xdpyinfo
# A root client (a person looking in) may use the X display too.
run "${service_env[@]}" "${x_env[@]}" xhost +si:localuser:root >/dev/null

# The scale, through mutter's own display configuration: the one monitor in its one mode, at the
# top left, for this session only (method 1: temporary).
if [[ $scale != 1 ]]; then
    state="$(on_bus gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
        --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.GetCurrentState)" ||
        fail "mutter's display configuration did not answer"
    serial="$(grep -o '^(uint32 [0-9]*' <<<"$state" | grep -o '[0-9]*$')"
    mode="$(grep -o "'${size}@[0-9.]*'" <<<"$state" | head -1)"
    [[ -n "$serial" && -n "$mode" ]] || fail "no mode $size in mutter's state: $state"
    on_bus gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
        --object-path /org/gnome/Mutter/DisplayConfig --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig \
        "$serial" 1 "[(0, 0, $scale.0, uint32 0, true, [('Meta-0', $mode, @a{sv} {})])]" "@a{sv} {}" \
        >>"$dir/logs/input.log" 2>&1 || fail "mutter refused the scale $scale"
fi

# The remote-desktop session that moves the pointer: it also leaves the overview gnome-shell
# starts in.
"${as_user[@]}" "${service_env[@]}" "${x_env[@]}" "$input_tool" --hold \
    >"$dir/input.ready" 2>"$dir/logs/input.log" &
started $! input
wait_for "mutter's remote-desktop session" grep -q ready "$dir/input.ready"
tool() { run "${service_env[@]}" "${x_env[@]}" "$input_tool" "$@"; }
tool key Escape sleep 300 >>"$dir/logs/input.log" 2>&1 || fail "the overview did not close"

"${as_user[@]}" "${service_env[@]}" "${x_env[@]}" /usr/libexec/xdg-desktop-portal-gnome \
    >"$dir/logs/portal-gnome.log" 2>&1 &
started $! portal-gnome
wait_for "GNOME's portal backend" name_owned org.freedesktop.impl.portal.desktop.gnome
"${as_user[@]}" "${service_env[@]}" "${x_env[@]}" XDG_DESKTOP_PORTAL_DIR="$dir/portals" \
    /usr/libexec/xdg-desktop-portal --replace >"$dir/logs/portal.log" 2>&1 &
started $! portal
wait_for "the portal's ScreenCast" on_bus dbus-send --session \
    --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.ScreenCast \
    string:AvailableSourceTypes

cat >"$dir/session.env.tmp" <<ENV
WAYLAND_DISPLAY=wayland-0
DISPLAY=$DISPLAY
XAUTHORITY=$XAUTHORITY
XDG_RUNTIME_DIR=$runtime
DBUS_SESSION_BUS_ADDRESS=$bus
DBUS_SYSTEM_BUS_ADDRESS=$system_bus
XDG_CURRENT_DESKTOP=GNOME
XDG_SESSION_TYPE=wayland
PIPEWIRE_REMOTE=$runtime/pipewire-0
CLIPVANE_GNOME_INPUT=$input_tool
ENV
mv "$dir/session.env.tmp" "$dir/session.env"
{
    for i in "${!pids[@]}"; do echo "${names[$i]}=${pids[$i]}"; done
    echo "xwayland=$xwayland_pid"
} >"$dir/ready.tmp"
mv "$dir/ready.tmp" "$dir/ready"

if ((${#command[@]})); then
    set +e
    (set -a; source "$dir/session.env"; exec "${as_user[@]}" "${command[@]}")
    exit $?
fi
exec 3<&0
cat <&3 >/dev/null &
wait $! || true
