#include "SurgeCircuit.h"

#include "AsciiCase.h"
#include "FileBytes.h"
#include "SpiceFlavour.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Deeper than any sane library tree; a loop is refused before.
constexpr int kMaxIncludeDepth = 8;
// The bench's own names inside the fragment's subcircuit: the fragment may not use them.
constexpr std::string_view kSensorNode = "mvs_";
constexpr std::string_view kSensorSource = "vmvs_";

bool IsGround(const std::string& node) { return node == "0" || node == "gnd"; }

// A line's words: white space apart, a {...} expression one word with its spaces.
std::vector<std::string> Words(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    int braces = 0;
    for (const char c : line) {
        if (c == '{')
            ++braces;
        else if (c == '}' && braces > 0)
            --braces;
        if (braces == 0 && (c == ' ' || c == '\t')) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// The line without its trailing comment (ngspice's ';', and '$' after white space).
std::string WithoutComment(std::string_view line)
{
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ';' || (line[i] == '$' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))) {
            end = i;
            break;
        }
    }
    std::string_view kept = line.substr(0, end);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\r'))
        kept.remove_suffix(1);
    while (!kept.empty() && (kept.front() == ' ' || kept.front() == '\t'))
        kept.remove_prefix(1);
    return std::string(kept);
}

// How many pins carry an element's current, by its letter; -1: not an element a circuit
// file may hold (XSPICE code models read and write files of their own), 0: none (K).
int PinCount(char kind)
{
    switch (kind) {
    case 'r': case 'c': case 'l': case 'd': case 'v': case 'i': case 'b':
    case 'e': case 'g': case 'f': case 'h': case 's': case 'w':
        return 2;
    case 'j': case 'q': case 'z':
        return 3;
    case 'm': case 't': case 'o':
        return 4;
    case 'k':
        return 0;
    case 'x':
        return 0;  // counted from its words
    default:
        return -1;
    }
}

// An X line's words up to its subcircuit's name: the parameters after it cut off.
std::vector<std::string> WithoutParameters(std::vector<std::string> words)
{
    for (std::size_t k = 1; k < words.size(); ++k) {
        const std::string lowered = AsciiLower(words[k]);
        if (lowered == "params:") {
            words.resize(k);
            break;
        }
        if (words[k] == "=") {
            words.resize(k - 1);
            break;
        }
        if (words[k].find('=') != std::string::npos) {
            words.resize(k);
            break;
        }
    }
    return words;
}

bool IsIdentifier(const std::string& word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+' ||
               c == '#' || c == '[' || c == ']';
    });
}

// Why a dot card may not stand in a circuit file; empty for the ones it may hold.
std::string RefusedCard(const std::string& card)
{
    static const char* const analyses[] = {".tran", ".dc", ".op", ".ac", ".noise", ".tf", ".sens", ".pz", ".disto",
                                           ".pss", ".sp", ".four", ".fourier", ".meas", ".measure", ".step"};
    static const char* const runCards[] = {".option", ".options", ".opt", ".save", ".print", ".plot", ".probe",
                                           ".width", ".temp", ".ic", ".nodeset", ".global", ".csparam", ".exec",
                                           ".savebias", ".loadbias"};
    if (card == ".control" || card == ".endc")
        return card + " is not allowed in a circuit file: it would run simulator commands";
    if (card == ".end")
        return ".end is not allowed in a circuit file: it would end the bench's netlist";
    for (const char* a : analyses)
        if (card == a)
            return card + " is not allowed in a circuit file: the bench runs its own analysis";
    for (const char* r : runCards)
        if (card == r)
            return card + " is not allowed in a circuit file: it changes the bench's run or its output";
    return card + " is not a card a circuit file may hold (elements, .model, .subckt/.ends, .param, .func, "
                  ".include and .lib)";
}

std::string Unquoted(std::string word)
{
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
        return word.substr(1, word.size() - 2);
    return word;
}

struct PhysicalLine {
    std::string text;
    int number;
};

