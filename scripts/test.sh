#!/usr/bin/env bash
# Installs what is missing, makes the KiCad 9 and ngspice 46 root (scripts/newest-tools.sh)
# unless it is cached, builds everything, runs every test; then runs the tests of the
# model, movlib and the ngspice runs once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the save property fuzz target for a minute
# (FUZZ_SECONDS); then builds the Debian package and its source package and runs the
# programs from the package, unpacked into a throwaway root.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage starts with one line of its own, so the log reads as a list of steps.
stage() { printf '\n==> %s\n' "$*"; }

stage "dependencies"
scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}  # JOBS=N leaves cores to others
# KiCad 9 and ngspice 46 in a root of their own, for the tests labelled ngspice46 and kicad9;
# made once (a few minutes, about 1 GiB) and cached in /var/cache/mov-newest-tools.
start=$SECONDS
scripts/newest-tools.sh >/dev/null
echo "test.sh: KiCad 9 and ngspice 46 root ready in $((SECONDS - start)) s"

stage "build and every test"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" --timeout 600
stage "fault injection"
# Full and read-only file systems, devices, other users' files: needs root, skips otherwise.
scripts/fault-injection.sh build/bin/movlib

stage "the files, model, movlib, exchange and ngspice tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset sanitize -j "$jobs" -L 'files|model|movlib|spice|exchange' -LE 'gui|ngspice46|kicad9' --timeout 600

corpus=$(mktemp -d)
dist=$(mktemp -d)
trap 'rm -rf "$corpus" "$dist"' EXIT

stage "fuzz targets, ${FUZZ_SECONDS:-60} s each (logs: build-fuzz/fuzz-save.log, build-fuzz/fuzz-exchange.log)"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target mov_fuzz_save mov_fuzz_exchange
# A fuzzer's progress goes to its log; the run shows its final figures, or on a failure
# the log's tail and the input that reproduces it (written as crash-* here).
fuzz() {  # NAME CORPUS-FOLDER...
    local name=$1 log=build-fuzz/fuzz-$1.log status=0 input
    shift
    build-fuzz/bin/mov_fuzz_"$name" -dict=fuzz/library.dict -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
        -print_final_stats=1 "$@" >"$log" 2>&1 || status=$?
    if [ "$status" = 0 ]; then
        sed -n "s/^#\([0-9]*\)[[:space:]]*DONE[[:space:]]*cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/fuzz $name: \1 executions, coverage \2 edges and \3 features, corpus \4 inputs/p" "$log"
        return
    fi
    tail -n 40 "$log"
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "fuzz $name: failed (status $status); reproducer: ${input:-none written}; replay it with" \
         "build-fuzz/bin/mov_fuzz_$name ${input:-FILE}; full log: $log" >&2
    exit "$status"
}
fuzz save "$corpus" fuzz/corpus
# The CSV round trips: library seeds and CSV seeds, each in a corpus of its own.
exchange=$(mktemp -d)
cp fuzz/corpus-csv/* "$exchange"/
fuzz exchange "$exchange" fuzz/corpus
rm -rf "$exchange"

stage "Debian package and source package"
JOBS=$jobs scripts/build-deb.sh "$dist"
stage "the programs from the package"
scripts/check-deb.sh "$dist"/mov_*.deb
