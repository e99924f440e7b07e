#!/bin/sh
# movlib surge --samples: 1,000 Monte Carlo samples of a 430 V part (50 A at 710 V) in a
# 2 kV combination wave, alone and on 230 V AC, on every core and on one.
#   BUILD_DIR   build folder (default: build-bench beside this folder)
#   SAMPLES     number of samples (default 1000)
set -eu

samples=${SAMPLES:-1000}
needs=ngspice
. "$(dirname "$0")/common.sh"

"$movlib" add "$data/P.LIB" --name MC430 --v1 430 --i2 50 --v2 710 --inom 5000 >/dev/null

run() {  # LABEL ARGS...
    label=$1
    shift
    start=$(now)
    "$@" > "$data/out.txt" 2>/dev/null || true
    echo "$start $(now)" | awk -v what="$label" '{ printf "  %-40s %8.2f s\n", what, $2 - $1 }'
}
cores=$(nproc)
echo "== $samples samples, 2 kV combination wave, +-10 %"
run "alone, $cores cores" "$movlib" surge "$data/P.LIB" --wave cwg --level 2000 --corner-spread 10 --samples "$samples"
run "on 230 V AC, $cores cores" "$movlib" surge "$data/P.LIB" --wave cwg --level 2000 --line 230ac \
    --corner-spread 10 --samples "$samples"
if [ -n "$pin" ]; then
    # shellcheck disable=SC2086
    run "alone, one core (pinned)" $pin "$movlib" surge "$data/P.LIB" --wave cwg --level 2000 \
        --corner-spread 10 --samples "$samples" --jobs 1
fi
