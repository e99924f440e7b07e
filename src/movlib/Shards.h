#pragma once

#include "Command.h"

#include "Fd.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CMovObj;

// One of N fixed parts of a run's cases: case i (counted from 0, in library order) belongs
// to shard (i mod N) + 1, the same split on every machine, whatever the cores or the order
// in which the runs finish.
struct Shard {
    std::size_t k = 1, n = 1;
    bool Holds(std::size_t index) const { return index % n == k - 1; }
};

// "K/N" with 1 <= K <= N; none, with the message given, when the text is not that.
std::optional<Shard> ParseShard(const std::string& text, Io io);

// --jobs: how many runs go at once, 1 to 1024 (none given: the cores); none, with the
// message given, when the text is not that.
std::optional<unsigned> ParseJobs(const std::optional<std::string>& text, Io io);

// A fingerprint of bytes (64-bit FNV-1a, as 16 hex digits): which library a result was made
// from, so that results of another library or another version of it are never mixed in.
std::string Fingerprint(std::string_view bytes);

// A results file of JSON lines, one result per line, that a run appends to as each case
// ends and that a later run with the same file resumes from. A line cut short by a kill is
// dropped when the file is opened (its case runs again); a whole line that is not a JSON
// object is refused, as the file is then not ours. While open, the file is locked for
// writing, so two runs never append to one file.
class ResultsFile {
public:
    // Opens or creates path and reads what it holds; false with the message when it cannot.
    bool Open(const std::string& path, Io io);
    const std::string& Path() const { return m_path; }
    const std::vector<nlohmann::ordered_json>& Records() const { return m_records; }
    // Appends one record as one line and flushes it to the disk; false with the message.
    bool Append(const nlohmann::ordered_json& record, Io io);

private:
    std::string m_path;
    Fd m_fd;
    std::vector<nlohmann::ordered_json> m_records;
};

// A field of a results line as the type it should have, else `otherwise`: a line edited by
// hand must not end movlib.
std::string TextField(const nlohmann::ordered_json& record, const char* key);
bool BoolField(const nlohmann::ordered_json& record, const char* key, bool otherwise);

// Reads the JSON lines of a results file without taking it over ('-': standard input);
// false with the message. A torn last line is left out with a warning.
bool ReadResults(const std::string& path, std::vector<nlohmann::ordered_json>& records, Io io);

// The parts of all that shard holds, in their order, each with its place among all (indices,
// as the results lines give it); all is left empty.
void TakeShard(std::vector<CMovObj>& all, const Shard& shard, std::vector<CMovObj>& parts,
               std::vector<std::size_t>& indices);

// The block as the next save writes it: a result belongs to these bytes, not to a name.
std::string BlockFingerprint(const CMovObj& part);

// The records of a resumed file, for the parts of this shard (indices: each part's place in
// the library): each must pass whyNot, be made by `run` and of the same version of a part of
// this shard, and is then handed to take with the part's place among parts. False with the
// message naming the line when one is not; job names the run in it ("check", "batch").
bool ResumedRecords(const ResultsFile& file, const nlohmann::ordered_json& run, const std::vector<CMovObj>& parts,
                    const std::vector<std::size_t>& indices, const char* job,
                    const std::function<std::string(const nlohmann::ordered_json&)>& whyNot,
                    const std::function<void(std::size_t, const nlohmann::ordered_json&)>& take, Io io);

// The results files of one run's shards for movlib merge: each file's path and lines.
using ResultsFiles = std::vector<std::pair<std::string, std::vector<nlohmann::ordered_json>>>;

// Their lines by each one's case ("index"), the first of a case that two files hold (a shard
// run twice), and the run's first line. Each line must pass whyNot and belong to the run of
// the first; another names in the message what made one that does not ("another batch").
// None, with the message naming the line, when one does not or when there are no lines.
struct MergedResults {
    const nlohmann::ordered_json* first = nullptr;
    std::map<std::size_t, const nlohmann::ordered_json*> byIndex;
};
std::optional<MergedResults> MergeResults(const ResultsFiles& files,
                                          const std::function<std::string(const nlohmann::ordered_json&)>& whyNot,
                                          const char* another, Io io);

// Whether every part of parts has its result; false with the message naming the first
// positions missing when not.
bool EveryPartMerged(const MergedResults& merged, std::size_t parts, Io io);
