#include "KicadSymbols.h"

#include "ExportWarnings.h"
#include "Latin1Text.h"
#include "ReadBack.h"

#include <fmt/format.h>

#include <set>
#include <tuple>
#include <string_view>

namespace {

// KiCad 6 refuses a library holding a symbol named with one of these ("Invalid library
// identifier"), and with control characters.
constexpr std::string_view kIllegalNameChars = ":\"/\\<>";

std::string NameProblem(std::string_view name)
{
    if (name.empty())
        return "has no name";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20)
            return fmt::format("holds the control character 0x{:02X}, which a KiCad symbol name cannot hold", u);
        if (kIllegalNameChars.find(c) != std::string_view::npos)
            return fmt::format("holds '{}', which a KiCad symbol name cannot hold", c);
    }
    return {};
}

// A part's name for a message: printable, whatever it holds.
std::string Shown(std::string_view latin1)
{
    std::string shown;
    for (const char c : latin1) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            shown += fmt::format("\\x{:02X}", u);
        else
            shown += Latin1ToUtf8(std::string_view(&c, 1));
    }
    return shown;
}

// The comment as a description: the line the library holds, without its comment mark.
std::string Description(std::string_view stored)
{
    const std::string written = WritableText(TextField::Comment, stored);
    std::string_view comment = written;
    if (!comment.empty() && comment.front() == '*')
        comment.remove_prefix(1);
    while (!comment.empty() && (comment.front() == ' ' || comment.front() == '\t'))
        comment.remove_prefix(1);
    return Latin1ToUtf8(comment);
}

constexpr const char* kFont = "(effects (font (size 1.27 1.27)))";
constexpr const char* kHiddenFont = "(effects (font (size 1.27 1.27)) hide)";

void AppendProperty(std::string& out, int& id, std::string_view key, std::string_view value,
                    std::string_view at, bool visible)
{
    out += fmt::format("    (property {} {} (id {}) (at {})\n      {}\n    )\n", SexprQuoted(key),
                       SexprQuoted(value), id++, at, visible ? kFont : kHiddenFont);
}

// KiCad 6's simulation fields: an X element of `model` from `libPath`, pins 1 and 2 in turn.
void AppendKicad6Fields(std::string& out, int& id, const std::string& model, const std::string& libPath)
{
    AppendProperty(out, id, "Spice_Primitive", "X", "0 0 0", false);
    AppendProperty(out, id, "Spice_Model", model, "0 0 0", false);
    AppendProperty(out, id, "Spice_Lib_File", libPath, "0 0 0", false);
    AppendProperty(out, id, "Spice_Netlist_Enabled", "Y", "0 0 0", false);
    AppendProperty(out, id, "Spice_Node_Sequence", "1 2", "0 0 0", false);
}

void AppendSymbol(std::string& out, const CMovObj& part, const std::string& libPath)
{
    const std::string name = Latin1ToUtf8(part.m_strName);
    out += fmt::format("  (symbol {} (pin_numbers hide) (pin_names (offset 0) hide) (in_bom yes) (on_board yes)\n",
                       SexprQuoted(name));
    int id = 0;
    AppendProperty(out, id, "Reference", "RV", "3.302 0 90", true);
    AppendProperty(out, id, "Value", name, "-3.302 0 90", true);
    AppendProperty(out, id, "Footprint", "", "0 0 0", false);
    AppendProperty(out, id, "Datasheet", "", "0 0 0", false);
    AppendProperty(out, id, "ki_description", Description(part.m_strComment), "0 0 0", false);
    AppendKicad6Fields(out, id, name, libPath);
    // KiCad 7 and later: symbol pin = .SUBCKT pin.
    AppendProperty(out, id, "Sim.Library", libPath, "0 0 0", false);
    AppendProperty(out, id, "Sim.Name", name, "0 0 0", false);
    AppendProperty(out, id, "Sim.Pins", "1=1 2=7", "0 0 0", false);

    // The varistor: a resistor body crossed by a diagonal with a short flat foot.
    out += fmt::format("    (symbol {}\n", SexprQuoted(name + "_0_1"));
    out += "      (rectangle (start -1.016 2.54) (end 1.016 -2.54)\n"
           "        (stroke (width 0.254) (type default) (color 0 0 0 0))\n"
           "        (fill (type none))\n"
           "      )\n"
           "      (polyline\n"
           "        (pts (xy -2.54 -2.54) (xy -1.905 -2.54) (xy 1.905 2.54))\n"
           "        (stroke (width 0) (type default) (color 0 0 0 0))\n"
           "        (fill (type none))\n"
           "      )\n"
           "    )\n";
    out += fmt::format("    (symbol {}\n", SexprQuoted(name + "_1_1"));
    for (const auto& [number, at] : {std::pair{"1", "0 3.81 270"}, std::pair{"2", "0 -3.81 90"}})
        out += fmt::format("      (pin passive line (at {}) (length 1.27)\n"
                           "        (name \"~\" {})\n"
                           "        (number \"{}\" {})\n"
                           "      )\n",
                           at, kFont, number, kFont);
    out += "    )\n  )\n";
}

}  // namespace

