#pragma once

#include "Commands.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// `movlib curve` (the model curve of one part) and `movlib check` (every part against a
// real ngspice run). Made before the parse, so that their options bind to this object.
class CheckCommands {
public:
    explicit CheckCommands(CLI::App& app);
    CheckCommands(const CheckCommands&) = delete;
    CheckCommands& operator=(const CheckCommands&) = delete;

    // The exit status when the parse chose one of these commands; none otherwise.
    // interactive: err is the process's standard error, so progress may be shown on it
    // when it is a terminal, and an interrupt stops the simulators first.
    std::optional<int> Run(Io io, bool interactive) const;

    struct Curve {
        std::string lib;
        std::optional<std::string> name;
        std::string points = "50";
        std::string format = "table";
    };
    struct Check {
        std::string lib;
        std::vector<std::string> names;
        std::optional<std::string> jobs;
        std::string tolerance = "1";
        std::optional<std::string> maxDeviation;
        std::string timeout = "20";
        bool surge = false;
    };

private:
    CLI::App* m_curveCmd = nullptr;
    CLI::App* m_checkCmd = nullptr;
    Curve m_curve;
    Check m_check;
};

int CmdCurve(const CheckCommands::Curve& options, Io io);
int CmdCheck(const CheckCommands::Check& options, Io io, bool interactive);
