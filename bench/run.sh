#!/bin/sh
# Builds the benchmarks in Release and runs them: throughput of reading and writing
# libraries, model curve points per second, then the peak memory of opening and saving
# each test file in a process of its own, movlib check of 1,000 parts on every core
# against one, open and save of the 100k-part library as a whole process set against
# cat of the same file and a plain reader in Python, and list and export of a large
# library, and the surge bench's matrix on every core and on one (shared ngspice processes
# and a process per run) with the time of one combination-wave run, and the fit to
# measured points (time and largest deviation), and a surge batch in parts per second.
# Arguments go to movbench (for example --benchmark_filter=Read).
#   BUILD_DIR   build folder (default: build-bench beside this folder)
#   RUNS        runs of each timed command, the fastest counts (default 5)
#   BIG_MB      size of the library that list and export stream (default 1000; 0 skips)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMOV_BUILD_GUI=OFF -DMOV_BUILD_TEXTVIEW=OFF -DMOV_BUILD_TESTS=OFF -DMOV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target movbench movbench_curve movbench_mem movbench_opensave movbench_surge movbench_fit movlib

# One core, as the goals are stated.
pin=""
if command -v taskset >/dev/null 2>&1; then
    pin="taskset -c 0"
fi

echo "== Throughput"
$pin "$build/bin/movbench" --benchmark_counters_tabular=true "$@"

echo
echo "== Model curve"
$pin "$build/bin/movbench_curve" --benchmark_counters_tabular=true

echo
echo "== Fit to measured points: time and largest deviation per curve"
$pin "$build/bin/movbench_fit" --benchmark_counters_tabular=true

echo
echo "== Peak memory"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT INT TERM
"$build/bin/movbench_mem" make "$data"
for file in lib-1k lib-10k lib-100k late-src-100k junk-100k junk-keys-100k; do
    $pin "$build/bin/movbench_mem" read "$data/$file.LIB"
done
for file in lib-1k lib-10k lib-100k; do
    $pin "$build/bin/movbench_mem" resave "$data/$file.LIB"
done

echo
echo "== Open and save of lib-100k.LIB, whole processes, fastest of ${RUNS:-5}"
runs=${RUNS:-5}
lib="$data/lib-100k.LIB"
out="$data/out.LIB"
now() { date +%s%N; }
fastest=""
keep() { if [ -z "$fastest" ] || [ "$1" -lt "$fastest" ]; then fastest=$1; fi; }

fastest=""
for _ in $(seq "$runs"); do s=$(now); cat "$lib" >"$out"; keep $(( $(now) - s )); done
cat_ns=$fastest
fastest=""
for _ in $(seq "$runs"); do s=$(now); $pin "$build/bin/movbench_opensave" "$lib" "$out"; keep $(( $(now) - s )); done
ours_ns=$fastest
peer_ns=""
if command -v python3 >/dev/null 2>&1; then
    fastest=""
    for _ in 1 2; do s=$(now); $pin python3 "$root/bench/peer_open_save.py" "$lib" "$out"; keep $(( $(now) - s )); done
    peer_ns=$fastest
fi
awk -v c="$cat_ns" -v o="$ours_ns" -v p="$peer_ns" 'BEGIN {
    printf "  cat                 %8.1f ms\n", c / 1e6
    printf "  open and save       %8.1f ms   %5.1fx cat   goal at most 10x   %s\n", o / 1e6, o / c, (o <= 10 * c ? "met" : "MISSED")
    if (p != "")
        printf "  Python peer         %8.1f ms   %5.1fx ours  goal at least 40x  %s\n", p / 1e6, p / o, (p >= 40 * o ? "met" : "MISSED")
}'

big_mb=${BIG_MB:-1000}
if [ "$big_mb" -gt 0 ] && [ -x /usr/bin/time ]; then
    echo
    echo "== movlib list and export of a ${big_mb} MB library, part by part"
    big="$data/big.LIB"
    "$build/bin/movbench_mem" big "$big" "$big_mb"
    size_kb=$(( $(stat -c %s "$big") / 1024 ))
    for args in "list" "list --format csv" "list --format json" "export"; do
        # shellcheck disable=SC2086
        /usr/bin/time -o "$data/time.txt" -f "%e %M" $pin "$build/bin/movlib" $args "$big" >/dev/null 2>&1
        # shellcheck disable=SC2046
        set -- $(tail -1 "$data/time.txt")
        awk -v what="$args" -v s="$1" -v kb="$2" -v file="$size_kb" 'BEGIN {
            printf "  %-20s %7.2f s  %8.1f MB peak  (goal < %.1f MB) %s\n", what, s, kb / 1024, (file + 50 * 1024) / 1024,
                   (kb < file + 50 * 1024 ? "met" : "MISSED")
        }'
    done
    rm -f "$big"
fi

echo
echo "== movlib check of 1,000 parts"
if command -v ngspice >/dev/null 2>&1; then
    BUILD_DIR=$build "$root/bench/check.sh"
else
    echo "  skipped: ngspice is not installed"
fi

echo
echo "== Surge bench: the matrix on every core and on one (pinned), shared processes and a"
echo "   process per run; one combination-wave run"
if command -v ngspice >/dev/null 2>&1; then
    "$build/bin/movbench_surge" --benchmark_counters_tabular=true --benchmark_filter='BM_Matrix/0/|BM_Combination'
    $pin "$build/bin/movbench_surge" --benchmark_counters_tabular=true --benchmark_filter='BM_Matrix/1/' 
else
    echo "  skipped: ngspice is not installed"
fi

echo
echo "== Surge batch: parts per second on every core and on one"
if command -v ngspice >/dev/null 2>&1; then
    BUILD_DIR=$build "$root/bench/surge-batch.sh"
else
    echo "  skipped: ngspice is not installed"
fi
