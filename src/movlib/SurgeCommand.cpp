#include "Command.h"

#include "ChildProcess.h"
#include "Interrupt.h"
#include "LibraryFile.h"
#include "MovObj.h"
#include "StrictNumber.h"
#include "Support.h"
#include "SurgeBatch.h"
#include "SurgeBench.h"
#include "SurgeSamples.h"
#include "Verdict.h"
#include "TextCodec.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <csignal>
#include <optional>
#include <vector>

namespace {

struct SurgeOptions {
    std::string lib;
    std::vector<std::string> names;
    bool all = false;
    std::string wave;
    std::string level;
    std::string line = "none";
    std::optional<std::string> phase;
    std::string sourceImpedance = "0";
    std::optional<std::string> coupling;
    std::string tolerance = "0";
    std::string format = "table";
    std::optional<std::string> waveform;
    std::optional<std::string> timeout;
    SampleOptions samples;
    std::string count = "1";
    std::string ambient = "25";
    std::optional<std::string> circuit;
    std::vector<std::string> probes;
    std::string pulses = "1";
    std::optional<std::string> repetition;
};

std::vector<std::string> WaveNames()
{
    std::vector<std::string> names;
    for (const SurgeWaveRow& row : SurgeWaves())
        names.push_back(row.name);
    return names;
}

// The waves and the figures their standards set, from the table the bench runs.
std::string WavesHelp()
{
    std::string text;
    for (const SurgeWaveRow& row : SurgeWaves()) {
        text += fmt::format("  {:<7} {}: LEVEL {} {}", row.name, row.title, row.unit,
                            row.source == SurgeSource::Current ? "peak, an ideal current source"
                                                               : fmt::format("open-circuit peak, {} ohm", row.impedance));
        text += std::string_view(row.title).find(row.standard) == std::string_view::npos
                    ? fmt::format(" ({})\n", row.standard)
                    : "\n";
        for (const NamedLevel& level : row.namedLevels)
            text += fmt::format("          --level {}: {} {}, {}\n", level.name, level.level, row.unit, level.text);
        if (row.burst.pulses > 0)
            text += fmt::format("          bursts of {}\n", row.burst.text);
        std::optional<GeneratorLoad> load;
        for (const WaveFigure& f : row.figures) {
            // The peak per level is the level itself, but into a standard's own load.
            if (f.measure == WaveMeasure::Peak && (f.load == GeneratorLoad::Open || f.load == GeneratorLoad::Short))
                continue;
            const bool first = !load || *load != f.load;
            load = f.load;
            text += fmt::format("          {:<14}{}: {}\n", first ? DescribeLoad(f.load) : "", DescribeMeasure(f), f.text);
        }
    }
    return text;
}

void Setup(CLI::App& sub, SurgeOptions& options)
{
    sub.add_option("LIB", options.lib, "Library file (- for standard input)")->required()->type_name("");
    CLI::Option* nameOption =
        sub.add_option("--name", options.names,
                       "The part (default: the last part; by name the first, as ngspice picks it); repeated, a batch "
                       "of those parts")
            ->type_name("N")
            ->allow_extra_args(false);
    sub.add_flag("--all", options.all, "A batch of every part of the library, in its order")->excludes(nameOption);
    sub.add_option("--wave", options.wave, "The generator: " + SurgeWaveNames(", "))
        ->required()
        ->type_name("W")
        ->check(CLI::IsMember(WaveNames(), CLI::ignore_case));
    sub.add_option("--level", options.level,
                   "Peak current in A of a current; open-circuit peak voltage in V otherwise; or a level a standard "
                   "names (below)")
        ->required()
        ->type_name("V_or_A");
    CLI::Option* lineOption = sub.add_option("--line", options.line,
                   "The line across which the part sits: none (default), 230ac, 120ac60, 24dc, ...")
        ->type_name("L");
    sub.add_option("--phase", options.phase, "Degrees of the AC line's voltage at the surge's start (default 90; only with an AC --line)")
        ->type_name("DEG")
        ->needs(lineOption);
    sub.add_option("--source-impedance", options.sourceImpedance,
                   "Ohms added between generator and part, e.g. 10 or 40 (default 0)")
        ->type_name("OHM");
    sub.add_option("--coupling", options.coupling,
                   "Coupling capacitor onto the line in F (default: 18 uF, 9 uF from 10 ohm, 0.5 uF from 40 ohm)")
        ->type_name("F");
    sub.add_option("--corner-spread,--tolerance", options.tolerance,
                   "Corners at +-PCT % on V1 and V2: runs them x (1 - PCT/100), 1 and (1 + PCT/100) (default 0: one "
                   "run)")
        ->type_name("PCT");
    sub.add_option("--format", options.format, "table (default), csv, json or jsonl")
        ->check(CLI::IsMember({"table", "csv", "json", "jsonl"}));
    sub.add_option("--waveform", options.waveform, "Also write the waveforms (t, V, I) as CSV into FILE (-: to "
                                                   "standard output, instead of the readout)")
        ->type_name("FILE");
    sub.add_option("--timeout", options.timeout, TimeoutHelp())->type_name("S");
    sub.add_option("--count", options.count,
                   "Judge the part for N such surges over its life, by its pulse derating (default 1)")
        ->type_name("N");
    sub.add_option("--ambient", options.ambient, "Judge the ratings at this ambient temperature (default 25)")
        ->type_name("DEGC");
    CLI::Option* circuitOption =
        sub.add_option("--circuit", options.circuit,
                       "A SPICE fragment of your own circuit: the generator and line connect at its node in, the "
                       "part is used by its name (X1 in prot NAME); see below")
            ->type_name("FILE");
    sub.add_option("--probe", options.probes,
                   "Report the peak voltage at this node of the --circuit (repeatable): the let-through voltage")
        ->type_name("NODE")
        ->needs(circuitOption);
    sub.add_option("--pulses", options.pulses,
                   "Of a burst (eft): run N of its pulses in a row (default 1, the burst's energy is then N x one "
                   "pulse's)")
        ->type_name("N");
    sub.add_option("--repetition", options.repetition, "Of a burst: the pulses' repetition frequency in Hz (default 5000)")
        ->type_name("HZ");
    SetupSampleOptions(sub, options.samples);
    sub.footer(
        "\nThe part, in its simulation form (see 'movlib export --help'), is put through a surge\n"
        "generator in ngspice, one of these (the figures are the standards' windows; the\n"
        "tests measure every generator against them):\n" +
        WavesHelp() +
        "With --source-impedance 10 or 40 the combination wave takes the standard's\n"
        "line-to-earth and other-line coupling paths. A generator whose short-circuit current\n"
        "(the level over its own and the added impedance) is below the part's I1 leaves no\n"
        "surge and is refused.\n"
        "With --line the part sits across the line behind the line's impedance (AC: 0.4 ohm\n"
        "and 0.8 mH; DC: 0.1 ohm and 10 uH); an AC line starts at 0 V and the surge comes\n"
        "through the coupling capacitor at --phase; a DC rail stands settled at its voltage\n"
        "from the start and the surge comes after the lead shown before it. The 8/20 current\n"
        "is driven straight into the part.\n"
        "A burst (eft) runs one pulse, or --pulses N of them at --repetition, and gives the\n"
        "burst's energy as 75 times one pulse's, saying so: the pulses do not overlap (a whole\n"
        "burst simulated agrees within 1 %). On a line it couples through 33 nF.\n"
        "Figures, per corner: the peak clamping voltage (largest |V| across the part from the\n"
        "surge's start on, the line's own voltage included), the peak current, the energy\n"
        "the part absorbs (integral of V x I at its pins, less what its C1 and lead still hold\n"
        "at the end) and I^2 t over a run that lasts until the part's current has died away\n"
        "(the wave's duration; on a line at least five time constants of the coupling\n"
        "capacitor's ring with the line, doubled while the current has not fallen below 1 %\n"
        "of its peak or twice the line's own); whether the current went past the\n"
        "varistor end (where the law's local alpha falls below 1: beyond it the law no longer\n"
        "describes a varistor, and the simulation form goes on as a resistor, so the clamp\n"
        "of such a run is labelled as the continued law's) and when; with a line, the part's\n"
        "steady-state leakage current and voltage at the line's peak and its average power,\n"
        "and for an AC line the same at 400 V AC (a lost neutral); and the energy balance:\n"
        "how far the energy delivered by generator and line is from what the part, the\n"
        "resistors and the stored energy account for.\n"
        "--corner-spread 10 runs the data sheet's +-10 % corners (V1 and V2 x 0.9, 1, 1.1) and\n"
        "names the worst clamp (highest peak voltage) and the worst leakage (highest current\n"
        "at the line's peak). Its older name --tolerance still works; the pass threshold of\n"
        "'movlib check' is --sim-tolerance.\n"
        "A part that states ratings (see 'movlib add --help') gets a verdict per corner: pass\n"
        "when the peak current is within Imax derated for the run's pulse width (the current's\n"
        "time to half value, 20 us for 8/20), for --count pulses and for --ambient; the energy\n"
        "within Wmax scaled from its own pulse to that width and count; the line's voltage\n"
        "within Vrms (AC) or Vdc (DC); the steady power on the line within Pavg. A burst (eft)\n"
        "counts as its 75 pulses for Imax, its energy is judged over the burst's length (15 ms\n"
        "at 5 kHz), and a burst every 300 ms, with the line's steady power, against Pavg;\n"
        "--count and the surges the part can take are then bursts. Each reason names the\n"
        "figure, the rating and the margin (\"energy 160 J exceeds the 151 J rating by 6 %\");\n"
        "what the ratings cannot judge is named as such, and so is the number of such surges\n"
        "the part can take by its derating curve.\n"
        "With --circuit FILE the generator (and the line) connect to node in of your own\n"
        "circuit and ground 0, in place of the part alone. FILE is a SPICE fragment: element\n"
        "lines (R, C, L, D, X, V, I, B, E, F, G, H, S, W, J, Q, M, Z, T, O, K), .model,\n"
        ".subckt/.ends, .param and .func; no title line. The part under test is used by its\n"
        "name (X1 in prot NAME), the library's other parts by theirs, and the bench gives a\n"
        "gas discharge tube: X2 a b GDT [VDC=230 VS100=500 VS1K=650 VARC=20 RARC=0.05\n"
        "IHOLD=0.1] (spark-over VDC on a slow ramp, VS100 at 100 V/us, VS1K at 1 kV/us, in\n"
        "between Vs = VDC + M S/(S + S0) for a rise of S V/s; an arc of VARC + RARC |I| that\n"
        "goes out below IHOLD). .include FILE and .lib FILE SECTION take files in the circuit\n"
        "file's own folder or below it (a relative path without ..), read by the same rules.\n"
        "Refused, with the file and line: .control/.endc, .end, analyses (.tran, .dc, .op,\n"
        "...), output and option cards (.option, .save, .print, .ic, .nodeset, ...), XSPICE\n"
        "code models (A lines), anything else. An ngspice error names the file and line of\n"
        "the element it is about. The figures above are then the part's (its first instance),\n"
        "and the result lists each element's energy from the surge's start (a capacitor or\n"
        "inductor: what it holds more at the end; a source: less what it delivers) with the\n"
        "balance: delivered = part + circuit + the bench's resistors + stored. --probe NODE\n"
        "adds the node's peak |V| from the surge's start (the let-through voltage), and a\n"
        "v_NODE_V column to --waveform. The corners scale the part under test only.\n" +
        SampleHelp() +
        "table: the readout; csv: one row per corner; json: one object with the corners;\n"
        "jsonl: one object per corner, as a batch writes them.\n"
        "\nA batch: with --all, or --name given more than once, the parts (in library order,\n"
        "by name the first of each name) run on the same bench, --jobs parts at a time\n"
        "(default: the cores), each with its corners side by side, and the report keeps\n"
        "the library's order whatever the timing. table: each part's readout as a run of it\n"
        "alone prints it, a blank line between; csv: a header, then one row per part and\n"
        "corner: part,wave,level,line,corner (the scale of V1 and V2), the other columns of\n"
        "one part's csv (the verdict's always, empty for a part without ratings), error;\n"
        "json: one array of the parts' objects as a run of each alone writes it, each with\n"
        "\"error\": null, or why the part did not run (its corners then empty); jsonl: one\n"
        "object per part and corner:\n"
        "part, wave, level, unit, line, phase, source_impedance, tolerance, circuit, corner\n"
        "(the scale of V1 and V2), the corner's figures and error (a part that did not run:\n"
        "one line, corner null). A part that cannot run (not usable, refused, a run that\n"
        "failed) gets its row with the reason and the others still run. A part whose name an\n"
        "earlier part has (capitals and small letters alike) is named in a warning before\n"
        "the report, as by 'movlib check': ngspice uses only the first part of a name. A\n"
        "progress line goes to standard error when it is a terminal; the batch ends with\n"
        "'N ran, M failed' there.\n"
        "--waveform and --samples are about one part and are refused in a batch.\n"
        "--shard K/N and --resume FILE split a batch over processes or machines: a case is\n"
        "one part with all its corners; shard K runs the parts at positions K, K+N, ...;\n"
        "each part's result is appended to FILE as a JSON line as soon as it ends, a\n"
        "stopped shard (killed, Ctrl+C, SIGTERM) goes on where it stopped when run again with\n"
        "the same FILE, a FILE of another batch (other options, library, shard, or a part\n"
        "changed since) is refused, and 'movlib merge FILE...' prints the report of the\n"
        "whole batch, the same bytes as one unsplit run.\n"
        "Each run has its own timeout; runs share ngspice processes (see SIMULATOR PROCESSES\n"
        "in movlib(1)); MOV_NGSPICE_PER_RUN=1 gives each run a process of its own.\n"
        "Exit status: 0 when every corner ran (a run past the varistor end says so, on\n"
        "standard error too); 1 when a run failed (ngspice's own first error line and the\n"
        "circuit are named) or the part cannot be run, in a batch for any part; 2 bad usage.\n"
        "Interrupted, movlib stops the simulators and ends by the signal (128 + its number).\n"
        "\nExamples:\n"
        "  movlib surge PARTS.LIB --name MOV275-14 --wave cwg --level 2000 --line 230ac\n"
        "  movlib surge PARTS.LIB --wave 8/20 --level 2500 --corner-spread 10 --format json\n"
        "  movlib surge PARTS.LIB --wave cwg --level 1000 --waveform surge.csv\n"
        "  movlib surge PARTS.LIB --wave cwg --level 2000 --corner-spread 10 --samples 1000 --clamp-limit 800\n"
        "  movlib surge PARTS.LIB --all --wave cwg --level 2000 --line 230ac --format csv\n"
        "  movlib surge PARTS.LIB --all --wave 8/20 --level 2500 --shard 2/8 --resume shard-2.jsonl\n"
        "  movlib surge PARTS.LIB --name MOV275-14 --wave cwg --level 4000 --circuit chain.cir --probe prot\n");
}

// JSON has no NaN or infinity, so such a figure becomes null. Others get the shortest digits that
// read back as the same double, not the six digits of Number.
std::string Json(double value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

std::string Past(const SurgeCorner& c)
{
    return c.pastVaristorEnd ? fmt::format("yes, {} us", Number(c.pastVaristorEndTime * 1e6)) : "no";
}

// "pass", "FAIL" or "not judged" (the part's ratings could judge nothing of this run).
std::string VerdictWord(const SurgeVerdict& v) { return v.reasons.empty() ? "not judged" : v.pass ? "pass" : "FAIL"; }

std::string JsonVerdict(const SurgeVerdict& v)
{
    std::string text = fmt::format("{{\"pass\": {}, \"width_s\": {}, \"count\": {}, \"ambient_c\": {}, "
                                   "\"pulses_allowed\": {}, \"reasons\": [",
                                   v.reasons.empty() ? "null" : v.pass ? "true" : "false",
                                   v.width > 0 ? Json(v.width) : "null", Json(v.count), Json(v.ambient),
                                   v.pulsesAllowed ? Json(*v.pulsesAllowed) : "null");
    for (const VerdictReason& r : v.reasons)
        text += fmt::format("{}{{\"rating\": {}, \"pass\": {}, \"figure\": {}, \"limit\": {}, \"unit\": {}, "
                            "\"margin\": {}, \"text\": {}}}",
                            &r == &v.reasons.front() ? "" : ", ", JsonString(r.rating), r.pass ? "true" : "false",
                            Json(r.figure), Json(r.limit), JsonString(r.unit), Json(r.Margin()), JsonString(r.text));
    text += "], \"not_judged\": [";
    for (const std::string& why : v.notJudged)
        text += (&why == &v.notJudged.front() ? "" : ", ") + JsonString(why);
    return text + "]}";
}

// How a burst's energy was had: simulated whole, or scaled from the pulses run.
std::string BurstBasis(const SurgeCorner& c, const BurstFacts& burst)
{
    if (c.pulses >= burst.pulses)
        return fmt::format("all {} simulated", burst.pulses);
    return fmt::format("{} simulated, x {}: the pulses do not overlap", c.pulses == 1 ? std::string("one pulse")
                                                                                  : fmt::format("{} pulses", c.pulses),
                       Number(static_cast<double>(burst.pulses) / c.pulses));
}

std::string Table(const CMovObj& part, const SurgeSetup& setup, const SurgeResult& result,
                  const std::vector<SurgeVerdict>& verdicts)
{
    std::string text;
    text += fmt::format("part        {}\n", PrintableText(part.m_strName));
    text += fmt::format("circuit     {}\n", DescribeSurgeCircuit(setup));
    const bool line = setup.line.kind != SurgeLine::Kind::None;
    const bool ac = setup.line.kind == SurgeLine::Kind::Ac;
    text += fmt::format("\n{:>6}  {:>10}  {:>10}  {:>10}  {:>10}  {:>10}  {:>10}  {:>14}  {:>10}", "corner", "V1 V",
                        "V2 V", "clamp V", "peak A", "energy J", "I2t A2s", "past end", "end A");
    if (line)
        text += fmt::format("  {:>10}  {:>10}", "leakage A", "power W");
    if (ac)
        text += fmt::format("  {:>10}  {:>10}", "400V A", "400V W");
    text += fmt::format("  {:>9}\n", "balance %");
    for (const SurgeCorner& c : result.corners) {
        text += fmt::format("{:>6}  {:>10}  {:>10}  {:>10}  {:>10}  {:>10}  {:>10}  {:>14}  {:>10}", Number(c.scale),
                            Number(part.m_dV1 * c.scale), Number(part.m_dV2 * c.scale), Number(c.peakVoltage),
                            Number(c.peakCurrent), Number(c.energy), Number(c.i2t), Past(c),
                            c.varistorEndCurrent ? Number(*c.varistorEndCurrent) : "none");
        if (line)
            text += fmt::format("  {:>10}  {:>10}", Number(c.steady.leakageCurrent), Number(c.steady.averagePower));
        if (ac)
            text += fmt::format("  {:>10}  {:>10}", Number(c.lostNeutral.leakageCurrent),
                                Number(c.lostNeutral.averagePower));
        text += fmt::format("  {:>9}\n", fmt::format("{:.2f}", c.balance.Error() * 100));
    }
    if (result.corners.size() > 1) {
        if (result.worstClamp >= 0)
            text += fmt::format("\nworst clamp:   {} V in corner {}\n", Number(result.corners[result.worstClamp].peakVoltage),
                                Number(result.corners[result.worstClamp].scale));
        if (result.worstLeakage >= 0) {
            const SurgeCorner& c = result.corners[result.worstLeakage];
            text += fmt::format("worst leakage: {} A, {} W at the line's peak in corner {}\n",
                                Number(c.steady.leakageCurrent), Number(c.steady.averagePower), Number(c.scale));
        }
    }
    for (const SurgeCorner& c : result.corners) {
        if (c.ok() && c.pastVaristorEnd)
            text += fmt::format("\ncorner {}: clamp {} V {} ({} A)\n", Number(c.scale), Number(c.peakVoltage),
                                kContinuedLawLabel, c.varistorEndCurrent ? Number(*c.varistorEndCurrent) : "-");
        if (c.steady.valid && c.steady.pastVaristorEnd)
            text += fmt::format("\ncorner {}: on the line alone the part is past the varistor end\n", Number(c.scale));
        if (c.lostNeutral.valid && c.lostNeutral.averagePower >= 1)
            text += fmt::format("\ncorner {}: a lost neutral (400 V AC) makes the part take {} W\n", Number(c.scale),
                                Number(c.lostNeutral.averagePower));
    }
    if (const BurstFacts& burst = WaveRow(setup.wave).burst; burst.pulses > 0)
        for (const SurgeCorner& c : result.corners)
            text += fmt::format("\ncorner {}: a burst of {} pulses absorbs {} J ({})\n", Number(c.scale), burst.pulses,
                                Number(c.burstEnergy), BurstBasis(c, burst));
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const SurgeVerdict& v = verdicts[i];
        if (!v.rated)
            continue;
        text += fmt::format("\nverdict, corner {}: {}\n", Number(result.corners[i].scale), VerdictWord(v));
        for (const VerdictReason& r : v.reasons)
            text += fmt::format("  {}  {}\n", r.pass ? "ok  " : "FAIL", r.text);
        for (const std::string& why : v.notJudged)
            text += fmt::format("  --    {}\n", why);
        if (v.pulsesAllowed)
            text += fmt::format("  surges of this kind the part can take: {}\n", DescribePulsesAllowed(v.pulsesAllowed));
    }
    for (const SurgeCorner& c : result.corners) {
        if (c.probes.empty() && c.elements.empty())
            continue;
        const std::string of = result.corners.size() > 1 ? fmt::format(", corner {}", Number(c.scale)) : "";
        if (!c.probes.empty()) {
            text += fmt::format("\nlet-through (peak |V| from the surge's start){}\n", of);
            for (const SurgeCorner::Probe& p : c.probes)
                text += fmt::format("  {:<12}  {:>10} V\n", p.node, Number(p.peak));
        }
        text += fmt::format("\nenergy by element (J from the surge's start){}\n", of);
        for (const SurgeCorner::Element& e : c.elements)
            text += fmt::format("  {:<12}  {:>12}  {}\n", PrintableText(e.name), Number(e.energy), e.what);
        const EnergyBalance& b = c.balance;
        text += fmt::format("  balance: delivered {} J = part {} + circuit {} + bench resistors {} + stored {} "
                            "({:.2f} % off)\n",
                            Number(b.delivered), Number(b.part), Number(b.circuit), Number(b.resistors),
                            Number(b.stored), b.Error() * 100);
    }
    if (result.pastVaristorEnd())
        text += fmt::format("\nPAST THE VARISTOR END: {}\n", result.advice);
    return text;
}

// A name in a CSV header: quoted when it holds a comma or quote.
std::string CsvCell(const std::string& text)
{
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string cell = "\"";
    for (const char ch : text)
        cell += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return cell + "\"";
}

std::string Csv(const SurgeResult& result, const std::vector<SurgeVerdict>& verdicts)
{
    // The verdict's columns only for a part that states ratings, the burst's only for a
    // burst: others read as before.
    const bool rated = !verdicts.empty() && verdicts.front().rated;
    const bool burst = !result.corners.empty() && result.corners.front().pulses > 0;
    std::string text = "scale,clamp_v,peak_a,energy_j,i2t_a2s,past_end,past_end_s,end_a,end_v,leakage_a,"
                       "line_peak_part_v,power_w,lost_neutral_a,lost_neutral_w,balance_error";
    text += burst ? ",pulses_run,burst_energy_j" : "";
    text += rated ? ",verdict,pulses_allowed,reasons" : "";
    // An own circuit's probes and elements, after the rest: the columns before stay put.
    if (!result.corners.empty()) {
        for (const SurgeCorner::Probe& p : result.corners.front().probes)
            text += ",probe_" + p.node + "_v";
        for (const SurgeCorner::Element& e : result.corners.front().elements)
            text += ",energy_" + CsvCell(e.name) + "_j";
        if (!result.corners.front().elements.empty())
            text += ",balance_circuit_j";
    }
    text += "\n";
    for (const SurgeCorner& c : result.corners) {
        text += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}", c.scale, c.peakVoltage, c.peakCurrent,
                            c.energy, c.i2t, c.pastVaristorEnd ? "yes" : "no",
                            c.pastVaristorEnd ? fmt::format("{}", c.pastVaristorEndTime) : "",
                            c.varistorEndCurrent ? fmt::format("{}", *c.varistorEndCurrent) : "",
                            c.varistorEndVoltage ? fmt::format("{}", *c.varistorEndVoltage) : "",
                            c.steady.valid ? fmt::format("{}", c.steady.leakageCurrent) : "",
                            c.steady.valid ? fmt::format("{}", c.steady.peakVoltage) : "",
                            c.steady.valid ? fmt::format("{}", c.steady.averagePower) : "",
                            c.lostNeutral.valid ? fmt::format("{}", c.lostNeutral.leakageCurrent) : "",
                            c.lostNeutral.valid ? fmt::format("{}", c.lostNeutral.averagePower) : "",
                            c.balance.Error());
        if (burst)
            text += fmt::format(",{},{}", c.pulses, c.burstEnergy);
        if (rated) {
            const SurgeVerdict& v = verdicts[static_cast<std::size_t>(&c - result.corners.data())];
            std::string reasons;
            for (const VerdictReason& r : v.reasons)
                reasons += (reasons.empty() ? "" : "; ") + r.text;
            for (const std::string& why : v.notJudged)
                reasons += (reasons.empty() ? "not judged: " : "; not judged: ") + why;
            std::string cell = "\"";
            for (const char ch : reasons)
                cell += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            cell += "\"";
            text += fmt::format(",{},{},{}", VerdictWord(v), v.pulsesAllowed ? fmt::format("{}", *v.pulsesAllowed) : "",
                                cell);
        }
        for (const SurgeCorner::Probe& p : c.probes)
            text += fmt::format(",{}", p.peak);
        for (const SurgeCorner::Element& e : c.elements)
            text += fmt::format(",{}", e.energy);
        if (!c.elements.empty())
            text += fmt::format(",{}", c.balance.circuit);
        text += "\n";
    }
    return text;
}

