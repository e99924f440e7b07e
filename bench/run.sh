#!/bin/sh
# Builds the benchmarks in Release and runs them: throughput of reading and writing
# libraries, model curve points per second, then the peak memory of opening and saving
# each test file in a process of its own, and movlib check of 1,000 parts on every core
# against one. Arguments go to movbench (for example --benchmark_filter=Read).
#   BUILD_DIR   build folder (default: build-bench beside this folder)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMOV_BUILD_GUI=OFF -DMOV_BUILD_TEXTVIEW=OFF -DMOV_BUILD_TESTS=OFF -DMOV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target movbench movbench_curve movbench_mem movlib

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
echo "== movlib check of 1,000 parts"
if command -v ngspice >/dev/null 2>&1; then
    BUILD_DIR=$build "$root/bench/check.sh"
else
    echo "  skipped: ngspice is not installed"
fi
