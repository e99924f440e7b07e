#!/usr/bin/env bash
# The upstream tarball is a function of the tree alone: made again later, from a copy with
# other file times and another umask, it has the same bytes; it leaves debian/ out and
# names no user of this machine.
# Usage: orig_tarball.sh ORIG-TARBALL-SCRIPT
set -euo pipefail
make_tarball=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "orig_tarball: $*" >&2; exit 1; }

tree() {  # FOLDER UMASK: a small tree of our own
    (
        umask "$2"
        mkdir -p "$1/mov-9.8.7/src/sub" "$1/mov-9.8.7/debian"
        printf 'an invented source file\n' >"$1/mov-9.8.7/src/sub/b.txt"
        printf 'another\n' >"$1/mov-9.8.7/src/a.txt"
        printf '#!/bin/sh\necho run\n' >"$1/mov-9.8.7/run.sh"
        chmod +x "$1/mov-9.8.7/run.sh"
        cat >"$1/mov-9.8.7/debian/changelog" <<'LOG'
mov (9.8.7-1) unstable; urgency=medium

  * An invented entry.

 -- Nobody <nobody@example.invalid>  Sat, 01 Feb 2025 10:00:00 +0000
LOG
    )
}
tree "$work/one" 022
tree "$work/two" 077
touch -d '2001-01-01 00:00' "$work/two/mov-9.8.7/src/a.txt"
bash "$make_tarball" "$work/one/mov-9.8.7" "$work/one.tar.gz"
sleep 1  # a gzip or tar time stamp of "now" would differ
bash "$make_tarball" "$work/two/mov-9.8.7" "$work/two.tar.gz"
cmp -s "$work/one.tar.gz" "$work/two.tar.gz" || fail "the same tree gave two different tarballs"

listing=$(tar -tvzf "$work/one.tar.gz")
grep -q 'debian' <<<"$listing" && fail "the tarball holds debian/"
# Owners 0/0, the changelog's date, modes from the kind of file only.
expected='drwxr-xr-x 0/0 2025-02-01 mov-9.8.7/
-rwxr-xr-x 0/0 2025-02-01 mov-9.8.7/run.sh
drwxr-xr-x 0/0 2025-02-01 mov-9.8.7/src/
-rw-r--r-- 0/0 2025-02-01 mov-9.8.7/src/a.txt
drwxr-xr-x 0/0 2025-02-01 mov-9.8.7/src/sub/
-rw-r--r-- 0/0 2025-02-01 mov-9.8.7/src/sub/b.txt'
got=$(awk '{ print $1, $2, $4, $6 }' <<<"$listing")
[ "$got" = "$expected" ] || fail "the tarball lists"$'\n'"$got"$'\n'"not"$'\n'"$expected"
