#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (installs the packages the project needs), builds Clipvane
# in Release into build/release (configured once, later runs only build what changed), and
# starts it. Usage: scripts/run.sh [arguments for clipvane...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
if [[ ! -f "$build/build.ninja" ]]; then
    "$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCLIPVANE_BUILD_TESTS=OFF \
        -DCLIPVANE_BUILD_BENCH=OFF
else
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    cmake --build "$build" --target clipvane
fi
exec "$build/Clipvane/App/clipvane" "$@"
