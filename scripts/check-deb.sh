#!/usr/bin/env bash
# Checks a built mov package: its dependencies resolve on this system, and, unpacked into a
# throwaway root, the programs run from their installed paths (mov offscreen and on Xvfb),
# the installed manual pages read cleanly, the completion agrees with the installed movlib,
# and the MIME type, desktop entry and AppStream entry pass their checks.
# Usage: scripts/check-deb.sh mov_VERSION_ARCH.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deb=$(cd "$(dirname "${1:?usage: $0 PACKAGE.deb}")" && pwd)/$(basename "$1")
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}

# Would apt install it here? (Only simulated: the machine stays as it is.)
apt-get install --simulate -q "$deb" >/dev/null

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
bin=$root/usr/bin
share=$root/usr/share

fail() { echo "check-deb: $*" >&2; exit 1; }

[ "$("$bin/movlib" --version)" = "movlib $version" ] || fail "movlib --version does not say $version"
"$bin/movlib" new "$root/T.LIB"
"$bin/movlib" add "$root/T.LIB" --name MOV275-14 >/dev/null
"$bin/movlib" list "$root/T.LIB" | grep -q MOV275-14 || fail "movlib list does not show the part added"

printf 'Hello\r\n' >"$root/hello.txt"
status=0
printf y | setsid "$bin/textview" "$root/hello.txt" >/dev/null || status=$?
[ "$status" -eq 121 ] || fail "textview on a piped y ended with $status, not 121"

# mov without a display: --version and --help print and end; then a real start offscreen.
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
[ "$(timeout 30 "$bin/mov" --version)" = "mov $version" ] || fail "mov --version does not say $version"
timeout 30 "$bin/mov" --help | grep -q -- --new-instance || fail "mov --help shows no usage"
"$bin/mov" --new-instance "$root/T.LIB" >"$root/mov.log" 2>&1 &
mov_pid=$!
sleep 3
kill -0 "$mov_pid" 2>/dev/null || { cat "$root/mov.log" >&2; fail "mov did not stay up offscreen"; }
kill "$mov_pid"
wait "$mov_pid" 2>/dev/null || true

# On a real X server, as the desktop starts it: the library named on the command line opens
# in its window; then the key-driven path of scripts/xvfb-check.sh on the installed program.
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
    (
        export DISPLAY=:$(head -n1 "$root/display") QT_QPA_PLATFORM=xcb
        for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
        "$bin/mov" --new-instance "$root/T.LIB" >"$root/mov-x.log" 2>&1 &
        mov_pid=$!
        opened=no
        for _ in $(seq 100); do
            if xdotool search --name '^Mov - T\.LIB$' >/dev/null 2>&1; then opened=yes; break; fi
            sleep 0.1
        done
        kill "$mov_pid" 2>/dev/null || true
        wait "$mov_pid" 2>/dev/null || true
        [ "$opened" = yes ] || { cat "$root/mov-x.log" >&2; fail "mov T.LIB on X shows no window 'Mov - T.LIB'"; }
    ) || { kill "$xvfb_pid"; exit 1; }
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    "$here/scripts/xvfb-check.sh" "$root/usr" "$root/shots" >/dev/null
else
    echo "check-deb: Xvfb, openbox or xdotool missing: mov not run on X" >&2
fi

for page in movlib textview mov; do
    [ -f "$share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
    # What man-db's indexer reads (whatis, apropos), and groff's complaints at a usual width.
    lexgrog "$share/man/man1/$page.1.gz" >/dev/null || fail "lexgrog cannot read the NAME of $page(1)"
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings on $page(1):"$'\n'"$warnings"
done
for guide in README.md README.movlib.md README.textview.md; do
    ls "$share/doc/mov/$guide"* >/dev/null 2>&1 || fail "no $guide in /usr/share/doc/mov"
done
gunzip -c "$share/man/man1/movlib.1.gz" >"$root/movlib.1"
bash "$here/tests/packaging/man_options.sh" "$bin/movlib" "$root/movlib.1"
bash "$here/tests/packaging/completion.sh" "$share/bash-completion/completions/movlib" "$bin/movlib"
for size in 16 22 24 32 48 64 128 256; do
    [ -f "$share/icons/hicolor/${size}x$size/apps/mov.png" ] || fail "no ${size}x$size icon"
done
bash "$here/tests/packaging/mime.sh" "$share/mime/packages/mov.xml" "$bin/movlib" "$here/tests/fixtures"
appstreamcli validate --no-net --pedantic "$share"/metainfo/*.metainfo.xml >/dev/null
desktop-file-validate "$share/applications/mov.desktop"
echo "check-deb: $(basename "$deb") installs and runs"