struct Reader {
    SurgeCircuit& circuit;
    fs::path root;                    // the fragment's folder, canonical
    std::vector<fs::path> open;       // the files being read, for loops
    int subckts = 0;                  // open .subckt definitions
    std::string error;

    std::string Place(const std::string& file, int line) const { return fmt::format("{}:{}: ", file, line); }

    bool Fail(const std::string& file, int line, const std::string& why)
    {
        error = Place(file, line) + why;
        return false;
    }

    // The logical lines of a text: comments and blank lines dropped, '+' lines joined.
    static std::vector<PhysicalLine> Logical(std::string_view text)
    {
        std::vector<PhysicalLine> lines;
        int number = 0;
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view raw = text.substr(at, end - at);
            at = end + 1;
            ++number;
            std::string_view trimmed = raw;
            while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
                trimmed.remove_prefix(1);
            if (trimmed.empty() || trimmed.front() == '*')
                continue;
            const std::string kept = WithoutComment(trimmed);
            if (kept.empty())
                continue;
            if (kept.front() == '+' && !lines.empty())
                lines.back().text += " " + WithoutComment(std::string_view(kept).substr(1));
            else
                lines.push_back({kept, number});
            if (end == text.size())
                break;
        }
        return lines;
    }

    // An included file: a relative path in the fragment's folder or below it.
    bool Resolve(const std::string& file, int line, const fs::path& from, const std::string& name, fs::path& path,
                 std::string& shown)
    {
        const fs::path given(name);
        if (name.empty())
            return Fail(file, line, "the card names no file");
        if (given.is_absolute())
            return Fail(file, line, fmt::format("'{}': a circuit file may include only files in its own folder "
                                                "(a relative path, without ..)",
                                                name));
        for (const fs::path& part : given)
            if (part == "..")
                return Fail(file, line, fmt::format("'{}': a circuit file may include only files in its own folder "
                                                    "(a relative path, without ..)",
                                                    name));
        const fs::path joined = from.parent_path() / given;
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(joined, ec);
        if (ec || !fs::is_regular_file(canonical, ec))
            return Fail(file, line, fmt::format("cannot read the included file '{}'", joined.string()));
        // A link out of the folder is as far as a path out of it.
        const auto rel = canonical.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..")
            return Fail(file, line, fmt::format("'{}' lies outside the circuit file's folder", name));
        path = canonical;
        shown = joined.lexically_normal().string();
        return true;
    }

    bool ReadFile(const fs::path& path, std::string& text)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    }

    // The lines of `section` in a library file: from ".lib section" to ".endl".
    bool Section(const std::string& file, int line, const std::string& text, const std::string& shown,
                 const std::string& section, std::vector<PhysicalLine>& lines)
    {
        const std::vector<PhysicalLine> all = Logical(text);
        bool in = false;
        for (const PhysicalLine& l : all) {
            const std::vector<std::string> words = Words(l.text);
            const std::string card = AsciiLower(words.front());
            if (!in) {
                if (card == ".lib" && words.size() == 2 && AsciiLower(Unquoted(words[1])) == section)
                    in = true;
                continue;
            }
            if (card == ".endl")
                return true;
            lines.push_back(l);
        }
        if (in)
            return Fail(shown, static_cast<int>(all.empty() ? 1 : all.back().number),
                        fmt::format("the section '{}' is not closed by .endl", section));
        return Fail(file, line, fmt::format("no section '{}' in '{}'", section, shown));
    }

    bool Include(const std::string& file, int line, const fs::path& from, const std::vector<std::string>& words,
                 bool library)
    {
        if (words.size() != (library ? 3u : 2u))
            return Fail(file, line,
                        library ? ".lib takes a file and a section: .lib models.lib tvs"
                                : ".include takes one file: .include models.cir");
        fs::path path;
        std::string shown;
        if (!Resolve(file, line, from, Unquoted(words[1]), path, shown))
            return false;
        if (std::find(open.begin(), open.end(), path) != open.end())
            return Fail(file, line, fmt::format("'{}' includes itself", shown));
        if (static_cast<int>(open.size()) > kMaxIncludeDepth)
            return Fail(file, line, "the files include each other too deeply");
        std::string text;
        if (!ReadFile(path, text))
            return Fail(file, line, fmt::format("cannot read the included file '{}'", shown));
        std::vector<PhysicalLine> lines;
        if (library) {
            if (!Section(file, line, text, shown, AsciiLower(Unquoted(words[2])), lines))
                return false;
        } else {
            lines = Logical(text);
        }
        open.push_back(path);
        const bool ok = Lines(lines, shown, path);
        open.pop_back();
        return ok;
    }

    bool Lines(const std::vector<PhysicalLine>& lines, const std::string& file, const fs::path& from)
    {
        for (const PhysicalLine& l : lines)
            if (!Line(l, file, from))
                return false;
        return true;
    }

    bool Line(const PhysicalLine& l, const std::string& file, const fs::path& from)
    {
        for (const char c : l.text)
            if (static_cast<unsigned char>(c) > 127 || (static_cast<unsigned char>(c) < 32 && c != '\t'))
                return Fail(file, l.number, "a byte that is not printable ASCII (ngspice reads element lines as "
                                            "ASCII; put other text in a comment line)");
        const std::vector<std::string> words = Words(l.text);
        const std::string first = AsciiLower(words.front());
        if (first.front() == '.') {
            if (first == ".include" || first == ".inc")
                return Include(file, l.number, from, words, false);
            if (first == ".lib") {
                if (words.size() == 2)
                    return Fail(file, l.number, "a .lib section belongs in an included file: name it with "
                                                ".lib FILE SECTION");
                return Include(file, l.number, from, words, true);
            }
            if (first == ".subckt") {
                if (words.size() < 2)
                    return Fail(file, l.number, ".subckt needs a name");
                ++subckts;
                circuit.subckts.push_back(AsciiLower(words[1]));
            } else if (first == ".ends") {
                if (--subckts < 0)
                    return Fail(file, l.number, ".ends without a .subckt");
            } else if (first != ".model" && first != ".param" && first != ".func") {
                return Fail(file, l.number, RefusedCard(first));
            }
            Emit(l, file);
            return true;
        }
        if (!std::isalpha(static_cast<unsigned char>(first.front())))
            return Fail(file, l.number, fmt::format("'{}' is not a SPICE line", words.front()));
        const char kind = first.front();
        int pins = PinCount(kind);
        if (pins < 0)
            return Fail(file, l.number, fmt::format("{}: an element of kind '{}' is not allowed in a circuit file",
                                                    words.front(), static_cast<char>(std::toupper(kind))));
        if (first.starts_with(kSensorSource))
            return Fail(file, l.number, fmt::format("{}: names beginning with {} are the bench's own", words.front(),
                                                    kSensorSource));
        std::string model;
        if (kind == 'x') {
            const std::vector<std::string> cut = WithoutParameters(words);
            if (cut.size() < 3)
                return Fail(file, l.number, fmt::format("{}: a subcircuit instance needs its nodes and the "
                                                        "subcircuit's name",
                                                        words.front()));
            pins = static_cast<int>(cut.size()) - 2;
            model = AsciiLower(cut.back());
            circuit.used.push_back({model, circuit.lines.size()});
        } else if (kind == 'd' && words.size() > 3) {
            model = AsciiLower(words[3]);
        }
        if (static_cast<int>(words.size()) < 1 + pins + (kind == 'x' ? 1 : 0))
            return Fail(file, l.number, fmt::format("{}: needs {} nodes", words.front(), pins));
        if (subckts == 0) {
            CircuitElement e;
            e.name = words.front();
            e.key = first;
            e.model = model;
            e.line = circuit.lines.size();
            for (int k = 1; k <= pins; ++k)
                e.pins.push_back(AsciiLower(words[static_cast<std::size_t>(k)]));
            std::vector<std::string> nodes = e.pins;
            // Control nodes carry no current but are nodes to probe.
            if ((kind == 's' || kind == 'e' || kind == 'g') && words.size() > 4 && IsIdentifier(words[3]) &&
                IsIdentifier(words[4])) {
                const std::string w = AsciiLower(words[3]);
                if (!w.starts_with("poly") && !w.starts_with("value") && !w.starts_with("vol") &&
                    !w.starts_with("cur") && !w.starts_with("table") && !w.starts_with("laplace") &&
                    !w.starts_with("freq")) {
                    nodes.push_back(w);
                    nodes.push_back(AsciiLower(words[4]));
                }
            }
            for (const std::string& n : nodes) {
                if (n.starts_with(kSensorNode))
                    return Fail(file, l.number, fmt::format("{}: node names beginning with {} are the bench's own",
                                                            words.front(), kSensorNode));
                if (!IsGround(n) && std::find(circuit.nodes.begin(), circuit.nodes.end(), n) == circuit.nodes.end())
                    circuit.nodes.push_back(n);
            }
            for (const CircuitElement& other : circuit.elements)
                if (other.key == e.key)
                    return Fail(file, l.number, fmt::format("{}: the name is used twice (also at {}:{})", e.name,
                                                            circuit.sources[other.line].file,
                                                            circuit.sources[other.line].line));
            circuit.elements.push_back(std::move(e));
        }
        Emit(l, file);
        return true;
    }

    void Emit(const PhysicalLine& l, const std::string& file)
    {
        circuit.lines.push_back(l.text);
        circuit.sources.push_back({file, l.number});
    }
};

}  // namespace

