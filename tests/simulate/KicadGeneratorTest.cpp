// The surge generators in KiCad 9, headless: movlib writes the generators and their symbols,
// KiCad 9's kicad-cli reads the symbols, a schematic places SURGE_CWG into a resistor of
// 1 mohm (a short) and of 1 Mohm (an open circuit), kicad-cli turns it into a SPICE netlist,
// and that netlist runs in ngspice 39 and 46 meeting the combination wave's figures.

#include "ChildProcess.h"
#include "SurgeBench.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// A tool's run, failing the test with its own words.
void Tool(const std::vector<std::string>& argv, const fs::path& where, const char* what)
{
    ChildOptions options;
    options.timeout = std::chrono::minutes(2);
    options.workingDirectory = where.string();
    const ChildRun run = RunChild(argv, "", options);
    ASSERT_TRUE(run.outcome == ChildRun::Outcome::Exited && run.exitCode == 0)
        << what << ": " << run.output << run.error;
}

TEST(KicadGenerators, CombinationWaveFromAKicad9NetlistMeetsItsStandard)
{
    const std::string bin = MOV_NEWEST_TOOLS_BIN;
    const std::string kicad = bin + "/kicad-cli";
    const std::string ngspice46 = bin + "/ngspice";
    ASSERT_TRUE(fs::exists(kicad)) << kicad << " is missing: scripts/newest-tools.sh makes it";
    ASSERT_FALSE(FindProgram("ngspice").empty()) << "Debian's ngspice is not installed";
    ASSERT_FALSE(FindProgram("python3").empty()) << "python3 is not installed";

    char pattern[] = "/tmp/mov-kicad-generators-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    const fs::path home = work / "home", proj = work / "project";
    fs::create_directories(home);
    fs::create_directories(proj);
    // kicad-cli keeps its settings in a HOME of its own; the wrappers bind these folders.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("MOV_NEWEST_BINDS", (work.string() + " " + MOV_SOURCE_DIR + " " + MOV_BUILD_DIR).c_str(), 1);

    Tool({MOVLIB_BINARY, "export", "--generators", "-o", (proj / "surge.lib").string(), "--kicad"}, proj, "movlib");
    ASSERT_TRUE(fs::exists(proj / "surge.kicad_sym"));
    Tool({kicad, "sym", "upgrade", "-o", (proj / "gen.kicad_sym").string(), (proj / "surge.kicad_sym").string()}, proj,
         "KiCad 9 could not read the generators' symbols");
    const std::string saved = ReadBytes(proj / "gen.kicad_sym");
    for (const std::string& field : {"(property \"Sim.Library\" \"" + (proj / "surge.lib").string() + "\"",
                                    std::string("(property \"Sim.Device\" \"SUBCKT\""),
                                    std::string("(property \"Sim.Pins\" \"1=OUT 2=RET\""),
                                    std::string("(property \"Sim.Params\" \"LEVEL=1000\"")})
        EXPECT_NE(saved.find(field), std::string::npos) << "the library KiCad 9 saved lost " << field;

    std::ofstream(proj / "sym-lib-table")
        << "(sym_lib_table\n  (version 7)\n  (lib (name \"gen\")(type \"KiCad\")(uri \"${KIPRJMOD}/gen.kicad_sym\")"
           "(options \"\")(descr \"exported by movlib\"))\n)\n";
    std::ofstream(proj / "check.kicad_pro") << "{}\n";
    const SurgeWaveRow& row = WaveRow(SurgeWave::CombinationWave);
    const double level = 2000, step = row.duration / 20000;
    std::ofstream(proj / "control.txt") << ".control\ntran " << step << " " << row.duration << " 0 " << step
                                        << "\nwrdata " << (proj / "kicad.txt").string()
                                        << " v(/out1)/0.001 v(/out2)\nquit\n.endc\n";
    Tool({FindProgram("python3"), std::string(MOV_SOURCE_DIR) + "/scripts/kicad9-generator-schematic.py", "gen.kicad_sym", "gen",
          "check.kicad_sch", "control.txt", "SURGE_CWG", "2000", "1m", "1Meg"},
         proj, "the schematic");
    Tool({kicad, "sch", "export", "netlist", "--format", "spice", "-o", "check.cir", "check.kicad_sch"}, proj,
         "KiCad 9 could not write the netlist");
    const std::string netlist = ReadBytes(proj / "check.cir");
    for (const char* line : {"XV1 /out1 GND SURGE_CWG LEVEL=2000\n", "R1 /out1 GND 1m\n", "R2 /out2 GND 1Meg\n"})
        EXPECT_NE(netlist.find(line), std::string::npos) << "KiCad 9's netlist lacks " << line << netlist;
    ASSERT_NE(netlist.find(".include \"" + (proj / "surge.lib").string() + "\""), std::string::npos) << netlist;

    for (const auto& [label, program] : {std::pair{"ngspice 39", FindProgram("ngspice")}, std::pair{"ngspice 46", ngspice46}}) {
        SCOPED_TRACE(label);
        fs::remove(proj / "kicad.txt");
        ChildOptions options;
        options.timeout = std::chrono::minutes(2);
        options.workingDirectory = proj.string();
        const ChildRun run = RunChild({program, "-b", "check.cir"}, "", options);
        ASSERT_TRUE(run.outcome == ChildRun::Outcome::Exited && run.exitCode == 0)
            << "outcome " << static_cast<int>(run.outcome) << " status " << run.exitCode << ": " << run.output << run.error;
        EXPECT_EQ((run.output + run.error).find("rror"), std::string::npos) << run.output << run.error;
        // wrdata: time and the current into 1 mohm, time and the voltage across 1 Mohm.
        std::istringstream rows(ReadBytes(proj / "kicad.txt"));
        GeneratorRuns runs;
        runs.open.run.status = runs.shorted.run.status = NgspiceRun::Status::Ok;
        double t1 = 0, current = 0, t2 = 0, voltage = 0;
        while (rows >> t1 >> current >> t2 >> voltage) {
            runs.shorted.time.push_back(t1);
            runs.shorted.current.push_back(current);
            runs.shorted.voltage.push_back(current * 1e-3);
            runs.open.time.push_back(t2);
            runs.open.voltage.push_back(voltage);
            runs.open.current.push_back(voltage / 1e6);
        }
        ASSERT_GT(runs.open.time.size(), 1000u) << run.output;
        for (const WaveFigure& f : row.figures) {
            const double measured = MeasureFigure(row, f, runs, level);
            std::cout << label << " | " << DescribeLoad(f.load) << " | " << DescribeMeasure(f) << " | " << measured
                      << " | " << f.text << "\n";
            EXPECT_GE(measured, f.low) << DescribeLoad(f.load) << " " << DescribeMeasure(f);
            EXPECT_LE(measured, f.high) << DescribeLoad(f.load) << " " << DescribeMeasure(f);
            EXPECT_NEAR(measured, f.design, 0.02 * std::fabs(f.design)) << DescribeLoad(f.load) << " " << DescribeMeasure(f);
        }
        // 2000 V open circuit, 1000 A into the short (2 ohm).
        EXPECT_NEAR(MeasureImpulse(runs.open.time, runs.open.voltage, 0.3).peak, 2000, 40);
        EXPECT_NEAR(MeasureImpulse(runs.shorted.time, runs.shorted.current, 0.1).peak, 1000, 20);
    }
    fs::remove_all(work);
}

}  // namespace
