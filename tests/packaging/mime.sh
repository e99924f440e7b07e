#!/usr/bin/env bash
# The MIME type tells a part library from other programs' .lib files by content: asked
# through xdg-mime with both lookups it uses (File::MimeInfo for no desktop, GIO for GNOME).
# Usage: mime.sh MOV-MIME.XML MOVLIB FIXTURES
set -euo pipefail
xml=$1
movlib=$2
fixtures=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/mime/packages" "$work/files"
cp "$xml" "$work/data/mime/packages/mov.xml"
XDG_DATA_HOME=$work/data update-mime-database "$work/data/mime"

cd "$work/files"
"$movlib" new PARTS.LIB
"$movlib" add PARTS.LIB --name MOV275-14 >/dev/null
cp PARTS.LIB parts.lib
cp PARTS.LIB library.txt
cp "$fixtures/legacy-symbols.lib" symbols.lib
printf '* a SPICE model library of someone else\n.MODEL D1N4148 D(IS=2.52n)\n' >models.lib
# The first line of the header alone is not a library.
printf '**********\r\n* MOV Library 2\r\n' >almost.lib
# A static library of a Windows toolchain, and bytes of no known kind.
printf '!<arch>\n/               0           0     0     0       4         `\nabcd' >static.lib
cp static.lib STATIC.LIB
printf '\000\001\002\377' >bytes.lib
: >empty.lib

cases=(
    "PARTS.LIB application/x-mov-library"
    "parts.lib application/x-mov-library"
    "library.txt application/x-mov-library text/plain"  # only content says it; GIO trusts the name
    "symbols.lib text/plain"  # KiCad's type is KiCad's to define, not ours
    "models.lib text/plain"
    "almost.lib text/plain"
    "static.lib application/x-archive"  # as without mov: not text
    "STATIC.LIB application/x-archive"
    "bytes.lib application/octet-stream"
    "empty.lib text/plain"
)
failed=0
for desktop in "" GNOME; do
    for c in "${cases[@]}"; do
        read -r file expected fallback <<<"$c"
        [ "$desktop" = GNOME ] && [ -n "${fallback:-}" ] && expected=$fallback
        got=$(XDG_CURRENT_DESKTOP=$desktop XDG_DATA_HOME=$work/data xdg-mime query filetype "$file" 2>/dev/null)
        if [ "$got" != "$expected" ]; then
            echo "${desktop:-no desktop}: $file is $got, not $expected" >&2
            failed=1
        fi
    done
done
# Only our own type, and by content: installing mov changes no other program's files.
types=$(grep -o '<mime-type type="[^"]*"' "$xml" | sed 's/.*type="//; s/"//' | sort | tr '\n' ' ')
if [ "$types" != "application/x-mov-library " ]; then
    echo "mov.xml defines [$types]; it may claim only application/x-mov-library" >&2
    failed=1
fi
if grep -q '<glob' "$xml"; then
    echo "mov.xml claims file names; other programs' .lib files would take its type" >&2
    failed=1
fi
exit $failed