std::string ParseSurgeCircuit(std::string_view text, const std::string& path, SurgeCircuit& circuit)
{
    circuit = SurgeCircuit{};
    circuit.path = path;
    std::error_code ec;
    const fs::path file = fs::absolute(fs::path(path), ec);
    Reader reader{circuit, fs::weakly_canonical(file.parent_path(), ec), {}, 0, {}};
    reader.open.push_back(fs::weakly_canonical(file, ec));
    if (!reader.Lines(Reader::Logical(text), path, file))
        return reader.error;
    if (reader.subckts > 0)
        return fmt::format("{}: a .subckt is not closed by .ends", path);
    if (circuit.elements.empty())
        return fmt::format("{}: the circuit file holds no element", path);
    return {};
}

std::string ReadSurgeCircuit(const std::string& path, SurgeCircuit& circuit)
{
    // The system's reason: a folder or a missing file is not a circuit that holds nothing.
    FileBytes bytes;
    std::string error;
    if (!bytes.Load(path, error))
        return fmt::format("{}: cannot read the circuit file: {}", path, error);
    return ParseSurgeCircuit(bytes.View(), path, circuit);
}

std::string BindSurgeCircuit(SurgeCircuit& circuit, const CMovObj& part, const std::vector<CMovObj>& library,
                             const std::vector<std::string>& probes)
{
    const auto place = [&](std::size_t line) {
        return fmt::format("{}:{}: ", circuit.sources[line].file, circuit.sources[line].line);
    };
    const auto own = [&](const std::string& name) {
        return std::find(circuit.subckts.begin(), circuit.subckts.end(), name) != circuit.subckts.end();
    };
    const std::string partKey = AsciiLower(part.m_strName);
    circuit.partElement = -1;
    circuit.libraryParts.clear();
    circuit.usesGdt = false;
    circuit.probes.clear();
    if (own(partKey))
        return fmt::format("{}: the file defines a subcircuit {} of its own, the name of the part under test",
                           circuit.path, part.m_strName);
    if (std::find(circuit.nodes.begin(), circuit.nodes.end(), "in") == circuit.nodes.end())
        return fmt::format("{}: no element connects to node in, where the generator and the line connect",
                           circuit.path);
    for (const SurgeCircuit::Use& use : circuit.used) {
        if (use.subckt == partKey || own(use.subckt))
            continue;
        // ngspice takes the first part of a name, and so does the bench.
        const auto found = std::find_if(library.begin(), library.end(),
                                        [&](const CMovObj& p) { return AsciiLower(p.m_strName) == use.subckt; });
        if (found != library.end()) {
            const bool have = std::any_of(circuit.libraryParts.begin(), circuit.libraryParts.end(),
                                          [&](const CMovObj& p) { return AsciiLower(p.m_strName) == use.subckt; });
            if (!have) {
                CMovObj used = *found;
                used.ComputeModel();
                if (const std::string why = WhyNotInSimulationForm(used); !why.empty())
                    return place(use.line) +
                           fmt::format("the library's part {} cannot be simulated: {}", found->m_strName, why);
                circuit.libraryParts.push_back(std::move(used));
            }
            continue;
        }
        if (use.subckt == AsciiLower(kGdtName)) {
            circuit.usesGdt = true;
            continue;
        }
        const std::vector<std::string> words = WithoutParameters(Words(circuit.lines[use.line]));
        return place(use.line) + fmt::format("{}: no subcircuit {} in the library or the file (the bench also "
                                             "gives {}, a gas discharge tube)",
                                             words.front(), words.back(), kGdtName);
    }
    for (std::size_t k = 0; k < circuit.elements.size(); ++k) {
        CircuitElement& e = circuit.elements[k];
        using Role = CircuitElement::Role;
        const char kind = e.key.front();
        e.role = Role::Absorber;
        if (kind == 'x' && e.model == partKey) {
            if (circuit.partElement < 0) {
                circuit.partElement = static_cast<int>(k);
                e.role = Role::PartUnderTest;
            } else {
                e.role = Role::Varistor;
            }
        } else if (kind == 'x' && !own(e.model)) {
            const bool varistor = std::any_of(circuit.libraryParts.begin(), circuit.libraryParts.end(),
                                              [&](const CMovObj& p) { return AsciiLower(p.m_strName) == e.model; });
            e.role = varistor ? Role::Varistor : Role::Gdt;
        } else if (kind == 'c' || kind == 'l') {
            e.role = Role::Storage;
        } else if (kind == 'v' || kind == 'i') {
            e.role = Role::Source;
        }
        if (e.role == Role::PartUnderTest && e.pins.size() != 2)
            return place(e.line) + fmt::format("{}: the part has two pins", e.name);
    }
    if (circuit.partElement < 0)
        return fmt::format("{}: the circuit does not use the part under test {} at its top level (e.g. X1 in prot {})",
                           circuit.path, part.m_strName, part.m_strName);
    for (const std::string& probe : probes) {
        const std::string node = AsciiLower(probe);
        if (IsGround(node))
            return fmt::format("--probe: {} is ground", probe);
        if (std::find(circuit.nodes.begin(), circuit.nodes.end(), node) == circuit.nodes.end()) {
            std::string known;
            for (const std::string& n : circuit.nodes)
                known += (known.empty() ? "" : ", ") + n;
            return fmt::format("--probe: no node '{}' in {} (its nodes: {})", probe, circuit.path, known);
        }
        if (std::find(circuit.probes.begin(), circuit.probes.end(), node) == circuit.probes.end())
            circuit.probes.push_back(node);
    }
    return {};
}

