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
import sys

from kicad9_sheet import FONT, HIDDEN, STROKE, Sheet, cached_symbol

# The voltage source, with KiCad 7+'s simulation fields.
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
""".format(font=FONT, hidden=HIDDEN, stroke=STROKE)


def main():
    lib_path, nickname, out, control_path = sys.argv[1:5]
    names = sys.argv[5:]
    if not names:
        sys.exit(__doc__)
    with open(lib_path, encoding="utf-8") as f:
        library = f.read()
    with open(control_path, encoding="utf-8") as f:
        control = f.read().rstrip("\n")

    sheet, cached = Sheet(), []
    for k, name in enumerate(names):
        text, props = cached_symbol(library, nickname, name)
        cached.append(text)
        dx = 50.8 * k
        rv, v, g = (101.6 + dx, 101.6), (127 + dx, 101.6), (114.3 + dx, 111.76)
        # Upright, pin 1 is at the top (the source's + side); the second part is turned round.
        upside_down = k == 1
        top, bottom = (rv[0], rv[1] - 3.81), (rv[0], rv[1] + 3.81)
        for a, b in [(top, (rv[0], 91.44)), ((rv[0], 91.44), (v[0], 91.44)), ((v[0], 91.44), (v[0], 96.52)),
                     (bottom, (rv[0], g[1])), ((rv[0], g[1]), g), (g, (v[0], g[1])), ((v[0], g[1]), (v[0], 106.68))]:
            sheet.wire(a, b)
        n = k + 1
        sheet.symbol(nickname + ":" + name, f"RV{n}", rv,
                     [(key, f"RV{n}" if key == "Reference" else value, key in ("Reference", "Value"))
                      for key, value in props], "12", 180 if upside_down else 0)
        sheet.symbol("sim:VDC", f"V{n}", v,
                     [("Reference", f"V{n}", True), ("Value", "0", True), ("Footprint", "", False),
                      ("Datasheet", "", False), ("Description", "", False), ("Sim.Device", "V", False),
                      ("Sim.Type", "DC", False), ("Sim.Pins", "1=+ 2=-", False), ("Sim.Params", "dc=0", False)], "12")
        sheet.ground(f"#PWR0{n}", g)

    sheet.write(out, cached, LIB_SYMBOLS, control)


if __name__ == "__main__":
    main()