// A stress that was not computed becomes null as a whole, so the keys "steady" and "lost_neutral"
// are present in every corner.
std::string JsonStress(const SteadyStress& s)
{
    if (!s.valid)
        return "null";
    // Doubled braces are fmt's escape for a literal brace; a single pair is a placeholder.
    return fmt::format("{{\"line_peak_v\": {}, \"part_v\": {}, \"leakage_a\": {}, \"power_w\": {}, "
                       "\"past_varistor_end\": {}}}",
                       Json(s.lineVoltage), Json(s.peakVoltage), Json(s.leakageCurrent), Json(s.averagePower),
                       s.pastVaristorEnd ? "true" : "false");
}

std::string JsonResult(const CMovObj& part, const SurgeSetup& setup, const SurgeResult& result,
                       const std::vector<SurgeVerdict>& verdicts)
{
    std::string text = fmt::format("{{\"name\": {}, \"wave\": {}, \"level\": {}, \"unit\": {}, \"line\": {}, "
                                   "\"phase\": {}, \"source_impedance\": {}, \"tolerance\": {}, \"circuit\": {},\n "
                                   "\"corners\": [",
                                   JsonString(part.m_strName), JsonString(WaveRow(setup.wave).name), Json(setup.level),
                                   JsonString(WaveRow(setup.wave).unit), JsonString(FormatSurgeLineName(setup.line)),
                                   Json(setup.phase), Json(setup.sourceImpedance), Json(setup.tolerance),
                                   JsonString(DescribeSurgeCircuit(setup)));
    if (setup.circuit) {
        text.resize(text.size() - std::string_view(",\n \"corners\": [").size());
        text += fmt::format(", \"circuit_file\": {},\n \"corners\": [", JsonString(setup.circuit->path));
    }
    for (const SurgeCorner& c : result.corners) {
        text += fmt::format(
            "{}\n  {{\"scale\": {}, \"clamp_v\": {}, \"peak_a\": {}, \"energy_j\": {}, \"i2t_a2s\": {}, "
            "\"past_varistor_end\": {}, \"past_varistor_end_s\": {}, \"varistor_end_a\": {}, \"varistor_end_v\": {}, "
            "\"steady\": {}, \"lost_neutral\": {}, \"balance\": {{\"delivered_j\": {}, \"part_j\": {}, "
            "\"resistors_j\": {}, \"stored_j\": {}, \"error\": {}}}}}",
            &c == &result.corners.front() ? "" : ",", Json(c.scale), Json(c.peakVoltage), Json(c.peakCurrent),
            Json(c.energy), Json(c.i2t), c.pastVaristorEnd ? "true" : "false",
            c.pastVaristorEnd ? Json(c.pastVaristorEndTime) : "null",
            c.varistorEndCurrent ? Json(*c.varistorEndCurrent) : "null",
            c.varistorEndVoltage ? Json(*c.varistorEndVoltage) : "null", JsonStress(c.steady),
            JsonStress(c.lostNeutral), Json(c.balance.delivered), Json(c.balance.part), Json(c.balance.resistors),
            Json(c.balance.stored), Json(c.balance.Error()));
        if (!c.elements.empty()) {
            text.pop_back();
            text.pop_back();  // the balance's and the corner's closing braces
            text += fmt::format(", \"circuit_j\": {}}},\n   \"probes\": [", Json(c.balance.circuit));
            for (const SurgeCorner::Probe& p : c.probes)
                text += fmt::format("{}{{\"node\": {}, \"peak_v\": {}}}", &p == &c.probes.front() ? "" : ", ",
                                    JsonString(p.node), Json(p.peak));
            text += "],\n   \"elements\": [";
            for (const SurgeCorner::Element& e : c.elements)
                text += fmt::format("{}{{\"name\": {}, \"what\": {}, \"energy_j\": {}}}",
                                    &e == &c.elements.front() ? "" : ", ", JsonString(e.name), JsonString(e.what),
                                    Json(e.energy));
            text += "]}";
        }
        if (WaveRow(setup.wave).burst.pulses > 0) {
            text.pop_back();  // the corner's closing brace
            text += fmt::format(", \"pulses_run\": {}, \"burst_pulses\": {}, \"burst_energy_j\": {}}}", c.pulses,
                                WaveRow(setup.wave).burst.pulses, Json(c.burstEnergy));
        }
        if (const SurgeVerdict& v = verdicts[static_cast<std::size_t>(&c - result.corners.data())]; v.rated) {
            text.pop_back();  // the corner's closing brace
            text += ",\n   \"verdict\": " + JsonVerdict(v) + "}";
        }
    }
    text += fmt::format("],\n \"worst_clamp\": {}, \"worst_leakage\": {}, \"advice\": {}}}\n",
                        result.worstClamp >= 0 ? Json(result.corners[result.worstClamp].scale) : "null",
                        result.worstLeakage >= 0 ? Json(result.corners[result.worstLeakage].scale) : "null",
                        result.advice.empty() ? "null" : JsonString(result.advice));
    return text;
}

