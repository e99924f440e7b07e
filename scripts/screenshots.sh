#!/bin/sh
# Renders mov's main window, About box, disclaimer, print preview, its dialogs and the V/I
# Curve window (crosshair, cursors, zoom, pinned curves, surges and a time window of one, a Monte
# Carlo histogram, the part sheet's page, a fit to measured points) to PNG
# files on Qt's offscreen platform: OUTPUT-FOLDER/1x, /2x (twice the scale), /dark (a dark
# desktop theme) and /1280x800 (a laptop's screen).
# Usage: scripts/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER] [LIBRARY]
set -eu
out=${1:?usage: $0 OUTPUT-FOLDER [BUILD-FOLDER] [LIBRARY]}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$here/build}
library=${3:-$here/tests/fixtures/screenshots.lib}
cmake --build "$build" --target mov_screenshots >/dev/null
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$out"
# At 1x, at twice the scale, and in a dark desktop theme; each set in its own folder. The
# screen is 1280 x 1024, the size the default window layout is made for.
export XDG_CONFIG_HOME=$config QT_QPA_PLATFORM="offscreen:configfile=$here/tests/fixtures/screen-1280x1024.json"
"$build/bin/mov_screenshots" "$out/1x" "$library"
QT_SCALE_FACTOR=2 "$build/bin/mov_screenshots" "$out/2x" "$library"
"$build/bin/mov_screenshots" --dark "$out/dark" "$library"
# And on a laptop's 1280 x 800 screen.
QT_QPA_PLATFORM="offscreen:configfile=$here/tests/fixtures/screen-1280x800.json" "$build/bin/mov_screenshots" "$out/1280x800" "$library"
# The part sheet's PDF page as a picture.
if command -v pdftoppm >/dev/null 2>&1; then
    for set in 1x 2x dark; do
        if [ -f "$out/$set/part-sheet.pdf" ]; then
            pdftoppm -png -r 80 -singlefile "$out/$set/part-sheet.pdf" "$out/$set/part-sheet"
            echo "wrote $out/$set/part-sheet.png"
        fi
    done
fi