std::string CircuitSubcircuitText(const SurgeCircuit& circuit)
{
    std::vector<int> elementAt(circuit.lines.size(), -1);
    for (std::size_t k = 0; k < circuit.elements.size(); ++k)
        elementAt[circuit.elements[k].line] = static_cast<int>(k);
    std::string text = fmt::format("* {}\n.subckt {} in\n", circuit.path, kCircuitSubckt);
    for (std::size_t i = 0; i < circuit.lines.size(); ++i) {
        if (elementAt[i] < 0) {
            text += circuit.lines[i] + "\n";
            continue;
        }
        const CircuitElement& e = circuit.elements[static_cast<std::size_t>(elementAt[i])];
        std::vector<std::string> words = Words(circuit.lines[i]);
        std::string sensors;
        for (std::size_t k = 2; k <= e.pins.size(); ++k) {
            const std::string node = fmt::format("{}{}_{}", kSensorNode, e.key, k);
            words[k] = node;
            // + at the element's side: its current is the current out of the pin.
            sensors += fmt::format("{}{}_{} {} {} 0\n", kSensorSource, e.key, k, node, e.pins[k - 1]);
        }
        std::string line;
        for (const std::string& w : words)
            line += (line.empty() ? "" : " ") + w;
        text += line + "\n" + sensors;
    }
    text += fmt::format(".ends {}\n", kCircuitSubckt);
    return text;
}

