#!/usr/bin/env bash
# Installs what is missing, makes the KiCad 9 and ngspice 46 root (scripts/newest-tools.sh)
# unless it is cached, builds everything, runs every test; then runs the tests of the
# model, movlib and the ngspice runs once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the save property fuzz target for a minute
# (FUZZ_SECONDS); then builds the Debian package and runs the programs from it, unpacked
# into a throwaway root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}  # JOBS=N leaves cores to others
# KiCad 9 and ngspice 46 in a root of their own, for the tests labelled ngspice46 and kicad9;
# made once (a few minutes, about 1 GiB) and cached in /var/cache/mov-newest-tools.
start=$SECONDS
scripts/newest-tools.sh >/dev/null
echo "test.sh: KiCad 9 and ngspice 46 root ready in $((SECONDS - start)) s"

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" --timeout 600
# Full and read-only file systems, devices, other users' files: needs root, skips otherwise.
scripts/fault-injection.sh build/bin/movlib

cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset sanitize -j "$jobs" -L 'files|model|movlib|spice|exchange' -LE 'gui|ngspice46|kicad9' --timeout 600

corpus=$(mktemp -d)
dist=$(mktemp -d)
trap 'rm -rf "$corpus" "$dist"' EXIT

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target mov_fuzz_save mov_fuzz_exchange
build-fuzz/bin/mov_fuzz_save -dict=fuzz/library.dict -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
    -print_final_stats=1 "$corpus" fuzz/corpus
# The CSV round trips: library seeds and CSV seeds, each in a corpus of its own.
exchange=$(mktemp -d)
cp fuzz/corpus-csv/* "$exchange"/
build-fuzz/bin/mov_fuzz_exchange -dict=fuzz/library.dict -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
    -print_final_stats=1 "$exchange" fuzz/corpus
rm -rf "$exchange"

JOBS=$jobs scripts/build-deb.sh "$dist"
scripts/check-deb.sh "$dist"/mov_*.deb
