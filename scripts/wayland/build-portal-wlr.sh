#!/usr/bin/env bash
# Builds xdg-desktop-portal-wlr from Debian's own source package with portal-wlr-shm-only.patch
# applied, keeps the binary in a cache keyed by the Debian version and the patch, and copies it
# to DEST. Later runs (and other clones on the machine) take it from the cache without a
# download. Usage: scripts/wayland/build-portal-wlr.sh DEST
#
# Why: Debian 12's portal refuses to start a screen cast unless the compositor offers a DMA-BUF
# format, which a compositor without a GPU (a headless test session) never does. Shared memory is
# all such a stream needs, so the patch drops that one condition.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dest="${1:?usage: build-portal-wlr.sh DEST}"
package=xdg-desktop-portal-wlr
patch="$here/portal-wlr-shm-only.patch"

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

# The version the binary archive offers is the version of its source package.
version=$(apt-cache show --no-all-versions "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -1)
[[ -n "$version" ]] || { echo "apt knows no $package: is the Debian archive configured?" >&2; exit 1; }
key="$version-$(cat "$patch" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"
cache="${CLIPVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/clipvane}/portal-wlr/$key"
binary="$cache/$package"

if [[ ! -x "$binary" ]]; then
    # apt-get source needs the source index of the archive the machine already installs from:
    # derive a deb-src entry from each deb entry (same address, suites and keys), once.
    sources=/etc/apt/sources.list.d/clipvane-deb-src.sources
    if ! apt-cache showsrc "$package" 2>/dev/null | grep -q "^Version: $version\$"; then
        if [[ ! -e "$sources" ]]; then
            entries="$(mktemp)"
            {
                for file in /etc/apt/sources.list.d/*.sources; do
                    [[ -e "$file" ]] || continue
                    awk 'BEGIN { RS = ""; ORS = "\n\n" }
                         /Types:[^\n]*deb/ && !/deb-src/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
                done
                for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
                    [[ -e "$file" ]] || continue
                    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
                done
            } >"$entries"
            $sudo install -m 644 "$entries" "$sources"
            rm -f "$entries"
        fi
        # Only the new entry's index is fetched; the others stay as they are.
        $sudo apt-get update -qq -o Dir::Etc::sourcelist="$sources" -o Dir::Etc::sourceparts=- \
            -o APT::Get::List-Cleanup=0
    fi

    work="$(mktemp -d /tmp/clipvane-portal-wlr-XXXXXX)"
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get source -qq --only-source "$package=$version" >/dev/null 2>&1) ||
        { echo "apt-get source $package=$version failed" >&2; exit 1; }
    src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1)
    patch -d "$src" -p1 --quiet <"$patch"
    # The binary alone: no manual pages, no systemd unit.
    meson setup --buildtype=release -Dman-pages=disabled -Dsystemd=disabled "$src" "$work/build" \
        >"$work/build.log" 2>&1 && ninja -C "$work/build" >>"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; echo "building $package failed" >&2; exit 1; }
    mkdir -p "$cache"
    install -m 755 "$work/build/$package" "$binary.tmp"
    mv "$binary.tmp" "$binary"
fi

mkdir -p "$(dirname "$dest")"
install -m 755 "$binary" "$dest.tmp"
mv "$dest.tmp" "$dest"