std::string SexprQuoted(std::string_view utf8)
{
    std::string quoted = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

KicadExport WriteKicadSymbols(const std::vector<CMovObj>& parts, const std::string& libPath)
{
    KicadExport result;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i].m_strName;
        if (const std::string problem = NameProblem(name); !problem.empty()) {
            result.error = name.empty() ? fmt::format("part {} {}", i + 1, problem)
                                        : fmt::format("part {} \"{}\" {}", i + 1, Shown(name), problem);
            return result;
        }
        if (!seen.insert(name).second) {
            result.error = fmt::format("part {} \"{}\": another part has the same name, and a KiCad library holds "
                                       "each name once", i + 1, Shown(name));
            return result;
        }
    }
    std::string& out = result.text;
    out = fmt::format("(kicad_symbol_lib (version {}) (generator mov)\n", kKicadSymbolLibVersion);
    for (const CMovObj& part : parts)
        AppendSymbol(out, part, libPath);
    out += ")\n";
    result.warnings = UnusablePartWarnings(parts);
    return result;
}

std::string WriteKicadSubcircuitSymbols(const std::vector<KicadSubcircuitSymbol>& symbols, const std::string& libPath)
{
    std::string out = fmt::format("(kicad_symbol_lib (version {}) (generator mov)\n", kKicadSymbolLibVersion);
    for (const KicadSubcircuitSymbol& symbol : symbols) {
        out += fmt::format("  (symbol {} (pin_names (offset 0.254)) (in_bom yes) (on_board yes)\n",
                           SexprQuoted(symbol.name));
        int id = 0;
        AppendProperty(out, id, "Reference", "V", "3.81 1.27 0", true);
        AppendProperty(out, id, "Value", symbol.name, "3.81 -1.27 0", true);
        AppendProperty(out, id, "Footprint", "", "0 0 0", false);
        AppendProperty(out, id, "Datasheet", "", "0 0 0", false);
        AppendProperty(out, id, "ki_description", symbol.description, "0 0 0", false);
        // KiCad 6 writes the model field after the nodes as it stands: the parameters go there.
        AppendKicad6Fields(out, id, symbol.name + " " + symbol.params, libPath);
        // KiCad 7 and later.
        AppendProperty(out, id, "Sim.Library", libPath, "0 0 0", false);
        AppendProperty(out, id, "Sim.Name", symbol.name, "0 0 0", false);
        AppendProperty(out, id, "Sim.Device", "SUBCKT", "0 0 0", false);
        AppendProperty(out, id, "Sim.Pins", "1=OUT 2=RET", "0 0 0", false);
        AppendProperty(out, id, "Sim.Params", symbol.params, "0 0 0", false);
        // A source's circle with a surge's flash in it.
        out += fmt::format("    (symbol {}\n", SexprQuoted(symbol.name + "_0_1"));
        out += "      (circle (center 0 0) (radius 2.54)\n"
               "        (stroke (width 0.254) (type default) (color 0 0 0 0))\n"
               "        (fill (type background))\n"
               "      )\n"
               "      (polyline\n"
               "        (pts (xy 0.508 1.778) (xy -0.762 0) (xy 0.762 0) (xy -0.508 -1.778))\n"
               "        (stroke (width 0.254) (type default) (color 0 0 0 0))\n"
               "        (fill (type none))\n"
               "      )\n"
               "    )\n";
        out += fmt::format("    (symbol {}\n", SexprQuoted(symbol.name + "_1_1"));
        for (const auto& [number, name, at] :
             {std::tuple{"1", "OUT", "0 5.08 270"}, std::tuple{"2", "RET", "0 -5.08 90"}})
            out += fmt::format("      (pin passive line (at {}) (length 2.54)\n"
                               "        (name \"{}\" {})\n"
                               "        (number \"{}\" {})\n"
                               "      )\n",
                               at, name, kFont, number, kFont);
        out += "    )\n  )\n";
    }
    out += ")\n";
    return out;
}
