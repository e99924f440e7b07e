#pragma once

#include "Command.h"
#include "SurgeBench.h"
#include "Verdict.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class CMovObj;

// One part on the bench: its run, a verdict per corner, or why it did not run.
struct SurgeOutcome {
    SurgeResult result;
    std::vector<SurgeVerdict> verdicts;  // one per corner, when every corner ran
    std::string failure;                 // empty when it ran: the setup's or part's refusal, or a
                                         // failed run's message (naming the circuit)
    bool Ran() const { return failure.empty(); }
};
SurgeOutcome RunSurgePart(const CMovObj& part, const SurgeSetup& setup, const VerdictConditions& conditions,
                          const NgspiceOptions& ngspice);

// How movlib surge shows one part that ran: the readout, the CSV (a header and a row per
// corner), the JSON object (ends with a line break), the JSON lines (one per corner).
std::string SurgeTable(const CMovObj& part, const SurgeSetup& setup, const SurgeOutcome& outcome);
std::string SurgeCsvRows(const SurgeOutcome& outcome);
std::string SurgeJson(const CMovObj& part, const SurgeSetup& setup, const SurgeOutcome& outcome);
std::string SurgeJsonLines(const CMovObj& part, const SurgeSetup& setup, const SurgeOutcome& outcome);

// movlib surge over several parts: --all, or --name given more than once.
struct SurgeBatch {
    std::string lib;
    std::vector<std::string> names;  // empty with all
    bool all = false;
    std::string format;
    std::optional<std::string> jobs, shard, resume;
};
int RunSurgeBatch(const SurgeBatch& batch, const SurgeSetup& setup, const VerdictConditions& conditions,
                  NgspiceOptions ngspice, const Context& context);

// movlib merge of a batch's results files: whether a results line is a batch's, and the
// report of the whole batch from the files' lines (path, lines).
bool IsSurgeRecord(const nlohmann::ordered_json& record);
int MergeSurgeBatch(const std::vector<std::pair<std::string, std::vector<nlohmann::ordered_json>>>& files,
                    const std::string& format, Io io);
