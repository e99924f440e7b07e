#!/usr/bin/env python3
"""Writes a KiCad 6 schematic that places one symbol of an exported symbol library across a
DC voltage source, as placing it in eeschema would: the library's symbol is cached in the
schematic and its fields are copied to the placed instance.

usage: kicad-schematic.py LIBRARY.kicad_sym NICKNAME SYMBOL VOLTS OUT.kicad_sch DATA.txt
The schematic's text holds an ngspice control block that sweeps the source from 0 V to
VOLTS and writes the source's current to DATA.txt.
"""
import sys
import uuid


def tokens(text):
    i = 0
    while i < len(text):
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif c in "()":
            yield c, i, i + 1
            i += 1
        elif c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            yield "str", i, j + 1
            i = j + 1
        else:
            j = i
            while j < len(text) and text[j] not in ' \t\r\n()"':
                j += 1
            yield "atom", i, j
            i = j


def unquote(s):
    out, i = [], 1
    while i < len(s) - 1:
        if s[i] == "\\":
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r") + '"'


def find_symbol(text, name):
    """The text of the top-level (symbol "name" ...) and its properties."""
    depth, start, props, toks = 0, None, [], list(tokens(text))
    for k, (kind, a, b) in enumerate(toks):
        if kind == "(":
            depth += 1
            if depth == 2 and toks[k + 1][0] == "atom" and text[toks[k + 1][1]:toks[k + 1][2]] == "symbol":
                n = toks[k + 2]
                if unquote(text[n[1]:n[2]]) == name:
                    start = a
            if start is not None and depth == 3 and text[toks[k + 1][1]:toks[k + 1][2]] == "property":
                key, value = toks[k + 2], toks[k + 3]
                props.append((unquote(text[key[1]:key[2]]), unquote(text[value[1]:value[2]])))
        elif kind == ")":
            depth -= 1
            if start is not None and depth == 1:
                return text[start:b], props
    sys.exit(f"kicad-schematic: no symbol {name!r} in the library")


FONT = "(effects (font (size 1.27 1.27)))"
HIDDEN = "(effects (font (size 1.27 1.27)) hide)"
STROKE = "(stroke (width 0) (type default) (color 0 0 0 0))"

VSOURCE = """    (symbol "sim:VDC" (pin_numbers hide) (pin_names (offset 0) hide) (in_bom yes) (on_board yes)
      (property "Reference" "V" (id 0) (at 3.81 0 0) {font})
      (property "Value" "VDC" (id 1) (at 3.81 -2.54 0) {font})
      (property "Footprint" "" (id 2) (at 0 0 0) {hidden})
      (property "Datasheet" "" (id 3) (at 0 0 0) {hidden})
      (symbol "VDC_0_1"
        (circle (center 0 0) (radius 2.54) (stroke (width 0.254) (type default) (color 0 0 0 0)) (fill (type none)))
      )
      (symbol "VDC_1_1"
        (pin passive line (at 0 5.08 270) (length 2.54) (name "+" {font}) (number "1" {font}))
        (pin passive line (at 0 -5.08 90) (length 2.54) (name "-" {font}) (number "2" {font}))
      )
    )
    (symbol "sim:GND" (power) (pin_names (offset 0)) (in_bom yes) (on_board yes)
      (property "Reference" "#PWR" (id 0) (at 0 -6.35 0) {hidden})
      (property "Value" "GND" (id 1) (at 0 -3.81 0) {font})
      (property "Footprint" "" (id 2) (at 0 0 0) {hidden})
      (property "Datasheet" "" (id 3) (at 0 0 0) {hidden})
      (symbol "GND_0_1"
        (polyline (pts (xy 0 0) (xy 0 -1.27) (xy 1.27 -1.27) (xy 0 -2.54) (xy -1.27 -1.27) (xy 0 -1.27)) {stroke} (fill (type none)))
      )
      (symbol "GND_1_1"
        (pin power_in line (at 0 0 270) (length 0) hide (name "GND" {font}) (number "1" {font}))
      )
    )
""".format(font=FONT, hidden=HIDDEN, stroke=STROKE)


