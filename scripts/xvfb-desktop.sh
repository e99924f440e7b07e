#!/bin/bash
# mov as the desktop meets it, on a real X server (Xvfb) with the openbox window manager:
# the first window size at 1x and 2x, the hints of the modal dialogs, one running copy per
# user and display (files handed over, junk ignored, a stale socket replaced,
# --new-instance), cursors set on the V/I plot by a click and a Shift+click and cleared by
# Esc, Tab round trips through the V/I Curve window with two libraries open, and a real
# dark desktop theme.
# Usage: scripts/xvfb-desktop.sh [BUILD-FOLDER]
set -euo pipefail
for tool in Xvfb openbox xdotool xwininfo xclip /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "xvfb-desktop: $tool is not installed; scripts/install-deps.sh installs it" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mov=$build/bin/mov
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Display :91 when it is free, else whichever the server finds.
if [ -e /tmp/.X91-lock ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(head -n1 "$work/display")
else
    Xvfb :91 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=:91
fi
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
for name in A B C D; do cp "$here/tests/library/data/three.lib" "$work/$name.LIB"; done

window_of() {  # TITLE: the id of the visible window with that exact title, waiting up to 10 s
    for _ in $(seq 100); do
        if id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ]; then
            echo "$id"; return 0
        fi
        sleep 0.1
    done
    return 1
}
gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
active_is() {
    for _ in $(seq 100); do
        [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
# The window with its frame lies on the screen.
fits_screen() {  # ID WHAT
    read -r sw sh < <(xdotool getdisplaygeometry)
    # xwininfo, as xdotool counts the frame's top twice under a reparenting manager.
    local info X Y WIDTH HEIGHT
    info=$(xwininfo -id "$1")
    X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    WIDTH=$(sed -n 's/.*Width: *//p' <<<"$info")
    HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
    local extents left right top bottom
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
    [ "$X" -ge "$left" ] && [ "$Y" -ge "$top" ] && [ $((X + WIDTH + right)) -le "$sw" ] &&
        [ $((Y + HEIGHT + bottom)) -le "$sh" ] ||
        fail "$2 ${WIDTH}x${HEIGHT} at $X,$Y (frame $extents) does not fit the ${sw}x${sh} screen"
    echo "$2: ${WIDTH}x${HEIGHT} at $X,$Y fits the ${sw}x${sh} screen"
}
# A modal dialog says it is one, and offers no minimise or maximise.
dialog_hints() {  # TITLE
    local id props mwm functions decorations
    id=$(window_of "$1") || fail "no dialog '$1'"
    props=$(xprop -id "$id" _NET_WM_WINDOW_TYPE _NET_WM_STATE WM_TRANSIENT_FOR _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS)
    grep -q '_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG' <<<"$props" || fail "$1 is no dialog: $props"
    grep -q '_NET_WM_STATE_MODAL' <<<"$props" || fail "$1 is not modal: $props"
    grep -q 'WM_TRANSIENT_FOR(WINDOW): window id' <<<"$props" || fail "$1 has no owner: $props"
    mwm=$(sed -n 's/^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = //p' <<<"$props")
    IFS=', ' read -r _ functions decorations _ <<<"$mwm"
    # MWM bits: functions all 0x1, minimise 0x8, maximise 0x10; decorations all 0x1,
    # minimise 0x20, maximise 0x40.
    [ $((functions & 0x19)) -eq 0 ] || fail "$1 offers minimise or maximise: functions $functions"
    [ $((decorations & 0x61)) -eq 0 ] || fail "$1 shows minimise or maximise buttons: decorations $decorations"
    ! grep -q 'MAXIMIZE' <<<"$props" || fail "the window manager lets $1 be maximised: $props"
    echo "$1: a modal dialog of its owner, no minimise or maximise in its hints"
}

# --- first start: files open in order, the About box over them
"$mov" "$work/A.LIB" "$work/B.LIB" >"$work/mov1.log" 2>&1 &
first=$!
pids+=($first)
window_of "About Mov" >/dev/null || fail "no About box at start-up"
dialog_hints "About Mov"
gone "About Mov" || fail "the About box did not close itself"
main=$(window_of "Mov - B.LIB") || fail "the last file named is not the active library"
fits_screen "$main" "main window at 1x"
ls "$XDG_RUNTIME_DIR"/mov-*.socket >/dev/null || fail "no socket in the runtime folder"

# --- the modal dialogs
active_is "Mov - B.LIB" || fail "the main window is not active"
xdotool key ctrl+d
dialog_hints "MOV Data"
xdotool key Escape
gone "MOV Data" || fail "MOV Data did not close"
active_is "Mov - B.LIB" || fail "the main window is not active after MOV Data"
xdotool key ctrl+f
dialog_hints "Find Part"
xdotool key Escape
gone "Find Part" || fail "Find Part did not close"
active_is "Mov - B.LIB" || fail "the main window is not active after Find Part"
xdotool key alt+f
sleep 0.3
xdotool key r
dialog_hints "Print Setup"
xdotool key Escape
gone "Print Setup" || fail "Print Setup did not close"

# --- a click on the V/I plot sets cursor A, Shift+click B, Esc clears them: the table
# (Ctrl+C on the plot) lists them at its top
active_is "Mov - B.LIB" || fail "the main window is not active after Print Setup"
width=$(xwininfo -id "$main" | sed -n 's/.*Width: *//p')
height=$(xwininfo -id "$main" | sed -n 's/.*Height: *//p')
# The V/I Curve window stands at the right, its plot at the top.
xdotool mousemove --window "$main" $((width * 8 / 10)) $((height / 4)) click 1
sleep 0.3
xdotool key ctrl+c
sleep 0.3
table=$(xclip -o -selection clipboard 2>/dev/null || true)
grep -q $'^Cursor A\tI ' <<<"$table" || fail "a click on the V/I plot set no cursor A: $(head -n1 <<<"$table")"
# Shift+click sets B to the right, at a higher current: the difference heads the table.
xdotool mousemove --window "$main" $((width * 9 / 10)) $((height / 4))
xdotool keydown shift click 1 keyup shift
sleep 0.3
xdotool key ctrl+c
sleep 0.3
table=$(xclip -o -selection clipboard 2>/dev/null || true)
grep -q $'^B - A\tdI [0-9]' <<<"$table" || fail "Shift+click set no cursor B: $(head -n1 <<<"$table")"
xdotool key Escape ctrl+c
sleep 0.3
table=$(xclip -o -selection clipboard 2>/dev/null || true)
grep -q '^Cursor A' <<<"$table" && fail "Esc did not clear cursor A"
echo "a click and a Shift+click on the V/I plot set cursors A and B, which Esc cleared"

# --- a second start hands its files over and ends; the running copy comes to the front
xdotool windowminimize "$main"
sleep 0.5
(cd "$work" && timeout 10 "$mov" C.LIB) || fail "the second start did not end by itself"
window_of "Mov - C.LIB" >/dev/null || fail "the running copy did not open C.LIB"
active_is "Mov - C.LIB" || fail "the running copy did not come to the front"
xprop -id "$main" _NET_WM_STATE | grep -q HIDDEN && fail "the main window is still minimised"
echo "a second start handed C.LIB to the running copy, which came to the front"

# --- a message that is not a list of paths is ignored
/usr/bin/python3 - "$(ls "$XDG_RUNTIME_DIR"/mov-*.socket)" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"MOV-OPEN-1\nrelative/D.LIB\0\0")
s.close()
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"\x00garbage\xff")
s.close()
PY
sleep 1
kill -0 "$first" 2>/dev/null || fail "the running copy died of a bad message"
xdotool search --name "D.LIB" >/dev/null 2>&1 && fail "a bad message opened a file"
[ "$(xdotool getactivewindow getwindowname)" = "Mov - C.LIB" ] || fail "a bad message changed the active library"
echo "messages that are not lists of paths were ignored"

