#!/bin/bash
# Every surge example of the README, movlib's README, the manual page and --help runs, on
# the library the README's own examples build, and none goes past the varistor end.
# usage: surge_examples_in_region.sh MOVLIB SOURCE_DIR
set -euo pipefail
movlib=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The part as the examples add it, with the rated one of the ratings section beside it.
add=$(grep -ho 'movlib add PARTS.LIB --name MOV275-14 [^"]*' "$src/README.md" | head -1)
[[ -n $add ]] || { echo "README.md adds no MOV275-14" >&2; exit 1; }
"$movlib" new PARTS.LIB
# shellcheck disable=SC2086
"$movlib" ${add#movlib } >/dev/null

# The circuit files the README shows, each a code block whose first line names it "(NAME.cir)".
awk '/^```/ { if (file) { file = ""; next } getline first; if (match(first, /\(([A-Za-z0-9_-]+\.cir)\)$/)) {
        file = substr(first, RSTART + 1, RLENGTH - 2); print first > file; next } }
     file { print > file }' "$src/README.md"

examples=$( {
    grep -h -E '^(build/bin/)?movlib (surge|check) PARTS\.LIB' "$src/README.md" "$src/src/movlib/README.md" \
        "$src/docs/man/movlib.1.scd" || true
    "$movlib" surge --help | sed -n 's/^  \(movlib surge PARTS\.LIB.*\)/\1/p'
    "$movlib" check --help | sed -n 's/^  \(movlib check PARTS\.LIB.*\)/\1/p'
} | sed -e 's|^build/bin/||' -e 's/ *#.*//' | grep -E 'surge|--surge' | sort -u)
[[ -n $examples ]] || { echo "no surge examples found" >&2; exit 1; }

failed=0
count=0
while IFS= read -r line; do
    # Examples naming parts this library does not hold are about other libraries.
    if grep -q -- '--name MOV300' <<<"$line"; then
        continue
    fi
    read -r -a words <<<"${line#movlib }"
    count=$((count + 1))
    if ! output=$("$movlib" "${words[@]}" 2>&1); then
        echo "failed: $line" >&2
        echo "$output" >&2
        failed=1
    elif grep -q -e 'PAST THE VARISTOR END' -e 'went past the varistor end' <<<"$output"; then
        echo "past the varistor end: $line" >&2
        failed=1
    fi
done <<<"$examples"
(( count >= 8 )) || { echo "only $count examples found" >&2; exit 1; }
(( failed == 0 )) && echo "$count surge examples ran in the varistor region"
exit $failed