def main():
    lib_path, nickname, name, volts, out, data = sys.argv[1:7]
    with open(lib_path, encoding="utf-8") as f:
        symbol_text, props = find_symbol(f.read(), name)
    cached = symbol_text.replace("(symbol " + quote(name), "(symbol " + quote(nickname + ":" + name), 1)
    cached = "\n".join("  " + line for line in cached.splitlines())

    def uid():
        return str(uuid.uuid4())

    rv, v1, gnd = uid(), uid(), uid()
    wires = [((101.6, 97.79), (101.6, 91.44)), ((101.6, 91.44), (127, 91.44)), ((127, 91.44), (127, 96.52)),
             ((101.6, 105.41), (101.6, 111.76)), ((101.6, 111.76), (114.3, 111.76)),
             ((114.3, 111.76), (127, 111.76)), ((127, 111.76), (127, 106.68))]
    rv_props = []
    for i, (key, value) in enumerate(props):
        if key == "Reference":
            value = "RV1"
        at = {"Reference": "104.902 101.6 90", "Value": "98.298 101.6 90"}.get(key, "101.6 101.6 0")
        effects = FONT if key in ("Reference", "Value") else HIDDEN
        rv_props.append(f"    (property {quote(key)} {quote(value)} (id {i}) (at {at})\n      {effects}\n    )")
    # KiCad runs the schematic's analysis after ngspice has run the control block it loads.
    control = (".op\n.control\n"
               f"dc V1 0 {volts} {float(volts) / 440}\n"
               f"wrdata {data} @v1[i]\n"
               ".endc")
    sch = f"""(kicad_sch (version 20211123) (generator eeschema)

  (uuid {uid()})

  (paper "A4")

  (lib_symbols
{cached}
{VSOURCE}  )

""" + "".join(f"""  (wire (pts (xy {a[0]} {a[1]}) (xy {b[0]} {b[1]}))
    {STROKE}
    (uuid {uid()})
  )
""" for a, b in wires) + f"""
  (text {quote(control)} (at 140 80 0)
    (effects (font (size 1.27 1.27)) (justify left bottom))
    (uuid {uid()})
  )

  (symbol (lib_id {quote(nickname + ":" + name)}) (at 101.6 101.6 0) (unit 1)
    (in_bom yes) (on_board yes)
    (uuid {rv})
""" + "\n".join(rv_props) + f"""
    (pin "1" (uuid {uid()}))
    (pin "2" (uuid {uid()}))
  )

  (symbol (lib_id "sim:VDC") (at 127 101.6 0) (unit 1)
    (in_bom yes) (on_board yes)
    (uuid {v1})
    (property "Reference" "V1" (id 0) (at 130.81 101.6 0)
      {FONT}
    )
    (property "Value" "VDC" (id 1) (at 130.81 104.14 0)
      {FONT}
    )
    (property "Footprint" "" (id 2) (at 127 101.6 0)
      {HIDDEN}
    )
    (property "Datasheet" "" (id 3) (at 127 101.6 0)
      {HIDDEN}
    )
    (property "Spice_Primitive" "V" (id 4) (at 127 101.6 0)
      {HIDDEN}
    )
    (property "Spice_Model" "dc 0" (id 5) (at 127 101.6 0)
      {HIDDEN}
    )
    (property "Spice_Netlist_Enabled" "Y" (id 6) (at 127 101.6 0)
      {HIDDEN}
    )
    (pin "1" (uuid {uid()}))
    (pin "2" (uuid {uid()}))
  )

  (symbol (lib_id "sim:GND") (at 114.3 111.76 0) (unit 1)
    (in_bom yes) (on_board yes)
    (uuid {gnd})
    (property "Reference" "#PWR01" (id 0) (at 114.3 118.11 0)
      {HIDDEN}
    )
    (property "Value" "GND" (id 1) (at 114.3 115.57 0)
      {FONT}
    )
    (property "Footprint" "" (id 2) (at 114.3 111.76 0)
      {HIDDEN}
    )
    (property "Datasheet" "" (id 3) (at 114.3 111.76 0)
      {HIDDEN}
    )
    (pin "1" (uuid {uid()}))
  )

  (sheet_instances
    (path "/" (page "1"))
  )

  (symbol_instances
    (path "/{gnd}" (reference "#PWR01") (unit 1) (value "GND") (footprint ""))
    (path "/{rv}" (reference "RV1") (unit 1) (value {quote(name)}) (footprint ""))
    (path "/{v1}" (reference "V1") (unit 1) (value "VDC") (footprint ""))
  )
)
"""
    with open(out, "w", encoding="utf-8") as f:
        f.write(sch)


if __name__ == "__main__":
    main()
