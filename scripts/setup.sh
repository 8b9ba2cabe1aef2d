#!/usr/bin/env bash
# Installs every Debian package the project needs (only when one is missing), then configures
# and builds. Usage: scripts/setup.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

mapfile -t wanted < <(grep -v -e '^#' -e '^$' "$root/scripts/packages.txt")
missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update -qq
    # dpkg syncs every file it unpacks to disk; a new machine's few hundred packages need not
    # wait for that, since an install cut short is simply run again.
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi

# The Wayland tests need the portal's wlroots backend built with one condition dropped (see
# scripts/wayland/build-portal-wlr.sh), beside the build, and, run as root, the session user.
if [[ " $* " != *" -DCLIPVANE_BUILD_TESTS=OFF "* ]]; then
    "$root/scripts/wayland/build-portal-wlr.sh" "$build/wayland/xdg-desktop-portal-wlr"
    if [[ $(id -u) -eq 0 ]]; then
        mkdir -p "$build"
        "$root/scripts/wayland/session-user.sh" "$build/wayland" >/dev/null
    fi
fi

# The compiler cache keys entries by paths relative to the tree, so clones share them. A
# precompiled header comes out of the cache a moment before the sources that use it, and the
# cache would take it for one being written and store nothing: ninja writes every header before
# its users, so its time stamps are not checked.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S "$root" -B "$build" -G Ninja "$@"
cmake --build "$build"
