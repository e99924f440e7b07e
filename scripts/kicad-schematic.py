#!/usr/bin/env python3
"""Writes a KiCad 6 schematic that places one symbol of an exported symbol library across a
DC voltage source, as placing it in eeschema would: the library's symbol is cached in the
schematic and its fields are copied to the placed instance.

usage: kicad-schematic.py LIBRARY.kicad_sym NICKNAME SYMBOL VOLTS OUT.kicad_sch DATA.txt
           [GENERATORS.kicad_sym GENNICK GENERATOR LEVEL]
The schematic's text holds an ngspice control block that sweeps the source from 0 V to
VOLTS and writes the current into the part at every point to DATA.txt. With a generator
symbol, that generator at LEVEL takes the source's place, and the block runs 100 us of its
surge and writes the voltage across the part (the net labelled "surge") to DATA.txt.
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

VDC = """    (symbol "sim:VDC" (pin_numbers hide) (pin_names (offset 0) hide) (in_bom yes) (on_board yes)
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
""".format(font=FONT, hidden=HIDDEN, stroke=STROKE)

GND = """    (symbol "sim:GND" (power) (pin_names (offset 0)) (in_bom yes) (on_board yes)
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


def cached_symbol(lib_path, nickname, name):
    """The library's symbol as the schematic caches it, and its properties."""
    with open(lib_path, encoding="utf-8") as f:
        symbol_text, props = find_symbol(f.read(), name)
    cached = symbol_text.replace("(symbol " + quote(name), "(symbol " + quote(nickname + ":" + name), 1)
    return "\n".join("  " + line for line in cached.splitlines()), props


def main():
    lib_path, nickname, name, volts, out, data = sys.argv[1:7]
    generator = sys.argv[7:11]
    cached, props = cached_symbol(lib_path, nickname, name)

    def uid():
        return str(uuid.uuid4())

    rv, v1, gnd = uid(), uid(), uid()
    wires = [((101.6, 97.79), (101.6, 91.44)), ((101.6, 91.44), (127, 91.44)), ((127, 91.44), (127, 96.52)),
             ((101.6, 105.41), (101.6, 111.76)), ((101.6, 111.76), (114.3, 111.76)),
             ((114.3, 111.76), (127, 111.76)), ((127, 111.76), (127, 106.68))]

    def placed(lib_id, at, sym_uuid, fields, pins):
        """A placed symbol: its fields as (key, value, at, shown), then its pins by number."""
        lines = [f"  (symbol (lib_id {quote(lib_id)}) (at {at}) (unit 1)", "    (in_bom yes) (on_board yes)",
                 f"    (uuid {sym_uuid})"]
        lines += [f"    (property {quote(key)} {quote(value)} (id {i}) (at {where})\n      {FONT if shown else HIDDEN}\n    )"
                  for i, (key, value, where, shown) in enumerate(fields)]
        lines += [f'    (pin "{n}" (uuid {uid()}))' for n in pins]
        return "\n".join(lines) + "\n  )\n"

    # The library's own fields, with the reference of this instance.
    rv_fields = [(key, "RV1" if key == "Reference" else value,
                  {"Reference": "104.902 101.6 90", "Value": "98.298 101.6 90"}.get(key, "101.6 101.6 0"),
                  key in ("Reference", "Value"))
                 for key, value in props]

    def no_files(at):
        return [("Footprint", "", at, False), ("Datasheet", "", at, False)]

    if generator:
        gen_lib, gen_nick, gen_name, level = generator
        gen_cached, gen_props = cached_symbol(gen_lib, gen_nick, gen_name)
        # The level as a user sets it: in the model field (KiCad 6) and the parameters (later).
        value = {"Reference": "V1", "Spice_Model": f"{gen_name} LEVEL={level}", "Sim.Params": f"LEVEL={level}"}
        source = placed(gen_nick + ":" + gen_name, "127 101.6 0", v1,
                        [(key, value.get(key, v),
                          {"Reference": "130.81 101.6 0", "Value": "130.81 104.14 0"}.get(key, "127 101.6 0"),
                          key in ("Reference", "Value")) for key, v in gen_props], "12")
        source_value, library = gen_name, gen_cached + "\n" + GND
        # The analysis line is what makes KiCad's Run button live; the block does the work.
        control = (".op\n.control\nsave all\ntran 10n 100u 0 50n\n"
                   # KiCad 6 names a labelled net by its sheet: /surge.
                   f"wrdata {data} v(/surge)\n"
                   ".endc")
    else:
        source = placed("sim:VDC", "127 101.6 0", v1,
                        [("Reference", "V1", "130.81 101.6 0", True), ("Value", "VDC", "130.81 104.14 0", True)]
                        + no_files("127 101.6 0")
                        + [("Spice_Primitive", "V", "127 101.6 0", False), ("Spice_Model", "dc 0", "127 101.6 0", False),
                           ("Spice_Netlist_Enabled", "Y", "127 101.6 0", False)], "12")
        source_value, library = "VDC", VDC + GND
        # KiCad runs the schematic's analysis after ngspice has run the control block it loads.
        control = (".op\n.control\nsave all\n"
                   f"dc V1 0 {volts} {float(volts) / 440}\n"
                   # -i(v1) follows the sweep; @v1[i], a device parameter, holds its last value only.
                   # KiCad 6 saves only the vectors of its own probes unless told to save all.
                   "let imov = -i(v1)\n"
                   f"wrdata {data} imov\n"
                   ".endc")
    symbols = "\n".join([
        placed(nickname + ":" + name, "101.6 101.6 0", rv, rv_fields, "12"),
        source,
        placed("sim:GND", "114.3 111.76 0", gnd,
               [("Reference", "#PWR01", "114.3 118.11 0", False), ("Value", "GND", "114.3 115.57 0", True)]
               + no_files("114.3 111.76 0"), "1"),
    ])

    sch = f"""(kicad_sch (version 20211123) (generator eeschema)

  (uuid {uid()})

  (paper "A4")

  (lib_symbols
{cached}
{library}  )

""" + "".join(f"""  (wire (pts (xy {a[0]} {a[1]}) (xy {b[0]} {b[1]}))
    {STROKE}
    (uuid {uid()})
  )
""" for a, b in wires) + f"""
  (label "surge" (at 114.3 91.44 0)
    (effects (font (size 1.27 1.27)) (justify left bottom))
    (uuid {uid()})
  )

  (text {quote(control)} (at 140 80 0)
    (effects (font (size 1.27 1.27)) (justify left bottom))
    (uuid {uid()})
  )

""" + symbols + f"""
  (sheet_instances
    (path "/" (page "1"))
  )

  (symbol_instances
    (path "/{gnd}" (reference "#PWR01") (unit 1) (value "GND") (footprint ""))
    (path "/{rv}" (reference "RV1") (unit 1) (value {quote(name)}) (footprint ""))
    (path "/{v1}" (reference "V1") (unit 1) (value {quote(source_value)}) (footprint ""))
  )
)
"""
    with open(out, "w", encoding="utf-8") as f:
        f.write(sch)


if __name__ == "__main__":
    main()