std::string CircuitNodeVector(const std::string& node, const std::string& benchNode)
{
    if (node == "in")
        return "v(" + benchNode + ")";
    return fmt::format("v({}.{})", kCircuitInstance, node);
}

std::string CircuitVoltage(const std::string& a, const std::string& b, const std::string& benchNode)
{
    if (IsGround(a) && IsGround(b))
        return "0*time";
    if (IsGround(b))
        return CircuitNodeVector(a, benchNode);
    if (IsGround(a))
        return "-" + CircuitNodeVector(b, benchNode);
    return CircuitNodeVector(a, benchNode) + "-" + CircuitNodeVector(b, benchNode);
}

std::vector<CircuitSensor> SensorsOf(const CircuitElement& element)
{
    std::vector<CircuitSensor> sensors;
    for (std::size_t k = 2; k <= element.pins.size(); ++k)
        sensors.push_back({element.pins[k - 1],
                           fmt::format("i(v.{}.{}{}_{})", kCircuitInstance, kSensorSource, element.key, k)});
    return sensors;
}

std::string VaristorCapVoltage(const CircuitElement& element)
{
    return fmt::format("v({0}.{1}.2)-v({0}.{1}.3)", kCircuitInstance, element.key);
}

std::string VaristorLeadCurrent(const CircuitElement& element)
{
    return fmt::format("i(l.{}.{}.lin)", kCircuitInstance, element.key);
}

