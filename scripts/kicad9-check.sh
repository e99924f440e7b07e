#!/usr/bin/env bash
# End-to-end check with KiCad 9 and ngspice 46 (the root of scripts/newest-tools.sh),
# headless: kicad-cli reads the symbol library exported by movlib (plots every symbol and
# saves the library in its own format), turns a schematic that places two of the symbols
# into a SPICE netlist whose include, subcircuit lines and pin order come from the symbols'
# Sim.* fields (the same netlist with KiCad 6's Spice_* fields pointing elsewhere), and that
# netlist, run in ngspice 46, gives at every point of a 0 to 220 V
# sweep the current `ngspice -b` gives on the library itself, in ngspice 39 and 46.
# A part named with a byte above 127 is run as well: KiCad 9 writes its name in UTF-8
# while the library holds Latin-1, and ngspice 46 refuses the library.
#
# usage: scripts/kicad9-check.sh BUILD_DIR [WORK_DIR]
# Needs what newest-tools.sh needs (root, debootstrap, the Debian mirror) unless the root is
# cached, python3 and Debian 12's ngspice. kicad-cli runs with a HOME of its own. Exit
# status 0 when all agree, 1 otherwise, with KiCad's or ngspice's own words.
set -euo pipefail

build=${1:?usage: kicad9-check.sh BUILD_DIR [WORK_DIR]}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=${2:-}
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/mov-kicad9.XXXXXX)
    keep=${KEEP:-}
else
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    keep=1
fi
cleanup() { [ -n "$keep" ] || rm -rf "$work"; }
trap cleanup EXIT
fail() {
    echo "kicad9-check: $*" >&2
    exit 1
}
for tool in python3 ngspice; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

bin=$("$here/newest-tools.sh" --bin) || fail "the KiCad 9 and ngspice 46 root is not there"
kicad_cli=$bin/kicad-cli
ngspice46=$bin/ngspice
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
       XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"
export MOV_NEWEST_BINDS="$work $build"

# kicad STEP LOG ARGS...: kicad-cli, failing with its own words.
kicad() {
    local step=$1 log=$2
    shift 2
    (cd "$proj" && "$kicad_cli" "$@") >"$log" 2>&1 || fail "KiCad 9 could not $step: $(cat "$log")"
}

volts=220
proj=$work/project
mkdir -p "$proj"
movlib=$build/bin/movlib
"$movlib" add "$proj/PARTS.LIB" --name MOV220 >/dev/null
"$movlib" add "$proj/PARTS.LIB" --name "Bob's_part" --v1 150 --v2 250 --i2 50 >/dev/null
"$movlib" export "$proj/PARTS.LIB" --kicad "$proj/exported.kicad_sym"

# KiCad 9 reads the library: a plot of each symbol, and the library saved in its format.
mkdir -p "$work/svg"
kicad "plot the exported symbols" "$work/plot.log" sym export svg -o "$work/svg" "$proj/exported.kicad_sym"
plots=$(find "$work/svg" -name '*.svg' | wc -l)
[ "$plots" -eq 2 ] || fail "KiCad 9 plotted $plots symbols, not 2: $(cat "$work/plot.log")"
kicad "read the exported library" "$work/upgrade.log" sym upgrade -o "$proj/mov.kicad_sym" "$proj/exported.kicad_sym"
for field in '"Sim.Library" "'"$proj"'/PARTS.LIB"' '"Sim.Name" "MOV220"' '"Sim.Name" "Bob'"'"'s_part"' '"Sim.Pins" "1=1 2=7"'; do
    grep -qF "(property $field" "$proj/mov.kicad_sym" || fail "the library KiCad 9 saved lost (property $field"
done
echo "kicad9-check: KiCad 9 read the library: $plots symbols plotted, saved as $(grep -m1 -o '(version [0-9]*)' "$proj/mov.kicad_sym")"

# A schematic with both symbols, each across a source of its own, the second upside down.
cat > "$proj/sym-lib-table" <<'TABLE'
(sym_lib_table
  (version 7)
  (lib (name "mov")(type "KiCad")(uri "${KIPRJMOD}/mov.kicad_sym")(options "")(descr "exported by movlib"))
)
TABLE
echo '{}' > "$proj/check.kicad_pro"
step=$(python3 -c "print($volts / 440)")
cat > "$work/control.txt" <<CONTROL
.control
dc V1 0 $volts $step
let imov = -i(v1)
wrdata $work/kicad-rv1.txt imov
dc V2 0 $volts $step
let imov = -i(v2)
wrdata $work/kicad-rv2.txt imov
.endc
CONTROL
python3 "$here/kicad9-schematic.py" "$proj/mov.kicad_sym" mov "$proj/check.kicad_sch" "$work/control.txt" \
    MOV220 "Bob's_part"
kicad "write a SPICE netlist" "$work/netlist.log" sch export netlist --format spice -o "$proj/check.cir" "$proj/check.kicad_sch"
netlist=$proj/check.cir
for line in ".include \"$proj/PARTS.LIB\"" "XRV1 Net-_V1-+_ GND MOV220" "XRV2 GND Net-_V2-+_ Bob's_part"; do
    grep -qxF "$line" "$netlist" || fail "KiCad 9's netlist lacks the line '$line':
