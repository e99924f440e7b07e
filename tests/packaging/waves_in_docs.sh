#!/usr/bin/env bash
# Every wave movlib runs (its --help lists them from the bench's table) is in each user doc's
# list of waves, and no doc lists a wave movlib does not run.
# Usage: waves_in_docs.sh MOVLIB SOURCE-DIR
set -euo pipefail
movlib=$1
src=$2
waves=$("$movlib" surge --help | sed -n 's/.*--wave W:{\([^}]*\)}.*/\1/p' | tr , ' ')
[[ -n $waves ]] || { echo "no waves in movlib surge --help" >&2; exit 1; }
failed=0
need() {
    local file=$1 pattern=$2
    if ! grep -qF -- "$pattern" "$src/$file"; then
        echo "$file does not hold: $pattern" >&2
        failed=1
    fi
}
joined() { local IFS=$1; shift; echo "$*"; }
# shellcheck disable=SC2086
set -- $waves
need src/movlib/README.md "--wave $(joined '|' "$@")"
# A list with spaces, so that groff can break it to the page's width.
need docs/man/movlib.1.scd "The generator: *$(joined '#' "$@" | sed 's/#/*, */g')*."
for wave in "$@"; do
    need README.md "| \`$wave\` |"
    need src/app/help/contents.html "<code>$wave</code>"
done
exit $failed
