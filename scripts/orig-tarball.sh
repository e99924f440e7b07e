#!/usr/bin/env bash
# Writes the upstream tarball of a source tree: the tree without debian/, as the source
# format asks. The same tree gives the same bytes (order, times, owners and modes fixed, no
# gzip time stamp), whenever and wherever it is made: an archive refuses a second, different
# tarball of a version it already holds.
# Usage: scripts/orig-tarball.sh TREE OUT.orig.tar.gz    (TREE is named mov-VERSION and holds
# debian/changelog, whose last entry's date becomes every file's time)
set -euo pipefail
tree=$(cd "${1:?usage: $0 TREE OUT.orig.tar.gz}" && pwd)
out=${2:?usage: $0 TREE OUT.orig.tar.gz}
epoch=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Timestamp)
name=$(basename "$tree")
tar -C "$(dirname "$tree")" --exclude="$name/debian" --sort=name --mtime="@$epoch" \
    --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX,a-s --format=gnu -cf - "$name" |
    gzip -9n >"$out"