// On failure the message is already out and value is unchanged, so the caller has only to return
// 1.
bool ReadReal(const std::string& text, const char* flag, double& value, Io io)
{
    const NumberCheck check = CheckReal(text);
    if (check.status != NumberCheck::Status::Ok) {
        Fail(io, fmt::format("{}: {}: '{}'", flag, Describe(check.status), text));
        return false;
    }
    value = check.real;
    return true;
}

// The bench's choices from the options; false with the message when one is bad.
bool ReadSetup(const SurgeOptions& options, SurgeSetup& setup, VerdictConditions& conditions, NgspiceOptions& ngspice,
               Io io)
{
    setup.wave = *ParseSurgeWave(options.wave);
    const std::optional<SurgeLine> line = ParseSurgeLine(options.line);
    if (!line) {
        Fail(io, fmt::format("--line: not a line: '{}' (none, or a voltage and ac or dc: 230ac, 120ac60, 24dc)",
                             options.line));
        return false;
    }
    setup.line = *line;
    // A phase only means something on an AC line; given for any other, it would be ignored.
    if (options.phase && setup.line.kind != SurgeLine::Kind::Ac) {
        Fail(io, fmt::format("--phase: only an AC line has a phase; --line is '{}'", options.line));
        return false;
    }
    const std::optional<double> named = NamedLevelOf(WaveRow(setup.wave), options.level);
    if (named)
        setup.level = *named;
    if ((!named && !ReadReal(options.level, "--level", setup.level, io)) ||
        (options.phase && !ReadReal(*options.phase, "--phase", setup.phase, io)) ||
        !ReadReal(options.sourceImpedance, "--source-impedance", setup.sourceImpedance, io) ||
        !ReadReal(options.tolerance, "--corner-spread", setup.tolerance, io) ||
        (options.coupling && !ReadReal(*options.coupling, "--coupling", setup.couplingCapacitance, io)))
        return false;
    if (options.coupling && !(setup.couplingCapacitance > 0)) {
        Fail(io, fmt::format("--coupling: must be a positive number of farads: '{}'", *options.coupling));
        return false;
    }
    const NumberCheck pulses = CheckInt(options.pulses);
    if (pulses.status != NumberCheck::Status::Ok || pulses.integer < 1) {
        Fail(io, fmt::format("--pulses: must be a whole number of pulses, 1 or more: '{}'", options.pulses));
        return false;
    }
    setup.pulses = pulses.integer;
    if (options.repetition && (!ReadReal(*options.repetition, "--repetition", setup.repetition, io)))
        return false;
    if (options.repetition && !(setup.repetition > 0)) {
        Fail(io, fmt::format("--repetition: must be a positive number of Hz: '{}'", *options.repetition));
        return false;
    }
    if (options.repetition && WaveRow(setup.wave).burst.pulses == 0) {
        Fail(io, fmt::format("--repetition: the {} wave is a single surge, not a burst", WaveRow(setup.wave).name));
        return false;
    }
    if (const std::string why = CheckSurgeSetup(setup); !why.empty()) {
        Fail(io, why);
        return false;
    }
    const NumberCheck count = CheckInt(options.count);
    if (count.status != NumberCheck::Status::Ok || count.integer < 1) {
        Fail(io, fmt::format("--count: must be a whole number of surges, 1 or more: '{}'", options.count));
        return false;
    }
    conditions.count = count.integer;
    if (!ReadReal(options.ambient, "--ambient", conditions.ambient, io))
        return false;
    const std::optional<std::chrono::milliseconds> timeout = ReadTimeout(options.timeout, io);
    if (!timeout)
        return false;
    ngspice.timeout = *timeout;
    return true;
}

