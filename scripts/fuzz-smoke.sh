#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer over the engine's libraries too, and runs each
# one for a bounded time. Fails on any finding (crash, leak, sanitizer report,
# timeout) or when the build fails.
#
#   scripts/fuzz-smoke.sh [SECONDS]      (default 60 per target)
#
# Environment: BUILD_DIR (default build-fuzz in the source tree), CC/CXX (default clang),
# FUZZ_JOBS (parallel workers per target, default 1), FUZZ_EXTRA_FLAGS (more
# compiler flags, e.g. -fno-sanitize=alignment while chasing other findings).
set -euo pipefail

src="$(cd "$(dirname "$0")/.." && pwd)"
secs="${1:-60}"
build="${BUILD_DIR:-$src/build-fuzz}"
jobs="${FUZZ_JOBS:-1}"
export CC="${CC:-clang}" CXX="${CXX:-clang++}"

if ! command -v "$CXX" >/dev/null; then
    echo "fuzz-smoke: $CXX not found" >&2
    exit 1
fi

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer ${FUZZ_EXTRA_FLAGS:-}" \
    >/dev/null
targets=()
for f in "$src"/fuzz/*.cpp; do
    targets+=("$(basename "$f" .cpp)")
done
ninja -C "$build" "${targets[@]}"

# Seeds for the parser target from the committed test volumes: the boot
# sector's cluster byte, options 0 (records as they lie on disk, fix-up
# intact), the 24 records at sector 32 (where those volumes and the target
# both keep the MFT), then sectors 128-1023 as the data area; and the same
# without the data area.
make_seeds() {
    [ "$1" = ntfs_parsers ] || return 0
    command -v python3 >/dev/null || return 0
    python3 - "$src/data/testvol" "$2" <<'PY' || true
import gzip, os, sys
src, out = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    if not name.endswith('.img.gz'):
        continue
    with gzip.open(os.path.join(src, name)) as f:
        img = f.read(1024 * 512)
    if len(img) < 1024 * 512 or img[3:7] != b'NTFS':
        continue
    head = bytes([img[0x0D], 0]) + img[32 * 512: 32 * 512 + 24 * 1024]
    base = name[:-len('.img.gz')]
    open(os.path.join(out, base + '-records'), 'wb').write(head)
    open(os.path.join(out, base + '-volume'), 'wb').write(head + img[128 * 512: 1024 * 512])
PY
}

status=0
for t in "${targets[@]}"; do
    work="$build/fuzz-$t"
    rm -rf "$work"
    mkdir -p "$work/corpus"
    seeds="$work/seeds"
    mkdir -p "$seeds"
    make_seeds "$t" "$seeds"
    # Inputs kept from earlier findings (fuzz/corpus/TARGET), run every time.
    if [ -d "$src/fuzz/corpus/$t" ]; then
        cp "$src/fuzz/corpus/$t"/* "$seeds"/ 2>/dev/null || true
    fi
    echo "fuzz-smoke: running $t for ${secs}s"
    # stderr of the target itself is closed (report-mode message boxes print
    # there); libFuzzer and the sanitizers keep their own copy for findings.
    if ! (cd "$work" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            "$build/$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 \
            -close_fd_mask=2 $( [ "$jobs" -gt 1 ] && echo "-jobs=$jobs -workers=$jobs" ) -print_final_stats=1 \
            -max_len=524288 corpus "$seeds" 2>&1 | tee "$work/log.txt" | tail -n 40); then
        status=1
    fi
    if grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: " "$work/log.txt" \
       || ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* >/dev/null 2>&1; then
        echo "fuzz-smoke: $t found a problem; see $work" >&2
        status=1
    fi
done
exit $status
