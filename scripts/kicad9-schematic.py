#!/usr/bin/env python3
"""Writes a KiCad 9 schematic that places symbols of a symbol library, each across a DC
voltage source of its own, as placing them in KiCad 9's eeschema would: the library's symbol
is cached in the schematic and its fields are copied to the placed instance. The library
should be one KiCad 9 has written (kicad-cli sym upgrade), so that the cache is in KiCad 9's
own syntax. The n-th symbol is RVn across Vn; the second one is placed upside down, so its
pin 2 meets the source's + side.

usage: kicad9-schematic.py LIBRARY.kicad_sym NICKNAME OUT.kicad_sch CONTROL.txt SYMBOL...
CONTROL.txt holds the text placed on the sheet (an ngspice .control block, say).
"""
import importlib.util
import os
import sys
import uuid

_spec = importlib.util.spec_from_file_location(
    "kicad_schematic", os.path.join(os.path.dirname(os.path.abspath(__file__)), "kicad-schematic.py"))
_ks = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_ks)
find_symbol, quote = _ks.find_symbol, _ks.quote

FONT = "(effects (font (size 1.27 1.27)))"
HIDDEN = "(effects (font (size 1.27 1.27)) (hide yes))"
STROKE = "(stroke (width 0) (type default))"

# The voltage source and ground, with KiCad 7+'s simulation fields.
LIB_SYMBOLS = """		(symbol "sim:VDC" (pin_numbers (hide yes)) (pin_names (offset 0) (hide yes)) (exclude_from_sim no) (in_bom yes) (on_board yes)
			(property "Reference" "V" (at 3.81 0 0) {font})
			(property "Value" "VDC" (at 3.81 -2.54 0) {font})
			(property "Footprint" "" (at 0 0 0) {hidden})
			(property "Datasheet" "" (at 0 0 0) {hidden})
			(property "Description" "" (at 0 0 0) {hidden})
			(property "Sim.Device" "V" (at 0 0 0) {hidden})
			(property "Sim.Type" "DC" (at 0 0 0) {hidden})
			(property "Sim.Pins" "1=+ 2=-" (at 0 0 0) {hidden})
			(symbol "VDC_0_1"
				(circle (center 0 0) (radius 2.54) (stroke (width 0.254) (type default)) (fill (type none)))
			)
			(symbol "VDC_1_1"
				(pin passive line (at 0 5.08 270) (length 2.54) (name "+" {font}) (number "1" {font}))
				(pin passive line (at 0 -5.08 90) (length 2.54) (name "-" {font}) (number "2" {font}))
			)
			(embedded_fonts no)
		)
		(symbol "sim:GND" (power) (pin_names (offset 0)) (exclude_from_sim no) (in_bom yes) (on_board yes)
			(property "Reference" "#PWR" (at 0 -6.35 0) {hidden})
			(property "Value" "GND" (at 0 -3.81 0) {font})
			(property "Footprint" "" (at 0 0 0) {hidden})
			(property "Datasheet" "" (at 0 0 0) {hidden})
			(property "Description" "" (at 0 0 0) {hidden})
			(symbol "GND_0_1"
				(polyline (pts (xy 0 0) (xy 0 -1.27) (xy 1.27 -1.27) (xy 0 -2.54) (xy -1.27 -1.27) (xy 0 -1.27)) {stroke} (fill (type none)))
			)
			(symbol "GND_1_1"
				(pin power_in line (at 0 0 270) (length 0) (hide yes) (name "GND" {font}) (number "1" {font}))
			)
			(embedded_fonts no)
		)
""".format(font=FONT, hidden=HIDDEN, stroke=STROKE)


def uid():
    return str(uuid.uuid4())


