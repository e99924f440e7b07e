#!/bin/sh
# movlib check of a library of 1,000 parts (18 V to 1 kV): wall time with every core
# against one core, and the CPU time per part on one core (movlib and its simulators)
# against the ngspice floor (ngspice started and ended on an empty deck), with runs
# sharing ngspice processes and with a process per run (MOV_NGSPICE_PER_RUN=1). Needs
# ngspice and GNU time (/usr/bin/time).
#   BUILD_DIR   build folder (default: build-bench beside this folder)
#   PARTS       number of parts (default 1000)
set -eu

parts=${PARTS:-1000}
needs=ngspice
. "$(dirname "$0")/common.sh"

awk -v n="$parts" 'BEGIN {
    print "name,i1,v1,i2,v2,bulk"
    for (k = 0; k < n; k++) {
        v1 = 18 + (k * 37) % 983
        printf "P%04d,%g,%g,%g,%g,%g\r\n", k, 0.001 * (1 + k % 5), v1, 5 + (k * 13) % 196, v1 * (1.5 + (k % 5) / 10), 1 + k % 4
    }
}' > "$data/parts.csv"
"$movlib" import "$data/parts.csv" "$data/PARTS.LIB"

run() {
    start=$(now)
    status=0
    "$@" > "$data/out.txt" || status=$?
    end=$(now)
    passed=$(grep -c ' pass$' "$data/out.txt" || true)
    echo "$start $end" | awk -v what="$label" -v passed="$passed" -v n="$parts" -v status="$status" \
        '{ printf "  %-28s %8.2f s   %d of %d parts pass (exit %d)\n", what, $2 - $1, passed, n, status }'
}

cores=$(nproc)
label="all $cores cores (--jobs $cores)"
run "$movlib" check "$data/PARTS.LIB" --jobs "$cores"
all=$(echo "$start $end" | awk '{ print $2 - $1 }')
label="one core (--jobs 1${pin:+, pinned})"
run $pin "$movlib" check "$data/PARTS.LIB" --jobs 1
one=$(echo "$start $end" | awk '{ print $2 - $1 }')
echo "$all $one" | awk '{ printf "  %-28s %8.1f x\n", "speed-up", $2 / $1 }'

# CPU seconds (user + system) of a command and everything it started and reaped.
cpu() {
    /usr/bin/time -f "%U %S" -o "$data/time.txt" "$@" > /dev/null 2>&1 || true
    awk '{ print $1 + $2 }' "$data/time.txt"
}
if [ -x /usr/bin/time ]; then
    printf '* empty\n.control\nquit\n.endc\n.end\n' > "$data/empty.cir"
    floor_runs=50
    floor=$(cpu $pin sh -c "for k in \$(seq $floor_runs); do ngspice -b < '$data/empty.cir'; done")
    shared=$(cpu $pin "$movlib" check "$data/PARTS.LIB" --jobs 1)
    alone=$(MOV_NGSPICE_PER_RUN=1 cpu $pin "$movlib" check "$data/PARTS.LIB" --jobs 1)
    awk -v f="$floor" -v fr="$floor_runs" -v s="$shared" -v a="$alone" -v n="$parts" 'BEGIN {
        floor = f / fr * 1000
        printf "  %-28s %8.2f ms\n", "ngspice floor (empty deck)", floor
        printf "  %-28s %8.2f ms   %4.2f x the floor (goal 1.5 x)\n", "CPU per part, shared", s / n * 1000, s / n * 1000 / floor
        printf "  %-28s %8.2f ms   %4.2f x the floor\n", "CPU per part, one per run", a / n * 1000, a / n * 1000 / floor
    }'
fi