// One part, the one the options name, or the library's last.
int RunOne(const SurgeOptions& options, SurgeSetup setup, const VerdictConditions& conditions,
           NgspiceOptions ngspice, const Context& context)
{
    const Io io = context.io;
    std::optional<std::string> name;
    if (!options.names.empty())
        name = options.names.front();
    // A circuit file may use the library's other parts.
    std::vector<CMovObj> library;
    const std::optional<std::size_t> chosen = OpenChosenPart(options.lib, name, io, library);
    if (!chosen)
        return 1;
    const CMovObj part = library[*chosen];
    if (options.circuit) {
        auto circuit = std::make_shared<SurgeCircuit>();
        if (std::string why = ReadSurgeCircuit(*options.circuit, *circuit); !why.empty())
            return Fail(io, PrintableText(why));
        if (std::string why = BindSurgeCircuit(*circuit, part, library, options.probes); !why.empty())
            return Fail(io, PrintableText(why));
        setup.circuit = std::move(circuit);
    }
    if (FindProgram(ngspice.program).empty())
        return Fail(io, "ngspice was not found on PATH; install ngspice (Debian: apt-get install ngspice)");
    if (options.samples.samples) {
        if (options.waveform)
            return Fail(io, "--waveform: not with --samples, which keeps no waveforms");
        if (options.format == "jsonl")
            return Fail(io, "--format jsonl: not with --samples; csv gives one row per sample");
        return RunSurgeSamples(part, setup, options.samples, options.format, ngspice, context);
    }
    if (options.samples.shard || options.samples.resume)
        return Fail(io, fmt::format("{}: splits a batch (--all, or --name given more than once) or the samples of "
                                    "--samples; one part's run is not split",
                                    options.samples.shard ? "--shard" : "--resume"));

    // An interrupt stops the simulators before movlib ends.
    InterruptGuard guard(context.interactive, {SIGINT, SIGTERM});
    if (context.interactive)
        ngspice.cancel = &g_interrupted;
    SurgeOutcome outcome = RunSurgePart(part, setup, conditions, ngspice);
    guard.Restore();
    if (const int signal = g_signal.load())
        return EndAsSignalled(guard, signal, io);
    const SurgeResult& result = outcome.result;
    if (!result.refused.empty())
        return Fail(io, fmt::format("{}: {}", PrintableText(part.m_strName), result.refused));
    if (!outcome.failure.empty())
        return Fail(io, PrintableText(outcome.failure));

    if (options.waveform) {
        const std::string csv = SurgeCsv(result);
        if (IsStandardOutput(*options.waveform))
            WriteOut(io, csv);
        else if (SaveBytes(*options.waveform, csv, false, io) != 0)
            return 1;
    }
    if (!(options.waveform && IsStandardOutput(*options.waveform))) {
        if (options.format == "csv")
            WriteOut(io, Csv(result, outcome.verdicts));
        else if (options.format == "json")
            WriteOut(io, JsonResult(part, setup, result, outcome.verdicts));
        else if (options.format == "jsonl")
            WriteOut(io, SurgeJsonLines(part, setup, outcome));
        else
            WriteOut(io, Table(part, setup, result, outcome.verdicts));
    }
    if (result.pastVaristorEnd())
        Warn(io, fmt::format("{}: the surge went past the varistor end: {}", PrintableText(part.m_strName),
                             result.advice));
    return 0;
}

