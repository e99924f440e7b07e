#!/usr/bin/env bash
# End-to-end check with Debian's KiCad 6: eeschema loads a symbol library exported by
# movlib (its symbol chooser counts the symbols), a schematic that places that symbol across
# a voltage source simulates in KiCad's own ngspice, and the current at every point of a 0
# to 220 V sweep equals what `ngspice -b` gives for the same part. Then a schematic with the
# exported combination-wave generator's symbol across the part: its 2 kV surge in KiCad's
# simulator agrees with the same circuit in `ngspice -b` within 0.5 %.
#
# usage: scripts/kicad-check.sh BUILD_DIR [WORK_DIR]
# Needs eeschema (the kicad package, without recommends), Xvfb, openbox, xdotool, python3
# and ngspice. Runs on display :93 (the next free one up to :99 when :93 is taken;
# MOV_KICAD_DISPLAY overrides) with a HOME of its own,
# so the user's KiCad settings are never read or touched. Exit status 0 when the currents
# agree, 1 when they do not or a step fails; screenshots of a failure go to WORK_DIR.
set -euo pipefail

build=${1:?usage: kicad-check.sh BUILD_DIR [WORK_DIR]}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# :93 unless another run holds it, so that two checks on one machine do not meet.
display=${MOV_KICAD_DISPLAY:-}
if [ -z "$display" ]; then
    for n in 93 94 95 96 97 98 99; do
        [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
    done
    [ -n "$display" ] || { echo "kicad-check: displays :93 to :99 are all in use" >&2; exit 1; }
fi
work=${2:-}
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/mov-kicad.XXXXXX)
    keep=${KEEP:-}
else
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    keep=1
fi
volts=220
part=MOV220

for tool in eeschema Xvfb openbox xdotool python3 ngspice; do
    command -v "$tool" >/dev/null || { echo "kicad-check: $tool is not installed" >&2; exit 1; }
done

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "kicad-check: $*" >&2
    if command -v xwd >/dev/null && command -v xwdtopnm >/dev/null && command -v pnmtopng >/dev/null; then
        DISPLAY=$display xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng > "$work/failure.png" 2>/dev/null &&
            echo "kicad-check: screen at the failure: $work/failure.png" >&2
        keep=1
    fi
    windows >&2 || true
    exit 1
}

windows() {
    DISPLAY=$display xdotool search --name . 2>/dev/null | while read -r w; do
        name=$(DISPLAY=$display xdotool getwindowname "$w" 2>/dev/null || true)
        [ -n "$name" ] && echo "window: $name"
    done
}

# wait_for SECONDS COMMAND...: until the command succeeds.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.5
    done
}

window_named() { DISPLAY=$display xdotool search --name "$1" >/dev/null 2>&1; }

# The part, its library and the symbols, as a user makes them.
proj=$work/project
mkdir -p "$proj" "$work/home/.config/kicad/6.0"
"$build/bin/movlib" add "$proj/PARTS.LIB" --name "$part" >/dev/null
# Names KiCad must hold as they are: quotes and the dialog's longest beside the part, and
# Latin-1 in a library of its own (ngspice 39 refuses an included file that is not UTF-8).
long=$(printf 'L%.0s' $(seq 1 255))
for name in "Bob's_part" "$long"; do
    "$build/bin/movlib" add "$proj/PARTS.LIB" --name "$name" >/dev/null
done
"$build/bin/movlib" add "$proj/NAMES.LIB" --name "R$(printf '\xc3\xa9')sistance_$(printf '\xc2\xb5')" >/dev/null
"$build/bin/movlib" export "$proj/NAMES.LIB" --kicad "$proj/names.kicad_sym"
"$build/bin/movlib" export "$proj/PARTS.LIB" --kicad "$proj/mov.kicad_sym"

# KiCad's first start asks where to keep its settings unless they exist, and its symbol
# chooser asks about global library tables unless those exist.
cfg=$work/home/.config/kicad/6.0
echo '{}' > "$cfg/kicad_common.json"
printf '(sym_lib_table\n)\n' > "$cfg/sym-lib-table"
printf '(fp_lib_table\n)\n' > "$cfg/fp-lib-table"
cat > "$proj/sym-lib-table" <<'TABLE'
(sym_lib_table
  (lib (name "mov")(type "KiCad")(uri "${KIPRJMOD}/mov.kicad_sym")(options "")(descr "exported by movlib"))
  (lib (name "names")(type "KiCad")(uri "${KIPRJMOD}/names.kicad_sym")(options "")(descr "exported by movlib"))
)
TABLE
echo '{}' > "$proj/check.kicad_pro"
data=$work/kicad-sweep.txt
python3 "$here/kicad-schematic.py" "$proj/mov.kicad_sym" mov "$part" "$volts" "$proj/check.kicad_sch" "$data"

