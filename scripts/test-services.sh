#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) and a private PulseAudio server (a null sink and
# a null source) of its own, then stops both. Usage: scripts/test-services.sh COMMAND [ARGS...]
# Inside, DISPLAY and PULSE_SERVER name the two servers; CLIPVANE_TEST_SINK and
# CLIPVANE_TEST_SOURCE name the null devices.
# The app's window tests get a second X server with a window manager (openbox) and a tray host
# (trayer), named by CLIPVANE_TEST_WM_DISPLAY. DISPLAY itself stays unmanaged: the engine tests
# there play the window manager's part themselves.
set -euo pipefail
work="$(mktemp -d /tmp/clipvane-services-XXXXXX)"
# The Wayland suites run as the session user and reach the sound server's socket in here.
chmod 711 "$work"
xvfb_pid=""
pulse_pid=""
wm_xvfb_pid=""
openbox_pid=""
trayer_pid=""
stop() {
    [[ -n "$1" ]] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$trayer_pid"
    stop "$openbox_pid"
    stop "$wm_xvfb_pid"
    stop "$pulse_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the given descriptor.
exec 5>"$work/display"
# -noreset: by default the server resets when its last client leaves and refuses connections
# meanwhile, which tests that open and close displays one after another would trip over.
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -ac -noreset +extension RANDR \
    +extension Composite >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { cat "$work/xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# No session bus runs here. Named where one would listen, a connection fails at once; unset,
# libdbus would fork a dbus-launch for the X display from a test already running threads.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
socket="$work/pulse.sock"
export CLIPVANE_TEST_SINK=clipvane_test_sink
export CLIPVANE_TEST_SOURCE=clipvane_test_source
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-target=file:"$work/pulse.log" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    --load="module-null-sink sink_name=$CLIPVANE_TEST_SINK rate=48000" \
    --load="module-null-source source_name=$CLIPVANE_TEST_SOURCE rate=48000" \
    --load="module-always-sink" &
pulse_pid=$!
export PULSE_SERVER="unix:$socket"
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { cat "$work/pulse.log"; echo "PulseAudio did not start" >&2; exit 1; }
pactl set-default-sink "$CLIPVANE_TEST_SINK"
pactl set-default-source "$CLIPVANE_TEST_SOURCE"

# The managed display: same size, openbox, then the tray host once the window manager runs.
exec 5>"$work/wm-display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -ac -noreset +extension RANDR \
    +extension Composite >"$work/wm-xvfb.log" 2>&1 &
wm_xvfb_pid=$!
exec 5>&-
for _ in $(seq 100); do
    [[ -s "$work/wm-display" ]] && break
    sleep 0.1
done
[[ -s "$work/wm-display" ]] || { cat "$work/wm-xvfb.log"; echo "Xvfb did not start" >&2; exit 1; }
export CLIPVANE_TEST_WM_DISPLAY=":$(tr -d '\n' <"$work/wm-display")"
DISPLAY="$CLIPVANE_TEST_WM_DISPLAY" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do
    xprop -display "$CLIPVANE_TEST_WM_DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
        grep -q 'window id' && break
    sleep 0.1
done
DISPLAY="$CLIPVANE_TEST_WM_DISPLAY" trayer --edge top --align right --widthtype request \
    --height 24 --SetDockType true --SetPartialStrut true --transparent false \
    >"$work/trayer.log" 2>&1 &
trayer_pid=$!
for _ in $(seq 100); do
    DISPLAY="$CLIPVANE_TEST_WM_DISPLAY" xdotool search --classname trayer >/dev/null 2>&1 && break
    sleep 0.1
done

"$@"