std::string CircuitErrorPlace(const SurgeCircuit& circuit, const std::string& errorLine)
{
    std::string word;
    const auto match = [&](std::string w) -> std::string {
        // ngspice names a flattened device "d.xcircuit.d1", a node "xcircuit.prot".
        if (w.size() > 2 && w[1] == '.' && std::isalpha(static_cast<unsigned char>(w[0])))
            w = w.substr(2);
        const std::string prefix = std::string(kCircuitInstance) + ".";
        if (!w.starts_with(prefix))
            return {};
        w = w.substr(prefix.size());
        if (const std::size_t dot = w.find('.'); dot != std::string::npos)
            w = w.substr(0, dot);
        if (w.starts_with(kSensorSource)) {
            w = w.substr(kSensorSource.size());
            if (const std::size_t bar = w.rfind('_'); bar != std::string::npos)
                w = w.substr(0, bar);
        }
        for (const CircuitElement& e : circuit.elements)
            if (e.key == w)
                return fmt::format("{}:{}: ", circuit.sources[e.line].file, circuit.sources[e.line].line);
        return {};
    };
    const std::string lowered = AsciiLower(errorLine) + " ";
    for (const char c : lowered) {
        if (c == ' ' || c == '\t' || c == ':' || c == ',' || c == '(' || c == ')' || c == '\'' || c == '"' ||
            c == '=') {
            if (std::string at = match(word); !at.empty())
                return at;
            word.clear();
        } else {
            word += c;
        }
    }
    return {};
}