# An X server and a window manager of our own; never someone else's server.
if [ -e "/tmp/.X${display#:}-lock" ]; then
    echo "kicad-check: display $display is in use; set MOV_KICAD_DISPLAY to a free one" >&2
    exit 1
fi
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=($xvfb)
wait_for 20 env DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start on $display"
kill -0 "$xvfb" 2>/dev/null || { echo "kicad-check: Xvfb ended: $(cat "$work/xvfb.log")" >&2; exit 1; }
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
       XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# open_in_eeschema SCHEMATIC: eeschema shows it, asking nothing.
open_in_eeschema() {
    (cd "$proj" && exec env DISPLAY="$display" eeschema "$1") >"$work/eeschema.log" 2>&1 &
    eeschema_pid=$!
    pids+=($eeschema_pid)
    wait_for 90 window_named "Schematic Editor" || fail "eeschema showed no schematic editor"
    sleep 2
    # Any other window now is a question or an error (a library that did not load, say).
    others=$(windows | grep -v -e '^window: eeschema$' -e 'Schematic Editor$' || true)
    [ -z "$others" ] || fail "eeschema asked or complained: $others"
    editor=$(DISPLAY=$display xdotool search --name "Schematic Editor" | head -1)
}

close_eeschema() {
    kill "$eeschema_pid" 2>/dev/null || true
    wait "$eeschema_pid" 2>/dev/null || true
    wait_for 15 sh -c "! DISPLAY=$display xdotool search --name 'Schematic Editor' >/dev/null 2>&1" ||
        fail "eeschema did not close"
}

open_simulator() {
    DISPLAY=$display xdotool windowactivate --sync "$editor" 2>/dev/null || true
    # Inspect > Simulator, the menu's last item.
    DISPLAY=$display xdotool key --clearmodifiers alt+i
    sleep 1
    DISPLAY=$display xdotool key Up Return
    wait_for 15 window_named "Spice Simulator"
}

# simulate DATA ROWS: KiCad's simulator runs the open schematic until DATA holds ROWS lines.
simulate() {
    local data=$1 want=$2
    open_simulator || open_simulator || fail "the simulator did not open"
    simulator=$(DISPLAY=$display xdotool search --name "Spice Simulator" | head -1)
    DISPLAY=$display xdotool windowactivate --sync "$simulator" 2>/dev/null || true
    DISPLAY=$display xdotool windowsize --sync "$simulator" 1200 800
    sleep 2
    rows() { [ -f "$data" ] && [ "$(wc -l < "$data")" -ge "$want" ]; }
    run_simulation() {
        # The toolbar's first button, Run/Stop Simulation.
        DISPLAY=$display xdotool mousemove --window "$simulator" 87 50 click 1
        wait_for 60 rows
    }
    run_simulation || run_simulation || fail "KiCad's simulation wrote nothing to $data"
    sleep 1
}

open_in_eeschema check.kicad_sch

# eeschema reads the exported library: its symbol chooser (the A key over the sheet) loads
# every library of the table and counts the symbols, or shows "Load Error".
DISPLAY=$display xdotool windowactivate --sync "$editor" 2>/dev/null || true
DISPLAY=$display xdotool mousemove --window "$editor" 800 500
DISPLAY=$display xdotool key a
wait_for 60 window_named "Choose Symbol|Load Error" || fail "the symbol chooser did not open"
window_named "Load Error" && fail "eeschema could not load the exported library"
chooser=$(windows | grep 'Choose Symbol' || true)
[ "$chooser" = "window: Choose Symbol (4 items loaded)" ] || fail "the chooser read other than the 4 symbols: $chooser"
echo "kicad-check: eeschema loaded the library: ${chooser#window: }"
DISPLAY=$display xdotool key Escape
wait_for 15 sh -c "! DISPLAY=$display xdotool search --name 'Choose Symbol' >/dev/null 2>&1" ||
    fail "the symbol chooser did not close"
simulate "$data" 441
close_eeschema