int Run(const SurgeOptions& options, const Context& context)
{
    SurgeSetup setup;
    VerdictConditions conditions;
    NgspiceOptions ngspice;
    if (!ReadSetup(options, setup, conditions, ngspice, context.io))
        return 1;
    if (!options.all && options.names.size() <= 1)
        return RunOne(options, setup, conditions, ngspice, context);
    const char* batch = options.all ? "--all" : "several --name";
    if (options.samples.samples)
        return Fail(context.io, fmt::format("--samples: Monte Carlo runs one part; not with {}", batch));
    if (options.waveform)
        return Fail(context.io, fmt::format("--waveform: one part's waveforms; not with {}", batch));
    if (options.circuit)
        return Fail(context.io, fmt::format("--circuit: the file uses one part under test by its name; not with {}",
                                            batch));
    SurgeBatch run;
    run.lib = options.lib;
    run.names = options.names;
    run.all = options.all;
    run.format = options.format;
    run.jobs = options.samples.jobs;
    run.shard = options.samples.shard;
    run.resume = options.samples.resume;
    return RunSurgeBatch(run, setup, conditions, ngspice, context);
}

}  // namespace

SurgeOutcome RunSurgePart(const CMovObj& part, const SurgeSetup& setup, const VerdictConditions& conditions,
                          const NgspiceOptions& ngspice)
{
    SurgeOutcome outcome;
    outcome.result = RunSurgeBench(part, setup, ngspice);
    const SurgeResult& result = outcome.result;
    if (!result.refused.empty()) {
        outcome.failure = result.refused;
        return outcome;
    }
    for (const SurgeCorner& c : result.corners)
        if (!c.ok()) {
            outcome.failure = c.run.message;
            return outcome;
        }
    for (const SurgeCorner& c : result.corners)
        outcome.verdicts.push_back(JudgeSurge(part, setup, c, conditions));
    return outcome;
}

std::string SurgeTable(const CMovObj& part, const SurgeSetup& setup, const SurgeOutcome& outcome)
{
    return Table(part, setup, outcome.result, outcome.verdicts);
}

std::string SurgeCsvRows(const SurgeOutcome& outcome) { return Csv(outcome.result, outcome.verdicts); }

std::string SurgeJson(const CMovObj& part, const SurgeSetup& setup, const SurgeOutcome& outcome)
{
    return JsonResult(part, setup, outcome.result, outcome.verdicts);
}

const Command kSurgeCommand =
    MakeCommand<SurgeOptions, Setup, Run>("surge", "Put parts through a standard surge generator in ngspice.");