std::string DescribeCircuitElement(const SurgeCircuit& circuit, const CircuitElement& element)
{
    using Role = CircuitElement::Role;
    switch (element.role) {
    case Role::PartUnderTest: return "the part under test";
    case Role::Varistor:
        for (const CMovObj& p : circuit.libraryParts)
            if (AsciiLower(p.m_strName) == element.model)
                return "varistor " + p.m_strName;
        return "varistor, the part under test's kind";
    case Role::Gdt: return "gas discharge tube";
    default: break;
    }
    switch (element.key.front()) {
    case 'r': return "resistor";
    case 'c': return "capacitor (holds it)";
    case 'l': return "inductor (holds it)";
    case 'd': return element.model.empty() ? "diode" : "diode, model " + element.model;
    case 'v': return "voltage source (delivers)";
    case 'i': return "current source (delivers)";
    case 'b': return "behavioural source";
    case 'e': case 'g': case 'f': case 'h': return "controlled source";
    case 's': case 'w': return "switch";
    case 'q': return "bipolar transistor";
    case 'j': return "JFET";
    case 'm': return "MOSFET";
    case 'z': return "MESFET";
    case 't': case 'o': return "transmission line";
    case 'x': return "subcircuit " + element.model;
    default: return "element";
    }
}

// --- the gas discharge tube ----------------------------------------------------------------

double GdtSparkOver(const GdtParameters& p, double rate)
{
    // Through the two impulse points: excess over VDC of VS100 at 1e8 V/s and VS1K at 1e9 V/s.
    const double ratio = (p.vs1k - p.vdc) / (p.vs100 - p.vdc);
    const double s0 = 1e9 * (ratio - 1) / (10 - ratio);
    const double m = (p.vs100 - p.vdc) * (1e8 + s0) / 1e8;
    const double s = std::max(rate, 0.0);
    return p.vdc + m * s / (s + s0);
}

std::string GdtSubcircuit()
{
    const GdtParameters p;
    const auto g = [](double v) { return fmt::format("{:.6g}", v); };
    return fmt::format(
        "* Gas discharge tube: off ROFF; fires when |V| passes the spark-over voltage for the rate of\n"
        "* rise S it sees, Vs = VDC + M S / (S + S0), through VDC (slow ramp), VS100 (100 V/us) and\n"
        "* VS1K (1 kV/us); then an arc of VARC + RARC |I| that goes out when |I| falls below IHOLD.\n"
        "* Needs 1 < (VS1K - VDC) / (VS100 - VDC) < 10.\n"
        ".subckt {} a b params: VDC={} VS100={} VS1K={} VARC={} RARC={} IHOLD={} TON={} ROFF={}\n"
        ".param GDT_R = {{(VS1K-VDC)/(VS100-VDC)}}\n"
        ".param GDT_S0 = {{1e9*(GDT_R-1)/(10-GDT_R)}}\n"
        ".param GDT_M = {{(VS100-VDC)*(1e8+GDT_S0)/1e8}}\n"
        "VI a a1 0\n"
        "* the rate of rise, 1e-8 x dV/dt, through a 10 ns filter\n"
        "BDV dv 0 V = {{v(a1,b)}}\n"
        "CDV dv dd 1n\n"
        "RDD dd 0 10\n"
        "* on: fired, or still carrying more than IHOLD\n"
        "BF f0 0 V = {{(abs(v(a1,b)) > VDC + GDT_M*max(sgn(v(a1,b))*v(dd)*1e8, 0)/(max(sgn(v(a1,b))*v(dd)*1e8, 0) "
        "+ GDT_S0) || (v(f) > 1e-6 && abs(i(VI)) > IHOLD)) ? 1 : 0}}\n"
        "RF f0 f 1\n"
        "CF f 0 {{TON}}\n"
        "BARC a1 b I = {{v(f)*(abs(v(a1,b)) > VARC ? (v(a1,b) - sgn(v(a1,b))*VARC)/RARC : 0) + v(a1,b)/ROFF}}\n"
        ".ends {}\n",
        kGdtName, g(p.vdc), g(p.vs100), g(p.vs1k), g(p.varc), g(p.rarc), g(p.ihold), g(p.ton), g(p.roff), kGdtName);
}
