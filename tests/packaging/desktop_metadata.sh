#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, and every screenshot
# the metainfo names is in the tree.
# Usage: desktop_metadata.sh MOV.DESKTOP METAINFO SCREENSHOTS-FOLDER
set -euo pipefail
desktop=$1
metainfo=$2
shots=$3

desktop-file-validate "$desktop"
appstreamcli validate --no-net --pedantic "$metainfo"
grep -q '^Exec=mov %F$' "$desktop"
grep -qx 'MimeType=application/x-mov-library;' "$desktop"

failed=0
for image in $(sed -n 's,.*<image[^>]*>[^<]*/docs/screenshots/\([^<]*\)</image>.*,\1,p' "$metainfo"); do
    if [ ! -f "$shots/$image" ]; then
        echo "metainfo shows $image, which is not in $shots" >&2
        failed=1
    fi
done
exit $failed