def main():
    lib_path, nickname, out, control_path = sys.argv[1:5]
    names = sys.argv[5:]
    if not names:
        sys.exit(__doc__)
    with open(lib_path, encoding="utf-8") as f:
        library = f.read()
    with open(control_path, encoding="utf-8") as f:
        control = f.read().rstrip("\n")
    sheet = uid()

    cached, items, placed = [], [], []

    def symbol(lib_id, ref, at, angle, fields, pins):
        lines = [f"\t(symbol (lib_id {quote(lib_id)}) (at {at[0]:g} {at[1]:g} {angle}) (unit 1)",
                 "\t\t(exclude_from_sim no) (in_bom yes) (on_board yes) (dnp no)", f"\t\t(uuid {quote(uid())})"]
        for key, value, shown in fields:
            lines.append(f"\t\t(property {quote(key)} {quote(value)} (at {at[0]:g} {at[1]:g} 0) "
                         f"{FONT if shown else HIDDEN})")
        lines += [f"\t\t(pin {quote(n)} (uuid {quote(uid())}))" for n in pins]
        lines.append(f"\t\t(instances (project \"check\" (path \"/{sheet}\" (reference {quote(ref)}) (unit 1))))")
        placed.append("\n".join(lines) + "\n\t)\n")

    def wire(a, b):
        items.append(f"\t(wire (pts (xy {a[0]:g} {a[1]:g}) (xy {b[0]:g} {b[1]:g})) {STROKE} (uuid {quote(uid())}))\n")

    for k, name in enumerate(names):
        text, props = find_symbol(library, name)
        cached.append("\t\t" + text.replace("(symbol " + quote(name), "(symbol " + quote(nickname + ":" + name), 1)
                      .replace("\n", "\n\t"))
        dx = 50.8 * k
        rv, v, g = (101.6 + dx, 101.6), (127 + dx, 101.6), (114.3 + dx, 111.76)
        # Upright, pin 1 is at the top (the source's + side); the second part is turned round.
        upside_down = k == 1
        top, bottom = (rv[0], rv[1] - 3.81), (rv[0], rv[1] + 3.81)
        for a, b in [(top, (rv[0], 91.44)), ((rv[0], 91.44), (v[0], 91.44)), ((v[0], 91.44), (v[0], 96.52)),
                     (bottom, (rv[0], g[1])), ((rv[0], g[1]), g), (g, (v[0], g[1])), ((v[0], g[1]), (v[0], 106.68))]:
            wire(a, b)
        n = k + 1
        symbol(nickname + ":" + name, f"RV{n}", rv, 180 if upside_down else 0,
               [(key, f"RV{n}" if key == "Reference" else value, key in ("Reference", "Value")) for key, value in props],
               "12")
        symbol("sim:VDC", f"V{n}", v, 0,
               [("Reference", f"V{n}", True), ("Value", "0", True), ("Footprint", "", False), ("Datasheet", "", False),
                ("Description", "", False), ("Sim.Device", "V", False), ("Sim.Type", "DC", False),
                ("Sim.Pins", "1=+ 2=-", False), ("Sim.Params", "dc=0", False)], "12")
        symbol("sim:GND", f"#PWR0{n}", g, 0,
               [("Reference", f"#PWR0{n}", False), ("Value", "GND", True), ("Footprint", "", False),
                ("Datasheet", "", False), ("Description", "", False)], "1")

    items.append(f"\t(text {quote(control)} (exclude_from_sim no) (at 101.6 60 0)\n"
                 f"\t\t(effects (font (size 1.27 1.27)) (justify left bottom)) (uuid {quote(uid())}))\n")
    sch = ("(kicad_sch\n\t(version 20250114)\n\t(generator \"eeschema\")\n\t(generator_version \"9.0\")\n"
           f"\t(uuid {quote(sheet)})\n\t(paper \"A4\")\n\t(lib_symbols\n" + "\n".join(cached) + "\n" + LIB_SYMBOLS
           + "\t)\n" + "".join(items) + "".join(placed)
           + "\t(sheet_instances (path \"/\" (page \"1\")))\n\t(embedded_fonts no)\n)\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write(sch)


if __name__ == "__main__":
    main()
