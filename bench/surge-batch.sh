#!/bin/sh
# movlib surge --all: a batch of invented parts (100 V to 1 kV classes) through a 2 kV
# combination wave, alone and at +-10 % corners; parts per second on every core and on one.
#   BUILD_DIR   build folder (default: build-bench beside this folder)
#   PARTS       number of parts (default 200)
set -eu

parts=${PARTS:-200}
needs=ngspice
. "$(dirname "$0")/common.sh"

# Upturn currents in the kiloamperes, so that no run leaves the varistor region.
awk -v n="$parts" 'BEGIN {
    print "name,i1,v1,i2,v2,inom,bulk"
    for (k = 0; k < n; k++) {
        v1 = 100 + (k * 37) % 900
        printf "B%04d,0.001,%g,%g,%g,%g,%g\r\n", k, v1, 10 + (k * 13) % 90, v1 * (1.5 + (k % 5) / 10), 3000 + 500 * (k % 4), 1 + k % 4
    }
}' > "$data/parts.csv"
"$movlib" import "$data/parts.csv" "$data/PARTS.LIB" >/dev/null

run() {  # LABEL ARGS...
    label=$1
    shift
    start=$(now)
    status=0
    "$@" > "$data/out.txt" 2>"$data/err.txt" || status=$?
    echo "$start $(now)" | awk -v what="$label" -v n="$parts" -v status="$status" -v summary="$(tail -1 "$data/err.txt")" \
        '{ printf "  %-36s %8.2f s  %7.1f parts/s   (exit %d; %s)\n", what, $2 - $1, n / ($2 - $1), status, summary }'
}
cores=$(nproc)
for spread in 0 10; do
    echo "== $parts parts, 2 kV combination wave, corner spread $spread %"
    run "all $cores cores (--jobs $cores)" "$movlib" surge "$data/PARTS.LIB" --all --wave cwg --level 2000 \
        --corner-spread "$spread" --jobs "$cores" --format csv
    # shellcheck disable=SC2086
    run "one core (--jobs 1${pin:+, pinned})" $pin "$movlib" surge "$data/PARTS.LIB" --all --wave cwg --level 2000 \
        --corner-spread "$spread" --jobs 1 --format csv
done
