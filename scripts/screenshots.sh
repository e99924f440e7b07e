#!/bin/sh
# Renders mov's main window, About box, disclaimer, print preview and its dialogs to PNG
# files on Qt's offscreen platform.
# Usage: scripts/screenshots.sh OUTPUT-FOLDER [BUILD-FOLDER] [LIBRARY]
set -eu
out=${1:?usage: $0 OUTPUT-FOLDER [BUILD-FOLDER] [LIBRARY]}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$here/build}
library=${3:-$here/tests/library/data/three.lib}
cmake --build "$build" --target mov_screenshots >/dev/null
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$out"
XDG_CONFIG_HOME=$config QT_QPA_PLATFORM="offscreen:configfile=$here/tests/fixtures/screen-1280x1024.json" "$build/bin/mov_screenshots" "$out" "$library"
