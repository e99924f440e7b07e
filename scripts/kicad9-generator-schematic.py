#!/usr/bin/env python3
"""Writes a KiCad 9 schematic that places a surge generator symbol of a symbol library into
resistors, as placing them in KiCad 9's eeschema would: the library's symbol is cached in the
schematic and its fields are copied to each placed instance, its Sim.Params set to the level.
The n-th generator Vn drives Rn (a resistor with KiCad's own simulation model) from its OUT
pin, labelled outn, to ground on its RET pin. The library should be one KiCad 9 has written
(kicad-cli sym upgrade), so that the cache is in KiCad 9's own syntax.

usage: kicad9-generator-schematic.py LIBRARY.kicad_sym NICKNAME OUT.kicad_sch CONTROL.txt
                                     SYMBOL LEVEL OHM...
CONTROL.txt holds the text placed on the sheet (an ngspice .control block, say).
"""
import sys

from kicad9_sheet import FONT, HIDDEN, STROKE, Sheet, cached_symbol, quote, uid

# A resistor, with KiCad 7+'s simulation fields.
LIB_SYMBOLS = """		(symbol "sim:R" (pin_numbers (hide yes)) (pin_names (offset 0) (hide yes)) (exclude_from_sim no) (in_bom yes) (on_board yes)
			(property "Reference" "R" (at 2.54 0 0) {font})
			(property "Value" "R" (at -2.54 0 0) {font})
			(property "Footprint" "" (at 0 0 0) {hidden})
			(property "Datasheet" "" (at 0 0 0) {hidden})
			(property "Description" "" (at 0 0 0) {hidden})
			(property "Sim.Device" "R" (at 0 0 0) {hidden})
			(property "Sim.Pins" "1=+ 2=-" (at 0 0 0) {hidden})
			(symbol "R_0_1"
				(rectangle (start -1.016 -2.54) (end 1.016 2.54) (stroke (width 0.254) (type default)) (fill (type none)))
			)
			(symbol "R_1_1"
				(pin passive line (at 0 3.81 270) (length 1.27) (name "~" {font}) (number "1" {font}))
				(pin passive line (at 0 -3.81 90) (length 1.27) (name "~" {font}) (number "2" {font}))
			)
			(embedded_fonts no)
		)
""".format(font=FONT, hidden=HIDDEN, stroke=STROKE)


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    lib_path, nickname, out, control_path, name, level = sys.argv[1:7]
    ohms = sys.argv[7:]
    with open(lib_path, encoding="utf-8") as f:
        library = f.read()
    with open(control_path, encoding="utf-8") as f:
        control = f.read().rstrip("\n")
    cached, props = cached_symbol(library, nickname, name)
    sheet = Sheet()
    for k, ohm in enumerate(ohms):
        n = k + 1
        # The generator's pins are 5.08 mm above and below its middle, the resistor's 3.81 mm;
        # the sheet's y grows downwards.
        v, r = (101.6 + 50.8 * k, 101.6), (127 + 50.8 * k, 101.6)
        top, bottom = 91.44, 111.76
        for a, b in [((v[0], v[1] - 5.08), (v[0], top)), ((v[0], top), (r[0], top)), ((r[0], top), (r[0], r[1] - 3.81)),
                     ((v[0], v[1] + 5.08), (v[0], bottom)), ((v[0], bottom), (r[0], bottom)),
                     ((r[0], bottom), (r[0], r[1] + 3.81))]:
            sheet.wire(a, b)
        sheet.items.append(f"\t(label {quote(f'out{n}')} (at {v[0]:g} {top:g} 0) (fields_autoplaced yes)\n"
                           f"\t\t(effects (font (size 1.27 1.27)) (justify left bottom)) (uuid {quote(uid())}))\n")
        fields = []
        for key, value in props:
            if key == "Reference":
                value = f"V{n}"
            elif key == "Sim.Params":
                value = f"LEVEL={level}"
            fields.append((key, value, key in ("Reference", "Value")))
        sheet.symbol(nickname + ":" + name, f"V{n}", v, fields, "12")
        sheet.symbol("sim:R", f"R{n}", r,
                     [("Reference", f"R{n}", True), ("Value", ohm, True), ("Footprint", "", False),
                      ("Datasheet", "", False), ("Description", "", False), ("Sim.Device", "R", False),
                      ("Sim.Pins", "1=+ 2=-", False), ("Sim.Params", f"r={ohm}", False)], "12")
        sheet.ground(f"#PWR0{n}", (v[0], bottom))

    sheet.write(out, [cached], LIB_SYMBOLS, control)

if __name__ == "__main__":
    main()
