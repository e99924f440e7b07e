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

# A resistor and ground, with KiCad 7+'s simulation fields.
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
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    lib_path, nickname, out, control_path, name, level = sys.argv[1:7]
    ohms = sys.argv[7:]
    with open(lib_path, encoding="utf-8") as f:
        library = f.read()
    with open(control_path, encoding="utf-8") as f:
        control = f.read().rstrip("\n")
    sheet = uid()
    text, props = find_symbol(library, name)
    cached = "\t\t" + text.replace("(symbol " + quote(name), "(symbol " + quote(nickname + ":" + name), 1) \
        .replace("\n", "\n\t")
    items, placed = [], []

    def symbol(lib_id, ref, at, fields, pins):
        lines = [f"\t(symbol (lib_id {quote(lib_id)}) (at {at[0]:g} {at[1]:g} 0) (unit 1)",
                 "\t\t(exclude_from_sim no) (in_bom yes) (on_board yes) (dnp no)", f"\t\t(uuid {quote(uid())})"]
        for key, value, shown in fields:
            lines.append(f"\t\t(property {quote(key)} {quote(value)} (at {at[0]:g} {at[1]:g} 0) "
                         f"{FONT if shown else HIDDEN})")
        lines += [f"\t\t(pin {quote(n)} (uuid {quote(uid())}))" for n in pins]
        lines.append(f"\t\t(instances (project \"check\" (path \"/{sheet}\" (reference {quote(ref)}) (unit 1))))")
        placed.append("\n".join(lines) + "\n\t)\n")

    def wire(a, b):
        items.append(f"\t(wire (pts (xy {a[0]:g} {a[1]:g}) (xy {b[0]:g} {b[1]:g})) {STROKE} (uuid {quote(uid())}))\n")

    for k, ohm in enumerate(ohms):
        n = k + 1
        # The generator's pins are 5.08 mm above and below its middle, the resistor's 3.81 mm;
        # the sheet's y grows downwards.
        v, r = (101.6 + 50.8 * k, 101.6), (127 + 50.8 * k, 101.6)
        top, bottom = 91.44, 111.76
        for a, b in [((v[0], v[1] - 5.08), (v[0], top)), ((v[0], top), (r[0], top)), ((r[0], top), (r[0], r[1] - 3.81)),
                     ((v[0], v[1] + 5.08), (v[0], bottom)), ((v[0], bottom), (r[0], bottom)),
                     ((r[0], bottom), (r[0], r[1] + 3.81))]:
            wire(a, b)
        items.append(f"\t(label {quote(f'out{n}')} (at {v[0]:g} {top:g} 0) (fields_autoplaced yes)\n"
                     f"\t\t(effects (font (size 1.27 1.27)) (justify left bottom)) (uuid {quote(uid())}))\n")
        fields = []
        for key, value in props:
            if key == "Reference":
                value = f"V{n}"
            elif key == "Sim.Params":
                value = f"LEVEL={level}"
            fields.append((key, value, key in ("Reference", "Value")))
        symbol(nickname + ":" + name, f"V{n}", v, fields, "12")
        symbol("sim:R", f"R{n}", r,
               [("Reference", f"R{n}", True), ("Value", ohm, True), ("Footprint", "", False), ("Datasheet", "", False),
                ("Description", "", False), ("Sim.Device", "R", False), ("Sim.Pins", "1=+ 2=-", False),
                ("Sim.Params", f"r={ohm}", False)], "12")
        symbol("sim:GND", f"#PWR0{n}", (v[0], bottom), [("Reference", f"#PWR0{n}", False), ("Value", "GND", True),
                                                         ("Footprint", "", False), ("Datasheet", "", False),
                                                         ("Description", "", False)], "1")

    items.append(f"\t(text {quote(control)} (exclude_from_sim no) (at 101.6 60 0)\n"
                 f"\t\t(effects (font (size 1.27 1.27)) (justify left bottom)) (uuid {quote(uid())}))\n")
    sch = ("(kicad_sch\n\t(version 20250114)\n\t(generator \"eeschema\")\n\t(generator_version \"9.0\")\n"
           f"\t(uuid {quote(sheet)})\n\t(paper \"A4\")\n\t(lib_symbols\n" + cached + "\n" + LIB_SYMBOLS
           + "\t)\n" + "".join(items) + "".join(placed)
           + "\t(sheet_instances (path \"/\" (page \"1\")))\n\t(embedded_fonts no)\n)\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write(sch)


if __name__ == "__main__":
    main()
