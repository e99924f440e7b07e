#include "Shards.h"

#include "ChildProcess.h"
#include "MovObj.h"

#include "StrictNumber.h"
#include "Support.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<Shard> ParseShard(const std::string& text, Io io)
{
    const std::size_t slash = text.find('/');
    const auto bad = [&] {
        Fail(io, fmt::format("--shard: must be K/N, two whole numbers with 1 <= K <= N (as in 3/8): '{}'", text));
        return std::nullopt;
    };
    if (slash == std::string::npos)
        return bad();
    const NumberCheck k = CheckInt(text.substr(0, slash));
    const NumberCheck n = CheckInt(text.substr(slash + 1));
    if (k.status != NumberCheck::Status::Ok || n.status != NumberCheck::Status::Ok || k.integer < 1 ||
        n.integer < k.integer || n.integer > 1000000)
        return bad();
    return Shard{static_cast<std::size_t>(k.integer), static_cast<std::size_t>(n.integer)};
}

std::string Fingerprint(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return fmt::format("{:016x}", hash);
}

namespace {

// The whole lines of text as JSON objects; the bytes after the last line end, if any, are a
// line cut short. False with the message naming the line when one is not a JSON object.
bool ParseLines(const std::string& path, const std::string& text, std::vector<nlohmann::ordered_json>& records,
                std::size_t& wholeBytes, Io io)
{
    std::size_t at = 0, line = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        ++line;
        const std::string_view bytes(text.data() + at, end - at);
        if (bytes.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(bytes, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            Fail(io, fmt::format("{}:{}: not a line of movlib's results (a JSON object per line)", path, line));
            return false;
        }
        records.push_back(std::move(record));
    }
    wholeBytes = at;
    return true;
}

}  // namespace

bool ResultsFile::Open(const std::string& path, Io io)
{
    m_path = path;
    m_records.clear();
    m_fd = Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!m_fd.open()) {
        Fail(io, fmt::format("{}: {}", path, std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail(io, fmt::format("{}: a results file must be a regular file, to be read back and appended to", path));
        return false;
    }
    // A second run on the same file would interleave its lines with ours.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(m_fd.get(), F_OFD_SETLK, &lock) != 0) {
        Fail(io, fmt::format("{}: another run is writing its results into this file", path));
        return false;
    }
    std::string text;
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(m_fd.get(), buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(io, fmt::format("{}: {}", path, std::strerror(errno)));
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    std::size_t whole = 0;
    if (!ParseLines(path, text, m_records, whole, io))
        return false;
    if (whole < text.size()) {
        // Cut short by a kill: dropped, so that the next line starts on a line of its own.
        if (::ftruncate(m_fd.get(), static_cast<off_t>(whole)) != 0) {
            Fail(io, fmt::format("{}: cannot drop the line cut short at its end: {}", path, std::strerror(errno)));
            return false;
        }
        Warn(io, fmt::format("{}: dropped a last line cut short ({}); its case runs again", path,
                             Plural(text.size() - whole, "byte", "bytes")));
    }
    return true;
}

bool ResultsFile::Append(const nlohmann::ordered_json& record, Io io)
{
    const std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd.get(), line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(io, fmt::format("{}: {}", m_path, std::strerror(errno)));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // On the disk before the next case starts: a lost node loses at most the case it ran.
    if (::fdatasync(m_fd.get()) != 0 && errno != EINVAL) {
        Fail(io, fmt::format("{}: {}", m_path, std::strerror(errno)));
        return false;
    }
    m_records.push_back(record);
    return true;
}

std::string TextField(const nlohmann::ordered_json& record, const char* key)
{
    if (!record.is_object())
        return {};
    const auto at = record.find(key);
    return at != record.end() && at->is_string() ? at->get<std::string>() : std::string();
}

bool BoolField(const nlohmann::ordered_json& record, const char* key, bool otherwise)
{
    if (!record.is_object())
        return otherwise;
    const auto at = record.find(key);
    return at != record.end() && at->is_boolean() ? at->get<bool>() : otherwise;
}

bool ReadResults(const std::string& path, std::vector<nlohmann::ordered_json>& records, Io io)
{
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            Fail(io, fmt::format("{}: {}", path, std::strerror(errno)));
            return false;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad()) {
            Fail(io, fmt::format("{}: cannot be read", path));
            return false;
        }
        text = std::move(bytes).str();
    }
    std::size_t whole = 0;
    if (!ParseLines(path, text, records, whole, io))
        return false;
    if (whole < text.size())
        Warn(io, fmt::format("{}: left out a last line cut short; that case is missing", path));
    return true;
}