# --- --new-instance starts a copy of its own, here at twice the scale
QT_SCALE_FACTOR=2 "$mov" --new-instance "$work/D.LIB" >"$work/mov2.log" 2>&1 &
second=$!
pids+=($second)
second_main=$(window_of "Mov - D.LIB") || fail "--new-instance did not start a copy of its own"
kill -0 "$second" 2>/dev/null || fail "the --new-instance copy ended"
fits_screen "$second_main" "main window at 2x"
kill "$second"

# --- a copy that died leaves its socket; the next start is not held up by it
kill -9 "$first"
wait "$first" 2>/dev/null || true
ls "$XDG_RUNTIME_DIR"/mov-*.socket >/dev/null || fail "the killed copy left no socket to test with"
"$mov" "$work/D.LIB" >"$work/mov3.log" 2>&1 &
third=$!
pids+=($third)
window_of "About Mov" >/dev/null || fail "a stale socket kept mov from starting"
kill -0 "$third" 2>/dev/null || fail "the start after a crash ended"
echo "a stale socket did not block the next start"

# --- the Surge tab's keys reach their fields, Ctrl+Q ends the program, and the next start
# comes back as the window was left: size, place, the Surge tab's choices
gone "About Mov" || fail "the About box did not close itself"
third_main=$(window_of "Mov - D.LIB") || fail "no main window for D.LIB"
active_is "Mov - D.LIB" || fail "the main window is not active"
xdotool windowsize "$third_main" 930 620
xdotool windowmove "$third_main" 40 30
sleep 0.5
geometry() { xwininfo -id "$1" | sed -n 's/.*\(Absolute upper-left [XY]\|Width\|Height\): *//p' | tr '\n' ' '; }
left=$(geometry "$third_main")
xdotool key alt+u        # a surge brings its tab forward
sleep 3
xdotool key alt+a Down   # the wave after 8/20: the combination wave
xdotool key alt+l ctrl+a
xdotool type --delay 20 "2000"
xdotool key alt+n Down   # 230 V AC, which enables the phase
xdotool key alt+g ctrl+a
xdotool type --delay 20 "45"
xdotool key Tab
sleep 0.3
xdotool key ctrl+q
for _ in $(seq 50); do kill -0 "$third" 2>/dev/null || break; sleep 0.1; done
kill -0 "$third" 2>/dev/null && fail "Ctrl+Q did not end the program"
ini=$XDG_CONFIG_HOME/mov.ini
for line in "Wave=cwg" "Level=2000" "Line=230ac" "Phase=45"; do
    grep -qx "$line" "$ini" || fail "the settings lack $line: the key of its label did not reach its field ($(tr '\n' ' ' <"$ini"))"
