#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test with
# a private X server and PulseAudio server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/test"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPVANE_SANITIZE=ON \
    -DCLIPVANE_BUILD_BENCH=ON

# Leak reports stay off while Qt's own allocations at exit are noisy; any other report fails.
# Strict string checks stay off: libxkbcommon-x11 reads a bounded name with strndup past a
# terminator-free buffer, which only the strict mode reports, and every xcb start goes there.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
"$root/scripts/test-services.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