void TakeShard(std::vector<CMovObj>& all, const Shard& shard, std::vector<CMovObj>& parts,
               std::vector<std::size_t>& indices)
{
    for (std::size_t i = 0; i < all.size(); ++i)
        if (shard.Holds(i)) {
            indices.push_back(i);
            parts.push_back(std::move(all[i]));
        }
    all.clear();
}

std::string BlockFingerprint(const CMovObj& part)
{
    CMovObj copy = part;
    std::string block;
    copy.Serialize(block);
    return Fingerprint(block);
}

bool ResumedRecords(const ResultsFile& file, const nlohmann::ordered_json& run, const std::vector<CMovObj>& parts,
                    const std::vector<std::size_t>& indices, const char* job,
                    const std::function<std::string(const nlohmann::ordered_json&)>& whyNot,
                    const std::function<void(std::size_t, const nlohmann::ordered_json&)>& take, Io io)
{
    std::map<std::size_t, std::size_t> place;
    for (std::size_t k = 0; k < indices.size(); ++k)
        place[indices[k]] = k;
    for (std::size_t line = 0; line < file.Records().size(); ++line) {
        const nlohmann::ordered_json& record = file.Records()[line];
        const auto refuse = [&](const std::string& why) {
            Fail(io, fmt::format("{}: result {}: {}; give a new file for this {}", file.Path(), line + 1, why, job));
            return false;
        };
        if (const std::string why = whyNot(record); !why.empty())
            return refuse(why);
        if (record["run"] != run)
            return refuse(fmt::format("made by a {} with other options or of another library", job));
        const auto at = place.find(record["index"].get<std::size_t>());
        if (at == place.end())
            return refuse("of a part outside this shard");
        if (TextField(record, "block") != BlockFingerprint(parts[at->second]))
            return refuse(fmt::format("made from another version of part '{}'", record["part"].get<std::string>()));
        take(at->second, record);
    }
    return true;
}

std::optional<unsigned> ParseJobs(const std::optional<std::string>& text, Io io)
{
    if (!text)
        return CoresToUse();
    const NumberCheck check = CheckInt(*text);
    if (check.status != NumberCheck::Status::Ok || check.integer < 1 || check.integer > 1024) {
        Fail(io, fmt::format("--jobs: must be an integer from 1 to 1024: '{}'", *text));
        return std::nullopt;
    }
    return static_cast<unsigned>(check.integer);
}

std::optional<MergedResults> MergeResults(const ResultsFiles& files,
                                          const std::function<std::string(const nlohmann::ordered_json&)>& whyNot,
                                          const char* another, Io io)
{
    MergedResults merged;
    for (const auto& [path, records] : files)
        for (std::size_t line = 0; line < records.size(); ++line) {
            const nlohmann::ordered_json& record = records[line];
            if (const std::string why = whyNot(record); !why.empty()) {
                Fail(io, fmt::format("{}: result {}: {}", path, line + 1, why));
                return std::nullopt;
            }
            if (!merged.first) {
                merged.first = &record;
            } else if (record["run"] != (*merged.first)["run"]) {
                Fail(io, fmt::format("{}: result {}: made by {} than {}'s first result", path, line + 1, another,
                                     files.front().first));
                return std::nullopt;
            }
            merged.byIndex.emplace(record["index"].get<std::size_t>(), &record);
        }
    if (!merged.first) {
        Fail(io, "the results files hold no results");
        return std::nullopt;
    }
    return merged;
}

bool EveryPartMerged(const MergedResults& merged, std::size_t parts, Io io)
{
    const std::size_t have = merged.byIndex.size();
    if (have >= parts)
        return true;
    std::size_t shown = 0;
    std::string missing;
    for (std::size_t i = 0; i < parts && shown < 10; ++i)
        if (!merged.byIndex.count(i)) {
            missing += fmt::format("{}{}", shown ? ", " : "", i + 1);
            ++shown;
        }
    if (parts - have > shown)
        missing += ", ...";
    Fail(io, fmt::format("{} of {} parts have no result (positions {}): a shard did not finish; run it again with the "
                         "same --resume file",
                         parts - have, parts, missing));
    return false;
}