$(cat "$netlist")"
done
echo "kicad9-check: KiCad 9's netlist: $(grep '^XRV1 ' "$netlist"), $(grep '^XRV2 ' "$netlist")"
# It comes from the Sim.* fields: with KiCad 6's Spice_* fields pointing elsewhere, the
# netlist stays the same.
mkdir -p "$work/spoiled"
cp "$proj/sym-lib-table" "$proj/check.kicad_pro" "$work/spoiled/"
sed -e 's|(property "Spice_Model" "[^"]*"|(property "Spice_Model" "ELSEWHERE"|' \
    -e 's|(property "Spice_Lib_File" "[^"]*"|(property "Spice_Lib_File" "/nonexistent/OTHER.LIB"|' \
    -e 's|(property "Spice_Node_Sequence" "1 2"|(property "Spice_Node_Sequence" "2 1"|' \
    "$proj/mov.kicad_sym" > "$work/spoiled/mov.kicad_sym"
[ "$(grep -c -e '"ELSEWHERE"' -e 'OTHER.LIB' -e '"2 1"' "$work/spoiled/mov.kicad_sym")" -eq 6 ] ||
    fail "the Spice_* fields of the library KiCad 9 saved are not where they were"
python3 "$here/kicad9-schematic.py" "$work/spoiled/mov.kicad_sym" mov "$work/spoiled/check.kicad_sch" \
    "$work/control.txt" MOV220 "Bob's_part"
(proj=$work/spoiled && kicad "write a SPICE netlist" "$work/spoiled.log" sch export netlist --format spice \
    -o "$work/spoiled/check.cir" "$work/spoiled/check.kicad_sch")
sort "$netlist" > "$work/netlist.sorted"
sort "$work/spoiled/check.cir" > "$work/spoiled.sorted"
cmp -s "$work/netlist.sorted" "$work/spoiled.sorted" ||
    fail "KiCad 9 took KiCad 6's Spice_* fields: $(diff "$work/netlist.sorted" "$work/spoiled.sorted")"
(cd "$proj" && timeout 120 "$ngspice46" -b check.cir) >"$work/kicad-run.log" 2>&1 ||
    fail "ngspice 46 could not run KiCad 9's netlist: $(tail -5 "$work/kicad-run.log")"

# The same parts and sweeps in ngspice -b on the library, in ngspice 39 and 46.
for n in 1 2; do
    part=$([ $n = 1 ] && echo MOV220 || echo "Bob's_part")
    cat > "$work/batch$n.cir" <<DECK
* $part across a swept source
.include $proj/PARTS.LIB
V1 in 0 DC 0
X1 in 0 $part
.control
dc V1 0 $volts $step
let imov = -i(v1)
wrdata $work/batch39-rv$n.txt imov
quit
.endc
.end
DECK
    sed "s|batch39-rv|batch46-rv|" "$work/batch$n.cir" > "$work/batch46-$n.cir"
    timeout 120 ngspice -b "$work/batch$n.cir" >"$work/batch39-$n.log" 2>&1 ||
        fail "ngspice 39 -b failed: $(tail -5 "$work/batch39-$n.log")"
    (cd "$work" && timeout 120 "$ngspice46" -b "$work/batch46-$n.cir") >"$work/batch46-$n.log" 2>&1 ||
        fail "ngspice 46 -b failed: $(tail -5 "$work/batch46-$n.log")"
    echo "RV$n ($part):"
    python3 "$here/compare-sweeps.py" "$volts" "KiCad 9 + ngspice 46=$work/kicad-rv$n.txt" \
        "ngspice 39 -b=$work/batch39-rv$n.txt" "ngspice 46 -b=$work/batch46-rv$n.txt" ||
        fail "the currents of RV$n differ"
done

# A part named with a byte above 127: what KiCad 9 and ngspice 46 make of it.
names=$work/names
mkdir -p "$names"
"$movlib" add "$names/NAMES.LIB" --name "M$(printf '\xc3\xbc')LLER" >/dev/null 2>&1
"$movlib" export "$names/NAMES.LIB" --kicad "$names/exported.kicad_sym" 2>"$work/names-export.log"
grep -q "M.LLER" "$work/names-export.log" || fail "movlib's KiCad export did not warn about MüLLER: $(cat "$work/names-export.log")"
proj=$names
kicad "read the library of the Latin-1 name" "$work/names-upgrade.log" sym upgrade -o "$names/mov.kicad_sym" "$names/exported.kicad_sym"
cp "$work/project/sym-lib-table" "$work/project/check.kicad_pro" "$names/"
printf '.control\nop\n.endc\n' > "$work/names-control.txt"
python3 "$here/kicad9-schematic.py" "$names/mov.kicad_sym" mov "$names/check.kicad_sch" "$work/names-control.txt" \
    "M$(printf '\xc3\xbc')LLER"
kicad "write the netlist of the Latin-1 name" "$work/names-netlist.log" sch export netlist --format spice \
    -o "$names/check.cir" "$names/check.kicad_sch"
grep -qxF "XRV1 Net-_V1-+_ GND M$(printf '\xc3\xbc')LLER" "$names/check.cir" ||
    fail "KiCad 9 wrote the Latin-1 name otherwise than in UTF-8: $(grep XRV1 "$names/check.cir")"
if (cd "$names" && timeout 120 "$ngspice46" -b check.cir) >"$work/names-run.log" 2>&1; then
    fail "ngspice 46 ran a library holding a Latin-1 name; the warnings say it cannot"
fi
grep -q "UTF-8 syntax error" "$work/names-run.log" ||
    fail "ngspice 46 refused the Latin-1 name otherwise than expected: $(head -5 "$work/names-run.log")"
echo "kicad9-check: a Latin-1 name: KiCad 9 writes it in UTF-8 without a word; ngspice 46 refuses the library: $(grep -m1 'UTF-8' "$work/names-run.log")"
echo "kicad9-check: passed"
