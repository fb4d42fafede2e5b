#!/usr/bin/env bash
# Builds the program and the whole test suite with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer (every finding fatal, warnings as errors)
# and runs the suite. Fails on any test failure or sanitizer report.
#
#   scripts/sanitize-tests.sh            (BUILD_DIR default: build-san in the source tree)
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$src/build-san}"
export CC="${CC:-clang}" CXX="${CXX:-clang++}"
if ! command -v "$CXX" >/dev/null; then
    echo "sanitize-tests: $CXX not found" >&2
    exit 1
fi
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
