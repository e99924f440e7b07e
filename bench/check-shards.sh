#!/bin/sh
# movlib check of a large library (10,000 parts, 18 V to 1 kV) as shards: the ngspice
# floor (start and end on an empty deck) against check's time per part on one core, one
# unsplit check on every core, and the same library as shards run by GNU parallel, one
# core each, merged; the merged report must be the unsplit one.
#   BUILD_DIR   build folder (default: build-bench beside this folder)
#   PARTS       number of parts (default 10000)
#   SHARDS      number of shards (default: the number of cores)
set -eu

parts=${PARTS:-10000}
cores=$(nproc)
shards=${SHARDS:-$cores}
needs="ngspice parallel"
. "$(dirname "$0")/common.sh"

make_parts() {  # N FILE
    awk -v n="$1" 'BEGIN {
        print "name,i1,v1,i2,v2,bulk"
        for (k = 0; k < n; k++) {
            v1 = 18 + (k * 37) % 983
            printf "P%05d,%g,%g,%g,%g,%g\r\n", k, 0.001 * (1 + k % 5), v1, 5 + (k * 13) % 196, v1 * (1.5 + (k % 5) / 10), 1 + k % 4
        }
    }' > "$data/parts.csv"
    "$movlib" import "$data/parts.csv" "$2"
}
seconds() { echo "$1 $2" | awk '{ printf "%.2f", $2 - $1 }'; }

echo "== ngspice floor and check per part, one core${pin:+ (pinned)}"
printf '* empty\n.control\nquit\n.endc\n.end\n' > "$data/empty.cir"
start=$(now)
for _ in $(seq 100); do $pin ngspice -b "$data/empty.cir" >/dev/null 2>&1; done
floor=$(echo "$start $(now)" | awk '{ printf "%.2f", ($2 - $1) * 10 }')
make_parts 200 "$data/SMALL.LIB"
start=$(now)
$pin "$movlib" check "$data/SMALL.LIB" --jobs 1 > /dev/null || true
per_part=$(echo "$start $(now)" | awk '{ printf "%.2f", ($2 - $1) * 5 }')
echo "  ngspice on an empty deck       $floor ms"
echo "  check, one part                $per_part ms ($(echo "$per_part $floor" | awk '{ printf "%.1f", $1 / $2 }') x the floor)"

echo "== $parts parts"
make_parts "$parts" "$data/PARTS.LIB"
start=$(now)
"$movlib" check "$data/PARTS.LIB" --jobs "$cores" > "$data/whole.txt" 2> "$data/whole.err" || true
whole=$(seconds "$start" "$(now)")
echo "  one check, --jobs $cores          $whole s"
cd "$data"
start=$(now)
parallel -j "$shards" "$movlib" check PARTS.LIB --jobs 1 --shard {}/"$shards" --resume shard-{}.jsonl \
    ::: $(seq "$shards") > /dev/null 2>&1 || true
ran=$(seconds "$start" "$(now)")
start=$(now)
"$movlib" merge $(seq -f 'shard-%g.jsonl' "$shards") > merged.txt 2> merged.err || true
merged=$(seconds "$start" "$(now)")
echo "  $shards shards by GNU parallel      $ran s, merged in $merged s"
if cmp -s whole.txt merged.txt && cmp -s whole.err merged.err; then
    echo "  the merged report is the unsplit one"
else
    echo "  the merged report DIFFERS from the unsplit one" >&2
    exit 1
fi