# The same part and sweep in ngspice -b, compared point by point.
cat > "$work/batch.cir" <<DECK
* $part across a swept source
.include $proj/PARTS.LIB
V1 in 0 DC 0
X1 in 0 $part
.control
dc V1 0 $volts $(python3 -c "print($volts / 440)")
let imov = -i(v1)
wrdata $work/batch-sweep.txt imov
quit
.endc
.end
DECK
timeout 120 ngspice -b "$work/batch.cir" >"$work/batch.log" 2>&1 || fail "ngspice -b failed: $(tail -5 "$work/batch.log")"
python3 "$here/compare-sweeps.py" "$volts" "KiCad 6=$data" "ngspice 39 -b=$work/batch-sweep.txt" ||
    fail "the currents differ"

# A surge generator's symbol: SURGE_CWG at 2 kV across the part, 100 us in KiCad's
# simulator against the same circuit in ngspice -b. A surge needs the part's simulation
# form, as a user exports it for simulating.
"$build/bin/movlib" export --generators -o "$proj/surge-generators.lib" --kicad "$proj/surge.kicad_sym"
{
    "$build/bin/movlib" export "$proj/PARTS.LIB" --spice sim &&
        "$build/bin/movlib" export "$proj/PARTS.LIB" --kicad "$proj/mov-sim.kicad_sym" --sim-form
} 2>"$work/export.log" || fail "movlib export failed: $(cat "$work/export.log")"
cat > "$proj/sym-lib-table" <<'TABLE'
(sym_lib_table
  (lib (name "mov")(type "KiCad")(uri "${KIPRJMOD}/mov.kicad_sym")(options "")(descr "exported by movlib"))
  (lib (name "movsim")(type "KiCad")(uri "${KIPRJMOD}/mov-sim.kicad_sym")(options "")(descr "exported by movlib"))
  (lib (name "surge")(type "KiCad")(uri "${KIPRJMOD}/surge.kicad_sym")(options "")(descr "exported by movlib"))
)
TABLE
level=2000
wave=$work/kicad-surge.txt
python3 "$here/kicad-schematic.py" "$proj/mov-sim.kicad_sym" movsim "$part" "$volts" "$proj/surge.kicad_sch" "$wave" \
    "$proj/surge.kicad_sym" surge SURGE_CWG "$level"
open_in_eeschema surge.kicad_sch
simulate "$wave" 200
close_eeschema
cat > "$work/surge.cir" <<DECK
* $part in SURGE_CWG at $level V
.include $proj/PARTS_sim.LIB
.include $proj/surge-generators.lib
XV1 surge 0 SURGE_CWG LEVEL=$level
X1 surge 0 $part
.control
tran 10n 100u 0 50n
wrdata $work/batch-surge.txt v(surge)
quit
.endc
.end
DECK
timeout 120 ngspice -b "$work/surge.cir" >"$work/surge.log" 2>&1 || fail "ngspice -b failed: $(tail -5 "$work/surge.log")"
python3 - "$wave" "$work/batch-surge.txt" <<'PY' || fail "the surges differ"
import sys
def wave(path):
    return [tuple(map(float, l.split()[:2])) for l in open(path) if l.strip()]
def at(w, t):
    for (t0, v0), (t1, v1) in zip(w, w[1:]):
        if t0 <= t <= t1:
            return v0 + (v1 - v0) * (t - t0) / (t1 - t0) if t1 > t0 else v1
    return float("nan")
kicad, batch = wave(sys.argv[1]), wave(sys.argv[2])
peaks = [max(w, key=lambda p: p[1]) for w in (kicad, batch)]
print(f"kicad-check: clamp {peaks[0][1]:.1f} V at {peaks[0][0] * 1e6:.2f} us in KiCad 6, "
      f"{peaks[1][1]:.1f} V at {peaks[1][0] * 1e6:.2f} us in ngspice -b")
ok = abs(peaks[0][1] - peaks[1][1]) <= 0.005 * peaks[1][1] and peaks[1][1] > 0
for t in (2e-6, 10e-6, 30e-6, 80e-6):
    a, b = at(kicad, t), at(batch, t)
    ok = ok and abs(a - b) <= 0.005 * peaks[1][1]
    print(f"kicad-check: at {t * 1e6:g} us {a:.2f} V and {b:.2f} V")
sys.exit(0 if ok else 1)
PY
echo "kicad-check: passed"
