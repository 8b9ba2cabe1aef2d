#!/usr/bin/env bash
# ctest runs each Wayland suite through this, for its test listing and for every test: run as
# root (the test machines run everything as root), the program runs as the session user instead,
# with the caller's environment (sanitizer options, the test servers' addresses), since the
# session's services only serve their own user. Under any other user the program runs as is.
# Usage: run-as-session-user.sh BUILD_DIR PROGRAM [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
shift
export CLIPVANE_WAYLAND_SESSION_SCRIPT="${CLIPVANE_WAYLAND_SESSION_SCRIPT:-$here/../wayland-session.sh}"
export CLIPVANE_PORTAL_WLR="${CLIPVANE_PORTAL_WLR:-$build/wayland/xdg-desktop-portal-wlr}"
[[ $(id -u) -eq 0 ]] || exec "$@"

user="$("$here/session-user.sh" "$1" "$CLIPVANE_WAYLAND_SESSION_SCRIPT")"
home="$(getent passwd "$user" | cut -d: -f6)"
# What the user writes: screenshots for a person to look at, and its own runtime folder (the
# test servers' one belongs to root).
artifacts="${CLIPVANE_ARTIFACT_DIR:-$build/artifacts}/wayland"
runtime="/tmp/clipvane-runtime-$user"
mkdir -p "$artifacts" "$runtime"
chown "$user:" "$artifacts" "$runtime"
chmod 700 "$runtime"
export CLIPVANE_ARTIFACT_DIR="$artifacts" XDG_RUNTIME_DIR="$runtime" HOME="$home" USER="$user" \
    LOGNAME="$user"
exec setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
