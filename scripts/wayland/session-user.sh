#!/usr/bin/env bash
# The Wayland test session and the programs tested in it run as an unprivileged user, as on a
# desktop: sway refuses to run as root, a portal refuses callers of another user, and XWayland
# refuses another user's shared-memory grabs. Makes that user when missing (needs root) and
# prints its name. With paths, also lets the user reach them: every folder above each one gets
# the search bit for others where it lacks it (never read or write).
# Usage: scripts/wayland/session-user.sh [PATH...]
set -euo pipefail
user="${CLIPVANE_SESSION_USER:-clipvane-session}"
if ! id -u "$user" >/dev/null 2>&1; then
    [[ $(id -u) -eq 0 ]] || { echo "the user $user is missing; run this once as root" >&2; exit 1; }
    useradd --system --user-group --create-home --home-dir "/var/lib/$user" \
        --shell /usr/sbin/nologin --comment "Clipvane test session" "$user"
fi
for path in "$@"; do
    folder="$(realpath -m "$path")"
    while [[ "$folder" != / ]]; do
        folder="$(dirname "$folder")"
        if [[ -d "$folder" ]] && ! setpriv --reuid="$user" --regid="$user" --clear-groups \
            test -x "$folder" 2>/dev/null; then
            chmod o+x "$folder"
        fi
    done
done
echo "$user"