done
echo "Alt+A, Alt+L, Alt+N and Alt+G reached their fields; Ctrl+Q ended the program"
"$mov" "$work/D.LIB" >"$work/mov4.log" 2>&1 &
fourth=$!
pids+=($fourth)
gone "About Mov" || true
fourth_main=$(window_of "Mov - D.LIB") || fail "the restart shows no D.LIB"
sleep 0.5
back=$(geometry "$fourth_main")
[ "$back" = "$left" ] || fail "the window came back as $back, not as left: $left"
echo "the restart brought the window back as it was left: $back"
kill "$fourth"
# --- Tab round trips between a library window and the V/I Curve window come back to the
# active library window, whichever was opened first, and leave it active
"$mov" "$work/A.LIB" "$work/B.LIB" >"$work/mov5.log" 2>&1 &
fifth=$!
pids+=($fifth)
gone "About Mov" || true
window_of "Mov - B.LIB" >/dev/null || fail "the fifth start shows no B.LIB"
active_is "Mov - B.LIB" || fail "B.LIB is not active at the fifth start"
for _ in $(seq 60); do xdotool key Tab; sleep 0.05; done
active_is "Mov - B.LIB" || fail "Tab round trips made $(xdotool getactivewindow getwindowname) active, not B.LIB"
xdotool key F6
active_is "Mov - A.LIB" || fail "F6 did not step to A.LIB"
for _ in $(seq 60); do xdotool key shift+Tab; sleep 0.05; done
active_is "Mov - A.LIB" || fail "Shift+Tab round trips made $(xdotool getactivewindow getwindowname) active, not A.LIB"
echo "Tab and Shift+Tab went round the V/I Curve window and back to the active library window"
kill "$fifth"
# --- a real dark desktop theme (GTK's dark Adwaita through Qt's GTK platform theme) turns
# the program dark; the list stays a white sheet with black and grey names
if [ -e "$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)/platformthemes/libqgtk3.so" ]; then
    QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark "$build/bin/mov_screenshots" --expect-dark \
        "$work/dark" "$work/A.LIB" >"$work/dark.log" 2>&1 || { cat "$work/dark.log" >&2; fail "not dark, or the list not legible"; }
    grep '^theme:' "$work/dark.log"
else
    echo "SKIP: no GTK platform theme for Qt (Debian package qt6-gtk-platformtheme)"
fi
echo "all desktop checks passed"
