# shellcheck shell=sh disable=SC2034
# Sourced by the benchmark scripts after they set `needs` (the programs they run besides
# movlib): ends the script when one is not installed, builds movlib in Release when there
# is no build yet, and sets root, build, movlib, data (a scratch folder, removed at the
# end), pin (the command that pins a run to one core, empty without taskset) and now.
#   BUILD_DIR   build folder (default: build-bench beside this folder)

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}

for program in ${needs:-}; do
    command -v "$program" >/dev/null 2>&1 ||
        { echo "$(basename "$0"): $program is not installed (apt-get install $program)" >&2; exit 1; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMOV_BUILD_GUI=OFF -DMOV_BUILD_TEXTVIEW=OFF -DMOV_BUILD_TESTS=OFF -DMOV_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target movlib >/dev/null
movlib=$build/bin/movlib

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT INT TERM

pin=""
if command -v taskset >/dev/null 2>&1; then
    pin="taskset -c 0"
fi

now() { date +%s.%N; }
