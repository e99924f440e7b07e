"""What the KiCad 9 test schematics share: the sheet, the placing of a symbol as eeschema
does it (its fields copied to the instance), wires, the ground symbol and the file itself."""
import importlib.util
import os
import uuid

_spec = importlib.util.spec_from_file_location(
    "kicad_schematic", os.path.join(os.path.dirname(os.path.abspath(__file__)), "kicad-schematic.py"))
_ks = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_ks)
find_symbol, quote = _ks.find_symbol, _ks.quote

FONT = "(effects (font (size 1.27 1.27)))"
HIDDEN = "(effects (font (size 1.27 1.27)) (hide yes))"
STROKE = "(stroke (width 0) (type default))"

# Ground, with KiCad 7+'s simulation fields.
GND_SYMBOL = """		(symbol "sim:GND" (power) (pin_names (offset 0)) (exclude_from_sim no) (in_bom yes) (on_board yes)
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


def cached_symbol(library, nickname, name):
    """The library's symbol as the sheet caches it (named NICKNAME:NAME), and its properties."""
    text, props = find_symbol(library, name)
    return ("\t\t" + text.replace("(symbol " + quote(name), "(symbol " + quote(nickname + ":" + name), 1)
            .replace("\n", "\n\t")), props


class Sheet:
    def __init__(self):
        self.uuid = uid()
        self.items, self.placed = [], []

    def symbol(self, lib_id, ref, at, fields, pins, angle=0):
        lines = [f"\t(symbol (lib_id {quote(lib_id)}) (at {at[0]:g} {at[1]:g} {angle}) (unit 1)",
                 "\t\t(exclude_from_sim no) (in_bom yes) (on_board yes) (dnp no)", f"\t\t(uuid {quote(uid())})"]
        for key, value, shown in fields:
            lines.append(f"\t\t(property {quote(key)} {quote(value)} (at {at[0]:g} {at[1]:g} 0) "
                         f"{FONT if shown else HIDDEN})")
        lines += [f"\t\t(pin {quote(n)} (uuid {quote(uid())}))" for n in pins]
        lines.append(f"\t\t(instances (project \"check\" (path \"/{self.uuid}\" (reference {quote(ref)}) (unit 1))))")
        self.placed.append("\n".join(lines) + "\n\t)\n")

    def ground(self, ref, at):
        self.symbol("sim:GND", ref, at, [("Reference", ref, False), ("Value", "GND", True), ("Footprint", "", False),
                                         ("Datasheet", "", False), ("Description", "", False)], "1")

    def wire(self, a, b):
        self.items.append(f"\t(wire (pts (xy {a[0]:g} {a[1]:g}) (xy {b[0]:g} {b[1]:g})) {STROKE} "
                          f"(uuid {quote(uid())}))\n")

    def write(self, out, cached, lib_symbols, control):
        """The sheet with the cached symbols, the sheet's own library symbols and CONTROL's text."""
        self.items.append(f"\t(text {quote(control)} (exclude_from_sim no) (at 101.6 60 0)\n"
                          f"\t\t(effects (font (size 1.27 1.27)) (justify left bottom)) (uuid {quote(uid())}))\n")
        sch = ("(kicad_sch\n\t(version 20250114)\n\t(generator \"eeschema\")\n\t(generator_version \"9.0\")\n"
               f"\t(uuid {quote(self.uuid)})\n\t(paper \"A4\")\n\t(lib_symbols\n" + "\n".join(cached) + "\n"
               + lib_symbols + GND_SYMBOL + "\t)\n" + "".join(self.items) + "".join(self.placed)
               + "\t(sheet_instances (path \"/\" (page \"1\")))\n\t(embedded_fonts no)\n)\n")
        with open(out, "w", encoding="utf-8") as f:
            f.write(sch)
